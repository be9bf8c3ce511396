/*
 * Turns a spreadsheet into registration entries and reads picture files under a size bound.
 * LoadBlacklistSheet runs the reader program as a child process, gathers its output, has
 * DecodeSheetStream turn that into rows and passes each row to RowToEntry, which gets texts
 * through CellText and numbers through IntValue. Picture reading is a separate path:
 * ReadPictureFile lets ReadBoundedFile fetch the bytes, then checks that they are a picture. The
 * reader path override is the only state kept between calls.
 */
#include "BlacklistSheet.h"
#include "PersonCodes.h"
#include "SheetStream.h"
#include <vplat/text.h>
#include <vplat/picture.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsheet {

namespace {

constexpr qint64 kReaderTimeoutMs = 60000;
constexpr qsizetype kMaxSheetStreamBytes = qsizetype(256) << 20;
// Slice of the wait for the reader's output between two looks at the cancel flag.
constexpr int kReaderSliceMs = 100;

// The static is built on first use and handed out by reference, so the setter assigns straight
// into it. No lock guards it: set the path while no load is running on another thread.
QString& ReaderOverride()
{
    static QString path;
    return path;
}

// Field limits count GBK bytes, not characters: a Chinese character takes two, so 31 bytes hold 15
// of them plus one ASCII letter.
int GbkBytes(const QString& s) { return int(vtext::ToGbk(s).size()); }

QString Digits(double v)
{
    if (!std::isfinite(v))
        return QString();
    // Truncation goes toward zero, so 3.9 gives "3", while -0.4 becomes negative zero and prints
    // as "-0", which the next line turns into "0".
    const QString s = QString::number(std::trunc(v), 'f', 0);
    return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

// The serial day number of a date text ("yyyy-MM-dd", maybe followed by a time).
QString SerialOf(const QString& text, bool bDate1904)
{
    const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return QString();
    // For 2000-01-01 this gives 36526 with the 1899 epoch and 35064 with the 1904 one.
    const QDate epoch = bDate1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    return QString::number(epoch.daysTo(d));
}

} // namespace

QString CellText(const SheetCell& cell, bool bDate1904)
{
    switch (cell.type) {
    case SheetCell::Integer: return QString::number(cell.integer);
    case SheetCell::Real: return Digits(cell.real);
    case SheetCell::Text: return cell.text;
    case SheetCell::Date:
    case SheetCell::DateTime: return SerialOf(cell.text, bDate1904);
    // A time of day is a fraction of a day, so its integer part is 0. The text is not empty, so
    // such a cell keeps its row from counting as blank.
    case SheetCell::Time: return QStringLiteral("0");
    case SheetCell::Empty: break;
    }
    return QString();
}

int IntValue(const QString& text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') || text[i] == QLatin1Char('\n') ||
                     text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\v') || text[i] == QLatin1Char('\f')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    long long v = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        v = v * 10 + (text[i].unicode() - '0');
        // Holding the value at 2147483648, one above INT_MAX, keeps the next multiplication from
        // overflowing on long digit runs and still lets a negative number reach INT_MIN.
        if (v > 1LL + INT_MAX)
            v = 1LL + INT_MAX;
    }
    if (negative)
        v = -v;
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

bool RowToEntry(const std::vector<SheetCell>& cells, bool bDate1904, CBlacklistInfo& entry, QString* reason)
{
    if (reason)
        reason->clear();
    QString t[kColumns];
    bool any = false;
    // Cells missing at the end of a short row stay empty texts, and cells past column K are
    // ignored.
    for (int c = 0; c < kColumns && c < int(cells.size()); ++c) {
        t[c] = CellText(cells[std::size_t(c)], bDate1904);
        any = any || !t[c].isEmpty();
    }
    if (!any)
        return false; // a blank row is no person
    if (GbkBytes(t[0]) > kTextBytes || GbkBytes(t[2]) > kBirthBytes || GbkBytes(t[6]) > kTextBytes ||
        GbkBytes(t[10]) > kTextBytes) {
        if (reason)
            *reason = QStringLiteral("字符长度不符合要求");
        return false;
    }
    CBlacklistInfo e;
    e.Name = t[0];
    e.Sex = IntValue(t[1]);
    // Year and month come from the two ends of the text, so "199005" and "1990-05" both give 1990
    // and 5; an empty text gives 0 for both.
    e.BirthYear = IntValue(t[2].left(4));
    e.BirthMonth = IntValue(t[2].right(2));
    e.Province = IntValue(t[3]);
    e.City = IntValue(t[4]);
    e.CertType = IntValue(t[5]);
    e.CertNumber = t[6];
    e.PicPath = t[7];
    e.ListType = IntValue(t[8]);
    e.Level = IntValue(t[9]);
    e.Remark = t[10];
    // Codes beyond the tables are refused, never narrowed into the record's fields.
    const std::pair<const vperson::CodeRange&, int> codes[] = {
        {vperson::kSex, e.Sex},           {vperson::kProvince, e.Province}, {vperson::kCity, e.City},
        {vperson::kCertType, e.CertType}, {vperson::kListType, e.ListType}, {vperson::kLevel, e.Level}};
    // The first code refused ends the check and supplies the reason. A blank cell arrives here as
    // 0.
    for (const auto& [range, value] : codes) {
        const QString why = vperson::CheckCode(range, value);
        if (!why.isEmpty()) {
            if (reason)
                *reason = why;
            return false;
        }
    }
    // Assigned only after all checks have passed, so a refused row leaves the caller's entry
    // untouched.
    entry = e;
    return true;
}

void SetSheetReaderPath(const QString& path) { ReaderOverride() = path; }

QString SheetReaderPath()
{
    if (!ReaderOverride().isEmpty())
        return ReaderOverride();
    QString dir;
    // applicationDirPath() needs an application object; without one the folder is taken from the
    // running executable's link in /proc.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return QDir(dir).filePath(QStringLiteral("visagio-sheetread"));
}

LoadResult LoadBlacklistSheet(const QString& path, std::vector<CBlacklistInfo>& entries, std::vector<QString>* refused,
                              const std::atomic<bool>* cancel)
{
    // The workbook is parsed in a short-lived child process with tight limits: the spreadsheet
    // library can be driven out of bounds by a malformed file, and that must not touch this process.
    if (!QFileInfo(path).isFile())
        return LoadResult::OpenFailed;
    QProcess reader;
    reader.setProgram(SheetReaderPath());
    // The absolute path begins with a slash, so the reader cannot mistake a file name for an
    // option. No shell is involved, so spaces need no quoting.
    reader.setArguments({QFileInfo(path).absoluteFilePath()});
    reader.setStandardInputFile(QProcess::nullDevice());
    reader.setStandardErrorFile(QProcess::nullDevice());
    reader.start(QIODevice::ReadOnly);
    if (!reader.waitForStarted(10000)) {
        qWarning("LoadBlacklistSheet: the sheet reader %s could not be started", qPrintable(reader.program()));
        return LoadResult::OpenFailed;
    }
    QByteArray stream;
    QElapsedTimer clock;
    clock.start();
    bool failed = false, cancelled = false;
    while (reader.state() != QProcess::NotRunning) {
        const qint64 left = kReaderTimeoutMs - clock.elapsed();
        if (left <= 0 || stream.size() > kMaxSheetStreamBytes) {
            failed = true;
            break;
        }
        if (cancel && cancel->load()) {
            cancelled = true;
            break;
        }
        // Returns early when output arrives. Draining it each round keeps the child from blocking
        // on a full pipe, and the wait also updates the process state on a thread without an event
        // loop.
        reader.waitForReadyRead(int(std::min<qint64>(left, kReaderSliceMs)));
        stream += reader.readAllStandardOutput();
    }
    if (failed || cancelled) {
        reader.kill();
        reader.waitForFinished(5000);
        return cancelled ? LoadResult::Cancelled : LoadResult::OpenFailed;
    }
    // Output may still be buffered when the loop sees the process ended, so the rest is fetched
    // and the size checked again.
    stream += reader.readAllStandardOutput();
    if (reader.exitStatus() != QProcess::NormalExit || stream.size() > kMaxSheetStreamBytes)
        return LoadResult::OpenFailed;
    if (reader.exitCode() == 3)
        return LoadResult::NoSheet;
    if (reader.exitCode() != 0)
        return LoadResult::OpenFailed;

    bool date1904 = false;
    std::vector<std::vector<SheetCell>> rows;
    // The whole stream is decoded before entries is touched, so a malformed one appends nothing.
    if (!DecodeSheetStream(stream, date1904, rows))
        return LoadResult::OpenFailed;
    const QDir folder = QFileInfo(path).absoluteDir();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        CBlacklistInfo e;
        QString reason;
        if (!RowToEntry(rows[i], date1904, e, &reason)) {
            // Blank rows are skipped silently but still counted, so the number matches the row's
            // position in the decoded list.
            if (refused && !reason.isEmpty())
                refused->push_back(QStringLiteral("第 %1 行: %2").arg(i + 1).arg(reason));
            continue;
        }
        // With the workbook in /data, "pics/a.jpg" becomes "/data/pics/a.jpg". An empty path is
        // left alone, as it would otherwise turn into the folder itself.
        if (!e.PicPath.isEmpty() && QFileInfo(e.PicPath).isRelative())
            e.PicPath = QDir::cleanPath(folder.absoluteFilePath(e.PicPath));
        entries.push_back(e);
    }
    return LoadResult::Ok;
}

PictureRead ReadBoundedFile(const QString& path, QByteArray& buf, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return PictureRead::Missing;
    // Non-blocking, so that a FIFO named by the path cannot hold the caller; what was opened is
    // checked, not what the path named a moment before.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return PictureRead::ReadFailed;
    // Closes the descriptor on every way out, including an exception from resizing the buffer.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        return PictureRead::ReadFailed;
    if (!S_ISREG(st.st_mode))
        return PictureRead::NotRegularFile;
    // Must come before the resize, so that an oversized file never causes a large allocation.
    if (st.st_size > maxBytes)
        return PictureRead::TooLarge;
    const qint64 len = st.st_size;
    buf.resize(qsizetype(len));
    qint64 got = 0;
    // One read may deliver only part of the file. A file that shrinks meanwhile ends the loop
    // early and yields ReadFailed, with buf already resized.
    while (got < len) {
        const ssize_t n = ::read(fd, buf.data() + got, std::size_t(len - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    return got == len ? PictureRead::Ok : PictureRead::ReadFailed;
}

PictureRead ReadPictureFile(const QString& path, QByteArray& buf, qint64 maxBytes)
{
    if (const PictureRead r = ReadBoundedFile(path, buf, maxBytes); r != PictureRead::Ok)
        return r;
    const qint64 len = buf.size();
    if (len == 0)
        return PictureRead::NotPicture;
    const auto* b = reinterpret_cast<const unsigned char*>(buf.constData());
    // The length is tested before the bytes are indexed. The signature limits what reaches the
    // decoder to two formats; decoding then rejects files that merely start like a picture.
    const bool jpeg = len >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    const bool bmp = len >= 2 && b[0] == 'B' && b[1] == 'M';
    if (!jpeg && !bmp)
        return PictureRead::NotPicture;
    if (vpic::Decode(buf.constData(), std::size_t(len)).isNull())
        return PictureRead::NotPicture;
    return PictureRead::Ok;
}

} // namespace vsheet
