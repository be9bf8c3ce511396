// Page 0 in the main window against the in-process device emulator: the tree and the panes from
// the store, live view from the tree and into the selected pane, layouts and full screen,
// recording and capture, faces and match alarms as they arrive, the viewer from the face list, the
// rights of the commands, and pictures of the page saved in the build folder.
#include "AlarmInfo.h"
#include "AlarmListDlg.h"
#include "CtrlId.h"
#include "FaceListDlg.h"
#include "ImageArea.h"
#include "SnapMatchDetailDlg.h"
#include "ImageViewerDlg.h"
#include "IntelCfgDlg.h"
#include "PlayBackRecordDlg.h"
#include "PreviewDlg.h"
#include "ShowAlarmPic.h"
#include "SnapMatchDetailDlg.h"
#include "UIMessages.h"
#include "VisagioDlg.h"
#include "live_fixture.h"
#include "../common/file_size_limit.h"
#include "WriteBacklog.h"
#include "UtilFunction.h"
#include "xLog.h"
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <malloc.h>
#include <memory>
#include "target_paths.h" // paths of this build (visagio_target_paths)
#if defined(__SANITIZE_ADDRESS__)
#define LIVE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIVE_TEST_ASAN 1
#endif
#endif
#ifdef LIVE_TEST_ASAN
// The sanitizer runtime's count of the bytes its allocator has handed out and not taken back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace livetest;

namespace {

// Calls fn with the first visible top-level window of type T once it shows (also inside a modal loop).
template <class T>
void OnWindow(std::function<void(T*)> fn, int timeoutMs = vtest::kHangGuardMs, bool evenHidden = false)
{
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, deadline, evenHidden] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A file dialog may run with a platform dialog in front of it and stay hidden itself.
            if (T* t = qobject_cast<T*>(w); t && (t->isVisible() || evenHidden)) {
                timer->stop();
                timer->deleteLater();
                fn(t);
                return;
            }
        }
        if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "window " << T::staticMetaObject.className() << " never showed";
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    timer->start();
}

// Share of pixels of an image that are not (almost) one colour: 0 for a blank picture.
double Detail(const QImage& img)
{
    if (img.isNull())
        return 0;
    const QRgb first = img.pixel(img.width() / 2, img.height() / 2);
    int differ = 0, total = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4, ++total) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(first)) + std::abs(qGreen(p) - qGreen(first)) + std::abs(qBlue(p) - qBlue(first)) > 30)
                ++differ;
        }
    return total ? double(differ) / total : 0;
}

class Page : public LiveTest {
protected:
    void TearDown() override
    {
        if (m_dlg)
            End();
        m_dlg.reset();
        vmsg::SetMainWindow(0);
        LiveTest::TearDown();
    }
    // A capture of the camera's channel with a small plain face picture, captured now.
    static void FillFaceNode(CFaceSnapAlarmInfo& node, const CDevicePtr& cam, int channel)
    {
        QImage img(80, 80, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG");
        node.m_strDevID = cam->GetDevID();
        node.m_nChannel = channel;
        node.m_dtAlarmTime = CUtilFunction::OleNow();
        node.SetFacePicture(reinterpret_cast<const BYTE*>(jpeg.constData()), UINT(jpeg.size()));
    }
    CPreviewDlg* Open()
    {
        m_dlg = std::make_unique<CVisagioDlg>();
        vmsg::SetMainWindow(m_dlg->GetSafeHwnd());
        m_dlg->show();
        m_dlg->setWindowState(Qt::WindowNoState);
        m_dlg->setGeometry(0, 0, 1600, 900);
        vtest::DeliverQueued();
        return &m_dlg->m_PreviewDlg;
    }
    void End()
    {
        CSysSetting::GetInstance()->m_bNotifyQuit = 0;
        CSysSetting::GetInstance()->m_nQuitMode = 0;
        m_dlg->OnClose();
    }
    // The devices of the page tests: a camera with four channels and a face analysis server.
    void StartSite()
    {
        ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 4), Camera("server", 2, 1, 177)}));
    }
    bool Armed(int dev)
    {
        CDevicePtr d = DeviceAt(dev);
        return d && d->GetLoginID() >= 0 && d->GetAlarmHandle() != -1;
    }
    CChannelPtr Channel(int id) { return CRgnUnitManager::GetInstance()->GetRgnUnitByID(id)->GetChannel(); }
    int TreeImage(CPreviewDlg* page, int id) { return page->FindTreeItem(id)->data(0, Qt::UserRole + 1).toInt(); }
    // Waits until the pane has painted frames and shows a picture that is not blank.
    bool ShowsVideo(COutput* pane)
    {
        const bool ok = WaitFor([pane] { return pane->PaintedFrames() >= 2 && Detail(pane->grab().toImage()) > 0.005; });
        if (!ok)
            ADD_FAILURE() << "frames " << pane->PaintedFrames() << " detail " << Detail(pane->grab().toImage())
                          << " visible " << pane->isVisible() << " size " << pane->width() << "x" << pane->height();
        return ok;
    }

    std::unique_ptr<CVisagioDlg> m_dlg;
};

} // namespace

TEST_F(Page, BuildsTheTreeAndTheEmptyPanesFromTheStore)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    const std::vector<int> ids = ChanIDs();
    ASSERT_EQ(ids.size(), 5u);
    QTreeWidgetItem* region = page->FindTreeItem(RegionID());
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->childCount(), 5);
    for (int id : ids)
        EXPECT_EQ(TreeImage(page, id), 4) << id;
    EXPECT_EQ(page->GetOutputGroup().GetOutputCount(), 16);
    EXPECT_EQ(page->GetOutputGroup().GetShowCount(), 4) << "2x2 without a layout to resume";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(page->GetOutputGroup().GetOutput(i)->isVisible(), i < 4) << i;
    EXPECT_TRUE(page->GetFaceList()->isVisible());
    EXPECT_EQ(page->GetFaceList()->width(), CPreviewDlg::FACE_LIST_WIDTH - 4);
    EXPECT_TRUE(page->GetAlarmPic()->isVisible());
    EXPECT_TRUE(page->GetAlarmPic()->IsCapDefault());
    // The message list shows the start-up line.
    EXPECT_TRUE(WaitFor([&] {
        CListCtrlEx* log = page->GetAlarmList()->GetLogList();
        for (int r = 0; r < log->GetItemCount(); ++r)
            if (log->GetItemText(r, 2) == QStringLiteral("系统启动"))
                return true;
        return false;
    }));
}

TEST_F(Page, LiveViewStartsFromTheTreeIntoTheSelectedPaneAndMovesOrStops)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    const std::vector<int> ids = ChanIDs();
    COutputGroup& panes = page->GetOutputGroup();

    // Double click on a point: it plays in the selected pane 0.
    page->OnTreeDoubleClick(page->FindTreeItem(ids[0]));
    EXPECT_EQ(panes.GetOutput(0)->GetChanID(), ids[0]);
    EXPECT_TRUE(ShowsVideo(panes.GetOutput(0)));
    EXPECT_EQ(TreeImage(page, ids[0]), 5);

    // A click on pane 3 selects it; the tree's start command plays there.
    QTest::mouseClick(panes.GetOutput(3), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(WaitFor([&] { return panes.GetSelIndex() == 3; }));
    page->GetTree()->setCurrentItem(page->FindTreeItem(ids[1]));
    QMenu* menu = page->PrepareTreeMenu(page->FindTreeItem(ids[1]));
    ASSERT_NE(menu, nullptr);
    page->OnTreeCommand(CPreviewDlg::ID_CHAN_START);
    EXPECT_EQ(panes.GetOutput(3)->GetChanID(), ids[1]);
    EXPECT_TRUE(ShowsVideo(panes.GetOutput(3)));

    // Starting a playing point again moves it to the selected pane.
    panes.SetSelOutput(2);
    page->DoStartChanRealPlay(ids[0], FALSE);
    EXPECT_EQ(panes.GetOutput(0)->GetChanID(), -1);
    EXPECT_EQ(panes.GetOutput(2)->GetChanID(), ids[0]);

    // Double click on a playing point stops it; again starts it in the selected pane.
    page->OnTreeDoubleClick(page->FindTreeItem(ids[0]));
    EXPECT_EQ(panes.GetOutput(2)->GetChanID(), -1);
    EXPECT_FALSE(Channel(ids[0])->IsRealPlaying());
    EXPECT_TRUE(WaitFor([&] { return TreeImage(page, ids[0]) == 4; }));
    page->OnTreeDoubleClick(page->FindTreeItem(ids[0]));
    EXPECT_EQ(panes.GetOutput(2)->GetChanID(), ids[0]);

    // The region's start fills the free panes and gives the selection back.
    page->StartRegionRealPlay(RegionID());
    EXPECT_EQ(panes.GetSelIndex(), 2);
    EXPECT_NE(panes.GetOutput(0)->GetChanID(), -1);
    EXPECT_NE(panes.GetOutput(1)->GetChanID(), -1);
    EXPECT_EQ(panes.GetFreeOutput(), -1);
    int playing = 0;
    for (int id : ids)
        playing += Channel(id)->IsRealPlaying() ? 1 : 0;
    EXPECT_EQ(playing, 4) << "four panes show, the fifth point is skipped";

    // The pane's stop command and the stop-all button.
    panes.GetOutput(3)->OnCommand(COutput::ID_STOP_PLAY);
    EXPECT_EQ(panes.GetOutput(3)->GetChanID(), -1);
    page->OnButton(CPreviewDlg::IDC_STOP_ALL);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panes.GetOutput(i)->GetChanID(), -1) << i;
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
}

TEST_F(Page, LayoutsSwitchFromTheChooserAndFullScreenLeavesOnEscape)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    COutputGroup& panes = page->GetOutputGroup();
    const struct {
        int button, mode, shown;
    } layouts[] = {{1082, 0, 1}, {1084, 2, 9}, {1085, 3, 16}, {1083, 1, 4}};
    for (const auto& l : layouts) {
        page->OnButton(CPreviewDlg::IDC_DIVISION);
        EXPECT_TRUE(page->GetDivisionDlg()->isVisible());
        FindCtrl<QPushButton>(page->GetDivisionDlg(), l.button)->click();
        EXPECT_FALSE(page->GetDivisionDlg()->isVisible());
        ASSERT_TRUE(WaitFor([&] { return panes.GetShowCount() == l.shown; })) << l.button;
        EXPECT_EQ(CSysSetting::GetInstance()->m_nDivWndMode, l.mode);
        int visible = 0;
        for (int i = 0; i < 16; ++i)
            visible += panes.GetOutput(i)->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, l.shown);
    }
    // 4x4 panes fill the video area row by row.
    page->ApplyDivision(3);
    const QRect area = page->GetVideoRect();
    EXPECT_EQ(panes.GetOutput(5)->geometry().left(), area.left() + area.width() / 4 + 3);
    EXPECT_EQ(panes.GetOutput(5)->geometry().top(), area.top() + area.height() / 4 + 3);

    // A double click on a playing pane shows it alone; again brings the grid back. The pane is not
    // the first one, which stays free and hidden meanwhile.
    panes.SetSelOutput(2);
    page->OnTreeDoubleClick(page->FindTreeItem(ChanIDs()[0]));
    ASSERT_NE(panes.GetOutput(2)->GetChanID(), -1);
    ASSERT_EQ(panes.GetOutput(0)->GetChanID(), -1);
    PostMessage(page->GetSafeHwnd(), WM_OUTPUT_DBLCLK, 2, 0);
    ASSERT_TRUE(WaitFor([&] { return panes.GetShowCount() == 1; }));
    EXPECT_EQ(panes.GetOutput(2)->geometry(), area);
    // A region started now has no free pane in sight: nothing plays into the hidden ones.
    EXPECT_EQ(panes.GetFreeOutput(), -1);
    page->StartRegionRealPlay(RegionID());
    for (int i = 0; i < 16; ++i)
        if (i != 2) {
            EXPECT_EQ(panes.GetOutput(i)->GetChanID(), -1) << i;
        }
    PostMessage(page->GetSafeHwnd(), WM_OUTPUT_DBLCLK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return panes.GetShowCount() == 16; }));

    // Full screen: only the panes show; Esc from a child leaves it.
    page->OnButton(CPreviewDlg::IDC_FULLSCREEN);
    EXPECT_TRUE(page->IsFullScreen());
    EXPECT_FALSE(page->GetTree()->isVisible());
    EXPECT_FALSE(page->GetAlarmList()->isVisible());
    EXPECT_FALSE(page->GetFaceList()->isVisible());
    EXPECT_GT(panes.GetArea().width(), area.width());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panes.GetOutput(0), &esc);
    EXPECT_FALSE(page->IsFullScreen());
    EXPECT_TRUE(page->GetTree()->isVisible());
    EXPECT_TRUE(page->GetFaceList()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return panes.GetArea() == page->GetVideoRect(); }));
    EXPECT_EQ(panes.GetArea(), page->GetVideoRect());
}

TEST_F(Page, RecordingAndCaptureFromAPaneWriteTheirFiles)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    const int id = ChanIDs()[0];
    page->OnTreeDoubleClick(page->FindTreeItem(id));
    COutput* pane = page->GetOutputGroup().GetOutput(0);
    ASSERT_TRUE(ShowsVideo(pane));

    QMenu* menu = pane->PrepareMenu();
    auto action = [menu](UINT id) {
        for (QAction* a : menu->actions())
            if (a->data().toUInt() == id)
                return a;
        return static_cast<QAction*>(nullptr);
    };
    EXPECT_EQ(action(COutput::ID_RECORD)->text(), QStringLiteral("开启录像"));
    EXPECT_TRUE(action(COutput::ID_CAPTURE)->isEnabled());
    pane->OnCommand(COutput::ID_RECORD);
    ASSERT_TRUE(Channel(id)->IsRecording());
    EXPECT_TRUE(WaitFor([&] { return TreeImage(page, id) == 7; }));
    EXPECT_TRUE(FindCtrl<QPushButton>(page, CPreviewDlg::IDC_RECORD)->property("recording").toBool());
    pane->PrepareMenu();
    EXPECT_EQ(action(COutput::ID_RECORD)->text(), QStringLiteral("停止录像"));
    const QString recordFile = Channel(id)->GetRecordFilePath();
    // The stream goes on while it records: five more frames through the pane (each frame reaches
    // the recording right after the player).
    const quint64 painted = pane->PaintedFrames();
    ASSERT_TRUE(WaitFor([&] { return pane->PaintedFrames() >= painted + 5; }));
    page->OnButton(CPreviewDlg::IDC_RECORD);   // the strip button stops it
    EXPECT_FALSE(Channel(id)->IsRecording());
    EXPECT_TRUE(WaitFor([&] { return TreeImage(page, id) == 5; }));
    ASSERT_FALSE(recordFile.isEmpty());
    EXPECT_GT(QFileInfo(recordFile).size(), 1000) << recordFile.toStdString();

    pane->OnCommand(COutput::ID_CAPTURE);
    const QString capture = Channel(id)->GetCaptureFilePath();
    ASSERT_FALSE(capture.isEmpty());
    EXPECT_GT(QFileInfo(capture).size(), 1000);
    page->OnButton(CPreviewDlg::IDC_CAPTURE);
    EXPECT_NE(Channel(id)->GetCaptureFilePath(), capture) << "a second capture gets a file of its own";

    // Without a channel every item is greyed.
    pane->OnCommand(COutput::ID_STOP_PLAY);
    pane->PrepareMenu();
    for (QAction* a : menu->actions())
        if (a->data().toUInt()) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
}

TEST_F(Page, FacesOfChosenPointsArriveAtTheFrontAndTheViewerShowsTheSelectedOne)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0); }));
    CFaceListDlg* faces = page->GetFaceList();
    const std::vector<int> ids = ChanIDs();

    vemu::CFaceSnapOptions opt;
    opt.channel = 1;
    m_emu.InjectFaceSnap(0, opt);
    ASSERT_TRUE(WaitFor([&] { return faces->GetItemCount() == 1; }));
    opt.channel = 2;
    m_emu.InjectFaceSnap(0, opt);
    ASSERT_TRUE(WaitFor([&] { return faces->GetItemCount() == 2; }));
    EXPECT_EQ(faces->GetItem(0)->nChannel, 2) << "the newest at the front";
    EXPECT_TRUE(QDateTime::fromString(faces->GetList()->item(0)->text(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        << "the capture time as text: " << faces->GetList()->item(0)->text().toStdString();
    EXPECT_GT(faces->GetItem(0)->nSnapRowID, 0);

    // A point taken out of the choice shows nothing; a point added later shows at once.
    std::set<int> chosen(ids.begin(), ids.end());
    chosen.erase(ids[0]);
    faces->SetChosenChans(chosen);
    opt.channel = 1;
    m_emu.InjectFaceSnap(0, opt);
    opt.channel = 3;
    m_emu.InjectFaceSnap(0, opt);
    // The capture of the point taken out went first and is handled in order: by the time the
    // later one shows, it had been turned away.
    ASSERT_TRUE(WaitFor([&] { return faces->GetItemCount() == 3; }));
    vtest::DeliverQueued();
    EXPECT_EQ(faces->GetItemCount(), 3);
    EXPECT_EQ(faces->GetItem(0)->nChannel, 3);

    // The tip names the place and time.
    const QString tip = faces->TipText(faces->GetList()->item(0));
    EXPECT_TRUE(tip.startsWith(QStringLiteral("抓拍地点: "))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("\n抓拍时间: ")));

    // The viewer from the list: no stepping, the double-clicked face with its stored background.
    OnWindow<CImageViewerDlg>([&](CImageViewerDlg* viewer) {
        EXPECT_FALSE(FindCtrl<QPushButton>(viewer, 1328)->isVisible());
        EXPECT_EQ(viewer->GetPicInfo().nChannel, 2);
        EXPECT_GT(viewer->GetPicLen(), 1000u);
        viewer->reject();
    });
    faces->OpenViewer(1);
    EXPECT_TRUE(faces->GetList()->item(1)->isSelected());

    // Its export has the large picture to write: the stored background of the face.
    CImageViewerDlg viewer(faces);
    viewer.SetOwner(faces->GetSafeHwnd());
    viewer.SetNavigate(false);
    viewer.EnsureInitDialog();
    EXPECT_TRUE(FindCtrl<QPushButton>(&viewer, 1325)->isEnabled());
    QFile stored(theApp.m_IPCSnapStore.GetBackgroundPicFileByID(faces->GetItem(1)->nSnapRowID));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(viewer.GetPicture().left(int(viewer.GetPicLen())), stored.readAll());
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();

    // Deleting two selected faces frees their slots for the next captures.
    faces->GetList()->item(0)->setSelected(true);
    faces->GetList()->item(1)->setSelected(true);
    QMenu* menu = faces->PrepareMenu(faces->GetList()->item(0));
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == CFaceListDlg::ID_VIEW_PICTURE) {
            EXPECT_FALSE(a->isEnabled()) << "two selected: no viewing";
        }
    faces->OnCommand(CFaceListDlg::ID_DELETE);
    EXPECT_EQ(faces->GetItemCount(), 1);
    EXPECT_EQ(faces->UsedSlotCount(), 1);
}

TEST_F(Page, RecordingsOpenForTheFaceTheMenuWasOpenedOnWhileCapturesArrive)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    CFaceListDlg* faces = page->GetFaceList();
    CDevicePtr cam = DeviceAt(0);
    // Recordings are linked to the first point only, so the dialog opens for it.
    const int chan1 = cam->GetChanIDByIndex(cam->GetDevID(), 1);
    ASSERT_TRUE(theApp.m_ResStore.UpdateChanRecord(chan1, {{cam->GetDevID(), 1}}));
    CFaceSnapAlarmInfo node;
    FillFaceNode(node, cam, 1);
    ASSERT_TRUE(faces->InsertFaceItem(&node));
    node.m_nChannel = 2;
    ASSERT_TRUE(faces->InsertFaceItem(&node));
    // The menu on the older face (channel 1), then a new capture moves the rows and the current one.
    QMenu* menu = faces->PrepareMenu(faces->GetList()->item(1));
    ASSERT_NE(menu, nullptr);
    node.m_nChannel = 3;
    ASSERT_TRUE(faces->InsertFaceItem(&node));
    int played = -1;
    OnWindow<CPlayBackRecordDlg>([&](CPlayBackRecordDlg* dlg) {
        played = dlg->GetSourceChanIndex();
        dlg->reject();
    });
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == CFaceListDlg::ID_VIEW_RECORD)
            a->trigger();
    EXPECT_EQ(played, 1);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
}

TEST_F(Page, TheFaceListHoldsTwoHundredFacesAndReusesFreedSlots)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    CFaceListDlg* faces = page->GetFaceList();
    CDevicePtr cam = DeviceAt(0);
    CFaceSnapAlarmInfo node;
    FillFaceNode(node, cam, 1);
    for (int n = 0; n < 200; ++n) {
        node.m_dwFacePicID = DWORD(n);
        ASSERT_TRUE(faces->InsertFaceItem(&node));
    }
    EXPECT_EQ(faces->GetItemCount(), 200);
    node.m_dwFacePicID = 200;
    ASSERT_TRUE(faces->InsertFaceItem(&node));
    EXPECT_EQ(faces->GetItemCount(), 200);
    EXPECT_EQ(faces->GetItem(0)->dwServerPicID, 200u);
    EXPECT_EQ(faces->GetItem(199)->dwServerPicID, 1u) << "the oldest went";
    EXPECT_EQ(faces->GetItemSlot(0), 0) << "its slot was reused";

    // Three deleted: the next three take their slots and no face is dropped.
    faces->GetList()->clearSelection();
    const int freed[] = {faces->GetItemSlot(10), faces->GetItemSlot(20), faces->GetItemSlot(30)};
    for (int row : {10, 20, 30})
        faces->GetList()->item(row)->setSelected(true);
    faces->OnCommand(CFaceListDlg::ID_DELETE);
    EXPECT_EQ(faces->GetItemCount(), 197);
    std::set<int> taken;
    for (int n = 0; n < 3; ++n) {
        node.m_dwFacePicID = DWORD(300 + n);
        ASSERT_TRUE(faces->InsertFaceItem(&node));
        taken.insert(faces->GetItemSlot(0));
    }
    EXPECT_EQ(taken, (std::set<int>{freed[0], freed[1], freed[2]}));
    EXPECT_EQ(faces->GetItemCount(), 200);
    EXPECT_EQ(faces->GetItem(199)->dwServerPicID, 1u);

    // A picture that cannot be decoded adds nothing.
    node.SetFacePicture(reinterpret_cast<const BYTE*>("not a picture"), 13);
    EXPECT_FALSE(faces->InsertFaceItem(&node));
    EXPECT_EQ(faces->GetItemCount(), 200);
    faces->ClearList();
    EXPECT_EQ(faces->UsedSlotCount(), 0);
}

// A full face list scrolled down by the wheel does not jump to the top as captures arrive: the
// faces in view move on one place each, and once a grid row is filled above them the view follows,
// so a double-click then opens the face that was under the pointer before the captures.
TEST_F(Page, AFaceDoubleClickedInAScrolledListAfterARowOfCapturesIsTheOneThatWasUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0); }));
    CFaceListDlg* faces = page->GetFaceList();
    CFaceListCtrl* list = faces->GetList();
    CFaceSnapAlarmInfo node;
    FillFaceNode(node, DeviceAt(0), 1);
    for (int n = 0; n < CFaceListDlg::CAPACITY; ++n) {
        node.m_dwFacePicID = DWORD(1000 + n);
        ASSERT_TRUE(faces->InsertFaceItem(&node));
    }
    list->doItemsLayout();
    int columns = 0;
    while (list->visualItemRect(list->item(columns)).top() == list->visualItemRect(list->item(0)).top())
        ++columns;
    ASSERT_GT(columns, 0);
    const QPoint mid = list->viewport()->rect().center();
    QWheelEvent wheel(QPointF(mid), QPointF(list->viewport()->mapToGlobal(mid)), QPoint(), QPoint(0, -120 * 3),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    // The pointer on the last face of a row in the middle of the view.
    QPoint at;
    for (int row = 0; row < list->count() && at.isNull(); ++row) {
        const QRect r = list->visualItemRect(list->item(row));
        if (r.top() > mid.y() / 2 && row % columns == columns - 1)
            at = r.center();
    }
    ASSERT_NE(list->itemAt(at), nullptr);
    const DWORD under = faces->GetItem(list->row(list->itemAt(at)))->dwServerPicID;

    vemu::CFaceSnapOptions opt;
    opt.channel = 2;
    for (int n = 0; n < columns; ++n)
        m_emu.InjectFaceSnap(0, opt);
    ASSERT_TRUE(WaitFor([&] { return faces->GetItem(columns)->dwServerPicID == 1000u + CFaceListDlg::CAPACITY - 1; }));
    EXPECT_GT(list->verticalScrollBar()->value(), 0) << "no jump to the top";
    // The faces here have no stored pictures: the face the double-click opens is taken from the
    // list's notice, which the panel opens the viewer from.
    DWORD opened = 0;
    QObject::connect(list, &QListWidget::itemDoubleClicked, faces,
                     [&](QListWidgetItem* item) { opened = faces->GetItem(list->row(item))->dwServerPicID; });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened, under);
}

// Heap bytes in use now (the sanitizer's allocator when it replaces malloc).
static std::size_t HeapInUse()
{
#ifdef LIVE_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST_F(Page, AFullFaceListShownWhileCapturesArriveKeepsNoMemoryPerCapture)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    CFaceListDlg* faces = page->GetFaceList();
    QWidget* view = faces->GetList()->viewport();
    CDevicePtr cam = DeviceAt(0);
    CFaceSnapAlarmInfo node;
    FillFaceNode(node, cam, 1);
    // Every capture is painted, as on a shown page. The list fills and the toolkit's caches warm
    // up first; after that each capture replaces the oldest face and nothing may stay behind.
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i) {
            node.m_dwFacePicID = DWORD(i);
            if (!faces->InsertFaceItem(&node))
                return false;
            view->grab();
        }
        return true;
    };
    ASSERT_TRUE(feed(600));
    ASSERT_EQ(faces->GetItemCount(), CFaceListDlg::CAPACITY);
    const std::size_t before = HeapInUse();
    constexpr int kCaptures = 2000;
    ASSERT_TRUE(feed(kCaptures));
    const std::size_t after = HeapInUse();
    // A plain icon of each thumbnail left a pixmap cache key of about 170 bytes per capture
    // (340 kB here) for the whole run.
    const double perCapture = after > before ? double(after - before) / kCaptures : 0.0;
    EXPECT_LT(perCapture, 32.0) << "heap grew by " << (after - before) << " bytes over " << kCaptures
                                << " captures";
    EXPECT_EQ(faces->GetItemCount(), CFaceListDlg::CAPACITY);
}

TEST_F(Page, MatchAlarmsAreRedUntilClickedShowTheirPicturesAndDeletingARowDeletesTheStoredAlarm)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(1); }));
    CAlarmListCtrl* list = page->GetAlarmList()->GetAlarmList();
    const int before = vlive::AlarmRowCounter();
    m_emu.InjectMatch(1);
    ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 1; }));
    m_emu.InjectMatch(1, -1, false);
    ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 2; }));
    EXPECT_EQ(list->GetItemText(0, 0), QString::asprintf("%08d", before + 2));
    EXPECT_FALSE(list->GetItemText(0, 2).isEmpty()) << "region - point";
    EXPECT_EQ(list->RowTextColor(0), QColor(255, 0, 0));
    EXPECT_EQ(list->GetItemImage(0), 5);
    // The newest has no registered picture: its face and the default blacklist picture.
    EXPECT_FALSE(page->GetAlarmPic()->IsCapDefault());
    EXPECT_TRUE(page->GetAlarmPic()->IsBlistDefault());

    // A click reads the alarm back: black, read icon, both pictures.
    list->show();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->rowViewportPosition(1) + 10));
    EXPECT_EQ(list->RowTextColor(1), QColor(0, 0, 0));
    EXPECT_EQ(list->GetItemImage(1), 6);
    EXPECT_TRUE(WaitFor([&] { return !page->GetAlarmPic()->IsBlistDefault(); }));
    EXPECT_EQ(list->RowTextColor(0), QColor(255, 0, 0));

    // Deleting the selected row deletes its stored alarm and brings the default pictures back.
    const int alarmID = int(list->GetItemData(1));
    CMatchAlarmRecord rec;
    ASSERT_TRUE(theApp.m_ResStore.GetSnapMatchAlarmByID(alarmID, &rec));
    QMenu* menu = page->GetAlarmList()->PrepareMenu(QPoint(20, list->rowViewportPosition(1) + 10));
    for (QAction* a : menu->actions())
        if (a->data().toUInt() != CAlarmListDlg::ID_DETAIL) {
            EXPECT_TRUE(a->isEnabled());
        }
    page->GetAlarmList()->OnCommand(CAlarmListDlg::ID_DELETE);
    EXPECT_EQ(list->GetItemCount(), 1);
    CMatchAlarmRecord gone;
    EXPECT_FALSE(theApp.m_ResStore.GetSnapMatchAlarmByID(alarmID, &gone));
    EXPECT_TRUE(WaitFor([&] { return page->GetAlarmPic()->IsCapDefault() && page->GetAlarmPic()->IsBlistDefault(); }));

    // Empty space: every item greyed. Clearing empties list and store; numbers go on.
    menu = page->GetAlarmList()->PrepareMenu(QPoint(20, list->viewport()->height() - 2));
    for (QAction* a : menu->actions())
        EXPECT_FALSE(a->isEnabled());
    page->GetAlarmList()->OnCommand(CAlarmListDlg::ID_CLEAR);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->ReadFlagCount(), 0);
    m_emu.InjectMatch(1);
    ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 1; }));
    EXPECT_EQ(list->GetItemText(0, 0), QString::asprintf("%08d", before + 3));
    EXPECT_EQ(list->RowTextColor(0), QColor(255, 0, 0));

    // The detail window asks for the previous and next rows, held at the ends.
    CSnapMatchAlarmInfo info;
    list->ClearSelection();
    list->SelectItem(0);
    EXPECT_EQ(SendMessage(page->GetAlarmList()->GetSafeHwnd(), WM_GET_ADJACENT_ALARM, 0, LPARAM(&info)), 1);
    EXPECT_EQ(info.m_strDisplayText, QString::asprintf("%08d", before + 3));
    EXPECT_EQ(SendMessage(page->GetAlarmList()->GetSafeHwnd(), WM_GET_ADJACENT_ALARM, 2, 0), 0);
}

// Scrolled down by the wheel, the rows in view stay where they are while matches arrive: the
// double-click opens the details of the row that was under the pointer before them.
TEST_F(Page, AMatchDoubleClickedWhileMatchesArriveIsTheOneThatWasUnderThePointer)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(1); }));
    CAlarmListCtrl* list = page->GetAlarmList()->GetAlarmList();
    for (int n = 0; n < 12; ++n)
        m_emu.InjectMatch(1);
    ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 12; }));
    const QPoint at(20, list->viewport()->height() / 2);
    QWheelEvent wheel(QPointF(at), QPointF(list->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    const QString under = list->GetItemText(list->rowAt(at.y()), 0);
    for (int n = 0; n < 2; ++n)
        m_emu.InjectMatch(1);
    ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 14; }));
    QString opened;
    OnWindow<CSnapMatchDetailDlg>([&](CSnapMatchDetailDlg* dlg) {
        opened = dlg->m_pAlarmInfo->m_strDisplayText;
        dlg->reject();
    });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened.toStdString(), under.toStdString());
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
}

// Alarms that come while the stores cannot write them (a file-size limit leaves the databases no
// room) are shown at once, without their rows: opening one says plainly that it waits to be
// stored. Once the stores write them the rows open as any other (the match's pictures, the
// capture's stored background). A match the store gave up (beyond its bound) stays as it is; a
// match whose row was deleted while it waited goes from the store once written; a row clicked
// while it waited stays read.
TEST_F(Page, AlarmsShownWhileTheStoresCouldNotWriteThemOpenOnceWritten)
{
    vemu::CDeviceSpec cam = Camera("gate", 1, 1);
    cam.pictureWidth = 160;   // pictures small enough for the limit: only the databases wait
    cam.pictureHeight = 120;
    ASSERT_NO_FATAL_FAILURE(StartDevices({cam, Camera("server", 2, 1, 177)}));
    CPreviewDlg* page = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0) && Armed(1); }));
    CAlarmListCtrl* list = page->GetAlarmList()->GetAlarmList();
    CListCtrlEx* log = page->GetAlarmList()->GetLogList();
    CFaceListDlg* faces = page->GetFaceList();
    QListWidget* faceList = faces->GetList();
    list->show();
    auto rowAt = [&](int row) { return QPoint(20, list->rowViewportPosition(row) + 10); };
    // A double click as the mouse gives it: a click, then the second press.
    auto dblClickFace = [&] {
        faceList->doItemsLayout();
        const QPoint at = faceList->visualItemRect(faceList->item(0)).center();
        QTest::mouseClick(faceList->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(faceList->viewport(), Qt::LeftButton, {}, at);
    };
    auto logged = [&](const QString& text) {
        vtest::DeliverQueued();
        for (int row = 0; row < log->GetItemCount(); ++row)
            if (log->GetItemText(row, 2) == text)
                return log->GetItemImage(row);
        return -1;
    };
    const QString waiting = QStringLiteral("报警信息等待写入存储, 写入后可查看");
    const auto bounds = qScopeGuard([] {
        theApp.m_ResStore.SetBacklogBounds(vdb::CWriteBacklog<int>::kMaxEntries, vdb::CWriteBacklog<int>::kMaxBytes);
    });
    theApp.m_ResStore.SetBacklogBounds(2, vdb::CWriteBacklog<int>::kMaxBytes);

    {
        vtest::CFileSizeLimit limit(8192);
        ASSERT_TRUE(limit.IsSet());
        for (int n = 1; n <= 3; ++n) {
            m_emu.InjectMatch(1);
            ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == n; }));
        }
        vemu::CFaceSnapOptions opt;
        opt.channel = 1;
        m_emu.InjectFaceSnap(0, opt);
        ASSERT_TRUE(WaitFor([&] { return faces->GetItemCount() == 1; }));
        // Rows 0, 1, 2: the third, second and first match, each waiting under a token of its own.
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(list->GetAlarmID(row), 0) << row;
            EXPECT_NE(list->GetWaitToken(row), 0u) << row;
        }
        EXPECT_EQ(faces->GetItem(0)->nSnapRowID, 0);

        // Clicked while it waits: one ordinary line in the message list, and the row is read.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(1));
        EXPECT_EQ(logged(QStringLiteral("切换报警图片失败（失败原因:%1）").arg(waiting)), int(LOG_MESSAGE));
        EXPECT_EQ(list->RowTextColor(1), QColor(0, 0, 0));
        EXPECT_EQ(list->RowTextColor(0), QColor(255, 0, 0)) << "no other waiting row is marked read with it";
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowAt(1));   // the second press of a double click
        dblClickFace();
        EXPECT_EQ(Texts(m_boxes).join('|').toStdString(),
                  (QStringList{QStringLiteral("获取报警信息失败(失败原因:%1)").arg(waiting),
                               QStringLiteral("查看原始图片失败(失败原因:抓拍信息等待写入存储, 写入后可查看)")})
                      .join('|')
                      .toStdString());
        m_boxes.Clear();

        // The third match's row deleted while it waits.
        list->ClearSelection();
        list->SelectItem(0);
        page->GetAlarmList()->OnCommand(CAlarmListDlg::ID_DELETE);
        ASSERT_EQ(list->GetItemCount(), 2);
    }

    // Writing works again: the alarm thread writes what waits and the rows take their ids.
    ASSERT_TRUE(WaitFor([&] {
        return !theApp.m_ResStore.HasBacklog() && !theApp.m_IPCSnapStore.HasBacklog() && list->GetAlarmID(0) > 0
               && faces->GetItem(0)->nSnapRowID > 0;
    }));
    // Both the second and the third are written; the third goes once the window is told.
    ASSERT_TRUE(WaitFor([&] {
        CSqliteDb db;
        db.Open(vpaths::Join(vpaths::DataDir(), QStringLiteral("ResStore.db")), CSqliteDb::ReadOnly);
        return db.ExecQuery("SELECT COUNT(*) FROM SnapMatchAlarm").GetInt(0) == 1;
    })) << "the deleted row's alarm goes from the store once written";
    CMatchAlarmRecord second;
    EXPECT_TRUE(theApp.m_ResStore.GetSnapMatchAlarmByID(list->GetAlarmID(0), &second));
    EXPECT_EQ(list->GetWaitToken(0), 0u);
    EXPECT_EQ(list->RowTextColor(0), QColor(0, 0, 0)) << "still read";
    EXPECT_EQ(list->GetAlarmID(1), 0) << "given up: it stays as it was";
    EXPECT_NE(list->GetWaitToken(1), 0u);

    // The detail window stepping from the second onto the first is told it waits, and can step on.
    CSnapMatchAlarmInfo info;
    list->ClearSelection();
    list->SelectItem(0);
    EXPECT_EQ(SendMessage(page->GetAlarmList()->GetSafeHwnd(), WM_GET_ADJACENT_ALARM, 2, LPARAM(&info)),
              ADJACENT_ALARM_WAITING);
    EXPECT_EQ(list->GetFirstSelectedItem(), 1);

    page->GetAlarmPic()->ShowAlarmPic(nullptr, 0, nullptr, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(1));
    EXPECT_EQ(list->RowTextColor(1), QColor(0, 0, 0));
    vtest::DeliverQueued();
    EXPECT_TRUE(page->GetAlarmPic()->IsCapDefault());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(0));
    EXPECT_TRUE(WaitFor([&] { return !page->GetAlarmPic()->IsCapDefault() && !page->GetAlarmPic()->IsBlistDefault(); }));

    const int snapRow = faces->GetItem(0)->nSnapRowID;
    EXPECT_TRUE(QFile::exists(faces->GetItem(0)->strFacePicFile));
    int shownRow = 0;
    DWORD shownLen = 0;
    OnWindow<CImageViewerDlg>([&](CImageViewerDlg* viewer) {
        shownRow = viewer->GetPicInfo().nPicID;
        shownLen = viewer->GetPicLen();
        viewer->reject();
    });
    dblClickFace();
    EXPECT_EQ(shownRow, snapRow);
    QFile stored(theApp.m_IPCSnapStore.GetBackgroundPicFileByID(snapRow));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(shownLen, DWORD(stored.size()));
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
}

// A match whose pictures the store let go while it could not write it (past the byte bound of
// what waits) is stored without them: its row opens as any other, its pictures shown as missing
// (the panel's empty pictures, the detail window's empty areas), never as a failure.
TEST_F(Page, AMatchStoredWithoutItsPicturesOpensWithThePicturesMissing)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 1), Camera("server", 2, 1, 177)}));
    CPreviewDlg* page = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0) && Armed(1); }));
    CAlarmListCtrl* list = page->GetAlarmList()->GetAlarmList();
    CListCtrlEx* log = page->GetAlarmList()->GetLogList();
    list->show();
    const auto bounds = qScopeGuard([] {
        theApp.m_ResStore.SetBacklogBounds(vdb::CWriteBacklog<int>::kMaxEntries, vdb::CWriteBacklog<int>::kMaxBytes);
    });
    theApp.m_ResStore.SetBacklogBounds(vdb::CWriteBacklog<int>::kMaxEntries, 1);
    {
        vtest::CFileSizeLimit limit(8192);
        ASSERT_TRUE(limit.IsSet());
        m_emu.InjectMatch(1);
        ASSERT_TRUE(WaitFor([&] { return list->GetItemCount() == 1; }));
    }
    ASSERT_TRUE(WaitFor([&] { return !theApp.m_ResStore.HasBacklog() && list->GetAlarmID(0) > 0; }));
    CMatchAlarmRecord stored;
    theApp.m_ResStore.GetSnapMatchAlarmByID(list->GetAlarmID(0), &stored);
    ASSERT_EQ(stored.m_nAlarmID, list->GetAlarmID(0));
    EXPECT_EQ(stored.m_SnapPic.m_nLength + stored.m_BlackListPic.m_nLength, 0u) << "stored without its pictures";

    EXPECT_FALSE(page->GetAlarmPic()->IsCapDefault()) << "shown with its pictures when it came";
    const QPoint row(20, list->rowViewportPosition(0) + 10);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    EXPECT_TRUE(WaitFor([&] { return page->GetAlarmPic()->IsCapDefault() && page->GetAlarmPic()->IsBlistDefault(); }));
    bool pictures = true;
    OnWindow<CSnapMatchDetailDlg>([&](CSnapMatchDetailDlg* detail) {
        pictures = !FindCtrl<CImageArea>(detail, CSnapMatchDetailDlg::IDC_SNAP_PIC)->IsEmpty()
                   || !FindCtrl<CImageArea>(detail, CSnapMatchDetailDlg::IDC_BLIST_PIC)->IsEmpty();
        detail->reject();
    });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    EXPECT_FALSE(pictures);
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
    vtest::DeliverQueued();
    for (int r = 0; r < log->GetItemCount(); ++r)
        EXPECT_FALSE(log->GetItemText(r, 2).contains(QStringLiteral("失败"))) << log->GetItemText(r, 2).toStdString();
}

TEST_F(Page, TheMessageListKeepsAtMostTwentyThousandRows)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    CListCtrlEx* log = page->GetAlarmList()->GetLogList();
    vtest::DeliverQueued(); // the start's records are in before the list is emptied
    log->DeleteAllItems();
    for (int n = 0; n < CAlarmListDlg::MAX_ROWS + 5; ++n) {
        auto* rec = new CxLogRecord;
        rec->level = n % 4;
        rec->timeText = QStringLiteral("t");
        rec->text = QString::number(n);
        page->AddLogRecord(rec);
    }
    EXPECT_EQ(log->GetItemCount(), CAlarmListDlg::MAX_ROWS);
    EXPECT_EQ(log->GetItemText(0, 2), QString::number(CAlarmListDlg::MAX_ROWS + 4));
    EXPECT_EQ(log->GetItemText(CAlarmListDlg::MAX_ROWS - 1, 2), QStringLiteral("5"));
    EXPECT_EQ(log->GetItemImage(0), (CAlarmListDlg::MAX_ROWS + 4) % 4);
    page->AddLogRecord(nullptr);
    EXPECT_EQ(log->GetItemCount(), CAlarmListDlg::MAX_ROWS);
}

// A message longer than the content column's share of the list (11 of its 20 parts) shows whole
// while the list has room to its right: the content column reaches the list's right edge, also
// once the rows fill the list and its scroll bar takes part of the width, and the number and time
// columns keep their shares.
TEST_F(Page, AMessageShowsWholeWhileTheListHasRoomForIt)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    CAlarmListDlg* lists = page->GetAlarmList();
    CListCtrlEx* log = lists->GetLogList();
    QTest::mouseClick(FindCtrl<QWidget>(lists, CAlarmListDlg::IDC_TAB_LOG), Qt::LeftButton);
    ASSERT_TRUE(log->isVisible());
    vtest::DeliverQueued();
    log->DeleteAllItems();
    auto* rec = new CxLogRecord;
    rec->timeText = QStringLiteral("2024-05-06 07:08:09.010");
    rec->text = QStringLiteral("设备 LeadFollow62(127.0.60.22:8000)正在进行报警通道重连...");
    page->AddLogRecord(rec);
    ASSERT_EQ(log->GetItemText(0, 2), QStringLiteral("设备 LeadFollow62(127.0.60.22:8000)正在进行报警通道重连..."));
    const int need = log->TextColumnWidth(2, log->GetItemText(0, 2));
    // A list whose share for the content is just short of the message; the rest of its width
    // leaves room for it.
    const int u = (need - 1) / 11;
    lists->resize(20 * u, lists->height());
    ASSERT_EQ(log->width(), 20 * u);
    EXPECT_EQ(log->columnWidth(0), 3 * u);
    EXPECT_EQ(log->columnWidth(1), 5 * u);
    const auto reachesTheEdge = [log] {
        vtest::DeliverQueued();
        EXPECT_EQ(log->columnViewportPosition(2) + log->columnWidth(2), log->viewport()->width());
        EXPECT_FALSE(log->horizontalScrollBar()->isVisible());
    };
    EXPECT_GE(log->columnWidth(2), need);
    reachesTheEdge();

    while (!log->verticalScrollBar()->isVisible() && log->GetItemCount() < 200) {
        auto* more = new CxLogRecord;
        more->text = QStringLiteral("系统启动");
        page->AddLogRecord(more);
        vtest::DeliverQueued();
    }
    ASSERT_TRUE(log->verticalScrollBar()->isVisible());
    EXPECT_EQ(log->columnWidth(1), 5 * u);
    reachesTheEdge();
}

TEST_F(Page, EveryConfigurationCommandChecksItsRight)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    const int id = ChanIDs()[0];
    page->OnTreeDoubleClick(page->FindTreeItem(id));
    COutput* pane = page->GetOutputGroup().GetOutput(0);
    ASSERT_EQ(pane->GetChanID(), id);
    page->GetTree()->setCurrentItem(page->FindTreeItem(id));
    const struct {
        const char* what;
        std::function<void()> run;
        int right;
        const char* refusal;
    } cases[] = {
        {"pane analytics", [&] { pane->OnCommand(COutput::ID_INTEL_CFG); }, USER_RIGHT_INTEL_CFG, "智能配置失败(失败原因:当前用户无此权限)"},
        {"pane camera settings", [&] { pane->OnCommand(COutput::ID_CAMERA_CFG); }, USER_RIGHT_REMOTE_CFG,
         "远程配置失败(失败原因:当前用户无此权限)"},
        {"tree analytics", [&] { page->OnTreeCommand(CPreviewDlg::ID_CHAN_INTEL_CFG); }, USER_RIGHT_INTEL_CFG,
         "智能配置失败(失败原因:当前用户无此权限)"},
        {"tree camera settings", [&] { page->OnTreeCommand(CPreviewDlg::ID_CHAN_CAMERA_CFG); }, USER_RIGHT_REMOTE_CFG,
         "远程配置失败(失败原因:当前用户无此权限)"},
    };
    for (const auto& c : cases) {
        m_boxes.Clear();
        LogInAs(USER_RIGHT_ALL & ~c.right);
        c.run();
        EXPECT_EQ(Texts(m_boxes), QStringList{QString::fromUtf8(c.refusal)}) << c.what;
        m_boxes.Clear();
        LogInAs(USER_RIGHT_ALL);
        // With the right the command goes on: whatever window it opens is closed here.
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<CIntelCfgDlg*>(w) && w->isVisible())
                    w->close();
        });
        closer.start();
        c.run();
        closer.stop();
        EXPECT_FALSE(Texts(m_boxes).contains(QString::fromUtf8(c.refusal))) << c.what;
    }
    // A user without the face list right never sees it, also not after resetting the layout.
    LogInAs(USER_RIGHT_ALL & ~USER_RIGHT_FACE_SNAP_LIST);
    page->ApplyFaceListRight();
    EXPECT_FALSE(page->GetFaceList()->isVisible());
    PostMessage(page->GetSafeHwnd(), WM_RESET_LAYOUT, 0, 0);
    vtest::DeliverQueued();
    EXPECT_FALSE(page->GetFaceList()->isVisible());
    EXPECT_EQ(page->GetFaceListWidth(), 0);
}

// "智能配置" on a region's item opens the rule library's host window bound to no channel.
TEST_F(Page, TheAnalyticsCommandOfARegionOpensTheHostWindowBoundToNoChannel)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    const int region = RegionID();
    QTreeWidgetItem* item = page->FindTreeItem(region);
    ASSERT_NE(item, nullptr);
    page->GetTree()->setCurrentItem(item);
    QMenu* menu = page->PrepareTreeMenu(item);
    ASSERT_NE(menu, nullptr);
    QAction* intel = nullptr;
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == CPreviewDlg::ID_CHAN_INTEL_CFG)
            intel = a;
    ASSERT_NE(intel, nullptr);
    EXPECT_TRUE(intel->isEnabled());
    int shownFor = -2, bound = -2;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CIntelCfgDlg*>(w); dlg && dlg->isVisible()) {
                shownFor = dlg->m_nRgnUnitID;
                bound = dlg->LastBindResult();
                dlg->close();
            }
    });
    closer.start();
    intel->trigger();
    closer.stop();
    EXPECT_EQ(shownFor, region);
    EXPECT_EQ(bound, 0);
}

TEST_F(Page, TheFaceListSplitterKeepsTheListBetweenItsBounds)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    for (const auto& [delta, width] : std::vector<std::pair<int, int>>{{-500, 400}, {100, 300}, {500, 150}}) {
        emit page->GetFaceSplitter()->dragged(delta);
        EXPECT_EQ(page->GetFaceListWidth(), width) << delta;
    }
}

TEST_F(Page, ResumesTheSavedLayoutAndChannelsSkippingThoseWithoutAPane)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    const std::vector<int> ids = ChanIDs();
    CSysSetting::GetInstance()->m_bResumePlayStateEnable = 1;
    CSysSetting::GetInstance()->m_nDivWndMode = 0;   // 1x1: one pane for five points
    ASSERT_TRUE(theApp.m_ResStore.UpdateAutoPlayChannels(std::list<int>(ids.begin(), ids.end())));
    CPreviewDlg* page = Open();
    EXPECT_EQ(page->GetOutputGroup().GetShowCount(), 1);
    EXPECT_EQ(page->GetOutputGroup().GetOutput(0)->GetChanID(), ids[0]);
    int playing = 0;
    for (int id : ids)
        playing += Channel(id)->IsRealPlaying() ? 1 : 0;
    EXPECT_EQ(playing, 1);
    EXPECT_TRUE(Texts(m_boxes).isEmpty());
}

TEST_F(Page, SavesPicturesOfThePageWithVideoFacesAndBothLists)
{
    ASSERT_NO_FATAL_FAILURE(StartSite());
    CPreviewDlg* page = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0) && Armed(1); }));
    const std::vector<int> ids = ChanIDs();
    page->StartRegionRealPlay(RegionID());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ShowsVideo(page->GetOutputGroup().GetOutput(i))) << i;
    for (int n = 0; n < 6; ++n) {
        vemu::CFaceSnapOptions opt;
        opt.channel = 1 + n % 4;
        m_emu.InjectFaceSnap(0, opt);
    }
    for (int n = 0; n < 3; ++n)
        m_emu.InjectMatch(1);
    ASSERT_TRUE(WaitFor([&] { return page->GetFaceList()->GetItemCount() >= 6 && page->GetAlarmList()->GetAlarmList()->GetItemCount() >= 3; }));
    // The newest alarm's pictures are shown (decoded off the UI thread) before the picture is taken.
    CShowAlarmPic* pictures = page->GetAlarmPic();
    ASSERT_TRUE(WaitFor([&] {
        return !pictures->IsCapDefault() && !pictures->GetCapPic()->IsDecoding() && !pictures->GetBlistPic()->IsDecoding();
    }));
    const QImage alarms = m_dlg->grab().toImage();
    ASSERT_FALSE(alarms.isNull());
    EXPECT_TRUE(alarms.save(QStringLiteral(VISAGIO_LIVE_PNG_DIR "/live-page-alarms.png")));
    page->GetAlarmList()->ShowList(1);
    ASSERT_TRUE(page->GetAlarmList()->GetLogList()->isVisible());
    EXPECT_TRUE(m_dlg->grab().toImage().save(QStringLiteral(VISAGIO_LIVE_PNG_DIR "/live-page-messages.png")));
    page->GetAlarmList()->ShowList(0);
}
