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

// Between the backup and the restore the server's user renames the database's
// folder and puts a link to a root-only folder at its name. The restore cannot write
// there, and root puts the database back into the folder it was taken from, never
// where the link leads; the run report stays the database's own.
TEST_F(RootRunTest, AFolderSwappedForALinkDuringTheRunSendsNothingWhereTheLinkLeads)
{
    TemporaryFolder renameFolder(true); // the server user's, beside the database's
    TemporaryFolder rootOnly;
    WriteJobSettings("RenamePath=" + renameFolder.File("BD.FIB.BKP") + "\n");
    UseProgramWithTestHooks();
    const std::string folder = database_->Folder().Path();
    const std::string moved = folder + ".moved";
    std::optional<int> status;
    {
        BackgroundProgram program(Program(), PausingEnvironment("restore"));
        ASSERT_TRUE(WaitUntilPaused(program)) << Log();
        fs::rename(folder, moved);
        fs::create_directory_symlink(rootOnly.Path(), folder);
        fs::remove(PauseMarker());
        status = program.Wait(std::chrono::seconds(120));
    }
    EXPECT_TRUE(fs::is_empty(rootOnly.Path())) << "something went where the link leads";
    EXPECT_TRUE(Exists(moved + "/BD.FDB")) << "not back in the folder it was taken from";
    EXPECT_FALSE(Exists(renameFolder.File("BD.FIB.BKP")));
    // The site as it was, for the checks through the server and the fixture's end.
    fs::remove(folder);
    fs::rename(moved, folder);
    ASSERT_TRUE(status.has_value()) << Log();
    EXPECT_NE(*status, ExitCompleted);
    EXPECT_EQ(RunReport()["exitStatus"].toInt(-1), *status) << "the report went to another state folder";
    RunGfix({"-online"}, database_->ConnectionString());
    EXPECT_EQ(Rows(), CycleRows);
}

// What careful sites already do stays working under a root run: the database file
// root's with the server's group, another owner than the server's user, and the old
// file kept in a folder only root can write.
TEST_F(RootRunTest, SitesLaidOutWithOtherOwnersAndARootOnlyRenameFolderKeepWorking)
{
    // Root's, others may only read it (the server reads the old file there during the
    // backup): on the same file system as the database.
    TemporaryFolder rootOnly;
    fs::permissions(rootOnly.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    const struct {
        const char* name;
        const char* owner;
        std::string renamePath;
    } cases[] = {
        {"root:firebird 0660", "root:firebird", RenamePath()},
        {"another owner, the server's group", "nobody:firebird", RenamePath()},
        {"the old file kept where only root writes", "firebird:firebird", rootOnly.File("BD.FIB.BKP")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunTool({"chown", c.owner, DatabasePath()});
        ASSERT_EQ(::chmod(DatabasePath().c_str(), 0660), 0);
        struct stat before {};
        ASSERT_EQ(::stat(DatabasePath().c_str(), &before), 0);
        WriteJobSettings("RenamePath=" + c.renamePath + "\n");
        const ToolResult result = RunAuto();
        EXPECT_EQ(result.ExitCode, ExitCompleted) << result.Output << Log();
        struct stat after {};
        ASSERT_EQ(::stat(DatabasePath().c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, 0660u);
        EXPECT_TRUE(Exists(c.renamePath));
        EXPECT_EQ(Rows(), CycleRows);
        fs::remove(c.renamePath);
    }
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
