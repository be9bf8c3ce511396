// Users and rights over the application's resource store.
#include "DbTestUtil.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "test_stores.h"
#include <gtest/gtest.h>
#include <vplat/msgbox.h>

namespace {

// Gives each test reset data files, an open resource store and a blank current user. CUserManager
// is used through static calls, so the store pointer and the current user set by one test would
// otherwise still be in place when the next one starts.
class UserManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::ResetDataFiles();
        // The data files are reset first so that the connection opens on the new ones. A fatal
        // failure here makes GoogleTest skip the test body, so no test runs on a store that did
        // not open.
        ASSERT_TRUE(TestStores().m_ResStore.OpenConnection());
        CUserManager::SetResStore(&TestStores().m_ResStore);
        CUserManager::SetCurUser(CUser());
    }
    static CUser User(const QString& name, int priv)
    {
        CUser u;
        u.SetUserName(name);
        u.SetPassword(QStringLiteral("pw"));
        u.m_nPriviledge = priv;
        return u;
    }
};

TEST_F(UserManagerTest, RightsPassSilentlyOrNameTheRefusedOperation)
{
    // The bits in held go to the current user and those in asked to the check. The table covers
    // both outcomes, including refusals that show no box.
    struct Case {
        int held;
        int asked;
        BOOL result;
        const char* refusal;   // nullptr: no box
    };
    // USER_RIGHT_ALL & ~USER_RIGHT_REMOTE_CFG leaves all the rights but one, so that row fails
    // only if the check looks at the very bit asked for and not at whether the user has rights at
    // all.
    const Case cases[] = {
        {USER_RIGHT_ALL, USER_RIGHT_SYS_CFG, TRUE, nullptr},
        {USER_RIGHT_ALL, USER_RIGHT_FACE_SNAP_LIST, TRUE, nullptr},
        {0, USER_RIGHT_FACE_SNAP_LIST, FALSE, "显示人脸抓拍列表失败(失败原因:当前用户无此权限)"},
        {USER_RIGHT_ALL & ~USER_RIGHT_REMOTE_CFG, USER_RIGHT_REMOTE_CFG, FALSE, "远程配置失败(失败原因:当前用户无此权限)"},
        {0, USER_RIGHT_BLIST_ALARM_QUERY, FALSE, "黑名单报警查询失败(失败原因:当前用户无此权限)"},
        {0, USER_RIGHT_FACE_SNAP_QUERY, FALSE, "人脸抓拍历史查询失败(失败原因:当前用户无此权限)"},
        {0, USER_RIGHT_UPDATE_BLIST, FALSE, "更新黑名单失败(失败原因:当前用户无此权限)"},
        {0, USER_RIGHT_FACE_DETECT, FALSE, "人脸检测失败(失败原因:当前用户无此权限)"},
        {0, USER_RIGHT_RES_MGMT, FALSE, "资源管理失败(失败原因:当前用户无此权限)"},
        {0, USER_RIGHT_SYS_CFG, FALSE, "系统配置失败(失败原因:当前用户无此权限)"},
        {0, USER_RIGHT_INTEL_CFG, FALSE, "智能配置失败(失败原因:当前用户无此权限)"},
        // Several bits: any one held passes; none held fails without a box.
        {USER_RIGHT_FACE_DETECT, USER_RIGHT_FACE_DETECT | USER_RIGHT_SYS_CFG, TRUE, nullptr},
        {USER_RIGHT_RES_MGMT, USER_RIGHT_FACE_DETECT | USER_RIGHT_SYS_CFG, FALSE, nullptr},
        {0, 0x200, FALSE, nullptr},
    };
    for (const Case& c : cases) {
        // A new recorder for each case starts the box count at zero, so a box from an earlier row
        // cannot satisfy a later one.
        vmsgbox::CRecorder boxes;
        CUserManager::SetCurUser(User("cur", c.held));
        EXPECT_EQ(CUserManager::CheckCurUserRight(c.asked), c.result) << std::hex << c.asked;
        if (c.refusal) {
            // Fatal, because the next line reads element 0 and must not run on an empty list.
            ASSERT_EQ(boxes.Boxes().size(), 1) << std::hex << c.asked;
            EXPECT_EQ(boxes.Boxes()[0].text, QString::fromUtf8(c.refusal));
            // The refusal has to reach the log as well as the box; indexOf gives -1 when the text
            // is absent.
            EXPECT_NE(dbtest::LogText().indexOf(QString::fromUtf8(c.refusal)), -1);
        } else {
            EXPECT_TRUE(boxes.Boxes().isEmpty()) << std::hex << c.asked;
        }
    }
}

TEST_F(UserManagerTest, ModifyingTheCurrentUserUpdatesItAtOnce)
{
    ASSERT_TRUE(TestStores().m_ResStore.AddUser(User("me", 1)));
    ASSERT_TRUE(TestStores().m_ResStore.AddUser(User("you", 1)));
    std::list<CUser> users;
    ASSERT_TRUE(CUserManager::GetUser("me", users));
    CUserManager::SetCurUser(users.front());

    // The other user gets 0x1FF while the current one must stay at 1, which would fail if
    // ModifyUser copied whatever record it is given into m_CurUser.
    CUser you = User("you", 0x1FF);
    ASSERT_TRUE(CUserManager::ModifyUser(you));
    EXPECT_EQ(CUserManager::m_CurUser.m_nPriviledge, 1);

    CUser me = users.front();
    me.m_nPriviledge = 0x80;
    ASSERT_TRUE(CUserManager::ModifyUser(me));
    EXPECT_EQ(CUserManager::m_CurUser.m_nPriviledge, 0x80);
    // The record written back still checks with the same password.
    ASSERT_TRUE(CUserManager::GetUser("me", users));
    EXPECT_TRUE(CUserManager::CheckPassword(users.front(), "pw"));
    EXPECT_EQ(users.front().m_nPriviledge, 0x80);
}

TEST_F(UserManagerTest, UserExistsOnlyUnderItsExactName)
{
    ASSERT_TRUE(TestStores().m_ResStore.AddUser(User("Admin", 0)));
    EXPECT_TRUE(CUserManager::IsUserExist("Admin"));
    EXPECT_FALSE(CUserManager::IsUserExist("admin"));
    EXPECT_FALSE(CUserManager::IsUserExist("nobody"));
}

TEST_F(UserManagerTest, LoginTimeModeStateAndRightsReachTheStore)
{
    ASSERT_TRUE(TestStores().m_ResStore.AddUser(User("u", 0)));
    ASSERT_TRUE(CUserManager::UpdateUserLoginTime("u"));
    ASSERT_TRUE(CUserManager::UpdateUserLoginMode("u", 1));
    // Set before the user is read back below, so the 0x10 found there can only come from this
    // update; the user was added with 0.
    ASSERT_TRUE(CUserManager::UpdateUserPriviledge("u", 0x10));
    QStringList recent;
    TestStores().m_ResStore.GetRecentLoginUser(recent);
    EXPECT_EQ(recent, QStringList{"u"});
    CUser cur;
    ASSERT_TRUE(TestStores().m_ResStore.GetAutoLoginUser(cur));
    EXPECT_EQ(cur.m_nPriviledge, 0x10);
    ASSERT_TRUE(CUserManager::UpdateUserState("u", 1));
    // The user was found for automatic login a moment ago with mode 1; changing only the state to
    // 1 is enough to end that.
    EXPECT_FALSE(TestStores().m_ResStore.GetAutoLoginUser(cur));
    ASSERT_TRUE(CUserManager::DelUser("u"));
    EXPECT_FALSE(CUserManager::IsUserExist("u"));
}

TEST(UtilGeographyTest, PlaceNamesOfAPackedPlaceCode)
{
    dbtest::ResetDataFiles();
    ASSERT_TRUE(TestStores().m_ResStore.OpenConnection());
    // Nationality sits above bit 24, province in bits 16 to 23 and city in bits 8 to 15: 1, 44 and
    // 3 give 0x012C0300.
    const int place = (1 << 24) | (44 << 16) | (3 << 8);   // nationality 1, Guangdong, Shenzhen
    EXPECT_EQ(CUtilFunction::GetProvinceName(place), QStringLiteral("广东省"));
    EXPECT_EQ(CUtilFunction::GetCityName(place), QStringLiteral("深圳市"));
    // City 200 does not exist under province 44, and an unknown code gives an empty name instead
    // of an error.
    EXPECT_TRUE(CUtilFunction::GetCityName((44 << 16) | (200 << 8)).isEmpty());
}

} // namespace
