#include "BlacklistSheet.h"
#include <vplat/text.h>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <freexl.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsheet {

namespace {

int GbkBytes(const QString& s) { return int(vtext::ToGbk(s).size()); }

QString Digits(double v)
{
    if (!std::isfinite(v))
        return QString();
    const QString s = QString::number(std::trunc(v), 'f', 0);
    return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

// The serial day number of a date text ("yyyy-MM-dd", maybe followed by a time).
QString SerialOf(const QString& text, bool bDate1904)
{
    const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return QString();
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
        if (v > 1LL + INT_MAX)
            v = 1LL + INT_MAX;
    }
    if (negative)
        v = -v;
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

bool RowToEntry(const std::vector<SheetCell>& cells, bool bDate1904, CBlacklistInfo& entry)
{
    QString t[kColumns];
    bool any = false;
    for (int c = 0; c < kColumns && c < int(cells.size()); ++c) {
        t[c] = CellText(cells[std::size_t(c)], bDate1904);
        any = any || !t[c].isEmpty();
    }
    if (!any)
        return false; // a blank row is no person
    if (GbkBytes(t[0]) > kTextBytes || GbkBytes(t[2]) > kBirthBytes || GbkBytes(t[6]) > kTextBytes ||
        GbkBytes(t[10]) > kTextBytes)
        return false;
    CBlacklistInfo e;
    e.Name = t[0];
    e.Sex = IntValue(t[1]);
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
    entry = e;
    return true;
}

LoadResult LoadBlacklistSheet(const QString& path, std::vector<CBlacklistInfo>& entries)
{
    const void* h = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &h) != FREEXL_OK) {
        if (h)
            freexl_close(h);
        return LoadResult::OpenFailed;
    }
    unsigned sheets = 0, dateMode = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(h, 0) != FREEXL_OK) {
        freexl_close(h);
        return LoadResult::NoSheet;
    }
    freexl_get_info(h, FREEXL_BIFF_DATEMODE, &dateMode);
    const bool date1904 = dateMode == FREEXL_BIFF_DATEMODE_1904;
    unsigned rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
        freexl_close(h);
        return LoadResult::NoSheet;
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    std::vector<SheetCell> cells;
    for (unsigned r = 0; r < rows; ++r) {
        cells.assign(std::size_t(kColumns), SheetCell());
        for (unsigned short c = 0; c < cols && c < kColumns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                continue;
            SheetCell& cell = cells[c];
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell.type = SheetCell::Integer;
                cell.integer = v.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.type = SheetCell::Real;
                cell.real = v.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cell.type = v.type == FREEXL_CELL_DATE       ? SheetCell::Date
                            : v.type == FREEXL_CELL_DATETIME ? SheetCell::DateTime
                            : v.type == FREEXL_CELL_TIME     ? SheetCell::Time
                                                             : SheetCell::Text;
                cell.text = v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
                break;
            default: break;
            }
        }
        CBlacklistInfo e;
        if (!RowToEntry(cells, date1904, e))
            continue;
        if (!e.PicPath.isEmpty() && QFileInfo(e.PicPath).isRelative())
            e.PicPath = QDir::cleanPath(folder.absoluteFilePath(e.PicPath));
        entries.push_back(e);
    }
    freexl_close(h);
    return LoadResult::Ok;
}

PictureRead ReadPictureFile(const QString& path, QByteArray& buf, qint64 maxBytes)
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
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        return PictureRead::ReadFailed;
    if (!S_ISREG(st.st_mode))
        return PictureRead::NotRegularFile;
    if (st.st_size > maxBytes)
        return PictureRead::TooLarge;
    const qint64 len = st.st_size;
    buf.resize(qsizetype(len));
    qint64 got = 0;
    while (got < len) {
        const ssize_t n = ::read(fd, buf.data() + got, std::size_t(len - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (got != len || len == 0)
        return len == 0 ? PictureRead::NotPicture : PictureRead::ReadFailed;
    const auto* b = reinterpret_cast<const unsigned char*>(buf.constData());
    const char* format = nullptr;
    if (len >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        format = "JPG";
    else if (len >= 2 && b[0] == 'B' && b[1] == 'M')
        format = "BMP";
    if (!format)
        return PictureRead::NotPicture;
    QBuffer in(&buf);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, format);
    reader.setDecideFormatFromContent(false);
    if (reader.read().isNull())
        return PictureRead::NotPicture;
    return PictureRead::Ok;
}

} // namespace vsheet
