// The face search page against the emulated face analysis server: a face found in a photo, the
// captures of the same person found first above the threshold and within the limit, the search by a
// capture found before, the condition checks, the viewer stepping through the hits, cancelling.
#include "FaceDetectUtil.h"
#include "ImageArea.h"
#include "ImageViewerDlg.h"
#include "IntelDetectDlg.h"
#include "ProgressDlg.h"
#include "faceanalysis.h"
#include "faceserver.h"
#include "search_fixture.h"
#include "picked_pictures.h"
#include "log_text.h"
#include "xStatic.h"
#include <telvane_face_wire.h>
#include <vplat/paths.h>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstring>
#include <limits>

using namespace livetest;
using namespace searchtest;

namespace {

TEST_F(FaceSearch, APhotoFindsThePersonsCapturesFirstAboveTheThresholdWithinTheLimit)
{
    Fill(vemu::kSynthPersons * vemu::kSynthVariants * 2); // 24 captures of each person
    ChooseFaceOf(5);
    EXPECT_FALSE(m_page.m_pSrcPicture->IsEmpty());
    m_page.OnBnClickedBtnCompare();
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    const int rows = m_page.GetRowCount();
    ASSERT_GE(rows, 24);
    EXPECT_LE(rows, 100);
    EXPECT_EQ(m_page.m_nFoundCount, rows);
    for (int i = 0; i < rows; ++i) {
        const CFaceSearchItem* it = m_page.ItemAt(i);
        EXPECT_EQ(PersonOf(it->dwFacePicID) == 5, i < 24) << "row " << i;
        EXPECT_GE(it->dwSimilarity, 70u);
        if (i > 0) {
            EXPECT_LE(it->dwSimilarity, m_page.ItemAt(i - 1)->dwSimilarity);
        }
    }
    EXPECT_FALSE(m_page.m_pList->item(0)->icon().isNull());
    EXPECT_EQ(m_page.m_pRecordCount->text(), QStringLiteral("共%1条记录").arg(rows));
    EXPECT_TRUE(m_page.m_pList->item(0)->text().endsWith(QStringLiteral(" - %1").arg(m_page.ItemAt(0)->dwSimilarity)));
    EXPECT_TRUE(m_page.ItemTipText(0).startsWith(QStringLiteral("抓拍地点: ")));
    EXPECT_TRUE(m_page.ItemTipText(0).endsWith(QStringLiteral("相似度:     %1%").arg(m_page.ItemAt(0)->dwSimilarity)));
    EXPECT_TRUE(testlog::LogText().contains(QStringLiteral("人脸检索处理线程结束")));
    Shot(&m_holder, "face-search-page");

    // The limit bounds the hits over the whole search, the most similar ones kept.
    m_page.m_pLimit->setValue(5);
    m_page.OnBnClickedBtnCompare();
    ASSERT_EQ(m_page.GetRowCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PersonOf(m_page.ItemAt(i)->dwFacePicID), 5);

    // Without the limit every hit of the server comes, as many as a search of its own gives.
    m_page.m_pLimitCheck->setChecked(false);
    EXPECT_FALSE(m_page.m_pLimit->isEnabled());
    m_page.m_pSimilarity->setText(QStringLiteral("1"));
    m_page.OnBnClickedBtnCompare();
    const std::int32_t login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "cam-pw", nullptr);
    ASSERT_GE(login, 0);
    ZOLT_ADV_SNAPPIC_FIND_COND c{};
    c.lChannel = 1;
    c.struStartTime = CUtilFunction::OleTimeToSDKTime(m_page.m_Cond.dtStart);
    c.struStopTime = CUtilFunction::OleTimeToSDKTime(m_page.m_Cond.dtEnd);
    c.bySimilarity = 1;
    c.dwMode = ZOLT_ADVFIND_BY_FACE;
    c.uCond.struFace = m_page.m_Cond.face;
    const std::int32_t h = ZOLT_AdvanceFindSnapPicture(login, &c);
    ASSERT_GE(h, 0);
    auto rec = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    int all = 0;
    for (int r; (r = ZOLT_FindNextSnapPic(h, rec.get())) == ZOLT_FIND_SUCCESS || r == ZOLT_FIND_WAITING;)
        all += r == ZOLT_FIND_SUCCESS;
    ZOLT_FindSnapPicClose(h);
    ZOLT_Logout_V30(login);
    EXPECT_GT(all, 100);
    EXPECT_EQ(m_page.GetRowCount(), all);
}

TEST_F(FaceSearch, ACaptureFoundBeforeIsSearchedByItself)
{
    Fill(vemu::kSynthPersons * vemu::kSynthVariants);
    ChooseFaceOf(9);
    m_page.OnBnClickedBtnCompare();
    ASSERT_GT(m_page.GetRowCount(), 3);
    // A face cell was chosen first; the click on a result row wins.
    const DWORD picked = m_page.ItemAt(3)->dwFacePicID;
    m_page.m_pList->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
    m_page.OnResultClicked(3);
    EXPECT_FALSE(m_page.m_pDstPicture->IsEmpty());
    m_page.OnBnClickedBtnCompare();
    EXPECT_EQ(m_page.m_Cond.nFaceSource, 2);
    ASSERT_GT(m_page.GetRowCount(), 0);
    EXPECT_EQ(m_page.ItemAt(0)->dwSimilarity, 100u);
    bool found = false;
    for (int i = 0; i < m_page.GetRowCount(); ++i)
        if (m_page.ItemAt(i)->dwFacePicID == picked) {
            found = true;
            EXPECT_EQ(m_page.ItemAt(i)->dwSimilarity, 100u); // the capture itself
        }
    EXPECT_TRUE(found);
    for (int i = 0; i < m_page.GetRowCount(); ++i)
        EXPECT_EQ(PersonOf(m_page.ItemAt(i)->dwFacePicID) == 9, i < vemu::kSynthVariants) << "row " << i;
}

TEST_F(FaceSearch, TheConditionsTheLimitAndTheRightAreChecked)
{
    Fill(32);
    ChooseFaceOf(2);
    // The limit is kept within 1..2000.
    const std::pair<int, int> limits[] = {{2500, 2000}, {0, 1}, {2000, 2000}, {1, 1}, {150, 150}};
    for (const auto& [typed, kept] : limits) {
        m_page.m_pLimit->setValue(typed);
        EXPECT_EQ(m_page.m_pLimit->value(), kept) << typed;
        EXPECT_EQ(m_page.m_nLimit, kept) << typed;
    }
    m_page.m_pLimit->setValue(100);

    struct Case {
        const char* what;
        const char* similarity;
        int rights;
        bool region;
        bool reversed;
        bool noFace;
        const char* box; // null: the search runs
    };
    const Case cases[] = {
        {"similarity 0", "0", USER_RIGHT_ALL, false, false, false, "相似度范围应在1-100之间"},
        {"similarity 101", "101", USER_RIGHT_ALL, false, false, false, "相似度范围应在1-100之间"},
        {"similarity empty", "", USER_RIGHT_ALL, false, false, false, "相似度范围应在1-100之间"},
        {"similarity 1", "1", USER_RIGHT_ALL, false, false, false, nullptr},
        {"similarity 100", "100", USER_RIGHT_ALL, false, false, false, nullptr},
        {"a region selected", "70", USER_RIGHT_ALL, true, false, false, "请选择要检索的通道节点"},
        {"start after end", "70", USER_RIGHT_ALL, false, true, false, "开始时间不能大于结束时间"},
        {"no face chosen", "70", USER_RIGHT_ALL, false, false, true, "请选择要检索的人脸子图像"},
        {"without the search right", "70", USER_RIGHT_ALL & ~USER_RIGHT_FACE_DETECT, false, false, false,
         "人脸检测失败(失败原因:当前用户无此权限)"},
        {"with only the search right", "70", USER_RIGHT_FACE_DETECT, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        ChooseFaceOf(2);
        if (c.noFace)
            m_page.OnBnClickedBtnClear();
        if (c.region)
            SelectPoint(false);
        if (c.reversed)
            m_page.m_pStart->setDateTime(m_page.m_pEnd->dateTime().addSecs(1));
        m_page.m_pSimilarity->setText(QString::fromUtf8(c.similarity));
        LogInAs(c.rights);
        m_page.m_pList->clear();
        m_boxes.Clear();
        m_page.OnBnClickedBtnCompare();
        const QStringList boxes = Texts(m_boxes);
        if (c.box) {
            EXPECT_EQ(boxes, QStringList({QString::fromUtf8(c.box)})) << c.what;
            EXPECT_EQ(m_page.GetRowCount(), 0) << c.what;
        } else if (QByteArray(c.similarity) == "100") {
            // Only the very same face is 100 % similar: none of the captures is.
            EXPECT_EQ(boxes, QStringList({QStringLiteral("人脸检索结束，共 0 项结果")})) << c.what;
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << c.what << ": " << boxes.join('\n').toStdString();
            EXPECT_GT(m_page.GetRowCount(), 0) << c.what;
        }
        LogInAs(USER_RIGHT_ALL);
        m_page.m_pStart->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    }

    // Choosing a picture needs a monitoring point, and its device online.
    SelectPoint(false);
    m_boxes.Clear();
    m_page.OnBnClickedBtnSelImage(WritePhoto(PhotoOf({1}), QStringLiteral("photo.jpg")));
    m_page.CapturePicFromVideo(0);
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("请选择要检索的通道节点"),
                                           QStringLiteral("人脸解析失败(失败原因:设备不在线)")}));
}

TEST_F(FaceSearch, AnOfflineServerFindsNoFaces)
{
    ASSERT_TRUE(m_emu.SetOnline(0, false));
    SelectPoint();
    m_page.OnBnClickedBtnSelImage(WritePhoto(PhotoOf({1}), QStringLiteral("photo.jpg")));
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("人脸解析失败(失败原因:设备不在线)")}));
    std::vector<int> used;
    m_page.m_pFaceStrip->GetUsedIndexes(used);
    EXPECT_TRUE(used.empty());
}

// The picture file picked with the mouse and keyboard (选择图像, the file dialog, the path typed):
// a file larger than a server takes, a picture of more pixels than the program takes (a 12000 x
// 9000 photo) or one that is no picture the program can use, is refused with its one message, the
// same as the blacklist dialog's, and nothing is sent to the server; a JPEG and a PNG are shown and
// have their face found; a file whose bytes cannot be had is shown and logged; a second pick while
// the first is still being decoded replaces it.
TEST_F(FaceSearch, APickedFileIsRefusedAtOnceUnlessItIsAUsablePicture)
{
    SelectPoint();
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(PhotoOf({3}), "JPEG"));
    pickedtest::CheckPicks(&m_page, [this] { QTest::mouseClick(m_page.m_pBtnSelImage, Qt::LeftButton); },
                           m_page.m_pSrcPicture, m_page.m_pFaceStrip, m_server, m_boxes, photo, true);
}

TEST_F(FaceSearch, AStripOfTenCellsTakesTheLastFacesOfACrowdedPicture)
{
    SelectPoint();
    m_page.OnBnClickedBtnSelImage(
        WritePhoto(PhotoOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), QStringLiteral("crowd.jpg")));
    ASSERT_TRUE(vtest::WaitFor([this] { return !m_page.m_pSrcPicture->IsDecoding(); }));
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
    std::vector<int> used;
    m_page.m_pFaceStrip->GetUsedIndexes(used);
    EXPECT_EQ(used.size(), 10u);
    EXPECT_EQ(m_page.m_pFaceStrip->GetNextSlot() % 10, 2); // faces 11 and 12 replaced the first two
    // A change of the monitoring point clears picture, strip and face.
    m_page.OnFacePicSelected(0);
    EXPECT_EQ(m_page.m_Cond.nFaceSource, 1);
    SelectPoint(false);
    m_page.m_pFaceStrip->GetUsedIndexes(used);
    EXPECT_TRUE(used.empty());
    EXPECT_EQ(m_page.m_Cond.nFaceSource, 0);
}

TEST_F(FaceSearch, TheViewerStepsThroughTheHitsAndTheMenuFollowsTheSelection)
{
    Fill(vemu::kSynthPersons * vemu::kSynthVariants);
    ChooseFaceOf(4);
    m_page.OnBnClickedBtnCompare();
    const int rows = m_page.GetRowCount();
    ASSERT_GE(rows, 3);

    m_page.m_pList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    CImageViewerDlg viewer(&m_page);
    viewer.SetOwner(m_page.GetSafeHwnd());
    ASSERT_TRUE(viewer.ShowCurrent());
    EXPECT_EQ(viewer.GetPicInfo().dwServerPicID, m_page.ItemAt(0)->dwFacePicID);
    EXPECT_GT(viewer.GetPicLen(), 0u);
    EXPECT_EQ(viewer.GetPicInfo().nCount, rows);
    ASSERT_TRUE(viewer.ShowAdjacent(2));
    EXPECT_EQ(viewer.GetPicInfo().nPosition, 1);
    EXPECT_EQ(m_page.FirstSelectedRow(), 1);
    ASSERT_TRUE(viewer.ShowAdjacent(0));
    ASSERT_TRUE(viewer.ShowAdjacent(0)); // the first row stays the first
    EXPECT_EQ(viewer.GetPicInfo().nPosition, 0);
    EXPECT_EQ(viewer.GetPicInfo().dwServerPicID, m_page.ItemAt(0)->dwFacePicID);
    EXPECT_EQ(m_page.OnGetAdjacentPic(1, nullptr), 0);

    // The menu: its commands act on one row only.
    for (QAction* a : m_page.PrepareMenu(-1)->actions())
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(m_page.PrepareMenu(0)->actions().at(0)->isEnabled());
    m_page.m_pList->item(0)->setSelected(true);
    m_page.m_pList->item(1)->setSelected(true);
    for (QAction* a : m_page.PrepareMenu(1)->actions())
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(FaceSearch, ClosingTheBoxKeepsTheHitsFoundSorted)
{
    Fill(40000);
    ChooseFaceOf(7);
    m_page.m_pLimitCheck->setChecked(false);
    m_page.m_pSimilarity->setText(QStringLiteral("1"));
    auto* timer = new QTimer(&m_page);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<CProgressDlg*>(w); box && box->isVisible()) {
                auto* state = box->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively);
                (void)state;
                const auto labels = box->findChildren<QLabel*>();
                for (QLabel* l : labels)
                    if (l->text().startsWith(QStringLiteral("已检索到"))) {
                        timer->stop();
                        box->OnSysCommand(SC_CLOSE);
                        return;
                    }
            }
    });
    timer->start();
    m_page.OnBnClickedBtnCompare();
    const int rows = m_page.GetRowCount();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 40000);
    EXPECT_EQ(m_page.m_nFoundCount, rows);
    const auto sims = Similarities();
    EXPECT_TRUE(std::is_sorted(sims.rbegin(), sims.rend()));
}

// A hit whose face picture claims more than the record holds is dropped; the next search works.
TEST_F(FaceSearch, AnOversizeFacePictureOfAHitIsNotBelieved)
{
    Fill(32);
    ChooseFaceOf(3);
    ZOLT_SNAPPIC_RESULT rec[2];
    std::memset(rec, 0, sizeof rec);
    rec[0].dwFacePicID = 7;
    rec[0].dwFacePicLen = ZOLT_MAX_SNAP_PIC_LEN + 1;
    rec[0].dwSimilarity = 90;
    rec[1].dwFacePicID = 8;
    rec[1].dwFacePicLen = 0xFFFFFFFFu;
    rec[1].dwSimilarity = 80;
    std::vector<std::uint8_t> payload;
    for (std::uint32_t w : {std::uint32_t(tvface::kNoMore), 2u, std::uint32_t(sizeof(ZOLT_SNAPPIC_RESULT))})
        for (int i = 0; i < 4; ++i)
            payload.push_back(std::uint8_t(w >> (8 * i)));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rec);
    payload.insert(payload.end(), bytes, bytes + sizeof rec);
    vemu::CRawReply raw;
    raw.onlyCommand = tvface::kFindNext;
    raw.payload = payload;
    m_emu.SetRawReply(0, raw);
    m_page.OnBnClickedBtnCompare();
    EXPECT_EQ(m_page.GetRowCount(), 0);
    EXPECT_EQ(m_page.m_nFoundCount, 0);
    m_page.OnBnClickedBtnCompare();
    EXPECT_GT(m_page.GetRowCount(), 0);
}

// A face rectangle of the server's detection becomes a cell rectangle inside its picture, whatever
// numbers the server sends (no number, infinite, far outside the picture, a negative size).
TEST(FaceRects, AServersRectangleIsCutToItsPicture)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        ZOLT_FRECT in;
        CFaceRect out;
    } cases[] = {
        {{0.25f, 0.5f, 0.5f, 0.25f}, {2500, 5000, 7500, 7500}},
        {{nan, nan, nan, nan}, {0, 0, 0, 0}},
        {{1e30f, -1e30f, 1e30f, 1e30f}, {10000, 0, 10000, 0}},
        {{-inf, 0.5f, inf, -inf}, {0, 5000, 0, 5000}},
        {{0.5f, 0.5f, 2.f, -3.f}, {5000, 5000, 10000, 5000}},   // a negative height: empty
    };
    for (const Case& c : cases) {
        const CFaceRect r = vfacedetect::ToCellRect(c.in);
        EXPECT_EQ(r, c.out) << c.in.fX << ' ' << c.in.fY << ' ' << c.in.fWidth << ' ' << c.in.fHeight << " -> "
                            << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom;
    }
}

} // namespace
