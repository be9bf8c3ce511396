#include "SQLiteIPCSnap.h"
#include "DbCommon.h"
#include "RecordFile.h"
#include "SQLiteCache.h"
#include "SysSetting.h"
#include "xLog.h"
#include <vplat/paths.h>
#include <vplat/text.h>
#include <vplat/thread.h>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBusyTimeoutMs = 60000;
constexpr unsigned kFirstPicBufSize = 61440;

const char kCreateIPCSnapFace[] =
    "CREATE TABLE [IPCSnapFace] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT NULL,[DevID] VARCHAR(50) NOT NULL,"
    "[ChanIndex] INTEGER NOT NULL,[SnapFacePicFile] VARCHAR(512) NOT NULL,[BackgroundPicFile] VARCHAR(512) NULL,"
    "[FacePicID] INTEGER NULL,[FacePicScore] INTEGER NULL,[AlarmTime] NUMERIC NULL)";
const char kCreateChanTimeIndex[] =
    "CREATE INDEX IF NOT EXISTS [IPCSnapFace_ChanTime] ON [IPCSnapFace] ([DevID],[ChanIndex],[AlarmTime])";
// Room the channel-time index leaves on the disk once made, for the captures that come next.
constexpr qint64 kIndexSpareBytes = 1 << 20;
// Indexes on the picture columns that earlier versions made: every insert paid for them, and only
// the start after a killed run used them.
const char* const kOldPicIndexes[] = {"IPCSnapFace_FacePic", "IPCSnapFace_BackgroundPic"};

QString StorePath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("IPCSnapFace.db"));
}

QString PicRoot(const QString& setting)
{
    QString root = vpaths::MapDefaultFolder(setting);
    if (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
        root.chop(1);
    return root;
}

// The name of a day folder of the picture folders ("yyyy-MM-dd").
bool IsDayName(QByteArrayView name)
{
    if (name.size() != 10 || name[4] != '-' || name[7] != '-')
        return false;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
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

// A capture on its way into the store: its pictures are written first (background, then face),
// then its row. While it waits in the backlog it holds the bytes of the pictures still to write.
struct CSQLiteIPCSnap::CCaptureWrite {
    struct Pic {
        PicKind kind = PIC_FACE;
        bool toWrite = false;
        const unsigned char* data = nullptr;   // the caller's bytes, or owned's
        unsigned len = 0;
        std::vector<unsigned char> owned;
        QString path;                          // the file written; empty when none
        // Written, or never to be: its bytes are let go.
        void Drop()
        {
            toWrite = false;
            owned = std::vector<unsigned char>();
            data = nullptr;
        }
    };
    QString strDevID;
    int nChanIndex = 0;
    DWORD dwFacePicID = 0;
    DWORD dwFaceScore = 0;
    double dtAlarmTime = 0.0;
    PicName name;
    Pic pics[2];   // background, face
    int nRowID = 0;
    quint64 nWaitToken = 0;   // given when it is kept for a later write

    Pic& Background() { return pics[0]; }
    Pic& Face() { return pics[1]; }
    std::size_t Bytes() const { return pics[0].owned.size() + pics[1].owned.size(); }
    // The pictures still to write are let go: its row names only those already written.
    void DropPictures()
    {
        for (Pic& pic : pics)
            pic.Drop();
    }
    // Copies the caller's bytes of the pictures still to write: the capture outlives the call.
    void Own()
    {
        for (Pic& pic : pics) {
            if (pic.toWrite && pic.owned.empty()) {
                pic.owned.assign(pic.data, pic.data + pic.len);
                pic.data = pic.owned.data();
            }
        }
    }
    void RemoveFiles()
    {
        for (Pic& pic : pics) {
            if (!pic.path.isEmpty())
                QFile::remove(pic.path);
            pic.path.clear();
        }
    }
};

CSQLiteIPCSnap::CSQLiteIPCSnap()
    : m_pBacklog(std::make_unique<vdb::CWriteBacklog<CCaptureWrite>>(QStringLiteral("人脸抓拍信息")))
{
}

// The backlog is ended by its writer (EndBacklog, at the alarm thread's end). A check of the last
// run's pictures still under way stops at its next rows; what it did not check stays listed.
CSQLiteIPCSnap::~CSQLiteIPCSnap()
{
    m_bStopUnstoredPics = true;
    WaitForUnstoredPics();
    m_DB.Close();
}

BOOL CSQLiteIPCSnap::OpenConnection()
{
    try {
        // Several threads share this connection: SQLite's serialized mode.
        m_DB.Open(StorePath(), CSqliteDb::ReadWriteCreate, true);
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
    RemoveTempPicFiles();
    RemoveUnstoredPics();
    return TRUE;
}

QString CSQLiteIPCSnap::PicJournalPath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("IPCSnapFace.pics"));
}

QStringList CSQLiteIPCSnap::PicFolders()
{
    CSysSetting* setting = CSysSetting::GetInstance();
    if (!setting)
        return {};
    return {PicRoot(setting->GetSnapFacePicPath()), PicRoot(setting->GetBackgroundPicPath())};
}

void CSQLiteIPCSnap::RemoveUnstoredPics()
{
    WaitForUnstoredPics();
    const QString path = PicJournalPath();
    const QString listName = QFileInfo(path).fileName();
    UnstoredPics done;
    ListedPics listed = ReadListedPics(path, done);
    LogUnstoredPics(done, listName, true, listed.entries.empty());
    {
        // Listed again until they are checked: should this run end first, the next start checks
        // them.
        std::lock_guard lock(m_BacklogMutex);
        m_Unchecked = listed.entries;
        if (!m_Journal.Open(path, m_Unchecked))
            XLOG(LOG_WARNING, QStringLiteral("抓拍图片列表 %1 无法重新开始(%2), 本次运行写入的抓拍图片不列入列表")
                                  .arg(listName, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (listed.entries.empty())
        return;
    // The rows are read in one pass over the table, which takes a while on a large store (and
    // longer where the start after a power loss finds nothing of the file in memory): on a thread
    // of its own, with a connection of its own that reads while this run stores.
    const QString store = StorePath();
    const QStringList folders = PicFolders();
    m_bStopUnstoredPics = false;
    auto check = [this, listed = std::move(listed), done, store, folders, listName]() mutable {
        // A name is listed before each try to rename to it, also when another capture of the
        // channel had it first: that one's row names it.
        CSqliteDb db;
        const auto rows = [&](const QSet<QString>& names) {
            if (m_fnBeforeRowsRead)
                m_fnBeforeRowsRead();
            return vdb::Guarded("CSQLiteIPCSnap::RemoveUnstoredPics", std::optional<StoredPics>(), [&] {
                db.Open(store, CSqliteDb::ReadOnly);
                db.SetBusyTimeout(kBusyTimeoutMs);
                return StoredPicsFor(db, names, m_bStopUnstoredPics);
            });
        };
        RemoveListedPics(listed, folders, rows, done);
        db.Close();
        LogUnstoredPics(done, listName, false, true);
        if (m_bStopUnstoredPics)
            return;   // what was not checked stays listed
        std::lock_guard lock(m_BacklogMutex);
        m_Unchecked.clear();
        TrimJournal(true);
    };
    try {
        m_UnstoredPics = vthread::StartThread(check);
    } catch (const std::system_error&) {
        check();   // no thread to be had: the start waits for it
    }
}

void CSQLiteIPCSnap::WaitForUnstoredPics()
{
    if (m_UnstoredPics.joinable())
        m_UnstoredPics.join();
}

void CSQLiteIPCSnap::LogUnstoredPics(const UnstoredPics& done, const QString& listName, bool bRead, bool bRemoved)
{
    if (bRemoved && done.nRemoved > 0)
        XLOG(LOG_MESSAGE, QStringLiteral("上次运行结束时 %1 个抓拍图片文件的记录未能写入, 已删除这些文件").arg(done.nRemoved));
    if (bRemoved && done.nSkipped > 0)
        XLOG(LOG_WARNING, QStringLiteral("上次运行的抓拍图片列表中 %1 个文件不是抓拍图片文件夹中的图片, 未删除").arg(done.nSkipped));
    if (!bRead)
        return;
    using Stop = vdb::CPicJournal::CReader::Stop;
    if (done.stop == Stop::NotAFile)
        XLOG(LOG_WARNING, QStringLiteral("上次运行的抓拍图片列表 %1 不是普通文件, 未读取, 列表重新开始").arg(listName));
    if (done.bGaveUp) {
        const vdb::CPicJournal::Bounds bounds;
        const QString why = done.stop == Stop::LineTooLong ? QStringLiteral("该行超过 %1 字节").arg(bounds.nLineBytes)
                                                           : QStringLiteral("超过 %1 行").arg(bounds.nLines);
        XLOG(LOG_WARNING, QStringLiteral("上次运行的抓拍图片列表 %1 从第 %2 行起不可信(%3), 其余 %4 字节已放弃, 列表重新开始")
                              .arg(listName)
                              .arg(done.nGaveUpLine)
                              .arg(why)
                              .arg(done.nGaveUpBytes));
    }
}

std::optional<CSQLiteIPCSnap::StoredPics> CSQLiteIPCSnap::StoredPicsFor(CSqliteDb& db, const QSet<QString>& names,
                                                                        const std::atomic<bool>& stop)
{
    QSet<QByteArray> wanted;   // as the rows spell them
    for (const QString& name : names)
        wanted.insert(QByteArray::fromStdString(vtext::ToGbk(name)));
    // One pass over the table: the list names at most some thousands of pictures and is read
    // only after a run that did not end in order, where an index on each picture column
    // would cost every insert and the file's room.
    QSet<QByteArray> folders;
    QByteArray last[2];   // each column's last folder: rows of a folder follow each other
    bool any[2] = {};
    StoredPics rows;
    CSqliteQuery q = db.ExecQuery("SELECT SnapFacePicFile, BackgroundPicFile FROM IPCSnapFace;");
    for (std::size_t n = 0; !q.Eof(); q.NextRow(), ++n) {
        if (n % 4096 == 0 && stop)
            return std::nullopt;
        for (int col = 0; col < 2; ++col) {
            int len = 0;
            const char* bytes = reinterpret_cast<const char*>(q.GetBlob(col, len));
            if (!bytes || len <= 0)
                continue;
            // <folder>/<day>/<channel folder>/<name>; the folder may be empty (the root).
            const std::string_view path(bytes, std::size_t(len));
            const std::size_t nameSlash = path.rfind('/');
            const std::string_view name = nameSlash == std::string_view::npos ? path : path.substr(nameSlash + 1);
            if (wanted.contains(QByteArray::fromRawData(name.data(), qsizetype(name.size()))))
                rows.named.insert(vtext::FromGbk(bytes, path.size()));
            const std::size_t chanSlash = nameSlash == std::string_view::npos || nameSlash == 0 ? std::string_view::npos : path.rfind('/', nameSlash - 1);
            const std::size_t daySlash = chanSlash == std::string_view::npos || chanSlash == 0 ? std::string_view::npos : path.rfind('/', chanSlash - 1);
            if (daySlash == std::string_view::npos)
                continue;   // not laid out so
            const std::string_view folder = path.substr(0, daySlash);
            if (any[col] && std::string_view(last[col].constData(), std::size_t(last[col].size())) == folder)
                continue;
            any[col] = true;
            last[col] = QByteArray(folder.data(), qsizetype(folder.size()));
            folders.insert(last[col]);
        }
    }
    for (const QByteArray& folder : folders)
        rows.folders << vtext::FromGbk(folder.constData(), std::size_t(folder.size()));
    return rows;
}

namespace {

// A descriptor closed with its holder.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The real location of a path (links and ".." resolved); empty when it cannot be found.
QByteArray RealPath(const QByteArray& path)
{
    char real[PATH_MAX];
    return ::realpath(path.constData(), real) ? QByteArray(real) : QByteArray();
}

// The program's picture folders by their real locations, with every spelling the settings and
// the rows give each.
class CPicFolders {
public:
    // rows: nullopt when the rows could not be read (then no spelling is known for certain).
    CPicFolders(const QStringList& settings, const std::optional<CSQLiteIPCSnap::StoredPics>& rows) : m_failed(!rows)
    {
        for (const QStringList* folders : {&settings, rows ? &rows->folders : nullptr})
            if (folders)
                for (const QString& folder : *folders)
                    Add(folder);
    }
    // The spellings of the picture folder at this real location; empty when it is none, nullopt
    // when the rows could not be read.
    std::optional<QStringList> Spellings(const QByteArray& real) const
    {
        if (m_failed)
            return std::nullopt;
        return m_byReal.value(real);
    }

private:
    void Add(const QString& folder)
    {
        if (m_seen.contains(folder))
            return;
        m_seen.insert(folder);
        // An empty folder is the root: its pictures' paths begin with "/<day>".
        const QByteArray real = RealPath(folder.isEmpty() ? QByteArray("/") : QFile::encodeName(folder));
        if (!real.isEmpty())
            m_byReal[real] << folder;
    }

    bool m_failed;
    QSet<QString> m_seen;
    QHash<QByteArray, QStringList> m_byReal;
};

// The file name of a listed path (the whole path when it has no folder).
QString ListedName(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return QFile::decodeName(encoded.mid(encoded.lastIndexOf('/') + 1));
}

enum class Listed { Gone, Skipped, Kept, Removed };

// Whether a listed path may be a picture the start removes, before the rows are read: there,
// with a picture's name.
Listed LookAtListed(const QString& listed)
{
    struct stat st;
    if (::lstat(QFile::encodeName(listed).constData(), &st) != 0)
        return Listed::Gone;
    return CSQLiteIPCSnap::IsPicName(ListedName(listed)) ? Listed::Kept : Listed::Skipped;
}

// Removes the picture a listed path names unless a row names it: see RemoveUnstoredPics. names:
// the file names the rows were read for.
Listed RemoveIfUnstored(const QString& listed, const CPicFolders& folders, const std::optional<CSQLiteIPCSnap::StoredPics>& rows,
                        const QSet<QString>& names)
{
    const QByteArray path = QFile::encodeName(listed);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return Listed::Gone;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (!CSQLiteIPCSnap::IsPicName(QFile::decodeName(name)))
        return Listed::Skipped;
    // The real location of its folder: <picture folder>/<day>/<channel folder>.
    const QByteArray dir = RealPath(slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash));
    const qsizetype chanSlash = dir.lastIndexOf('/');
    const qsizetype daySlash = chanSlash > 0 ? dir.lastIndexOf('/', chanSlash - 1) : -1;
    if (daySlash < 0 || chanSlash + 1 == dir.size())
        return Listed::Skipped;
    const QByteArray folder = daySlash == 0 ? QByteArray("/") : dir.left(daySlash);
    const QByteArray day = dir.mid(daySlash + 1, chanSlash - daySlash - 1);
    const QByteArray chan = dir.mid(chanSlash + 1);
    if (!IsDayName(day))
        return Listed::Skipped;
    const std::optional<QStringList> spellings = folders.Spellings(folder);
    if (!spellings || !rows)
        return Listed::Kept;
    if (spellings->isEmpty())
        return Listed::Skipped;
    // The rows were read for the names of the listed paths: every place below ends in this one.
    if (!names.contains(ListedName(listed)))
        return Listed::Kept;
    // Down from the folder without following a link: what is removed is the file found there,
    // whatever is changed meanwhile.
    const CFd folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const CFd dayFd(folderFd.Get() < 0 ? -1 : ::openat(folderFd.Get(), day.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const CFd chanFd(dayFd.Get() < 0 ? -1 : ::openat(dayFd.Get(), chan.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat file;
    if (chanFd.Get() < 0 || ::fstatat(chanFd.Get(), name.constData(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode))
        return Listed::Skipped;
    // Its place as a row may name it: the listed path, and the place under every spelling of its
    // folder (a row spells it as the settings did when it was written).
    QStringList places{listed};
    const QString below = u'/' + QFile::decodeName(day) + u'/' + QFile::decodeName(chan) + u'/' + QFile::decodeName(name);
    for (const QString& spelling : *spellings)
        places << spelling + below;
    for (const QString& place : places)
        if (rows->named.contains(place))
            return Listed::Kept;
    return ::unlinkat(chanFd.Get(), name.constData(), 0) == 0 ? Listed::Removed : Listed::Kept;
}

} // namespace

namespace {

void Count(CSQLiteIPCSnap::UnstoredPics& done, Listed outcome)
{
    if (outcome == Listed::Removed)
        ++done.nRemoved;
    else if (outcome == Listed::Skipped)
        ++done.nSkipped;
}

} // namespace

CSQLiteIPCSnap::ListedPics CSQLiteIPCSnap::ReadListedPics(const QString& listPath, UnstoredPics& done,
                                                          vdb::CPicJournal::Bounds bounds)
{
    ListedPics listed;
    QSet<QString> seen;
    vdb::CPicJournal::CReader list(listPath, bounds);
    for (vdb::CPicJournal::Entry e; list.Next(e);) {
        if (seen.contains(e.path))
            continue;
        const Listed outcome = LookAtListed(e.path);
        if (outcome != Listed::Kept) {
            Count(done, outcome);
            continue;
        }
        seen.insert(e.path);
        listed.names.insert(ListedName(e.path));
        listed.entries.push_back(std::move(e));
    }
    done.stop = list.Stopped();
    done.bGaveUp = list.GaveUp();
    if (done.bGaveUp) {
        done.nGaveUpLine = list.Lines() + 1;
        done.nGaveUpBytes = list.LeftBytes();
    }
    return listed;
}

void CSQLiteIPCSnap::RemoveListedPics(const ListedPics& listed, const QStringList& folders, const ReadStoredPics& rows,
                                      UnstoredPics& done)
{
    if (listed.entries.empty())
        return;
    const std::optional<StoredPics> stored = rows(listed.names);
    const CPicFolders picFolders(folders, stored);
    for (const vdb::CPicJournal::Entry& e : listed.entries)
        Count(done, RemoveIfUnstored(e.path, picFolders, stored, listed.names));
}

CSQLiteIPCSnap::UnstoredPics CSQLiteIPCSnap::RemoveUnstoredPics(const QString& listPath, const QStringList& folders,
                                                                const ReadStoredPics& rows, vdb::CPicJournal::Bounds bounds)
{
    UnstoredPics done;
    RemoveListedPics(ReadListedPics(listPath, done, bounds), folders, rows, done);
    return done;
}

void CSQLiteIPCSnap::TrimJournal(bool bAlways)
{
    // Trimmed once it holds far more than what waits: a long backlog does not rewrite it for
    // every capture.
    constexpr std::size_t kTrimAt = 64;
    if (!bAlways && m_Journal.Count() < kTrimAt + 4 * m_pBacklog->Size() + m_Unchecked.size())
        return;
    std::vector<vdb::CPicJournal::Entry> waiting = m_Unchecked;
    m_pBacklog->ForEach([&](const CCaptureWrite& c) {
        for (const CCaptureWrite::Pic& pic : c.pics)
            if (!pic.path.isEmpty())
                waiting.push_back({c.strDevID, c.nChanIndex, c.dtAlarmTime, pic.path});
    });
    m_Journal.Restart(waiting);
}

void CSQLiteIPCSnap::RemoveTempPicFiles()
{
    // A picture is written under a temporary name and renamed once whole: a run that ended while
    // it wrote (killed, the machine off) leaves the temporary file, never a cut picture. They lie
    // where that run last stored, in the newest day folders.
    for (const QString& root : PicFolders()) {
        QStringList days = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        days.removeIf([](const QString& d) { return !IsDayName(d.toLatin1()); });
        for (qsizetype i = std::max<qsizetype>(0, days.size() - 2); i < days.size(); ++i) {
            const QDir day(root + u'/' + days[i]);
            for (const QString& chan : day.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
                const QDir folder(day.filePath(chan));
                for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                    if (IsTempPicName(file))
                        QFile::remove(folder.filePath(file));
                }
            }
        }
    }
}

BOOL CSQLiteIPCSnap::CreateTable()
{
    const BOOL made = vdb::Guarded("CSQLiteIPCSnap::CreateTable", FALSE, [&] {
        if (!m_DB.TableExists("IPCSnapFace"))
            m_DB.ExecDML(kCreateIPCSnapFace);
        return TRUE;
    });
    if (made) {
        MakeChanTimeIndex();
        DropPicIndexes();
    }
    return made;
}

qint64 CSQLiteIPCSnap::ChanTimeIndexBytes()
{
    // The rows by their ids (the oldest may be gone: more, never fewer), each taking its DevID
    // and some 24 bytes more in the index (the channel, the time, the row id and the cell), with
    // the DevID of the newest rows. The index's pages are written to the write-ahead log and then
    // into the file, where its free pages take them first.
    CSqliteQuery ids = m_DB.ExecQuery("SELECT MIN(ID), MAX(ID) FROM IPCSnapFace;");
    if (ids.Eof() || ids.IsNull(0))
        return 0;
    const qint64 rows = ids.GetInt64(1) - ids.GetInt64(0) + 1;
    const qint64 devId =
        m_DB.ExecScalar("SELECT IFNULL(MAX(LENGTH(CAST(DevID AS BLOB))), 0) FROM (SELECT DevID FROM IPCSnapFace ORDER BY ID DESC LIMIT 64);");
    const qint64 index = rows * (devId + 24);
    const qint64 freePages = qint64(m_DB.ExecScalar("PRAGMA freelist_count;")) * m_DB.ExecScalar("PRAGMA page_size;");
    return index + std::max<qint64>(0, index - freePages);
}

void CSQLiteIPCSnap::MakeChanTimeIndex()
{
    // The time-range query of one channel goes faster with it, and works without it. A store
    // without it (made by an earlier version) has it made here, but only when its disk has the
    // room: on a nearly full disk the room is the captures', and the index waits for a start that
    // finds more.
    const QString store = StorePath();
    vdb::Guarded("CSQLiteIPCSnap::MakeChanTimeIndex", [&] {
        if (m_DB.ExecScalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'IPCSnapFace_ChanTime';") > 0)
            return;
        const qint64 need = ChanTimeIndexBytes();
        const QString folder = QFileInfo(QFileInfo(store).canonicalFilePath()).absolutePath();
        struct statvfs st;
        const qint64 room = ::statvfs(QFile::encodeName(folder).constData(), &st) == 0
                                ? qint64(st.f_bavail) * qint64(st.f_frsize)
                                : -1;
        if (room >= 0 && room < need + kIndexSpareBytes) {
            XLOG(LOG_WARNING, QStringLiteral("抓拍记录库所在磁盘空间不足(可用 %1 KB, 索引约需 %2 KB), "
                                             "索引 IPCSnapFace_ChanTime 留待空间足够时的启动再建立")
                                  .arg(room >> 10)
                                  .arg((need + kIndexSpareBytes) >> 10));
            return;
        }
        try {
            m_DB.ExecDML(kCreateChanTimeIndex);
        } catch (const CSqliteError& e) {
            XLOG(LOG_WARNING, QStringLiteral("索引 IPCSnapFace_ChanTime 未能建立(ErrCode = %1,ErrMsg = %2), "
                                             "留待以后的启动再建立")
                                  .arg(e.Code())
                                  .arg(QString::fromUtf8(e.Message())));
        }
    });
}

void CSQLiteIPCSnap::DropPicIndexes()
{
    // Logged when it fails, and the start goes on: the indexes cost only the inserts' time and the
    // file's room, and the next start tries again.
    vdb::Guarded("CSQLiteIPCSnap::DropPicIndexes", [&] {
        bool any = false;
        for (const char* index : kOldPicIndexes)
            any = any || m_DB.ExecScalar(vdb::Fmt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '%s';", index).c_str()) > 0;
        if (!any)
            return;
        // Their pages go to the file's free list, where later rows take them; the file keeps its
        // size. Not overwritten on the way (SQLite may be built to overwrite what it frees): the
        // drop then writes a few pages, not the indexes' size, and needs next to no room.
        const int secureDelete = m_DB.ExecScalar("PRAGMA secure_delete;");
        m_DB.ExecScalar("PRAGMA secure_delete = 0;");
        try {
            CSqliteTransaction drop(m_DB);
            for (const char* index : kOldPicIndexes)
                m_DB.ExecDML(vdb::Fmt("DROP INDEX IF EXISTS [%s];", index).c_str());
            drop.Commit();
        } catch (...) {
            m_DB.ExecScalar(vdb::Fmt("PRAGMA secure_delete = %d;", secureDelete).c_str());
            throw;
        }
        m_DB.ExecScalar(vdb::Fmt("PRAGMA secure_delete = %d;", secureDelete).c_str());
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

constexpr QLatin1StringView kTempPrefix(".");
constexpr QLatin1StringView kTempSuffix(".part");

// Writes the whole file, made anew (a leftover of the same name is replaced); errno tells why not.
bool WriteWhole(const QByteArray& path, const unsigned char* pData, unsigned nLen)
{
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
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

// Renames from to to unless to exists (EEXIST then).
bool RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without that rename: a second link, which is refused as well when the name is
    // taken.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Nor links: only the alarm thread writes these names.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

QString CSQLiteIPCSnap::TempPicPath(const QString& strPath)
{
    const qsizetype slash = strPath.lastIndexOf(QLatin1Char('/'));
    return strPath.left(slash + 1) + kTempPrefix + strPath.mid(slash + 1) + kTempSuffix;
}

bool CSQLiteIPCSnap::IsTempPicName(const QString& strName)
{
    return strName.startsWith(kTempPrefix) && strName.endsWith(kTempSuffix) &&
           IsPicName(QStringView(strName).mid(kTempPrefix.size()).chopped(kTempSuffix.size()));
}

bool CSQLiteIPCSnap::IsPicName(QStringView strName)
{
    return strName.endsWith(QLatin1StringView(".jpg")) &&
           (strName.startsWith(QLatin1StringView("SnapFacePic_")) || strName.startsWith(QLatin1StringView("BackgroundPic_")));
}

QString CSQLiteIPCSnap::WriteNewPicFile(const QString& strPath, const unsigned char* pData, unsigned nLen,
                                        int* pError, const std::function<void(const QString&)>& beforeRename)
{
    int err = EINVAL;
    const auto fail = [&] {
        if (pError)
            *pError = err;
        return QString();
    };
    if (strPath.isEmpty() || !pData || nLen == 0)
        return fail();
    const QByteArray temp = QFile::encodeName(TempPicPath(strPath));
    bool written = WriteWhole(temp, pData, nLen);
    if (!written && errno == ENOENT) {
        // The folder went away while the program ran (cleared by hand): make it again.
        if (vpaths::MakePrivateFolder(QFileInfo(strPath).absolutePath()))
            written = WriteWhole(temp, pData, nLen);
    }
    if (!written) {
        err = errno;
        return fail();
    }
    const int dot = strPath.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > strPath.lastIndexOf(QLatin1Char('/')) ? strPath.left(dot) : strPath;
    const QString ext = stem.size() < strPath.size() ? strPath.mid(stem.size()) : QString();
    for (int n = 0; n < 1000; ++n) {
        const QString path = n == 0 ? strPath : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
        if (beforeRename)
            beforeRename(path);
        if (RenameNoReplace(temp, QFile::encodeName(path)))
            return path;
        if (errno != EEXIST)   // taken by another capture: the next name
            break;
    }
    err = errno;
    ::unlink(temp.constData());
    return fail();
}

BOOL CSQLiteIPCSnap::InsertSnapFaceAlarm(CFaceSnapRecord* pAlarm, const QString& strDevID, int nChanIndex,
                                         bool* pDeferred)
{
    if (pDeferred)
        *pDeferred = false;
    CSysSetting* setting = CSysSetting::GetInstance();
    if (!setting || !pAlarm || pAlarm->m_nType != ALARM_FACE_SNAP)
        return FALSE;
    pAlarm->m_nWaitToken = 0;

    CCaptureWrite capture;
    capture.strDevID = strDevID;
    capture.nChanIndex = nChanIndex;
    capture.dwFacePicID = pAlarm->m_dwFacePicID;
    capture.dwFaceScore = pAlarm->m_dwFaceScore;
    capture.dtAlarmTime = pAlarm->m_dtAlarmTime;
    CCaptureWrite::Pic& bg = capture.Background();
    bg.kind = PIC_BACKGROUND;
    bg.toWrite = pAlarm->m_nBackgroundPicLen > 0 && pAlarm->m_pBackgroundPic && setting->m_bSaveBackgroundPic;
    bg.data = pAlarm->m_pBackgroundPic;
    bg.len = pAlarm->m_nBackgroundPicLen;
    CCaptureWrite::Pic& face = capture.Face();
    face.kind = PIC_FACE;
    face.toWrite = pAlarm->m_nFacePicLen > 0 && pAlarm->m_pFacePic && setting->m_bSaveSnapFacePic;
    face.data = pAlarm->m_pFacePic;
    face.len = pAlarm->m_nFacePicLen;
    if (bg.toWrite || face.toWrite)
        capture.name = MakePicName(strDevID, pAlarm->m_dtAlarmTime);

    std::lock_guard lock(m_BacklogMutex);
    // The captures kept earlier go first: the rows keep the order the captures came in.
    m_pBacklog->WriteWhenDue(false, [this](CCaptureWrite& c) { return WriteKept(c); });
    const vdb::WriteAttempt attempt = m_pBacklog->Empty() ? WriteCapture(capture) : vdb::WriteAttempt{vdb::WriteOutcome::Later, {}};
    if (attempt.outcome == vdb::WriteOutcome::Stored) {
        pAlarm->m_nSnapRowID = capture.nRowID;
        pAlarm->m_strFacePicFile = face.path;
    } else if (attempt.outcome == vdb::WriteOutcome::Later) {
        capture.Own();
        capture.nWaitToken = ++m_nLastWaitToken;
        pAlarm->m_nWaitToken = capture.nWaitToken;
        m_pBacklog->Keep(std::move(capture), attempt.why, [this](CCaptureWrite& c) { GiveUpCapture(c); });
        if (pDeferred)
            *pDeferred = true;
    }
    TrimJournal();
    return attempt.outcome == vdb::WriteOutcome::Stored ? TRUE : FALSE;
}

vdb::WriteAttempt CSQLiteIPCSnap::WriteCapture(CCaptureWrite& capture)
{
    for (CCaptureWrite::Pic& pic : capture.pics) {
        if (!pic.toWrite)
            continue;
        // Empty when the device is not listed (no picture then) or the folder cannot be made.
        errno = 0;
        const QString target = MakePicFilePath(pic.kind, capture.name, capture.nChanIndex, capture.dwFacePicID);
        int err = target.isEmpty() ? errno : 0;
        // Listed before it appears under its name: should the run end before the row is
        // committed, the next start removes it.
        const auto list = [&](const QString& path) {
            m_Journal.Add({capture.strDevID, capture.nChanIndex, capture.dtAlarmTime, path});
        };
        if (!target.isEmpty())
            pic.path = WriteNewPicFile(target, pic.data, pic.len, &err, list);
        if (pic.path.isEmpty() && !capture.name.address.isEmpty() && vdb::IsPassingFileError(err))
            return {vdb::WriteOutcome::Later, QString::fromLocal8Bit(std::strerror(err))};
        if (pic.path.isEmpty() && pic.kind == PIC_BACKGROUND && !target.isEmpty())
            XLOG(LOG_EXCEPTION, QStringLiteral("写大图片数据到文件错误"));
        // Written, or never to be: the row names no file then.
        pic.Drop();
    }
    try {
        CSqliteStmt stmt = m_DB.PrepareCached(
            "INSERT INTO IPCSnapFace(DevID,ChanIndex,SnapFacePicFile,BackgroundPicFile,FacePicID,FacePicScore,AlarmTime) "
            "VALUES(:DevID,:ChanIndex,:SnapFacePicFile,:BackgroundPicFile,:FacePicID,:FacePicScore,:AlarmTime);");
        stmt.BindText(":DevID", capture.strDevID);
        stmt.Bind(":ChanIndex", capture.nChanIndex);
        stmt.BindText(":SnapFacePicFile", capture.Face().path);
        stmt.BindText(":BackgroundPicFile", capture.Background().path);
        stmt.Bind(":FacePicID", std::int64_t(capture.dwFacePicID));
        stmt.Bind(":FacePicScore", std::int64_t(capture.dwFaceScore));
        stmt.Bind(":AlarmTime", capture.dtAlarmTime);
        stmt.ExecDML();
        capture.nRowID = int(m_DB.LastRowId());
        return {vdb::WriteOutcome::Stored, {}};
    } catch (const CSqliteError& e) {
        // The pictures stay for the row's later write.
        if (vdb::IsPassingFailure(e))
            return {vdb::WriteOutcome::Later, vdb::ErrorText(e)};
        vdb::LogFailAt("CSQLiteIPCSnap::InsertSnapFaceAlarm", e, vdb::SourceLoc::current());
    } catch (...) {
        vdb::LogOtherFailAt("CSQLiteIPCSnap::InsertSnapFaceAlarm", nullptr, vdb::SourceLoc::current());
    }
    // No row names the pictures: they must not stay behind.
    capture.RemoveFiles();
    return {vdb::WriteOutcome::Failed, {}};
}

vdb::WriteAttempt CSQLiteIPCSnap::WriteKept(CCaptureWrite& capture)
{
    const vdb::WriteAttempt attempt = WriteCapture(capture);
    if (attempt.outcome == vdb::WriteOutcome::Stored && m_fnWrittenLate)
        m_fnWrittenLate({ALARM_FACE_SNAP, capture.nWaitToken, capture.nRowID, capture.Face().path});
    return attempt;
}

void CSQLiteIPCSnap::GiveUpCapture(CCaptureWrite& capture)
{
    // The pictures it could not write are dropped; its row is still stored with those written
    // when the store takes it.
    capture.DropPictures();
    if (WriteKept(capture).outcome == vdb::WriteOutcome::Later)
        capture.RemoveFiles();
}

void CSQLiteIPCSnap::SetWrittenLateFn(vdb::WrittenLateFn fn)
{
    std::lock_guard lock(m_BacklogMutex);
    m_fnWrittenLate = std::move(fn);
}

bool CSQLiteIPCSnap::HasBacklog()
{
    std::lock_guard lock(m_BacklogMutex);
    return !m_pBacklog->Empty();
}

bool CSQLiteIPCSnap::WriteBacklog(bool bNow)
{
    std::lock_guard lock(m_BacklogMutex);
    const bool done = m_pBacklog->WriteWhenDue(bNow, [this](CCaptureWrite& c) { return WriteKept(c); });
    TrimJournal();
    return done;
}

void CSQLiteIPCSnap::EndBacklog()
{
    std::lock_guard lock(m_BacklogMutex);
    m_pBacklog->End([this](CCaptureWrite& c) { return WriteKept(c); },
                    [this](CCaptureWrite& c) { GiveUpCapture(c); });
    // Every picture listed has its row now or is gone: the next start has nothing to look up.
    TrimJournal(true);
}

void CSQLiteIPCSnap::SetBacklogBounds(std::size_t nEntries, std::size_t nBytes)
{
    std::lock_guard lock(m_BacklogMutex);
    m_pBacklog->SetBounds(nEntries, nBytes);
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
            // A row stored without its face picture is listed without one; a row whose picture
            // file cannot be read is left out.
            const QString face = q.GetText(4);
            unsigned len = 0;
            if (!face.isEmpty() && !ReadFileGrowBuffer(face, len))
                continue;
            rec.m_pPicData = len > 0 ? m_pPicBuf.get() : nullptr;
            rec.m_nPicLen = int(len);
            if (m_pCache->InsertSnapShotAlarm(&rec, strDevID, nChanIndex))
                ++count;
        }
    }, "CSQLiteIPCSnap::QuerySnapFace2CacheFile() faill");
    if (batch)
        m_pCache->EndBatch();
    return count;
}

QString CSQLiteIPCSnap::GetBackgroundPicFileByID(int nID, bool* pRowFound)
{
    if (pRowFound)
        *pRowFound = false;
    return vdb::Guarded("CSQLiteIPCSnap::GetBackgroundPicFileByID", QString(), [&] {
        CSqliteQuery q = m_DB.ExecQuery(vdb::Fmt("SELECT BackgroundPicFile FROM IPCSnapFace WHERE ID = %d", nID).c_str());
        if (q.Eof())
            return QString();
        if (pRowFound)
            *pRowFound = true;
        return q.GetText(0);
    });
}
