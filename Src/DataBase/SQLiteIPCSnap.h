// The capture store "IPCSnapFace.db" with the face and background picture files of every face
// capture received from a capture camera.
#pragma once
#include "DbRecords.h"
#include "PicJournal.h"
#include "WriteBacklog.h"
#include <vplat/sqlite.h>
#include <vplat/wintypes.h>
#include <QString>
#include <QSet>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CSQLiteCache;

class CSQLiteIPCSnap {
public:
    enum PicKind { PIC_FACE = 0, PIC_BACKGROUND = 1 };
    // Address of a listed device by its key; empty when the device is not listed.
    using DeviceAddressFn = std::function<QString(const QString& strDevID)>;

    CSQLiteIPCSnap();
    virtual ~CSQLiteIPCSnap();
    CSQLiteIPCSnap(const CSQLiteIPCSnap&) = delete;
    CSQLiteIPCSnap& operator=(const CSQLiteIPCSnap&) = delete;

    // The result cache that QuerySnapFace2CacheFile fills, and the device list look-up of the
    // file names; both set by the application object.
    void SetCache(CSQLiteCache* pCache) { m_pCache = pCache; }
    void SetDeviceAddressFn(DeviceAddressFn fn) { m_fnDeviceAddress = std::move(fn); }

    // Opens the store, and removes what pictures being written when the last run ended left
    // behind: their temporary files in the newest day folders, and the pictures the last run
    // listed as written whose rows were not committed (RemoveUnstoredPics). The latter reads the
    // whole table: it is left to a thread of its own, which the start does not wait for.
    BOOL OpenConnection();
    // Waits until the pictures the last run listed have been checked and those without a row
    // removed (tests, benchmarks).
    void WaitForUnstoredPics();
    // Called on the check's thread before it reads the rows (tests hold it there). Set before
    // OpenConnection.
    void SetBeforeRowsReadHook(std::function<void()> hook) { m_fnBeforeRowsRead = std::move(hook); }
    // Makes the table when it is missing, and the channel-time index when the disk has room for
    // it (else logged, for a later start): FALSE only when the table cannot be had.
    BOOL CreateTable();
    // TRUE when the row was inserted. A capture that cannot be written for a passing reason (a full
    // disk, a file-size limit) is kept in memory with the pictures still to write and written
    // later (WriteBacklog), in the order the captures came: FALSE, *pDeferred true and a token of
    // its own in pAlarm->m_nWaitToken, under which its row is reported once written
    // (SetWrittenLateFn). So is a capture that comes while others wait.
    BOOL InsertSnapFaceAlarm(CFaceSnapRecord* pAlarm, const QString& strDevID, int nChanIndex,
                             bool* pDeferred = nullptr);
    // Told of each kept capture once its row is written (its token, row id and face picture file),
    // on the writing thread. Set before alarms are stored.
    void SetWrittenLateFn(vdb::WrittenLateFn fn);
    // Captures kept for a later write wait.
    bool HasBacklog();
    // Writes the captures that wait, when a try is due (at most one a second) or bNow; true when
    // none waits any more. The alarm thread calls it while it is idle.
    bool WriteBacklog(bool bNow = false);
    // The end of the run (the alarm thread's end): one more try, the rest given up and counted in
    // the log (the rows of those whose pictures are written are still stored when they can be).
    void EndBacklog();
    // Bounds of the backlog: captures, and picture bytes held in memory (tests lower them).
    // Past the byte bound the oldest captures wait on without the pictures they have yet to write.
    void SetBacklogBounds(std::size_t nEntries, std::size_t nBytes);
    int QuerySnapFace2CacheFile(const QString& strDevID, int nChanIndex, double dtStart, double dtEnd);
    // The background picture file a row names; empty when there is no such row or the row was
    // stored without its background picture (*pRowFound tells them apart).
    QString GetBackgroundPicFileByID(int nID, bool* pRowFound = nullptr);
    QString MakePicFilePath(PicKind kind, const QString& strDevID, int nChanIndex, DWORD dwFacePicID,
                            double dtCapture);

    static BOOL WritePicFile(const QString& strPath, const unsigned char* pData, unsigned nLen);
    // Writes the picture into a new file: strPath, or, when a file of that name is already there
    // (two captures of one channel with the same picture id in the same millisecond),
    // "<name>_<n>.jpg" with the first free n. Returns the path written; empty on failure, with the
    // errno in *pError. No capture's picture ever overwrites another's, and a picture appears
    // under its name only whole: it is written as TempPicPath(name) first and renamed.
    // beforeRename is told each name before the picture is renamed to it.
    static QString WriteNewPicFile(const QString& strPath, const unsigned char* pData, unsigned nLen,
                                   int* pError = nullptr,
                                   const std::function<void(const QString&)>& beforeRename = {});
    // The file beside the store that lists the pictures written whose rows may not be committed.
    static QString PicJournalPath();
    // The temporary name a picture has while it is written: ".<name>.part" in the same folder.
    static QString TempPicPath(const QString& strPath);
    // Whether a file name is such a temporary name of a capture picture.
    static bool IsTempPicName(const QString& strName);
    // Whether a file name is that of a capture picture.
    static bool IsPicName(QStringView strName);

    // What a start did with the list of pictures written that the last run left.
    struct UnstoredPics {
        int nRemoved = 0;   // pictures without a row, removed
        int nSkipped = 0;   // listed files that are not pictures of the picture folders: left alone
        bool bGaveUp = false;           // the list was not trusted past a line:
        std::size_t nGaveUpLine = 0;    // its number,
        qint64 nGaveUpBytes = 0;        // the bytes from it on,
        vdb::CPicJournal::CReader::Stop stop = vdb::CPicJournal::CReader::Stop::End;   // and why
    };
    // What a start reads of the store's rows, in one pass over the table, for the pictures a list
    // names.
    struct StoredPics {
        // The picture folders the rows' pictures lie in: <folder> of every path
        // <folder>/<day>/<channel folder>/<name> a row names, as the row spells it.
        QStringList folders;
        // The paths the rows name whose file name is one of those asked for.
        QSet<QString> named;
    };
    // Reads the rows once for these file names; nullopt when they cannot be read.
    using ReadStoredPics = std::function<std::optional<StoredPics>(const QSet<QString>& names)>;
    // Removes the pictures the list names that no row names. Only a capture picture of one of
    // the program's picture folders is ever removed: a regular file with a picture's name whose
    // real location is <folder>/<day>/<channel folder>/<name>, where the folder is one of
    // folders (the settings') or one the rows' pictures lie in, whatever the listed path's
    // spelling (relative, with "..", through links); what the list says of the picture (its
    // capture, its time) plays no part. A row names the picture when it names the listed path or
    // its place under any spelling of that folder (the settings' and the rows'). The rows are read
    // once, only when a listed file is there with a picture's name; when they cannot be read,
    // nothing is removed. The list is read within bounds (past them the rest is given up).
    static UnstoredPics RemoveUnstoredPics(const QString& listPath, const QStringList& folders, const ReadStoredPics& rows,
                                           vdb::CPicJournal::Bounds bounds = {});

private:
    // What a list names that a start may remove: the listed files there with a picture's name,
    // each once, and their file names (those the rows are read for).
    struct ListedPics {
        std::vector<vdb::CPicJournal::Entry> entries;
        QSet<QString> names;
    };
    // The first half of RemoveUnstoredPics: reads the list within bounds, counting in done what
    // it skips and where it gives up.
    static ListedPics ReadListedPics(const QString& listPath, UnstoredPics& done, vdb::CPicJournal::Bounds bounds = {});
    // The second half: reads the rows once and removes the listed pictures no row names.
    static void RemoveListedPics(const ListedPics& listed, const QStringList& folders, const ReadStoredPics& rows,
                                 UnstoredPics& done);
    struct CCaptureWrite;
    // Writes the pictures of a capture that are still to write, then its row.
    vdb::WriteAttempt WriteCapture(CCaptureWrite& capture);
    // WriteCapture of a kept capture: a row written is reported.
    vdb::WriteAttempt WriteKept(CCaptureWrite& capture);
    // A capture that waits no longer: its row with the pictures written so far when the store
    // takes it, else its pictures are removed.
    void GiveUpCapture(CCaptureWrite& capture);
    // Removes the temporary picture files in the two newest day folders of both picture roots.
    void RemoveTempPicFiles();
    // Removes the pictures the journal lists that no row names (the last run ended before their
    // rows were committed): reads the list, starts the journal anew with the pictures to check
    // in it, and leaves the rest to a thread of its own.
    void RemoveUnstoredPics();
    // Logs what a start did with the list.
    static void LogUnstoredPics(const UnstoredPics& done, const QString& listName, bool bRead, bool bRemoved);
    // The picture folders the settings name now: the face pictures' and the background pictures'.
    static QStringList PicFolders();
    // StoredPics for these file names: one pass over the table's two picture columns; nullopt
    // once stop is set.
    static std::optional<StoredPics> StoredPicsFor(CSqliteDb& db, const QSet<QString>& names, const std::atomic<bool>& stop);
    // Drops the indexes on the picture columns that earlier versions made.
    void DropPicIndexes();
    // Makes the channel-time index when it is missing and its disk has room for it (the bytes
    // ChanTimeIndexBytes works out, and some to spare); else logs that it waits.
    void MakeChanTimeIndex();
    // What making the index takes on the disk, worked out without reading the rows.
    qint64 ChanTimeIndexBytes();
    // Starts the journal anew, with only the pictures of the captures still waiting, once it has
    // grown or always (under m_BacklogMutex, when no capture is being written).
    void TrimJournal(bool bAlways = false);
    // Reads a whole file into the picture buffer, growing it when the file is larger.
    BOOL ReadFileGrowBuffer(const QString& strPath, unsigned& nLen);
    // What a capture's picture file names are made of: the device's address (empty when the
    // device is not listed), the capture time and the day of storing.
    struct PicName {
        QString address, when, day;
    };
    PicName MakePicName(const QString& strDevID, double dtCapture) const;
    QString MakePicFilePath(PicKind kind, const PicName& name, int nChanIndex, DWORD dwFacePicID);
    // Makes the folder unless this store made it already (each alarm would ask again).
    bool EnsureFolder(const QString& folder);

    CSqliteDb m_DB;
    CSQLiteCache* m_pCache = nullptr;
    DeviceAddressFn m_fnDeviceAddress;
    std::mutex m_FolderMutex;
    QSet<QString> m_MadeFolders;
    std::unique_ptr<unsigned char[]> m_pPicBuf;
    unsigned m_nPicBufSize = 0;
    std::mutex m_BacklogMutex;
    std::unique_ptr<vdb::CWriteBacklog<CCaptureWrite>> m_pBacklog;
    quint64 m_nLastWaitToken = 0;          // under m_BacklogMutex
    vdb::WrittenLateFn m_fnWrittenLate;    // under m_BacklogMutex
    vdb::CPicJournal m_Journal;             // under m_BacklogMutex
    // The last run's listed pictures still to check, kept in the journal until they are.
    std::vector<vdb::CPicJournal::Entry> m_Unchecked;   // under m_BacklogMutex
    std::thread m_UnstoredPics;                         // checks them
    std::atomic<bool> m_bStopUnstoredPics{false};
    std::function<void()> m_fnBeforeRowsRead;
};
