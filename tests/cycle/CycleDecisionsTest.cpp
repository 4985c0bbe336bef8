// The decisions the cycle makes without a server: the exit status of each class of
// failure, the databases it refuses, and the undo of a database file it moved.

#include "cycle/CycleExitStatus.h"
#include "cycle/CycleJournal.h"
#include "cycle/CycleOutcome.h"
#include "cycle/CycleUndo.h"
#include "cycle/DatabaseChecks.h"
#include "cycle/DatabaseControl.h"
#include "support/FileText.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Start and Preparation share ExitStartUpError, and each of the other six stages expects its own
// status, so a failure's class can be told from the exit code alone.
TEST(CycleDecisions, AnErrorLeavesTheStatusOfTheStageItStoppedIn)
{
    const struct {
        CycleStage stage;
        int status;
    } cases[] = {
        {CycleStage::Start, ExitStartUpError},
        {CycleStage::AlreadyRunning, ExitAlreadyRunning},
        {CycleStage::Preflight, ExitPreflightRefused},
        {CycleStage::Preparation, ExitStartUpError},
        {CycleStage::Disconnection, ExitDisconnectionRefused},
        {CycleStage::Backup, ExitBackupFailed},
        {CycleStage::Restore, ExitRestoreFailed},
        {CycleStage::Swap, ExitSwapFailed},
    };
    // The stage is streamed as its integer so that a failing row names the stage it was checking.
    for (const auto& c : cases)
        EXPECT_EQ(ExitStatusOfStage(c.stage), c.status) << static_cast<int>(c.stage);
}

// DatabaseRefusal returns a refusal only for a database the cycle must not touch; each row changes
// one field of the plain facts and names a substring the refusal message must contain.
TEST(CycleDecisions, ADatabaseThatCannotBeRebuiltAsItIsIsRefusedBeforeAnythingRuns)
{
    // Baseline accepted facts that every row below copies and then alters in one field: header
    // attributes, shadow files, owner, the name compared with it, two flags and, last,
    // continuation files.
    const DatabaseFacts plain{"force write", {}, "SYSDBA", "SYSDBA", true, true};
    const struct {
        const char* name;
        DatabaseFacts facts;
        const char* refusal; // nullptr: accepted
        // Expected disconnection flag of the refusal; every refused row here expects false, and it
        // is only checked when a refusal comes back.
        bool disconnection;
    } cases[] = {
        {"an ordinary database", plain, nullptr, false},
        {"owner named in another case", {"force write", {}, "sysdba ", "SYSDBA", true, true}, nullptr, false},
        {"kept in multi-user maintenance", {"force write, multi-user maintenance", {}, "SYSDBA", "SYSDBA", true, true},
         nullptr, false},
        {"nbackup lock", {"force write, backup lock", {}, "SYSDBA", "SYSDBA", true, true}, "sauvegarde nbackup", false},
        {"nbackup merge", {"force write, backup merge", {}, "SYSDBA", "SYSDBA", true, true}, "sauvegarde nbackup",
         false},
        {"shut down completely", {"full shutdown", {}, "", "SYSDBA", true, true}, "full shutdown", false},
        {"a shadow", {"force write", {"/data/BD.SHD"}, "SYSDBA", "SYSDBA", true, true}, "a un shadow (/data/BD.SHD)",
         false},
        {"another owner", {"force write", {}, "ALICE", "SYSDBA", true, true}, "appartient à ALICE", false},
        // Refused whoever owns it and whatever the disconnection needs.
        {"spread over three files",
         {"force write", {}, "ALICE", "SYSDBA", true, false, {"/data/BD.FD2", "/data/BD.FD3"}},
         "est répartie sur plusieurs fichiers (fichiers de continuation : /data/BD.FD2, /data/BD.FD3)", false},
        // The workstations are then cut without being asked.
        {"no command tables", {"force write", {}, "SYSDBA", "SYSDBA", true, false}, nullptr, false},
        {"read-only", {"force write, read only", {}, "SYSDBA", "SYSDBA", true, true}, nullptr, false},
    };
    for (const auto& c : cases) {
        // Every row uses the same connection string, so any difference in outcome comes from the
        // facts alone.
        const auto refusal = DatabaseRefusal("127.0.0.1:/data/BD.FDB", c.facts);
        if (c.refusal == nullptr) {
            // value_or with an empty DatabaseRefusalText lets an unexpected refusal print its
            // message without dereferencing an empty optional.
            EXPECT_EQ(refusal.has_value(), false) << c.name << ": " << refusal.value_or(DatabaseRefusalText{}).message;
            continue;
        }
        // ASSERT ends the test here, so the refusal-> dereferences below never run on an empty
        // optional.
        ASSERT_TRUE(refusal.has_value()) << c.name;
        // Only a substring is required, so the wording around the named cause (for example the
        // list of continuation files) can change without breaking the row.
        EXPECT_NE(refusal->message.find(c.refusal), std::string::npos) << c.name << ": " << refusal->message;
        EXPECT_EQ(refusal->disconnection, c.disconnection) << c.name;
    }
}

// WorkstationRequestUnavailable gives nullopt when the workstations can be asked, otherwise a
// reason; value_or("") turns an unexpected nullopt into a failed substring match.
TEST(CycleDecisions, TheWorkstationsCannotBeAskedWithoutTheTablesOrOnAReadOnlyDatabase)
{
    EXPECT_EQ(WorkstationRequestUnavailable({"force write", {}, "SYSDBA", "SYSDBA", true, true}), std::nullopt);
    // The sixth flag false is enough for a refusal that mentions the command tables.
    EXPECT_THAT(WorkstationRequestUnavailable({"force write", {}, "SYSDBA", "SYSDBA", true, false}).value_or(""),
                ::testing::HasSubstr("tables de commande"));
    // A read-only header refuses the request even with both flags true.
    EXPECT_THAT(WorkstationRequestUnavailable({"read only", {}, "SYSDBA", "SYSDBA", true, true}).value_or(""),
                ::testing::HasSubstr("lecture seule"));
}

// The shutdown mode is taken from the comma-separated header attributes, whatever other attributes
// come before it.
TEST(CycleDecisions, TheShutdownStateIsReadFromTheHeader)
{
    EXPECT_EQ(ShutdownModeOf("force write"), fib::TShutdownMode::Normal);
    EXPECT_EQ(ShutdownModeOf("force write, multi-user maintenance"), fib::TShutdownMode::Multi);
    EXPECT_EQ(ShutdownModeOf("single-user maintenance"), fib::TShutdownMode::Single);
    EXPECT_EQ(ShutdownModeOf("force write, full shutdown"), fib::TShutdownMode::Full);
    // Read-only is not a shutdown state.
    EXPECT_FALSE(AttributesSayShutDown("force write, read only"));
    // Multi-user maintenance counts as shut down here, although DatabaseRefusal accepts a database
    // kept in that mode.
    EXPECT_TRUE(AttributesSayShutDown("multi-user maintenance"));
}

// Fixture giving a database path and its rename path inside a fresh temporary folder.
class MovedFileTest : public ::testing::Test {
protected:
    std::string Database() const { return folder_.File("BD.FDB"); }
    std::string Moved() const { return folder_.File("BD.FIB.BKP"); }
    std::string JournalPath() const { return folder_.File("morvane-cycle.journal"); }
    // The folder held as a cycle holds it.
    const CycleFolders& Folders()
    {
        // Built on the first call from both paths; later calls return the same object.
        if (!folders_)
            folders_.emplace(std::vector<std::string>{Database(), Moved()});
        return *folders_;
    }

    test::TemporaryFolder folder_;
    std::optional<CycleFolders> folders_;
};

TEST_F(MovedFileTest, TheMovedDatabaseGoesBackAndTheJournalSaysSo)
{
    // Only the moved file exists; the database path is empty, so the move back has a free target.
    test::WriteFileText(Moved(), "old database");
    {
        // The journal takes its own path, the database path, the rename path and the path a new
        // database would take.
        TCycleJournal journal(JournalPath(), Database(), Moved(), Database() + "_Morvane");
        // With a journal, the move back is framed by a begin and a done line of the given step.
        EXPECT_TRUE(MoveFileBack(Folders(), Database(), Moved(), &journal, JournalStep::MovedBack, "Base"));
        // Read while the journal object is still alive, because once it is destroyed with the
        // database back at its path, the file is removed.
        const JournalState state = ParseJournal(test::ReadFileText(JournalPath()));
        EXPECT_TRUE(state.Has(JournalStep::MovedBack, false));
        EXPECT_TRUE(state.Has(JournalStep::MovedBack, true));
    }
    EXPECT_EQ(test::ReadFileText(Database()), "old database");
    EXPECT_FALSE(std::filesystem::exists(Moved()));
    // Back at its path, the database needs no journal any more.
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

// A file already at the database path is not replaced: the call still reports success, and both
// files keep their content.
TEST_F(MovedFileTest, ARebuiltDatabaseAtThePathStaysAndTheOldOneWithIt)
{
    test::WriteFileText(Moved(), "old database");
    test::WriteFileText(Database(), "new database");
    // A null journal means no step is recorded for this move.
    EXPECT_TRUE(MoveFileBack(Folders(), Database(), Moved(), nullptr, JournalStep::MovedBack, "Base"));
    EXPECT_EQ(test::ReadFileText(Database()), "new database");
    EXPECT_EQ(test::ReadFileText(Moved()), "old database");
}

// Nothing at the rename path: the move back fails, and the journal must outlive the failure.
TEST_F(MovedFileTest, AMoveThatCannotBeUndoneIsSaidAndTheJournalStays)
{
    // Nothing at the rename path any more: nothing to put back.
    TCycleJournal journal(JournalPath(), Database(), Moved(), Database() + "_Morvane");
    EXPECT_FALSE(MoveFileBack(Folders(), Database(), Moved(), &journal, JournalStep::MovedBack, "Base"));
    // Finish refuses to close the journal because the database is not at its path.
    EXPECT_FALSE(journal.Finish());
    const JournalState state = ParseJournal(test::ReadFileText(JournalPath()));
    // The begin line was written before the attempt and no done line followed, so start-up can see
    // an undo that did not finish.
    EXPECT_TRUE(state.Has(JournalStep::MovedBack, false));
    EXPECT_FALSE(state.Has(JournalStep::MovedBack, true));
}

} // namespace
} // namespace morvane
