// Utility functions and the tray icon.
#include "TrayIcon.h"
#include "UtilFunction.h"
#include "file_mode.h"
#include "log_text.h"

#include <vplat/msgbox.h>
#include <vplat/paths.h>
#include <vplat/picture.h>
#include <vplat/profile.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QUrl>

#include <espeak-ng/speak_lib.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <limits>

namespace {

using vtest::FileMode;

// A plain red picture encoded as JPEG. Tests tell such pictures apart by their size, which also
// makes their bytes differ.
QByteArray JpegBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    return vpic::EncodeJpeg(image);
}

// The pointer refers to the array's own buffer, so it is valid only while that array lives
// unchanged.
const BYTE* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const BYTE*>(a.constData());
}

// Compares the six fields one by one, so two records match only if they agree down to the second.
bool SameTime(const ZOLT_TIME& a, const ZOLT_TIME& b)
{
    return a.dwYear == b.dwYear && a.dwMonth == b.dwMonth && a.dwDay == b.dwDay && a.dwHour == b.dwHour
           && a.dwMinute == b.dwMinute && a.dwSecond == b.dwSecond;
}

// Shows a record in failure messages, without padding: {2021, 6, 15, 13, 45, 30} gives "2021-6-15
// 13:45:30".
std::string Text(const ZOLT_TIME& t)
{
    return QString::asprintf("%d-%d-%d %d:%d:%d", t.dwYear, t.dwMonth, t.dwDay, t.dwHour, t.dwMinute, t.dwSecond)
        .toStdString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts for codes

TEST(UtilTexts, BirthDate)
{
    // The number is year times 100 plus month, so 198507 splits into 1985 and 07. A part that is
    // zero is shown as a dash: 198500 has no month and 7 has no year. In 50001 the year 500 is
    // padded to four digits.
    const struct {
        int birth;
        const char* text;
    } cases[] = {
        {198507, "1985 / 07"}, {198512, "1985 / 12"}, {198500, "1985 /  -"}, {7, "-  / 07"},
        {0, "-  /  -"},        {50001, "0500 / 01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUtilFunction::GetBirthDateText(c.birth), QString::fromUtf8(c.text)) << c.birth;
}

TEST(UtilTexts, DeviceTypeNames)
{
    // Both ends of a range are included. Together the rows cover each code from -5 to 300 once, so
    // a new device type also means splitting the row that now calls it unknown.
    const struct {
        int first, last;
        const char* name;
    } ranges[] = {
        {1, 1, "DVR"},        {2, 2, "ATMDVR"},          {3, 17, "DVR"},   {18, 18, "ATMDVR"},
        {19, 19, "DVR"},      {20, 20, "解码器"},        {21, 26, "DVR"},  {27, 28, "解码器"},
        {29, 29, "未知"},     {30, 32, "IP摄像机"},      {33, 34, "未知"}, {35, 35, "IP摄像机"},
        {36, 39, "未知"},     {40, 42, "IP摄像机"},      {43, 43, "智能跟踪球机"}, {44, 49, "未知"}, {50, 50, "IP摄像机"},
        {51, 61, "未知"},     {62, 62, "双机跟踪DVR"},   {63, 63, "行为分析DVR"},
        {64, 64, "行为分析分析仪"}, {65, 65, "Kestrel智能DVR"}, {66, 66, "ATMDVR"}, {67, 67, "未知"},
        {68, 68, "Kestrel智能DVR"}, {69, 69, "未知"},    {70, 70, "智能人脸IP摄像机"}, {71, 73, "DVR"},
        {74, 75, "未知"},     {76, 77, "DVR"},           {78, 80, "未知"}, {81, 88, "DVR"},
        {89, 89, "未知"},     {90, 92, "DVR"},           {93, 96, "未知"}, {97, 98, "DVR"},
        {99, 99, "未知"},     {100, 100, "视频综合平台设备"}, {101, 101, "视频综合平台内部编码器"},
        {102, 102, "视频综合平台内部解码器"}, {103, 104, "未知"}, {105, 108, "DVR"}, {109, 109, "未知"},
        {110, 110, "人流量分析仪"}, {111, 111, "行为分析分析仪"}, {112, 113, "未知"},
        {114, 114, "交通分析仪"}, {115, 123, "未知"}, {124, 124, "行为分析服务器"}, {125, 176, "未知"},    {177, 177, "人脸分析仪"}, {178, 300, "未知"},
        {-5, 0, "未知"},
    };
    for (const auto& r : ranges)
        for (int code = r.first; code <= r.last; ++code)
            EXPECT_EQ(CUtilFunction::GetDevTypeText(code), QString::fromUtf8(r.name)) << code;
}

TEST(UtilTexts, PersonCodes)
{
    // One code goes through four lookups with different ranges: 3 is a level but no certificate,
    // sex or list type. For an unknown code the sex text says so, while the others are empty.
    const struct {
        int code;
        const char *cert, *level, *sex, *list;
    } cases[] = {
        {0, "", "", "未知", ""},
        {1, "身份证", "低", "男", "白名单"},
        {2, "警官证", "中", "女", "黑名单"},
        {3, "", "高", "未知", ""},
        {4, "", "", "未知", ""},
        {-1, "", "", "未知", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUtilFunction::GetCertTypeText(c.code), QString::fromUtf8(c.cert)) << c.code;
        EXPECT_EQ(CUtilFunction::GetLevelText(c.code), QString::fromUtf8(c.level)) << c.code;
        EXPECT_EQ(CUtilFunction::GetSexText(c.code), QString::fromUtf8(c.sex)) << c.code;
        EXPECT_EQ(CUtilFunction::GetListTypeText(c.code), QString::fromUtf8(c.list)) << c.code;
    }
}

// ---------------------------------------------------------------------------------------------
// Times

TEST(UtilTimes, OleDatesAndDeviceTimeRecordsBothWays)
{
    // An OLE date counts days, so one second is 1/86400.
    const double sec = 1.0 / 86400.0;
    // Whole days count from 30 December 1899 and the fraction is the time of day: 2.5 is noon on 1
    // January 1900. For -1.25 the day is 29 December and the .25 gives 06:00. The last two rows
    // are the last second and the first day of the supported range.
    const struct {
        double ole;
        ZOLT_TIME time;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0}},
        {1.0, {1899, 12, 31, 0, 0, 0}},
        {2.5, {1900, 1, 1, 12, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0}},   // the fraction counts forward from the start of the day
        {36526.0, {2000, 1, 1, 0, 0, 0}},
        {36585.0, {2000, 2, 29, 0, 0, 0}},
        {45000.75, {2023, 3, 15, 18, 0, 0}},
        {44362.0 + (13 * 3600 + 45 * 60 + 30) * sec, {2021, 6, 15, 13, 45, 30}},
        {2958465.0 + 86399 * sec, {9999, 12, 31, 23, 59, 59}},
        {-657434.0, {100, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const ZOLT_TIME t = CUtilFunction::OleTimeToSDKTime(c.ole);
        EXPECT_TRUE(SameTime(t, c.time)) << c.ole << " gave " << Text(t);
        // The tolerance of 1e-9 days is below a tenth of a millisecond, so an error of a whole
        // second cannot hide in it.
        EXPECT_NEAR(CUtilFunction::SDKTimeToOleTime(c.time), c.ole, 1e-9) << Text(c.time);
    }
    // -0.5 and 0.5 name the same moment; the record converts back to the positive form.
    EXPECT_TRUE(SameTime(CUtilFunction::OleTimeToSDKTime(-0.5), {1899, 12, 30, 12, 0, 0}));
}

TEST(UtilTimes, OleDateRoundsToTheNearestSecond)
{
    const double sec = 1.0 / 86400.0;
    // 59.6 seconds become 60 and carry into the minute, while 59.4 stay at 59. In the third case
    // 86399.7 seconds round to a full day, so the carry has to reach the date.
    EXPECT_TRUE(SameTime(CUtilFunction::OleTimeToSDKTime(1.0 + 59.6 * sec), {1899, 12, 31, 0, 1, 0}));
    EXPECT_TRUE(SameTime(CUtilFunction::OleTimeToSDKTime(1.0 + 59.4 * sec), {1899, 12, 31, 0, 0, 59}));
    EXPECT_TRUE(SameTime(CUtilFunction::OleTimeToSDKTime(1.0 + 86399.7 * sec), {1900, 1, 1, 0, 0, 0}));
}

TEST(UtilTimes, InvalidInputs)
{
    // The record that stands for "no time": an OLE date that cannot be converted gives -1 in all
    // six fields.
    const ZOLT_TIME none{-1, -1, -1, -1, -1, -1};
    // The last two values lie one day outside the range, after 31 December 9999 and before 1
    // January 100.
    for (double ole : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e9,
                       -1e9, 2958466.0, -657435.0})
        EXPECT_TRUE(SameTime(CUtilFunction::OleTimeToSDKTime(ole), none)) << ole;

    // Fields that form no date-time give the present moment.
    const ZOLT_TIME invalid[] = {
        none, {2023, 2, 29, 0, 0, 0}, {2023, 13, 1, 0, 0, 0}, {2023, 1, 1, 24, 0, 0},
        {2023, 1, 1, 0, 60, 0}, {2023, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0},
    };
    // The result is the clock's time at the call, so it is checked against readings taken just
    // before and after. The margin of 1e-8 days is a little under a millisecond and absorbs
    // rounding.
    for (const ZOLT_TIME& t : invalid) {
        const double before = CUtilFunction::OleNow();
        const double got = CUtilFunction::SDKTimeToOleTime(t);
        const double after = CUtilFunction::OleNow();
        EXPECT_GE(got, before - 1e-8) << Text(t);
        EXPECT_LE(got, after + 1e-8) << Text(t);
    }
    // QDateTime has an invalid state of its own, so here NaN and an invalid QDateTime stand for
    // each other and the present moment is not used.
    EXPECT_TRUE(std::isnan(CUtilFunction::DateTimeToOle(QDateTime())));
    EXPECT_FALSE(CUtilFunction::OleToDateTime(std::nan("")).isValid());
}

TEST(UtilTimes, QDateTimeRoundTripKeepsMilliseconds)
{
    // Leap day, and late enough that a rounding error could change the second or the day: the time
    // is 86398.987 seconds after midnight.
    const QDateTime t(QDate(2024, 2, 29), QTime(23, 59, 58, 987));
    const double ole = CUtilFunction::DateTimeToOle(t);
    EXPECT_NEAR(ole, 45351.0 + (86398.987 / 86400.0), 1e-9);
    // Exact equality requires rounding to the nearest millisecond. The fraction has no exact
    // binary form, so cutting it off could give 986.
    EXPECT_EQ(CUtilFunction::OleToDateTime(ole), t);
    const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
    // Six o'clock on the day before day 0 is -1 for the day and .25 for the time, written as -1.25
    // and not as the sum -0.75.
    EXPECT_DOUBLE_EQ(CUtilFunction::DateTimeToOle(early), -1.25);
    EXPECT_EQ(CUtilFunction::OleToDateTime(-1.25), early);
}

TEST(UtilTimes, PackedAbsoluteTime)
{
    // From the top: 6 bits of years since 2000, 4 of month, 5 of day, 5 of hour, 6 of minute and 6
    // of second. The years therefore run from 2000 to 2063. Fields are not masked, so a value too
    // wide for its bits would spill into the next field.
    auto pack = [](int y, int mo, int d, int h, int mi, int s) {
        return DWORD((y - 2000) << 26 | mo << 22 | d << 17 | h << 12 | mi << 6 | s);
    };
    const struct {
        DWORD packed;
        ZOLT_TIME time;
    } cases[] = {
        {pack(2021, 6, 15, 13, 45, 30), {2021, 6, 15, 13, 45, 30}},
        {pack(2000, 1, 1, 0, 0, 0), {2000, 1, 1, 0, 0, 0}},
        {pack(2063, 12, 31, 23, 59, 59), {2063, 12, 31, 23, 59, 59}},
    };
    // The packed time goes through an OLE date and back into fields, so a wrong shift in any field
    // shows up in the comparison.
    for (const auto& c : cases)
        EXPECT_TRUE(SameTime(CUtilFunction::OleTimeToSDKTime(CUtilFunction::PackedTimeToOleTime(c.packed)), c.time))
            << Text(c.time);

    // Each bad field still fits its bits, for instance month 13 in four bits and second 61 in six,
    // so only a check of the date and time can reject it.
    for (DWORD bad : {pack(2021, 0, 15, 0, 0, 0), pack(2021, 13, 1, 0, 0, 0), pack(2021, 2, 30, 0, 0, 0),
                      pack(2021, 1, 1, 24, 0, 0), pack(2021, 1, 1, 0, 60, 0), pack(2021, 1, 1, 0, 0, 61)}) {
        const double before = CUtilFunction::OleNow();
        const double got = CUtilFunction::PackedTimeToOleTime(bad);
        // A packed time that is no date gives the present moment, as invalid device records do.
        EXPECT_GE(got, before - 1e-8) << bad;
        EXPECT_LE(got, CUtilFunction::OleNow() + 1e-8) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Folders, files and the system

TEST(UtilFiles, CreateMultiLevelDir)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString twoLevels = root.path() + QStringLiteral("/年/b");
    // Under this mask a folder made with ordinary rights would come out as 0755, so the 0700
    // checked below must come from the function itself. The mask belongs to the whole process and
    // is put back right after the call.
    const mode_t oldMask = ::umask(022);
    EXPECT_TRUE(CUtilFunction::CreateMultiLevelDir(twoLevels));
    ::umask(oldMask);
    EXPECT_TRUE(QFileInfo(twoLevels).isDir());
    // Recordings and pictures go there: the levels made are the user's alone.
    EXPECT_EQ(FileMode(root.path() + QStringLiteral("/年")), 0700);
    EXPECT_EQ(FileMode(twoLevels), 0700);
    EXPECT_TRUE(CUtilFunction::CreateMultiLevelDir(twoLevels)) << "existing levels are fine";
    // A slash at the end adds no empty level and does not make the call fail.
    EXPECT_TRUE(CUtilFunction::CreateMultiLevelDir(root.path() + QStringLiteral("/c/d/")));
    EXPECT_TRUE(QFileInfo(root.path() + QStringLiteral("/c/d")).isDir());
    EXPECT_FALSE(CUtilFunction::CreateMultiLevelDir(QString()));

    // A level that is a file cannot hold folders: no success is reported.
    QFile file(root.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(CUtilFunction::CreateMultiLevelDir(root.path() + QStringLiteral("/file/x/y")));
}

TEST(UtilFiles, FreeSpaceOfTheFileSystemHoldingThePath)
{
    const QString data = vpaths::DataDir();
    EXPECT_GT(CUtilFunction::GetDiskFreeSpaceMB(data), 0u);
    // A folder still to be made is measured on the file system that will hold it.
    const unsigned missing = CUtilFunction::GetDiskFreeSpaceMB(data + QStringLiteral("/not/yet"));
    // Zero would mean that the missing folder itself was asked about and not an existing one above
    // it.
    EXPECT_GT(missing, 0u);
}

TEST(UtilFiles, AutoRunEntryIsWrittenAndRemoved)
{
    // The path comes from the profile library, so the test looks at the very file that the switch
    // is meant to create.
    const QString entry = vprofile::AutoStartFile(QStringLiteral("Visagio"));
    EXPECT_TRUE(CUtilFunction::EnableAutoRun(TRUE, QStringLiteral("Visagio")));
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(CUtilFunction::EnableAutoRun(FALSE, QStringLiteral("Visagio")));
    EXPECT_FALSE(QFile::exists(entry));
    // Switching off is a success whenever the entry is gone afterwards, even if there was nothing
    // to remove.
    EXPECT_TRUE(CUtilFunction::EnableAutoRun(FALSE, QStringLiteral("Visagio"))) << "absent entry";
}

TEST(UtilFiles, PictureDataFileStaysInTheTemporaryFolder)
{
    const QString temp = vpaths::TempDir();
    EXPECT_EQ(CUtilFunction::PictureDataFilePath(QStringLiteral("12345.jpg")), temp + QStringLiteral("/12345.jpg"));
    // Only the part after the last separator is kept, and a backslash counts as a separator too,
    // so no name can lead out of the folder.
    EXPECT_EQ(CUtilFunction::PictureDataFilePath(QStringLiteral("../../etc/x.jpg")), temp + QStringLiteral("/x.jpg"));
    EXPECT_EQ(CUtilFunction::PictureDataFilePath(QStringLiteral("..\\..\\y.jpg")), temp + QStringLiteral("/y.jpg"));
    // Two dots name a folder and leave no file name, which gives an empty path.
    EXPECT_TRUE(CUtilFunction::PictureDataFilePath(QStringLiteral("..")).isEmpty());
}

namespace {
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls.append(url); }

public:
    QList<QUrl> urls;
};
} // namespace

TEST(UtilFiles, PictureDataOpensInTheViewerByItsFileUrl)
{
    vmsgbox::CRecorder boxes;
    UrlCatcher catcher;
    // From here on file URLs go to the catcher and no program is started. The handler is removed
    // again below while the catcher still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QByteArray jpeg = JpegBytes(8, 8);
    // Blanks and shell characters in the name reach the viewer as part of one file's URL.
    const QString name = QStringLiteral("a b;$(x) 图.jpg");
    const mode_t oldMask = ::umask(022);
    EXPECT_TRUE(CUtilFunction::ShowPictureData(DWORD(jpeg.size()), Bytes(jpeg), name, nullptr));
    ::umask(oldMask);
    // A size of zero or a null pointer is refused before a file is written or a URL opened; the
    // checks on none.jpg and on the number of URLs rely on this.
    EXPECT_FALSE(CUtilFunction::ShowPictureData(0, Bytes(jpeg), QStringLiteral("none.jpg"), nullptr));
    EXPECT_FALSE(CUtilFunction::ShowPictureData(DWORD(jpeg.size()), nullptr, QStringLiteral("none.jpg"), nullptr));
    // The viewer reads its file after it has started: the same name again replaces the file.
    const QByteArray second = JpegBytes(16, 8);
    // The second picture is 16 wide where the first was 8, so the content of the file tells which
    // of them it holds.
    EXPECT_TRUE(CUtilFunction::ShowPictureData(DWORD(second.size()), Bytes(second), name, nullptr));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    const QString path = vpaths::TempDir() + QLatin1Char('/') + name;
    // Two URLs for four calls: only the two accepted pictures were opened.
    ASSERT_EQ(catcher.urls.size(), 2);
    // fromLocalFile encodes the special characters of the name, so equality means they arrived as
    // part of the path.
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), second);
    file.close();
    EXPECT_EQ(FileMode(path), 0600) << "a picture of a person: the user's alone";
    EXPECT_FALSE(QFile::exists(vpaths::TempDir() + QStringLiteral("/none.jpg")));
    EXPECT_TRUE(boxes.Boxes().isEmpty());
    // The picture is the only file in the folder, so neither the refused calls nor the replacement
    // left anything behind.
    EXPECT_EQ(QDir(vpaths::TempDir()).entryList(QDir::Files), QStringList{name});
    // The run's end takes the pictures left for viewers away.
    CUtilFunction::RemoveShownPictures();
    EXPECT_FALSE(QFile::exists(path));
}

// A picture no viewer takes (the offscreen platform opens nothing, and no launcher is on an empty
// search path) or that cannot be written is reported in a box and in the log, and not left behind.
TEST(UtilFiles, PictureDataNoViewerTakesIsReportedAndRemoved)
{
    const QByteArray jpeg = JpegBytes(8, 8);
    const QDir temp(vpaths::TempDir());
    // A folder in the way of the file cannot be written over and is not removed.
    ASSERT_TRUE(temp.mkdir(QStringLiteral("taken.jpg")));
    // Each case pairs a file name with the reason its failure must give: the first file is written
    // but cannot be opened, the second cannot be written at all.
    struct Case {
        const char* name;
        QString reason;
    } const cases[] = {
        {"Capture Image.jpg", QStringLiteral("打开文件 %1 失败").arg(temp.filePath(QStringLiteral("Capture Image.jpg")))},
        {"taken.jpg", QStringLiteral("写临时文件失败")},
    };
    const QByteArray searchPath = qgetenv("PATH");
    QTemporaryDir empty;
    // With only an empty folder to search, no installed launcher can be found and opening has to
    // fail on any machine. The old value is restored after the loop.
    qputenv("PATH", empty.path().toLocal8Bit());
    for (const Case& c : cases) {
        // A recorder for each case, so the count of one box below belongs to this case alone.
        vmsgbox::CRecorder boxes;
        EXPECT_FALSE(
            CUtilFunction::ShowPictureData(DWORD(jpeg.size()), Bytes(jpeg), QString::fromUtf8(c.name), nullptr))
            << c.name;
        const QString text = QStringLiteral("查看原始图片失败(失败原因:%1)").arg(c.reason);
        // Stops the test on an empty list, which front() on the next line could not take.
        ASSERT_EQ(boxes.Boxes().size(), 1) << c.name;
        EXPECT_EQ(boxes.Boxes().front().text, text) << c.name;
        EXPECT_TRUE(testlog::LogText().contains(text)) << c.name;
        // Only the folder made above is left, so the picture that was written but not opened has
        // been removed again.
        EXPECT_EQ(temp.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"taken.jpg"}) << c.name;
    }
    qputenv("PATH", searchPath);
    CUtilFunction::RemoveShownPictures();
    EXPECT_TRUE(temp.exists(QStringLiteral("taken.jpg"))) << "never a file the viewer was not given";
}

TEST(UtilFiles, UnicodeToUtf8)
{
    // The caller owns the returned buffer and releases it with free, not delete.
    char* utf8 = CUtilFunction::UnicodeToUTF8(QStringLiteral("库 ResStore.db"));
    ASSERT_NE(utf8, nullptr);
    // The character is U+5E93, which takes the three bytes E5 BA 93 in UTF-8; the rest is ASCII
    // and stays as it is.
    EXPECT_STREQ(utf8, "\xE5\xBA\x93 ResStore.db");
    std::free(utf8);
    // A null string still gives a buffer of its own holding only the terminator, so callers free
    // it like any other.
    utf8 = CUtilFunction::UnicodeToUTF8(QString());
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "");
    std::free(utf8);
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST(UtilPictures, PictureSize)
{
    const QByteArray jpeg = JpegBytes(32, 20);
    // Starting at -1 shows that the call really writes both values, including the zeros for bytes
    // that are no picture.
    int w = -1, h = -1;
    EXPECT_TRUE(CUtilFunction::GetPicSize(DWORD(jpeg.size()), Bytes(jpeg), &w, &h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 20);
    const QByteArray junk("not a picture at all");
    // Bytes that cannot be decoded still count as a successful call with size 0 x 0, so callers
    // must look at the size and not only at the result. False is kept for missing input or a
    // missing output pointer.
    EXPECT_TRUE(CUtilFunction::GetPicSize(DWORD(junk.size()), Bytes(junk), &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(CUtilFunction::GetPicSize(0, Bytes(jpeg), &w, &h));
    EXPECT_FALSE(CUtilFunction::GetPicSize(DWORD(jpeg.size()), nullptr, &w, &h));
    EXPECT_FALSE(CUtilFunction::GetPicSize(DWORD(jpeg.size()), Bytes(jpeg), nullptr, &h));
}

TEST(UtilPictures, ThumbnailsForTheImageList)
{
    const QByteArray jpeg = JpegBytes(64, 48);
    const QByteArray junk("junk");
    QList<QPixmap> list;
    // The result is the index of the new entry, so the first picture gives 0 and the second 1.
    EXPECT_EQ(CUtilFunction::AddPicToImageList(DWORD(jpeg.size()), Bytes(jpeg), &list, 100, 100), 0);
    EXPECT_EQ(CUtilFunction::AddPicToImageList(DWORD(jpeg.size()), Bytes(jpeg), &list, 30, 20), 1);
    ASSERT_EQ(list.size(), 2);
    // The thumbnail has exactly the size asked for, although the picture is 64 x 48 and of another
    // shape.
    EXPECT_EQ(list[0].size(), QSize(100, 100));
    EXPECT_EQ(list[1].size(), QSize(30, 20));
    // Each failure gives -1 and adds nothing: bytes that are no picture, no list, no data, or a
    // width of zero. The list therefore still holds two entries at the end.
    EXPECT_EQ(CUtilFunction::AddPicToImageList(DWORD(junk.size()), Bytes(junk), &list, 30, 20), -1);
    EXPECT_EQ(CUtilFunction::AddPicToImageList(DWORD(jpeg.size()), Bytes(jpeg), nullptr, 30, 20), -1);
    EXPECT_EQ(CUtilFunction::AddPicToImageList(0, Bytes(jpeg), &list, 30, 20), -1);
    EXPECT_EQ(CUtilFunction::AddPicToImageList(DWORD(jpeg.size()), Bytes(jpeg), &list, 0, 20), -1);
    EXPECT_EQ(list.size(), 2);
}

TEST(UtilPictures, EncoderLookupByExactMimeType)
{
    QByteArray format;
    // Any index from 0 up means found, and the format name is filled in as well. That second
    // argument may be left out, as in the bmp lookup.
    EXPECT_GE(CUtilFunction::GetEncoderClsid(QStringLiteral("image/jpeg"), &format), 0);
    EXPECT_FALSE(format.isEmpty());
    EXPECT_GE(CUtilFunction::GetEncoderClsid(QStringLiteral("image/bmp")), 0);
    // The beginning of a known type is not enough, so a search by prefix would fail here.
    EXPECT_EQ(CUtilFunction::GetEncoderClsid(QStringLiteral("image/jpe")), -1);
    EXPECT_EQ(CUtilFunction::GetEncoderClsid(QStringLiteral("image/x-none")), -1);
}

TEST(UtilPictures, SaveNameGetsTheFiltersExtensionUnlessItHasIt)
{
    // Filter 0 stands for .jpg and filter 1 for .bmp. An extension that already fits is kept in
    // its own upper or lower case, and any other is extended, so face.jpeg becomes face.jpeg.jpg.
    // The last row has its dot in the folder name, which must not count as an extension.
    const struct {
        const char* chosen;
        int filter;
        const char* saved;
    } cases[] = {
        {"/p/face", 0, "/p/face.jpg"},
        {"/p/face.jpg", 0, "/p/face.jpg"},
        {"/p/face.JPG", 0, "/p/face.JPG"},
        {"/p/face.Jpg", 0, "/p/face.Jpg"},
        {"/p/face.jpeg", 0, "/p/face.jpeg.jpg"},
        {"/p/face.bmp", 0, "/p/face.bmp.jpg"},
        {"/p/face", 1, "/p/face.bmp"},
        {"/p/face.BMP", 1, "/p/face.BMP"},
        {"/p/face.jpg", 1, "/p/face.jpg.bmp"},
        {"/p.jpg/face", 0, "/p.jpg/face.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUtilFunction::SavePictureFileName(QString::fromUtf8(c.chosen), c.filter), QString::fromUtf8(c.saved))
            << c.chosen << " filter " << c.filter;
}

TEST(UtilPictures, SavedFileHasTheChosenFormat)
{
    QTemporaryDir dir;
    const QByteArray jpeg = JpegBytes(40, 30);
    const QString bmpPath = dir.filePath(QStringLiteral("a.bmp"));
    const QString jpgPath = dir.filePath(QStringLiteral("b.JPG"));
    const mode_t oldMask = ::umask(022);
    // The source bytes are JPEG, so filter 1 forces a real conversion; copying them under a .bmp
    // name would fail the check of the first bytes below.
    ASSERT_TRUE(CUtilFunction::SavePictureToFile(Bytes(jpeg), DWORD(jpeg.size()), bmpPath, 1));
    ASSERT_TRUE(CUtilFunction::SavePictureToFile(Bytes(jpeg), DWORD(jpeg.size()), jpgPath, 0));
    ::umask(oldMask);
    EXPECT_EQ(FileMode(bmpPath), 0600);
    EXPECT_EQ(FileMode(jpgPath), 0600);
    QFile bmp(bmpPath), jpg(jpgPath);
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly) && jpg.open(QIODevice::ReadOnly));
    const QByteArray bmpBytes = bmp.readAll(), jpgBytes = jpg.readAll();
    // A BMP file starts with the letters BM and a JPEG file with the bytes FF D8, so the content
    // is checked and not just the name.
    EXPECT_TRUE(bmpBytes.startsWith("BM"));
    EXPECT_TRUE(jpgBytes.startsWith("\xFF\xD8"));
    EXPECT_EQ(vpic::Decode(bmpBytes.constData(), size_t(bmpBytes.size())).size(), QSize(40, 30));

    const QByteArray junk("junk");
    EXPECT_FALSE(CUtilFunction::SavePictureToFile(Bytes(junk), DWORD(junk.size()), dir.filePath(QStringLiteral("c.jpg")), 0));
    // Bytes that are no picture must not leave an empty or partial file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("c.jpg"))));
    EXPECT_FALSE(CUtilFunction::SavePicture(nullptr, 10, nullptr)) << "no bytes: no dialog";
    EXPECT_FALSE(CUtilFunction::SavePicture(Bytes(jpeg), 0, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Check-box trees and region tree sorting

namespace {

// root
//  +- a (1)
//  |   +- a1 (11)
//  |   +- a2 (12)
//  +- b (2)
struct CheckTree {
    // Each item is created under its parent, so the tree widget owns them all and deletes them
    // with itself.
    CheckTree()
    {
        root = new QTreeWidgetItem(&tree, {QStringLiteral("root")});
        a = new QTreeWidgetItem(root, {QStringLiteral("a")});
        a1 = new QTreeWidgetItem(a, {QStringLiteral("a1")});
        a2 = new QTreeWidgetItem(a, {QStringLiteral("a2")});
        b = new QTreeWidgetItem(root, {QStringLiteral("b")});
        // A QTreeWidgetItem shows a check box only once a check state has been set, so this also
        // creates the boxes.
        for (QTreeWidgetItem* item : All())
            item->setCheckState(0, Qt::Unchecked);
        // Items under a closed parent have no place on screen, and the click test needs the
        // position of one.
        tree.expandAll();
    }
    // Top to bottom as drawn above; Checked lists its names in this order, which the expected
    // strings depend on.
    QList<QTreeWidgetItem*> All() const { return {root, a, a1, a2, b}; }
    QString Checked() const
    {
        QString s;
        for (QTreeWidgetItem* item : All())
            if (item->checkState(0) == Qt::Checked)
                s += item->text(0) + QLatin1Char(' ');
        return s.trimmed();
    }
    QTreeWidget tree;
    QTreeWidgetItem *root, *a, *a1, *a2, *b;
};

} // namespace

TEST(UtilCheckTree, ParentsFollowTheirChildren)
{
    CheckTree t;
    // Checking a1 while a2 is not checked leaves a alone (a2 lacks the mark).
    t.a1->setCheckState(0, Qt::Checked);
    // The item passed in counts as already having the new state, so only its siblings are looked
    // at, and the marks go on parents alone. The caller changes the item itself.
    CUtilFunction::SetParentCheck(t.a1, TRUE);
    EXPECT_EQ(t.Checked(), QStringLiteral("a1"));

    // a2 is about to be checked: a gets the mark; root does not while b lacks it.
    CUtilFunction::SetParentCheck(t.a2, TRUE);
    // a is marked although a2 itself is still unchecked: a1 has its mark and a2 is taken as
    // checked.
    EXPECT_EQ(t.Checked(), QStringLiteral("a a1"));
    t.a2->setCheckState(0, Qt::Checked);

    // b about to be checked: root follows.
    CUtilFunction::SetParentCheck(t.b, TRUE);
    // b is missing from the list because the call marks only its parent; the next line sets b.
    EXPECT_EQ(t.Checked(), QStringLiteral("root a a1 a2"));
    t.b->setCheckState(0, Qt::Checked);

    // Clearing one leaf clears every ancestor.
    CUtilFunction::SetParentCheck(t.a1, FALSE);
    t.a1->setCheckState(0, Qt::Unchecked);
    // a and root lost their marks, while a2 and b, which are not above a1, kept theirs.
    EXPECT_EQ(t.Checked(), QStringLiteral("a2 b"));

    // Reaches every level below root, so a1 and a2 are checked as well as a and b.
    CUtilFunction::SetChildCheck(t.root, TRUE);
    EXPECT_EQ(t.Checked(), QStringLiteral("a a1 a2 b")) << "the item itself is left to the caller";
    CUtilFunction::ClearTreeCheck(&t.tree);
    EXPECT_EQ(t.Checked(), QString());
}

TEST(UtilCheckTree, ClickOnTheBoxCarriesTheComingStateToChildrenAndParents)
{
    CheckTree t;
    // With b checked beforehand, checking a completes root's children, so root has to follow.
    t.b->setCheckState(0, Qt::Checked);
    t.tree.resize(300, 300);
    t.tree.show();
    // Rows get their final places once the window is laid out and shown; rectangles asked for
    // earlier could be wrong.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.tree));

    const QRect box = CUtilFunction::GetTreeCheckBoxRect(&t.tree, t.a);
    ASSERT_FALSE(box.isEmpty());

    // A press beside the box only selects.
    const QPoint beside(t.tree.visualItemRect(t.a).right() - 2, box.center().y());
    EXPECT_FALSE(CUtilFunction::OnTreeCheckClick(&t.tree, beside));
    EXPECT_EQ(t.tree.currentItem(), t.a);
    EXPECT_EQ(t.Checked(), QStringLiteral("b"));

    // A press on a's box: its children and, as all of root's children will be checked, root.
    t.tree.setCurrentItem(t.b);
    // The handler runs before the view toggles the box, so it works with the state that a is about
    // to get.
    EXPECT_TRUE(CUtilFunction::OnTreeCheckClick(&t.tree, box.center()));
    EXPECT_EQ(t.tree.currentItem(), t.a);
    // a is absent here because the handler leaves the pressed item to the view, whose own toggle
    // follows with the real click.
    EXPECT_EQ(t.Checked(), QStringLiteral("root a1 a2 b"));

    // The view toggles the box itself on that same spot: the hit box is the real one.
    QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(t.a->checkState(0), Qt::Checked);

    // Nothing under the cursor.
    EXPECT_FALSE(CUtilFunction::OnTreeCheckClick(&t.tree, QPoint(5, 290)));
}

namespace {
// Negative puts a first, positive puts b first and zero keeps them as they are: 3 against 102
// gives -1, 102 against 101 gives 0. The third argument is not used.
int CompareIds(LPARAM a, LPARAM b, LPARAM)
{
    // Ids from 100 up count as equal among themselves (as regions do): their order must stay.
    if (a >= 100 && b >= 100)
        return 0;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The id is stored twice: as user data, the number CompareIds is expected to receive, and as text,
// which Order reads back.
QTreeWidgetItem* Item(QTreeWidgetItem* parent, int id)
{
    auto* item = new QTreeWidgetItem(parent, {QString::number(id)});
    item->setData(0, Qt::UserRole, id);
    return item;
}

// Lists the direct children only, so each level of the tree gets a check of its own.
QString Order(QTreeWidgetItem* parent)
{
    QStringList ids;
    for (int i = 0; i < parent->childCount(); ++i)
        ids << parent->child(i)->text(0);
    return ids.join(QLatin1Char(' '));
}
} // namespace

TEST(UtilRegionTree, SortsChildrenAtEveryLevelBelowTheTopItems)
{
    QTreeWidget tree;
    // 20 is added before 10 on purpose: if the top level were sorted as well, the two would change
    // places.
    auto* top2 = new QTreeWidgetItem(&tree, {QStringLiteral("20")});
    top2->setData(0, Qt::UserRole, 20);
    auto* top1 = new QTreeWidgetItem(&tree, {QStringLiteral("10")});
    top1->setData(0, Qt::UserRole, 10);
    Item(top2, 5);
    // 102 comes before 101 and the two compare as equal, so a sort that is not stable could swap
    // them.
    QTreeWidgetItem* region = Item(top2, 102);
    Item(top2, 3);
    Item(top2, 101);
    Item(region, 8);
    QTreeWidgetItem* sub = Item(region, 7);
    Item(sub, 2);
    Item(sub, 1);
    Item(top1, 9);
    Item(top1, 4);
    // Taking items out of a tree widget loses their expanded state and can move the current item.
    // Both are set here so that the test sees whether sorting preserves them.
    region->setExpanded(true);
    tree.setCurrentItem(sub);

    CUtilFunction::SortRgnUnitTree(&tree, &CompareIds);

    EXPECT_EQ(tree.topLevelItem(0), top2) << "top-level items keep their order";
    // The children were added as 5, 102, 3, 101. The small ids move to the front in order, and the
    // two from 100 up follow as they stood.
    EXPECT_EQ(Order(top2), QStringLiteral("3 5 102 101"));
    EXPECT_EQ(Order(region), QStringLiteral("7 8"));
    EXPECT_EQ(Order(sub), QStringLiteral("1 2"));
    EXPECT_EQ(Order(top1), QStringLiteral("4 9"));
    EXPECT_TRUE(region->isExpanded());
    EXPECT_EQ(tree.currentItem(), sub);
}

// ---------------------------------------------------------------------------------------------
// Speech voice and tray icon

TEST(UtilSpeech, DefaultVoicePrefersMandarin)
{
    const QString voice = CUtilFunction::GetDefaultTTSVoice();
    // The speech engine keeps global state, so the lock is held from the set-up until the voice
    // list has been read. The last call below asks for the voice while this thread still holds it,
    // which a recursive mutex permits.
    std::lock_guard<std::recursive_mutex> guard(CUtilFunction::SpeechEngineMutex());
    // A negative result means that no engine could be set up on this machine; the default voice
    // must then be empty, and the rest does not apply.
    if (CUtilFunction::InitSpeechEngine() < 0) {
        EXPECT_TRUE(voice.isEmpty());
        return;
    }
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    QStringList names;
    QString pinyin;
    // The list ends with a null pointer.
    for (const espeak_VOICE** v = voices; v && *v; ++v) {
        names << QString::fromUtf8((*v)->name);
        // In eSpeak NG a languages entry begins with a priority byte and the language name
        // follows, hence the + 1. The first matching voice in the list is kept.
        if (pinyin.isEmpty() && (*v)->languages && qstricmp((*v)->languages + 1, "cmn-latn-pinyin") == 0)
            pinyin = names.last();
    }
    if (names.isEmpty()) {
        EXPECT_TRUE(voice.isEmpty());
        return;
    }
    // Without a matching Mandarin voice any installed one is accepted, but it has to be a name the
    // engine knows.
    EXPECT_TRUE(names.contains(voice)) << voice.toStdString();
    if (!pinyin.isEmpty()) {
        EXPECT_EQ(voice, pinyin);
    }
    // The engine is set up once: asking again gives the same answer.
    EXPECT_EQ(CUtilFunction::GetDefaultTTSVoice(), voice);
}

TEST(TrayIcon, WithoutNotificationAreaTheIconIsNotAdded)
{
    // The checks below hold only without a notification area, so on a desktop that has one the
    // test stops here.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "tests run offscreen";
    CTrayIcon icon;
    EXPECT_FALSE(icon.Add(1, QIcon()));
    EXPECT_FALSE(icon.IsAdded());
    // Removing an icon that was never added reports failure and leaves the state as it was.
    EXPECT_FALSE(icon.Remove());
    EXPECT_FALSE(icon.IsAdded());
    EXPECT_EQ(CTrayIcon::TipText(), QStringLiteral("人脸分析管理软件"));
    EXPECT_EQ(WM_TRAY_NOTIFY, 0x474u);
}

#include "test_utilfunction.moc"
