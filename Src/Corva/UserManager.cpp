/*
 * Passes user operations to the resource store registered by the application and keeps a copy of
 * the current user in memory. Store calls go through ResStore, so SetResStore has to come before
 * them. Rights checks read only the copy, m_CurUser, which SetCurUser fills and ModifyUser
 * refreshes.
 */
#include "UserManager.h"
#include "SQLiteResStore.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <atomic>

namespace {
std::atomic<CSQLiteResStore*> g_pUserStore{nullptr};
} // namespace

void CUserManager::SetResStore(CSQLiteResStore* pStore)
{
    g_pUserStore.store(pStore, std::memory_order_release);
}

CSQLiteResStore& CUserManager::ResStore()
{
    if (CSQLiteResStore* p = g_pUserStore.load(std::memory_order_acquire))
        return *p;
    // Built on the first call made without a registered store, so callers get a valid reference
    // and need no null test.
    static CSQLiteResStore unopened;
    return unopened;
}


CUser CUserManager::m_CurUser;

BOOL CUserManager::GetUser(QString strName, std::list<CUser>& users)
{
    return ResStore().GetUser(strName, users);
}

BOOL CUserManager::IsUserExist(QString strName)
{
    std::list<CUser> users;
    // A failed lookup gives FALSE as well, just like a missing name.
    if (!GetUser(strName, users))
        return FALSE;
    for (const CUser& user : users) {
        if (user.GetUserName() == strName)   // exact, case-sensitive
            return TRUE;
    }
    return FALSE;
}

BOOL CUserManager::ModifyUser(const CUser& user)
{
    if (!ResStore().UpdateUser(user))
        return FALSE;
    // The copy in memory follows only after the store took the change, so a failed update alters
    // neither side here.
    if (user.GetUserName() == m_CurUser.GetUserName())
        m_CurUser = user;
    return TRUE;
}

BOOL CUserManager::DelUser(QString strName)
{
    return ResStore().DelUser(strName);
}

BOOL CUserManager::UpdateUserLoginTime(QString strName)
{
    return ResStore().UpdateUserLoginTime(strName);
}

BOOL CUserManager::UpdateUserLoginMode(QString strName, int nLoginMode)
{
    return ResStore().UpdateUserLoginMode(strName, nLoginMode == 1 ? TRUE : FALSE);
}

BOOL CUserManager::UpdateUserState(QString strName, int nState)
{
    return ResStore().UpdateUserState(strName, nState);
}

BOOL CUserManager::UpdateUserPriviledge(QString strName, int nPriviledge)
{
    return ResStore().UpdateUserPriviledge(strName, nPriviledge);
}

void CUserManager::SetCurUser(const CUser& user)
{
    m_CurUser = user;
}

BOOL CUserManager::CheckPassword(const CUser& user, const QString& strTyped)
{
    return ResStore().CheckUserPassword(user, strTyped);
}

BOOL CUserManager::CheckCurUserRight(int nRight)
{
    // One shared bit is enough: privileges 0x005 pass 0x004, and also 0x006.
    if (nRight & m_CurUser.m_nPriviledge)
        return TRUE;
    struct RightText {
        int right;
        const char* text;
    };
    static const RightText texts[] = {
        {USER_RIGHT_FACE_SNAP_LIST, "显示人脸抓拍列表失败"},
        {USER_RIGHT_INTEL_CFG, "智能配置失败"},
        {USER_RIGHT_REMOTE_CFG, "远程配置失败"},
        {USER_RIGHT_BLIST_ALARM_QUERY, "黑名单报警查询失败"},
        {USER_RIGHT_FACE_SNAP_QUERY, "人脸抓拍历史查询失败"},
        {USER_RIGHT_UPDATE_BLIST, "更新黑名单失败"},
        {USER_RIGHT_FACE_DETECT, "人脸检测失败"},
        {USER_RIGHT_RES_MGMT, "资源管理失败"},
        {USER_RIGHT_SYS_CFG, "系统配置失败"},
    };
    for (const RightText& t : texts) {
        // Whole values are compared, so a refused 0 or a combined value such as 0x003 matches no
        // row and returns FALSE without log or message.
        if (t.right == nRight) {
            const QString msg = QStringLiteral("%1(失败原因:当前用户无此权限)").arg(QString::fromUtf8(t.text));
            XLOG(LOG_EXCEPTION, msg);
            vmsgbox::Show(nullptr, msg, QString(), MB_OK);
            return FALSE;
        }
    }
    return FALSE;
}
