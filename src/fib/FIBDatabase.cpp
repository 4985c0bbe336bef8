/*
 * Attaches to a database through a client library that is loaded on first use, then reads the
 * attachment id and dialect, and measures the server's clock when SynchronizeTime is set. The
 * parameter buffer is built once and rebuilt only when its inputs change. Transactions and queries
 * register themselves here, so a disconnection can end each of them before the detach and a
 * destruction can tell them the database is gone. A single process-wide mutex serialises the
 * attach calls of every TFIBDatabase.
 */
#include "fib/FIBDatabase.h"

#include "fib/ClientProviders.h"
#include "fib/FIBDatabaseInfo.h"
#include "fib/FIBQuery.h"
#include "fib/fib.h"

#include <algorithm>
#include <mutex>

namespace morvane::fib {

namespace {

// Two databases never attach at the same moment.
std::mutex& AttachLock()
{
    // A function-local static is created on first use, and that creation is thread-safe, so every
    // database shares this one mutex whatever the order of static initialisation.
    static std::mutex lock;
    return lock;
}

constexpr std::size_t InfoReplySize = 512;
// The user-names reply carries one entry per attachment, so it gets a far larger buffer than a
// single-integer item.
constexpr std::size_t UserNamesReplySize = 20480;
// Compared with status[1] in Attach to spot the server refusing the no-triggers item.
constexpr ISC_STATUS isc_adm_task_denied_code = 335544788; // isc_adm_task_denied

} // namespace

// The internal transaction has no owner component and lives exactly as long as this database;
// MeasureServerTime uses it to read the server's clock.
TFIBDatabase::TFIBDatabase(TComponent* owner)
    : TComponent(owner), internalTransaction_(std::make_unique<TFIBTransaction>(nullptr))
{
    TFIBTransaction& internal = *internalTransaction_;
    internal.SetDefaultDatabase(this);
    internal.TimeoutAction = TTransactionAction::TACommit;
    internal.Timeout = 1000;
    internal.TPBMode = TTPBMode::tpbDefault;
    internal.TRParams() = TStringList{"write", "isc_tpb_nowait", "read_committed", "rec_version"};
}

TFIBDatabase::~TFIBDatabase()
{
    // A failed detach must not escape the destructor; the queries and transactions are still told
    // below that the database is gone.
    try {
        if (Connected())
            DoDisconnect(true);
    } catch (const std::exception&) {
        // A destructor cannot report: the handle below is released quietly instead.
    }
    // Both loops walk a copy, so a callee that unregisters itself cannot invalidate the iteration.
    for (TFIBQuery* query : std::vector<TFIBQuery*>(queries_))
        query->DatabaseGone();
    for (TFIBTransaction* transaction : std::vector<TFIBTransaction*>(transactions_))
        transaction->DatabaseGone();
    queries_.clear();
    transactions_.clear();
}

void TFIBDatabase::SetDBName(std::string name)
{
    // Renaming is refused while attached, because the handle belongs to the old name.
    if (Connected())
        RaiseClientError(fibDatabaseOpen);
    dbName_ = std::move(name);
}

void TFIBDatabase::SetLibraryName(std::string name)
{
    if (Connected())
        RaiseClientError(fibDatabaseOpen);
    // Only this database's reference is dropped; anyone holding SharedLibrary() keeps the old
    // library alive.
    if (name != libraryName_)
        library_.reset(); // the next attach loads the new file
    libraryName_ = std::move(name);
}

void TFIBDatabase::SetSQLDialect(int dialect)
{
    // Detached, any dialect of 1 or more is accepted and ReadDialect lowers it later. Attached to
    // a dialect 1 database, SetSQLDialect(3) raises.
    if (dialect < 1 || (Connected() && dialect > databaseDialect_))
        RaiseClientError(fibSQLDialectInvalid);
    sqlDialect_ = dialect;
}

IIBClientLibrary& TFIBDatabase::Library()
{
    if (!library_)
        library_ = std::make_shared<TIBClientLibrary>(libraryName_);
    return *library_;
}

// Connecting twice is harmless, and disconnecting always goes through Close, so attachmentId_ is
// reset to -1.
void TFIBDatabase::SetConnected(bool connected)
{
    if (connected) {
        if (!Connected())
            DoConnect();
    } else {
        Close();
    }
}

void TFIBDatabase::Close()
{
    if (Connected())
        DoDisconnect(false);
    attachmentId_ = -1;
}

void TFIBDatabase::DoConnect()
{
    {
        // Only the attach itself runs under the lock; the info requests that follow run on the new
        // handle without it.
        std::lock_guard guard(AttachLock());
        Attach();
    }
    attachmentId_ = GetDatabaseInfoInt(isc_info_attachment_id_item);
    ReadDialect();
    if (SynchronizeTime)
        MeasureServerTime();
}

void TFIBDatabase::Attach()
{
    if (Connected())
        RaiseClientError(fibDatabaseOpen);
    if (dbName_.empty())
        RaiseClientError(fibDatabaseNameMissing);
    IIBClientLibrary& library = Library();
    if (UseLoginPrompt && !(OnLogin && OnLogin(*this)))
        RaiseClientError(fibOperationCancelled);
    const bool remoteOnly = NamesAServer(dbName_);
    // The buffer is rebuilt only when the parameter lines, the triggers flag or the remote-only
    // choice differ from the last build.
    if (!dpbBuilt_ || dpbSource_ != dbParams_.Lines() || dpbNoTriggers_ != NoDatabaseTriggers ||
        dpbRemoteOnly_ != remoteOnly) {
        dpb_ = BuildDpb(dbParams_);
        // The program's texts are UTF-8. Without this item the client converts the
        // file name, user and password from the process's locale, which is plain ASCII
        // under a scheduler, and refuses a user name with an accent.
        dpb_.insert(dpb_.end(), {static_cast<std::uint8_t>(isc_dpb_utf8_filename), 0});
        if (remoteOnly) {
            const std::vector<std::uint8_t> item = RemoteProviderOnlyItem(isc_dpb_config);
            dpb_.insert(dpb_.end(), item.begin(), item.end());
        }
        // This item is appended last on purpose: the retry below removes it by cutting exactly
        // three bytes off the end.
        if (NoDatabaseTriggers)
            dpb_.insert(dpb_.end(), {static_cast<std::uint8_t>(isc_dpb_no_db_triggers), 1, 1});
        dpbSource_ = dbParams_.Lines();
        dpbNoTriggers_ = NoDatabaseTriggers;
        dpbRemoteOnly_ = remoteOnly;
        dpbBuilt_ = true;
    }
    // The name length is passed as a short, so anything above 32767 bytes would not fit.
    if (dbName_.size() > 0x7FFF)
        RaiseClientError(fibParameterTooLong, std::string("DBName"));
    ISC_STATUS* status = StatusVector();
    const auto attach = [&](std::size_t dpbLength) {
        library.isc_attach_database(status, static_cast<short>(dbName_.size()), dbName_.c_str(),
                                    handle_.Receive(library_), static_cast<short>(dpbLength),
                                    reinterpret_cast<const ISC_SCHAR*>(dpb_.data()));
    };
    attach(dpb_.size());
    // Only SYSDBA and the owner may leave the connection triggers out: any other user
    // attaches as the site's clients do, its triggers fired (the item is the last
    // three bytes of the parameters).
    if (NoDatabaseTriggers && Failed(status) && status[1] == isc_adm_task_denied_code) {
        // The failed attempt's handle is dropped so the retry starts from a null one, and the
        // shared status vector then holds only the second attempt's outcome.
        handle_.Forget();
        attach(dpb_.size() - 3);
    }
    // On failure Check raises after forgetting the handle, so Connected() stays false.
    Check(library, status, this, [this]() noexcept { handle_.Forget(); });
}

void TFIBDatabase::ReadDialect()
{
    const auto reply = DatabaseInfo(isc_info_db_sql_dialect_item, InfoReplySize);
    // A reply without the item counts as dialect 1. Requested 3 against a dialect 1 database,
    // sqlDialect_ becomes 1.
    databaseDialect_ = DecodeInfoItem(reply, isc_info_db_sql_dialect_item).value_or(1);
    if (databaseDialect_ < sqlDialect_)
        sqlDialect_ = databaseDialect_;
}

void TFIBDatabase::MeasureServerTime()
{
    TFIBTransaction& internal = *internalTransaction_;
    // A transaction that is already active is used as it stands and is not committed here.
    const bool started = !internal.Active();
    if (started)
        internal.StartTransaction();
    TDateTime serverTime = 0;
    {
        TFIBQuery query(nullptr);
        query.SetDatabase(this);
        query.SetTransaction(&internal);
        // Dialect 1 has no TIMESTAMP type, and its DATE carries the time of day.
        query.SetSQLText(sqlDialect_ >= 2 ? "SELECT CAST('NOW' AS TIMESTAMP) from RDB$DATABASE"
                                          : "SELECT CAST('NOW' AS DATE) from RDB$DATABASE");
        query.Execute();
        serverTime = query.Column(0).AsDateTime();
        query.Close();
    }
    if (started)
        internal.Commit();
    // The offset is positive when the local clock is ahead of the server's.
    serverTimeOffset_ = Now() - serverTime;
}

void TFIBDatabase::DoDisconnect(bool force)
{
    // End this database's transactions first: a detach with open ones is refused.
    for (TFIBTransaction* transaction : std::vector<TFIBTransaction*>(transactions_)) {
        if (!transaction->Active())
            continue;
        TTransactionAction action = transaction->TimeoutAction;
        // The attachment is ending, so a retaining action becomes its plain form and leaves
        // nothing open.
        if (action == TTransactionAction::TACommitRetaining)
            action = TTransactionAction::TACommit;
        else if (action == TTransactionAction::TARollbackRetaining)
            action = TTransactionAction::TARollback;
        transaction->EndTransaction(action, true);
    }
    for (TFIBQuery* query : std::vector<TFIBQuery*>(queries_)) {
        if (force) {
            // A forced disconnection skips Close, whose server calls could fail, and only frees
            // the statement handle.
            query->FreeHandle();
        } else {
            query->Close();
            query->FreeHandle(); // a statement does not outlive its attachment
        }
    }
    IIBClientLibrary& library = Library();
    ISC_STATUS* status = StatusVector();
    library.isc_detach_database(status, handle_.Address());
    if (!force) // a forced disconnection ends without the server's word
        Check(library, status, this);
    handle_.Forget();
}

std::vector<std::uint8_t> TFIBDatabase::DatabaseInfo(std::uint8_t item, std::size_t replySize)
{
    // The buffer is zero-filled and holds the reply to a single requested item.
    std::vector<std::uint8_t> reply(replySize, 0);
    ISC_STATUS* status = StatusVector();
    const ISC_SCHAR request = static_cast<ISC_SCHAR>(item);
    IIBClientLibrary& library = Library();
    library.isc_database_info(status, handle_.Address(), static_cast<short>(1), &request,
                              static_cast<short>(reply.size()), reinterpret_cast<ISC_SCHAR*>(reply.data()));
    Check(library, status, this);
    return reply;
}

int TFIBDatabase::GetDatabaseInfoInt(int item)
{
    const auto reply = DatabaseInfo(static_cast<std::uint8_t>(item), InfoReplySize);
    const auto value = DecodeInfoInt(reply);
    // A reply that does not decode to an integer raises a client error rather than returning a
    // guess.
    if (!value)
        RaiseClientError(fibOutputParsingError);
    return *value;
}

const TStringList& TFIBDatabase::AttachedUsers()
{
    const auto reply = DatabaseInfo(static_cast<std::uint8_t>(isc_info_user_names), UserNamesReplySize);
    // The list is kept in a member, so the returned reference stays valid until the next call.
    attachedUsers_ = DecodeUserNames(reply);
    return attachedUsers_;
}

void TFIBDatabase::RegisterTransaction(TFIBTransaction* transaction)
{
    // Registering the same transaction twice leaves a single entry, so the disconnection loop ends
    // each one only once.
    if (std::find(transactions_.begin(), transactions_.end(), transaction) == transactions_.end())
        transactions_.push_back(transaction);
}

void TFIBDatabase::UnregisterTransaction(TFIBTransaction* transaction) noexcept
{
    std::erase(transactions_, transaction);
}

void TFIBDatabase::RegisterQuery(TFIBQuery* query)
{
    if (std::find(queries_.begin(), queries_.end(), query) == queries_.end())
        queries_.push_back(query);
}

void TFIBDatabase::UnregisterQuery(TFIBQuery* query) noexcept { std::erase(queries_, query); }

} // namespace morvane::fib
