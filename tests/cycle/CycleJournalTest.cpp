// The swap journal: its text read back, what start-up does with each state a
// killed cycle can leave, and the journal on disk.

#include "cycle/CycleJournal.h"

#include "core/Exception.h"
#include "support/TemporaryFolder.h"
#include "support/FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace morvane::test {
namespace {

using Action = JournalRecovery::Action;
using Step = JournalStep;

// Fixes the database, rename and new paths so that the pure decision tests below only vary the
// entries.
JournalState State(std::vector<JournalState::Entry> entries)
{
    return JournalState{"/data/BD.FDB", "/data/BD.FIB.BKP", "/data/BD.FDB_Morvane", std::move(entries)};
}

TEST(CycleJournal, TextReadsBackAsWritten)
{
    // Each step is recorded as a begin (false) and a done (true) entry, in the order the cycle
    // wrote them.
    const JournalState state =
        State({{Step::MovedBeforeBackup, false}, {Step::MovedBeforeBackup, true}, {Step::RestoreVerified, true},
               {Step::NewFileMoved, false}});
    const JournalState read = ParseJournal(JournalText(state));
    EXPECT_EQ(read.databasePath, "/data/BD.FDB");
    EXPECT_EQ(read.renamePath, "/data/BD.FIB.BKP");
    EXPECT_EQ(read.newPath, "/data/BD.FDB_Morvane");
    // Rendering the parsed state again gives identical text, so every entry survives the round
    // trip in order.
    EXPECT_EQ(JournalText(read), JournalText(state));
    EXPECT_TRUE(read.Has(Step::NewFileMoved, false));
    EXPECT_FALSE(read.Has(Step::NewFileMoved, true));
    // Written on Windows or edited there: CR LF reads the same.
    EXPECT_EQ(JournalText(ParseJournal("MORVANE JOURNAL 1\r\ndatabase=/d\r\nrename=/r\r\nnew=/n\r\ndone "
                                       "restore-verified\r\n")),
              "MORVANE JOURNAL 1\ndatabase=/d\nrename=/r\nnew=/n\ndone restore-verified\n");
}

TEST(CycleJournal, TextThatIsNotAJournalIsRefused)
{
    // A valid header: the version line, then database, rename and new in that order, each with a
    // value.
    const std::string head = "MORVANE JOURNAL 1\ndatabase=/d\nrename=/r\nnew=/n\n";
    std::string tooLong = head;
    // Forty entries are more than the parser accepts, so an overlong journal is refused like a
    // malformed one.
    for (int i = 0; i < 40; ++i)
        tooLong += "begin moved-back\n";
    // Every text must throw: an empty text, another version, missing keys, keys out of order,
    // empty values, an unknown step, a line with neither begin nor done, an empty step name, and
    // too many lines.
    for (const std::string& text : {std::string(), std::string("MORVANE JOURNAL 2\ndatabase=/d\nrename=/r\nnew=/n\n"),
                                    std::string("MORVANE JOURNAL 1\ndatabase=/d\n"),
                                    std::string("MORVANE JOURNAL 1\nrename=/r\ndatabase=/d\nnew=/n\n"),
                                    std::string("MORVANE JOURNAL 1\ndatabase=\nrename=/r\nnew=/n\n"),
                                    std::string("MORVANE JOURNAL 1\ndatabase=/d\nrename=\nnew=/n\n"),
                                    std::string("MORVANE JOURNAL 1\ndatabase=/d\nrename=/r\nnew=\n"),
                                    head + "done swap\n", head + "moved-back\n", head + "begin \n", tooLong})
        EXPECT_THROW(ParseJournal(text), Exception) << text;
}

// DecideRecovery chooses which file, if any, goes to the database path, from the entries and from
// which files exist.
TEST(CycleJournal, RecoveryPutsADatabaseAtItsPath)
{
    // One killed-cycle situation per row: the entries left, the files on disk, and the expected
    // action.
    struct Case {
        const char* name;
        std::vector<JournalState::Entry> entries;
        std::set<std::string> files;
        Action action;
    } const cases[] = {
        {"database at its path", {{Step::MovedBeforeBackup, false}}, {"/data/BD.FDB", "/data/BD.FIB.BKP"},
         Action::Nothing},
        {"killed during the backup", {{Step::MovedBeforeBackup, false}, {Step::MovedBeforeBackup, true}},
         {"/data/BD.FIB.BKP"}, Action::MoveOldBack},
        {"rename begun, done line not written", {{Step::MovedBeforeBackup, false}}, {"/data/BD.FIB.BKP"},
         Action::MoveOldBack},
        {"new file not verified", {{Step::MovedBeforeBackup, true}}, {"/data/BD.FIB.BKP", "/data/BD.FDB_Morvane"},
         Action::MoveOldBack},
        {"between the two renames",
         {{Step::RestoreVerified, true}, {Step::OldFileMoved, false}, {Step::OldFileMoved, true}},
         {"/data/BD.FIB.BKP", "/data/BD.FDB_Morvane"},
         Action::MoveNewIn},
        {"verified, new file gone", {{Step::RestoreVerified, true}, {Step::OldFileMoved, true}},
         {"/data/BD.FIB.BKP"}, Action::MoveOldBack},
        {"killed during the new file's rename",
         {{Step::RestoreVerified, true}, {Step::OldFileMoved, true}, {Step::NewFileMoved, false}},
         {"/data/BD.FIB.BKP", "/data/BD.FDB_Morvane"},
         Action::MoveNewIn},
        // The cycle gave the path back to the old file; the verified new one still goes in.
        {"new file's rename failed, moving back begun",
         {{Step::RestoreVerified, true}, {Step::OldFileMoved, true}, {Step::NewFileMoved, false},
          {Step::MovedBack, false}},
         {"/data/BD.FIB.BKP", "/data/BD.FDB_Morvane"},
         Action::MoveNewIn},
        {"moved back before the kill, new file kept for examination",
         {{Step::RestoreVerified, true}, {Step::OldFileMoved, true}, {Step::NewFileMoved, false},
          {Step::MovedBack, false}, {Step::MovedBack, true}},
         {"/data/BD.FDB", "/data/BD.FDB_Morvane"},
         Action::Nothing},
        {"nothing was moved by the cycle", {}, {"/data/BD.FIB.BKP"}, Action::Unresolved},
        {"no file anywhere", {{Step::MovedBeforeBackup, true}}, {}, Action::Unresolved},
    };
    // Existence is answered from the row's set of files, so the decision is tested without
    // touching a disk.
    for (const Case& c : cases) {
        const JournalRecovery recovery =
            DecideRecovery(State(c.entries), [&](const std::string& path) { return c.files.count(path) > 0; });
        EXPECT_EQ(recovery.action, c.action) << c.name;
        // From and to are checked only for moves: the verified new file goes in, any other move
        // brings the renamed old file back, and the target is always the database path.
        if (c.action == Action::MoveNewIn || c.action == Action::MoveOldBack) {
            EXPECT_EQ(recovery.from, c.action == Action::MoveNewIn ? "/data/BD.FDB_Morvane" : "/data/BD.FIB.BKP")
                << c.name;
            EXPECT_EQ(recovery.to, "/data/BD.FDB") << c.name;
        }
    }
}

// Fixture on disk: four paths in a temporary folder and callbacks that record what start-up does.
class CycleJournalFiles : public ::testing::Test {
protected:
    std::string Database() const { return folder_.File("BD.FDB"); }
    std::string Renamed() const { return folder_.File("BD.FIB.BKP"); }
    std::string New() const { return folder_.File("BD.FDB_Morvane"); }
    std::string Journal() const { return folder_.File("morvane-cycle.journal"); }
    // Runs start-up's resolution of a left journal, with a logger and a bring-online callback that
    // can be made to fail.
    std::optional<std::string> Resolve()
    {
        return ResolveLeftJournal(
            Journal(), [this](const std::string& line) { logged_.push_back(line); },
            [this](const std::string& path) {
                // Recorded before any failure, so the tests can see requests that were made but
                // could not succeed.
                askedOnline_.push_back(path);
                // Every request fails when onlineFails_ is set; otherwise only staysShutDown_
                // fails, which leaves the other paths to succeed.
                if (onlineFails_ || path == staysShutDown_)
                    throw Exception("database " + path + " shutdown");
                // Reached only when bringing the path online succeeded.
                broughtOnline_.push_back(path);
            });
    }

    TemporaryFolder folder_;
    std::vector<std::string> logged_;
    std::vector<std::string> broughtOnline_;
    // Every path start-up asked to bring online, also when it could not be.
    std::vector<std::string> askedOnline_;
    bool onlineFails_{false};
    std::string staysShutDown_;
};

TEST_F(CycleJournalFiles, JournalStaysOnlyWhileTheDatabaseIsAwayFromItsPath)
{
    WriteFileText(Database(), "old");
    {
        TCycleJournal journal(Journal(), Database(), Renamed(), New());
        // The begin line is written before the rename and the done line after it, so a kill in
        // between leaves a begin without its done.
        journal.Record(Step::MovedBeforeBackup, false);
        std::filesystem::rename(Database(), Renamed());
        journal.Record(Step::MovedBeforeBackup, true);
        // Exact on-disk format: header, three paths, then one line per recorded entry.
        EXPECT_EQ(ReadFileText(Journal()), "MORVANE JOURNAL 1\ndatabase=" + Database() + "\nrename=" + Renamed() +
                                       "\nnew=" + New() + "\nbegin moved-before-backup\ndone moved-before-backup\n");
        // Finish reports false while the database is away from its path and leaves the journal in
        // place.
        EXPECT_FALSE(journal.Finish()) << "the database is not at its path";
    }
    EXPECT_TRUE(std::filesystem::exists(Journal())) << "left for the next start";
    // No temporary file is left beside the journal.
    EXPECT_FALSE(std::filesystem::exists(Journal() + ".tmp"));

    std::filesystem::rename(Renamed(), Database());
    { TCycleJournal journal(Journal(), Database(), Renamed(), New()); }
    EXPECT_FALSE(std::filesystem::exists(Journal()));
    // A path containing a newline is refused, since it would add a line of its own to the journal
    // text.
    EXPECT_THROW(TCycleJournal(Journal(), Database() + "\nnew=/etc/passwd", Renamed(), New()), Exception);
}

TEST_F(CycleJournalFiles, StartUpMovesTheVerifiedNewFileInOrTheOldOneBack)
{
    // Without a journal file there is nothing to resolve and nothing is logged.
    EXPECT_EQ(Resolve(), std::nullopt) << "no journal, nothing to do";
    EXPECT_TRUE(logged_.empty());

    // Two runs on the same files: a verified restore moves the new file in, an unverified one
    // brings the old file back.
    for (const bool verified : {true, false}) {
        SCOPED_TRACE(verified ? "verified" : "not verified");
        WriteFileText(Renamed(), "old");
        WriteFileText(New(), "new");
        JournalState state{Database(), Renamed(), New(), {{Step::MovedBeforeBackup, true}}};
        if (verified)
            state.entries.push_back({Step::RestoreVerified, true});
        WriteFileText(Journal(), JournalText(state));

        // A resolved journal gives nullopt and is deleted, and the last log line says so.
        EXPECT_EQ(Resolve(), std::nullopt);
        EXPECT_EQ(ReadFileText(Database()), verified ? "new" : "old");
        EXPECT_FALSE(std::filesystem::exists(Journal()));
        ASSERT_FALSE(logged_.empty());
        EXPECT_NE(logged_.back().find("Journal du cycle effacé"), std::string::npos);
        // All three files are removed, so the next round starts from an empty folder.
        std::filesystem::remove(Database());
        std::filesystem::remove(Renamed());
        std::filesystem::remove(New());
    }

    // Nothing to put back: the journal stays and start-up says why.
    WriteFileText(Journal(), JournalText({Database(), Renamed(), New(), {{Step::MovedBeforeBackup, true}}}));
    // An unresolved journal returns a reason that names the database path, and the journal is
    // kept.
    const auto unresolved = Resolve();
    ASSERT_TRUE(unresolved.has_value());
    EXPECT_NE(unresolved->find("aucune base à remettre à sa place pour " + Database()), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Journal()));
}

TEST_F(CycleJournalFiles, StartUpBringsADatabaseTheCycleShutDownBackOnlineAndTheEarlierCopyBack)
{
    // Path of the earlier copy that the cycle set aside before moving the database to the rename
    // path.
    const std::string previous = Renamed() + ".morvane-precedent";
    // Killed during the backup: shut down, moved, the earlier copy set aside.
    const JournalState killed{Database(), Renamed(), New(),
                              {{Step::ShutDown, false},
                               {Step::ShutDown, true},
                               {Step::PreviousSetAside, false},
                               {Step::PreviousSetAside, true},
                               {Step::MovedBeforeBackup, false},
                               {Step::MovedBeforeBackup, true}}};
    WriteFileText(Renamed(), "old");
    WriteFileText(previous, "copie d'hier");
    WriteFileText(Journal(), JournalText(killed));
    // Resolution brings the old file back, brings the database online, then returns the earlier
    // copy to the rename path.
    EXPECT_EQ(Resolve(), std::nullopt);
    EXPECT_EQ(ReadFileText(Database()), "old");
    EXPECT_EQ(broughtOnline_, std::vector<std::string>{Database()});
    EXPECT_EQ(ReadFileText(Renamed()), "copie d'hier") << "the earlier copy is back at the rename path";
    EXPECT_FALSE(std::filesystem::exists(previous));
    EXPECT_FALSE(std::filesystem::exists(Journal()));

    // Swapped before the kill: the new database is online; nothing is brought back.
    broughtOnline_.clear();
    // The earlier copy now at the rename path is removed, so the swapped journal starts with only
    // the database at its path.
    std::filesystem::remove(Renamed());
    JournalState swapped = killed;
    swapped.entries.push_back({Step::RestoreVerified, true});
    swapped.entries.push_back({Step::NewFileMoved, false});
    swapped.entries.push_back({Step::NewFileMoved, true});
    WriteFileText(Journal(), JournalText(swapped));
    // With the new file's rename done, no bring-online request succeeds and none is recorded.
    EXPECT_EQ(Resolve(), std::nullopt);
    EXPECT_TRUE(broughtOnline_.empty());

    // A database that cannot be brought back keeps its journal for the next start.
    WriteFileText(Journal(), JournalText({Database(), Renamed(), New(), {{Step::ShutDown, false}}}));
    onlineFails_ = true;
    const auto unresolved = Resolve();
    ASSERT_TRUE(unresolved.has_value());
    // The reason says the database could not be brought back online, and the journal is kept for
    // another attempt.
    EXPECT_NE(unresolved->find("n'a pas pu être remise en ligne"), std::string::npos) << *unresolved;
    EXPECT_TRUE(std::filesystem::exists(Journal()));
}

// RecoveryBringsOnline is true once a shutdown has begun, unless BackOnline or the new file's
// rename was recorded as done.
TEST(CycleJournal, OnlyAShutDownNobodyUndidNeedsBringingOnline)
{
    const struct {
        const char* name;
        std::vector<JournalState::Entry> entries;
        bool bringsOnline;
    } cases[] = {
        {"never shut down", {{Step::MovedBeforeBackup, true}}, false},
        {"shutdown begun", {{Step::ShutDown, false}}, true},
        {"shut down and moved", {{Step::ShutDown, true}, {Step::MovedBeforeBackup, true}}, true},
        {"brought back online", {{Step::ShutDown, true}, {Step::BackOnline, true}}, false},
        {"replaced by the new database", {{Step::ShutDown, true}, {Step::NewFileMoved, true}}, false},
        {"new file's rename begun", {{Step::ShutDown, true}, {Step::NewFileMoved, false}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecoveryBringsOnline(State(c.entries)), c.bringsOnline) << c.name;
}

// A cycle that kept the database readable switched it to read-only at its path:
// killed anywhere before its swap, start-up puts it back read-write; after it, only
// the old copy at the rename path goes back to read-write.
TEST_F(CycleJournalFiles, StartUpPutsADatabaseSwitchedToReadOnlyBackToReadWrite)
{
    const struct {
        const char* name;
        std::vector<JournalState::Entry> entries;
        bool newWaiting; // the old file at the rename path, the verified new one beside the path
        std::vector<std::string> readWrite;
    } cases[] = {
        {"killed during the backup", {{Step::ReadOnlySet, false}, {Step::ReadOnlySet, true}}, false, {"database"}},
        {"killed during the switch", {{Step::ReadOnlySet, false}}, false, {"database"}},
        {"killed in the swap's cut",
         {{Step::ReadOnlySet, false}, {Step::ReadOnlySet, true}, {Step::RestoreVerified, true}, {Step::ShutDown, false}},
         false, {"database"}},
        {"killed between the two renames: the new file goes in",
         {{Step::ReadOnlySet, false}, {Step::ReadOnlySet, true}, {Step::RestoreVerified, true}, {Step::ShutDown, false},
          {Step::ShutDown, true}, {Step::OldFileMoved, false}, {Step::OldFileMoved, true}, {Step::NewFileMoved, false}},
         true, {"renamed", "database"}},
        {"killed after the failure was undone",
         {{Step::ReadOnlySet, false}, {Step::ReadOnlySet, true}, {Step::ReadWriteBack, true}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content goes to the rename path when the new file waits to go in, otherwise to
        // the database path.
        WriteFileText(c.newWaiting ? Renamed() : Database(), "old");
        if (c.newWaiting)
            WriteFileText(New(), "new");
        const JournalState state{Database(), Renamed(), New(), c.entries};
        WriteFileText(Journal(), JournalText(state));
        {
            // The cycle's own journal is not removed while the switch is not undone.
            TCycleJournal journal(folder_.File("own.journal"), Database(), Renamed(), New());
            for (const JournalState::Entry& entry : c.entries)
                journal.Record(entry.step, entry.done);
            // Finish succeeds only when nothing has to be put back to read-write, that is when the
            // expected list is empty.
            EXPECT_EQ(journal.Finish(), c.readWrite.empty());
        }
        std::filesystem::remove(folder_.File("own.journal"));
        std::vector<std::string> readWrite;
        // The read-write callback turns each path into a label, so the expected order can be
        // written without full paths.
        const auto result = ResolveLeftJournal(
            Journal(), [](const std::string&) {}, [](const std::string&) {}, nullptr,
            [&](const std::string& path) { readWrite.push_back(path == Database() ? "database" : "renamed"); });
        EXPECT_EQ(result, std::nullopt);
        // In the swap case the old copy at the rename path is switched back first, then the
        // database path.
        EXPECT_EQ(readWrite, c.readWrite);
        // Whichever file ends at the database path, the left journal is gone afterwards.
        EXPECT_EQ(ReadFileText(Database()), c.newWaiting ? "new" : "old");
        EXPECT_FALSE(std::filesystem::exists(Journal()));
        std::filesystem::remove(Database());
        std::filesystem::remove(Renamed());
    }
}

TEST_F(CycleJournalFiles, AMoveStartUpCannotMakeKeepsTheJournalForTheNextStart)
{
    // The database's folder is not there (its disk not mounted yet): no file can be
    // moved to the database path.
    const std::string unmounted = folder_.File("data");
    // The database path lies in a folder that does not exist yet, so any move to it fails.
    const std::string database = unmounted + "/BD.FDB";
    const std::string previous = PreviousCopyPath(Renamed());
    const std::vector<JournalState::Entry> movedAway{{Step::ShutDown, false},         {Step::ShutDown, true},
                                                     {Step::PreviousSetAside, false}, {Step::PreviousSetAside, true},
                                                     {Step::MovedBeforeBackup, false}, {Step::MovedBeforeBackup, true}};
    std::vector<JournalState::Entry> verified = movedAway;
    verified.push_back({Step::RestoreVerified, true});
    const struct {
        const char* name;
        std::vector<JournalState::Entry> entries;
        std::string from;
        const char* text;
    } cases[] = {
        {"the old file back", movedAway, Renamed(), "old"},
        {"the verified new file in", verified, New(), "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(Renamed(), "old");
        WriteFileText(New(), "new");
        WriteFileText(previous, "copie d'hier");
        const std::string journal = JournalText({database, Renamed(), New(), c.entries});
        WriteFileText(Journal(), journal);
        askedOnline_.clear();

        // Start-up cannot move the file, so it returns a reason instead of resolving.
        const auto unresolved = Resolve();
        ASSERT_TRUE(unresolved.has_value());
        // The reason names the planned move as "(from => to)" and says that the journal is kept.
        EXPECT_NE(unresolved->find("(" + c.from + " => " + database + ")"), std::string::npos) << *unresolved;
        EXPECT_NE(unresolved->find("le journal " + Journal() + " est conservé"), std::string::npos) << *unresolved;
        // The journal text is left byte for byte, so the next start sees the same state.
        EXPECT_EQ(ReadFileText(Journal()), journal) << "the journal stays as it was";
        EXPECT_EQ(ReadFileText(c.from), c.text);
        // The earlier copy is not returned while the main move is still pending.
        EXPECT_EQ(ReadFileText(previous), "copie d'hier") << "the earlier copy stays aside";
        // A shutdown was recorded, but with no database at its path nothing is brought online.
        EXPECT_TRUE(askedOnline_.empty()) << "no database is at its path to be brought online";

        // The next start, with the folder there, resolves the same journal.
        std::filesystem::create_directory(unmounted);
        EXPECT_EQ(Resolve(), std::nullopt);
        EXPECT_EQ(ReadFileText(database), c.text);
        EXPECT_FALSE(std::filesystem::exists(Journal()));

        std::filesystem::remove_all(unmounted);
        // Clean up, so the next row starts again from the rename path, the new file and the
        // earlier copy.
        for (const std::string& file : {Renamed(), New(), previous})
            std::filesystem::remove(file);
    }
}

// After the new file goes in, a shut-down old copy is brought online at the rename path before the
// new database at its path.
TEST_F(CycleJournalFiles, TheOldCopyIsBroughtBackOnlineOnceStartUpHasMovedTheNewFileIn)
{
    const struct {
        const char* name;
        std::vector<JournalState::Entry> entries;
        // The paths start-up asks to bring online, in order.
        std::vector<std::string> online;
    } cases[] = {
        {"moved before the backup, shut down",
         {{Step::ShutDown, false}, {Step::ShutDown, true}, {Step::MovedBeforeBackup, false},
          {Step::MovedBeforeBackup, true}, {Step::RestoreVerified, true}},
         {Renamed(), Database()}},
        {"shutdown begun: the server may have shut it down",
         {{Step::ShutDown, false}, {Step::MovedBeforeBackup, true}, {Step::RestoreVerified, true}},
         {Renamed(), Database()}},
        {"old file moved at the swap",
         {{Step::ShutDown, true}, {Step::RestoreVerified, true}, {Step::OldFileMoved, false},
          {Step::OldFileMoved, true}},
         {Renamed(), Database()}},
        {"killed during the new file's rename",
         {{Step::ShutDown, true}, {Step::MovedBeforeBackup, true}, {Step::RestoreVerified, true},
          {Step::NewFileMoved, false}},
         {Renamed(), Database()}},
        {"never shut down", {{Step::MovedBeforeBackup, true}, {Step::RestoreVerified, true}}, {}},
    };
    // Each row leaves the old file renamed and a verified new file waiting, with different
    // shutdown entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(Renamed(), "old");
        WriteFileText(New(), "new");
        WriteFileText(Journal(), JournalText({Database(), Renamed(), New(), c.entries}));
        askedOnline_.clear();
        logged_.clear();

        EXPECT_EQ(Resolve(), std::nullopt);
        EXPECT_EQ(ReadFileText(Database()), "new");
        EXPECT_EQ(ReadFileText(Renamed()), "old");
        EXPECT_EQ(askedOnline_, c.online);
        // The log line for the old copy appears exactly when any bring-online request was made.
        const bool oldOnline =
            std::find(logged_.begin(), logged_.end(), "Ancienne base remise en ligne: " + Renamed()) != logged_.end();
        EXPECT_EQ(oldOnline, !c.online.empty());
        EXPECT_FALSE(std::filesystem::exists(Journal()));
        std::filesystem::remove(Database());
        std::filesystem::remove(Renamed());
    }

    // The old copy that stays shut down is said; the new database is in place all the
    // same and the journal goes.
    WriteFileText(Renamed(), "old");
    WriteFileText(New(), "new");
    WriteFileText(Journal(), JournalText({Database(), Renamed(), New(), cases[0].entries}));
    askedOnline_.clear();
    logged_.clear();
    // Only the old copy's request throws; the new database still goes in and the journal is still
    // removed.
    staysShutDown_ = Renamed();
    EXPECT_EQ(Resolve(), std::nullopt);
    EXPECT_EQ(ReadFileText(Database()), "new");
    EXPECT_EQ(askedOnline_, (std::vector<std::string>{Renamed(), Database()}));
    // The logged line ends with the exception's text.
    EXPECT_NE(std::find(logged_.begin(), logged_.end(),
                        "L'ancienne base " + Renamed() + " reste arrêtée: database " + Renamed() + " shutdown"),
              logged_.end());
    EXPECT_FALSE(std::filesystem::exists(Journal()));
}

// DecidePreviousCopy returns the earlier copy to the rename path only if the cycle set it aside,
// did not finish putting it back, did not swap, and the path is free.
TEST(CycleJournal, TheEarlierCopyGoesBackOnlyWhenTheCycleDidNotSwapAndItsPlaceIsFree)
{
    const std::string renamed = "/data/BD.FIB.BKP";
    const std::string previous = PreviousCopyPath(renamed);
    // Prefixes a begun and a done PreviousSetAside to the further entries of a row.
    const auto setAsideAnd = [](std::vector<JournalState::Entry> more) {
        std::vector<JournalState::Entry> entries{{Step::PreviousSetAside, false}, {Step::PreviousSetAside, true}};
        entries.insert(entries.end(), more.begin(), more.end());
        return entries;
    };
    const struct {
        const char* name;
        std::vector<JournalState::Entry> entries;
        std::set<std::string> files;
        Action action;
    } cases[] = {
        {"set aside, its place free", setAsideAnd({}), {previous}, Action::MoveOldBack},
        {"set aside begun: the rename may have been made", {{Step::PreviousSetAside, false}}, {previous},
         Action::MoveOldBack},
        // A file of that name the cycle did not put there is left alone.
        {"never set aside", {}, {previous}, Action::Nothing},
        {"put back", setAsideAnd({{Step::PreviousPutBack, false}, {Step::PreviousPutBack, true}}), {previous},
         Action::Nothing},
        {"putting back begun", setAsideAnd({{Step::PreviousPutBack, false}}), {previous}, Action::MoveOldBack},
        {"swapped", setAsideAnd({{Step::NewFileMoved, false}, {Step::NewFileMoved, true}}), {previous},
         Action::Nothing},
        {"swap begun", setAsideAnd({{Step::NewFileMoved, false}}), {previous}, Action::MoveOldBack},
        {"the set-aside copy gone", setAsideAnd({}), {}, Action::Nothing},
        {"its place taken", setAsideAnd({}), {previous, renamed}, Action::Nothing},
        {"the database at its path changes nothing", setAsideAnd({}), {previous, "/data/BD.FDB"},
         Action::MoveOldBack},
    };
    for (const auto& c : cases) {
        // Existence comes from the row's set; the database file itself plays no part in the
        // decision.
        const JournalRecovery decision = DecidePreviousCopy(
            JournalState{"/data/BD.FDB", renamed, "/data/BD.FDB_Morvane", c.entries},
            [&](const std::string& path) { return c.files.count(path) > 0; });
        EXPECT_EQ(decision.action, c.action) << c.name;
        // A move always goes from the earlier copy's path to the rename path.
        if (c.action == Action::MoveOldBack) {
            EXPECT_EQ(decision.from, previous) << c.name;
            EXPECT_EQ(decision.to, renamed) << c.name;
        }
    }
}

} // namespace
} // namespace morvane::test
