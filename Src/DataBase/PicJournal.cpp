#include "PicJournal.h"
#include <QByteArray>
#include <QFile>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vdb {

namespace {

// One line: device key, channel, capture time and path, each percent-encoded, separated by spaces.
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
    m_nCount = 0;
    return m_fd >= 0;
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
    if (m_fd < 0)
        return;
    // A failed append (the disk full) leaves the picture unlisted, as without a journal.
    if (WriteAll(m_fd, Line(entry)))
        ++m_nCount;
}

void CPicJournal::Restart(const std::vector<Entry>& waiting)
{
    if (m_fd < 0)
        return;
    if (waiting.empty()) {
        if (::ftruncate(m_fd, 0) == 0)
            m_nCount = 0;
        return;
    }
    // The new file replaces the old one only whole: a run ended meanwhile leaves either.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray temp = path + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    QByteArray bytes;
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
}

std::vector<CPicJournal::Entry> CPicJournal::Read(const QString& path)
{
    std::vector<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray all = file.readAll();
    qsizetype from = 0;
    for (qsizetype end = all.indexOf('\n'); end >= 0; from = end + 1, end = all.indexOf('\n', from)) {
        const QList<QByteArray> fields = all.mid(from, end - from).split(' ');
        if (fields.size() != 4)
            continue;
        Entry e;
        bool chanOk = false, timeOk = false;
        e.strDevID = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
        e.nChanIndex = fields[1].toInt(&chanOk);
        e.dtAlarmTime = fields[2].toDouble(&timeOk);
        e.path = QFile::decodeName(QByteArray::fromPercentEncoding(fields[3]));
        if (chanOk && timeOk && !e.path.isEmpty())
            entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace vdb
