// The capture store "IPCSnapFace.db" with the face and background picture files of every face
// capture received from a capture camera.
#pragma once
#include "DbRecords.h"
#include <vplat/sqlite.h>
#include <vplat/wintypes.h>
#include <QString>
#include <QSet>
#include <functional>
#include <memory>
#include <mutex>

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

    BOOL OpenConnection();
    BOOL CreateTable();
    BOOL InsertSnapFaceAlarm(CFaceSnapRecord* pAlarm, const QString& strDevID, int nChanIndex);
    int QuerySnapFace2CacheFile(const QString& strDevID, int nChanIndex, double dtStart, double dtEnd);
    QString GetBackgroundPicFileByID(int nID);
    QString MakePicFilePath(PicKind kind, const QString& strDevID, int nChanIndex, DWORD dwFacePicID,
                            double dtCapture);

    static BOOL WritePicFile(const QString& strPath, const unsigned char* pData, unsigned nLen);
    // Writes the picture into a new file: strPath, or, when a file of that name is already there
    // (two captures of one channel with the same picture id in the same millisecond),
    // "<name>_<n>.jpg" with the first free n. Returns the path written; empty on failure. No
    // capture's picture ever overwrites another's.
    static QString WriteNewPicFile(const QString& strPath, const unsigned char* pData, unsigned nLen);

private:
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
};
