// The result cache "CacheData.db": search results written by the query workers and read back by
// the views page by page. Made anew at every open.
#pragma once
#include "DbRecords.h"
#include <vplat/sqlite.h>
#include <vplat/wintypes.h>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Condition of a cached history query.
struct CAlarmQueryCond {
    std::vector<std::pair<QString, int>> m_ChanKeys;   // DevID, channel number
    int m_nLimit = 0;
    int m_nPageSize = 0;
    int m_nPageNo = 1;
    double m_dtStart = 0.0;    // OLE dates
    double m_dtEnd = 0.0;
};

// One face capture handed to the cache.
struct CCapturePicRecord {
    int m_nSnapID = 0;
    char m_szDevID[50] = {};
    int m_nChanIndex = 0;
    int m_nFacePicID = 0;
    int m_nFacePicScore = 0;
    double m_dtAlarmTime = 0.0;
    const unsigned char* m_pPicData = nullptr;   // not owned
    int m_nPicLen = 0;
};

struct CFaceSnapItem {
    int m_nAlarmID = 0;
    int m_nSnapID = 0;
    QString m_strDevID;
    int m_nChanIndex = 0;
    int m_nImageIndex = -1;
    int m_nFacePicID = 0;
    double m_dtAlarmTime = 0.0;
};

struct CSnapMatchAlarmItem {
    int m_nAlarmID = 0;
    QString m_strDevID;
    int m_nChanIndex = 0;
    float m_fSimilarity = 0.0f;
    QString m_strName;
    QString m_strCertificateNumber;
    BYTE m_bySex = 0;
    BYTE m_byCertificateType = 0;
    int m_nNativePlace = 0;
    DWORD m_dwSnapFacePicID = 0;
    DWORD m_dwBlackListPicID = 0;
    DWORD m_dwBlackListID = 0;
    double m_dtAlarmTime = 0.0;
};

// One listed person of a server blacklist.
struct CBlacklistItem {
    char DevID[50] = {};
    int ChanIndex = 0;
    BYTE Type = 0;
    BYTE Sex = 0;
    BYTE CertType = 0;
    BYTE Level = 0;
    int BirthDate = 0;
    char Name[32] = {};
    char CertNumber[32] = {};
    char Remark[32] = {};
    int NativePlace = 0;
    int RegisterID = 0;
    int GroupNo = 0;
};

class CSQLiteCache {
public:
    CSQLiteCache();
    virtual ~CSQLiteCache();
    CSQLiteCache(const CSQLiteCache&) = delete;
    CSQLiteCache& operator=(const CSQLiteCache&) = delete;

    BOOL OpenConnection();
    BOOL CreateTable();
    BOOL BeginTransaction();
    BOOL EndTransaction();
    // A batch of inserts made one commit: a transaction of its own, or a part of the one already
    // open (a savepoint). EndBatch(FALSE) drops what the batch wrote.
    BOOL BeginBatch();
    BOOL EndBatch(BOOL bKeep = TRUE);

    BOOL ClearFaceSnapAlarm();
    BOOL ClearSnapMatchAlarm();
    BOOL ClearBlacklist();

    BOOL InsertSnapShotAlarm(const CCapturePicRecord* pRecord, const QString& strDevID, int nChanIndex);
    BOOL InsertSnapMatchAlarm(const CMatchAlarmRecord* pAlarm, const QString& strDevID, int nChanIndex);
    BOOL InsertBlacklist(const CBlacklistItem* pItem, const QString& strDevID, int nChanIndex);

    // One page of rows. With an image list, its images are replaced by the pages' thumbnails.
    BOOL GetFaceSnapAlarm(const CAlarmQueryCond& cond, std::vector<CFaceSnapItem*>& items,
                          QList<QImage>* pImageList, int nThumbWidth, int nThumbHeight);
    BOOL GetSnapMatchAlarm(const CAlarmQueryCond& cond, std::vector<CSnapMatchAlarmItem*>& items);
    BOOL GetBlacklist(const CAlarmQueryCond& cond, std::vector<CBlacklistItem*>& items);

    // FALSE when there is no such row (the record is then unchanged) or on failure. The cache
    // keeps no pictures: a row found leaves both picture lengths 0 (the buffers are kept).
    BOOL GetSnapMatchAlarmByID(int nAlarmID, CMatchAlarmRecord* pAlarm);
    // Writes the face picture of a row to "snapface.jpg" in the temp folder; empty when the row
    // or its picture is missing or the file cannot be written. The file goes with the store.
    QString GetSnapFacePicFileByID(int nAlarmID);
    // The per-user temporary folder, else the data folder; empty when neither is there.
    static QString GetTempFolder();

private:
    // The file of the face-capture search results (FaceSnapAlarm), attached to the connection.
    static QString FaceSnapPath();
    bool FaceSnapAttached();
    // Attaches it when it is not, and makes its table and index when they are not there.
    void AttachFaceSnap();
    // Attaches it anew, empty: the file is removed first, and when it cannot be, its rows are
    // deleted once it is attached.
    void AttachNewFaceSnap();

    CSqliteDb m_DB;
    // The face picture files written (one, unless the temp folder came or went), removed at the end.
    QStringList m_facePicFiles;
};
