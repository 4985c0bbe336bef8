/*
 * Checks how connection and transaction parameter lines become byte buffers, and how the server
 * part of a database name is recognised. BuildDpb and BuildTpb take a TStringList by reference,
 * trim it in place and return a ParameterBuffer. A refused or unknown name raises EFIBClientError,
 * whose SqlCode and Message the tests compare through ErrorOf. DpbName and DpbCode are checked to
 * be inverses over codes 1 to DpbLastCode, except 18, whose name is empty. NamesAServer and
 * RemoteProviderOnlyItem cover the choice between the remote provider and the embedded engine.
 */
#include "fib/ClientProviders.h"
#include "fib/FIBDatabaseDpb.h"
#include "fib/fib.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::fib;

namespace {

// Each int is cut to its low byte, so -1 becomes 0xFF.
ParameterBuffer Bytes(std::initializer_list<int> values)
{
    ParameterBuffer bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// Only the text's bytes are added, with no length and no terminator; the caller inserts the length
// byte before them.
void Append(ParameterBuffer& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// The error a builder raises for the lines, as number and text.
std::pair<int, std::string> ErrorOf(ParameterBuffer (*build)(TStringList&), TStringList lines)
{
    // lines is taken by value, so the builder trims this copy and leaves the caller's list alone.
    try {
        build(lines);
    } catch (const EFIBClientError& e) {
        return {e.SqlCode(), e.Message()};
    }
    // {-1, ""} stands for a build that raised nothing, so a test that expects an error fails on
    // the comparison.
    return {-1, ""};
}

} // namespace

TEST(FIBDatabaseDpb, MainWindowParametersGiveTheExpectedBytes)
{
    TStringList lines{"lc_ctype=ISO8859_1", "password=plumtavern", "sql_role_name=role_administrateur",
                      "user_name=SYSDBA"};
    // Layout: a leading 1, then for each item its code, a length byte and the value; lc_ctype is
    // 48 and ISO8859_1 has 9 characters, which gives 48, 9.
    ParameterBuffer expected = Bytes({1, 48, 9});
    Append(expected, "ISO8859_1");
    expected.insert(expected.end(), {29, 10});
    Append(expected, "plumtavern");
    // sql_role_name is 60, and role_administrateur is 19 characters long.
    expected.insert(expected.end(), {60, 19});
    Append(expected, "role_administrateur");
    expected.insert(expected.end(), {28, 6});
    Append(expected, "SYSDBA");
    EXPECT_EQ(BuildDpb(lines), expected);
}

TEST(FIBDatabaseDpb, EachEncodingAppendsItsBytes)
{
    struct Case { const char* line; ParameterBuffer bytes; };
    // Numbers are written as one byte (num_buffers=300 keeps 300 & 0xFF = 44, and -1 gives 0xFF),
    // while sweep_interval takes four little-endian bytes (20000 = 0x4E20 gives 0x20, 0x4E, 0, 0).
    // sweep gives 2 whatever its value, and flag items give a single 0 with or without a value.
    // sql_dialect=1x keeps its two characters. Names match without their Isc_Dpb_ prefix and
    // whatever their case. A line is split at its first '=', after trimming.
    const Case cases[] = {
        {"sql_dialect=3", Bytes({1, 63, 1, 3})},
        {"sql_dialect=1x", Bytes({1, 63, 2, 1, 'x'})},
        {"num_buffers=300", Bytes({1, 5, 1, 300 & 0xFF})},
        {"force_write=1", Bytes({1, 24, 1, 1})},
        {"no_reserve=0", Bytes({1, 27, 1, 0})},
        {"connect_timeout=-1", Bytes({1, 57, 1, 0xFF})},
        {"sweep=anything", Bytes({1, 10, 1, 2})},
        {"sweep_interval=20000", Bytes({1, 22, 4, 0x20, 0x4E, 0, 0})},
        {"sweep_interval=-2", Bytes({1, 22, 4, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"garbage_collect", Bytes({1, 8, 1, 0})},
        {"no_garbage_collect=yes", Bytes({1, 16, 1, 0})},
        {"activate_shadow", Bytes({1, 21, 1, 0})},
        {"user_name=", Bytes({1, 28, 0})},
        {"Isc_Dpb_User_Name=JD", Bytes({1, 28, 2, 'J', 'D'})},
        {"  password=a=b \t", Bytes({1, 29, 3, 'a', '=', 'b'})},
        {"instance_name=x", Bytes({1, 75, 1, 'x'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TStringList lines{c.line};
        EXPECT_EQ(BuildDpb(lines), c.bytes);
    }
}

TEST(FIBDatabaseDpb, LinesAreTrimmedInPlaceEmptyOnesSkippedAndARepeatKeepsTheLaterValue)
{
    // The first line is trimmed, the blank and whitespace-only lines are skipped, and the later
    // user_name replaces the earlier one, so only B is written.
    TStringList lines{"  user_name=A ", "", " \t", "user_name=B"};
    EXPECT_EQ(BuildDpb(lines), Bytes({1, 28, 1, 'B'}));
    // Trimming changes the caller's list: the whitespace-only line is left empty.
    EXPECT_EQ(lines, (TStringList{"user_name=A", "", "", "user_name=B"}));
    TStringList none;
    // An empty list still gives the leading 1 on its own.
    EXPECT_EQ(BuildDpb(none), Bytes({1}));
}

TEST(FIBDatabaseDpb, ProfileLinesAfterTheDesignTimeOnesReplaceThem)
{
    // The window's lines first, then a connection profile's, spelled its own way.
    TStringList lines{"lc_ctype=ISO8859_1", "password=plumtavern", "sql_role_name=role_administrateur",
                      "user_name=SYSDBA", "ISC_DPB_USER_NAME=jd", "garbage_collect", "Password=pw",
                      "lc_ctype=UTF8", "garbage_collect"};
    ParameterBuffer expected = Bytes({1, 60, 19});
    Append(expected, "role_administrateur");
    expected.insert(expected.end(), {28, 2, 'j', 'd', 29, 2, 'p', 'w', 48, 4});
    Append(expected, "UTF8");
    expected.insert(expected.end(), {8, 1, 0});
    EXPECT_EQ(BuildDpb(lines), expected);
}

TEST(FIBDatabaseDpb, NamesTableMatchesThePublishedCodes)
{
    // Spot checks of the table against codes the client library publishes.
    const std::pair<int, const char*> known[] = {
        {1, "cdd_pathname"}, {4, "page_size"}, {18, ""}, {28, "user_name"}, {29, "password"},
        {48, "lc_ctype"}, {60, "sql_role_name"}, {63, "sql_dialect"}, {75, "instance_name"}, {83, "force"},
    };
    for (const auto& [code, name] : known) {
        // Code 18 has an empty name, so only the lookup from code to name is checked for it.
        EXPECT_EQ(DpbName(code), name) << code;
        if (*name) {
            EXPECT_EQ(DpbCode(name), code) << name;
        }
    }
    // An empty name gives 0, not 18, so the empty slot cannot be reached by name.
    EXPECT_EQ(DpbCode(""), 0);
    // Every named code comes back through DpbCode(DpbName(code)), which also shows that no two
    // codes share a name.
    for (int code = 1; code <= DpbLastCode; ++code)
        if (code != 18) {
            EXPECT_EQ(DpbCode(DpbName(code)), code) << "names are unique: " << code;
        }
}

TEST(FIBDatabaseDpb, RefusedAndUnknownNamesRaiseErrors8And9)
{
    struct Case { const char* line; int number; const char* message; };
    // Error 8 is for a name in the table that the builder refuses; it is reported as isc_dpb_ plus
    // the name in lower case. Error 9 is for a name outside the table, reported lower-cased with
    // the prefix stripped (Isc_Dpb_Bogus gives bogus); an empty name gives empty parentheses.
    const Case cases[] = {
        {"page_size=4096", 8, "DPB Constant (isc_dpb_page_size) is unsupported."},
        {"ISC_DPB_SHUTDOWN=1", 8, "DPB Constant (isc_dpb_shutdown) is unsupported."},
        {"force", 8, "DPB Constant (isc_dpb_force) is unsupported."},
        {"pagesize=4096", 9, "DPB Constant (pagesize) is unknown."},
        {"Isc_Dpb_Bogus=1", 9, "DPB Constant (bogus) is unknown."},
        {"=value", 9, "DPB Constant () is unknown."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A valid item comes first, so the error is raised on the second line.
        EXPECT_EQ(ErrorOf(BuildDpb, {"user_name=x", c.line}), std::make_pair(c.number, std::string(c.message)));
    }
}

TEST(FIBDatabaseDpb, ValuesThatDoNotFitTheirLengthAreRefused)
{
    // A 256-byte password would wrap its length byte and corrupt the items after it.
    const auto [number, message] = ErrorOf(BuildDpb, {"password=" + std::string(256, 'p')});
    EXPECT_EQ(number, fibParameterTooLong);
    EXPECT_NE(message.find("isc_dpb_password"), std::string::npos) << message;
    TStringList fits{"password=" + std::string(255, 'p')};
    // 255 bytes still fit: the leading byte, then the code, the length 255 and 255 bytes of value.
    EXPECT_EQ(BuildDpb(fits).size(), 1u + 2u + 255u);
    // A numeric item whose value does not read as a number raises EConvertError, not
    // EFIBClientError.
    EXPECT_THROW({ TStringList bad{"num_buffers=many"}; BuildDpb(bad); }, EConvertError);
}

TEST(FIBDatabaseTpb, PresetsAndItemsGiveTheExpectedBytes)
{
    struct Case { TStringList lines; ParameterBuffer bytes; };
    // A TPB starts with 3 and keeps the list's order: write gives 9 and read gives 8, and
    // rec_version before read_committed gives 17, 15, the reverse 15, 17. Lock items carry a
    // length and the table name. Blank lines alone give just the 3, but an empty list gives an
    // empty buffer.
    const Case cases[] = {
        {{"write", "nowait", "rec_version", "read_committed"}, Bytes({3, 9, 7, 17, 15})},
        {{"write", "wait", "no_rec_version", "read_committed"}, Bytes({3, 9, 6, 18, 15})},
        {{"write", "isc_tpb_nowait", "read_committed", "rec_version"}, Bytes({3, 9, 7, 15, 17})},
        {{"read", "ISC_TPB_Concurrency", " consistency "}, Bytes({3, 8, 2, 1})},
        {{"shared", "protected", "exclusive", "ignore_limbo", "no_auto_undo", "no_savepoint"},
         Bytes({3, 3, 4, 5, 14, 20, 21})},
        {{"lock_read=Glb5020", "lock_write=T"}, Bytes({3, 10, 7, 'G', 'l', 'b', '5', '0', '2', '0', 11, 1, 'T'})},
        {{"", "  "}, Bytes({3})},
        {{}, Bytes({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.Text(","));
        // A copy, because BuildTpb trims its argument and the case is const.
        TStringList lines = c.lines;
        EXPECT_EQ(BuildTpb(lines), c.bytes);
    }
}

TEST(FIBDatabaseTpb, RefusedAndUnknownNamesRaiseErrors10And11)
{
    struct Case { const char* line; int number; const char* message; };
    // Error 10 is for a known name that is refused, reported as isc_tpb_ plus the name in lower
    // case; error 11 is for an unknown name, reported lower-cased without its prefix
    // (isc_tpb_NoWait2 gives nowait2).
    const Case cases[] = {
        {"autocommit", 10, "TPB Constant (isc_tpb_autocommit) is unsupported."},
        {"isc_tpb_verb_time", 10, "TPB Constant (isc_tpb_verb_time) is unsupported."},
        {"commit_time=1", 10, "TPB Constant (isc_tpb_commit_time) is unsupported."},
        {"Restart_Requests", 10, "TPB Constant (isc_tpb_restart_requests) is unsupported."},
        {"readcommitted", 11, "TPB Constant (readcommitted) is unknown."},
        {"isc_tpb_NoWait2", 11, "TPB Constant (nowait2) is unknown."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ErrorOf(BuildTpb, {"write", c.line}), std::make_pair(c.number, std::string(c.message)));
    }
    // lock_read values have the same 255-byte limit as DPB strings.
    EXPECT_EQ(ErrorOf(BuildTpb, {"lock_read=" + std::string(256, 't')}).first, fibParameterTooLong);
}

// Every form the client reads a server in keeps the attachment on the remote
// provider; only a file of this machine may load the embedded engine.
TEST(ClientProviders, AServerPartIsWhateverStandsBeforeTheFirstColon)
{
    // Any colon after the first character marks a server, even in a drive letter (C:\BD.FDB) or
    // inside a file name (/srv/a:b.fdb); a name with a leading colon, or with no colon, stays
    // local.
    for (const char* remote : {"127.0.0.1:/srv/BD.FDB", "host/3051:/srv/BD.FDB", "[::1]:/srv/BD.FDB",
                               "[::1]/3050:alias", "inet://host/srv/BD.FDB", "host:service_mgr", "C:\\BD.FDB",
                               "/srv/a:b.fdb"})
        EXPECT_TRUE(morvane::fib::NamesAServer(remote)) << remote;
    for (const char* local : {"/srv/BD.FDB", "BD.FDB", "service_mgr", ":odd", ""})
        EXPECT_FALSE(morvane::fib::NamesAServer(local)) << local;
    // The item is the given code, then the length 16, then the text Providers=Remote.
    EXPECT_EQ(morvane::fib::RemoteProviderOnlyItem(87),
              (std::vector<std::uint8_t>{87, 16, 'P', 'r', 'o', 'v', 'i', 'd', 'e', 'r', 's', '=', 'R', 'e', 'm', 'o',
                                         't', 'e'}));
}
