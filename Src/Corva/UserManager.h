// Users and rights: the current user and the user operations over the resource store.
#pragma once
#include "User.h"
#include <vplat/wintypes.h>
#include <QString>
#include <list>

constexpr int USER_RIGHT_FACE_SNAP_LIST = 0x001;
constexpr int USER_RIGHT_INTEL_CFG = 0x002;
constexpr int USER_RIGHT_REMOTE_CFG = 0x004;
constexpr int USER_RIGHT_BLIST_ALARM_QUERY = 0x008;
constexpr int USER_RIGHT_FACE_SNAP_QUERY = 0x010;
constexpr int USER_RIGHT_UPDATE_BLIST = 0x020;
constexpr int USER_RIGHT_FACE_DETECT = 0x040;
constexpr int USER_RIGHT_RES_MGMT = 0x080;
constexpr int USER_RIGHT_SYS_CFG = 0x100;
constexpr int USER_RIGHT_ALL = 0x1FF;

class CSQLiteResStore;

class CUserManager {
public:
    // The resource store holding the users (not owned), set by the application before first use;
    // without one every store call fails.
    static void SetResStore(CSQLiteResStore* pStore);
    static CSQLiteResStore& ResStore();
    static BOOL GetUser(QString strName, std::list<CUser>& users);
    static BOOL IsUserExist(QString strName);
    static BOOL ModifyUser(const CUser& user);
    static BOOL DelUser(QString strName);
    static BOOL UpdateUserLoginTime(QString strName);
    static BOOL UpdateUserLoginMode(QString strName, int nLoginMode);
    static BOOL UpdateUserState(QString strName, int nState);
    static BOOL UpdateUserPriviledge(QString strName, int nPriviledge);
    static void SetCurUser(const CUser& user);
    // TRUE when the current user holds any bit of the right; else tells which operation was
    // refused (message box and log) when the value is one of the nine rights.
    static BOOL CheckCurUserRight(int nRight);
    // Checks a typed password against a stored user (see the resource store).
    static BOOL CheckPassword(const CUser& user, const QString& strTyped);

    static CUser m_CurUser;
};
