// Thin wrapper over the SQLite C API.
#include "vplat/sqlite.h"
#include "vplat/text.h"

#include <QFile>
#include <sqlite3.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstring>

namespace vsql_detail {

// One compiled statement and the connection it belongs to. CSqliteStmt, CSqliteQuery and the
// statement cache share it through shared_ptr, and the last of them to let go finalizes it. That
// is why a query stays readable after the CSqliteStmt that produced it is gone.
struct Stmt {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    CSqliteDb* owner = nullptr;   // the connection object that made it
    ~Stmt() { if (stmt) sqlite3_finalize(stmt); }
};

} // namespace vsql_detail

using vsql_detail::Stmt;

namespace {

[[noreturn]] void ThrowMisuse(const std::string& text)
{
    throw CSqliteError(CSqliteError::kMisuse, text);
}

[[noreturn]] void ThrowDb(sqlite3* db, int rc)
{
    // With a connection at hand its own error state gives code and text; without one only the
    // static text for rc is available.
    const int code = db ? sqlite3_errcode(db) : rc;
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // sqlite3_errcode can lag behind after a reset; the step's own code wins then.
    throw CSqliteError(code == SQLITE_OK ? rc : code, msg ? msg : "");
}

// Runs a statement to its end, its rows unread: SQLITE_DONE or the failure.
int StepToEnd(sqlite3_stmt* s)
{
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    return rc;
}

sqlite3_stmt* Raw(const std::shared_ptr<Stmt>& s)
{
    // Methods go through this check first, so an object without a statement raises kMisuse instead
    // of handing SQLite a null pointer.
    if (!s || !s->stmt)
        ThrowMisuse("Null Virtual Machine pointer");
    return s->stmt;
}

} // namespace

// ---- CSqliteError ---------------------------------------------------------------------------

CSqliteError::CSqliteError(int code, std::string message)
    : m_code(code)
{
    // Code 5 with the text "database is locked" becomes "SQLITE_BUSY[5]: database is locked".
    m_message = std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + message;
}

// Compares the whole code, not its low byte: an extended code such as 2067
// (SQLITE_CONSTRAINT_UNIQUE) ends in the default branch, and only the number in the message tells
// it apart.
const char* CSqliteError::CodeName(int code)
{
    switch (code) {
    case SQLITE_OK: return "SQLITE_OK";
    case SQLITE_ERROR: return "SQLITE_ERROR";
    case SQLITE_INTERNAL: return "SQLITE_INTERNAL";
    case SQLITE_PERM: return "SQLITE_PERM";
    case SQLITE_ABORT: return "SQLITE_ABORT";
    case SQLITE_BUSY: return "SQLITE_BUSY";
    case SQLITE_LOCKED: return "SQLITE_LOCKED";
    case SQLITE_NOMEM: return "SQLITE_NOMEM";
    case SQLITE_READONLY: return "SQLITE_READONLY";
    case SQLITE_INTERRUPT: return "SQLITE_INTERRUPT";
    case SQLITE_IOERR: return "SQLITE_IOERR";
    case SQLITE_CORRUPT: return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND: return "SQLITE_NOTFOUND";
    case SQLITE_FULL: return "SQLITE_FULL";
    case SQLITE_CANTOPEN: return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL: return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY: return "SQLITE_EMPTY";
    case SQLITE_SCHEMA: return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG: return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT: return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH: return "SQLITE_MISMATCH";
    case SQLITE_MISUSE: return "SQLITE_MISUSE";
    case SQLITE_NOLFS: return "SQLITE_NOLFS";
    case SQLITE_AUTH: return "SQLITE_AUTH";
    case SQLITE_FORMAT: return "SQLITE_FORMAT";
    case SQLITE_RANGE: return "SQLITE_RANGE";
    case SQLITE_NOTADB: return "SQLITE_NOTADB";
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    // The wrapper's own code, raised by ThrowMisuse for wrong use of these classes rather than by
    // SQLite.
    case kMisuse: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

// ---- CSqliteQuery ---------------------------------------------------------------------------

CSqliteQuery::CSqliteQuery(std::shared_ptr<Stmt> stmt, bool eof)
    : m_stmt(std::move(stmt)), m_eof(eof)
{
}

bool CSqliteQuery::Eof() const
{
    return m_eof;
}

void CSqliteQuery::NextRow()
{
    sqlite3_stmt* s = Raw(m_stmt);
    // Stepping a finished statement would make SQLite run it again from the start, so the end is
    // final here.
    if (m_eof)
        return;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return;
    // Set before the throw as well, so after a failure the query counts as finished and cannot be
    // stepped into a second run.
    m_eof = true;
    if (rc != SQLITE_DONE) {
        // Code and text are copied before the reset, because the text lives in the connection and
        // a later call may replace it.
        const int code = sqlite3_errcode(m_stmt->db);
        const std::string msg = sqlite3_errmsg(m_stmt->db);
        sqlite3_reset(s);
        throw CSqliteError(code == SQLITE_OK ? rc : code, msg);
    }
}

int CSqliteQuery::NumFields() const
{
    return sqlite3_column_count(Raw(m_stmt));
}

// Ignores ASCII case, and the leftmost column wins when two share a name. A null name ends in the
// same exception as an unknown one.
int CSqliteQuery::FieldIndex(const char* name) const
{
    sqlite3_stmt* s = Raw(m_stmt);
    if (name) {
        const int n = sqlite3_column_count(s);
        for (int i = 0; i < n; ++i) {
            const char* col = sqlite3_column_name(s, i);
            if (col && sqlite3_stricmp(col, name) == 0)
                return i;
        }
    }
    ThrowMisuse(std::string("Invalid field name requested: ") + (name ? name : ""));
}

const char* CSqliteQuery::FieldName(int col) const
{
    sqlite3_stmt* s = Raw(m_stmt);
    // Valid indexes run from 0 to the column count minus 1. No current row is needed, since names
    // belong to the statement.
    if (col < 0 || col >= sqlite3_column_count(s))
        ThrowMisuse("Invalid field index requested");
    return sqlite3_column_name(s, col);
}

namespace {

// Common guard of the value getters. SQLite leaves column reads undefined without a current row or
// with an index out of range, so both cases throw first.
sqlite3_stmt* RowColumn(const std::shared_ptr<Stmt>& stmt, bool eof, int col)
{
    sqlite3_stmt* s = Raw(stmt);
    if (eof)
        ThrowMisuse("No current row");
    if (col < 0 || col >= sqlite3_column_count(s))
        ThrowMisuse("Invalid field index requested");
    return s;
}

} // namespace

bool CSqliteQuery::IsNull(int col) const
{
    return sqlite3_column_type(RowColumn(m_stmt, m_eof, col), col) == SQLITE_NULL;
}

int CSqliteQuery::GetInt(int col, int nullValue) const
{
    sqlite3_stmt* s = RowColumn(m_stmt, m_eof, col);
    // SQLite would turn NULL into 0; testing the type first lets the caller tell the two apart
    // through nullValue.
    return sqlite3_column_type(s, col) == SQLITE_NULL ? nullValue : sqlite3_column_int(s, col);
}

// Needed for values beyond 32 bits: GetInt keeps only the low half, so 4294967297 reads as 1 there
// and whole here.
std::int64_t CSqliteQuery::GetInt64(int col, std::int64_t nullValue) const
{
    sqlite3_stmt* s = RowColumn(m_stmt, m_eof, col);
    return sqlite3_column_type(s, col) == SQLITE_NULL ? nullValue : sqlite3_column_int64(s, col);
}

double CSqliteQuery::GetFloat(int col, double nullValue) const
{
    sqlite3_stmt* s = RowColumn(m_stmt, m_eof, col);
    return sqlite3_column_type(s, col) == SQLITE_NULL ? nullValue : sqlite3_column_double(s, col);
}

std::string CSqliteQuery::GetString(int col, const char* nullValue) const
{
    sqlite3_stmt* s = RowColumn(m_stmt, m_eof, col);
    if (sqlite3_column_type(s, col) == SQLITE_NULL)
        return nullValue ? std::string(nullValue) : std::string();
    // The text call must precede the byte count: it may convert the value, and the count then
    // matches the converted form. Building the string from that length keeps embedded NUL bytes.
    const unsigned char* text = sqlite3_column_text(s, col);
    const int len = sqlite3_column_bytes(s, col);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len)) : std::string();
}

QString CSqliteQuery::GetText(int col) const
{
    // The stored bytes are decoded as GBK, the counterpart of BindText; changing one side alone
    // would garble existing data.
    const std::string bytes = GetString(col);
    return vtext::FromGbk(bytes.data(), bytes.size());
}

// The memory belongs to SQLite and lasts only until the row is left, the statement is reset or
// finalized, or the value is converted, so callers copy what they keep. A null result means SQL
// NULL; an empty blob gives a non-null pointer with len 0.
const unsigned char* CSqliteQuery::GetBlob(int col, int& len) const
{
    sqlite3_stmt* s = RowColumn(m_stmt, m_eof, col);
    len = 0;
    if (sqlite3_column_type(s, col) == SQLITE_NULL)
        return nullptr;
    const void* data = sqlite3_column_blob(s, col);
    len = sqlite3_column_bytes(s, col);
    if (!data) {
        // An empty blob: a valid pointer with no bytes.
        static const unsigned char empty = 0;
        return &empty;
    }
    return static_cast<const unsigned char*>(data);
}

// ---- CSqliteStmt ----------------------------------------------------------------------------

int CSqliteStmt::Index(const char* param) const
{
    // Every bind passes through here and so ends a run in progress; a CSqliteQuery still reading
    // from the same statement loses its row.
    sqlite3_stmt* s = Raw(m_stmt);
    if (!param || !*param)
        ThrowMisuse("Parameter name missing");
    // Binding needs a statement that is not running; the earlier bindings stay.
    sqlite3_reset(s);
    // The name is tried as given, then with each prefix: "id" finds :id, @id or $id, in that
    // order. Index 0 means not found, as SQLite counts parameters from 1.
    int idx = sqlite3_bind_parameter_index(s, param);
    if (idx == 0 && param[0] != ':' && param[0] != '@' && param[0] != '$') {
        for (const char* prefix : {":", "@", "$"}) {
            idx = sqlite3_bind_parameter_index(s, (std::string(prefix) + param).c_str());
            if (idx != 0)
                break;
        }
    }
    if (idx == 0)
        ThrowMisuse(std::string("Parameter '") + param + "' is not valid for this statement");
    return idx;
}

namespace {

void CheckBind(const std::shared_ptr<Stmt>& stmt, int rc)
{
    if (rc != SQLITE_OK)
        ThrowDb(stmt->db, rc);
}

} // namespace

void CSqliteStmt::Bind(const char* param, int value)
{
    // Index also checks that a statement exists, so it has to run before m_stmt is dereferenced on
    // the next line.
    const int idx = Index(param);
    CheckBind(m_stmt, sqlite3_bind_int(m_stmt->stmt, idx, value));
}

void CSqliteStmt::Bind(const char* param, std::int64_t value)
{
    const int idx = Index(param);
    CheckBind(m_stmt, sqlite3_bind_int64(m_stmt->stmt, idx, value));
}

void CSqliteStmt::Bind(const char* param, double value)
{
    const int idx = Index(param);
    CheckBind(m_stmt, sqlite3_bind_double(m_stmt->stmt, idx, value));
}

void CSqliteStmt::Bind(const char* param, const char* bytes)
{
    const int idx = Index(param);
    // A null pointer is stored as SQL NULL. Other input is read up to its terminating NUL and
    // copied by SQLite (SQLITE_TRANSIENT), so the caller's buffer may go away afterwards.
    if (!bytes)
        CheckBind(m_stmt, sqlite3_bind_null(m_stmt->stmt, idx));
    else
        CheckBind(m_stmt, sqlite3_bind_text(m_stmt->stmt, idx, bytes, -1, SQLITE_TRANSIENT));
}

void CSqliteStmt::Bind(const char* param, const std::string& bytes)
{
    const int idx = Index(param);
    // The explicit size keeps embedded NUL bytes, and an empty string is stored as empty text, not
    // as NULL.
    CheckBind(m_stmt, sqlite3_bind_text64(m_stmt->stmt, idx, bytes.data(), bytes.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}

void CSqliteStmt::BindText(const char* param, const QString& text)
{
    Bind(param, vtext::ToGbk(text));
}

void CSqliteStmt::BindBlob(const char* param, const void* data, int len)
{
    const int idx = Index(param);
    if (len < 0)
        ThrowMisuse("Negative blob length");
    if (!data && len > 0)
        ThrowMisuse("Blob without data");
    // sqlite3_bind_blob would store NULL for a null pointer; the zero-length zeroblob keeps
    // "empty" distinct from "no value".
    if (!data)
        CheckBind(m_stmt, sqlite3_bind_zeroblob(m_stmt->stmt, idx, 0));
    else
        CheckBind(m_stmt, sqlite3_bind_blob(m_stmt->stmt, idx, data, len, SQLITE_TRANSIENT));
}

void CSqliteStmt::BindNull(const char* param)
{
    const int idx = Index(param);
    CheckBind(m_stmt, sqlite3_bind_null(m_stmt->stmt, idx));
}

// Runs a write to its end and, after an I/O or disk-full error, may empty the write-ahead log and
// try once more. Returns normally only on SQLITE_DONE and otherwise throws the last failure.
void CSqliteDb::RunToEnd(sqlite3* db, sqlite3_stmt* s, CSqliteDb* owner)
{
    // Must be read before the step: a severe error can make SQLite roll back the whole transaction
    // and return to autocommit. Asking afterwards would make the statement look independent, and a
    // retry would run it without the lost statements before it.
    const bool alone = sqlite3_get_autocommit(db) != 0;
    int rc = StepToEnd(s);
    if (rc == SQLITE_DONE)
        return;
    int code = sqlite3_errcode(db);
    std::string msg = sqlite3_errmsg(db);
    // Ends the failed run, so that it does not hold up the checkpoint and can be started afresh.
    sqlite3_reset(s);
    // The log reset comes first in the condition on purpose: it is attempted inside a transaction
    // too, but only a statement that ran on its own is repeated.
    if (owner && owner->ResetLogAfterFailedWrite(code == SQLITE_OK ? rc : code) && alone) {
        rc = StepToEnd(s);
        if (rc == SQLITE_DONE)
            return;
        code = sqlite3_errcode(db);
        msg = sqlite3_errmsg(db);
        sqlite3_reset(s);
    }
    throw CSqliteError(code == SQLITE_OK ? rc : code, msg);
}

int CSqliteStmt::ExecDML()
{
    sqlite3_stmt* s = Raw(m_stmt);
    sqlite3_reset(s);
    CSqliteDb::RunToEnd(m_stmt->db, s, m_stmt->owner);
    const int changes = sqlite3_changes(m_stmt->db);
    // Leaves the statement ready for another run with its bindings in place; Reset() is what
    // clears them.
    sqlite3_reset(s);
    return changes;
}

// Takes the first step itself, so the returned query already stands on its first row or is at Eof.
// Callers test Eof, read, then call NextRow; errors in starting the query surface here.
CSqliteQuery CSqliteStmt::ExecQuery()
{
    sqlite3_stmt* s = Raw(m_stmt);
    sqlite3_reset(s);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return CSqliteQuery(m_stmt, false);
    if (rc == SQLITE_DONE)
        return CSqliteQuery(m_stmt, true);
    const int code = sqlite3_errcode(m_stmt->db);
    const std::string msg = sqlite3_errmsg(m_stmt->db);
    sqlite3_reset(s);
    throw CSqliteError(code == SQLITE_OK ? rc : code, msg);
}

void CSqliteStmt::Reset()
{
    sqlite3_stmt* s = Raw(m_stmt);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
}

// ---- CSqliteDb ------------------------------------------------------------------------------

CSqliteDb::CSqliteDb() = default;

CSqliteDb::~CSqliteDb()
{
    Close();
}

void CSqliteDb::Throw(int code) const
{
    ThrowDb(m_db, code);
}

void CSqliteDb::CheckOpen() const
{
    if (!m_db)
        ThrowMisuse("Database not open");
}

void CSqliteDb::Open(const QString& path, OpenMode mode, bool serialized)
{
    // A failed open therefore leaves the object closed, since m_db is set only after success.
    Close();
    // FULLMUTEX lets threads share the connection; with NOMUTEX the callers must keep them apart.
    int flags = serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    const QByteArray utf8 = path.toUtf8();
    // A database file this call creates is readable by the user only (the stores hold personal
    // data); SQLite gives its journals the same mode.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // Tested before opening, because afterwards the file may exist either way. Names such as
    // ":memory:", "file:" URIs and the empty path are left out, as they are not plain file names
    // to chmod.
    const bool creates = mode == ReadWriteCreate && !path.isEmpty() && !path.startsWith(QLatin1Char(':'))
                         && !path.startsWith(QLatin1String("file:")) && ::stat(native.constData(), &st) != 0;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int code = db ? sqlite3_errcode(db) : rc;
        const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite usually hands out a connection even when opening fails; it supplies the message
        // and must still be closed.
        sqlite3_close_v2(db);
        throw CSqliteError(code, msg);
    }
    m_db = db;
    // A lowered checkpoint limit applied to the previous connection only; a new one starts from
    // the default.
    m_autoCheckpointPages = kDefaultAutoCheckpointPages;
    sqlite3_busy_timeout(m_db, m_busyMs);
    if (creates)
        ::chmod(native.constData(), 0600);
}

bool CSqliteDb::UseWriteAheadLog()
{
    CheckOpen();
    bool wal = false;
    {
        CSqliteQuery q = ExecQuery("PRAGMA journal_mode=WAL;");
        wal = !q.Eof() && sqlite3_stricmp(q.GetString(0).c_str(), "wal") == 0;
    }
    if (wal)
        ExecDML("PRAGMA synchronous=NORMAL;");
    return wal;
}

bool CSqliteDb::ResetLogAfterFailedWrite(int code)
{
    // The low byte holds the primary code: 266 (SQLITE_IOERR_READ) & 0xFF is 10, SQLITE_IOERR.
    const int primary = code & 0xFF;
    if (!m_db || (primary != SQLITE_IOERR && primary != SQLITE_FULL))
        return false;
    // No other thread runs a statement on the connection meanwhile (a no-op without its mutex).
    sqlite3_mutex* mutex = sqlite3_db_mutex(m_db);
    // SQLite's connection mutex is recursive, so the calls below can take it again on this thread.
    sqlite3_mutex_enter(mutex);
    bool emptied = false;
    // A transaction still open belongs to its owner, who ends it first; then a later write
    // finds the log emptied.
    if (sqlite3_get_autocommit(m_db)) {
        // Readers of other connections would be waited for: the log is emptied only when none
        // holds it, and otherwise at a later failure.
        sqlite3_busy_timeout(m_db, 0);
        int frames = -1;
        // The passive pass copies back what it can without waiting and reports the log's length.
        // With no frames, or outside WAL mode (-1), there is nothing to free and the result stays
        // false. Only TRUNCATE then cuts the log file to zero bytes.
        if (sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, nullptr) == SQLITE_OK
            && frames > 0
            && sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK) {
            emptied = true;
            // An I/O error (a full disk reports itself as such) is what a file-size limit gives:
            // the log reached it at about `frames` pages. From now on it is written back well
            // before that, so it never grows to the limit again.
            if (primary == SQLITE_IOERR) {
                // With 600 frames the new limit is 300 pages, unless the minimum is higher. The
                // test below only ever lowers the limit, so a longer log at a later failure cannot
                // raise it.
                const int pages = std::max(kMinAutoCheckpointPages, frames / 2);
                if (pages < m_autoCheckpointPages) {
                    m_autoCheckpointPages = pages;
                    sqlite3_wal_autocheckpoint(m_db, pages);
                }
            }
        }
        sqlite3_busy_timeout(m_db, m_busyMs);
    }
    sqlite3_mutex_leave(mutex);
    return emptied;
}

void CSqliteDb::Close()
{
    {
        // Cached statements go first; any left would keep the connection alive after
        // sqlite3_close_v2.
        std::lock_guard lock(m_cacheMutex);
        m_cache.clear();
    }
    if (m_db) {
        // Statements still alive keep the connection until they are finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void CSqliteDb::SetBusyTimeout(int ms)
{
    // Remembered even while closed, so a value set before Open takes effect there.
    m_busyMs = ms;
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

int CSqliteDb::ExecDML(const char* sql)
{
    CheckOpen();
    if (!sql)
        ThrowMisuse("No statement");
    const char* tail = sql;
    int changes = 0;
    while (tail && *tail) {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        // Compiles one statement at a time, after the previous one has run: in "CREATE TABLE t(a);
        // INSERT INTO t VALUES(1);" the insert compiles only because t exists by then. If a later
        // statement fails, the earlier ones stay applied unless a transaction encloses them.
        int rc = sqlite3_prepare_v2(m_db, tail, -1, &raw, &next);
        if (rc != SQLITE_OK)
            Throw(rc);
        tail = next;
        if (!raw)
            continue; // white space or a comment
        // Finalizes the statement at the end of each turn, also when RunToEnd throws.
        Stmt holder;
        holder.db = m_db;
        holder.stmt = raw;
        RunToEnd(m_db, raw, this);
        // Overwritten each turn, so the result is the count read after the last statement, not a
        // sum.
        changes = sqlite3_changes(m_db);
    }
    return changes;
}

std::shared_ptr<Stmt> CSqliteDb::PrepareRaw(const char* sql, unsigned flags)
{
    CheckOpen();
    if (!sql)
        ThrowMisuse("No statement");
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in sql is compiled; the position of the rest is not asked for.
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, flags, &raw, nullptr);
    if (rc != SQLITE_OK)
        Throw(rc);
    // SQLite reports success with no statement for blank or comment-only text.
    if (!raw)
        ThrowMisuse("Empty statement");
    auto stmt = std::make_shared<Stmt>();
    stmt->db = m_db;
    stmt->stmt = raw;
    stmt->owner = this;
    return stmt;
}

CSqliteStmt CSqliteDb::Prepare(const char* sql)
{
    return CSqliteStmt(PrepareRaw(sql, 0));
}

CSqliteStmt CSqliteDb::PrepareCached(const char* sql)
{
    CheckOpen();
    if (!sql)
        ThrowMisuse("No statement");
    std::lock_guard lock(m_cacheMutex);
    auto it = m_cache.find(sql);
    // A count of 1 means that no CSqliteStmt or CSqliteQuery still uses the entry. If one does,
    // resetting it would disturb that user, so a separate statement is made below.
    if (it != m_cache.end() && it->second.use_count() == 1) {
        // Only the cache holds it: nobody else can reach it while the cache lock is held.
        sqlite3_reset(it->second->stmt);
        // Without this, values bound by the previous user would carry over into parameters the new
        // one leaves unset.
        sqlite3_clear_bindings(it->second->stmt);
        return CSqliteStmt(it->second);
    }
    std::shared_ptr<Stmt> stmt = PrepareRaw(sql, SQLITE_PREPARE_PERSISTENT);
    // The iterator is still valid, as PrepareRaw does not touch the cache. When the text is
    // already cached but busy, the new statement stays outside and is finalized with its last
    // user.
    if (it == m_cache.end())
        m_cache.emplace(sql, stmt);
    return CSqliteStmt(std::move(stmt));
}

CSqliteQuery CSqliteDb::ExecQuery(const char* sql)
{
    return Prepare(sql).ExecQuery();
}

int CSqliteDb::ExecScalar(const char* sql, int nullValue)
{
    CSqliteQuery q = ExecQuery(sql);
    // No row and a NULL in the first column both give nullValue.
    if (q.Eof() || q.NumFields() < 1)
        return nullValue;
    return q.GetInt(0, nullValue);
}

bool CSqliteDb::TableExists(const char* table)
{
    // Looks in the main schema and counts tables only, not views; the name comparison is
    // case-sensitive.
    CSqliteStmt stmt = Prepare("select count(*) from sqlite_master where type='table' and name=:name");
    stmt.Bind(":name", table ? table : "");
    CSqliteQuery q = stmt.ExecQuery();
    return !q.Eof() && q.GetInt(0) > 0;
}

bool CSqliteDb::InTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

std::int64_t CSqliteDb::LastRowId() const
{
    CheckOpen();
    return sqlite3_last_insert_rowid(m_db);
}

void CSqliteDb::Begin()
{
    // IMMEDIATE takes the write lock at once, so a competing writer is met here, under the busy
    // timeout, rather than midway at the first write. SQLite does not nest BEGIN, so a second call
    // throws.
    ExecDML("BEGIN IMMEDIATE");
}

void CSqliteDb::Commit()
{
    // If this throws because the database is busy, the transaction is still open and the caller
    // has to commit again or roll back.
    ExecDML("COMMIT");
}

void CSqliteDb::Rollback()
{
    // SQLite may already have rolled back by itself after a severe error, and a ROLLBACK would
    // then fail. The result is ignored, so this can be called while another error is being
    // handled.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}
