#include "PicJournal.h"
#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdb {

namespace {

constexpr std::size_t kReadBufBytes = 64 * 1024;

// One entry: device key, channel, capture time and path, each percent-encoded, separated by spaces.
QByteArray Line(const CPicJournal::Entry& e)
{
    QByteArray line = e.strDevID.toUtf8().toPercentEncoding();
    line += ' ';
    line += QByteArray::number(e.nChanIndex);
    line += ' ';
    line += QByteArray::number(e.dtAlarmTime, 'g', 17);
    line += ' ';
    line += QFile::encodeName(e.path).toPercentEncoding();
    line += '\n';
    return line;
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

// A new file of its own under the name (whatever was left there removed first; something made
// there meanwhile is not opened): -1 and errno when it cannot be made.
int CreateNew(const QByteArray& path)
{
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return -1;
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

} // namespace

CPicJournal::~CPicJournal()
{
    Close();
}

bool CPicJournal::Open(const QString& path, const std::vector<Entry>& listed)
{
    Close();
    m_path = path;
    return Restart(listed);
}

void CPicJournal::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nCount = 0;
}

void CPicJournal::Add(const Entry& entry)
{
    // A failed append (the disk full) leaves the picture unlisted, as without a journal.
    if (m_fd >= 0 && WriteAll(m_fd, Line(entry)))
        ++m_nCount;
}

bool CPicJournal::Restart(const std::vector<Entry>& waiting)
{
    if (m_path.isEmpty()) {
        errno = EINVAL;
        return false;
    }
    // The new file replaces the old one only whole: a run ended meanwhile leaves either. What
    // stood at the name is never opened: a rename puts the new file in its place.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray temp = path + ".new";
    const int fd = CreateNew(temp);
    if (fd < 0)
        return false;
    QByteArray bytes;
    for (const Entry& e : waiting)
        bytes += Line(e);
    if (!WriteAll(fd, bytes) || ::rename(temp.constData(), path.constData()) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.constData());
        errno = err;
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_nCount = waiting.size();
    return true;
}

CPicJournal::CReader::CReader(const QString& path)
    : CReader(path, Bounds())
{
}

CPicJournal::CReader::CReader(const QString& path, Bounds bounds)
    : m_bounds(bounds)
{
    // Not through a link, and not a pipe or a device, whose opening or reading need not end (nor
    // be without effect): looked at before it is opened, and looked at again once open (it may
    // have been replaced meanwhile). A file that cannot be looked at or read is taken for none.
    const QByteArray name = QFile::encodeName(path);
    struct stat seen, st;
    m_stop = Stop::End;
    if (::lstat(name.constData(), &seen) != 0)
        return;
    if (!S_ISREG(seen.st_mode)) {
        m_stop = Stop::NotAFile;
        return;
    }
    m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (m_fd < 0)
        return;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        m_stop = Stop::NotAFile;
        return;
    }
    m_stop = Stop::Reading;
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

bool CPicJournal::CReader::Next(Entry& entry)
{
    while (NextLine()) {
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
