// The program's resource store "ResStore.db": devices, region units, recording links, users and
// received blacklist-match alarms; and the read-only place names of "Geography.db".
#pragma once
#include "DbRecords.h"
#include "UtilFunction.h"
#include "User.h"
#include "WriteBacklog.h"
#include <vplat/sqlite.h>
#include <vplat/sync.h>
#include <vplat/wintypes.h>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <list>
#include <memory>
#include <utility>
#include <vector>

using CPlaceList = std::vector<std::pair<int, QString>>;

class CSQLiteResStore : public IPlaceNames {
public:
    CSQLiteResStore();
    ~CSQLiteResStore();
    CSQLiteResStore(const CSQLiteResStore&) = delete;
    CSQLiteResStore& operator=(const CSQLiteResStore&) = delete;

    BOOL OpenConnection();
    BOOL CreateTable();
    BOOL BeginTransaction();
    BOOL EndTransaction();

    // Devices.
    BOOL AddDevice(const CDeviceRecord* pDevice);
    BOOL UpdateDevice(const CDeviceRecord& device);
    BOOL DelDeviceByID(const QString& strDevID);
    void GetAllDevices(std::vector<CDeviceRecord>& devices);
    BOOL GetChannel(const QString& strDevID, int nChanIndex, CChannelRecord* pChannel);

    // Region units.
    int GetAvailableRgnUnitID();
    BOOL AddRgnUnit(const CRgnUnitRecord* pUnit);
    BOOL UpdateRgnUnit(const CRgnUnitRecord& unit);
    BOOL DelRgnUnitByID(int nRgnUnitID);
    BOOL GetRegionUnitByID(int nRgnUnitID, CRgnUnitRecord* pUnit);
    BOOL IsRgnUnitExists(int nRgnUnitID);
    BOOL ClearInvalidRgnUnit(const std::list<int>& validIDs);
    void GetAutoPlayChannels(std::list<int>& chanIDs);
    BOOL UpdateAutoPlayChannels(const std::list<int>& chanIDs);

    // Users.
    BOOL AddUser(const CUser& user);
    BOOL UpdateUser(const CUser& user);
    BOOL ClearUser();
    BOOL GetUser(const QString& strName, std::list<CUser>& users);
    BOOL GetAutoLoginUser(CUser& curUser);
    void GetRecentLoginUser(QStringList& names);
    BOOL UpdateUserLoginTime(const QString& strName);
    BOOL UpdateUserLoginMode(const QString& strName, BOOL bAutoLogin);
    BOOL IsSuperUserExist();
    // Whether an enabled super user exists, telling a failed read apart: FALSE when the users
    // could not be read (bExist is then left unchanged).
    BOOL QuerySuperUserExist(BOOL& bExist);
    // Deletes every user and adds this one in one transaction: when the add fails the old users
    // stay as they were.
    BOOL ResetUsers(const CUser& user);
    BOOL DelUser(const QString& strName);
    int GetUserCount();
    void GetAllUsers(std::list<CUser*>& users);
    BOOL UpdateUserState(const QString& strName, int nState);
    BOOL UpdateUserPriviledge(const QString& strName, int nPriviledge);
    // Checks a typed password against the user's stored one; a legacy plain password that
    // passes is replaced by its hash record in the store.
    BOOL CheckUserPassword(const CUser& user, const QString& strTyped);

    // Recording links.
    BOOL UpdateChanRecord(int nChanID, const std::list<CChanRecordInfo>& records);
    void GetChanRecord(int nChanID, std::list<CChanRecordInfo>& records);

    // Geography. Empty, without a log record, when the start could not read "Geography.db" (it
    // logged that once).
    void GetProvinces(CPlaceList& provinces);
    void GetCityByProID(int nProvinceID, CPlaceList& cities);
    QString GetProvinceName(int nProvinceID) override;
    QString GetCityName(int nProvinceID, int nCityID) override;

    // Blacklist-match alarms.
    // TRUE when the row was inserted. An alarm that cannot be written for a passing reason (a full
    // disk, a file-size limit) is kept in memory with its pictures and written later
    // (WriteBacklog), in the order the alarms came: FALSE, *pDeferred true and a token of its own
    // in pAlarm->m_nWaitToken, under which its row is reported once written (SetWrittenLateFn).
    // So is an alarm that comes while others wait.
    BOOL InsertSnapMatchAlarm(CMatchAlarmRecord* pAlarm, const QString& strDevID, int nChanIndex,
                              bool* pDeferred = nullptr);
    // Told of each kept alarm once its row is written (its token and id), on the writing thread.
    // Set before alarms are stored.
    void SetWrittenLateFn(vdb::WrittenLateFn fn);
    // Match alarms kept for a later write wait.
    bool HasBacklog();
    // Writes the alarms that wait, when a try is due (at most one a second) or bNow; true when
    // none waits any more.
    bool WriteBacklog(bool bNow = false);
    // The end of the run: one more try, the rest given up and counted in the log.
    void EndBacklog();
    // Bounds of the backlog: alarms, and picture bytes held in memory (tests lower them).
    void SetBacklogBounds(std::size_t nEntries, std::size_t nBytes);
    // FALSE when there is no such row (the record is then unchanged), on failure, or when a
    // picture is missing: the fields are then filled and a missing picture has length 0.
    BOOL GetSnapMatchAlarmByID(int nAlarmID, CMatchAlarmRecord* pAlarm);
    BOOL ClearSnapMatchAlarm();
    BOOL DelSnapMatchAlarmByID(int nAlarmID);


private:
    QString ResDbPath() const;
    QString GeoDbPath() const;
    struct CMatchWrite;
    // Inserts a match alarm's row and sets its id (under the lock).
    vdb::WriteAttempt WriteMatchAlarm(CMatchAlarmRecord& alarm, const QString& strDevID, int nChanIndex);
    // WriteMatchAlarm of a kept alarm: a row written is reported.
    vdb::WriteAttempt WriteKept(CMatchWrite& alarm);

    CSqliteDb m_ResDB;
    CSqliteDb m_GeoDB;
    CCriticalSection m_Lock;
    std::unique_ptr<vdb::CWriteBacklog<CMatchWrite>> m_pBacklog;   // under m_Lock
    quint64 m_nLastWaitToken = 0;                                   // under m_Lock
    vdb::WrittenLateFn m_fnWrittenLate;                             // under m_Lock
};
