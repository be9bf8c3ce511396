/*
 * Keeps the program's devices, regions and channels, users, recording links and match alarms in
 * ResStore.db, and reads place names from Geography.db. OpenConnection comes first: it opens both
 * files and makes the missing tables. Operations then share the one m_ResDB connection and take
 * m_Lock in turn, mostly through Locked, which hands back a fallback value when the guarded body
 * fails. Changes of several statements that belong together run in a transaction. A match alarm is
 * written at once when it can be, else it waits in m_pBacklog and is written by a later insert,
 * WriteBacklog or EndBacklog, under the same lock.
 */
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

using vdb::Fmt;

namespace {

// One minute in milliseconds: how long a statement waits for a lock another connection holds on
// the file before it fails. The waiting statement holds m_Lock, so other callers of the store wait
// with it.
constexpr int kBusyTimeoutMs = 60000;

// Builds the inside of an SQL IN list: {3, 7, 12} gives "3,7,12". An empty list gives an empty
// text, so the callers handle that case before they come here. The values are plain integers and
// need no quoting.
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

// An operation of the store: runs under its lock, guarded as vdb::Guarded does.
template <typename R, std::invocable Body>
R Locked(CCriticalSection& cs, const char* op, R fallback, Body&& body, const char* otherFail = nullptr,
         vdb::SourceLoc where = vdb::SourceLoc::current())
{
    // Taken before the guard is entered and released after it returns, so the handling of a
    // failure runs under the lock too. The default of where is worked out at the call, so it names
    // the calling operation and not this helper.
    CAutoLock lock(cs);
    return vdb::Guarded(op, std::move(fallback), std::forward<Body>(body), otherFail, where);
}

// The form for bodies without a result. The std::invocable constraint keeps the two forms apart:
// in a call such as GetAllDevices the body is followed by a text, which the first form would
// otherwise take as its Body. With no fallback value, a caller cannot tell an empty result from a
// failed read.
template <std::invocable Body>
void Locked(CCriticalSection& cs, const char* op, Body&& body, const char* otherFail = nullptr,
            vdb::SourceLoc where = vdb::SourceLoc::current())
{
    CAutoLock lock(cs);
    vdb::Guarded(op, std::forward<Body>(body), otherFail, where);
}

} // namespace

// A match alarm on its way into the store, with copies of its pictures while it waits.
struct CSQLiteResStore::CMatchWrite {
    // Carries the wait token too, which WriteKept needs for its report, and receives the row id
    // once the row is written.
    CMatchAlarmRecord record;
    QString strDevID;
    int nChanIndex = 0;
    // Counts the allocated capacity and not the picture lengths, because the capacity is the
    // memory a waiting alarm really holds.
    std::size_t Bytes() const { return record.m_SnapPic.m_nCapacity + record.m_BlackListPic.m_nCapacity; }
    // Its row is stored without its pictures.
    void DropPictures()
    {
        // New buffers take the place of the old ones: setting the lengths to 0 would keep the
        // memory allocated, and Bytes() would not go down.
        record.m_SnapPic = CPicBuffer();
        record.m_BlackListPic = CPicBuffer();
    }
};

// The backlog is made once here and not replaced, so the other methods use it without a null
// check. The constructor and the destructor stand below CMatchWrite because making and destroying
// the backlog need its full definition. The databases are opened later, by OpenConnection.
CSQLiteResStore::CSQLiteResStore()
    : m_pBacklog(std::make_unique<vdb::CWriteBacklog<CMatchWrite>>(QStringLiteral("人脸比对报警信息")))
{
}

// The backlog is ended by its writer (EndBacklog, at the alarm thread's end).
CSQLiteResStore::~CSQLiteResStore()
{
    // Waits for an operation still running, so that neither database is closed under it.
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
    // A copy in the data directory wins over the shipped one, even when it turns out to be
    // unreadable: there is no second try with the other file.
    if (QFileInfo(local).isFile())
        return local;
    // Returned without a look whether the file is there; OpenConnection checks that before it
    // opens it.
    return vpaths::Join(vpaths::ShareDir(), QStringLiteral("Geography.db"));
}

// FALSE when there is no data directory, the store cannot be opened or a table cannot be made. A
// missing or unreadable Geography.db is only logged, and the store works on without place names.
BOOL CSQLiteResStore::OpenConnection()
{
    CAutoLock lock(m_Lock);
    if (vpaths::DataDir().isEmpty())
        return FALSE;
    try {
        m_ResDB.Open(ResDbPath(), CSqliteDb::ReadWriteCreate);
        // Set before the journal mode is changed and the tables are checked, since both may meet a
        // lock that another connection holds.
        m_ResDB.SetBusyTimeout(kBusyTimeoutMs);
        // A file that is no database fails the table check below, which reports it.
        try {
            // With a write-ahead log, readers on other connections do not block the writer, nor
            // the writer them. The store works without it as well, so a refusal is logged and the
            // opening goes on.
            if (!m_ResDB.UseWriteAheadLog())
                XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::OpenConnection() write-ahead log not available"));
        } catch (const CSqliteError&) {
        }
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::OpenConnection", e);
        m_ResDB.Close();
        return FALSE;
    }
    // The place names ship with the program and are only read: a missing file is not made. The
    // file is read once here, so that one this account cannot read (a shared install's file
    // readable by its owner only) or that holds no place names is told once, at the start; the
    // place names then stay empty without a word each time they are asked for.
    const QString geo = GeoDbPath();
    try {
        if (QFileInfo(geo).isFile()) {
            m_GeoDB.Open(geo, CSqliteDb::ReadOnly);
            m_GeoDB.SetBusyTimeout(kBusyTimeoutMs);
            // SQLite reads the file only when the first statement runs, so a successful Open
            // proves little. Counting the provinces forces the read and fails when the table is
            // not there.
            m_GeoDB.ExecScalar("SELECT COUNT(*) FROM Province;");
        } else {
            XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::OpenConnection() Geography.db not found: %1").arg(geo));
        }
    } catch (const CSqliteError& e) {
        XLOG(LOG_EXCEPTION, vdb::FailText("CSQLiteResStore::OpenConnection", e) + QStringLiteral(",File = %1").arg(geo));
        // Closed so that IsOpen() is false from here on: the four place look-ups test it and
        // return empty results.
        m_GeoDB.Close();
    }
    // CreateTable takes m_Lock again while this method holds it, so the lock has to stay
    // re-entrant for the same thread.
    if (!CreateTable()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::CreateTable() fail"));
        return FALSE;
    }
    return TRUE;
}

// Looks up each table of kResStoreTables in sqlite_master and makes those that are missing. A
// table that exists is left as it is, so a column added to its SQL does not reach a store made
// earlier. The tables are made one by one without a common transaction: after a failure those
// already made stay, and the next start goes on with the rest.
BOOL CSQLiteResStore::CreateTable()
{
    return Locked(m_Lock, "CSQLiteResStore::CreateTable", FALSE, [&] {
        for (const auto& table : vdb::kResStoreTables) {
            const std::string sql = Fmt("select count(*) from sqlite_master where type='table' and name='%s'", table.name);
            if (m_ResDB.ExecScalar(sql.c_str()) == 0)
                m_ResDB.ExecDML(table.sql);
        }
        return TRUE;
    }, "CSQLiteResStore::CreateTable() fail,unknown exception");
}

// The lock is held for the BEGIN alone, while the transaction stays open on the shared connection
// until EndTransaction. Statements that other threads run through m_ResDB in between become part
// of it.
BOOL CSQLiteResStore::BeginTransaction()
{
    return Locked(m_Lock, "CSQLiteResStore::BeginTransaction", FALSE, [&] {
        m_ResDB.ExecDML("BEGIN TRANSACTION;");
        return TRUE;
    });
}

// FALSE means that nothing changed since BeginTransaction was kept. It does not go through Locked
// because a failed commit needs a step of its own, the rollback.
BOOL CSQLiteResStore::EndTransaction()
{
    CAutoLock lock(m_Lock);
    try {
        m_ResDB.ExecDML("COMMIT TRANSACTION;");
        return TRUE;
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteResStore::EndTransaction", e);
        // A COMMIT that fails, for example because the file is busy, can leave the transaction
        // open. Without the rollback the next BEGIN would fail, and later writes would join the
        // old transaction.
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
    // Done before the lock is taken, so that protecting the password does not hold up other
    // operations.
    const QString pwd = vpwd::ProtectDevicePassword(pDevice->m_strPwd, &protectedOk);
    if (!protectedOk) {
        // Never fall back to storing the plain password.
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::AddDevice() fail,password protection unavailable"));
        return FALSE;
    }
    return Locked(m_Lock, "CSQLiteResStore::AddDevice", FALSE, [&] {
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
        // GetAllDevices sorts by this time, so devices are listed in the order they were added.
        // UpdateDevice leaves it alone.
        stmt.Bind(":AddDate", vdb::OleNow());
        stmt.ExecDML();
        return TRUE;
    });
}

// Changes the name and the remark only; address, port, login and channel numbers stay as AddDevice
// stored them. An unknown DevID matches no row and still returns TRUE.
BOOL CSQLiteResStore::UpdateDevice(const CDeviceRecord& device)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateDevice", FALSE, [&] {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE Device SET DevName = :DevName,DevRemark = :DevRemark WHERE DevID = :DevID;");
        stmt.BindText(":DevName", device.m_strDevName);
        stmt.BindText(":DevRemark", device.m_strRemark);
        stmt.BindText(":DevID", device.m_strDevID);
        stmt.ExecDML();
        return TRUE;
    });
}

BOOL CSQLiteResStore::DelDeviceByID(const QString& strDevID)
{
    // The order matters: the first step finds the device's region units through its Channel rows,
    // which the second step deletes. The other way round the subquery would find no channel, and
    // the units would stay behind. The last step drops the recording links that point to this
    // device, whichever channel they belong to.
    static const char* const steps[] = {
        "DELETE FROM RegionUnit WHERE RgnUnitID IN (SELECT ChanID FROM Channel WHERE DevID = :DevID);",
        "DELETE FROM Channel WHERE DevID = :DevID;",
        "DELETE FROM Device WHERE DevID = :DevID;",
        "DELETE FROM ChanRecord WHERE DvrID = :DevID;",
    };
    return Locked(m_Lock, "CSQLiteResStore::DelDeviceByID", FALSE, [&] {
        // All or nothing: a device never stays half deleted.
        CSqliteTransaction tr(m_ResDB);
        for (const char* sql : steps) {
            CSqliteStmt stmt = m_ResDB.Prepare(sql);
            // Each of the steps names its parameter :DevID, so this one bind serves them all; a
            // step added to the list has to do the same.
            stmt.BindText(":DevID", strDevID);
            stmt.ExecDML();
        }
        tr.Commit();
        return TRUE;
    });
}

// Adds to devices without clearing it first, so a caller that wants only the stored devices passes
// an empty vector.
void CSQLiteResStore::GetAllDevices(std::vector<CDeviceRecord>& devices)
{
    Locked(m_Lock, "CSQLiteResStore::GetAllDevices", [&] {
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
            // An unreadable password is no reason to leave the device out: it is logged and the
            // device is still listed, so that the user can see it.
            if (!ok)
                XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::GetAllDevices() password of device %1 cannot be read")
                                        .arg(dev.m_strDevID));
            dev.m_nDevType = q.GetInt("DevType");
            dev.m_nAnalogChanNum = q.GetInt("DevAnalogChanNum");
            dev.m_nStartAnalogChanNo = q.GetInt("DevStartAnalogChanNo");
            dev.m_nIpChanNum = q.GetInt("DevIpChanNum");
            dev.m_nStartIpChanNo = q.GetInt("DevStartIpChanNo");
            dev.m_strRemark = q.GetText("DevRemark");
            // Not a column but worked out from the stored count: 32 IP channels give TRUE, 0 gives
            // FALSE.
            dev.m_bIpChanInfoKnown = dev.m_nIpChanNum > 0 ? TRUE : FALSE;
            devices.push_back(std::move(dev));
        }
    }, "CSQLiteResStore::GetAllDevices() fail exception occurs");
}

// Finds the channel by its device and its index there, not by ChanID. FALSE stands for no such
// channel as well as for a failed read; without a row pChannel is left as it was.
BOOL CSQLiteResStore::GetChannel(const QString& strDevID, int nChanIndex, CChannelRecord* pChannel)
{
    if (!pChannel)
        return FALSE;
    return Locked(m_Lock, "CSQLiteResStore::GetChannel", FALSE, [&] {
        // Asked for every alarm (which monitoring point it belongs to): kept prepared.
        CSqliteStmt stmt = m_ResDB.PrepareCached(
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
    });
}

// ---------------------------------------------------------------------------------------------
// Region units

int CSQLiteResStore::GetAvailableRgnUnitID()
{
    // The generator table holds one row with the next free id. Reading and raising it in one
    // transaction keeps two calls from getting the same id. On an empty table the first call
    // inserts 0, returns 0 and leaves 1; the next returns 1 and leaves 2. An id that is handed out
    // and then not used leaves a gap. A failure gives -1.
    return Locked(m_Lock, "CSQLiteResStore::GetAvailableRgnUnitID", -1, [&] {
        CSqliteTransaction tr(m_ResDB);
        int id = 0;
        {
            // The inner block ends the read before the row is changed and the transaction
            // committed.
            CSqliteQuery q = m_ResDB.ExecQuery("SELECT RgnUnitID FROM RgnUnitID_Generator;");
            if (q.Eof()) {
                m_ResDB.ExecDML(Fmt("INSERT INTO RgnUnitID_Generator(RgnUnitID) VALUES(%d)", 0).c_str());
                id = 0;
            } else {
                id = q.GetInt(0);
            }
        }
        // No WHERE is needed as the table has a single row; a second row would be overwritten with
        // the same number.
        m_ResDB.ExecDML(Fmt("UPDATE RgnUnitID_Generator SET RgnUnitID = %d", id + 1).c_str());
        tr.Commit();
        return id;
    });
}

// Writes two rows under the same id: the details in Region or Channel, and the place in the tree
// in RegionUnit. The transaction keeps one from being stored without the other. The caller sets
// m_nID beforehand; no id is assigned here.
BOOL CSQLiteResStore::AddRgnUnit(const CRgnUnitRecord* pUnit)
{
    if (!pUnit)
        return FALSE;
    return Locked(m_Lock, "CSQLiteResStore::AddRgnUnit", FALSE, [&] {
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
    });
}

// One statement at most runs, so no transaction is needed. The parent, and a channel's device and
// index, are not changed here, and a channel's remark is not stored. A unit of another type, or an
// id without a row, changes nothing and still returns TRUE.
BOOL CSQLiteResStore::UpdateRgnUnit(const CRgnUnitRecord& unit)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateRgnUnit", FALSE, [&] {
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
    });
}

// The type decides which detail table to clean, and it is known only from the RegionUnit row, so
// that row is read first and deleted last. A channel takes its recording links with it. Units that
// name a deleted region as their parent are not touched.
BOOL CSQLiteResStore::DelRgnUnitByID(int nRgnUnitID)
{
    return Locked(m_Lock, "CSQLiteResStore::DelRgnUnitByID", FALSE, [&] {
        CSqliteTransaction tr(m_ResDB);
        // Stays -1 when the unit has no RegionUnit row; the detail tables are then left alone.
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
    });
}

// Reads the RegionUnit row for type and parent, then the Region or Channel row of the same id for
// the rest. FALSE when either row is missing or the type is neither of the two.
BOOL CSQLiteResStore::GetRegionUnitByID(int nRgnUnitID, CRgnUnitRecord* pUnit)
{
    if (!pUnit)
        return FALSE;
    return Locked(m_Lock, "CSQLiteResStore::GetRegionUnitByID", FALSE, [&] {
        CSqliteQuery q = m_ResDB.ExecQuery(Fmt("SELECT * FROM RegionUnit WHERE RgnUnitID = %d", nRgnUnitID).c_str());
        if (q.Eof())
            return FALSE;
        const int type = q.GetInt("RgnUnitType");
        const int parent = q.GetInt("ParentRgnID");
        // Filled on the side and copied out only when complete, so that pUnit keeps its old
        // contents on every FALSE.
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
    }, "CSQLiteResStore::GetRegionUnitByID() fail,exception occurs");
}

// FALSE also when the read failed, so it is no proof that the id is free.
BOOL CSQLiteResStore::IsRgnUnitExists(int nRgnUnitID)
{
    return Locked(m_Lock, "CSQLiteResStore::IsRgnUnitExists", FALSE, [&] {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT RgnUnitID FROM RegionUnit WHERE RgnUnitID = %d", nRgnUnitID).c_str());
        return q.Eof() ? FALSE : TRUE;
    });
}

// Removes whatever the list does not name: with {4, 9} only the rows of units 4 and 9 remain in
// the four tables.
BOOL CSQLiteResStore::ClearInvalidRgnUnit(const std::list<int>& validIDs)
{
    std::vector<std::string> steps;
    // An empty list means that no unit is valid, and everything is deleted. A caller that failed
    // to gather its ids must therefore not pass the empty list on.
    if (validIDs.empty()) {
        steps = {"DELETE FROM RegionUnit;", "DELETE FROM Region;", "DELETE FROM Channel;", "DELETE FROM ChanRecord;"};
    } else {
        const std::string ids = JoinIDs(validIDs);
        steps = {"DELETE FROM RegionUnit WHERE RgnUnitID NOT IN (" + ids + ");",
                 "DELETE FROM Region     WHERE RegionID  NOT IN (" + ids + ");",
                 "DELETE FROM Channel    WHERE ChanID    NOT IN (" + ids + ");",
                 "DELETE FROM ChanRecord WHERE ChanID    NOT IN (" + ids + ");"};
    }
    return Locked(m_Lock, "CSQLiteResStore::ClearInvalidRgnUnit", FALSE, [&] {
        CSqliteTransaction tr(m_ResDB);
        for (const auto& sql : steps)
            m_ResDB.ExecDML(sql.c_str());
        tr.Commit();
        return TRUE;
    });
}

// Reads the marks UpdateAutoPlayChannels sets. The query has no ORDER BY, so the order of the ids
// is not to be relied on.
void CSQLiteResStore::GetAutoPlayChannels(std::list<int>& chanIDs)
{
    chanIDs.clear();
    Locked(m_Lock, "CSQLiteResStore::GetAutoPlayChannels", [&] {
        CSqliteQuery q = m_ResDB.ExecQuery(Fmt("SELECT ChanID FROM Channel WHERE AutoPlay = %d", 1).c_str());
        for (; !q.Eof(); q.NextRow())
            chanIDs.push_back(q.GetInt(0));
    });
}

BOOL CSQLiteResStore::UpdateAutoPlayChannels(const std::list<int>& chanIDs)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateAutoPlayChannels", FALSE, [&] {
        CSqliteTransaction tr(m_ResDB);
        // All marks are cleared first, then the listed channels are marked, so the list replaces
        // the earlier choice and an empty one leaves no channel marked. The transaction brings the
        // old marks back when the second step fails.
        m_ResDB.ExecDML(Fmt("UPDATE Channel SET AutoPlay = %d", 0).c_str());
        if (!chanIDs.empty()) {
            const std::string sql = "UPDATE Channel SET AutoPlay = 1 WHERE ChanID in (" + JoinIDs(chanIDs) + ")";
            m_ResDB.ExecDML(sql.c_str());
        }
        tr.Commit();
        return TRUE;
    });
}

// ---------------------------------------------------------------------------------------------
// Users

namespace {

// The value to store for a user's password: a record read from the store and handed back keeps
// its hash record; anything typed is hashed. Empty when hashing failed.
QString StoredPasswordOf(const CUser& user)
{
    const QString pwd = user.GetPassword();
    // Both conditions are needed. A typed password that merely looks like a hash record lacks the
    // stored flag and is hashed like any other; a plain password read from an old row has the flag
    // but is no hash record, so it is hashed as well.
    if (user.IsStoredPassword() && vpwd::IsHashRecord(pwd))
        return pwd;
    return vpwd::HashUserPassword(pwd);
}

// Reads the current row by column name, so each query used with it has to select these five
// columns.
CUser UserFromRow(const CSqliteQuery& q)
{
    CUser user;
    user.SetUserName(q.GetText("UserName"));
    // Marks the password as one read from the store; StoredPasswordOf relies on this to avoid
    // hashing a hash.
    user.SetStoredPassword(q.GetText("UserPwd"));
    user.m_nLevel = q.GetInt("UserLevel");
    user.m_nState = q.GetInt("UserState");
    user.m_nPriviledge = q.GetInt("UserPriviledge");
    return user;
}

// Adds the user with its password as stored (pwd) and the time of now.
void InsertUser(CSqliteDb& db, const CUser& user, const QString& pwd)
{
    // Takes the password apart from the user because user.GetPassword() may still be the typed
    // text. There is no lock or guard here: the callers hold the lock, and an error goes up to
    // them so that a transaction is not committed.
    CSqliteStmt stmt = db.Prepare(
        "INSERT INTO UserInfo(UserName,UserPwd,UserLevel,UserState,UserPriviledge,AddDate) "
        "VALUES(:UserName,:UserPwd,:UserLevel,:UserState,:UserPriviledge,:AddDate);");
    stmt.BindText(":UserName", user.GetUserName());
    stmt.BindText(":UserPwd", pwd);
    stmt.Bind(":UserLevel", user.m_nLevel);
    stmt.Bind(":UserState", user.m_nState);
    stmt.Bind(":UserPriviledge", user.m_nPriviledge);
    stmt.Bind(":AddDate", vdb::OleNow());
    stmt.ExecDML();
}

} // namespace

// The password in user has to be the plain one: it is hashed here in any case, unlike in
// UpdateUser, which keeps a hash record that came from the store.
BOOL CSQLiteResStore::AddUser(const CUser& user)
{
    const QString pwd = vpwd::HashUserPassword(user.GetPassword());
    if (pwd.isEmpty()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::AddUser() fail,password hashing failed"));
        return FALSE;
    }
    return Locked(m_Lock, "CSQLiteResStore::AddUser", FALSE, [&] {
        InsertUser(m_ResDB, user, pwd);
        return TRUE;
    });
}

// The row is found by its name, so a user cannot be renamed here. An unknown name changes no row
// and still returns TRUE.
BOOL CSQLiteResStore::UpdateUser(const CUser& user)
{
    const QString pwd = StoredPasswordOf(user);
    if (pwd.isEmpty()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::UpdateUser() fail,password hashing failed"));
        return FALSE;
    }
    return Locked(m_Lock, "CSQLiteResStore::UpdateUser", FALSE, [&] {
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
    });
}

BOOL CSQLiteResStore::ClearUser()
{
    return Locked(m_Lock, "CSQLiteResStore::ClearUser", FALSE, [&] {
        m_ResDB.ExecDML("DELETE FROM UserInfo");
        return TRUE;
    });
}

// TRUE with an empty list means that there is no such user; FALSE means that the read failed.
BOOL CSQLiteResStore::GetUser(const QString& strName, std::list<CUser>& users)
{
    users.clear();
    return Locked(m_Lock, "CSQLiteResStore::GetUser", FALSE, [&] {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "SELECT UserName,UserPwd,UserLevel,UserState,UserPriviledge FROM UserInfo WHERE UserName = :UserName");
        stmt.BindText(":UserName", strName);
        CSqliteQuery q = stmt.ExecQuery();
        for (; !q.Eof(); q.NextRow())
            users.push_back(UserFromRow(q));
        return TRUE;
    });
}

BOOL CSQLiteResStore::GetAutoLoginUser(CUser& curUser)
{
    return Locked(m_Lock, "CSQLiteResStore::GetAutoLoginUser", FALSE, [&] {
        // The user has to carry the automatic login mark (1) and be enabled (state 0), so a user
        // disabled after being marked is not logged in. Without a match curUser is left as it was.
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT UserName,UserPwd,UserLevel,UserState,UserPriviledge FROM UserInfo "
                "WHERE LoginMode = %d AND UserState = %d", 1, 0).c_str());
        if (q.Eof())
            return FALSE;
        curUser = UserFromRow(q);
        return TRUE;
    });
}

void CSQLiteResStore::GetRecentLoginUser(QStringList& names)
{
    names.clear();
    Locked(m_Lock, "CSQLiteResStore::GetRecentLoginUser", [&] {
        // At most the four latest names, the newest login first. Users who have not logged in yet
        // have no LastLoginDate and are left out.
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT UserName FROM UserInfo WHERE LastLoginDate IS NOT NULL "
                "ORDER BY LastLoginDate DESC LIMIT %d", 4).c_str());
        for (; !q.Eof(); q.NextRow())
            names.append(q.GetText(0));
    });
}

BOOL CSQLiteResStore::UpdateUserLoginTime(const QString& strName)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateUserLoginTime", FALSE, [&] {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE UserInfo SET LastLoginDate = :LastLoginDate WHERE UserName = :UserName;");
        stmt.Bind(":LastLoginDate", vdb::OleNow());
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    });
}

// With bAutoLogin FALSE the mark is cleared for all users, whatever strName says, and nobody logs
// in automatically afterwards.
BOOL CSQLiteResStore::UpdateUserLoginMode(const QString& strName, BOOL bAutoLogin)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateUserLoginMode", FALSE, [&] {
        // At most one user logs in automatically: clearing the marks and setting the new one
        // succeed or fail together.
        CSqliteTransaction tr(m_ResDB);
        m_ResDB.ExecDML(Fmt("UPDATE UserInfo SET LoginMode = %d", 0).c_str());
        if (bAutoLogin) {
            CSqliteStmt stmt = m_ResDB.Prepare("UPDATE UserInfo SET LoginMode = 1 WHERE UserName = :UserName;");
            stmt.BindText(":UserName", strName);
            stmt.ExecDML();
        }
        tr.Commit();
        return TRUE;
    });
}

namespace {

// Whether an enabled super user is in the store.
bool HasEnabledSuperUser(CSqliteDb& db)
{
    // Level 2 and state 0 have to meet in one row: a disabled super user does not count, nor does
    // an enabled user of another level.
    CSqliteQuery q = db.ExecQuery(
        Fmt("SELECT UserName FROM UserInfo WHERE UserLevel = %d and UserState = %d;", 2, 0).c_str());
    return !q.Eof();
}

} // namespace

// FALSE also when the store could not be read. A caller that acts on there being no super user
// asks QuerySuperUserExist, which tells the two apart.
BOOL CSQLiteResStore::IsSuperUserExist()
{
    return Locked(m_Lock, "CSQLiteResStore::IsSuperUserExist", FALSE, [&] {
        return HasEnabledSuperUser(m_ResDB) ? TRUE : FALSE;
    });
}

// The return value says whether the read worked, bExist what it found. bExist is written only when
// TRUE is returned.
BOOL CSQLiteResStore::QuerySuperUserExist(BOOL& bExist)
{
    return Locked(m_Lock, "CSQLiteResStore::QuerySuperUserExist", FALSE, [&] {
        bExist = HasEnabledSuperUser(m_ResDB) ? TRUE : FALSE;
        return TRUE;
    });
}

// Leaves the given user as the only one. The password is hashed before anything is deleted, and
// deleting and adding share a transaction, so a failure at any step keeps the old users instead of
// leaving a store nobody can log in to.
BOOL CSQLiteResStore::ResetUsers(const CUser& user)
{
    const QString pwd = vpwd::HashUserPassword(user.GetPassword());
    if (pwd.isEmpty()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteResStore::ResetUsers() fail,password hashing failed"));
        return FALSE;
    }
    return Locked(m_Lock, "CSQLiteResStore::ResetUsers", FALSE, [&] {
        CSqliteTransaction tr(m_ResDB);
        m_ResDB.ExecDML("DELETE FROM UserInfo");
        InsertUser(m_ResDB, user, pwd);
        tr.Commit();
        return TRUE;
    });
}

BOOL CSQLiteResStore::DelUser(const QString& strName)
{
    return Locked(m_Lock, "CSQLiteResStore::DelUser", FALSE, [&] {
        CSqliteStmt stmt = m_ResDB.Prepare("DELETE FROM UserInfo WHERE UserName = :UserName;");
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    });
}

// Gives 0 for a failed read as well as for an empty table.
int CSQLiteResStore::GetUserCount()
{
    return Locked(m_Lock, "CSQLiteResStore::GetUserCount", 0, [&] {
        return m_ResDB.ExecScalar("SELECT COUNT(*) FROM UserInfo");
    });
}

// The caller owns the objects put into the list and deletes them. The clear() at the start drops
// the pointers only, so objects from an earlier call have to be deleted before the list is passed
// in again.
void CSQLiteResStore::GetAllUsers(std::list<CUser*>& users)
{
    users.clear();
    Locked(m_Lock, "CSQLiteResStore::GetAllUsers", [&] {
        CSqliteQuery q = m_ResDB.ExecQuery(
            "SELECT UserName,UserPwd,UserLevel,UserState,UserPriviledge FROM UserInfo ORDER BY UserNo");
        for (; !q.Eof(); q.NextRow())
            users.push_back(new CUser(UserFromRow(q)));
    }, "CSQLiteResStore::GetAllUsers() fail,exception occurs");
}

// State 0 is the one that GetAutoLoginUser and the super user check accept as enabled; the value
// is stored without a range check.
BOOL CSQLiteResStore::UpdateUserState(const QString& strName, int nState)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateUserState", FALSE, [&] {
        CSqliteStmt stmt = m_ResDB.Prepare("UPDATE UserInfo SET UserState = :UserState WHERE UserName = :UserName;");
        stmt.Bind(":UserState", nState);
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    });
}

BOOL CSQLiteResStore::UpdateUserPriviledge(const QString& strName, int nPriviledge)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateUserPriviledge", FALSE, [&] {
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE UserInfo SET UserPriviledge = :UserPriviledge WHERE UserName = :UserName;");
        stmt.Bind(":UserPriviledge", nPriviledge);
        stmt.BindText(":UserName", strName);
        stmt.ExecDML();
        return TRUE;
    });
}

// Checks the typed text against the password held in user, as it was when that record was read,
// and not against the row as it is now.
BOOL CSQLiteResStore::CheckUserPassword(const CUser& user, const QString& strTyped)
{
    const QString stored = user.GetPassword();
    if (!vpwd::VerifyUserPassword(stored, strTyped))
        return FALSE;
    if (vpwd::IsHashRecord(stored))
        return TRUE;
    // A legacy plain password: replace it by its hash record now that it is known to be right.
    const QString record = vpwd::HashUserPassword(strTyped);
    // The password was right, so the login succeeds even though no hash could be made. The plain
    // value stays in the row, and the next check tries again.
    if (record.isEmpty())
        return TRUE;
    Locked(m_Lock, "CSQLiteResStore::CheckUserPassword", [&] {
        // The old value in the WHERE lets the update through only while the row still holds what
        // was just verified; a password changed in the meantime is not overwritten.
        CSqliteStmt stmt = m_ResDB.Prepare(
            "UPDATE UserInfo SET UserPwd = :NewPwd WHERE UserName = :UserName AND UserPwd = :OldPwd;");
        stmt.BindText(":NewPwd", record);
        stmt.BindText(":UserName", user.GetUserName());
        stmt.BindText(":OldPwd", stored);
        stmt.ExecDML();
    });
    // The result rests on the verification alone, so a failed update does not turn the user away.
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Recording links

BOOL CSQLiteResStore::UpdateChanRecord(int nChanID, const std::list<CChanRecordInfo>& records)
{
    return Locked(m_Lock, "CSQLiteResStore::UpdateChanRecord", FALSE, [&] {
        // The old links go only together with the new ones being in place.
        CSqliteTransaction tr(m_ResDB);
        // The list replaces the channel's links as a whole; an empty list leaves the channel
        // without any.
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
    });
}

// Adds to records without clearing it. The rows come in the order of their Number column, which
// UpdateChanRecord does not set itself.
void CSQLiteResStore::GetChanRecord(int nChanID, std::list<CChanRecordInfo>& records)
{
    Locked(m_Lock, "CSQLiteResStore::GetChanRecord", [&] {
        CSqliteQuery q = m_ResDB.ExecQuery(
            Fmt("SELECT DvrID,DvrChan FROM ChanRecord WHERE ChanID = %d ORDER BY Number", nChanID).c_str());
        for (; !q.Eof(); q.NextRow()) {
            CChanRecordInfo rec;
            rec.m_strDevID = q.GetText(0);
            rec.m_nChanIndex = q.GetInt(1);
            records.push_back(rec);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Geography

namespace {

// (id, name) pairs of the first two columns of the rows of sql.
void ReadPlaces(CSqliteDb& db, const std::string& sql, CPlaceList& places)
{
    // Reads by position: the id has to be the first selected column and the name the second.
    // Errors go up to the guard of the calling operation.
    CSqliteQuery q = db.ExecQuery(sql.c_str());
    for (; !q.Eof(); q.NextRow())
        places.emplace_back(q.GetInt(0), q.GetText(1));
}

// The first column of the first row of sql; empty without rows.
QString ReadName(CSqliteDb& db, const std::string& sql)
{
    CSqliteQuery q = db.ExecQuery(sql.c_str());
    if (!q.Eof())
        return q.GetText(0);
    return QString();
}

} // namespace

void CSQLiteResStore::GetProvinces(CPlaceList& provinces)
{
    provinces.clear();
    Locked(m_Lock, "CSQLiteResStore::GetProvinces", [&] {
        // Not open when the file was missing or unreadable at the start. Returning here keeps the
        // list empty without running into an error, and so without a log entry, on each call.
        if (!m_GeoDB.IsOpen())
            return;
        ReadPlaces(m_GeoDB, "SELECT ProvinceID,ProvinceName FROM Province ORDER BY ProvinceID ASC", provinces);
    });
}

void CSQLiteResStore::GetCityByProID(int nProvinceID, CPlaceList& cities)
{
    cities.clear();
    Locked(m_Lock, "CSQLiteResStore::GetCityByProID", [&] {
        if (!m_GeoDB.IsOpen())
            return;
        ReadPlaces(m_GeoDB, Fmt("SELECT CityID,CityName FROM City WHERE ProvinceID = %d ORDER BY CityID ASC", nProvinceID),
                   cities);
    });
}

QString CSQLiteResStore::GetProvinceName(int nProvinceID)
{
    return Locked(m_Lock, "CSQLiteResStore::GetProvinceName", QString(), [&] {
        // The return type of the body is deduced, so both returns have to give a QString; a bare
        // text literal here would not compile with the other one.
        if (!m_GeoDB.IsOpen())
            return QString();
        return ReadName(m_GeoDB, Fmt("SELECT ProvinceName FROM Province WHERE ProvinceID = %d", nProvinceID));
    });
}

QString CSQLiteResStore::GetCityName(int nProvinceID, int nCityID)
{
    return Locked(m_Lock, "CSQLiteResStore::GetCityName", QString(), [&] {
        if (!m_GeoDB.IsOpen())
            return QString();
        // Asks for both ids, so a city id combined with another province's id does not fetch that
        // city's name by its id alone.
        return ReadName(m_GeoDB,
                        Fmt("SELECT CityName FROM City WHERE ProvinceID = %d AND CityID = %d", nProvinceID, nCityID));
    });
}

// ---------------------------------------------------------------------------------------------
// Blacklist-match alarms

BOOL CSQLiteResStore::InsertSnapMatchAlarm(CMatchAlarmRecord* pAlarm, const QString& strDevID, int nChanIndex,
                                          bool* pDeferred)
{
    // Reset before the first return, so that FALSE with a false flag reliably means that the alarm
    // is not kept for later.
    if (pDeferred)
        *pDeferred = false;
    if (!pAlarm || pAlarm->m_nType != ALARM_SNAP_MATCH)
        return FALSE;
    // 0 stands for an alarm that does not wait. Clearing it matters when the caller reuses a
    // record that carried a token before.
    pAlarm->m_nWaitToken = 0;
    // Held over the writing of the waiting alarms, this alarm's own attempt and its keeping, so
    // that no alarm of another thread slips in between and breaks the order.
    CAutoLock lock(m_Lock);
    // The alarms kept earlier go first: the rows keep the order the alarms came in.
    m_pBacklog->WriteWhenDue(false, [this](CMatchWrite& w) { return WriteKept(w); });
    // While older alarms wait, this one is not even tried but treated as Later and put behind
    // them. If A and B wait on a full disk and C comes, C is kept third, though a smaller row
    // might have fitted.
    const vdb::WriteAttempt attempt = m_pBacklog->Empty() ? WriteMatchAlarm(*pAlarm, strDevID, nChanIndex)
                                                          : vdb::WriteAttempt{vdb::WriteOutcome::Later, {}};
    if (attempt.outcome == vdb::WriteOutcome::Stored)
        return TRUE;
    // An outcome that is neither Stored nor Later is a lasting failure: the alarm is not kept, and
    // the caller gets FALSE with the flag still false.
    if (attempt.outcome == vdb::WriteOutcome::Later) {
        // Raised before use, so the first token is 1 and 0 stays free for not waiting. It has to
        // be set before the record is copied below, or the kept copy would later be reported
        // without its token.
        pAlarm->m_nWaitToken = ++m_nLastWaitToken;
        CMatchWrite kept;
        kept.record = *pAlarm;
        kept.strDevID = strDevID;
        kept.nChanIndex = nChanIndex;
        m_pBacklog->Keep(std::move(kept), attempt.why, [](CMatchWrite&) {});
        if (pDeferred)
            *pDeferred = true;
    }
    return FALSE;
}

// Writes with the lock already held by the caller. An alarm that still cannot be written is not
// reported.
vdb::WriteAttempt CSQLiteResStore::WriteKept(CMatchWrite& alarm)
{
    const vdb::WriteAttempt attempt = WriteMatchAlarm(alarm.record, alarm.strDevID, alarm.nChanIndex);
    // The row id is the one WriteMatchAlarm has just put into the record. The last field stays
    // empty because a match alarm has its pictures in the row and no picture file. The function is
    // called with m_Lock held, so it should be quick and not wait for a thread that needs the
    // store.
    if (attempt.outcome == vdb::WriteOutcome::Stored && m_fnWrittenLate)
        m_fnWrittenLate({ALARM_SNAP_MATCH, alarm.record.m_nWaitToken, alarm.record.m_nAlarmID, {}});
    return attempt;
}

void CSQLiteResStore::SetWrittenLateFn(vdb::WrittenLateFn fn)
{
    // Under the lock, so that the function is not exchanged while WriteKept is calling it.
    CAutoLock lock(m_Lock);
    m_fnWrittenLate = std::move(fn);
}

// Needs m_Lock held by the caller. Stored means that the row is in; Later means that the error may
// pass, so the alarm can be tried again unchanged; any other error is thrown on to the guard,
// which returns the default WriteAttempt.
vdb::WriteAttempt CSQLiteResStore::WriteMatchAlarm(CMatchAlarmRecord& alarm, const QString& strDevID, int nChanIndex)
{
    return vdb::Guarded("CSQLiteResStore::InsertSnapMatchAlarm", vdb::WriteAttempt{}, [&] {
        try {
            CSqliteStmt stmt = m_ResDB.PrepareCached(vdb::kInsertSnapMatchAlarm);
            vdb::BindMatchAlarm(stmt, alarm, strDevID, nChanIndex);
            // Binds the picture length and not the capacity: a reused buffer can hold bytes of an
            // earlier, larger picture behind the current one. After DropPictures the length is 0,
            // and the row is stored without a picture.
            stmt.BindBlob(":SnapFacePicData", alarm.m_SnapPic.m_pData.get(), int(alarm.m_SnapPic.m_nLength));
            stmt.BindBlob(":BlackListImageData", alarm.m_BlackListPic.m_pData.get(), int(alarm.m_BlackListPic.m_nLength));
            stmt.ExecDML();
        } catch (const CSqliteError& e) {
            // Anything else is a failure, logged as one.
            if (!vdb::IsPassingFailure(e))
                throw;
            // The error text goes along so that the backlog knows why the alarm waits.
            return vdb::WriteAttempt{vdb::WriteOutcome::Later, vdb::ErrorText(e)};
        }
        // SQLite keeps the last row id per connection, so it belongs to this insert only because
        // the lock keeps other inserts out until it is read.
        alarm.m_nAlarmID = int(m_ResDB.LastRowId());
        return vdb::WriteAttempt{vdb::WriteOutcome::Stored, {}};
    });
}

bool CSQLiteResStore::HasBacklog()
{
    CAutoLock lock(m_Lock);
    return !m_pBacklog->Empty();
}

// Holds the lock while the waiting alarms are written, so an alarm arriving meanwhile waits for
// this and comes after them.
bool CSQLiteResStore::WriteBacklog(bool bNow)
{
    CAutoLock lock(m_Lock);
    return m_pBacklog->WriteWhenDue(bNow, [this](CMatchWrite& w) { return WriteKept(w); });
}

void CSQLiteResStore::EndBacklog()
{
    CAutoLock lock(m_Lock);
    // The second function has nothing to do: a match alarm that is not written leaves no files
    // behind, as its pictures would have been part of the row.
    m_pBacklog->End([this](CMatchWrite& w) { return WriteKept(w); }, [](CMatchWrite&) {});
}

void CSQLiteResStore::SetBacklogBounds(std::size_t nEntries, std::size_t nBytes)
{
    CAutoLock lock(m_Lock);
    m_pBacklog->SetBounds(nEntries, nBytes);
}

// FALSE covers three cases: no such row, a failed read, and a row with a picture missing. Only in
// the last are the other fields sure to be those of the asked alarm, so a caller cannot treat
// FALSE as a missing alarm without further checks.
BOOL CSQLiteResStore::GetSnapMatchAlarmByID(int nAlarmID, CMatchAlarmRecord* pAlarm)
{
    if (!pAlarm)
        return FALSE;
    return Locked(m_Lock, "CSQLiteResStore::GetSnapMatchAlarmByID", FALSE, [&] {
        CSqliteQuery q = m_ResDB.ExecQuery(Fmt("SELECT * FROM SnapMatchAlarm WHERE AlarmID = %d", nAlarmID).c_str());
        if (q.Eof())
            return FALSE;
        vdb::ReadMatchAlarm(q, *pAlarm);

        // A missing (NULL or empty) picture reads as length 0, its buffer kept for the next
        // record: the node may be reused, and must never show an earlier alarm's picture.
        // Either picture missing makes the read a failure, the other fields filled all the same.
        const auto readPic = [&q](const char* column, CPicBuffer& pic) {
            int len = 0;
            // The bytes belong to the query and do not outlive its current row, which is why they
            // are copied into the record's own buffer.
            const unsigned char* data = q.GetBlob(column, len);
            if (!data || len <= 0) {
                pic.m_nLength = 0;
                return false;
            }
            pic.Assign(data, unsigned(len));
            return true;
        };
        // Both pictures are read before the results are combined. Joining the two calls with &&
        // would skip the second when the first picture is missing, and a reused record would then
        // still show the earlier alarm's registered picture.
        const bool snap = readPic("SnapFacePicData", pAlarm->m_SnapPic);
        const bool registered = readPic("BlackListImageData", pAlarm->m_BlackListPic);
        return (snap && registered) ? TRUE : FALSE;
    }, "CSQLiteResStore::GetSnapMatchAlarmByID() Exception");
}

BOOL CSQLiteResStore::ClearSnapMatchAlarm()
{
    return Locked(m_Lock, "CSQLiteResStore::ClearSnapMatchAlarm", FALSE, [&] {
        m_ResDB.ExecDML("DELETE FROM SnapMatchAlarm;");
        return TRUE;
    });
}

// An id without a row deletes nothing and still returns TRUE.
BOOL CSQLiteResStore::DelSnapMatchAlarmByID(int nAlarmID)
{
    return Locked(m_Lock, "CSQLiteResStore::DelSnapMatchAlarmByID", FALSE, [&] {
        m_ResDB.ExecDML(Fmt("DELETE FROM SnapMatchAlarm WHERE AlarmID = %d", nAlarmID).c_str());
        return TRUE;
    });
}

// Copies len bytes in and lets the buffer grow but not shrink: with a capacity of 50000, a picture
// of 20000 bytes is copied in place and one of 80000 gets a new buffer. The source must not lie in
// this buffer, which may be freed before the copy.
void CPicBuffer::Assign(const void* data, unsigned len)
{
    if (!m_pData || m_nCapacity < len) {
        // The old buffer is freed before the new one is allocated, so that two large pictures are
        // not held at once. The capacity drops to 0 first, so if the allocation throws, it does
        // not promise room that the null pointer lacks.
        m_pData.reset();
        m_nCapacity = 0;
        m_pData.reset(new unsigned char[len]);
        m_nCapacity = len;
    }
    if (len)
        std::memcpy(m_pData.get(), data, len);
    // Set apart from the capacity, as it alone says how many bytes of the buffer belong to the
    // current picture.
    m_nLength = len;
}
