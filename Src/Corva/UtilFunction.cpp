/*
 * Supplies helpers for folders and temporary picture files, check-box trees and their sorting,
 * texts for codes, time formats, pictures and the speech engine. Times meet in one form, the OLE
 * date in local time: SDK and packed times pass the same field check and OleFromParts on their way
 * to it. State that outlives a call is the list of pictures handed to viewers, the speech engine's
 * data, filled once by InitSpeechEngine, and the place-name source, without which place names are
 * empty.
 */
#include "UtilFunction.h"
#include "DevTypeNames.h"
#include "xLog.h"

#include <vplat/filedialog.h>
#include <vplat/msgbox.h>
#include <vplat/paths.h>
#include <vplat/picture.h>
#include <vplat/profile.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Folders, files and the system

BOOL CUtilFunction::CreateMultiLevelDir(const QString& path)
{
    if (path.isEmpty())
        return FALSE;
    QString dir = path;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // Every level from the outermost in; a level whose parent is missing ends the walk. The
    // folders hold pictures and recordings of people: a level made here is the user's alone.
    for (int i = 1; i < dir.size(); ++i) {
        if (dir.at(i) != QLatin1Char('/'))
            continue;
        const QByteArray level = QFile::encodeName(dir.left(i));
        // A level that exists already also makes mkdir fail, with EEXIST, and the walk goes on.
        // The loop starts at 1 so that the root is not tried: "/a/b" makes "/a", then "/a/b".
        if (::mkdir(level.constData(), 0700) != 0 && errno == ENOENT)
            return FALSE;
    }
    // A level refused for another reason (no permission) must not pass as created.
    return QFileInfo(dir).isDir() ? TRUE : FALSE;
}

QString CUtilFunction::GetModulePath()
{
    return QCoreApplication::applicationDirPath();
}

QString CUtilFunction::NearestExistingFolder(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString existing = QFileInfo(path).absoluteFilePath();
    // Up by name, however many levels are missing.
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).absolutePath();
        // The root is its own parent, so the climb ends there instead of looping.
        if (parent == existing)
            return QString();
        existing = parent;
    }
    return existing;
}

unsigned CUtilFunction::GetDiskFreeSpaceMB(const QString& path)
{
    // The file system that holds the path (its nearest existing folder).
    const QString existing = NearestExistingFolder(path.isEmpty() ? QStringLiteral(".") : path);
    if (existing.isEmpty())
        return 0;
    struct statvfs st;
    if (::statvfs(QFile::encodeName(existing).constData(), &st) != 0)
        return 0;
    // Shifting by 20 below divides by 1048576 and drops the rest: 262144 free blocks of 4096 bytes
    // give 1024. Less than one megabyte gives 0, the same value as a failed query.
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bfree) * st.f_frsize;
    return static_cast<unsigned>(bytes >> 20);
}

BOOL CUtilFunction::EnableAutoRun(BOOL enable, const QString& valueName)
{
    const QString program = QCoreApplication::applicationFilePath();
    // Cleared so that the log line cannot show a code left by an earlier call. An empty program
    // path blocks enabling only; switching off goes ahead without it.
    errno = 0;
    if ((enable && program.isEmpty()) || !vprofile::SetAutoStart(valueName, enable != FALSE, program)) {
        XLOGF(LOG_EXCEPTION, "设置/取消程序自启动失败,错误代码%d", errno);
        return FALSE;
    }
    return TRUE;
}

bool CUtilFunction::ShowPicture(const QString& filePath)
{
    // The desktop's viewer gets the file itself; the path never passes through a command line.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
}

QString CUtilFunction::PictureDataFilePath(const QString& fileName)
{
    // Only the name counts: the file always lands in the per-user temporary folder.
    QString name = fileName;
    // Backslashes count as separators too, so C:\pics\a.jpg is cut to a.jpg; QFileInfo alone would
    // keep it whole where only / separates. A name ending in a separator leaves nothing and is
    // refused below.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = QFileInfo(name).fileName();
    const QString dir = vpaths::TempDir();
    if (dir.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return vpaths::Join(dir, name);
}

namespace {

// The files handed to viewers in this run, each once.
QStringList& ShownPictureFiles()
{
    static QStringList files;
    return files;
}

} // namespace

bool CUtilFunction::ShowPictureData(DWORD length, const BYTE* data, const QString& fileName, QWidget* parent)
{
    if (!data || length == 0)
        return false;
    QString reason;
    const QString path = PictureDataFilePath(fileName);
    QFile file(path);
    if (path.isEmpty() || !vpaths::OpenPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        reason = QStringLiteral("写临时文件失败");
    } else {
        const bool written = file.write(reinterpret_cast<const char*>(data), qint64(length)) == qint64(length);
        file.close();
        if (!written) {
            reason = QStringLiteral("写临时文件失败");
        } else if (ShowPicture(path)) {
            // The viewer reads the file after it has started: it stays for it.
            if (!ShownPictureFiles().contains(path))
                ShownPictureFiles().append(path);
            return true;
        } else {
            reason = QStringLiteral("打开文件 %1 失败").arg(path);
        }
        // An incomplete picture, or one no viewer took (none installed), is not left behind.
        file.remove();
        // An earlier call with the same name may have listed this path; the file is no longer
        // kept, so the entry goes too.
        ShownPictureFiles().removeAll(path);
    }
    const QString text = QStringLiteral("查看原始图片失败(失败原因:%1)").arg(reason);
    XLOG(LOG_EXCEPTION, text);
    vmsgbox::Show(parent, text);
    return false;
}

// Pictures that a viewer took stay on disk until this call, since nothing here tells when the
// viewer has finished reading.
void CUtilFunction::RemoveShownPictures()
{
    for (const QString& path : std::as_const(ShownPictureFiles()))
        QFile::remove(path);
    ShownPictureFiles().clear();
}

// The caller owns the buffer and must release it with std::free, since it comes from malloc. Its
// size is the UTF-8 length plus the ending zero: 中 takes 3 + 1 = 4 bytes. nullptr means no memory;
// an empty text still gives one byte.
char* CUtilFunction::UnicodeToUTF8(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    char* buffer = static_cast<char*>(std::malloc(size_t(utf8.size()) + 1));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, utf8.constData(), size_t(utf8.size()));
    buffer[utf8.size()] = '\0';
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Check-box trees

namespace {

// Gives access to the delegate's own view-item options.
class OptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
};

// In Qt an item shows a check box as soon as it has a check state, so calling this on an item
// without a box adds one.
void SetItemCheck(QTreeWidgetItem* item, BOOL check)
{
    item->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
}

LPARAM UnitId(const QTreeWidgetItem* item)
{
    return static_cast<LPARAM>(item->data(0, Qt::UserRole).toLongLong());
}

} // namespace

// Asks the style where it would draw the box, using the options the delegate would paint with; the
// result is in viewport coordinates. It is empty for null arguments, an item not shown, such as
// one under a collapsed parent, and an item without a check box.
QRect CUtilFunction::GetTreeCheckBoxRect(QTreeWidget* tree, QTreeWidgetItem* item)
{
    if (!tree || !item)
        return QRect();
    const QModelIndex index = tree->indexFromItem(item, 0);
    const QRect itemRect = tree->visualRect(index);
    if (!index.isValid() || itemRect.isEmpty())
        return QRect();
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.widget = tree;
    option.font = tree->font();
    option.decorationSize = tree->iconSize().isValid()
                                ? tree->iconSize()
                                : QSize(tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree),
                                        tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree));
    OptionDelegate delegate;
    delegate.initStyleOption(&option, index);
    option.rect = itemRect;
    if (!(option.features & QStyleOptionViewItem::HasCheckIndicator))
        return QRect();
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
}

void CUtilFunction::OnTreeDblClick(QTreeWidget* tree, const QPoint& viewportPos)
{
    QTreeWidgetItem* item = tree ? tree->itemAt(viewportPos) : nullptr;
    if (!item)
        return;
    const QRect r = tree->visualItemRect(item);
    // The branch area lies one indentation to the left of the item: with left 40 and indentation
    // 20, x from 20 to 39 toggles it. Double clicks elsewhere are ignored here.
    if (viewportPos.x() < r.left() && viewportPos.x() >= r.left() - tree->indentation())
        item->setExpanded(!item->isExpanded());
}

BOOL CUtilFunction::OnTreeCheckClick(QTreeWidget* tree, const QPoint& viewportPos)
{
    if (!tree)
        return FALSE;
    QTreeWidgetItem* item = tree->itemAt(viewportPos);
    if (!item)
        return FALSE;
    // The row becomes current even when the click misses the box and the result is FALSE.
    tree->setCurrentItem(item);
    if (!GetTreeCheckBoxRect(tree, item).contains(viewportPos))
        return FALSE;
    // The state the box is about to get; the view toggles the box itself afterwards.
    const BOOL check = item->checkState(0) == Qt::Checked ? FALSE : TRUE;
    // The clicked item itself is left alone: the view toggles it next, and setting it here would
    // make that toggle undo it. A partly checked box counts as unchecked, so its children get
    // checked.
    SetChildCheck(item, check);
    SetParentCheck(item, check);
    return TRUE;
}

void CUtilFunction::SetChildCheck(QTreeWidgetItem* item, BOOL check)
{
    if (!item)
        return;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        SetItemCheck(child, check);
        SetChildCheck(child, check);
    }
}

// Climbs from item towards the root. Checking sets a parent only if its other children are checked
// too and stops at the first level where one is not; unchecking clears every ancestor. With A
// holding B (checked) and C, checking C checks A, and unchecking C clears A and whatever holds A.
void CUtilFunction::SetParentCheck(QTreeWidgetItem* item, BOOL check)
{
    if (!item)
        return;
    QTreeWidgetItem* child = item;  // counts as checked when checking: it is about to be
    for (QTreeWidgetItem* parent = item->parent(); parent; child = parent, parent = parent->parent()) {
        if (check) {
            for (int i = 0; i < parent->childCount(); ++i) {
                QTreeWidgetItem* sibling = parent->child(i);
                if (sibling != child && sibling->checkState(0) != Qt::Checked)
                    return;
            }
            SetItemCheck(parent, TRUE);
        } else {
            SetItemCheck(parent, FALSE);
        }
    }
}

void CUtilFunction::ClearTreeCheck(QTreeWidget* tree)
{
    if (!tree)
        return;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        SetItemCheck(*it, FALSE);
}

// ---------------------------------------------------------------------------------------------
// Region tree sorting

namespace {

// Sorts the deeper levels first, then this one. takeChildren only detaches the items, so pointers
// to them stay valid and the same objects go back in the new order. compare must give a consistent
// order, as std::stable_sort needs; equal units keep their places.
void SortChildren(QTreeWidgetItem* item, PFNRGNUNITCOMPARE compare)
{
    if (item->childCount() == 0)
        return;
    for (int i = 0; i < item->childCount(); ++i)
        SortChildren(item->child(i), compare);
    QList<QTreeWidgetItem*> children = item->takeChildren();
    std::stable_sort(children.begin(), children.end(), [compare](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return compare(UnitId(a), UnitId(b), 0) < 0;
    });
    item->addChildren(children);
}

// Taking items out of the tree forgets their expanded and selected state: keep it across a sort.
class ViewStateKeeper {
public:
    // Must be built before the sort. Selection and current item are taken from the whole tree,
    // expanded items only from the given roots and what lies below them. With a null tree the
    // object does nothing.
    ViewStateKeeper(QTreeWidget* tree, const QList<QTreeWidgetItem*>& roots) : m_tree(tree)
    {
        if (!m_tree)
            return;
        m_current = m_tree->currentItem();
        for (QTreeWidgetItem* selected : m_tree->selectedItems())
            m_selected.insert(selected);
        for (QTreeWidgetItem* root : roots)
            Collect(root);
    }
    ~ViewStateKeeper()
    {
        if (!m_tree)
            return;
        for (QTreeWidgetItem* item : m_expanded)
            item->setExpanded(true);
        // The current item comes first, because setCurrentItem may change the selection; the saved
        // selection is then added on top.
        if (m_current)
            m_tree->setCurrentItem(m_current);
        for (QTreeWidgetItem* item : m_selected)
            item->setSelected(true);
    }

private:
    void Collect(QTreeWidgetItem* item)
    {
        if (item->isExpanded())
            m_expanded.append(item);
        for (int i = 0; i < item->childCount(); ++i)
            Collect(item->child(i));
    }
    QTreeWidget* m_tree;
    QTreeWidgetItem* m_current = nullptr;
    QSet<QTreeWidgetItem*> m_selected;
    QList<QTreeWidgetItem*> m_expanded;
};

} // namespace

void CUtilFunction::SortRgnUnitChildren(QTreeWidget* tree, QTreeWidgetItem* item, PFNRGNUNITCOMPARE compare)
{
    if (!item || !compare || item->childCount() == 0)
        return;
    ViewStateKeeper keeper(tree, {item});
    SortChildren(item, compare);
}

void CUtilFunction::SortRgnUnitTree(QTreeWidget* tree, PFNRGNUNITCOMPARE compare)
{
    if (!tree || !compare)
        return;
    QList<QTreeWidgetItem*> roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        roots.append(tree->topLevelItem(i));
    // The destructor puts the state back when the function ends, after the sort. The top-level
    // items keep their own order; only what lies below them is sorted.
    ViewStateKeeper keeper(tree, roots);
    for (QTreeWidgetItem* root : roots)
        SortChildren(root, compare);
}

// ---------------------------------------------------------------------------------------------
// Texts for codes

QString CUtilFunction::GetCertTypeText(int certType)
{
    switch (certType) {
    case 1: return QStringLiteral("身份证");
    case 2: return QStringLiteral("警官证");
    default: return QString();
    }
}

QString CUtilFunction::GetLevelText(int level)
{
    switch (level) {
    case 1: return QStringLiteral("低");
    case 2: return QStringLiteral("中");
    case 3: return QStringLiteral("高");
    default: return QString();
    }
}

QString CUtilFunction::GetSexText(int sex)
{
    switch (sex) {
    case 1: return QStringLiteral("男");
    case 2: return QStringLiteral("女");
    default: return QStringLiteral("未知");
    }
}

QString CUtilFunction::GetListTypeText(int listType)
{
    switch (listType) {
    case 1: return QStringLiteral("白名单");
    case 2: return QStringLiteral("黑名单");
    default: return QString();
    }
}

QString CUtilFunction::GetBirthDateText(int birth)
{
    // The value is year times 100 plus month, either part zero when unknown: 199005 gives "1990 /
    // 05", 199000 gives the year with a dash, and 5 gives a dash with "05".
    const int year = birth / 100;
    const int month = birth % 100;
    if (year != 0 && month != 0)
        return QString::asprintf("%04d / %02d", year, month);
    if (year != 0)
        return QString::asprintf("%04d /  -", year);
    if (month != 0)
        return QString::asprintf("-  / %02d", month);
    return QStringLiteral("-  /  -");
}

QString CUtilFunction::GetDevTypeText(int devType)
{
    const char* name = DevTypeName(devType);
    return name ? QString::fromUtf8(name) : QStringLiteral("未知");
}

// ---------------------------------------------------------------------------------------------
// Times

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr double kMinOle = -657434.0;   // 0100-01-01
constexpr double kMaxOle = 2958466.0;   // 10000-01-01, excluded

QDate OleEpoch()
{
    return QDate(1899, 12, 30);
}

double OleFromParts(const QDate& date, qint64 msOfDay)
{
    // Day 0 is 1899-12-30: 1900-01-01 06:00 becomes 2.25, while 1899-12-29 06:00 becomes -1.25,
    // not -0.75.
    const qint64 days = OleEpoch().daysTo(date);
    const double fraction = double(msOfDay) / double(kMsPerDay);
    // Before the epoch the fraction still counts forward from the start of the day.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

// Date and time of day (rounded to unitMs) of a valid OLE date.
void OleToParts(double ole, qint64 unitMs, QDate* date, qint64* msOfDay)
{
    // trunc and fabs undo the sign rule of OleFromParts: -1.25 splits into day -1 and a quarter
    // day, so 1899-12-29 06:00. floor would give day -2.
    const double days = std::trunc(ole);
    const double fraction = std::fabs(ole - days);
    qint64 units = std::llround(fraction * double(kMsPerDay) / double(unitMs));
    qint64 ms = units * unitMs;
    QDate d = OleEpoch().addDays(qint64(days));
    // Rounding can reach a full day: 23:59:59.7 in units of 1000 ms becomes 86400000 ms, which
    // turns into 00:00 of the next day, since a QTime cannot hold 24:00.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        d = d.addDays(1);
    }
    *date = d;
    *msOfDay = ms;
}

bool ValidFields(int year, int month, int day, int hour, int minute, int second)
{
    return year >= 100 && year <= 9999 && QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second);
}

} // namespace

bool CUtilFunction::IsValidOleTime(double oleTime)
{
    // NaN, which DateTimeToOle returns for an invalid time, is refused here, as are infinities.
    return std::isfinite(oleTime) && oleTime >= kMinOle && oleTime < kMaxOle;
}

double CUtilFunction::DateTimeToOle(const QDateTime& time)
{
    if (!time.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    // An OLE date carries no time zone, so the time is brought to local time first; OleToDateTime
    // reads it back as local.
    const QDateTime local = time.timeSpec() == Qt::LocalTime ? time : time.toLocalTime();
    return OleFromParts(local.date(), local.time().msecsSinceStartOfDay());
}

QDateTime CUtilFunction::OleToDateTime(double oleTime)
{
    if (!IsValidOleTime(oleTime))
        return QDateTime();
    QDate date;
    qint64 ms = 0;
    OleToParts(oleTime, 1, &date, &ms);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double CUtilFunction::OleNow()
{
    return DateTimeToOle(QDateTime::currentDateTime());
}

ZOLT_TIME CUtilFunction::OleTimeToSDKTime(double oleTime)
{
    // All fields at -1 mean no valid time. SDKTimeToOleTime answers such a value with the current
    // time, so an invalid time does not survive the way there and back.
    ZOLT_TIME t{-1, -1, -1, -1, -1, -1};
    if (!IsValidOleTime(oleTime))
        return t;
    QDate date;
    qint64 ms = 0;
    OleToParts(oleTime, 1000, &date, &ms);
    // 9999-12-31 23:59:59.6 passes the check above but rounds into year 10000.
    if (date.year() > 9999)
        return t;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    t.dwYear = date.year();
    t.dwMonth = date.month();
    t.dwDay = date.day();
    t.dwHour = time.hour();
    t.dwMinute = time.minute();
    t.dwSecond = time.second();
    return t;
}

// Fields that form no real date or time, all zeros included, give the current time instead of an
// error, so the result does not show that the input was bad.
double CUtilFunction::SDKTimeToOleTime(const ZOLT_TIME& t)
{
    if (!ValidFields(t.dwYear, t.dwMonth, t.dwDay, t.dwHour, t.dwMinute, t.dwSecond))
        return OleNow();
    return OleFromParts(QDate(t.dwYear, t.dwMonth, t.dwDay),
                        QTime(t.dwHour, t.dwMinute, t.dwSecond).msecsSinceStartOfDay());
}

// Unpacks, from the top bit down, 6 bits of year since 2000, 4 of month, 5 of day, 5 of hour, 6 of
// minute and 6 of second, so years run from 2000 to 2063. 0x60DEA7AD gives 2024-03-15 10:30:45.
// Impossible fields, as in 0 with its month 0, give the current time.
double CUtilFunction::PackedTimeToOleTime(DWORD packed)
{
    const int year = int((packed >> 26) & 0x3F) + 2000;
    const int month = int((packed >> 22) & 0x0F);
    const int day = int((packed >> 17) & 0x1F);
    const int hour = int((packed >> 12) & 0x1F);
    const int minute = int((packed >> 6) & 0x3F);
    const int second = int(packed & 0x3F);
    if (!ValidFields(year, month, day, hour, minute, second))
        return OleNow();
    return OleFromParts(QDate(year, month, day), QTime(hour, minute, second).msecsSinceStartOfDay());
}

// ---------------------------------------------------------------------------------------------
// Pictures

int CUtilFunction::AddPicToImageList(DWORD length, const BYTE* data, QList<QPixmap>* imageList, int width, int height)
{
    if (!length || !data || !imageList || width <= 0 || height <= 0)
        return -1;
    const QImage image = vpic::Decode(data, length);
    if (image.isNull())
        return -1;
    const QImage thumb = vpic::Thumbnail(image, width, height);
    if (thumb.isNull())
        return -1;
    // Each entry added has exactly the requested size: the thumbnail goes to the top left corner
    // and black fills what it does not cover.
    QImage bitmap(width, height, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    {
        // The inner block ends the painter before the bitmap is converted.
        QPainter painter(&bitmap);
        painter.drawImage(0, 0, thumb);
    }
    imageList->append(QPixmap::fromImage(bitmap));
    // The new entry is last, so the first picture gives 0. The failures above return -1 with the
    // list unchanged.
    return int(imageList->size()) - 1;
}

BOOL CUtilFunction::GetPicSize(DWORD length, const BYTE* data, int* width, int* height)
{
    if (!length || !data || !width || !height)
        return FALSE;
    return vpic::GetSize(data, length, width, height) ? TRUE : FALSE;
}

int CUtilFunction::GetEncoderClsid(const QString& mimeType, QByteArray* format)
{
    const QByteArray mime = mimeType.toLatin1();
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    const int index = int(types.indexOf(mime));
    // An unknown type leaves format as it was. The match is case-sensitive, so image/JPEG does not
    // match image/jpeg.
    if (index < 0)
        return -1;
    if (format)
        *format = QImageWriter::imageFormatsForMimeType(mime).value(0);
    return index;
}

QString CUtilFunction::SavePictureFileName(const QString& chosenPath, int filterIndex)
{
    // filterIndex 1 means bmp and anything else jpg, as in SavePictureToFile. A different ending
    // is kept and added to: with jpg chosen, a.png becomes a.png.jpg, while a.JPG stays.
    const QString extension = filterIndex == 1 ? QStringLiteral("bmp") : QStringLiteral("jpg");
    if (QFileInfo(chosenPath).suffix().compare(extension, Qt::CaseInsensitive) == 0)
        return chosenPath;
    return chosenPath + QLatin1Char('.') + extension;
}

BOOL CUtilFunction::SavePictureToFile(const BYTE* data, DWORD length, const QString& path, int filterIndex)
{
    if (!data || !length || path.isEmpty())
        return FALSE;
    const QImage image = vpic::Decode(data, length);
    if (image.isNull())
        return FALSE;
    // The picture is encoded anew even if the data was already in the chosen format. The target is
    // opened only after this has worked, so undecodable data does not empty an existing file.
    const QByteArray bytes = filterIndex == 1 ? vpic::EncodeBmp(image) : vpic::EncodeJpeg(image);
    if (bytes.isEmpty())
        return FALSE;
    QFile file(path);
    if (!vpaths::OpenPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate))
        return FALSE;
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok ? TRUE : FALSE;
}

BOOL CUtilFunction::SavePicture(const BYTE* data, DWORD length, QWidget* parent)
{
    if (!data || !length)
        return FALSE;
    const QString jpgFilter = QStringLiteral("jpg文件 (*.jpg)");
    const QString bmpFilter = QStringLiteral("bmp文件 (*.bmp)");
    QString selected = jpgFilter;
    const QString path = vfiledlg::GetSaveFileName(parent, QString(), QString(),
                                                   jpgFilter + QStringLiteral(";;") + bmpFilter, &selected);
    if (path.isEmpty())
        return FALSE;
    const int filterIndex = selected == bmpFilter ? 1 : 0;
    return SavePictureToFile(data, length, SavePictureFileName(path, filterIndex), filterIndex);
}

// ---------------------------------------------------------------------------------------------
// Speech

std::recursive_mutex& CUtilFunction::SpeechEngineMutex()
{
    // Never deleted, so a thread still speaking while statics are destroyed finds a live mutex.
    // Recursive because InitSpeechEngine locks it itself and may be called by a thread already
    // holding it.
    static auto* mutex = new std::recursive_mutex; // kept for the whole run
    return *mutex;
}

namespace {

// What the engine's start left: written once under the engine mutex, then only read.
struct SpeechEngineState {
    // Stored last with release and tested with acquire, so whoever sees true also sees the
    // finished fields below. It means a start was tried, not that it worked: sampleRate is -1
    // after a failure.
    std::atomic<bool> started{false};
    int sampleRate = -1;
    QList<CUtilFunction::SpeechVoice> voices;
    QString defaultVoice;
};

SpeechEngineState& EngineState()
{
    static auto* state = new SpeechEngineState; // kept for the whole run
    return *state;
}

bool IsChineseLanguage(const QString& language)
{
    // The dash in the prefixes keeps codes that merely begin alike from matching: zh-TW counts,
    // zha does not.
    const QString l = language.toLower();
    return l == QLatin1String("zh") || l.startsWith(QLatin1String("zh-")) || l == QLatin1String("cmn")
           || l.startsWith(QLatin1String("cmn-"));
}

// The languages of a voice: a priority byte and a NUL-terminated name each, ended by a 0 byte.
QStringList VoiceLanguages(const espeak_VOICE* voice)
{
    QStringList out;
    const char* p = voice->languages;
    // For the bytes 5 "cmn" 0 5 "zh" 0 0 the loop skips the 5, takes cmn, steps over its zero and
    // does the same for zh; the last 0 sits where a priority would be and ends it.
    while (p && *p) {
        ++p;
        out.append(QString::fromLatin1(p));
        p += std::strlen(p) + 1;
    }
    return out;
}

// With the engine mutex held, right after the engine started.
QList<CUtilFunction::SpeechVoice> ReadVoiceList()
{
    QList<CUtilFunction::SpeechVoice> out;
    // A null filter sets no restriction on the voices. Their texts are copied into QStrings, so
    // later readers need neither the mutex nor the engine's own array.
    const espeak_VOICE** all = espeak_ListVoices(nullptr);
    for (const espeak_VOICE** v = all; v && *v; ++v) {
        CUtilFunction::SpeechVoice voice;
        voice.name = QString::fromUtf8((*v)->name);
        voice.identifier = QString::fromUtf8((*v)->identifier);
        voice.languages = VoiceLanguages(*v);
        voice.gender = (*v)->gender;
        out.append(voice);
    }
    return out;
}

// Picks by language before gender: a pinyin voice, else a Chinese one, else the first in the list.
// Female voices lead within each round, so a male pinyin voice still beats a female cmn voice. The
// stable partition otherwise keeps the engine's order.
QString ChooseDefaultVoice(const QList<CUtilFunction::SpeechVoice>& list)
{
    if (list.isEmpty())
        return QString();
    std::vector<const CUtilFunction::SpeechVoice*> voices;
    for (const CUtilFunction::SpeechVoice& v : list)
        voices.push_back(&v);
    // Female voices first.
    std::stable_partition(voices.begin(), voices.end(),
                          [](const CUtilFunction::SpeechVoice* v) { return v->gender == 2; });

    for (const CUtilFunction::SpeechVoice* v : voices) {
        if (v->languages.contains(QStringLiteral("cmn-latn-pinyin"), Qt::CaseInsensitive))
            return v->name;
    }
    for (const CUtilFunction::SpeechVoice* v : voices) {
        for (const QString& language : v->languages) {
            if (IsChineseLanguage(language))
                return v->name;
        }
    }
    return voices.front()->name;
}

} // namespace

// Starts the engine once per run and returns its sample rate, or -1. The second test, under the
// lock, stops a thread that waited from starting it again. A failed start is remembered too and
// not retried.
int CUtilFunction::InitSpeechEngine()
{
    SpeechEngineState& state = EngineState();
    if (state.started.load(std::memory_order_acquire))
        return state.sampleRate;
    std::lock_guard<std::recursive_mutex> guard(SpeechEngineMutex());
    if (!state.started.load(std::memory_order_relaxed)) {
        // Synchronous mode hands samples to a callback rather than playing them. The last flag
        // keeps eSpeak from ending the process when its data cannot be loaded.
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        state.sampleRate = rate > 0 ? rate : -1;
        if (state.sampleRate > 0) {
            state.voices = ReadVoiceList();
            state.defaultVoice = ChooseDefaultVoice(state.voices);
        }
        // Comes last: from here on other threads read the fields without the lock.
        state.started.store(true, std::memory_order_release);
    }
    return state.sampleRate;
}

// The reference stays valid for the whole run and the list no longer changes, so reading it needs
// no lock. After a failed start it is empty.
const QList<CUtilFunction::SpeechVoice>& CUtilFunction::GetSpeechVoices()
{
    InitSpeechEngine();
    return EngineState().voices;
}

QString CUtilFunction::GetDefaultTTSVoice()
{
    InitSpeechEngine();
    return EngineState().defaultVoice;
}

namespace {
// Not owned: the object behind it has to outlive its use by GetProvinceName and GetCityName.
std::atomic<IPlaceNames*> g_pPlaceNames{nullptr};
} // namespace

void CUtilFunction::SetPlaceNames(IPlaceNames* pNames)
{
    g_pPlaceNames.store(pNames, std::memory_order_release);
}

QString CUtilFunction::GetProvinceName(int placeCode)
{
    IPlaceNames* p = g_pPlaceNames.load(std::memory_order_acquire);
    // Bits 16 to 23 hold the province and, for GetCityName, bits 8 to 15 the city: 0x0B0100 gives
    // province 11 and city 1.
    return p ? p->GetProvinceName((placeCode >> 16) & 0xFF) : QString();
}

QString CUtilFunction::GetCityName(int placeCode)
{
    IPlaceNames* p = g_pPlaceNames.load(std::memory_order_acquire);
    return p ? p->GetCityName((placeCode >> 16) & 0xFF, (placeCode >> 8) & 0xFF) : QString();
}
