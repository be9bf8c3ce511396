/*
 * Runs CSqliteDb and the statements, queries and transactions made from it against a real database
 * file, and checks the results by reading rows back. The fixture gives each test a new temporary
 * directory with an open t.db and an empty Person table. A statement is prepared on the
 * connection, bound, then run for a change count or for a query; failures arrive as CSqliteError.
 * Some tests open a second connection on the same t.db, so the file is what the connections share.
 */
#include <gtest/gtest.h>
#include "vplat/sqlite.h"
#include "vplat/text.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <string>

namespace {

class PlatSqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.Open(Path("t.db"));
        // Later tests lean on this schema: the unique Name provokes the constraint failure, and
        // the growing Id makes "order by Id" the order of insertion.
        m_db.ExecDML(
            "create table Person(Id integer primary key autoincrement, Name text not null unique,"
            " Age integer, Score real, Photo blob);"
            " create index PersonAge on Person(Age);");
    }
    QString Path(const char* name) const { return m_dir.filePath(name); }
    int Count() { return m_db.ExecScalar("select count(*) from Person"); }

    // Declared before m_db, so it is destroyed after it: the connection object is gone before the
    // directory is removed.
    QTemporaryDir m_dir;
    CSqliteDb m_db;
};

TEST_F(PlatSqlite, NamedParametersAndTypedColumns)
{
    EXPECT_TRUE(m_db.TableExists("Person"));
    EXPECT_FALSE(m_db.TableExists("Nobody"));

    CSqliteStmt ins = m_db.Prepare("insert into Person(Name, Age, Score) values(:name, @age, $score)");
    ins.BindText(":name", QStringLiteral("张三 'quoted'"));
    ins.Bind("age", 41);            // the prefix may be left out
    ins.Bind("$score", 2.5);
    EXPECT_EQ(ins.ExecDML(), 1);
    const std::int64_t first = m_db.LastRowId();

    // The statement is reused with new bindings; a cleared binding is NULL.
    ins.Reset();
    ins.Bind(":name", std::string("plain"));
    EXPECT_EQ(ins.ExecDML(), 1);
    EXPECT_EQ(m_db.LastRowId(), first + 1);

    CSqliteStmt sel = m_db.Prepare("select Id, Name, Age, Score from Person where Id = :id");
    sel.Bind(":id", first);
    CSqliteQuery q = sel.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.NumFields(), 4);
    EXPECT_STREQ(q.FieldName(1), "Name");
    EXPECT_EQ(q.GetText("Name"), QStringLiteral("张三 'quoted'"));
    // The column holds GBK bytes.
    EXPECT_EQ(q.GetString("name"), vtext::ToGbk(QStringLiteral("张三 'quoted'")));
    EXPECT_EQ(q.GetInt("Age"), 41);
    EXPECT_DOUBLE_EQ(q.GetFloat("Score"), 2.5);
    q.NextRow();
    EXPECT_TRUE(q.Eof());

    // No Reset is called here: Bind has to accept a statement whose query ran to its end, while
    // SQLite's own bind call wants a reset first.
    sel.Bind(":id", first + 1);
    CSqliteQuery q2 = sel.ExecQuery();
    ASSERT_FALSE(q2.Eof());
    EXPECT_TRUE(q2.IsNull("Age"));
    EXPECT_EQ(q2.GetInt("Age", -1), -1);
    EXPECT_EQ(q2.GetString("Age", "none"), "none");

    EXPECT_EQ(m_db.ExecDML("update Person set Age = 1"), 2);
    // An aggregate over no rows still returns one row, holding NULL, so this checks that a NULL
    // result gives the default -7, not that a missing row does.
    EXPECT_EQ(m_db.ExecScalar("select max(Age) from Person where Id < 0", -7), -7);
}

TEST_F(PlatSqlite, CachedStatementIsNeverSharedAndComesBackClean)
{
    const char* sql = "insert into Person(Name, Age) values(:name, :age)";
    {
        CSqliteStmt a = m_db.PrepareCached(sql);
        a.Bind(":name", std::string("a"));
        a.Bind(":age", 1);
        // A second holder while the first still has it gets a statement of its own: binding it
        // must not change what the first one inserts.
        CSqliteStmt b = m_db.PrepareCached(sql);
        b.Bind(":name", std::string("b"));
        b.Bind(":age", 2);
        // With a shared statement both runs would insert 'b', and the second would break the
        // unique Name.
        EXPECT_EQ(a.ExecDML(), 1);
        EXPECT_EQ(b.ExecDML(), 1);
    }
    // Handed out again: no binding of the last use is left (Age NULL), and a query that was
    // not read to its end is reset.
    CSqliteStmt c = m_db.PrepareCached(sql);
    c.Bind(":name", std::string("c"));
    EXPECT_EQ(c.ExecDML(), 1);
    {
        // The temporary statement ends with this line but the query goes on, so the query must
        // keep the statement alive. It is left on row 'a' of three; the next request has to start
        // at 'a' again.
        CSqliteQuery open = m_db.PrepareCached("select Name from Person order by Id").ExecQuery();
        ASSERT_FALSE(open.Eof());
    }
    CSqliteQuery q = m_db.PrepareCached("select Name from Person order by Id").ExecQuery();
    QStringList names;
    for (; !q.Eof(); q.NextRow())
        names << q.GetText(0);
    EXPECT_EQ(names, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(m_db.ExecScalar("select count(*) from Person where Name = 'c' and Age is null"), 1);

    // Closing finalizes the kept statements; the file opens again with the rows.
    m_db.Close();
    // c and q are still in scope, so they are destroyed after the connection they came from was
    // closed and opened again.
    m_db.Open(Path("t.db"));
    EXPECT_EQ(m_db.PrepareCached("select count(*) from Person").ExecQuery().GetInt(0), 3);
}

TEST_F(PlatSqlite, BlobRoundTrip)
{
    std::string bytes;
    // Zero bytes stand at 0, 256, 512 and 768, so code that measured the blob as a C string would
    // find length 0.
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i % 256)); // with zero bytes inside
    CSqliteStmt ins = m_db.Prepare("insert into Person(Name, Photo) values(:n, :p)");
    // The empty row passes a non-null pointer because SQLite binds a null pointer as NULL,
    // whatever the length; NULL has its own branch in the loop.
    const struct { const char* name; const void* data; int len; } rows[] = {
        {"full", bytes.data(), static_cast<int>(bytes.size())},
        {"empty", "", 0},
        {"none", nullptr, 0},
    };
    for (const auto& r : rows) {
        ins.Bind(":n", r.name);
        if (r.data)
            ins.BindBlob(":p", r.data, r.len);
        else
            ins.BindNull(":p");
        ins.ExecDML();
    }
    CSqliteQuery q = m_db.ExecQuery("select Name, Photo from Person order by Id");
    int len = -1;
    const unsigned char* p = q.GetBlob("Photo", len);
    ASSERT_EQ(len, static_cast<int>(bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), len), bytes);
    q.NextRow();
    p = q.GetBlob("Photo", len);
    EXPECT_EQ(len, 0);
    EXPECT_FALSE(q.IsNull("Photo"));
    q.NextRow();
    p = q.GetBlob("Photo", len);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(len, 0);
}

TEST_F(PlatSqlite, TransactionRollsBackUnlessCommitted)
{
    {
        // Leaving the block without Commit makes the destructor roll back; the count of 1 inside
        // is the connection's own uncommitted row.
        CSqliteTransaction tr(m_db);
        m_db.ExecDML("insert into Person(Name) values('a')");
        EXPECT_EQ(Count(), 1);
    }
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(sqlite3_get_autocommit(m_db.Handle()), 1);
    {
        CSqliteTransaction tr(m_db);
        m_db.ExecDML("insert into Person(Name) values('b')");
        tr.Commit();
    }
    EXPECT_EQ(Count(), 1);
}

TEST_F(PlatSqlite, FailuresCarryCodeAndMessage)
{
    m_db.ExecDML("insert into Person(Name) values('dup')");
    CSqliteStmt ins = m_db.Prepare("insert into Person(Name) values(:n)");
    ins.Bind(":n", "dup");
    try {
        ins.ExecDML();
        FAIL() << "no exception";
    } catch (const CSqliteError& e) {
        // The primary code 19 is expected here, not SQLite's extended code for a unique violation.
        // rfind with position 0 below tests that the message starts with the text.
        EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(std::string(e.Message()).rfind("SQLITE_CONSTRAINT[19]: ", 0), 0u) << e.Message();
        EXPECT_NE(std::string(e.Message()).find("Person.Name"), std::string::npos) << e.Message();
    }
    // The statement stays usable after the failure.
    ins.Bind(":n", "other");
    EXPECT_EQ(ins.ExecDML(), 1);

    struct Case { const char* what; std::function<void()> call; int code; };
    // The first case expects SQLite's own error code, the other four kMisuse. "where 0" matches no
    // row, so that query is at its end before GetInt runs.
    const Case cases[] = {
        {"syntax", [&] { m_db.ExecDML("insert into"); }, SQLITE_ERROR},
        {"unknown parameter", [&] { ins.Bind(":missing", 1); }, CSqliteError::kMisuse},
        {"unknown column", [&] { m_db.ExecQuery("select Name from Person").GetInt("Nope"); }, CSqliteError::kMisuse},
        {"past the last row", [&] { m_db.ExecQuery("select Name from Person where 0").GetInt(0); }, CSqliteError::kMisuse},
        {"closed", [&] { CSqliteDb closed; closed.ExecDML("select 1"); }, CSqliteError::kMisuse},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const CSqliteError& e) {
            EXPECT_EQ(e.Code(), c.code) << c.what << ": " << e.Message();
        }
    }
    EXPECT_STREQ(CSqliteError::CodeName(CSqliteError::kMisuse), "CPPSQLITE_ERROR");
}

TEST_F(PlatSqlite, WriteAheadLogOnFilesOnly)
{
    ASSERT_TRUE(m_db.UseWriteAheadLog());
    EXPECT_EQ(m_db.ExecScalar("PRAGMA synchronous"), 1);   // NORMAL
    m_db.ExecDML("insert into Person(Name) values('a')");
    // A second connection sees the committed row and the mode kept with the file.
    CSqliteDb other;
    other.Open(Path("t.db"), CSqliteDb::ReadOnly);
    EXPECT_EQ(other.ExecScalar("select count(*) from Person"), 1);
    EXPECT_EQ(other.ExecQuery("PRAGMA journal_mode").GetString(0), "wal");

    CSqliteDb memory;
    memory.Open(":memory:");
    // An in-memory database has no file to keep a log beside, so SQLite does not switch its
    // journal mode; that is reported as false, while a closed connection throws.
    EXPECT_FALSE(memory.UseWriteAheadLog());
    CSqliteDb closed;
    EXPECT_THROW(closed.UseWriteAheadLog(), CSqliteError);
}

TEST_F(PlatSqlite, OpenModes)
{
    // Neither read-only nor read-write open creates a missing file.
    for (auto mode : {CSqliteDb::ReadOnly, CSqliteDb::ReadWrite}) {
        CSqliteDb db;
        try {
            db.Open(Path("missing.db"), mode);
            ADD_FAILURE() << "opened a missing file";
        } catch (const CSqliteError& e) {
            EXPECT_EQ(e.Code(), SQLITE_CANTOPEN);
        }
        // SQLite can hand out a handle even when opening fails, so a failed Open must still leave
        // the object closed.
        EXPECT_FALSE(db.IsOpen());
        EXPECT_FALSE(QFile::exists(Path("missing.db")));
    }

    m_db.ExecDML("insert into Person(Name) values('x')");
    CSqliteDb ro;
    ro.Open(Path("t.db"), CSqliteDb::ReadOnly);
    EXPECT_EQ(ro.ExecScalar("select count(*) from Person"), 1);
    try {
        ro.ExecDML("delete from Person");
        ADD_FAILURE() << "wrote through a read-only connection";
    } catch (const CSqliteError& e) {
        EXPECT_EQ(e.Code(), SQLITE_READONLY);
    }
}

TEST_F(PlatSqlite, BusyAfterTimeout)
{
    CSqliteDb other;
    other.SetBusyTimeout(20);
    other.Open(Path("t.db"), CSqliteDb::ReadWrite, true);
    CSqliteTransaction held(m_db);
    try {
        // Nothing has been written in held, yet Begin must fail: the write lock has to be taken
        // when a transaction begins, which a plain deferred BEGIN would not do.
        other.Begin();
        ADD_FAILURE() << "second writer got in";
    } catch (const CSqliteError& e) {
        EXPECT_EQ(e.Code(), SQLITE_BUSY);
    }
}

} // namespace
