// A root night run beside users who own the database's folder and the client
// library's lock folder: what they plant there must not turn root's run, and the
// site's batch texts run as the command lines they are, each ending said as it was.

#include "BackgroundProgram.h"
#include "CycleProgramFixture.h"

#include "cycle/CycleExitStatus.h"
#include "support/FileText.h"

#include <QJsonArray>

#include <chrono>
#include <optional>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// A file only root may read, which a planted link leads to.
struct RootOnlyFile {
    TemporaryFolder folder;
    std::string path = folder.File("secret");
    RootOnlyFile()
    {
        WriteFileText(path, "root's own\n");
        ::chmod(path.c_str(), 0600);
    }
    void ExpectUntouched() const
    {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u);
        EXPECT_EQ(status.st_gid, 0u);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(ReadFileText(path), "root's own\n");
    }
};

class RootRunTest : public CycleProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "these are a root run's";
        CycleProgramTest::SetUp();
    }

    // The step of the run report named name: its outcome and detail.
    std::string Step(const std::string& name) const
    {
        for (const QJsonValue& step : RunReport()["steps"].toArray())
            if (step["name"].toString().toStdString() == name)
                return step["outcome"].toString().toStdString() + " " + step["detail"].toString().toStdString();
        return "absent";
    }
};

// The client library's lock folder (FIREBIRD_LOCK, /tmp/firebird by default) is the
// server's user's: links planted there to a root-only file, under the names the
// embedded engine opens, are never followed by a root run, whether the database is
// reached through the server or by the embedded engine itself.
TEST_F(RootRunTest, LinksInTheClientLibrarysLockFolderTurnNothing)
{
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded engine" : "through the server");
        RootOnlyFile target;
        TemporaryFolder lockFolder(true);
        for (const char* name : {"fb_init", "fb12_trace", "fb_lock_mgr", "fb_trace"})
            fs::create_symlink(target.path, lockFolder.File(name));
        RunTool({"chown", "-h", "-R", "firebird:firebird", lockFolder.Path()});

        std::unique_ptr<FreshDatabase> local;
        if (embedded) {
            local = std::make_unique<FreshDatabase>(FreshDatabase::Access::Local, "BD.FDB", 4096);
            local->Sql("CREATE TABLE T (I INTEGER);\nINSERT INTO T VALUES (1);\nCOMMIT;\n");
            WriteProgramFile("Database.ini", "DatabaseName=" + local->Path() + "\r\n");
        }
        const ToolResult result = RunAuto({"FIREBIRD_LOCK=" + lockFolder.Path()});
        EXPECT_EQ(result.ExitCode, ExitCompleted) << result.Output << Log();
        target.ExpectUntouched();
        if (embedded) {
            EXPECT_TRUE(Exists(local->Folder().File("BD.FIB.BKP"))) << "rebuilt";
            WriteProgramFile("Database.ini", "DatabaseName=" + database_->ConnectionString() + "\r\n");
        } else {
            EXPECT_EQ(Rows(), CycleRows);
        }
    }
}

// A batch file named in a folder another user can write, absent when the run
// starts, could be written there before its turn and run as root: refused up front.
TEST_F(RootRunTest, ABatchFileWhereAnotherUserCouldPutItIsRefusedBeforeAnythingRuns)
{
    TemporaryFolder usersFolder(true); // the server's user's, as a database folder is
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"absent, in the user's folder", usersFolder.File("late.sh")},
        {"absent, with arguments, below a folder not made yet", usersFolder.File("sub/late.sh") + " --now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteJobSettings("BatchFileAfterBackup=" + c.text + "\n");
        const ToolResult result = RunAuto();
        EXPECT_EQ(result.ExitCode, ExitPreflightRefused) << result.Output << Log();
        EXPECT_THAT(result.Output, HasSubstr("Lancé par root, le programme refuse "));
        EXPECT_THAT(result.Output, HasSubstr(usersFolder.Path()));
        EXPECT_TRUE(BatchesRun().empty()) << "nothing ran";
        EXPECT_FALSE(Exists(RenamePath()));
    }
}

// A profile others can read gives them the password; a log in a folder another
// user can write is theirs to read, replace or redirect. Both refuse a root run
// before it logs or touches anything, naming the file and what to do.
TEST_F(RootRunTest, AProfileOthersCanReadAndALogOthersCouldReachAreRefused)
{
    TemporaryFolder usersFolder(true); // the server's user's
    const std::string logger = ReadFileText(programFolder_.File("AppLogger.xml"));
    const struct {
        const char* name;
        std::function<void()> open;
        std::vector<std::string> said;
    } cases[] = {
        {"the profile readable by all",
         [&] { fs::permissions(programFolder_.File("Database.ini"), fs::perms::others_read, fs::perm_options::add); },
         {programFolder_.File("Database.ini"), "chmod 600 " + programFolder_.File("Database.ini")}},
        {"the log in the server user's folder",
         [&] {
             std::string moved = logger;
             moved.replace(moved.find("morvane.log"), 11, usersFolder.File("morvane.log"));
             WriteProgramFile("AppLogger.xml", moved);
         },
         {"refuse d'écrire le journal " + usersFolder.File("morvane.log"), usersFolder.Path(), "AppLogger.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        const ToolResult result = RunAuto();
        EXPECT_EQ(result.ExitCode, ExitPreflightRefused) << result.Output;
        for (const std::string& text : c.said)
            EXPECT_THAT(result.Output, HasSubstr(text));
        EXPECT_TRUE(BatchesRun().empty()) << "nothing ran";
        EXPECT_FALSE(Exists(usersFolder.File("morvane.log")));
        EXPECT_FALSE(Exists(RenamePath()));
        // Closed again for the next row.
        fs::permissions(programFolder_.File("Database.ini"), fs::perms::owner_read | fs::perms::owner_write);
        WriteProgramFile("AppLogger.xml", logger);
    }
}

// The server's user swaps the restored file for a FIFO just before it is synced:
// nothing opens it so as to wait for a writer, the swap sees the file is no longer
// the one restored, and the night ends with the database online at its path.
TEST_F(RootRunTest, AFifoPutAtTheNewFilesNameHoldsNothing)
{
    UseProgramWithTestHooks();
    BackgroundProgram program(Program(), PausingEnvironment("restore-verified"));
    ASSERT_TRUE(WaitUntilPaused(program)) << Log();
    fs::rename(NewFile(), NewFile() + ".aside");
    ASSERT_EQ(::mkfifo(NewFile().c_str(), 0660), 0);
    RunTool({"chown", "firebird:firebird", NewFile()});
    fs::remove(PauseMarker());

    const std::optional<int> status = program.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "the run waits on the FIFO: " << Log();
    EXPECT_NE(*status, ExitCompleted);
    EXPECT_THAT(Log(), HasSubstr("Le nouveau fichier " + NewFile()));
    EXPECT_THAT(Attributes(), Not(HasSubstr("shutdown"))) << Log();
    EXPECT_EQ(Rows(), CycleRows);
    fs::remove(NewFile());
}

// The batch text is a command line: its first word the command, the rest its
// arguments. A file that is not there is not run and is said so; a batch that
// fails is never "ok"; the cycle goes on either way.
TEST_F(RootRunTest, BatchTextsRunAsCommandLinesAndTheirEndingIsReported)
{
    WriteBatchFile("StopServices.cmd", "echo \"args $*\" >> batches.txt\n");
    WriteBatchFile("StartServices.cmd", "exit 3\n");
    fs::remove(programFolder_.File("MidProcess.cmd"));
    WriteJobSettings("BatchFileBeforeBackup=StopServices.cmd --dry 'two words'\n"
                     "BatchFileAfterBackup=./MidProcess.cmd\n"
                     "BatchFileAfterRestore=StartServices.cmd\n");

    const ToolResult result = RunAuto();
    EXPECT_EQ(result.ExitCode, ExitCompleted) << result.Output << Log();
    EXPECT_EQ(BatchesRun(), (std::vector<std::string>{"StopServices.cmd " + programFolder_.Path(),
                                                      "args --dry two words",
                                                      "StartServices.cmd " + programFolder_.Path()}));
    EXPECT_EQ(Step("batch avant backup"), "ok ");
    EXPECT_EQ(Step("batch après backup"), "skipped introuvable : " + programFolder_.File("MidProcess.cmd"));
    EXPECT_EQ(Step("batch après restore"), "failed code 3");
    EXPECT_THAT(Log(), HasSubstr("[005] Fichier batch introuvable, non lancé : ./MidProcess.cmd"));
    EXPECT_THAT(Log(), HasSubstr("[005] Le batch StartServices.cmd a fini en erreur : code 3"));
    EXPECT_EQ(Rows(), CycleRows);
}

// The middle batch file's first word decides the backup's name wherever the run
// was started from: a site's batch reads Morvane.fbk.
TEST_F(RootRunTest, AMiddleBatchNamedWithItsFolderFindsTheBackupByItsFixedName)
{
    WriteBatchFile("MidProcess.cmd", "test -f \"$1/Morvane.fbk\" && echo 'backup vu' >> batches.txt\n");
    WriteJobSettings("EmplacementBackup=" + database_->Folder().Path() + "\nBatchFileAfterBackup=./MidProcess.cmd " +
                     database_->Folder().Path() + "\n");
    const ToolResult result = RunAuto();
    EXPECT_EQ(result.ExitCode, ExitCompleted) << result.Output << Log();
    EXPECT_THAT(BatchesRun(), ::testing::Contains("backup vu")) << Log();
}

} // namespace
} // namespace morvane::test
