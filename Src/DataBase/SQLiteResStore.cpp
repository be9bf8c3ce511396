#include "SQLiteResStore.h"
#include "DbCommon.h"
#include "PwdCrypto.h"
#include "ResStoreSchema.h"
#include "xLog.h"
#include <vplat/paths.h>
#include <vplat/text.h>
#include <QFileInfo>
#include <cstring>
#include <new>

namespace {

constexpr int kBusyTimeoutMs = 60000;

std::string JoinIDs(const std::list<int>& ids)
{
    std::string out;
    for (int id : ids) {
        if (!out.empty())
            out += ',';
        out += std::to_string(id);
    }
    return out;
}

std::string Fmt(const char* format, int a)
{
    char buf[512];
    std::snprintf(buf, sizeof(buf), format, a);
    return buf;
}

std::string Fmt(const char* format, int a, int b)
{
    char buf[512];
    std::snprintf(buf, sizeof(buf), format, a, b);
    return buf;
}

} // namespace

CSQLiteResStore::CSQLiteResStore() = default;

CSQLiteResStore::~CSQLiteResStore()
{
    CAutoLock lock(m_Lock);
    m_GeoDB.Close();
    m_ResDB.Close();
}

QString CSQLiteResStore::ResDbPath() const
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db"));
}

QString CSQLiteResStore::GeoDbPath() const
{
    // Next to the other databases when placed there, else the copy shipped with the program.
    const QString local = vpaths::Join(vpaths::DataDir(), QStringLiteral("Geography.db"));
    if (QFileInfo(local).isFile())
        return local;
    return vpaths::Join(vpaths::ShareDir(), QStringLiteral("Geography.db"));
}

BOOL CSQLiteResStore::OpenConnection()
{
    CAutoLock lock(m_Lock);
    if (vpaths::DataDir().isEmpty())
        return FALSE;
    try {
        m_ResDB.Open(ResDbPath(), CSqliteDb::ReadWriteCreate);
        m_ResDB.SetBusyTimeout(kBusyTimeoutMs);
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::OpenConnection", e);
        m_ResDB.Close();
        return FALSE;
    }
    // The place names ship with the program and are only read: a missing file is not made.
    try {
        const QString geo = GeoDbPath();
        if (QFileInfo(geo).isFile()) {
            m_GeoDB.Open(geo, CSqliteDb::ReadOnly);
            m_GeoDB.SetBusyTimeout(kBusyTimeoutMs);
        } else {
            XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::OpenConnection() Geography.db not found: %1").arg(geo));
        }
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::OpenConnection", e);
        m_GeoDB.Close();
    }
    if (!CreateTable()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::CreateTable() fail"));
        return FALSE;
    }
    return TRUE;
}

BOOL CSQLiteResStore::CreateTable()
{
    CAutoLock lock(m_Lock);
    try {
        for (const auto& table : vdb::kResStoreTables) {
            char sql[256];
            std::snprintf(sql, sizeof(sql),
                          "select count(*) from sqlite_master where type='table' and name='%s'", table.name);
            if (m_ResDB.ExecScalar(sql) == 0)
                m_ResDB.ExecDML(table.sql);
        }
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::CreateTable", e);
    } catch (...) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::CreateTable() fail,unknown exception"));
    }
    return FALSE;
}

BOOL CSQLiteResStore::BeginTransaction()
{
    CAutoLock lock(m_Lock);
    try {
        m_ResDB.ExecDML("BEGIN TRANSACTION;");
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::BeginTransaction", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::EndTransaction()
{
    CAutoLock lock(m_Lock);
    try {
        m_ResDB.ExecDML("COMMIT TRANSACTION;");
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::EndTransaction", e);
        m_ResDB.Rollback();
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Devices

BOOL CSQLiteResStore::AddDevice(const CDeviceRecord* pDevice)
{
    if (!pDevice)
        return FALSE;
    bool protectedOk = false;
    const QString pwd = vpwd::ProtectDevicePassword(pDevice->m_strPwd, &protectedOk);
    if (!protectedOk) {
        // Never fall back to storing the plain password.
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::AddDevice() fail,password protection unavailable"));
        return FALSE;
    }
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "INSERT INTO Device(DevID,DevName,DevIP,DevPort,UserName,Pwd,DevType,DevAnalogChanNum,"
            "DevStartAnalogChanNo,DevIpChanNum,DevStartIpChanNo,DevRemark,AddDate) "
            "VALUES(:DevID,:DevName,:DevIP,:DevPort,:UserName,:Pwd,:DevType,:DevAnalogChanNum,"
            ":DevStartAnalogChanNo,:DevIpChanNum,:DevStartIpChanNo,:DevRemark,:AddDate);");
        stmt.BindText(":DevID", pDevice->m_strDevID);
        stmt.BindText(":DevName", pDevice->m_strDevName);
        stmt.BindText(":DevIP", pDevice->m_strDevIP);
        stmt.Bind(":DevPort", pDevice->m_nDevPort);
        stmt.BindText(":UserName", pDevice->m_strUserName);
        stmt.BindText(":Pwd", pwd);
        stmt.Bind(":DevType", pDevice->m_nDevType);
        stmt.Bind(":DevAnalogChanNum", pDevice->m_nAnalogChanNum);
        stmt.Bind(":DevStartAnalogChanNo", pDevice->m_nStartAnalogChanNo);
        stmt.Bind(":DevIpChanNum", pDevice->m_nIpChanNum);
        stmt.Bind(":DevStartIpChanNo", pDevice->m_nStartIpChanNo);
        stmt.BindText(":DevRemark", pDevice->m_strRemark);
        stmt.Bind(":AddDate", vdb::OleNow());
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::AddDevice", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::UpdateDevice(const CDeviceRecord& device)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE Device SET DevName = :DevName,DevRemark = :DevRemark WHERE DevID = :DevID;");
        stmt.BindText(":DevName", device.m_strDevName);
        stmt.BindText(":DevRemark", device.m_strRemark);
        stmt.BindText(":DevID", device.m_strDevID);
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateDevice", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::DelDeviceByID(const QString& strDevID)
{
    static const char* const steps[] = {
        "DELETE FROM RegionUnit WHERE RgnUnitID IN (SELECT ChanID FROM Channel WHERE DevID = :DevID);",
        "DELETE FROM Channel WHERE DevID = :DevID;",
        "DELETE FROM Device WHERE DevID = :DevID;",
        "DELETE FROM ChanRecord WHERE DvrID = :DevID;",
    };
    CAutoLock lock(m_Lock);
    try {
        // All or nothing: a device never stays half deleted.
        CSqliteTransaction tr(m_ResDB);
        for (const char* sql : steps) {
            CSqliteStmt stmt = m_ResDB.Prepare(sql);
            stmt.BindText(":DevID", strDevID);
            stmt.ExecDML();
        }
        tr.Commit();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::DelDeviceByID", e);
    }
    return FALSE;
}

void CSQLiteResStore::GetAllDevices(std::vector<CDeviceRecord>& devices)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery("SELECT * FROM Device ORDER BY AddDate ASC");
        for (; !q.Eof(); q.NextRow()) {
            CDeviceRecord dev;
            dev.m_strDevID = q.GetText("DevID");
            dev.m_strDevName = q.GetText("DevName");
            dev.m_strDevIP = q.GetText("DevIP");
            dev.m_nDevPort = q.GetInt("DevPort");
            dev.m_strUserName = q.GetText("UserName");
            bool ok = false;
            dev.m_strPwd = vpwd::UnprotectDevicePassword(q.GetText("Pwd"), &ok);
            if (!ok)
                XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::GetAllDevices() password of device %1 cannot be read")
                                        .arg(dev.m_strDevID));
            dev.m_nDevType = q.GetInt("DevType");
            dev.m_nAnalogChanNum = q.GetInt("DevAnalogChanNum");
            dev.m_nStartAnalogChanNo = q.GetInt("DevStartAnalogChanNo");
            dev.m_nIpChanNum = q.GetInt("DevIpChanNum");
            dev.m_nStartIpChanNo = q.GetInt("DevStartIpChanNo");
            dev.m_strRemark = q.GetText("DevRemark");
            dev.m_bIpChanInfoKnown = dev.m_nIpChanNum > 0 ? TRUE : FALSE;
            devices.push_back(std::move(dev));
        }
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetAllDevices", e);
    } catch (...) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::GetAllDevices() fail exception occurs"));
    }
}

BOOL CSQLiteResStore::GetChannel(const QString& strDevID, int nChanIndex, CChannelRecord* pChannel)
{
    if (!pChannel)
        return FALSE;
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "SELECT * FROM Channel WHERE DevID = :DevID AND ChanIndex = :ChanIndex;");
        stmt.BindText(":DevID", strDevID);
        stmt.Bind(":ChanIndex", nChanIndex);
        CSqliteQuery q = stmt.ExecQuery();
        if (q.Eof())
            return FALSE;
        pChannel->m_nChanIndex = q.GetInt("ChanIndex");
        pChannel->m_nChanID = q.GetInt("ChanID");
        pChannel->m_strChanName = q.GetText("ChanName");
        pChannel->m_strDevID = q.GetText("DevID");
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetChannel", e);
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Region units

int CSQLiteResStore::GetAvailableRgnUnitID()
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteTransaction tr(m_ResDB);
        int id = 0;
        {
            CSqliteQuery q = m_ResDB.ExecQuery("SELECT RgnUnitID FROM RgnUnitID_Generator;");
            if (q.Eof()) {
                m_ResDB.ExecDML(Fmt("INSERT INTO RgnUnitID_Generator(RgnUnitID) VALUES(%d)", 0).c_str());
                id = 0;
            } else {
                id = q.GetInt(0);
            }
        }
        m_ResDB.ExecDML(Fmt("UPDATE RgnUnitID_Generator SET RgnUnitID = %d", id + 1).c_str());
        tr.Commit();
        return id;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetAvailableRgnUnitID", e);
    }
    return -1;
}

BOOL CSQLiteResStore::AddRgnUnit(const CRgnUnitRecord* pUnit)
{
    if (!pUnit)
        return FALSE;
    CAutoLock lock(m_Lock);
    try {
        CSqliteTransaction tr(m_ResDB);
        if (pUnit->m_nType == CRgnUnitRecord::TYPE_REGION) {
            CSqliteStmt stmt = m_ResDB.Prepare(
                "INSERT INTO Region(RegionID,RegionName,RegionRemark) VALUES(:RegionID,:RegionName,:RegionRemark);");
            stmt.Bind(":RegionID", pUnit->m_nID);
            stmt.BindText(":RegionName", pUnit->m_strName);
            stmt.BindText(":RegionRemark", pUnit->m_strRemark);
            stmt.ExecDML();
        } else if (pUnit->m_nType == CRgnUnitRecord::TYPE_CHANNEL) {
            CSqliteStmt stmt = m_ResDB.Prepare(
                "INSERT INTO Channel(ChanID,ChanName,DevID,ChanIndex) VALUES(:ChanID,:ChanName,:DevID,:ChanIndex);");
            stmt.Bind(":ChanID", pUnit->m_nID);
            stmt.BindText(":ChanName", pUnit->m_strName);
            stmt.BindText(":DevID", pUnit->m_strDevID);
            stmt.Bind(":ChanIndex", pUnit->m_nChanIndex);
            stmt.ExecDML();
        }
        CSqliteStmt unit = m_ResDB.Prepare(
            "INSERT INTO RegionUnit(RgnUnitID,RgnUnitType,ParentRgnID) VALUES(:RgnUnitID,:RgnUnitType,:ParentRgnID);");
        unit.Bind(":RgnUnitID", pUnit->m_nID);
        unit.Bind(":RgnUnitType", pUnit->m_nType);
        unit.Bind(":ParentRgnID", pUnit->m_nParentID);
        unit.ExecDML();
        tr.Commit();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::AddRgnUnit", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::UpdateRgnUnit(const CRgnUnitRecord& unit)
{
    CAutoLock lock(m_Lock);
    try {
        if (unit.m_nType == CRgnUnitRecord::TYPE_REGION) {
            CSqliteStmt stmt = m_ResDB.Prepare(
                "UPDATE Region SET RegionName = :RegionName,RegionRemark = :RegionRemark WHERE RegionID = :RegionID;");
            stmt.BindText(":RegionName", unit.m_strName);
            stmt.BindText(":RegionRemark", unit.m_strRemark);
            stmt.Bind(":RegionID", unit.m_nID);
            stmt.ExecDML();
        } else if (unit.m_nType == CRgnUnitRecord::TYPE_CHANNEL) {
            CSqliteStmt stmt = m_ResDB.Prepare("UPDATE Channel SET ChanName = :ChanName WHERE ChanID = :ChanID;");
            stmt.BindText(":ChanName", unit.m_strName);
            stmt.Bind(":ChanID", unit.m_nID);
            stmt.ExecDML();
        }
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateRgnUnit", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::DelRgnUnitByID(int nRgnUnitID)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteTransaction tr(m_ResDB);
        int type = -1;
        {
            CSqliteQuery q = m_ResDB.ExecQuery(
                Fmt("SELECT RgnUnitType FROM RegionUnit WHERE RgnUnitID = %d", nRgnUnitID).c_str());
            if (!q.Eof())
                type = q.GetInt(0);
        }
        if (type == CRgnUnitRecord::TYPE_REGION) {
            m_ResDB.ExecDML(Fmt("DELETE FROM Region WHERE RegionID = %d;", nRgnUnitID).c_str());
        } else if (type == CRgnUnitRecord::TYPE_CHANNEL) {
            m_ResDB.ExecDML(Fmt("DELETE from Channel WHERE ChanID = %d;", nRgnUnitID).c_str());
            m_ResDB.ExecDML(Fmt("DELETE from ChanRecord WHERE ChanID = %d;", nRgnUnitID).c_str());
        }
        m_ResDB.ExecDML(Fmt("DELETE from RegionUnit WHERE RgnUnitID = %d;", nRgnUnitID).c_str());
        tr.Commit();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::DelRgnUnitByID", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::GetRegionUnitByID(int nRgnUnitID, CRgnUnitRecord* pUnit)
{
    if (!pUnit)
        return FALSE;
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(Fmt("SELECT * FROM RegionUnit WHERE RgnUnitID = %d", nRgnUnitID).c_str());
        if (q.Eof())
            return FALSE;
        const int type = q.GetInt("RgnUnitType");
        const int parent = q.GetInt("ParentRgnID");
        CRgnUnitRecord unit;
        if (type == CRgnUnitRecord::TYPE_REGION) {
            CSqliteQuery r = m_ResDB.ExecQuery(Fmt("SELECT * FROM Region WHERE RegionID = %d", nRgnUnitID).c_str());
            if (r.Eof())
                return FALSE;
            unit.m_strName = r.GetText("RegionName");
            unit.m_strRemark = r.GetText("RegionRemark");
        } else if (type == CRgnUnitRecord::TYPE_CHANNEL) {
            CSqliteQuery c = m_ResDB.ExecQuery(Fmt("SELECT * FROM Channel WHERE ChanID = %d", nRgnUnitID).c_str());
            if (c.Eof())
                return FALSE;
            unit.m_strName = c.GetText("ChanName");
            unit.m_strDevID = c.GetText("DevID");
            unit.m_nChanIndex = c.GetInt("ChanIndex");
        } else {
            return FALSE;
        }
        unit.m_nID = nRgnUnitID;
        unit.m_nType = type;
        unit.m_nParentID = parent;
        *pUnit = unit;
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetRegionUnitByID", e);
    } catch (...) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::GetRegionUnitByID() fail,exception occurs"));
    }
    return FALSE;
}

BOOL CSQLiteResStore::IsRgnUnitExists(int nRgnUnitID)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT RgnUnitID FROM RegionUnit WHERE RgnUnitID = %d", nRgnUnitID).c_str());
        return q.Eof() ? FALSE : TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::IsRgnUnitExists", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::ClearInvalidRgnUnit(const std::list<int>& validIDs)
{
    std::vector<std::string> steps;
    if (validIDs.empty()) {
        steps = {"DELETE FROM RegionUnit;", "DELETE FROM Region;", "DELETE FROM Channel;", "DELETE FROM ChanRecord;"};
    } else {
        const std::string ids = JoinIDs(validIDs);
        steps = {"DELETE FROM RegionUnit WHERE RgnUnitID NOT IN (" + ids + ");",
                 "DELETE FROM Region     WHERE RegionID  NOT IN (" + ids + ");",
                 "DELETE FROM Channel    WHERE ChanID    NOT IN (" + ids + ");",
                 "DELETE FROM ChanRecord WHERE ChanID    NOT IN (" + ids + ");"};
    }
    CAutoLock lock(m_Lock);
    try {
        CSqliteTransaction tr(m_ResDB);
        for (const auto& sql : steps)
            m_ResDB.ExecDML(sql.c_str());
        tr.Commit();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::ClearInvalidRgnUnit", e);
    }
    return FALSE;
}

void CSQLiteResStore::GetAutoPlayChannels(std::list<int>& chanIDs)
{
    chanIDs.clear();
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(Fmt("SELECT ChanID FROM Channel WHERE AutoPlay = %d", 1).c_str());
        for (; !q.Eof(); q.NextRow())
            chanIDs.push_back(q.GetInt(0));
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetAutoPlayChannels", e);
    }
}

BOOL CSQLiteResStore::UpdateAutoPlayChannels(const std::list<int>& chanIDs)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteTransaction tr(m_ResDB);
        m_ResDB.ExecDML(Fmt("UPDATE Channel SET AutoPlay = %d", 0).c_str());
        if (!chanIDs.empty()) {
            const std::string sql = "UPDATE Channel SET AutoPlay = 1 WHERE ChanID in (" + JoinIDs(chanIDs) + ")";
            m_ResDB.ExecDML(sql.c_str());
        }
        tr.Commit();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateAutoPlayChannels", e);
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Users

namespace {

// The value to store for a user's password: a record read from the store and handed back keeps
// its hash record; anything typed is hashed. Empty when hashing failed.
QString StoredPasswordOf(const CUser& user)
{
    const QString pwd = user.GetPassword();
    if (user.IsStoredPassword() && vpwd::IsHashRecord(pwd))
        return pwd;
    return vpwd::HashUserPassword(pwd);
}

CUser UserFromRow(const CSqliteQuery& q)
{
    CUser user;
    user.SetUserName(q.GetText("UserName"));
    user.SetStoredPassword(q.GetText("UserPwd"));
    user.m_nLevel = q.GetInt("UserLevel");
    user.m_nState = q.GetInt("UserState");
    user.m_nPriviledge = q.GetInt("UserPriviledge");
    return user;
}

} // namespace

BOOL CSQLiteResStore::AddUser(const CUser& user)
{
    const QString pwd = vpwd::HashUserPassword(user.GetPassword());
    if (pwd.isEmpty()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::AddUser() fail,password hashing failed"));
        return FALSE;
    }
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "INSERT INTO UserInfo(UserName,UserPwd,UserLevel,UserState,UserPriviledge,AddDate) "
            "VALUES(:UserName,:UserPwd,:UserLevel,:UserState,:UserPriviledge,:AddDate);");
        stmt.BindText(":UserName", user.GetUserName());
        stmt.BindText(":UserPwd", pwd);
        stmt.Bind(":UserLevel", user.m_nLevel);
        stmt.Bind(":UserState", user.m_nState);
        stmt.Bind(":UserPriviledge", user.m_nPriviledge);
        stmt.Bind(":AddDate", vdb::OleNow());
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::AddUser", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::UpdateUser(const CUser& user)
{
    const QString pwd = StoredPasswordOf(user);
    if (pwd.isEmpty()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::UpdateUser() fail,password hashing failed"));
        return FALSE;
    }
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE UserInfo SET UserPwd = :UserPwd,UserLevel = :UserLevel,UserState = :UserState,"
            "UserPriviledge = :UserPriviledge WHERE UserName = :UserName;");
        stmt.BindText(":UserPwd", pwd);
        stmt.Bind(":UserLevel", user.m_nLevel);
        stmt.Bind(":UserState", user.m_nState);
        stmt.Bind(":UserPriviledge", user.m_nPriviledge);
        stmt.BindText(":UserName", user.GetUserName());
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateUser", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::ClearUser()
{
    CAutoLock lock(m_Lock);
    try {
        m_ResDB.ExecDML("DELETE FROM UserInfo");
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::ClearUser", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::GetUser(const QString& strName, std::list<CUser>& users)
{
    users.clear();
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "SELECT UserName,UserPwd,UserLevel,UserState,UserPriviledge FROM UserInfo WHERE UserName = :UserName");
        stmt.BindText(":UserName", strName);
        CSqliteQuery q = stmt.ExecQuery();
        for (; !q.Eof(); q.NextRow())
            users.push_back(UserFromRow(q));
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetUser", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::GetAutoLoginUser(CUser& curUser)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT UserName,UserPwd,UserLevel,UserState,UserPriviledge FROM UserInfo "
                "WHERE LoginMode = %d AND UserState = %d", 1, 0).c_str());
        if (q.Eof())
            return FALSE;
        curUser = UserFromRow(q);
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetAutoLoginUser", e);
    }
    return FALSE;
}

void CSQLiteResStore::GetRecentLoginUser(QStringList& names)
{
    names.clear();
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT UserName FROM UserInfo WHERE LastLoginDate IS NOT NULL "
                "ORDER BY LastLoginDate DESC LIMIT %d", 4).c_str());
        for (; !q.Eof(); q.NextRow())
            names.append(q.GetText(0));
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetRecentLoginUser", e);
    }
}

BOOL CSQLiteResStore::UpdateUserLoginTime(const QString& strName)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE UserInfo SET LastLoginDate = :LastLoginDate WHERE UserName = :UserName;");
        stmt.Bind(":LastLoginDate", vdb::OleNow());
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateUserLoginTime", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::UpdateUserLoginMode(const QString& strName, BOOL bAutoLogin)
{
    CAutoLock lock(m_Lock);
    try {
        m_ResDB.ExecDML(Fmt("UPDATE UserInfo SET LoginMode = %d", 0).c_str());
        if (bAutoLogin) {
            CSqliteStmt stmt = m_ResDB.Prepare("UPDATE UserInfo SET LoginMode = 1 WHERE UserName = :UserName;");
            stmt.BindText(":UserName", strName);
            stmt.ExecDML();
        }
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateUserLoginMode", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::IsSuperUserExist()
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT UserName FROM UserInfo WHERE UserLevel = %d and UserState = %d;", 2, 0).c_str());
        return q.Eof() ? FALSE : TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::IsSuperUserExist", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::QuerySuperUserExist(BOOL& bExist)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT UserName FROM UserInfo WHERE UserLevel = %d and UserState = %d;", 2, 0).c_str());
        bExist = q.Eof() ? FALSE : TRUE;
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::QuerySuperUserExist", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::ResetUsers(const CUser& user)
{
    const QString pwd = vpwd::HashUserPassword(user.GetPassword());
    if (pwd.isEmpty()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::ResetUsers() fail,password hashing failed"));
        return FALSE;
    }
    CAutoLock lock(m_Lock);
    try {
        CSqliteTransaction tr(m_ResDB);
        m_ResDB.ExecDML("DELETE FROM UserInfo");
        CSqliteStmt stmt = m_ResDB.Prepare(
            "INSERT INTO UserInfo(UserName,UserPwd,UserLevel,UserState,UserPriviledge,AddDate) "
            "VALUES(:UserName,:UserPwd,:UserLevel,:UserState,:UserPriviledge,:AddDate);");
        stmt.BindText(":UserName", user.GetUserName());
        stmt.BindText(":UserPwd", pwd);
        stmt.Bind(":UserLevel", user.m_nLevel);
        stmt.Bind(":UserState", user.m_nState);
        stmt.Bind(":UserPriviledge", user.m_nPriviledge);
        stmt.Bind(":AddDate", vdb::OleNow());
        stmt.ExecDML();
        tr.Commit();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::ResetUsers", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::DelUser(const QString& strName)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare("DELETE FROM UserInfo WHERE UserName = :UserName;");
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::DelUser", e);
    }
    return FALSE;
}

int CSQLiteResStore::GetUserCount()
{
    CAutoLock lock(m_Lock);
    try {
        return m_ResDB.ExecScalar("SELECT COUNT(*) FROM UserInfo");
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetUserCount", e);
    }
    return 0;
}

void CSQLiteResStore::GetAllUsers(std::list<CUser*>& users)
{
    users.clear();
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(
            "SELECT UserName,UserPwd,UserLevel,UserState,UserPriviledge FROM UserInfo ORDER BY UserNo");
        for (; !q.Eof(); q.NextRow())
            users.push_back(new CUser(UserFromRow(q)));
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetAllUsers", e);
    } catch (...) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::GetAllUsers() fail,exception occurs"));
    }
}

BOOL CSQLiteResStore::UpdateUserState(const QString& strName, int nState)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare("UPDATE UserInfo SET UserState = :UserState WHERE UserName = :UserName;");
        stmt.Bind(":UserState", nState);
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateUserState", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::UpdateUserPriviledge(const QString& strName, int nPriviledge)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE UserInfo SET UserPriviledge = :UserPriviledge WHERE UserName = :UserName;");
        stmt.Bind(":UserPriviledge", nPriviledge);
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateUserPriviledge", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::CheckUserPassword(const CUser& user, const QString& strTyped)
{
    const QString stored = user.GetPassword();
    if (!vpwd::VerifyUserPassword(stored, strTyped))
        return FALSE;
    if (vpwd::IsHashRecord(stored))
        return TRUE;
    // A legacy plain password: replace it by its hash record now that it is known to be right.
    const QString record = vpwd::HashUserPassword(strTyped);
    if (record.isEmpty())
        return TRUE;
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE UserInfo SET UserPwd = :NewPwd WHERE UserName = :UserName AND UserPwd = :OldPwd;");
        stmt.BindText(":NewPwd", record);
        stmt.BindText(":UserName", user.GetUserName());
        stmt.BindText(":OldPwd", stored);
        stmt.ExecDML();
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::CheckUserPassword", e);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Recording links

BOOL CSQLiteResStore::UpdateChanRecord(int nChanID, const std::list<CChanRecordInfo>& records)
{
    CAutoLock lock(m_Lock);
    try {
        // The old links go only together with the new ones being in place.
        CSqliteTransaction tr(m_ResDB);
        m_ResDB.ExecDML(Fmt("DELETE FROM ChanRecord WHERE ChanID = %d", nChanID).c_str());
        for (const auto& rec : records) {
            CSqliteStmt stmt = m_ResDB.Prepare(
                "INSERT INTO ChanRecord(ChanID,DvrID,DvrChan) VALUES(:ChanID,:DvrID,:DvrChan);");
            stmt.Bind(":ChanID", nChanID);
            stmt.BindText(":DvrID", rec.m_strDevID);
            stmt.Bind(":DvrChan", rec.m_nChanIndex);
            stmt.ExecDML();
        }
        tr.Commit();
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::UpdateChanRecord", e);
    }
    return FALSE;
}

void CSQLiteResStore::GetChanRecord(int nChanID, std::list<CChanRecordInfo>& records)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT DvrID,DvrChan FROM ChanRecord WHERE ChanID = %d ORDER BY Number", nChanID).c_str());
        for (; !q.Eof(); q.NextRow()) {
            CChanRecordInfo rec;
            rec.m_strDevID = q.GetText(0);
            rec.m_nChanIndex = q.GetInt(1);
            records.push_back(rec);
        }
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetChanRecord", e);
    }
}

// ---------------------------------------------------------------------------------------------
// Geography

void CSQLiteResStore::GetProvinces(CPlaceList& provinces)
{
    provinces.clear();
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_GeoDB.ExecQuery("SELECT ProvinceID,ProvinceName FROM Province ORDER BY ProvinceID ASC");
        for (; !q.Eof(); q.NextRow())
            provinces.emplace_back(q.GetInt(0), q.GetText(1));
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetProvinces", e);
    }
}

void CSQLiteResStore::GetCityByProID(int nProvinceID, CPlaceList& cities)
{
    cities.clear();
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_GeoDB.ExecQuery(
            Fmt("SELECT CityID,CityName FROM City WHERE ProvinceID = %d ORDER BY CityID ASC", nProvinceID).c_str());
        for (; !q.Eof(); q.NextRow())
            cities.emplace_back(q.GetInt(0), q.GetText(1));
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetCityByProID", e);
    }
}

QString CSQLiteResStore::GetProvinceName(int nProvinceID)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_GeoDB.ExecQuery(
            Fmt("SELECT ProvinceName FROM Province WHERE ProvinceID = %d", nProvinceID).c_str());
        if (!q.Eof())
            return q.GetText(0);
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetProvinceName", e);
    }
    return QString();
}

QString CSQLiteResStore::GetCityName(int nProvinceID, int nCityID)
{
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_GeoDB.ExecQuery(
            Fmt("SELECT CityName FROM City WHERE ProvinceID = %d AND CityID = %d", nProvinceID, nCityID).c_str());
        if (!q.Eof())
            return q.GetText(0);
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetCityName", e);
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Blacklist-match alarms

BOOL CSQLiteResStore::InsertSnapMatchAlarm(CMatchAlarmRecord* pAlarm, const QString& strDevID, int nChanIndex)
{
    if (!pAlarm || pAlarm->m_nType != ALARM_SNAP_MATCH)
        return FALSE;
    CAutoLock lock(m_Lock);
    try {
        CSqliteStmt stmt = m_ResDB.Prepare(vdb::kInsertSnapMatchAlarm);
        stmt.BindText(":DevID", strDevID);
        stmt.Bind(":ChanIndex", nChanIndex);
        stmt.Bind(":Similarity", double(pAlarm->m_fSimilarity));
        stmt.Bind(":SnapFacePicID", std::int64_t(pAlarm->m_dwSnapFacePicID));
        stmt.Bind(":RegisterID", pAlarm->m_nRegisterID);
        stmt.Bind(":GroupNo", pAlarm->m_nGroupNo);
        stmt.Bind(":ListType", int(pAlarm->m_byListType));
        stmt.Bind(":Name", vdb::FieldBytes(pAlarm->m_szName, sizeof(pAlarm->m_szName)));
        stmt.Bind(":BirthDate", vdb::FieldBytes(pAlarm->m_szBirthDate, sizeof(pAlarm->m_szBirthDate)));
        stmt.Bind(":Sex", int(pAlarm->m_bySex));
        stmt.Bind(":NativePlace", PackNativePlace(pAlarm->m_wPlace));
        stmt.Bind(":CertificateType", int(pAlarm->m_byCertType));
        stmt.Bind(":CertificateNumber", vdb::FieldBytes(pAlarm->m_szCertNumber, sizeof(pAlarm->m_szCertNumber)));
        stmt.BindBlob(":SnapFacePicData", pAlarm->m_SnapPic.m_pData.get(), int(pAlarm->m_SnapPic.m_nLength));
        stmt.BindBlob(":BlackListImageData", pAlarm->m_BlackListPic.m_pData.get(), int(pAlarm->m_BlackListPic.m_nLength));
        stmt.Bind(":AlarmTime", pAlarm->m_dtAlarmTime);
        stmt.ExecDML();
        pAlarm->m_nAlarmID = int(m_ResDB.LastRowId());
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::InsertSnapMatchAlarm", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::GetSnapMatchAlarmByID(int nAlarmID, CMatchAlarmRecord* pAlarm)
{
    if (!pAlarm)
        return FALSE;
    CAutoLock lock(m_Lock);
    try {
        CSqliteQuery q = m_ResDB.ExecQuery(Fmt("SELECT * FROM SnapMatchAlarm WHERE AlarmID = %d", nAlarmID).c_str());
        if (q.Eof())
            return FALSE;
        pAlarm->m_nAlarmID = q.GetInt("AlarmID");
        pAlarm->m_strDevID = q.GetText("DevID");
        pAlarm->m_nChannel = q.GetInt("ChanIndex");
        pAlarm->m_fSimilarity = float(q.GetFloat("Similarity"));
        pAlarm->m_dwSnapFacePicID = DWORD(q.GetInt64("SnapFacePicID"));
        pAlarm->m_nRegisterID = q.GetInt("RegisterID");
        pAlarm->m_nGroupNo = q.GetInt("GroupNo");
        pAlarm->m_byListType = BYTE(q.GetInt("ListType"));
        pAlarm->m_dtAlarmTime = q.GetFloat("AlarmTime");
        pAlarm->m_bTimeValid = TRUE;
        // Texts are cut to fit their fields, always zero-terminated.
        const std::string name = q.GetString("Name");
        vtext::CopyGbkField(pAlarm->m_szName, sizeof(pAlarm->m_szName), name.data(), name.size());
        const std::string birth = q.GetString("BirthDate");
        vtext::CopyGbkField(pAlarm->m_szBirthDate, sizeof(pAlarm->m_szBirthDate), birth.data(), birth.size());
        const std::string cert = q.GetString("CertificateNumber");
        vtext::CopyGbkField(pAlarm->m_szCertNumber, sizeof(pAlarm->m_szCertNumber), cert.data(), cert.size());
        pAlarm->m_bySex = BYTE(q.GetInt("Sex"));
        pAlarm->m_byCertType = BYTE(q.GetInt("CertificateType"));
        UnpackNativePlace(q.GetInt("NativePlace"), pAlarm->m_wPlace);

        int len = 0;
        const unsigned char* data = q.GetBlob("SnapFacePicData", len);
        if (!data || len <= 0)
            return FALSE;
        pAlarm->m_SnapPic.Assign(data, unsigned(len));
        data = q.GetBlob("BlackListImageData", len);
        if (!data || len <= 0)
            return FALSE;
        pAlarm->m_BlackListPic.Assign(data, unsigned(len));
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::GetSnapMatchAlarmByID", e);
    } catch (...) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::GetSnapMatchAlarmByID() Exception"));
    }
    return FALSE;
}

BOOL CSQLiteResStore::ClearSnapMatchAlarm()
{
    CAutoLock lock(m_Lock);
    try {
        m_ResDB.ExecDML("DELETE FROM SnapMatchAlarm;");
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::ClearSnapMatchAlarm", e);
    }
    return FALSE;
}

BOOL CSQLiteResStore::DelSnapMatchAlarmByID(int nAlarmID)
{
    CAutoLock lock(m_Lock);
    try {
        m_ResDB.ExecDML(Fmt("DELETE FROM SnapMatchAlarm WHERE AlarmID = %d", nAlarmID).c_str());
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::DelSnapMatchAlarmByID", e);
    }
    return FALSE;
}

void CPicBuffer::Assign(const void* data, unsigned len)
{
    if (!m_pData || m_nCapacity < len) {
        m_pData.reset();
        m_nCapacity = 0;
        m_pData.reset(new unsigned char[len]);
        m_nCapacity = len;
    }
    if (len)
        std::memcpy(m_pData.get(), data, len);
    m_nLength = len;
}
