// Thin wrapper over the SQLite C API used by the stores. Every failure throws CSqliteError with
// the SQLite result code (or CSqliteError::kMisuse for a misuse of the wrapper: no open database,
// an unknown parameter or column, no current row) and the message "NAME[code]: text", e.g.
// "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: T.a"; the stores catch it. Text values are bytes (the stores hold
// GBK in their text columns); BindText/GetText convert QString <-> GBK.
#pragma once
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class CSqliteError : public std::exception {
public:
    static constexpr int kMisuse = 1000;
    // message: the bare text; the stored message gets the "NAME[code]: " prefix.
    CSqliteError(int code, std::string message);
    // Symbolic name of a result code ("SQLITE_BUSY", "CPPSQLITE_ERROR" for kMisuse).
    static const char* CodeName(int code);
    int Code() const noexcept { return m_code; }
    const char* Message() const noexcept { return m_message.c_str(); }
    const char* what() const noexcept override { return m_message.c_str(); }
private:
    int m_code;
    std::string m_message;
};

namespace vsql_detail { struct Stmt; }

// Rows of an executed statement. Move-only; valid while its database is open.
class CSqliteQuery {
public:
    CSqliteQuery() = default;
    bool Eof() const;
    void NextRow();
    int NumFields() const;
    int FieldIndex(const char* name) const;   // throws when there is no such column
    const char* FieldName(int col) const;
    bool IsNull(int col) const;
    bool IsNull(const char* name) const { return IsNull(FieldIndex(name)); }
    int GetInt(int col, int nullValue = 0) const;
    int GetInt(const char* name, int nullValue = 0) const { return GetInt(FieldIndex(name), nullValue); }
    std::int64_t GetInt64(int col, std::int64_t nullValue = 0) const;
    std::int64_t GetInt64(const char* name, std::int64_t nullValue = 0) const { return GetInt64(FieldIndex(name), nullValue); }
    double GetFloat(int col, double nullValue = 0.0) const;
    double GetFloat(const char* name, double nullValue = 0.0) const { return GetFloat(FieldIndex(name), nullValue); }
    // Raw bytes of a text column ("" for NULL unless nullValue given).
    std::string GetString(int col, const char* nullValue = "") const;
    std::string GetString(const char* name, const char* nullValue = "") const { return GetString(FieldIndex(name), nullValue); }
    // Text column decoded from GBK.
    QString GetText(int col) const;
    QString GetText(const char* name) const { return GetText(FieldIndex(name)); }
    // Blob bytes (nullptr and len 0 for NULL); valid until the next NextRow.
    const unsigned char* GetBlob(int col, int& len) const;
    const unsigned char* GetBlob(const char* name, int& len) const { return GetBlob(FieldIndex(name), len); }
private:
    friend class CSqliteDb;
    friend class CSqliteStmt;
    explicit CSqliteQuery(std::shared_ptr<vsql_detail::Stmt> stmt, bool eof);
    std::shared_ptr<vsql_detail::Stmt> m_stmt;
    bool m_eof = true;
};

// A prepared statement with named parameters (":name", "@name" or "$name").
class CSqliteStmt {
public:
    CSqliteStmt() = default;
    void Bind(const char* param, int value);
    void Bind(const char* param, std::int64_t value);
    void Bind(const char* param, double value);
    void Bind(const char* param, const char* bytes);          // text bytes as they are
    void Bind(const char* param, const std::string& bytes);   // text bytes as they are
    void BindText(const char* param, const QString& text);    // stored as GBK
    void BindBlob(const char* param, const void* data, int len);
    void BindNull(const char* param);
    int ExecDML();                 // runs the statement, returns the changed rows, resets it
    CSqliteQuery ExecQuery();      // runs the statement and returns its rows
    void Reset();                  // resets and clears the bindings
private:
    friend class CSqliteDb;
    explicit CSqliteStmt(std::shared_ptr<vsql_detail::Stmt> stmt) : m_stmt(std::move(stmt)) {}
    int Index(const char* param) const;
    std::shared_ptr<vsql_detail::Stmt> m_stmt;
};

class CSqliteDb {
public:
    enum OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };
    CSqliteDb();
    ~CSqliteDb();
    CSqliteDb(const CSqliteDb&) = delete;
    CSqliteDb& operator=(const CSqliteDb&) = delete;

    // Opens the file (path given as QString, passed to SQLite in UTF-8). serialized: the
    // connection may be used by several threads (SQLite's serialized mode). ReadOnly and
    // ReadWrite never create a missing file. The busy timeout (60000 ms unless set otherwise
    // with SetBusyTimeout) is applied at open.
    void Open(const QString& path, OpenMode mode = ReadWriteCreate, bool serialized = false);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    void SetBusyTimeout(int ms);
    // Write-ahead log with synchronous=NORMAL: a commit is one append to the log, synced only
    // at checkpoints. A crash or power loss may lose the last commits, never corrupt the file.
    // The log mode stays with the file; synchronous is set on this connection. False (and the
    // file keeps its rollback journal) when the log mode cannot be used here.
    // A write that fails for want of room (a full disk, a file-size limit: SQLITE_FULL or
    // SQLITE_IOERR) has the log written back into the database and emptied, and a statement
    // that was its own transaction is then run once more (ExecDML); after an I/O error the log is
    // written back from then on once it holds half the pages it had reached (at least
    // kMinAutoCheckpointPages), so it does not reach a file-size limit again.
    bool UseWriteAheadLog();
    static constexpr int kDefaultAutoCheckpointPages = 1000;   // SQLite's own
    static constexpr int kMinAutoCheckpointPages = 16;

    int ExecDML(const char* sql);              // changed rows (of the last statement when several)
    CSqliteQuery ExecQuery(const char* sql);
    int ExecScalar(const char* sql, int nullValue = 0);  // first column of the first row; nullValue without rows or for NULL
    CSqliteStmt Prepare(const char* sql);
    // A statement run again and again (one per alarm): kept prepared while the connection is
    // open and handed out reset, without bindings. While one holder still has it (another
    // thread of a shared connection, a query not yet finished), a caller gets a statement of
    // its own, so no two holders ever share one.
    CSqliteStmt PrepareCached(const char* sql);
    bool TableExists(const char* table);
    std::int64_t LastRowId() const;
    // A transaction is open on the connection (BEGIN or a savepoint outside one).
    bool InTransaction() const;

    void Begin();      // BEGIN IMMEDIATE
    void Commit();
    void Rollback();   // never throws
    sqlite3* Handle() const { return m_db; }

private:
    friend class CSqliteStmt;
    // After a write failed with code: writes the log back and empties it (SQLITE_FULL and
    // SQLITE_IOERR, no transaction open, a log with pages, no reader of another connection in
    // it). True when it did: the write may be run once more.
    bool ResetLogAfterFailedWrite(int code);
    // Runs a statement of db to its end and throws its failure. One that was its own transaction
    // is run once more when its failure was the log's growth and owner could empty the log.
    static void RunToEnd(sqlite3* db, sqlite3_stmt* s, CSqliteDb* owner);
    [[noreturn]] void Throw(int code) const;
    void CheckOpen() const;
    std::shared_ptr<vsql_detail::Stmt> PrepareRaw(const char* sql, unsigned flags);
    sqlite3* m_db = nullptr;
    int m_busyMs = 60000;
    int m_autoCheckpointPages = kDefaultAutoCheckpointPages;   // under the connection's mutex
    std::mutex m_cacheMutex;
    std::unordered_map<std::string, std::shared_ptr<vsql_detail::Stmt>> m_cache;
};

// Begins a transaction; rolls it back at destruction unless Commit() was called.
class CSqliteTransaction {
public:
    explicit CSqliteTransaction(CSqliteDb& db) : m_db(db) { m_db.Begin(); }
    ~CSqliteTransaction() { if (!m_done) m_db.Rollback(); }
    void Commit() { m_db.Commit(); m_done = true; }
    CSqliteTransaction(const CSqliteTransaction&) = delete;
    CSqliteTransaction& operator=(const CSqliteTransaction&) = delete;
private:
    CSqliteDb& m_db;
    bool m_done = false;
};
