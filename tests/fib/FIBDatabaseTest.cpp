/*
 * Drives TpFIBDatabase and TpFIBTransaction against a live server on fresh databases, and compares
 * what they report with isql and gfix. Each test skips when there is no server, builds a
 * FreshDatabase, points a component at it as SYSDBA through SetUpSysdba, and attaches with
 * SetConnected(true). The DPB is rebuilt from the parameter lines at each attach, so changes made
 * between attaches take effect. A transaction is given its database before StartTransaction, and
 * Close ends any transaction still active according to its TimeoutAction. SelectOne reads results
 * through isql, outside the component.
 */
#include "fib/FIBQuery.h"
#include "fib/fib.h"
#include "fib/pFIBDatabase.h"
#include "fib/pFIBProps.h"
#include "support/DbCommandTables.h"
#include "support/FirebirdServer.h"
#include "support/FileText.h"
#include "support/FreshDatabase.h"
#include "fib/IB_ServicesProperties.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using namespace morvane::fib;
using namespace morvane::test;

namespace {

// A database component set up as the site's: SYSDBA with the site password.
void SetUpSysdba(TFIBDatabase& database, const std::string& connectionString)
{
    // This only sets parameters; nothing attaches until SetConnected(true).
    database.SetDBName(connectionString);
    database.ConnectParams().SetUserName(SysdbaUser);
    database.ConnectParams().SetPassword(SysdbaPassword);
}

// The value isql prints for a one-value select.
std::string SelectOne(const FreshDatabase& fresh, const std::string& connection, const std::string& select)
{
    // With HEADING OFF isql prints values alone, so the first non-empty line, with its leading
    // spaces cut, is the value; output with no such line gives an empty string.
    const auto lines = OutputLines(fresh.SqlOn(connection, "SET HEADING OFF;\n" + select + ";"));
    for (const auto& line : lines)
        if (!line.empty())
            return line.substr(line.find_first_not_of(' '));
    return {};
}

} // namespace

TEST(FIBDatabase, InformationItemsReadBackWhatTheServerAndGfixSet)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    FreshDatabase fresh;
    // The page size is fixed when the database is created; gfix then sets the sweep interval, full
    // page use and async writes, so each information item read below has a known value.
    const std::string connection = CreateDatabaseWithPageSize(fresh, "pages.fdb", 4096);
    RunGfix({"-housekeeping", "12345"}, connection);
    RunGfix({"-use", "full"}, connection);
    RunGfix({"-write", "async"}, connection);

    TpFIBDatabase database;
    SetUpSysdba(database, connection);
    database.SetConnected(true);
    ASSERT_TRUE(database.Connected());
    EXPECT_GT(database.AttachmentId(), 0);
    EXPECT_EQ(database.SQLDialect(), 3);
    // -use full reads back as no_reserve 1, and -write async reads back as forced writes 0.
    EXPECT_EQ(database.GetDatabaseInfoInt(isc_info_page_size_item), 4096);
    EXPECT_EQ(database.GetDatabaseInfoInt(isc_info_sweep_interval_item), 12345);
    EXPECT_EQ(database.GetDatabaseInfoInt(isc_info_no_reserve_item), 1);
    EXPECT_EQ(database.GetDatabaseInfoInt(isc_info_forced_writes_item), 0);
    const int buffers = database.GetDatabaseInfoInt(isc_info_num_buffers_item);
    // The buffer count has no set value here, so it is compared with the monitoring table's
    // figure.
    EXPECT_EQ(std::to_string(buffers), SelectOne(fresh, connection, "SELECT MON$PAGE_BUFFERS FROM MON$DATABASE"));
    database.Close();
    EXPECT_FALSE(database.Connected());
    // A detached component reports -1 as its attachment id.
    EXPECT_EQ(database.AttachmentId(), -1);

    // Set back and read again: the items follow the server, not a cached value.
    RunGfix({"-use", "reserve"}, connection);
    RunGfix({"-write", "sync"}, connection);
    // The reattach reads the settings gfix has just changed: no_reserve 0 and forced writes 1.
    database.SetConnected(true);
    EXPECT_EQ(database.GetDatabaseInfoInt(isc_info_no_reserve_item), 0);
    EXPECT_EQ(database.GetDatabaseInfoInt(isc_info_forced_writes_item), 1);
}

TEST(FIBDatabase, InformationOnADetachedDatabaseIsTheClientsRefusal)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    TpFIBDatabase database;
    // The component was never attached, and the call still comes back as the client library's
    // error, EFIBInterBaseError.
    EXPECT_THROW(database.GetDatabaseInfoInt(isc_info_page_size_item), EFIBInterBaseError);
}

TEST(FIBDatabase, AttachedUsersListsOneNamePerAttachment)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    FreshDatabase fresh;
    TpFIBDatabase first;
    TpFIBDatabase second;
    SetUpSysdba(first, fresh.ConnectionString());
    SetUpSysdba(second, fresh.ConnectionString());
    first.SetConnected(true);
    // AttachedUsers gives one name per attachment, so two SYSDBA attachments list the name twice,
    // and closing one removes one entry.
    EXPECT_EQ(first.AttachedUsers(), TStringList{"SYSDBA"});
    second.SetConnected(true);
    EXPECT_NE(first.AttachmentId(), second.AttachmentId());
    EXPECT_EQ(first.AttachedUsers(), (TStringList{"SYSDBA", "SYSDBA"}));
    second.Close();
    EXPECT_EQ(first.AttachedUsers(), TStringList{"SYSDBA"});
}

TEST(FIBDatabase, FailedAttachLeavesTheComponentDetachedWithTheServersError)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    FreshDatabase fresh;
    TpFIBDatabase database;
    // The component's name starts the error message, followed by CRLF, as the check below shows.
    database.SetName("DatabaseForSecurity");
    SetUpSysdba(database, fresh.ConnectionString());
    database.ConnectParams().SetPassword("wrong");
    try {
        database.SetConnected(true);
        FAIL() << "attached with a wrong password";
    } catch (const EFIBInterBaseError& e) {
        EXPECT_EQ(e.ServerErrorCode(), 335544472);
        // rfind from position 0 returns 0 only when the message starts with the prefix.
        EXPECT_EQ(e.Message().rfind("DatabaseForSecurity:\r\n", 0), 0u) << e.Message();
    }
    // A failed attach leaves the component detached, so it can attach again once the password is
    // changed.
    EXPECT_FALSE(database.Connected());
    database.ConnectParams().SetPassword(SysdbaPassword);
    database.SetConnected(true); // the DPB is rebuilt from the changed lines
    EXPECT_TRUE(database.Connected());
    // Changing the database name while attached raises EFIBClientError.
    EXPECT_THROW(database.SetDBName("other"), EFIBClientError);
}

// The client library's embedded engine, loaded into this process, works in the lock
// folder the server's user owns: an attach or a service request through the server
// that fails (a file moved away, a server that does not answer) must not load it.
TEST(FIBDatabase, AFailedAttachThroughTheServerNeverLoadsTheEmbeddedEngine)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    // Looks in this process's memory mappings for the engine library; a match means it has been
    // loaded.
    const auto engineLoaded = [] {
        const std::string maps = ReadFileText("/proc/self/maps");
        return maps.find("libEngine") != std::string::npos;
    };
    // Asserted first: an engine already loaded by an earlier test would make the final check say
    // nothing.
    ASSERT_FALSE(engineLoaded());
    FreshDatabase fresh;
    TpFIBDatabase database;
    // The name points at a file that is not there, so the server refuses the attach.
    SetUpSysdba(database, fresh.ConnectionString() + ".moved-away");
    EXPECT_THROW(database.SetConnected(true), EFIBInterBaseError);
    TpFIBConfigService service;
    service.SetServerName("127.0.0.1/1"); // nobody listens there
    service.SetProtocol(TProtocol::TCP);
    service.SetLoginPrompt(false);
    TStringList params;
    params.Add("user_name=" + std::string(SysdbaUser));
    params.Add("password=" + std::string(SysdbaPassword));
    service.SetParams(params);
    // The service attach with the same credentials must fail too, through a TCP port where no one
    // answers.
    EXPECT_THROW(service.Attach(), EFIBError);
    EXPECT_FALSE(engineLoaded());
}

TEST(FIBDatabase, ProfileUserAfterTheDesignTimeSysdbaLinesIsTheOneAttached)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    FreshDatabase fresh;
    ServerUser user(fresh, UniqueUserName("PROFILE"), "pw");
    TpFIBDatabase database;
    database.SetDBName(fresh.ConnectionString());
    // The window's design-time lines, then a connection profile's own.
    for (const std::string& line : {"password=" + std::string(SysdbaPassword), std::string("user_name=") + SysdbaUser,
                                   "user_name=" + user.Name(), std::string("password=pw")})
        database.DBParams().Add(line);
    // The later user_name and password lines win, so the attachment is the profile user's, as
    // current_user shows below.
    database.SetConnected(true);

    TpFIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    transaction.StartTransaction();
    TFIBQuery query(nullptr);
    query.SetDatabase(&database);
    query.SetTransaction(&transaction);
    query.SetSQLText("select current_user from RDB$DATABASE");
    query.Execute();
    EXPECT_EQ(query.Column(0).AsText(), user.Name());
}

TEST(FIBDatabase, CloseEndsActiveTransactionsWithTheirAction)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    FreshDatabase fresh;
    CreateCommandTables(fresh);
    TpFIBDatabase database;
    SetUpSysdba(database, fresh.ConnectionString());
    database.SetConnected(true);

    TpFIBTransaction committing;
    committing.SetDefaultDatabase(&database);
    // TACommitRetaining and TARollback decide what Close does with each transaction still open.
    committing.TimeoutAction = TTransactionAction::TACommitRetaining;
    committing.StartTransaction();
    committing.ExecuteImmediate("insert into Glb5020 (ID_GLB5020, TODO, COMMANDE) values (1, 'O', 'Close')");
    TpFIBTransaction rollingBack;
    rollingBack.SetDefaultDatabase(&database);
    rollingBack.TimeoutAction = TTransactionAction::TARollback;
    rollingBack.StartTransaction();
    rollingBack.ExecuteImmediate("insert into Glb5020Resultat (ID, id_glb5020) values (1, 1)");

    // Both transactions are still open here: after Close the committed row remains and the
    // rolled-back row is gone, as the counts read through isql show.
    database.Close();
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(committing.Active());
    EXPECT_FALSE(rollingBack.Active());
    EXPECT_EQ(SelectOne(fresh, fresh.ConnectionString(), "select count(*) from Glb5020"), "1");
    EXPECT_EQ(SelectOne(fresh, fresh.ConnectionString(), "select count(*) from Glb5020Resultat"), "0");
}

TEST(FIBTransaction, ExecuteImmediateCommitAndRollback)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    FreshDatabase fresh;
    CreateCommandTables(fresh);
    TpFIBDatabase database;
    SetUpSysdba(database, fresh.ConnectionString());
    database.SetConnected(true);

    TpFIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    transaction.TPBMode = TTPBMode::tpbDefault; // empty lines: the server's default transaction
    transaction.StartTransaction();
    EXPECT_TRUE(transaction.Active());
    transaction.ExecuteImmediate("insert into Glb5020 (ID_GLB5020, TODO, COMMANDE) values (5, 'O', 'Close')");
    transaction.Rollback();
    EXPECT_FALSE(transaction.Active());

    transaction.TPBMode = TTPBMode::tpbReadCommitted;
    transaction.StartTransaction();
    // tpbReadCommitted fills TRParams with that preset's lines when the transaction starts.
    EXPECT_EQ(transaction.TRParams(), (TStringList{"write", "isc_tpb_nowait", "read_committed", "rec_version"}));
    transaction.ExecuteImmediate("insert into Glb5020 (ID_GLB5020, TODO, COMMANDE) values (6, 'O', 'Close')");
    // A failed statement leaves the transaction active, so the insert of 6 is still committed
    // below.
    EXPECT_THROW(transaction.ExecuteImmediate("insert into NoSuchTable values (1)"), EFIBInterBaseError);
    EXPECT_TRUE(transaction.Active());
    transaction.Commit();
    // Only 6 remains, because the insert of 5 was rolled back.
    EXPECT_EQ(SelectOne(fresh, fresh.ConnectionString(), "select cast(list(ID_GLB5020) as varchar(100)) from Glb5020"), "6");

    transaction.TPBMode = TTPBMode::tpbDefault;
    // With tpbDefault the lines are used as set, so the autocommit line makes StartTransaction
    // raise before any transaction starts.
    transaction.TRParams() = TStringList{"write", "autocommit"};
    try {
        transaction.StartTransaction();
        FAIL();
    } catch (const EFIBClientError& e) {
        EXPECT_EQ(e.Message(), "TPB Constant (isc_tpb_autocommit) is unsupported.");
    }
    EXPECT_FALSE(transaction.Active());
}

TEST(FIBDatabase, DialectOneDatabaseLowersTheDialectAndStillMeasuresServerTime)
{
    MORVANE_REQUIRE_FIREBIRD_SERVER();
    FreshDatabase fresh;
    // The last argument gives a dialect 1 database, which the component reads back below.
    const std::string connection = CreateDatabaseWithPageSize(fresh, "dialect1.fdb", 8192, 1);
    TpFIBDatabase database;
    SetUpSysdba(database, connection);
    database.SetConnected(true); // runs the dialect-1 time query (CAST('NOW' AS DATE))
    EXPECT_EQ(database.SQLDialect(), 1);
    // While attached, a dialect that differs from the database's is refused.
    EXPECT_THROW(database.SetSQLDialect(3), EFIBClientError);
    // Server and program share this machine's clock: the offset is at most a moment.
    EXPECT_LT(std::abs(database.ServerTimeOffset()), 60.0 / 86400.0);
    database.Close();
    database.SetSQLDialect(3); // detached, any positive dialect is accepted
}
