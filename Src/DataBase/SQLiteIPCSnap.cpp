#include "SQLiteIPCSnap.h"
#include "DbCommon.h"
#include "RecordFile.h"
#include "SQLiteCache.h"
#include "SysSetting.h"
#include "xLog.h"
#include <vplat/paths.h>
#include <vplat/text.h>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kBusyTimeoutMs = 60000;
constexpr unsigned kFirstPicBufSize = 61440;

const char kCreateIPCSnapFace[] =
    "CREATE TABLE [IPCSnapFace] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT NULL,[DevID] VARCHAR(50) NOT NULL,"
    "[ChanIndex] INTEGER NOT NULL,[SnapFacePicFile] VARCHAR(512) NOT NULL,[BackgroundPicFile] VARCHAR(512) NULL,"
    "[FacePicID] INTEGER NULL,[FacePicScore] INTEGER NULL,[AlarmTime] NUMERIC NULL)";
const char kCreateChanTimeIndex[] =
    "CREATE INDEX IF NOT EXISTS [IPCSnapFace_ChanTime] ON [IPCSnapFace] ([DevID],[ChanIndex],[AlarmTime])";

QString PicRoot(const QString& setting)
{
    QString root = vpaths::MapDefaultFolder(setting);
    if (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
        root.chop(1);
    return root;
}

// A day whose year takes four digits.
bool PrintableYear(const QDate& date)
{
    return date.isValid() && date.year() >= 0 && date.year() <= 9999;
}

// A day as "yyyy-MM-dd", and a capture time as "yyyyMMdd HHmmss" (secs into its day); empty for a
// day that is not valid. Asked for every capture: written out directly rather than through a
// locale's date formats.
QString DayText(const QDate& date)
{
    if (!PrintableYear(date))
        return QString();
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QString::fromLatin1(text, n);
}

QString CaptureTimeText(const QDate& date, int secs)
{
    if (!PrintableYear(date))
        return QString();
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%04d%02d%02d %02d%02d%02d", date.year(), date.month(), date.day(),
                                secs / 3600, secs / 60 % 60, secs % 60);
    return QString::fromLatin1(text, n);
}

// Today as DayText gives it. Asking the time zone costs more than the rest of a picture's name,
// so the text is kept until the local day ends, for a minute at most (the zone may change).
QString TodayText()
{
    struct Cached {
        qint64 from = 0, until = 0;
        QString text;
    };
    thread_local Cached cached;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now < cached.from || now >= cached.until) {
        const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
        cached.text = DayText(today);
        cached.from = now;
        cached.until = std::min(today.addDays(1).startOfDay().toMSecsSinceEpoch(), now + 60 * 1000);
    }
    return cached.text;
}

} // namespace

CSQLiteIPCSnap::CSQLiteIPCSnap() = default;

CSQLiteIPCSnap::~CSQLiteIPCSnap()
{
    m_DB.Close();
}

BOOL CSQLiteIPCSnap::OpenConnection()
{
    try {
        // Several threads share this connection: SQLite's serialized mode.
        m_DB.Open(vpaths::Join(vpaths::DataDir(), QStringLiteral("IPCSnapFace.db")), CSqliteDb::ReadWriteCreate, true);
        m_DB.SetBusyTimeout(kBusyTimeoutMs);
        // A file that is no database fails the table check below, which reports it.
        try {
            if (!m_DB.UseWriteAheadLog())
                XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteIPCSnap::OpenConnection() write-ahead log not available"));
        } catch (const CSqliteError&) {
        }
    } catch (const CSqliteError& e) {
        VDB_LOG_FAIL("CSQLiteIPCSnap::OpenConnection", e);
        m_DB.Close();
        return FALSE;
    }
    if (!CreateTable()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("CSQLiteIPCSnap::CreateTable() fail"));
        return FALSE;
    }
    return TRUE;
}

BOOL CSQLiteIPCSnap::CreateTable()
{
    return vdb::Guarded("CSQLiteIPCSnap::CreateTable", FALSE, [&] {
        if (!m_DB.TableExists("IPCSnapFace"))
            m_DB.ExecDML(kCreateIPCSnapFace);
        // The time-range query of one channel (made for files of earlier versions as well).
        m_DB.ExecDML(kCreateChanTimeIndex);
        return TRUE;
    });
}

CSQLiteIPCSnap::PicName CSQLiteIPCSnap::MakePicName(const QString& strDevID, double dtCapture) const
{
    PicName name;
    const QString raw = m_fnDeviceAddress ? m_fnDeviceAddress(strDevID) : QString();
    if (raw.isEmpty())
        return name;
    // Reduced here as well, whatever the hook hands back: the address names a folder and a file,
    // and must never lead out of the picture folders.
    name.address = CRecordFile::SafeFileName(raw);
    QDate date;
    int secs = 0;
    vdb::OleDateParts(dtCapture, date, secs);
    name.when = CaptureTimeText(date, secs);
    name.day = TodayText();
    return name;
}

QString CSQLiteIPCSnap::MakePicFilePath(PicKind kind, const QString& strDevID, int nChanIndex, DWORD dwFacePicID,
                                        double dtCapture)
{
    return MakePicFilePath(kind, MakePicName(strDevID, dtCapture), nChanIndex, dwFacePicID);
}

QString CSQLiteIPCSnap::MakePicFilePath(PicKind kind, const PicName& name, int nChanIndex, DWORD dwFacePicID)
{
    CSysSetting* setting = CSysSetting::GetInstance();
    const QString& address = name.address;
    if (!setting || address.isEmpty())
        return QString();
    const QString root = PicRoot(kind == PIC_FACE ? setting->GetSnapFacePicPath() : setting->GetBackgroundPicPath());
    // Folder of the day of storing, not of the capture.
    const QString chan = QString::number(nChanIndex);
    const QString folder = root + u'/' + name.day + u'/' + address + u'_' + chan;
    if (!EnsureFolder(folder))
        return QString();
    const QLatin1StringView prefix = kind == PIC_FACE ? QLatin1StringView("SnapFacePic") : QLatin1StringView("BackgroundPic");
    return folder + u'/' + prefix + u'_' + QString::number(dwFacePicID) + u'_' + name.when + u'_' + address + u'_' +
           chan + u'_' + QString::number(vdb::TickCount()) + QLatin1StringView(".jpg");
}

bool CSQLiteIPCSnap::EnsureFolder(const QString& folder)
{
    std::lock_guard lock(m_FolderMutex);
    if (m_MadeFolders.contains(folder))
        return true;
    if (!vpaths::MakePrivateFolder(folder))
        return false;
    if (m_MadeFolders.size() >= 4096)   // a folder per day and channel: forget the old days
        m_MadeFolders.clear();
    m_MadeFolders.insert(folder);
    return true;
}

BOOL CSQLiteIPCSnap::WritePicFile(const QString& strPath, const unsigned char* pData, unsigned nLen)
{
    if (strPath.isEmpty() || !pData || nLen == 0)
        return FALSE;
    QFile file(strPath);
    if (!vpaths::OpenPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate))
        return FALSE;
    const bool ok = file.write(reinterpret_cast<const char*>(pData), qint64(nLen)) == qint64(nLen);
    file.close();
    return ok && file.error() == QFileDevice::NoError ? TRUE : FALSE;
}

namespace {

// Creates the file (never an existing one) and writes it whole; errno tells why not.
bool WriteExclusive(const QByteArray& path, const unsigned char* pData, unsigned nLen)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < nLen) {
        const ssize_t n = ::write(fd, pData + done, nLen - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(path.constData());
            errno = err;
            return false;
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.constData());
        errno = err;
        return false;
    }
    return true;
}

} // namespace

QString CSQLiteIPCSnap::WriteNewPicFile(const QString& strPath, const unsigned char* pData, unsigned nLen)
{
    if (strPath.isEmpty() || !pData || nLen == 0)
        return QString();
    const int dot = strPath.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > strPath.lastIndexOf(QLatin1Char('/')) ? strPath.left(dot) : strPath;
    const QString ext = stem.size() < strPath.size() ? strPath.mid(stem.size()) : QString();
    bool bMadeFolder = false;
    for (int n = 0; n < 1000; ++n) {
        const QString path = n == 0 ? strPath : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
        if (WriteExclusive(QFile::encodeName(path), pData, nLen))
            return path;
        if (errno == EEXIST)
            continue;   // taken by another capture
        if (errno == ENOENT && !bMadeFolder) {
            // The folder went away while the program ran (cleared by hand): make it again.
            bMadeFolder = true;
            if (vpaths::MakePrivateFolder(QFileInfo(path).absolutePath())) {
                --n;
                continue;
            }
        }
        return QString();
    }
    return QString();
}

BOOL CSQLiteIPCSnap::InsertSnapFaceAlarm(CFaceSnapRecord* pAlarm, const QString& strDevID, int nChanIndex)
{
    CSysSetting* setting = CSysSetting::GetInstance();
    if (!setting || !pAlarm || pAlarm->m_nType != ALARM_FACE_SNAP)
        return FALSE;

    const bool bBackground = pAlarm->m_nBackgroundPicLen > 0 && pAlarm->m_pBackgroundPic && setting->m_bSaveBackgroundPic;
    const bool bFace = pAlarm->m_nFacePicLen > 0 && pAlarm->m_pFacePic && setting->m_bSaveSnapFacePic;
    const PicName name = bBackground || bFace ? MakePicName(strDevID, pAlarm->m_dtAlarmTime) : PicName();
    QString bgPath;
    if (bBackground) {
        bgPath = MakePicFilePath(PIC_BACKGROUND, name, nChanIndex, pAlarm->m_dwFacePicID);
        if (!bgPath.isEmpty()) {
            bgPath = WriteNewPicFile(bgPath, pAlarm->m_pBackgroundPic, pAlarm->m_nBackgroundPicLen);
            if (bgPath.isEmpty())
                XLOG(LOG_EXCEPTION, QStringLiteral("写大图片数据到文件错误"));
        }
    }
    QString facePath;
    if (bFace) {
        facePath = MakePicFilePath(PIC_FACE, name, nChanIndex, pAlarm->m_dwFacePicID);
        if (!facePath.isEmpty())   // empty when not written: no row points at a file that is not there
            facePath = WriteNewPicFile(facePath, pAlarm->m_pFacePic, pAlarm->m_nFacePicLen);
    }
    const BOOL stored = vdb::Guarded("CSQLiteIPCSnap::InsertSnapFaceAlarm", FALSE, [&] {
        CSqliteStmt stmt = m_DB.PrepareCached(
            "INSERT INTO IPCSnapFace(DevID,ChanIndex,SnapFacePicFile,BackgroundPicFile,FacePicID,FacePicScore,AlarmTime) "
            "VALUES(:DevID,:ChanIndex,:SnapFacePicFile,:BackgroundPicFile,:FacePicID,:FacePicScore,:AlarmTime);");
        stmt.BindText(":DevID", strDevID);
        stmt.Bind(":ChanIndex", nChanIndex);
        stmt.BindText(":SnapFacePicFile", facePath);
        stmt.BindText(":BackgroundPicFile", bgPath);
        stmt.Bind(":FacePicID", std::int64_t(pAlarm->m_dwFacePicID));
        stmt.Bind(":FacePicScore", std::int64_t(pAlarm->m_dwFaceScore));
        stmt.Bind(":AlarmTime", pAlarm->m_dtAlarmTime);
        stmt.ExecDML();
        pAlarm->m_nSnapRowID = int(m_DB.LastRowId());
        pAlarm->m_strFacePicFile = facePath;
        return TRUE;
    });
    if (!stored) {
        // No row names the pictures: they must not stay behind.
        for (const QString& path : {facePath, bgPath})
            if (!path.isEmpty())
                QFile::remove(path);
    }
    return stored;
}

BOOL CSQLiteIPCSnap::ReadFileGrowBuffer(const QString& strPath, unsigned& nLen)
{
    nLen = 0;
    if (strPath.isEmpty())
        return FALSE;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    const qint64 size = file.size();
    if (size <= 0 || size > qint64(0x7FFFFFFF))
        return FALSE;
    if (!m_pPicBuf || m_nPicBufSize < unsigned(size)) {
        const unsigned want = std::max<unsigned>(unsigned(size), m_pPicBuf ? 0u : kFirstPicBufSize);
        m_pPicBuf.reset();
        m_nPicBufSize = 0;
        m_pPicBuf.reset(new unsigned char[want]);
        m_nPicBufSize = want;
    }
    if (file.read(reinterpret_cast<char*>(m_pPicBuf.get()), size) != size)
        return FALSE;
    nLen = unsigned(size);
    return TRUE;
}

int CSQLiteIPCSnap::QuerySnapFace2CacheFile(const QString& strDevID, int nChanIndex, double dtStart, double dtEnd)
{
    if (!m_pCache)
        return 0;
    int count = 0;
    // The rows of one query are one commit of the cache (a part of the caller's transaction when
    // one is open).
    const BOOL batch = m_pCache->BeginBatch();
    vdb::Guarded("CSQLiteIPCSnap::QuerySnapFace2CacheFile", [&] {
        CSqliteStmt stmt = m_DB.Prepare(
            "SELECT ID, FacePicID, FacePicScore, AlarmTime, SnapFacePicFile FROM IPCSnapFace "
            "WHERE DevID = :DevID AND ChanIndex = :ChanIndex AND AlarmTime BETWEEN :Start AND :End;");
        stmt.BindText(":DevID", strDevID);
        stmt.Bind(":ChanIndex", nChanIndex);
        stmt.Bind(":Start", dtStart);
        stmt.Bind(":End", dtEnd);
        CSqliteQuery q = stmt.ExecQuery();
        CCapturePicRecord rec;
        vtext::CopyToGbkField(rec.m_szDevID, sizeof(rec.m_szDevID), strDevID);
        rec.m_nChanIndex = nChanIndex;
        for (; !q.Eof(); q.NextRow()) {
            rec.m_nSnapID = q.GetInt(0);
            rec.m_nFacePicID = int(q.GetInt64(1));
            rec.m_nFacePicScore = int(q.GetInt64(2));
            rec.m_dtAlarmTime = q.GetFloat(3);
            unsigned len = 0;
            if (!ReadFileGrowBuffer(q.GetText(4), len))
                continue;
            rec.m_pPicData = m_pPicBuf.get();
            rec.m_nPicLen = int(len);
            if (m_pCache->InsertSnapShotAlarm(&rec, strDevID, nChanIndex))
                ++count;
        }
    }, "CSQLiteIPCSnap::QuerySnapFace2CacheFile() faill");
    if (batch)
        m_pCache->EndBatch();
    return count;
}

QString CSQLiteIPCSnap::GetBackgroundPicFileByID(int nID)
{
    return vdb::Guarded("CSQLiteIPCSnap::GetBackgroundPicFileByID", QString(), [&] {
        CSqliteQuery q = m_DB.ExecQuery(vdb::Fmt("SELECT BackgroundPicFile FROM IPCSnapFace WHERE ID = %d", nID).c_str());
        if (!q.Eof())
            return q.GetText(0);
        return QString();
    });
}
