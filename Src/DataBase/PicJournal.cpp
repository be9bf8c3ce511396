#include "PicJournal.h"
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdb {

namespace {

constexpr char kFolderTag[] = "folder";
constexpr std::size_t kReadBufBytes = 64 * 1024;

QByteArray Encoded(const QString& path)
{
    return QFile::encodeName(path).toPercentEncoding();
}

// One entry: device key, channel, capture time and path, each percent-encoded, separated by spaces.
QByteArray Line(const CPicJournal::Entry& e)
{
    QByteArray line = e.strDevID.toUtf8().toPercentEncoding();
    line += ' ';
    line += QByteArray::number(e.nChanIndex);
    line += ' ';
    line += QByteArray::number(e.dtAlarmTime, 'g', 17);
    line += ' ';
    line += Encoded(e.path);
    line += '\n';
    return line;
}

QByteArray FolderLine(const QString& folder)
{
    return kFolderTag + (' ' + Encoded(folder)) + '\n';
}

// An entry's folder as the list names it: absolute (the next run may start elsewhere); empty
// when the entry has none.
QString AbsoluteFolder(const CPicJournal::Entry& e)
{
    return e.folder.isEmpty() ? QString() : QFileInfo(e.folder).absoluteFilePath();
}

// A path read back: empty when it holds a NUL, which no path holds (a system call would take the
// path only up to it).
QString DecodedPath(const QByteArray& field)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(field);
    return bytes.contains('\0') ? QString() : QFile::decodeName(bytes);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int OpenAppend(const QByteArray& path, int extra)
{
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | extra, 0600);
}

} // namespace

CPicJournal::~CPicJournal()
{
    Close();
}

bool CPicJournal::Open(const QString& path)
{
    Close();
    m_path = path;
    m_fd = OpenAppend(QFile::encodeName(path), O_TRUNC);
    return m_fd >= 0;
}

void CPicJournal::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nCount = 0;
    m_folders.clear();
}

void CPicJournal::Add(const Entry& entry)
{
    if (m_fd < 0)
        return;
    QByteArray bytes;
    const QString folder = AbsoluteFolder(entry);
    const bool newFolder = !folder.isEmpty() && !m_folders.contains(folder);
    if (newFolder)
        bytes = FolderLine(folder);
    bytes += Line(entry);
    // A failed append (the disk full) leaves the picture unlisted, as without a journal.
    if (!WriteAll(m_fd, bytes))
        return;
    ++m_nCount;
    if (newFolder)
        m_folders << folder;
}

void CPicJournal::Restart(const std::vector<Entry>& waiting)
{
    if (m_fd < 0)
        return;
    if (waiting.empty()) {
        if (::ftruncate(m_fd, 0) == 0) {
            m_nCount = 0;
            m_folders.clear();
        }
        return;
    }
    // The new file replaces the old one only whole: a run ended meanwhile leaves either.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray temp = path + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    QStringList folders;
    QByteArray bytes;
    for (const Entry& e : waiting) {
        const QString folder = AbsoluteFolder(e);
        if (!folder.isEmpty() && !folders.contains(folder)) {
            folders << folder;
            bytes += FolderLine(folder);
        }
    }
    for (const Entry& e : waiting)
        bytes += Line(e);
    const bool written = WriteAll(fd, bytes);
    if (::close(fd) != 0 || !written || ::rename(temp.constData(), path.constData()) != 0) {
        ::unlink(temp.constData());
        return;
    }
    ::close(m_fd);
    m_fd = OpenAppend(path, 0);
    m_nCount = waiting.size();
    m_folders = folders;
}

CPicJournal::CReader::CReader(const QString& path)
    : CReader(path, Bounds())
{
}

CPicJournal::CReader::CReader(const QString& path, Bounds bounds)
    : m_bounds(bounds)
{
    // Not through a link, and not a pipe or a device, whose reading need not end.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        m_stop = Stop::End;
        return;
    }
    m_nSize = st.st_size;
    m_nBufSize = std::size_t(std::clamp<qint64>(m_nSize, 1, kReadBufBytes));
    m_buf = std::make_unique_for_overwrite<char[]>(m_nBufSize);
}

CPicJournal::CReader::~CReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CPicJournal::CReader::Fill()
{
    m_nBufStart += qint64(m_nBufEnd);
    m_nBufPos = m_nBufEnd = 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buf.get(), m_nBufSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_nBufEnd = std::size_t(n);
        return true;
    }
}

bool CPicJournal::CReader::NextLine()
{
    m_line.clear();
    if (m_stop != Stop::Reading)
        return false;
    m_nLineStart = m_nBufStart + qint64(m_nBufPos);
    if (m_nBufPos == m_nBufEnd && !Fill()) {
        m_stop = Stop::End;
        return false;
    }
    if (m_nLines >= m_bounds.nLines) {
        m_stop = Stop::TooManyLines;
        return false;
    }
    for (;;) {
        const char* from = m_buf.get() + m_nBufPos;
        const std::size_t avail = m_nBufEnd - m_nBufPos;
        const char* end = static_cast<const char*>(std::memchr(from, '\n', avail));
        const std::size_t take = end ? std::size_t(end - from) : avail;
        if (std::size_t(m_line.size()) + take > m_bounds.nLineBytes) {
            m_stop = Stop::LineTooLong;
            m_line.clear();
            return false;
        }
        m_line.append(from, qsizetype(take));
        m_nBufPos += take;
        if (end) {
            ++m_nBufPos;
            ++m_nLines;
            return true;
        }
        // A line cut by the end of the file (of a run that ended while it wrote) is passed over.
        if (!Fill()) {
            m_stop = Stop::End;
            m_line.clear();
            return false;
        }
    }
}

QString CPicJournal::CReader::FolderOf(const QByteArray& line)
{
    constexpr qsizetype kTag = sizeof kFolderTag - 1;
    if (!line.startsWith(kFolderTag) || line.size() <= kTag + 1 || line[kTag] != ' ' || line.indexOf(' ', kTag + 1) >= 0)
        return QString();
    const QString folder = DecodedPath(line.mid(kTag + 1));
    return folder.startsWith(QLatin1Char('/')) ? folder : QString();
}

bool CPicJournal::CReader::Next(Entry& entry)
{
    while (NextLine()) {
        const QString folder = FolderOf(m_line);
        if (!folder.isEmpty()) {
            if (m_folderSet.contains(folder))
                continue;
            if (std::size_t(m_folders.size()) >= m_bounds.nFolders) {
                --m_nLines;   // not handled
                m_stop = Stop::TooManyFolders;
                return false;
            }
            m_folderSet.insert(folder);
            m_folders << folder;
            continue;
        }
        if (m_line.count(' ') != 3)
            continue;
        const QList<QByteArray> fields = m_line.split(' ');
        Entry e;
        bool chanOk = false, timeOk = false;
        e.strDevID = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
        e.nChanIndex = fields[1].toInt(&chanOk);
        e.dtAlarmTime = fields[2].toDouble(&timeOk);
        e.path = DecodedPath(fields[3]);
        if (chanOk && timeOk && !e.path.isEmpty()) {
            entry = std::move(e);
            return true;
        }
    }
    return false;
}

} // namespace vdb
