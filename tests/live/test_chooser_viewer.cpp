// The monitoring point chooser and the picture viewer against stored devices, points and captures.
#include "CtrlId.h"
#include "ImageViewerDlg.h"
#include "SDKError.h"
#include "SelChansDlg.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include "live_fixture.h"
#include <QBuffer>
#include <cstring>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <list>
#include <set>

using namespace livetest;

namespace {

// Walks the tree from top to bottom and returns the first item whose user data in column 0 equals
// id, so it finds regions and points alike. It gives nullptr when nothing matches; calls that
// chain straight on to checkState need an id that is in the tree. An item without user data reads
// as 0.
QTreeWidgetItem* ItemOf(QTreeWidget* tree, int id)
{
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == id)
            return *it;
    return nullptr;
}

// Encodes a one-colour picture in memory. JPEG loses detail, so the tests compare these encoded
// bytes with what the viewer holds, not pixels; pictures that must be told apart get different
// sizes and colours.
QByteArray Jpeg(int w, int h, const QColor& color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 90);
    return bytes;
}

// The owner of a viewer: a list of captures, a selection clamped to the list.
class PicOwner : public QObject, public CMsgReceiver {
public:
    PicOwner() : CMsgReceiver(this) {}
    // The call stands in the destructor body because that runs while pics, cur and the overridden
    // OnMessage are still in place.
    ~PicOwner() override { DetachMessages(); }
    // Answers the viewer's request for a capture: wParam 0 steps back, 2 steps forward, and
    // another value gives the current one again. The step is clamped, so with two captures and cur
    // at 1 a further step forward computes 2, is held at 1 and returns the last capture once more.
    // The result 0 means no answer, which the viewer reports as a failed read.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // The empty list has to be turned away before the clamp: its upper bound would be -1,
        // below the lower bound 0, which std::clamp doesn't allow.
        if (msg != WM_GET_ADJACENT_PIC || !lParam || pics.empty())
            return 0;
        cur = std::clamp(cur + (wParam == 0 ? -1 : wParam == 2 ? 1 : 0), 0, int(pics.size()) - 1);
        // lParam carries the address of the asking side's structure, which is filled in place
        // before the call returns.
        auto* info = reinterpret_cast<CViewerPicInfo*>(lParam);
        *info = pics[size_t(cur)];
        // Position and count are set after the whole structure is copied, since the copy would
        // overwrite them. The position counts from 0; the viewer's label counts from 1.
        info->nPosition = cur;
        info->nCount = int(pics.size());
        return 1;
    }
    std::vector<CViewerPicInfo> pics;
    // Kept between requests, so viewers opened one after another on the same owner go on from the
    // last position. Replacing pics by a shorter list does no harm, as the next request clamps it
    // again.
    int cur = 0;
};

class Chooser : public LiveTest {};
class Viewer : public LiveTest {
protected:
    // Stores a capture of channel 1 of device dev with a background picture; its record for the viewer.
    CViewerPicInfo StoreCapture(int dev, const QByteArray& background, double when)
    {
        CDevicePtr device = DeviceAt(dev);
        // The face picture differs in size and colour from the backgrounds the tests use, so
        // showing the face in place of the background would fail the byte comparison.
        QByteArray face = Jpeg(60, 60, Qt::darkYellow);
        CFaceSnapRecord rec;
        rec.m_strDevID = device->GetDevID();
        rec.m_nChannel = 1;
        rec.m_dtAlarmTime = when;
        // The record holds bare pointers into face and background, so both arrays have to live
        // until the insert has returned.
        rec.m_pFacePic = reinterpret_cast<const unsigned char*>(face.constData());
        rec.m_nFacePicLen = unsigned(face.size());
        rec.m_pBackgroundPic = reinterpret_cast<const unsigned char*>(background.constData());
        rec.m_nBackgroundPicLen = unsigned(background.size());
        rec.m_dwFacePicID = 7;
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(theApp.m_IPCSnapStore.InsertSnapFaceAlarm(&rec, rec.m_strDevID, 1));
        CViewerPicInfo info;
        // Read after the insert, which gets the record by pointer; nothing in this function sets
        // the row id itself.
        info.nPicID = rec.m_nSnapRowID;
        info.strDevID = rec.m_strDevID;
        info.nChannel = 1;
        info.dtCapTime = when;
        info.faceIcon = QImage(40, 40, QImage::Format_RGB32);
        info.faceIcon.fill(Qt::red);
        return info;
    }
    QPushButton* Button(QWidget* dlg, int id) { return FindCtrl<QPushButton>(dlg, id); }
    QString Edit(QWidget* dlg, int id) { return FindCtrl<QLineEdit>(dlg, id)->text(); }

    // Belongs to the fixture, which is built anew for each test, so cur starts at 0, and it
    // outlives the dialogs that are local to the test body.
    PicOwner m_owner;
};

// Gives a local date and time as the floating-point time a capture carries. The tests check the
// way back as text: Ole(2026, 3, 4, 5, 6, 7) must appear in the viewer as 2026-03-04 05:06:07.
double Ole(int y, int mo, int d, int h, int mi, int s)
{
    return CUtilFunction::DateTimeToOle(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Monitoring point chooser

TEST_F(Chooser, AnUnknownPresetIsDroppedOnOkAndCancelKeepsThePreset)
{
    // The wrapper is needed because a fatal failure inside StartDevices leaves just that function;
    // without it the test would go on with no devices.
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 3)}));
    const std::vector<int> ids = ChanIDs();
    ASSERT_EQ(ids.size(), 3u);
    {
        CSelChansDlg dlg;
        // 99999 stands for a point that isn't in the tree. The preset goes in before
        // EnsureInitDialog, which turns it into ticks.
        dlg.SetSelChannels(std::list<int>{ids[0], 99999});
        dlg.EnsureInitDialog();
        EXPECT_EQ(ItemOf(dlg.GetTree(), ids[0])->checkState(0), Qt::Checked);
        EXPECT_EQ(ItemOf(dlg.GetTree(), ids[1])->checkState(0), Qt::Unchecked);
        // One ticked point of three leaves the region plainly unticked, not partly ticked.
        EXPECT_EQ(ItemOf(dlg.GetTree(), RegionID())->checkState(0), Qt::Unchecked);
        // Ticks a second point, so that the cancel below has a change to throw away.
        ItemOf(dlg.GetTree(), ids[1])->setCheckState(0, Qt::Checked);
        dlg.reject();
        std::set<int> got;
        dlg.GetSelChannels(got);
        // After the cancel the preset comes back exactly as given, unknown id included: the result
        // isn't read from the tree.
        EXPECT_EQ(got, (std::set<int>{ids[0], 99999}));
    }
    CSelChansDlg dlg;
    dlg.SetSelChannels(std::list<int>{ids[0], 99999});
    dlg.EnsureInitDialog();
    // On OK the selection is gathered from the ticked items. 99999 has no item, so it drops out
    // and ids[0] alone remains.
    FindCtrl<QPushButton>(&dlg, IDOK)->click();
    std::list<int> got;
    dlg.GetSelChannelList(got);
    EXPECT_EQ(got, std::list<int>{ids[0]});
}

TEST_F(Chooser, TickingTheRegionTicksItsPointsAndAFullPresetTicksTheRegion)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 2), Camera("hall", 2, 1)}));
    const std::vector<int> ids = ChanIDs();
    ASSERT_EQ(ids.size(), 3u);
    {
        CSelChansDlg dlg;
        dlg.show();
        // The click below goes to a position on the screen, so the window must be laid out and
        // exposed before the check box rectangle is asked for.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QTreeWidgetItem* region = ItemOf(dlg.GetTree(), RegionID());
        ASSERT_NE(region, nullptr);
        const QRect box = CUtilFunction::GetTreeCheckBoxRect(dlg.GetTree(), region);
        ASSERT_FALSE(box.isEmpty());
        // A real mouse click on the box, not setCheckState, so that the path of a user's tick is
        // the one tested. The rectangle is in viewport coordinates, hence the viewport as target.
        QTest::mouseClick(dlg.GetTree()->viewport(), Qt::LeftButton, {}, box.center());
        EXPECT_EQ(region->checkState(0), Qt::Checked);
        FindCtrl<QPushButton>(&dlg, IDOK)->click();
        std::set<int> got;
        dlg.GetSelChannels(got);
        EXPECT_EQ(got, std::set<int>(ids.begin(), ids.end())) << "the points, never the region";
    }
    CSelChansDlg dlg;
    // The region's own id isn't in the preset; its tick has to follow from all its points being
    // ticked.
    dlg.SetSelChannels(std::set<int>(ids.begin(), ids.end()));
    dlg.EnsureInitDialog();
    EXPECT_EQ(ItemOf(dlg.GetTree(), RegionID())->checkState(0), Qt::Checked);
}

// ---------------------------------------------------------------------------------------------
// Picture viewer

TEST_F(Viewer, ShowsALocalCaptureAndStepsWithinTheOwnersList)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 2)}));
    // Different sizes and colours make the two encodings differ, so the byte comparisons tell
    // which capture is loaded.
    const QByteArray bgA = Jpeg(640, 480, Qt::blue), bgB = Jpeg(320, 240, Qt::green);
    m_owner.pics = {StoreCapture(0, bgA, Ole(2026, 3, 4, 5, 6, 7)), StoreCapture(0, bgB, Ole(2026, 3, 4, 5, 6, 9))};
    CImageViewerDlg dlg;
    // The owner must be known before EnsureInitDialog, since the first picture is requested and
    // loaded during initialisation.
    dlg.SetOwner(m_owner.GetSafeHwnd());
    dlg.EnsureInitDialog();
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
    EXPECT_EQ(dlg.GetPicBufSize(), CImageViewerDlg::PIC_BUF_SIZE);
    // The comparison is cut to GetPicLen, so that bytes of the buffer beyond the picture take no
    // part.
    EXPECT_EQ(dlg.GetPicture().left(int(dlg.GetPicLen())), bgA);
    EXPECT_EQ(Edit(&dlg, 1126), QStringLiteral("2026-03-04 05:06:07"));
    // Just the end of the text is compared: the separator and the point's name. What stands before
    // them is left open.
    EXPECT_TRUE(Edit(&dlg, 1127).endsWith(QStringLiteral(" - ") + CRgnUnitManager::GetInstance()->GetRgnUnitByID(ChanIDs()[0])->GetName()));
    EXPECT_EQ(FindCtrl<QLabel>(&dlg, 1393)->text(), QStringLiteral("第 1 / 2 项"));
    EXPECT_TRUE(Button(&dlg, 1325)->isEnabled());
    EXPECT_FALSE(Button(&dlg, 1326)->isEnabled()) << "a camera's capture is not registered from here";
    EXPECT_FALSE(Button(&dlg, 1407)->isEnabled());
    EXPECT_FALSE(FindCtrl<CImageArea>(&dlg, 1392)->IsEmpty());

    // 1328 steps forward and 1266 steps back; the label 1393 shows position and count.
    Button(&dlg, 1328)->click();
    EXPECT_EQ(dlg.GetPicture().left(int(dlg.GetPicLen())), bgB);
    EXPECT_EQ(FindCtrl<QLabel>(&dlg, 1393)->text(), QStringLiteral("第 2 / 2 项"));
    Button(&dlg, 1328)->click();   // the last stays the last
    EXPECT_EQ(FindCtrl<QLabel>(&dlg, 1393)->text(), QStringLiteral("第 2 / 2 项"));
    // The time shows that the clamped step displays the second capture again and hasn't wrapped
    // round to the first.
    EXPECT_EQ(Edit(&dlg, 1126), QStringLiteral("2026-03-04 05:06:09"));
    Button(&dlg, 1266)->click();
    EXPECT_EQ(FindCtrl<QLabel>(&dlg, 1393)->text(), QStringLiteral("第 1 / 2 项"));
    EXPECT_TRUE(Texts(m_boxes).isEmpty());

    // An owner that cannot answer: the previous picture stays.
    m_owner.pics.clear();
    Button(&dlg, 1328)->click();
    // The emptied owner returns 0, and exactly one box names the failed step.
    EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("查看下一张抓拍图片失败(失败原因:数据读取出错)")});
    // bgA, because the last step that succeeded went back to the first capture.
    EXPECT_EQ(dlg.GetPicture().left(int(dlg.GetPicLen())), bgA);
}

TEST_F(Viewer, WithoutSteppingTheExportButtonTakesThePlaceOfPreviousAndTheOthersMoveDown)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 1)}));
    m_owner.pics = {StoreCapture(0, Jpeg(100, 80, Qt::gray), Ole(2026, 1, 1, 0, 0, 0))};
    // A viewer with stepping serves as the reference layout, so the test holds no pixel positions
    // of its own.
    CImageViewerDlg nav;
    nav.SetOwner(m_owner.GetSafeHwnd());
    nav.EnsureInitDialog();
    CImageViewerDlg dlg;
    dlg.SetOwner(m_owner.GetSafeHwnd());
    // Set before initialisation, which is when the buttons are placed.
    dlg.SetNavigate(false);
    dlg.EnsureInitDialog();
    // isVisibleTo asks whether the control would show once the dialog does. The dialog is never
    // shown here, so isVisible would be false for all controls and prove nothing.
    EXPECT_FALSE(Button(&dlg, 1266)->isVisibleTo(&dlg));
    EXPECT_FALSE(Button(&dlg, 1328)->isVisibleTo(&dlg));
    EXPECT_FALSE(FindCtrl<QLabel>(&dlg, 1393)->isVisibleTo(&dlg));
    const QRect prev = Button(&nav, 1266)->geometry();
    // The distance by which the export button moves down to reach the place of the previous
    // button. If export stood at 200 and previous at 240, dy would be 40, and the two other
    // buttons would have to move down by 40 as well.
    const int dy = prev.top() - Button(&nav, 1325)->geometry().top();
    EXPECT_GT(dy, 0);
    EXPECT_EQ(Button(&dlg, 1325)->geometry().topLeft(), prev.topLeft());
    for (int id : {1326, 1407}) {
        EXPECT_EQ(Button(&dlg, id)->geometry().top(), Button(&nav, id)->geometry().top() + dy) << id;
        EXPECT_EQ(Button(&dlg, id)->geometry().left(), prev.left()) << id;
        // The moved buttons must still end inside the dialog and not be cut off at its lower edge.
        EXPECT_LE(Button(&dlg, id)->geometry().bottom(), dlg.GetClientRect().bottom()) << id;
    }
}

TEST_F(Viewer, AMissingOrUnstoredBackgroundIsReportedAndNeverReplacedByAnotherCapture)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 1)}));
    const CViewerPicInfo stored = StoreCapture(0, Jpeg(100, 80, Qt::gray), Ole(2026, 1, 1, 0, 0, 0));
    const QString file = theApp.m_IPCSnapStore.GetBackgroundPicFileByID(stored.nPicID);
    // Without this check a file that had never been written would let the deletion case pass for
    // the wrong reason.
    ASSERT_TRUE(QFileInfo::exists(file));
    // Device, channel and time still match the stored capture. A viewer that searched by these
    // would find the stored picture and show it, which is what this case rules out.
    CViewerPicInfo unstored = stored;
    unstored.nPicID = 0;   // the store insert of this capture failed
    const struct {
        const char* what;
        CViewerPicInfo info;
        std::function<void()> prepare;
    } cases[] = {
        {"capture without a stored row", unstored, [] {}},
        {"background file deleted", stored, [file] { QFile::remove(file); }},
    };
    // The order of the cases matters: the first runs while the stored file still exists and could
    // be picked up by mistake, and the second deletes it in prepare.
    for (const auto& c : cases) {
        m_boxes.Clear();
        c.prepare();
        m_owner.pics = {c.info};
        CImageViewerDlg dlg;
        dlg.SetOwner(m_owner.GetSafeHwnd());
        // No step here closes the dialog: when its first picture can't be loaded it ends by itself
        // with IDCANCEL.
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.what;
        EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("查看原始图片失败(失败原因:图片文件不存在)")}) << c.what;
        EXPECT_EQ(dlg.GetPicLen(), 0u) << c.what;
        EXPECT_FALSE(Button(&dlg, 1325)->isEnabled()) << c.what;
        EXPECT_FALSE(Button(&dlg, 1326)->isEnabled()) << c.what;
        EXPECT_TRUE(Edit(&dlg, 1126).isEmpty()) << c.what;
    }
}

// A capture whose row was stored without its background picture (let go while the disk was full,
// or not saved by the settings) opens all the same: its picture shows as not kept, with no failure
// box and nothing to export; the next capture's picture replaces the note.
TEST_F(Viewer, ACaptureStoredWithoutItsBackgroundShowsItAsNotKept)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 1)}));
    // Switched off around the first capture alone. The row is still inserted, as StoreCapture
    // expects, but without the background, and the second capture is stored in full.
    CSysSetting::GetInstance()->m_bSaveBackgroundPic = FALSE;
    const CViewerPicInfo without = StoreCapture(0, Jpeg(100, 80, Qt::gray), Ole(2026, 1, 1, 0, 0, 0));
    CSysSetting::GetInstance()->m_bSaveBackgroundPic = TRUE;
    const QByteArray bg = Jpeg(100, 80, Qt::blue);
    m_owner.pics = {without, StoreCapture(0, bg, Ole(2026, 1, 1, 0, 0, 1))};
    CImageViewerDlg dlg;
    dlg.SetOwner(m_owner.GetSafeHwnd());
    dlg.EnsureInitDialog();
    dlg.show();
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
    CImageArea* big = FindCtrl<CImageArea>(&dlg, CImageViewerDlg::IDC_BIG_PICTURE);
    EXPECT_EQ(dlg.GetPicLen(), 0u);
    // The note is text on the area, not a picture, so the area still counts as empty.
    EXPECT_TRUE(big->IsEmpty());
    EXPECT_EQ(big->text(), QStringLiteral("图片未保存"));
    EXPECT_FALSE(Button(&dlg, 1325)->isEnabled());
    // The capture's details are filled in here, whereas a background file that has gone missing
    // leaves this field empty.
    EXPECT_EQ(Edit(&dlg, 1126), QStringLiteral("2026-01-01 00:00:00"));

    QTest::mouseClick(Button(&dlg, 1328), Qt::LeftButton);
    EXPECT_TRUE(Texts(m_boxes).isEmpty());
    EXPECT_EQ(dlg.GetPicture().left(int(dlg.GetPicLen())), bg);
    EXPECT_FALSE(big->IsEmpty());
    EXPECT_EQ(big->text(), QString());
    EXPECT_TRUE(Button(&dlg, 1325)->isEnabled());
    dlg.hide();
}

TEST_F(Viewer, ALocalPictureLargerThanTheBufferIsReadWholeIntoABufferHalfAgainItsSize)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 1)}));
    // A JPEG with a large tail: still a picture, longer than 2073620 bytes.
    QByteArray big = Jpeg(64, 64, Qt::cyan);
    big.append(QByteArray(2100000, '\0'));
    m_owner.pics = {StoreCapture(0, big, Ole(2026, 1, 1, 0, 0, 0))};
    CImageViewerDlg dlg;
    dlg.SetOwner(m_owner.GetSafeHwnd());
    dlg.EnsureInitDialog();
    EXPECT_TRUE(Texts(m_boxes).isEmpty());
    EXPECT_EQ(dlg.GetPicLen(), DWORD(big.size()));
    // The halving comes first and drops a remainder, so the order of the operations matters: a
    // size of 2100633 gives 1050316 * 3 = 3150948, while multiplying first would give 3150949.
    EXPECT_EQ(dlg.GetPicBufSize(), DWORD((big.size() / 2) * 3));
    EXPECT_EQ(dlg.GetPicture().left(big.size()), big);
}

TEST_F(Viewer, ServerCapturesComeFromTheServerWithinTheBufferAndAnOfflineServerIsNamed)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Camera("gate", 1, 1), Camera("server", 2, 1, 177)}));
    CDevicePtr server = DeviceAt(1);
    ASSERT_EQ(server->GetDevType(), 177);
    // This record comes from no local insert; the server's picture id, together with the device,
    // tells the viewer to fetch remotely.
    CViewerPicInfo info;
    info.strDevID = server->GetDevID();
    info.nChannel = 1;
    info.dwServerPicID = 4242;
    info.dtCapTime = Ole(2026, 2, 2, 2, 2, 2);
    m_owner.pics = {info};
    const QByteArray picture = Jpeg(200, 100, Qt::magenta);
    // Filled by the first case's fetch function through its reference captures and checked after
    // the loop.
    DWORD askedId = 0, askedCapacity = 0;
    const struct {
        const char* what;
        CImageViewerDlg::RemoteFetchFn fetch;
        QStringList boxes;
        DWORD len;
    } cases[] = {
        {"the picture", [&](LONG, DWORD id, BYTE* buf, DWORD cap, DWORD* len) -> DWORD {
             askedId = id;
             askedCapacity = cap;
             std::memcpy(buf, picture.constData(), size_t(picture.size()));
             *len = DWORD(picture.size());
             return 0;
         }, {}, DWORD(picture.size())},
        {"a length beyond the buffer", [](LONG, DWORD, BYTE*, DWORD cap, DWORD* len) -> DWORD {
             *len = cap + 1;
             // Reports success with a length one beyond the capacity: the viewer has to check the
             // length itself, show the buffer error's text and keep nothing.
             return 0;
         }, {QStringLiteral("查看原始图片失败(失败原因:%1)").arg(GetSDKErrorText(ZOLT_ERR_NOENOUGH_BUF))}, 0},
        {"the device library's refusal", [](LONG, DWORD, BYTE*, DWORD, DWORD*) -> DWORD { return ZOLT_ERR_NOSUPPORT; },
         {QStringLiteral("查看原始图片失败(失败原因:%1)").arg(GetSDKErrorText(ZOLT_ERR_NOSUPPORT))}, 0},
    };
    for (const auto& c : cases) {
        m_boxes.Clear();
        // The fetch function is static state shared by the viewers, so it is set before the dialog
        // is initialised and stays until it is replaced.
        CImageViewerDlg::SetRemoteFetch(c.fetch);
        CImageViewerDlg dlg;
        dlg.SetOwner(m_owner.GetSafeHwnd());
        dlg.EnsureInitDialog();
        EXPECT_EQ(Texts(m_boxes), c.boxes) << c.what;
        EXPECT_EQ(dlg.GetPicLen(), c.len) << c.what;
        EXPECT_EQ(Button(&dlg, 1325)->isEnabled(), c.len > 0) << c.what;
    }
    EXPECT_EQ(askedId, 4242u);
    EXPECT_EQ(askedCapacity, CImageViewerDlg::PIC_BUF_SIZE);

    // Through the device library: the scene of a capture the server made.
    CImageViewerDlg::SetRemoteFetch({});
    // Index 1 is the server, the second device in the list given to StartDevices. The capture made
    // there supplies the id to ask for and the background bytes to expect.
    const vemu::CFaceSnapSent sent = m_emu.InjectFaceSnap(1);
    m_owner.pics[0].dwServerPicID = sent.record.dwFacePicID;
    {
        m_boxes.Clear();
        CImageViewerDlg dlg;
        dlg.SetOwner(m_owner.GetSafeHwnd());
        dlg.EnsureInitDialog();
        EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('|').toStdString();
        EXPECT_EQ(dlg.GetPicture().left(int(dlg.GetPicLen())),
                  QByteArray(reinterpret_cast<const char*>(sent.background.data()), qsizetype(sent.background.size())));
    }

    // Offline and not logged in: named with address and port.
    server = CDevicePtr();
    // The test lets go of its own device pointer first, so that it holds nothing from the old list
    // while the manager is deleted.
    CDeviceManager::DeleteInstance();   // a fresh device list: nobody logged in
    ASSERT_TRUE(m_emu.SetOnline(1, false));
    m_boxes.Clear();
    CImageViewerDlg dlg;
    dlg.SetOwner(m_owner.GetSafeHwnd());
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("查看原始图片失败(失败原因:设备 'server(%1:%2)' 不在线)")
                                              .arg(QString::fromStdString(m_emu.Address(1)))
                                              .arg(m_emu.Port(1))});
    // An empty function gives the fetch back to the device library; the static setting would
    // otherwise carry over into later tests.
    CImageViewerDlg::SetRemoteFetch({});

    // A device that is gone.
    m_owner.pics[0].strDevID = QStringLiteral("no-such-device");
    m_boxes.Clear();
    CImageViewerDlg gone;
    gone.SetOwner(m_owner.GetSafeHwnd());
    EXPECT_EQ(gone.DoModal(), IDCANCEL);
    // A device that can't be found has its own text, distinct from that of a known device which is
    // offline.
    EXPECT_EQ(Texts(m_boxes), QStringList{QStringLiteral("查看原始图片失败(失败原因:获取设备信息失败)")});
}
