// The match-alarm history page against the emulated face analysis server: the alarms of the
// ticked points in the time range, newest first, page by page; sorting; stepping to neighbouring
// rows; a cancelled search; the right to query.
#include "../alarm/alarm_test_util.h"
#include "AlarmInfo.h"
#include "BlistAlarmQueryDlg.h"
#include "CtrlId.h"
#include "FaceSnapQueryDlg.h"
#include "ImageViewerDlg.h"
#include "ListCtrlEx.h"
#include "MessageBoxX.h"
#include "ProgressDlg.h"
#include "faceserver.h"
#include "live_fixture.h"
#include "log_text.h"
#include "xStatic.h"
#include "SDKError.h"
#include "SnapMatchDetailDlg.h"
#include <vplat/paths.h>
#include <telvane_face_wire.h>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <vplat/picture.h>
#include <set>

using namespace livetest;

namespace {

class MatchQuery : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        if (HasFatalFailure())
            return;
        StartDevices({Camera("server", 0x41, 2, 177)});
        if (HasFatalFailure())
            return;
        m_server = m_emu.FaceServer(0);
        ASSERT_NE(m_server, nullptr);
        m_day = QDate::currentDate();
        ASSERT_TRUE(m_page.Create(&m_holder));
        m_holder.resize(1200, 700);
        m_page.setGeometry(0, 0, 1200, 700);
        m_holder.show();
        m_page.show();
    }
    // n captures, each with a match alarm, one a second from 08:00 today, on channels 1 and 2 in turn.
    void Fill(int n)
    {
        m_server->FillHistory(n, QDateTime(m_day, QTime(8, 0)).toMSecsSinceEpoch(), 1000, 1);
    }
    // Ticks the points of the given channel numbers.
    void Tick(std::set<int> channels) { Tick(m_page.m_pTree, channels); }
    void Tick(QTreeWidget* tree, std::set<int> channels)
    {
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            const int id = item->data(0, Qt::UserRole).toInt();
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(id);
            if (unit && unit->IsChannel())
                item->setCheckState(0, channels.count(unit->GetChannel()->GetChanIndex()) ? Qt::Checked : Qt::Unchecked);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
    }
    QString Cell(int row, int col) { return m_page.m_pList->GetItemText(row, col); }
    // The bands of dark (text) rows under the thumbnail of an item as the list draws it: one per
    // line of its caption that shows.
    static int CaptionLines(QListWidget* list, QListWidgetItem* item)
    {
        const QRect cell = list->visualItemRect(item);
        const QImage shot = list->viewport()->grab(cell).toImage();
        int lines = 0;
        bool inLine = false;
        for (int y = list->iconSize().height(); y < shot.height(); ++y) {
            bool dark = false;
            for (int x = 0; x < shot.width() && !dark; ++x)
                dark = qGray(shot.pixel(x, y)) < 110;
            lines += dark && !inLine;
            inLine = dark;
        }
        return lines;
    }
    int Rows() { return m_page.m_pList->GetItemCount(); }
    // Searches n captures of both points and fills info with the alarm of the first row.
    void FirstAlarm(int n, CSnapMatchAlarmInfo* info)
    {
        Fill(n);
        Tick({1, 2});
        m_page.OnBnClickedBtnQuery();
        ASSERT_GT(Rows(), 0);
        m_page.m_pList->SelectItem(0);
        ASSERT_EQ(m_page.OnGetAdjacentAlarm(1, info), 1);
    }

    QWidget m_holder;
    CBlistAlarmQueryDlg m_page;
    vemu::CFaceServer* m_server = nullptr;
    QDate m_day;
};

TEST_F(MatchQuery, ListsTheServersAlarmsOfTheTickedPointsNewestFirstPageByPage)
{
    Fill(500);   // 250 on each channel
    Tick({1});
    m_page.OnBnClickedBtnQuery();
    EXPECT_EQ(m_page.m_nFoundCount, 250);
    EXPECT_EQ(m_page.m_pRecordCount->text(), QStringLiteral("查询结束,共250条记录"));
    EXPECT_EQ(m_page.m_pPager->m_nPageCount, 3);
    ASSERT_EQ(Rows(), 100);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("00000001"));
    // Newest first: the last capture of channel 1 is the 499th second after 08:00.
    EXPECT_EQ(Cell(0, CBlistAlarmQueryDlg::COL_TIME), QDateTime(m_day, QTime(8, 0)).addSecs(498).toString("yyyy-MM-dd HH:mm:ss"));
    for (int r = 1; r < Rows(); ++r)
        ASSERT_GT(Cell(r - 1, 1), Cell(r, 1)) << r;
    EXPECT_FALSE(Cell(0, CBlistAlarmQueryDlg::COL_PLACE).isEmpty());
    EXPECT_FALSE(Cell(0, CBlistAlarmQueryDlg::COL_NAME).isEmpty());

    m_page.OnPageChanged(3);
    ASSERT_EQ(Rows(), 50);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("00000201"));
    EXPECT_EQ(Cell(49, 0), QStringLiteral("00000250"));
    EXPECT_EQ(Cell(49, 1), QDateTime(m_day, QTime(8, 0)).toString("yyyy-MM-dd HH:mm:ss"));

    // A larger page size goes back to page 1.
    m_page.m_pPageSize->setCurrentIndex(2);
    emit m_page.m_pPageSize->activated(2);
    EXPECT_EQ(m_page.m_pPager->m_nPageCount, 1);
    EXPECT_EQ(Rows(), 250);

    // Both points.
    Tick({1, 2});
    m_page.OnBnClickedBtnQuery();
    EXPECT_EQ(m_page.m_nFoundCount, 500);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
}

TEST_F(MatchQuery, SortsAndStepsWithinTheShownPage)
{
    Fill(40);
    Tick({1, 2});
    m_page.OnBnClickedBtnQuery();
    ASSERT_EQ(Rows(), 40);
    ClickHeader(m_page.m_pList, CBlistAlarmQueryDlg::COL_SIMILARITY);
    for (int r = 1; r < Rows(); ++r)
        ASSERT_LE(Cell(r - 1, 3).toDouble(), Cell(r, 3).toDouble()) << r;
    ClickHeader(m_page.m_pList, CBlistAlarmQueryDlg::COL_SIMILARITY);   // again: descending
    for (int r = 1; r < Rows(); ++r)
        ASSERT_GE(Cell(r - 1, 3).toDouble(), Cell(r, 3).toDouble()) << r;
    ClickHeader(m_page.m_pList, CBlistAlarmQueryDlg::COL_TIME);
    for (int r = 1; r < Rows(); ++r)
        ASSERT_LE(Cell(r - 1, 1), Cell(r, 1)) << r;

    // Stepping: from the last row "next" fills the last row again; from the first "previous" the
    // first; each with both pictures from the server.
    CSnapMatchAlarmInfo info;
    m_page.m_pList->SelectItem(Rows() - 1);
    ASSERT_EQ(m_page.OnGetAdjacentAlarm(2, &info), 1);
    EXPECT_EQ(info.m_strDisplayText, Cell(Rows() - 1, 0));
    EXPECT_GT(info.m_nSnapPicLen, 0u);
    EXPECT_GT(info.m_nBlacklistPicLen, 0u);
    EXPECT_LE(info.m_nSnapPicLen, 6400u);
    m_page.m_pList->SelectItem(Rows() - 1, false);
    m_page.m_pList->SelectItem(0);
    ASSERT_EQ(m_page.OnGetAdjacentAlarm(0, &info), 1);
    EXPECT_EQ(info.m_strDisplayText, Cell(0, 0));
    ASSERT_EQ(m_page.OnGetAdjacentAlarm(2, &info), 1);
    EXPECT_EQ(info.m_strDisplayText, Cell(1, 0));
}

TEST_F(MatchQuery, ACancelledSearchKeepsTheRowsFound)
{
    Fill(40000);
    Tick({1, 2});
    // Closed from its title bar as soon as the box reports records.
    auto* timer = new QTimer(&m_page);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<CProgressDlg*>(w); box && box->isVisible()) {
                auto* state = FindCtrl<QLabel>(box, CProgressDlg::IDC_STATE_LINE);
                if (state && state->text().startsWith(QStringLiteral("已查询到"))) {
                    timer->stop();
                    box->OnSysCommand(SC_CLOSE);
                }
            }
    });
    timer->start();
    m_page.OnBnClickedBtnQuery();
    const int found = m_page.m_nFoundCount;
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 40000);
    EXPECT_EQ(m_page.m_pPager->m_nPageCount, (found + 99) / 100);
    EXPECT_EQ(Rows(), std::min(found, 100));
    if (found > 100) {
        m_page.OnPageChanged(2);
        EXPECT_EQ(Cell(0, 0), QStringLiteral("00000101"));
    }
    EXPECT_TRUE(testlog::LogText().contains(QStringLiteral("黑名单报警查询处理线程结束")));
}

TEST_F(MatchQuery, NeedsTheQueryRightAPointAndAnOrderedRange)
{
    Fill(10);
    QWidget holder;
    CFaceSnapQueryDlg faces;
    ASSERT_TRUE(faces.Create(&holder));
    holder.resize(1200, 700);
    faces.setGeometry(0, 0, 1200, 700);
    holder.show();
    faces.show();
    // Each page checks its own right: the match alarms 0x008, the face captures 0x010.
    struct Case {
        const char* what;
        bool capturePage;
        int rights;
        std::set<int> channels;
        bool reversed;
        bool refused;
        const char* box;
    };
    const Case cases[] = {
        {"without the right", false, USER_RIGHT_ALL & ~USER_RIGHT_BLIST_ALARM_QUERY, {1, 2}, false, true, nullptr},
        {"without the capture right only", false, USER_RIGHT_ALL & ~USER_RIGHT_FACE_SNAP_QUERY, {1, 2}, false, false, nullptr},
        {"captures without their right", true, USER_RIGHT_ALL & ~USER_RIGHT_FACE_SNAP_QUERY, {1, 2}, false, true, nullptr},
        {"captures without the alarm right only", true, USER_RIGHT_ALL & ~USER_RIGHT_BLIST_ALARM_QUERY, {1, 2}, false, false, nullptr},
        {"no point ticked", false, USER_RIGHT_ALL, {}, false, true, "请选择要查询的通道节点"},
        {"start after end", false, USER_RIGHT_ALL, {1}, true, true, "黑名单报警信息查询失败(失败原因:开始时间大于结束时间)"},
    };
    for (const Case& c : cases) {
        LogInAs(c.rights);
        Tick(c.capturePage ? faces.m_pTree : m_page.m_pTree, c.channels);
        if (c.reversed)
            m_page.m_pStart->setDateTime(m_page.m_pEnd->dateTime().addSecs(1));
        m_boxes.Clear();
        int& found = c.capturePage ? faces.m_nFoundCount : m_page.m_nFoundCount;
        found = -1;
        if (c.capturePage)
            faces.OnBnClickedBtnQuery();
        else
            m_page.OnBnClickedBtnQuery();
        const QStringList boxes = Texts(m_boxes);
        if (c.refused) {
            ASSERT_EQ(boxes.size(), 1) << c.what;
            if (c.box) {
                EXPECT_EQ(boxes.front(), QString::fromUtf8(c.box)) << c.what;
            }
            EXPECT_NE(found, 10) << c.what;
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << c.what << ": " << boxes.join('\n').toStdString();
            EXPECT_EQ(found, 10) << c.what;
        }
        m_page.m_pStart->setDateTime(QDateTime(m_day, QTime(0, 0)));
    }
    LogInAs(USER_RIGHT_ALL);
}

} // namespace

namespace {

TEST_F(MatchQuery, FaceCapturesComeFromTheServerPageByPageWithThumbnails)
{
    QWidget holder;
    CFaceSnapQueryDlg page;
    ASSERT_TRUE(page.Create(&holder));
    holder.resize(1200, 700);
    page.setGeometry(0, 0, 1200, 700);
    holder.show();
    page.show();
    Fill(300);   // 150 on each channel
    std::function<void(QTreeWidgetItem*)> tick = [&](QTreeWidgetItem* item) {
        CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(item->data(0, Qt::UserRole).toInt());
        if (unit && unit->IsChannel())
            item->setCheckState(0, unit->GetChannel()->GetChanIndex() == 2 ? Qt::Checked : Qt::Unchecked);
        for (int i = 0; i < item->childCount(); ++i)
            tick(item->child(i));
    };
    for (int i = 0; i < page.m_pTree->topLevelItemCount(); ++i)
        tick(page.m_pTree->topLevelItem(i));
    page.OnBnClickedBtnQuery();
    EXPECT_EQ(page.m_nFoundCount, 150);
    EXPECT_EQ(page.m_pPager->m_nPageCount, 2);
    ASSERT_EQ(page.m_pList->count(), 100);
    // Newest first, each with its thumbnail; the image list holds one page.
    EXPECT_GT(page.m_pList->item(0)->text(), page.m_pList->item(99)->text());
    EXPECT_FALSE(page.m_pList->item(0)->icon().isNull());
    // Under each 100 x 100 thumbnail, in cells of 125 x 130, the capture's day and its time below.
    EXPECT_EQ(page.m_pList->iconSize(), QSize(100, 100));
    EXPECT_EQ(page.m_pList->gridSize(), QSize(125, 130));
    EXPECT_EQ(CaptionLines(page.m_pList, page.m_pList->item(0)), 2) << page.m_pList->item(0)->text().toStdString();
    page.OnPageChanged(2);
    EXPECT_EQ(page.m_pList->count(), 50);
    EXPECT_LE(page.m_ImageList.size(), 100);
    EXPECT_EQ(page.ItemTipText(0).left(5), QStringLiteral("抓拍地点:"));

    // The viewer's neighbours stop at the first item.
    CViewerPicInfo info;
    page.m_pList->setCurrentRow(0);
    ASSERT_EQ(page.OnGetAdjacentPic(0, &info), 1);
    EXPECT_EQ(info.nPosition, 0);
    EXPECT_EQ(info.nCount, 50);
    EXPECT_FALSE(info.faceIcon.isNull());
    ASSERT_EQ(page.OnGetAdjacentPic(2, &info), 1);
    EXPECT_EQ(info.nPosition, 1);
    EXPECT_EQ(page.OnGetAdjacentPic(2, nullptr), 0);

    // Right click on empty space: every command grayed.
    for (QAction* a : page.PrepareMenu(-1)->actions())
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(page.PrepareMenu(0)->actions().front()->isEnabled());
}

// Catches what the desktop would be asked to open, so no viewer starts.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    Q_INVOKABLE void Open(const QUrl& url) { urls << url; }
    QList<QUrl> urls;
};

std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(w >> (8 * i)));
    return out;
}

// Picture lengths a server claims are never believed beyond what the record or the buffer holds:
// nothing of such a reply is shown or written, and the next request works as before.
TEST_F(MatchQuery, OversizePicturesFromTheServerAreRefused)
{
    Fill(10);
    QWidget holder;
    CFaceSnapQueryDlg faces;
    ASSERT_TRUE(faces.Create(&holder));
    holder.resize(1200, 700);
    faces.setGeometry(0, 0, 1200, 700);
    holder.show();
    faces.show();
    Tick(faces.m_pTree, {1});
    Tick({1});
    m_page.OnBnClickedBtnQuery();
    ASSERT_EQ(Rows(), 5);
    OpenedUrls opened;
    const QDir temp(vpaths::TempDir());

    // A capture search batch whose second record claims more than its inline picture.
    auto batch = [](std::uint32_t claimed) {
        ZOLT_SNAPPIC_RESULT rec[2];
        std::memset(rec, 0, sizeof rec);
        rec[0].dwFacePicID = 7;
        rec[0].dwFacePicLen = 100;
        rec[1].dwFacePicID = 8;
        rec[1].dwFacePicLen = claimed;
        std::vector<std::uint8_t> out = Words({tvface::kNoMore, 2, std::uint32_t(sizeof(ZOLT_SNAPPIC_RESULT))});
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(rec);
        out.insert(out.end(), bytes, bytes + sizeof rec);
        return out;
    };
    // A match picture reply: the two lengths, then the bytes.
    auto pair = [](std::uint32_t snap, std::uint32_t listed, std::size_t bytes) {
        std::vector<std::uint8_t> out = Words({snap, listed});
        out.resize(out.size() + bytes, 0xFF);
        return out;
    };
    enum Where { Captures, Detail, Scene };
    struct Case {
        const char* what;
        Where where;
        std::uint32_t command;
        std::vector<std::uint8_t> payload;
    };
    const Case cases[] = {
        {"capture picture one byte over", Captures, tvface::kFindNext, batch(ZOLT_MAX_SNAP_PIC_LEN + 1)},
        {"capture picture of 4 GB", Captures, tvface::kFindNext, batch(0xFFFFFFFFu)},
        {"match face over the buffer", Detail, tvface::kMatchPicture, pair(7000, 100, 7100)},
        {"listed face over the buffer", Detail, tvface::kMatchPicture, pair(100, 7000, 7100)},
        {"lengths beyond the bytes", Detail, tvface::kMatchPicture, pair(0xFFFFFFF0u, 0x20u, 64)},
        {"scene over its buffer", Scene, tvface::kBackground, std::vector<std::uint8_t>(2073620 + 1, 0xD8)},
    };
    for (const Case& c : cases) {
        vemu::CRawReply raw;
        raw.onlyCommand = c.command;
        raw.payload = c.payload;
        m_emu.SetRawReply(0, raw);
        m_boxes.Clear();
        const QStringList before = temp.entryList(QDir::Files);
        switch (c.where) {
        case Captures:
            faces.OnBnClickedBtnQuery();
            EXPECT_EQ(faces.m_nFoundCount, 0) << c.what;
            EXPECT_EQ(faces.m_pList->count(), 0) << c.what;
            // The next search lists the server's captures with their pictures.
            faces.OnBnClickedBtnQuery();
            EXPECT_EQ(faces.m_nFoundCount, 5) << c.what;
            ASSERT_EQ(faces.m_pList->count(), 5) << c.what;
            EXPECT_FALSE(faces.m_pList->item(0)->icon().isNull()) << c.what;
            break;
        case Detail: {
            CSnapMatchAlarmInfo info;
            m_page.m_pList->SelectItem(0);
            EXPECT_EQ(m_page.OnGetAdjacentAlarm(1, &info), 0) << c.what;
            EXPECT_EQ(info.m_nSnapPicLen, 0u) << c.what;
            EXPECT_EQ(info.m_nBlacklistPicLen, 0u) << c.what;
            ASSERT_EQ(Texts(m_boxes).size(), 1) << c.what;
            EXPECT_TRUE(Texts(m_boxes).front().startsWith(QStringLiteral("查看报警详情失败"))) << c.what;
            ASSERT_EQ(m_page.OnGetAdjacentAlarm(1, &info), 1) << c.what;
            EXPECT_GT(info.m_nSnapPicLen, 0u) << c.what;
            break;
        }
        case Scene: {
            CSnapMatchAlarmInfo info;
            m_page.m_pList->SelectItem(0);
            ASSERT_EQ(m_page.OnGetAdjacentAlarm(1, &info), 1) << c.what;
            CSnapMatchDetailDlg dlg(&m_page);
            dlg.m_pAlarmInfo = &info;
            dlg.ShowBigImage();
            ASSERT_EQ(Texts(m_boxes).size(), 1) << c.what;
            EXPECT_TRUE(Texts(m_boxes).front().startsWith(QStringLiteral("查看原始图片失败"))) << c.what;
            EXPECT_TRUE(opened.urls.isEmpty()) << c.what;
            break;
        }
        }
        EXPECT_EQ(temp.entryList(QDir::Files), before) << c.what;
    }
}

// The scene picture of a match alarm goes to a file named by its picture id in the private
// temporary folder, and only that file is handed to the desktop; showing it again replaces it.
TEST_F(MatchQuery, TheScenePictureLandsInThePrivateTemporaryFolder)
{
    CSnapMatchAlarmInfo info;
    ASSERT_NO_FATAL_FAILURE(FirstAlarm(4, &info));
    const QString dir = vpaths::TempDir();
    ASSERT_FALSE(dir.isEmpty());
    const QStringList before = QDir(dir).entryList(QDir::Files);
    OpenedUrls opened;
    CSnapMatchDetailDlg dlg(&m_page);
    dlg.m_pAlarmInfo = &info;
    dlg.show();
    auto* button = FindCtrl<QAbstractButton>(&dlg, CSnapMatchDetailDlg::IDC_BTN_BIG_IMAGE);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    const QString name = QStringLiteral("%1.jpg").arg(info.m_dwSnapFacePicID);
    for (const QUrl& url : opened.urls) {
        ASSERT_TRUE(url.isLocalFile());
        const QFileInfo file(url.toLocalFile());
        EXPECT_EQ(file.absolutePath(), QDir(dir).absolutePath());
        EXPECT_EQ(file.fileName(), name);
        EXPECT_TRUE(file.isFile());
        EXPECT_FALSE(file.isSymLink());
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
        QFile f(file.absoluteFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(vpic::DecodeJpeg(bytes.constData(), std::size_t(bytes.size())).isNull());
    }
    QStringList after = QDir(dir).entryList(QDir::Files);
    QStringList expected = QStringList(before) << name;
    after.sort();
    expected.sort();
    EXPECT_EQ(after, expected) << "one file, not one per showing";
}

// Without a picture viewer (nothing on the search path opens files; the offscreen platform opens
// nothing either) the scene picture is reported as not opened, in a box and in the log, and its
// file is not left behind.
TEST_F(MatchQuery, AScenePictureNoViewerTakesIsReportedAndRemoved)
{
    CSnapMatchAlarmInfo info;
    ASSERT_NO_FATAL_FAILURE(FirstAlarm(2, &info));
    const QDir temp(vpaths::TempDir());
    const QStringList before = temp.entryList(QDir::Files);
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    CSnapMatchDetailDlg dlg(&m_page);
    dlg.m_pAlarmInfo = &info;
    dlg.show();
    QTest::mouseClick(FindCtrl<QAbstractButton>(&dlg, CSnapMatchDetailDlg::IDC_BTN_BIG_IMAGE), Qt::LeftButton);
    qputenv("PATH", path);
    const QString text = QStringLiteral("查看原始图片失败(失败原因:打开文件 %1 失败)")
                             .arg(temp.filePath(QStringLiteral("%1.jpg").arg(info.m_dwSnapFacePicID)));
    EXPECT_EQ(Texts(m_boxes), QStringList{text});
    EXPECT_TRUE(testlog::LogText().contains(text));
    EXPECT_EQ(temp.entryList(QDir::Files), before);
}

} // namespace

namespace {

// A capture camera's captures come from the client's own capture store, never from the camera.
TEST_F(LiveTest, FaceCapturesOfACameraComeFromTheLocalStore)
{
    StartDevices({Camera("cam", 0x43, 1)});
    CDevicePtr cam = DeviceAt(0);
    ASSERT_TRUE(cam);
    QImage face(60, 60, QImage::Format_RGB32);
    face.fill(Qt::darkCyan);
    const QByteArray jpeg = vpic::EncodeJpeg(face);
    const QDateTime base(QDate::currentDate(), QTime(9, 0));
    for (int i = 0; i < 3; ++i) {
        CFaceSnapRecord r;
        r.m_pFacePic = reinterpret_cast<const unsigned char*>(jpeg.constData());
        r.m_nFacePicLen = unsigned(jpeg.size());
        r.m_dwFacePicID = DWORD(100 + i);
        r.m_dtAlarmTime = double(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).secsTo(base.addSecs(i))) / 86400.0;
        ASSERT_TRUE(theApp.m_IPCSnapStore.InsertSnapFaceAlarm(&r, cam->GetDevID(), 1));
    }
    const std::uint64_t requests = m_emu.Counters(0).requests;

    QWidget holder;
    CFaceSnapQueryDlg page;
    ASSERT_TRUE(page.Create(&holder));
    holder.resize(1200, 700);
    page.setGeometry(0, 0, 1200, 700);
    for (int i = 0; i < page.m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* region = page.m_pTree->topLevelItem(i);
        for (int c = 0; c < region->childCount(); ++c)
            region->child(c)->setCheckState(0, Qt::Checked);
    }
    page.OnBnClickedBtnQuery();
    EXPECT_EQ(page.m_nFoundCount, 3);
    ASSERT_EQ(page.m_pList->count(), 3);
    EXPECT_EQ(page.m_pList->item(0)->text(), base.addSecs(2).toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_FALSE(page.m_pList->item(0)->icon().isNull());
    EXPECT_EQ(m_emu.Counters(0).requests, requests);   // the camera was not asked
    // The viewer gets the full face picture from the cache.
    CViewerPicInfo info;
    page.m_pList->setCurrentRow(0);
    ASSERT_EQ(page.OnGetAdjacentPic(1, &info), 1);
    EXPECT_EQ(info.faceIcon.size(), QSize(60, 60));
    EXPECT_EQ(info.strDevID, cam->GetDevID());
}

} // namespace

namespace {

// The box that ends a history query, on both pages, with face analysis servers and a capture
// camera in one region: a camera's points are no failure of a query (the match query does not
// search them, the capture query reads the client's own captures of them), the points of one
// failure on one server are named (the first few, the rest counted), the servers of a failure
// that befell several are named each with the count of its points, and a box of many failures
// stays on the screen with its OK button. The log (and so 系统信息) names the point of each
// failed call.
class QueryEndBox : public LiveTest {
protected:
    // Servers with 1 channel each beside the others: their failures differ by the server's name.
    static constexpr int kSingles = 60;

    void SetUp() override
    {
        LiveTest::SetUp();
        if (HasFatalFailure())
            return;
        // The lost servers follow "found" in the tree: a query reaches them after its points.
        std::vector<vemu::CDeviceSpec> specs = {Camera("found", 0x51, 2, 177), Camera("three", 0x52, 3, 177),
                                                Camera("eight", 0x53, 8, 177), Camera("camera", 0x54, 4),
                                                Camera("lostA", 0x55, 6, 177), Camera("lostB", 0x56, 2, 177),
                                                Camera("lostC", 0x57, 1, 177)};
        for (int i = 0; i < kSingles; ++i) {
            specs.push_back(Camera("single", std::uint8_t(0x60 + i), 1, 177));
            specs.back().name = QStringLiteral("single%1").arg(i, 2, 10, QLatin1Char('0')).toStdString();
            specs.back().serial += specs.back().name;
        }
        StartDevices(specs);
        if (HasFatalFailure())
            return;
        // 20 captures on the first server, each with a match alarm, on its two channels in turn.
        m_emu.FaceServer(0)->FillHistory(20, QDateTime(QDate::currentDate(), QTime(8, 0)).toMSecsSinceEpoch(), 1000, 1);
        m_holder.resize(1200, 700);
        m_holder.show();
    }
    int Dev(const QString& name)
    {
        for (int i = 0; i < m_emu.DeviceCount(); ++i)
            if (DeviceAt(i) && DeviceAt(i)->GetDevName() == name)
                return i;
        return -1;
    }
    // The names of a device's points, in channel order.
    QStringList Points(const QString& name)
    {
        QStringList names;
        CDevicePtr dev = DeviceAt(Dev(name));
        for (int ch = 1; dev && ch <= dev->GetAnalogChanNum(); ++ch)
            if (CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(dev->GetChanIDByIndex(dev->GetDevID(), ch)))
                names << unit->GetName();
        return names;
    }
    // Ticks the points of the named devices only.
    static void Tick(QTreeWidget* tree, const QStringList& devices)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID((*it)->data(0, Qt::UserRole).toInt());
            if (!unit || !unit->IsChannel())
                continue;
            CDevicePtr dev = CDeviceManager::GetInstance()->GetDeviceByID(unit->GetChannel()->GetDevID());
            (*it)->setCheckState(0, dev && devices.contains(dev->GetDevName()) ? Qt::Checked : Qt::Unchecked);
        }
    }

    QWidget m_holder;
};

// 0 when a call on the login's link is answered, else the call's error (the connection error once
// the device library has found the link lost).
DWORD LinkError(LONG login)
{
    ZOLT_DEVICECFG cfg;
    DWORD got = 0;
    return ZOLT_GetDVRConfig(login, ZOLT_GET_DEVICECFG, -1, &cfg, sizeof cfg, &got) ? 0 : ZOLT_GetLastError();
}

// Takes servers offline while a query waits on the search of the first server, which the server
// holds until the device library has found their links lost: the query reaches their points
// logged in, with no connection. Stepped on a timer of the query's own event loop.
class CLoseDuringQuery {
public:
    CLoseDuringQuery(vemu::CEmulator& emu, vemu::CFaceServer* first, std::vector<std::pair<int, LONG>> lost)
        : m_emu(emu), m_first(first), m_lost(std::move(lost))
    {
        m_step = m_lost.empty() ? Done : Waiting;
        if (m_step != Done)
            m_first->HoldSearches(true);
        m_sinceStep.start();
    }
    ~CLoseDuringQuery() { m_first->HoldSearches(false); }

    // One step, once what it waits for holds. A step that waits longer than the hang guard ends
    // the hold, so that the query ends and the test fails.
    void Step(CQueryPageDlg* page)
    {
        if (m_step == Waiting && page->GetStateText() == QStringLiteral("服务器正在查找，请稍后...")) {
            for (const auto& [dev, login] : m_lost)
                m_emu.SetOnline(dev, false);
            Next(Losing);
        } else if (m_step == Losing &&
                   std::all_of(m_lost.begin(), m_lost.end(), [](const std::pair<int, LONG>& l) {
                       return LinkError(l.second) == ZOLT_ERR_NETWORK_FAIL_CONNECT;
                   })) {
            m_first->HoldSearches(false);
            Next(Done);
        } else if (m_step != Done && m_sinceStep.hasExpired(vtest::kHangGuardMs)) {
            m_first->HoldSearches(false);
            m_stuck = true;
            Next(Done);
        }
    }
    bool Stuck() const { return m_stuck; }

private:
    enum { Waiting, Losing, Done } m_step;
    void Next(decltype(m_step) step)
    {
        m_step = step;
        m_sinceStep.start();
    }

    vemu::CEmulator& m_emu;
    vemu::CFaceServer* m_first;
    std::vector<std::pair<int, LONG>> m_lost;   // device, login id
    QElapsedTimer m_sinceStep;
    bool m_stuck = false;
};

// What a box shown over the page looked like on the screen; its OK button is clicked.
struct CShownBox {
    QString text;
    bool within = false;     // the box and its OK button within the screen's work area
    bool scrolled = false;   // its text in a view that scrolls
    bool clicked = false;
};

TEST_F(QueryEndBox, NamesThePointsThatFailedAndLeavesTheCameraPointsOut)
{
    const QString sep = QStringLiteral("、");
    // A failure on one server: the server with its points.
    auto onServer = [](const QString& server, const QString& points) { return server + '(' + points + ')'; };
    const QStringList three = Points(QStringLiteral("three"));
    const QStringList eight = Points(QStringLiteral("eight"));
    ASSERT_EQ(three.size(), 3);
    ASSERT_EQ(eight.size(), 8);
    QStringList singles;
    QList<QPair<QString, QString>> singleFailures;
    for (int i = 0; i < kSingles; ++i) {
        singles << QStringLiteral("single%1").arg(i, 2, 10, QLatin1Char('0'));
        singleFailures.append({singles.back(), Points(singles.back()).join(sep)});
    }
    const QStringList lost = {QStringLiteral("lostA"), QStringLiteral("lostB"), QStringLiteral("lostC")};

    struct CPage {
        const char* what;
        CQueryPageDlg* page;
        std::function<void()> query;
        QString emptyBox;
        QString offline;   // %1: the server's name
        QString failed;    // %1: the device library's reason
    };
    CBlistAlarmQueryDlg matches;
    CFaceSnapQueryDlg faces;
    const CPage pages[] = {
        {"match alarms", &matches, [&] { matches.OnBnClickedBtnQuery(); },
         QStringLiteral("黑名单报警信息查询结束，共0项纪录"), QStringLiteral("黑名单报警查询失败(失败原因:设备 %1不在线)"),
         QStringLiteral("黑名单报警查询失败(失败原因:%1)")},
        {"face captures", &faces, [&] { faces.OnBnClickedBtnQuery(); }, QStringLiteral("人脸抓拍查询结束,共0项纪录"),
         QStringLiteral("人脸查询失败(失败原因:设备 %1不在线)"), QStringLiteral("人脸查询失败(失败原因:%1)")},
    };
    struct Case {
        const char* what;
        QStringList ticked;
        QStringList offline;
        QStringList lost;   // taken offline while the query waits on the search of "found"
        QTime from;         // the range's start, today; it ends at 23:59:59
        int found;
        QList<QPair<QString, QString>> failures;   // server offline, its points as the box gives them
        QString lostServers;                       // the lost servers as the box gives them
        bool scrolled;
    };
    const QTime midnight(0, 0);
    const Case cases[] = {
        {"camera points only", {"camera"}, {}, {}, midnight, 0, {}, {}, false},
        {"camera points beside a server offline", {"camera", "three"}, {"three"}, {}, midnight, 0,
         {{"three", three.join(sep)}}, {}, false},
        {"found beside a server offline", {"found", "three", "camera"}, {"three"}, {}, midnight, 20,
         {{"three", three.join(sep)}}, {}, false},
        {"more points than are named", {"eight", "camera"}, {"eight"}, {}, midnight, 0,
         {{"eight", eight.mid(0, CQueryPageDlg::kNamedPoints).join(sep) + QStringLiteral("等8个监控点")}}, {}, false},
        {"nothing found", {"found"}, {}, {}, QTime(9, 0), 0, {}, {}, false},
        // Each server fails for a reason of its own: a line each, more than the screen holds.
        {"many servers offline", singles + QStringList{"found"}, singles, {}, midnight, 20, singleFailures, {}, true},
        // One reason for the points of three servers: each server named with its count.
        {"servers lost during the query", QStringList{"found"} + lost, {}, lost, midnight, 20, {},
         QStringLiteral("lostA(6个监控点)、lostB(2个监控点)、lostC(1个监控点)"), false},
    };
    for (const CPage& p : pages) {
        ASSERT_TRUE(p.page->Create(&m_holder));
        p.page->setGeometry(0, 0, 1200, 700);
        p.page->show();
        for (const Case& c : cases) {
            const std::string what = std::string(p.what) + ": " + c.what;
            Tick(p.page->m_pTree, c.ticked);
            p.page->m_pStart->setDateTime(QDateTime(QDate::currentDate(), c.from));
            for (const QString& dev : c.offline)
                ASSERT_TRUE(m_emu.SetOnline(Dev(dev), false)) << dev.toStdString();
            // The lost servers are logged in, their links answering (again, after a case before).
            std::vector<std::pair<int, LONG>> lostLogins;
            for (const QString& dev : c.lost) {
                CDevicePtr server = DeviceAt(Dev(dev));
                if (server->GetLoginID() < 0)
                    ASSERT_TRUE(server->Login()) << dev.toStdString();
                ASSERT_TRUE(WaitFor([&] { return LinkError(server->GetLoginID()) == 0; })) << dev.toStdString();
                lostLogins.emplace_back(Dev(dev), server->GetLoginID());
            }
            CLoseDuringQuery losing(m_emu, m_emu.FaceServer(Dev(QStringLiteral("found"))), lostLogins);
            const QString lostReason = p.failed.arg(GetSDKErrorText(ZOLT_ERR_NETWORK_FAIL_CONNECT));
            QStringList expected;
            if (c.found == 0)
                expected << p.emptyBox;
            for (const auto& [server, points] : c.failures)
                expected << p.offline.arg(server) + QStringLiteral("：") + onServer(server, points);
            if (!c.lost.isEmpty())
                expected << lostReason + QStringLiteral("：") + c.lostServers;

            // The real box, over the page; what the program logged meanwhile, as 系统信息 gets it.
            alarmtest::CLogCollector logged;
            std::vector<CShownBox> shown;
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout, [&] {
                losing.Step(p.page);
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<CMessageBoxX*>(w);
                        box && box->isVisible() && !shown.empty() && !shown.back().clicked) {
                        const QRect desk = box->screen()->availableGeometry();
                        QPushButton* ok = box->GetButton(IDOK);
                        shown.back().within = desk.contains(box->frameGeometry()) &&
                                              desk.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()));
                        shown.back().scrolled = box->findChild<QScrollArea*>() != nullptr;
                        shown.back().clicked = true;
                        QTest::mouseClick(ok, Qt::LeftButton);
                    }
            });
            timer.start(5);
            const vmsgbox::Handler recorder =
                vmsgbox::SetHandler([&](QWidget* parent, const QString& text, const QString& caption, UINT type) {
                    shown.push_back({text});
                    return ShowMessageBoxX(parent, text, caption, type);
                });
            p.query();
            vmsgbox::SetHandler(recorder);
            ASSERT_FALSE(losing.Stuck()) << what;

            EXPECT_EQ(p.page->m_nFoundCount, c.found) << what;
            ASSERT_EQ(shown.size(), 1u) << what;
            EXPECT_EQ(shown[0].text, expected.join('\n')) << what;
            EXPECT_TRUE(shown[0].clicked) << what;
            EXPECT_TRUE(shown[0].within) << what;
            EXPECT_EQ(shown[0].scrolled, c.scrolled) << what;
            // Each failed call is a line of its own that names its point.
            if (!c.lost.isEmpty()) {
                EXPECT_EQ(logged.Count(lostReason), 0) << what;
                const QString logText = testlog::LogText();
                for (const QString& dev : c.lost)
                    for (const QString& point : Points(dev)) {
                        const QString line = point + QStringLiteral(" - ") + lostReason;
                        EXPECT_EQ(logged.Count(line, LOG_EXCEPTION), 1) << what << ": " << line.toStdString();
                        EXPECT_TRUE(logText.contains(line)) << what << ": " << line.toStdString();
                    }
            }
            for (const QString& dev : c.offline + c.lost)
                ASSERT_TRUE(m_emu.SetOnline(Dev(dev), true)) << dev.toStdString();
        }
    }
    // The match query says of a camera's point that it is no face analysis server, in its log.
    CDevicePtr camera = DeviceAt(Dev(QStringLiteral("camera")));
    EXPECT_TRUE(testlog::LogText().contains(
        QStringLiteral("%1:%2 非人脸分析仪设备，查询失败").arg(camera->GetDevIP()).arg(camera->GetDevPort())));
}

} // namespace

#include "test_match_query.moc"
