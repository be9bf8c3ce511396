// Resource store: users with their password records, and the place names.
#include "DbTestUtil.h"
#include "PwdCrypto.h"
#include "SQLiteResStore.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>
#include <functional>
#include <QTemporaryDir>
#include <vplat/text.h>
#include <cstdlib>

namespace {

// Runs the resource store against a real database file and checks what its user and place-name
// calls return and leave in the file. Each user test starts from reset data files and an opened
// store, works through the store's own calls, and goes round it with a second connection where it
// needs a row the store would not write itself or has to see the raw column. The place-name tests
// stand outside the fixture, so they reset the files and open a store themselves. Lists passed in
// often hold a stale entry, which shows that a read replaces the content instead of adding to it.
class ResUsersTest : public ::testing::Test {
protected:
    // The reset has to come before the open, so that the store makes or opens fresh files. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        dbtest::ResetDataFiles();
        ASSERT_TRUE(m_store.OpenConnection());
    }

    // The password goes in through SetPassword, so the store treats it as typed and hashes it.
    // With the defaults the user is enabled (state 0) and no super user (level 0).
    static CUser User(const QString& name, const QString& pwd, int level = 0, int state = 0, int priv = 0)
    {
        CUser u;
        u.SetUserName(name);
        u.SetPassword(pwd);
        u.m_nLevel = level;
        u.m_nState = state;
        u.m_nPriviledge = priv;
        return u;
    }
    // Works on a connection of its own, for what the store's calls do not offer: a plain-text
    // password, a trigger, a login date of choice.
    void Exec(const char* sql)
    {
        CSqliteDb db;
        db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadWrite);
        db.ExecDML(sql);
    }
    // Returns the column as it lies in the file, without the store's handling. Only the first
    // matching row is read, and a missing user gives an empty string, just as an empty password
    // would.
    std::string StoredPwd(const char* name)
    {
        CSqliteDb db;
        db.Open(dbtest::DataFile("ResStore.db"), CSqliteDb::ReadOnly);
        CSqliteStmt st = db.Prepare("SELECT UserPwd FROM UserInfo WHERE UserName=:n");
        st.Bind(":n", name);
        CSqliteQuery q = st.ExecQuery();
        return q.Eof() ? std::string() : q.GetString(0);
    }

    CSQLiteResStore m_store;
};

TEST_F(ResUsersTest, EmptyStoreHasNoSuperUserNoAutoLoginAndNoUsers)
{
    // Named beforehand, so that the check of the name below shows a failed lookup leaves the
    // caller's user as it was.
    CUser cur = User("cur", "x");
    EXPECT_FALSE(m_store.IsSuperUserExist());
    EXPECT_FALSE(m_store.GetAutoLoginUser(cur));
    EXPECT_EQ(cur.GetUserName(), QStringLiteral("cur"));
    EXPECT_EQ(m_store.GetUserCount(), 0);
}

TEST_F(ResUsersTest, PasswordIsStoredAsSaltedRecordAndChecked)
{
    // Level 2 with state 0 is what makes IsSuperUserExist() true at the end; bob, at level 0,
    // would not.
    ASSERT_TRUE(m_store.AddUser(User("alice", "Pa55word", 2, 0, 0x1FF)));
    ASSERT_TRUE(m_store.AddUser(User("bob", "Pa55word")));
    const std::string a = StoredPwd("alice"), b = StoredPwd("bob");
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(a.rfind("pbkdf2-sha256$", 0), 0u);
    EXPECT_NE(a, b);   // fresh salt per write
    EXPECT_EQ(dbtest::FileBytes(dbtest::DataFile("ResStore.db")).indexOf("Pa55word"), -1);

    std::list<CUser> users;
    ASSERT_TRUE(m_store.GetUser("alice", users));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(m_store.CheckUserPassword(users.front(), "Pa55word"));
    EXPECT_FALSE(m_store.CheckUserPassword(users.front(), "pa55word"));
    EXPECT_FALSE(m_store.CheckUserPassword(users.front(), ""));
    EXPECT_EQ(users.front().m_nLevel, 2);
    EXPECT_EQ(users.front().m_nPriviledge, 0x1FF);
    EXPECT_TRUE(m_store.IsSuperUserExist());
}

TEST_F(ResUsersTest, UpdateKeepsAReadBackRecordButHashesEveryTypedPassword)
{
    ASSERT_TRUE(m_store.AddUser(User("u", "first")));
    std::list<CUser> users;
    ASSERT_TRUE(m_store.GetUser("u", users));
    // A copy, because the list is filled again further down while this user is still being
    // changed.
    CUser u = users.front();
    const std::string before = StoredPwd("u");

    // Written back as read: same record, still the same password.
    u.m_nLevel = 1;
    ASSERT_TRUE(m_store.UpdateUser(u));
    // Every hashing draws a fresh salt, so an equal text proves the record was written back and
    // not hashed again.
    EXPECT_EQ(StoredPwd("u"), before);

    // A typed password that looks like a record is still only a typed password.
    const QString lookalike = vpwd::HashUserPassword("other", 1000);
    u.SetPassword(lookalike);
    ASSERT_TRUE(m_store.UpdateUser(u));
    // Had the text been stored as it is, "other" would now be the password; the two checks below
    // show that only the whole typed text is.
    EXPECT_NE(QString::fromStdString(StoredPwd("u")), lookalike);
    // The list still holds the user read earlier. The new row has to take its place, or front()
    // would be checked against the old record.
    ASSERT_TRUE(m_store.GetUser("u", users));
    EXPECT_TRUE(m_store.CheckUserPassword(users.front(), lookalike));
    EXPECT_FALSE(m_store.CheckUserPassword(users.front(), "other"));
    EXPECT_EQ(users.front().m_nLevel, 1);
}

TEST_F(ResUsersTest, LegacyPlainPasswordLogsInOnceAndIsThenHashed)
{
    // Inserted directly because AddUser would hash the password.
    Exec("INSERT INTO UserInfo(UserName,UserPwd,UserLevel,UserState,UserPriviledge) VALUES('old','plain1',0,0,1)");
    std::list<CUser> users;
    ASSERT_TRUE(m_store.GetUser("old", users));
    EXPECT_FALSE(m_store.CheckUserPassword(users.front(), "wrong"));
    // A failed check must leave the row alone; only the successful one below rewrites it as a
    // hashed record.
    EXPECT_EQ(StoredPwd("old"), "plain1");
    EXPECT_TRUE(m_store.CheckUserPassword(users.front(), "plain1"));
    EXPECT_EQ(StoredPwd("old").rfind("pbkdf2-sha256$", 0), 0u);
    // Read again, so that the last check runs against the hashed record instead of the plain text.
    ASSERT_TRUE(m_store.GetUser("old", users));
    EXPECT_TRUE(m_store.CheckUserPassword(users.front(), "plain1"));
}

TEST_F(ResUsersTest, AutoLoginModeBelongsToOneEnabledUser)
{
    ASSERT_TRUE(m_store.AddUser(User("a", "1", 2)));
    ASSERT_TRUE(m_store.AddUser(User("b", "2", 1, 0, 0x21)));
    ASSERT_TRUE(m_store.AddUser(User("off", "3", 2, 1)));
    CUser cur;
    ASSERT_TRUE(m_store.UpdateUserLoginMode("a", TRUE));
    // Marking b takes the mark from a. When b's is cleared below, a does not get it back, and
    // nobody logs in automatically.
    ASSERT_TRUE(m_store.UpdateUserLoginMode("b", TRUE));
    ASSERT_TRUE(m_store.GetAutoLoginUser(cur));
    EXPECT_EQ(cur.GetUserName(), QStringLiteral("b"));
    // The lookup fills in the whole user, not just the name: the privileges, and the password
    // record that the next check needs.
    EXPECT_EQ(cur.m_nPriviledge, 0x21);
    EXPECT_TRUE(m_store.CheckUserPassword(cur, "2"));

    ASSERT_TRUE(m_store.UpdateUserLoginMode("b", FALSE));
    CUser none;
    EXPECT_FALSE(m_store.GetAutoLoginUser(none));

    // A disabled user is never logged in automatically and is no super user.
    ASSERT_TRUE(m_store.UpdateUserLoginMode("off", TRUE));
    EXPECT_FALSE(m_store.GetAutoLoginUser(none));
    // With a disabled no super user is left: b is enabled but only level 1, and "off" has level 2
    // but state 1.
    ASSERT_TRUE(m_store.UpdateUserState("a", 1));
    EXPECT_FALSE(m_store.IsSuperUserExist());
}

TEST_F(ResUsersTest, ARefusedAutoLoginSwitchKeepsTheFormerMark)
{
    ASSERT_TRUE(m_store.AddUser(User("a", "1", 2)));
    ASSERT_TRUE(m_store.AddUser(User("b", "2", 2)));
    ASSERT_TRUE(m_store.UpdateUserLoginMode("a", TRUE));
    // The trigger belongs to the database, so it also meets updates made on the store's
    // connection. It stops only the update that sets b's mark; clearing the marks passes, so the
    // failure falls on the second step.
    Exec("CREATE TRIGGER refuse_b BEFORE UPDATE OF LoginMode ON UserInfo "
         "WHEN NEW.UserName = 'b' AND NEW.LoginMode = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // Clearing every mark and setting the new one are one change: when the second step fails,
    // the first is undone and "a" still logs in automatically.
    EXPECT_FALSE(m_store.UpdateUserLoginMode("b", TRUE));
    CUser cur;
    ASSERT_TRUE(m_store.GetAutoLoginUser(cur));
    EXPECT_EQ(cur.GetUserName(), QStringLiteral("a"));

    Exec("DROP TRIGGER refuse_b");
    // The same call succeeds once the trigger is gone, so the refused change left no unfinished
    // transaction behind.
    EXPECT_TRUE(m_store.UpdateUserLoginMode("b", TRUE));
    ASSERT_TRUE(m_store.GetAutoLoginUser(cur));
    EXPECT_EQ(cur.GetUserName(), QStringLiteral("b"));
}

TEST_F(ResUsersTest, RecentLoginsAreAtMostFourAndOnlyUsersWhoLoggedIn)
{
    for (const char* n : {"u1", "u2", "u3", "u4", "u5", "never"})
        ASSERT_TRUE(m_store.AddUser(User(n, "p")));
    for (const char* n : {"u1", "u2", "u3", "u4", "u5"})
        ASSERT_TRUE(m_store.UpdateUserLoginTime(n));
    // The five logins above follow each other so closely that their order could be in doubt; a
    // date far back makes u1 the one to drop out of five.
    Exec("UPDATE UserInfo SET LastLoginDate = 45000.5 WHERE UserName = 'u1'");   // the oldest
    // Were the old entry kept, the four names would make a list of five.
    QStringList names = {"stale"};
    m_store.GetRecentLoginUser(names);
    EXPECT_EQ(names.size(), 4);
    EXPECT_FALSE(names.contains("never"));
    EXPECT_FALSE(names.contains("u1"));
}

TEST_F(ResUsersTest, NameKeyedOperationsTouchEveryRowOfTheNameAndTakeApostrophes)
{
    // The apostrophe would end a quoted SQL literal if the name were pasted into the statement,
    // and the other characters test the way through the text encoding.
    const QString name = QStringLiteral("O'Neil 用户");
    ASSERT_TRUE(m_store.AddUser(User(name, "p1")));
    // A second user of the same name is accepted as a row of its own, so calls keyed by name have
    // to reach both.
    ASSERT_TRUE(m_store.AddUser(User(name, "p2")));
    ASSERT_TRUE(m_store.AddUser(User("other", "p3")));
    std::list<CUser> users;
    ASSERT_TRUE(m_store.GetUser(name, users));
    EXPECT_EQ(users.size(), 2u);

    ASSERT_TRUE(m_store.UpdateUserPriviledge(name, 0x40));
    ASSERT_TRUE(m_store.UpdateUserState(name, 1));
    ASSERT_TRUE(m_store.GetUser(name, users));
    for (const CUser& u : users) {
        EXPECT_EQ(u.GetUserName(), name);
        EXPECT_EQ(u.m_nPriviledge, 0x40);
        EXPECT_EQ(u.m_nState, 1);
    }

    // The null entry has to be gone afterwards: three users were added, and keeping it would give
    // four.
    std::list<CUser*> all = {nullptr};
    m_store.GetAllUsers(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back()->GetUserName(), QStringLiteral("other"));
    // The users in this list are allocated for the caller, who has to delete them.
    for (CUser* u : all)
        delete u;

    ASSERT_TRUE(m_store.DelUser(name));
    // Finding nobody is a success with an empty list, not a failure.
    ASSERT_TRUE(m_store.GetUser(name, users));
    EXPECT_TRUE(users.empty());
    EXPECT_EQ(m_store.GetUserCount(), 1);
    ASSERT_TRUE(m_store.ClearUser());
    EXPECT_EQ(m_store.GetUserCount(), 0);
}

TEST(GeographyTest, PlaceNamesComeFromTheShippedFileInGbk)
{
    dbtest::ResetDataFiles();
    CSQLiteResStore store;
    ASSERT_TRUE(store.OpenConnection());
    CPlaceList provinces = {{-1, "stale"}};
    store.GetProvinces(provinces);
    ASSERT_EQ(provinces.size(), 34u);
    EXPECT_EQ(provinces.front().first, 11);
    EXPECT_EQ(store.GetProvinceName(44), QStringLiteral("广东省"));
    EXPECT_EQ(store.GetCityName(44, 3), QStringLiteral("深圳市"));
    EXPECT_TRUE(store.GetCityName(44, 250).isEmpty());
    EXPECT_TRUE(store.GetProvinceName(0).isEmpty());

    CPlaceList cities;
    store.GetCityByProID(33, cities);
    ASSERT_FALSE(cities.empty());
    EXPECT_EQ(cities.front(), std::make_pair(1, QStringLiteral("杭州市")));
    cities = {{1, "stale"}};
    store.GetCityByProID(65, cities);   // a province without cities in the list
    EXPECT_TRUE(cities.empty());

    // The names are GBK bytes in the file.
    CSqliteDb geo;
    // Opened past the store, whose reads return converted text, to compare the bytes themselves.
    geo.Open(vpaths::Join(vpaths::ShareDir(), "Geography.db"), CSqliteDb::ReadOnly);
    CSqliteQuery q = geo.ExecQuery("SELECT ProvinceName FROM Province WHERE ProvinceID = 44");
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetString(0), vtext::ToGbk(QStringLiteral("广东省")));
}

// A place-name file the start cannot use (missing, not a database, one this account may not read)
// is logged once, at the start: every read then yields nothing without a word (a match alarm asks
// for two names each), and a missing file is not made.
TEST(GeographyTest, AFileThatCannotBeReadIsLoggedOnceAndReadsYieldNothing)
{
    // One way the place-name file can be unusable: how to bring it about, and the log text
    // expected exactly once.
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;   // makes the file at that path
        const char* logged;
    };
    std::vector<Case> cases = {
        {"a missing file", [](const QString&) { return true; }, "Geography.db not found"},
        {"a file that holds no database",
         [](const QString& path) {
             QFile f(path);
             return f.open(QIODevice::WriteOnly) && f.write(QByteArray(4096, 'x')) == 4096;
         },
         "CSQLiteResStore::OpenConnection() fail,ErrCode = "},
    };
    if (::geteuid() != 0) // every file can be read by root
        cases.push_back({"a file readable by its owner only, another account's",
                         [](const QString& path) {
                             // A sound copy with all permissions removed, so that only the access
                             // rights can make the open fail.
                             return QFile::copy(vpaths::Join(vpaths::ShareDir(), "Geography.db"), path) &&
                                    ::chmod(QFile::encodeName(path).constData(), 0) == 0;
                         },
                         "CSQLiteResStore::OpenConnection() fail,ErrCode = "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir share;
        ASSERT_TRUE(share.isValid());
        dbtest::ResetDataFiles();
        const QString file = vpaths::Join(share.path(), "Geography.db");
        ASSERT_TRUE(c.make(file));
        // Set after c.make, which copies the shipped file from ShareDir() in the last case, and
        // before the store opens, so that it looks in the temporary folder.
        setenv("VISAGIO_SHARE_DIR", QFile::encodeName(share.path()).constData(), 1);
        const QString before = dbtest::LogText();
        {
            CSQLiteResStore store;
            // The open still succeeds: users and alarms do not depend on the place names.
            EXPECT_TRUE(store.OpenConnection());
            // Three rounds of two names are six failed lookups, and the log may still hold only
            // the one line from the start.
            for (int alarm = 0; alarm < 3; ++alarm) {
                EXPECT_TRUE(store.GetProvinceName(44).isEmpty());
                EXPECT_TRUE(store.GetCityName(44, 3).isEmpty());
            }
            CPlaceList places = {{1, "stale"}};
            store.GetProvinces(places);
            EXPECT_TRUE(places.empty());
            places = {{1, "stale"}};
            store.GetCityByProID(44, places);
            EXPECT_TRUE(places.empty());
        }
        // Later cases and tests need the shipped folder again.
        unsetenv("VISAGIO_SHARE_DIR");
        // Cuts off what was logged before this case, so that earlier cases do not add to the
        // counts.
        const QString logged = dbtest::LogText().mid(before.size());
        EXPECT_EQ(logged.count(QString::fromUtf8(c.logged)), 1) << logged.toStdString();
        EXPECT_EQ(logged.count(QStringLiteral("CSQLiteResStore::Get")), 0) << logged.toStdString();
        // Opening a database for writing with creation allowed would leave a new file here; the
        // last check looks for one in the data folder.
        if (QString(c.what) == QLatin1String("a missing file"))
            EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(QFile::exists(dbtest::DataFile("Geography.db")));
    }
}

} // namespace
