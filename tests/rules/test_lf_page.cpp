// The lead/follow linkage page against two emulated lead/follow devices (channel 1 the lead
// camera, channel 2 the follow dome): pairing points and saving them, the calibration file between
// the two devices, the file's checks, the page's bounds on what a device sends, failed writes, a
// test left running when the page is left, and the follow channel and parameter popups.
#include "file_mode.h"
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "LFCalib.h"
#include "LFConfigDlg.h"
#include "LFPopups.h"
#include "ListCtrls.h"
#include "RsSkin.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"
#include "telvane_wire.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>
#include <vplat/paths.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <cstring>
#include <memory>
#include <vector>

using namespace rulestest;

namespace {

constexpr int kLead = 1, kDome = 2;

// Gives the whole block as bytes, so comparisons cover reserved bytes that a field-by-field check
// would miss.
std::vector<std::uint8_t> Bytes(const VcaLFCalib& c)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
    return std::vector<std::uint8_t>(p, p + sizeof c);
}

// Runs one page against device 0 until a test calls Bind(1). Expected results are read from the
// emulator or through the SDK, apart from the page's own copies, so a page that merely remembers a
// value does not pass for one that wrote it.
class LFPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
        vemu::CDeviceSpec a = emutest::Device("lf-a", 62, {0x00, 0x40, 0x48, 0x62, 0x00, 0x01}, "admin", "lf-pw", 2);
        vemu::CDeviceSpec b = emutest::Device("lf-b", 62, {0x00, 0x40, 0x48, 0x62, 0x00, 0x02}, "admin", "lf-pw", 2);
        // A failed ASSERT inside a helper returns from that helper alone; the wrapper makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {a, b}));
        m_host = std::make_unique<QWidget>();
        m_host->resize(728, 690);
        CCreateWndInfo info = HostRecord(m_host.get());
        info.rcArea = RS_RECT{0, 35, 720, 655};
        m_page = std::make_unique<CLFConfigDlg>();
        ASSERT_TRUE(m_page->CreateLFWnd(&info));
        ASSERT_NO_FATAL_FAILURE(Bind(0));
    }
    void TearDown() override
    {
        // The page goes first because it works with a login handle; the logouts follow while the
        // emulator can still answer them. The globals are reset because they outlive the fixture
        // and would reach the next test.
        m_page.reset();
        for (std::int32_t l : m_logins)
            ZOLT_Logout_V30(l);
        g_dwDevType = 0;
        g_struLoginInfo = DefaultLoginInfo();
        g_struDeviceInfo = CDeviceInfo{};
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Logs in to a device and points both the globals and the page at it. An earlier login stays
    // open and is kept in m_logins for TearDown, while m_login and m_dev move to the new device,
    // which is what the helpers below use.
    void Bind(int dev)
    {
        m_dev = dev;
        CDeviceInfo info{};
        m_login = ZOLT_Login_V30(m_emu.Address(dev).c_str(), m_emu.Port(dev), "admin", "lf-pw", &info);
        ASSERT_GE(m_login, 0);
        m_logins.push_back(m_login);
        g_dwDevType = info.byDVRType;
        g_struDeviceInfo = info;
        g_lLoginID = m_login;
        g_struLoginInfo = LoginRecord(m_emu.Address(dev).c_str(), m_emu.Port(dev), "admin", "lf-pw", kLead);
        ASSERT_TRUE(m_page->SetLFChanInfo(m_login, kLead, &info));
    }
    // Reads the stored block from the emulator itself, past the page and the SDK. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    std::vector<std::uint8_t> DeviceCalib(int dev)
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(dev, ZOLT_GET_VCA_LF_CALIB, kLead, b));
        return b;
    }
    // Asks through the current login, so it describes the device bound last.
    VcaTrackMode DeviceTrackMode()
    {
        VcaTrackMode t{};
        EXPECT_TRUE(ZOLT_GetTrackMode(m_login, kLead, &t));
        return t;
    }
    void PutDomePosition(std::uint16_t pan, std::uint16_t tilt, std::uint16_t zoom)
    {
        // The position block is four 16-bit words: pan lies in bytes 2 and 3, tilt in 4 and 5,
        // zoom in 6 and 7. The tests that read it back rely on these offsets.
        const std::uint16_t w[4] = {1, pan, tilt, zoom};
        std::vector<std::uint8_t> b(8);
        std::memcpy(b.data(), w, 8);
        ASSERT_TRUE(m_emu.PutBlock(m_dev, ZOLT_GET_PTZPOS, kDome, b));
    }
    // Chooses the dome as follow channel through the chooser.
    void ChooseFollow(int channel)
    {
        // Goes through the real dialog, so the page receives the channel the way it does from a
        // user, including the start of the follow view.
        CChooseSlaveChan dlg(m_page.get(), m_page.get());
        dlg.ChannelEdit()->setText(QString::number(channel));
        dlg.OnBnClickedOk();
    }
    // Pairs n points: a click in the lead view, the dome turned, "set as point".
    void PairPoints(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The dome moves after the click, so the stored position is right only if the page
            // reads it later than the click. Point i gets pan 100 * (i + 1) and tilt 20 + i, which
            // makes a swapped or stale row visible.
            m_page->OnLeadClick(QPoint(40 + 60 * i, 30 + 50 * i));
            ASSERT_NO_FATAL_FAILURE(PutDomePosition(std::uint16_t(100 * (i + 1)), std::uint16_t(20 + i), 2));
            m_page->OnBnClickedBtnSetPoint();
        }
    }
    // With no box recorded it gives an empty string, so tests can also compare with QString() to
    // say that nothing was shown.
    QString LastBox() const { return m_boxes.Boxes().isEmpty() ? QString() : m_boxes.Boxes().last().text; }
    QString Row(int row, int col) const { return m_page->PointList()->topLevelItem(row)->text(col); }
    void SaveGrab(const char* name)
    {
        m_page->show();
        m_page->grab().save(QDir(GrabDir()).filePath(QString::fromLatin1(name)));
    }

    // Members are destroyed in reverse order: the host outlives the page it carries, and the
    // recorder, declared first, is still there when the others go.
    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::vector<std::int32_t> m_logins;
    std::int32_t m_login = -1;
    int m_dev = 0;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<CLFConfigDlg> m_page;
};

// Follows one calibration along its whole way: page to device, device to file, file to a second
// page binding and on to the second device, with the bytes compared at each stop.
TEST_F(LFPage, PairedPointsAreSavedAndMoveToAnotherDeviceByFile)
{
    ChooseFollow(kDome);
    EXPECT_EQ(m_page->FollowChannel(), kDome);
    EXPECT_GE(m_page->FollowHandle(), 0);
    ASSERT_NO_FATAL_FAILURE(PairPoints(4));
    EXPECT_EQ(m_page->WorkingCalib().byPointNum, 4);
    // Row 3 is the fourth point: pan 100 * 4, tilt 20 + 3, zoom 2.
    EXPECT_EQ(Row(3, 3), QStringLiteral("(400,23,2)"));
    // The second click was at (100, 80) in a 352 by 288 view: 100 / 352 = 0.284 and 80 / 288 =
    // 0.278, both shown as 0.28. Points are kept as fractions of the picture, not pixels.
    EXPECT_EQ(Row(1, 2), QStringLiteral("(0.28,0.28)"));
    ASSERT_TRUE(m_page->SaveLFCfg()) << LastBox().toStdString();

    // The block is written on the lead channel and reads back there, also through a new binding.
    const auto saved = DeviceCalib(0);
    ASSERT_EQ(saved.size(), std::size_t(kLFCalibSize));
    VcaLFCalib back{};
    std::uint32_t got = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(m_login, ZOLT_GET_VCA_LF_CALIB, kLead, &back, kLFCalibSize, &got));
    EXPECT_EQ(Bytes(back), saved);
    // No test code set the enable byte; saving a writable number of points turns it on.
    EXPECT_EQ(back.byEnable, 1);
    EXPECT_EQ(back.byFollowChan, kDome);
    EXPECT_EQ(back.Points[2].wPan, 300);
    // Reloads the working copy from the device, so the next comparison is with what was stored and
    // not with what the page still held.
    ASSERT_TRUE(m_page->InitLFCfg());
    EXPECT_EQ(Bytes(m_page->WorkingCalib()), saved);
    EXPECT_EQ(m_page->LeadText(), QStringLiteral("%1上的通道1").arg(QString::fromStdString(m_emu.Address(0))));
    SaveGrab("lf-page-four-points.png");

    // Export, then the installer carries the file to the other device's name.
    const QString folder = LFCalibFolder();
    // Without this a file left from an earlier run could be taken for the result of the export.
    QDir(folder).removeRecursively();
    m_page->OnBnClickedBtnExport();
    EXPECT_EQ(LastBox(), RsText(1703));
    const QString fileA = m_page->CalibFilePath();
    EXPECT_EQ(QFileInfo(fileA).fileName(), QStringLiteral("%1_%2_chan1").arg(QString::fromStdString(m_emu.Address(0))).arg(m_emu.Port(0)));
    QFile f(fileA);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is the bare block with no header or conversion, so its length and content equal the
    // device's bytes.
    EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(saved.data()), int(saved.size())));
    f.close();

    ASSERT_NO_FATAL_FAILURE(Bind(1));
    // Binding reads the second device's own calibration; points of the first must not stay in the
    // working copy, or a save would write them to the wrong device.
    EXPECT_EQ(m_page->WorkingCalib().byPointNum, 0);
    m_page->OnBnClickedBtnImport();
    EXPECT_EQ(LastBox(), RsText(1701)); // no file for this device yet
    // QFile::copy does not overwrite, so this also relies on there being no file under the second
    // device's name yet. The content carries no address; the name alone ties a file to a device.
    ASSERT_TRUE(QFile::copy(fileA, m_page->CalibFilePath()));
    m_page->OnBnClickedBtnImport();
    EXPECT_EQ(LastBox(), RsText(1700));
    // Import shows in the list at once. The second device's block is compared after the explicit
    // save that follows.
    EXPECT_EQ(Row(3, 1), QStringLiteral("4"));
    ASSERT_TRUE(m_page->SaveLFCfg()) << LastBox().toStdString();
    EXPECT_EQ(DeviceCalib(1), saved);
}

TEST_F(LFPage, ImportRefusesFilesThatAreNotOneGoodBlock)
{
    ASSERT_NO_FATAL_FAILURE(PairPoints(2)); // unsaved work the refused files must not touch
    const auto before = Bytes(m_page->WorkingCalib());
    // A block that meets the checks, from which the bad ones are made. The offsets used below are
    // 0 for dwSize, 5 for byFollowChan and 8 for byPointNum.
    VcaLFCalib good{};
    good.dwSize = kLFCalibSize;
    good.byEnable = 1;
    good.byFollowChan = 2;
    good.byPointNum = 4;
    const QByteArray goodBytes(reinterpret_cast<const char*>(&good), int(sizeof good));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Changes a single byte of a copy, so a refusal can have just one cause. Writing to b detaches
    // it and leaves goodBytes as it was.
    auto patched = [&](int offset, char v) {
        QByteArray b = goodBytes;
        b[offset] = v;
        return b;
    };
    // The values sit at the edges: one byte too long, seven points where six fit, channel 17 where
    // 16 is the highest. A count of 255 would turn into -1 in a signed byte and slip under a plain
    // upper limit.
    const Case cases[] = {
        {"short", goodBytes.left(20)},
        {"empty", QByteArray()},
        {"oversize", goodBytes + QByteArray(1, '\0')},
        {"format mark", patched(0, 0x55)},
        {"seven points", patched(8, 7)},
        {"255 points", patched(8, char(0xFF))},
        {"follow channel 17", patched(5, 17)},
    };
    // QFile does not create missing folders, so the folder has to exist before the cases write
    // their files.
    ASSERT_TRUE(LFCreateFolderPath(LFCalibFolder()));
    for (const Case& c : cases) {
        QFile f(m_page->CalibFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // Otherwise the box of the previous case would satisfy the check below.
        m_boxes.Clear();
        m_page->OnBnClickedBtnImport();
        EXPECT_TRUE(LastBox().startsWith(QStringLiteral("标定配置文件无效"))) << c.what << ": " << LastBox().toStdString();
        // A refused file must be rejected before anything is copied into the working block; a
        // half-done import would destroy the two unsaved points.
        EXPECT_EQ(Bytes(m_page->WorkingCalib()), before) << c.what;
    }
    // A missing file has its own message, apart from that of an invalid one.
    QFile::remove(m_page->CalibFilePath());
    m_page->OnBnClickedBtnImport();
    EXPECT_EQ(LastBox(), RsText(1701));
    EXPECT_EQ(Bytes(m_page->WorkingCalib()), before);
}

// The address becomes part of a file name, so separators, parent folders, leading dots and blanks
// must lead to no name at all instead of a cleaned-up one.
TEST(LFCalibFile, NamesComeOnlyFromAnAddress)
{
    struct Case {
        const char* address;
        const char* name; // empty: refused
    };
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5_8000_chan3"},
        {"cam-7.site", "cam-7.site_8000_chan3"},
        {"", ""},
        {"..", ""},
        {"../etc/passwd", ""},
        {"1.2.3.4/x", ""},
        {"a\\b", ""},
        {".hidden", ""},
        {"1.2..3", ""},
        {"a b", ""},
    };
    for (const Case& c : cases) {
        char field[16] = {};
        // Mirrors the fixed 16-byte address field of the login record. strncpy fills the rest with
        // zeros, and the longest case here has 13 characters, so these stay terminated.
        std::strncpy(field, c.address, sizeof field);
        // QString compares null and empty as equal, so either counts as refused.
        EXPECT_EQ(LFCalibFileName(field, 8000, 3), QString::fromLatin1(c.name)) << c.address;
    }
    // An address that fills its field has no terminator: only its 16 bytes count.
    char full[17] = "1234567890123456";
    // Puts a slash where the terminator was. Reading a 17th byte would make the name be refused or
    // come out longer.
    full[16] = '/';
    EXPECT_EQ(LFCalibFileName(full, 1, 1), QStringLiteral("1234567890123456_1_chan1"));
}

TEST(LFCalibFile, WriteReplacesOnlyAWholeFileAndMakesItsFolder)
{
    const QString folder = vpaths::Join(vpaths::DataDir(), QStringLiteral("a/b/LFCfg"));
    // The modes checked below mean something only if this test makes the folders itself.
    ASSERT_FALSE(QFileInfo::exists(folder));
    // With mask 022, default creation would give 0755 folders and 0644 files. The expected 0700
    // and 0600 must therefore come from the writing code and not from the environment.
    const mode_t oldMask = ::umask(022);
    ASSERT_TRUE(LFCreateFolderPath(folder));
    EXPECT_TRUE(LFCreateFolderPath(folder)); // present already
    VcaLFCalib c{};
    c.dwSize = kLFCalibSize;
    c.byPointNum = 5;
    c.byRes2[1] = 0x7E; // reserved bytes travel too
    const QString path = vpaths::Join(folder, QStringLiteral("x_1_chan1"));
    // The result is kept and asserted after the mask is put back, because a failing ASSERT leaves
    // the test at once.
    const LFFileResult written = LFWriteCalibFile(path, c);
    ::umask(oldMask);
    ASSERT_EQ(written, LFFileResult::Ok);
    // A device's configuration: the folders made for it and the file are the user's alone.
    for (const char* level : {"a", "a/b", "a/b/LFCfg"})
        EXPECT_EQ(vtest::FileMode(vpaths::Join(vpaths::DataDir(), QString::fromLatin1(level))), 0700) << level;
    EXPECT_EQ(vtest::FileMode(path), 0600);
    EXPECT_EQ(QFileInfo(path).size(), qint64(kLFCalibSize));
    VcaLFCalib back{};
    ASSERT_EQ(LFReadCalibFile(path, back), LFFileResult::Ok);
    EXPECT_EQ(Bytes(back), Bytes(c));
    // A folder where the file should be: the write fails and leaves it alone; nothing else is left.
    const QString blocked = vpaths::Join(folder, QStringLiteral("y_1_chan1"));
    // A folder cannot be replaced by a file, which forces a failure at the target name.
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_NE(LFWriteCalibFile(blocked, c), LFFileResult::Ok);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // Only the earlier file may remain: a failed write has to take away whatever helper file it
    // made.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("x_1_chan1")});
    // A file where the folder should be.
    EXPECT_FALSE(LFCreateFolderPath(vpaths::Join(path, QStringLiteral("sub"))));
}

TEST_F(LFPage, ExportMakesTheFolderInTheDataFolder)
{
    const QString folder = LFCalibFolder();
    EXPECT_TRUE(folder.startsWith(vpaths::DataDir()));
    // Starts without the folder, so the export has to create it.
    QDir(folder).removeRecursively();
    m_page->OnBnClickedBtnExport();
    EXPECT_EQ(LastBox(), RsText(1703));
    EXPECT_EQ(QFileInfo(m_page->CalibFilePath()).size(), qint64(kLFCalibSize));
    // The folder cannot be made when a file holds its name.
    QDir(folder).removeRecursively();
    // A plain file under the folder's name makes creating the folder fail. This gives message
    // 1702, where success gives 1703.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_page->OnBnClickedBtnExport();
    EXPECT_EQ(LastBox(), RsText(1702));
    // Frees the name again, or later exports into this data folder would fail too.
    QFile::remove(folder);
}

// A save takes either no points at all or four to six. Three points are refused here, and the
// emptied list is accepted.
TEST_F(LFPage, SaveWritesOnlyWritableCounts)
{
    // A track mode the page must not write when there is no calibration.
    VcaTrackMode marker{};
    // The mark sits in a reserved byte, which a freshly filled track mode record would wipe.
    marker.byRes3[0] = 0x5A;
    ASSERT_TRUE(ZOLT_SetTrackMode(m_login, kLead, &marker));
    ASSERT_TRUE(m_page->InitLFCfg());
    ASSERT_NO_FATAL_FAILURE(PairPoints(3));
    // Taken after pairing, so the comparison below shows that the refused save sent no block.
    const auto device = DeviceCalib(0);
    EXPECT_FALSE(m_page->SaveLFCfg());
    EXPECT_EQ(LastBox(), RsText(2567));
    EXPECT_EQ(DeviceCalib(0), device);
    // The enable byte must not stay set after a refusal, or the working copy would claim a
    // calibration that the device does not have.
    EXPECT_EQ(m_page->WorkingCalib().byEnable, 0);
    // Testing has the same lower limit as saving, but its own message.
    m_page->OnBnClickedBtnTestCalib();
    EXPECT_EQ(LastBox(), QStringLiteral("标定不能小于4组或者大于6组！"));
    EXPECT_FALSE(m_page->IsTestRunning());

    // Clearing goes from the last point only; the last one gone turns the calibration off.
    m_page->PointList()->setCurrentItem(m_page->PointList()->topLevelItem(0));
    m_page->OnBnClickedBtnClearPoint();
    EXPECT_EQ(LastBox(), RsText(1697));
    EXPECT_EQ(m_page->WorkingCalib().byPointNum, 3);
    // Last to first, since a row can be cleared only while it is the last one. Points are stored
    // without gaps, so the count alone says which slots are in use.
    for (int row : {2, 1, 0}) {
        m_page->PointList()->setCurrentItem(m_page->PointList()->topLevelItem(row));
        m_page->OnBnClickedBtnClearPoint();
    }
    EXPECT_EQ(m_page->WorkingCalib().byPointNum, 0);
    EXPECT_EQ(Row(0, 1), QString());
    // Zero points is a valid save: it is how a calibration is switched off on the device.
    ASSERT_TRUE(m_page->SaveLFCfg());
    VcaLFCalib cleared{};
    std::memcpy(&cleared, DeviceCalib(0).data(), kLFCalibSize);
    EXPECT_EQ(cleared.byEnable, 0);
    const auto bytes = Bytes(cleared);
    // The first 8 bytes hold the size, enable and follow channel fields; the 148 after them must
    // be zero, so no old coordinates stay on the device behind a count of 0.
    EXPECT_EQ(std::count(bytes.begin() + 8, bytes.end(), 0), 148);
    EXPECT_EQ(DeviceTrackMode().byRes3[0], 0x5A);
}

// The count byte comes from the device and can be larger than the array. Reading, listing,
// clicking, drawing and saving each have to keep to the six slots on their own.
TEST_F(LFPage, CountsFromTheDeviceNeverReachBeyondSixSlots)
{
    VcaLFCalib big{};
    big.dwSize = kLFCalibSize;
    big.byEnable = 1;
    big.byFollowChan = kDome;
    big.byPointNum = 200;
    for (int i = 0; i < kLFMaxPoints; ++i) {
        big.Points[i].fX = 0.1f * float(i + 1);
        big.Points[i].fY = 0.1f * float(i + 1);
    }
    // Put straight into the emulator, because the page refuses to save such a count.
    ASSERT_TRUE(m_emu.PutBlock(0, ZOLT_GET_VCA_LF_CALIB, kLead, Bytes(big)));
    ASSERT_TRUE(m_page->InitLFCfg());
    EXPECT_EQ(m_page->PointList()->topLevelItemCount(), kLFMaxPoints);
    EXPECT_EQ(Row(5, 1), QStringLiteral("6"));
    m_page->OnLeadClick(QPoint(10, 10)); // no seventh place
    EXPECT_FALSE(m_page->HasPendingPoint());
    m_page->OnBnClickedBtnSetPoint();
    // The odd count is kept as received and not corrected. Code that loops over the points must
    // therefore limit itself to kLFMaxPoints and not trust byPointNum.
    EXPECT_EQ(m_page->WorkingCalib().byPointNum, 200);
    QImage img(CLFConfigDlg::kViewWidth, CLFConfigDlg::kViewHeight, QImage::Format_RGB32);
    // A known background, so a red pixel can come only from the drawing.
    img.fill(Qt::black);
    {
        // The block ends the painter before the image is read.
        QPainter p(&img);
        m_page->DrawLead(p);
    }
    // Point six lies at 0.6 of both sides: 352 * 0.6 = 211.2 and 288 * 0.6 = 172.8, cut to pixel
    // (211, 172).
    EXPECT_EQ(QColor(img.pixel(int(352 * 0.6f), int(288 * 0.6f))), QColor(Qt::red)); // the sixth cross
    EXPECT_FALSE(m_page->SaveLFCfg());
    EXPECT_EQ(LastBox(), RsText(2567));
}

// A save makes two writes, the calibration block and then the track mode. The saved copy may
// change only when both succeed, since it stands for what the page knows to be on the device.
TEST_F(LFPage, FailedWriteKeepsTheEnableAndTheSavedCopy)
{
    ChooseFollow(kDome);
    ASSERT_NO_FATAL_FAILURE(PairPoints(4));
    const auto savedBefore = Bytes(m_page->SavedCalib());
    // A raw reply answers one matching request and is then used up, which is why the last save
    // below succeeds without removing it.
    vemu::CRawReply fail;
    fail.onlyCommand = tvwire::kSetConfig;
    fail.status = ZOLT_ERR_NOSUPPORT;
    m_emu.SetRawReply(0, fail);
    EXPECT_FALSE(m_page->SaveLFCfg());
    EXPECT_EQ(LastBox(), SdkErrorText(ZOLT_ERR_NOSUPPORT));
    // The enable byte is set for the write and has to be taken back when the write fails.
    EXPECT_EQ(m_page->WorkingCalib().byEnable, 0);
    EXPECT_EQ(Bytes(m_page->SavedCalib()), savedBefore);
    // The track mode write failing after the block: the save fails, the saved copies stay.
    vemu::CRawReply failTrack;
    failTrack.onlyCommand = tvwire::kSetPtzRecord;
    failTrack.status = ZOLT_ERR_NOSUPPORT;
    m_emu.SetRawReply(0, failTrack);
    EXPECT_FALSE(m_page->SaveLFCfg());
    EXPECT_EQ(Bytes(m_page->SavedCalib()), savedBefore);
    // Byte 4 is the enable byte. The device is now ahead of the saved copy, and repeating the save
    // brings the two together.
    EXPECT_EQ(DeviceCalib(0)[4], 1); // the block itself did go
    ASSERT_TRUE(m_page->SaveLFCfg());
    EXPECT_EQ(Bytes(m_page->SavedCalib()), DeviceCalib(0));
}

TEST_F(LFPage, LeavingThePageEndsATestAndGivesTheDomeItsTracking)
{
    ChooseFollow(kDome);
    ASSERT_NO_FATAL_FAILURE(PairPoints(4));
    // Tracking is saved as on, so there is a state that the test run has to give back.
    m_page->WorkingTrackMode().byTrackMode = 1;
    ASSERT_TRUE(m_page->SaveLFCfg());
    ASSERT_TRUE(m_page->InitLFCfg());
    EXPECT_TRUE(m_page->IsTrackChecked());
    // The first round restores tracking and leaves the device in mode 1, which the second round
    // needs as its starting state.
    for (bool failRestore : {false, true}) {
        m_page->ShowPage(true);
        m_page->OnBnClickedBtnTestCalib();
        ASSERT_TRUE(m_page->IsTestRunning());
        // Starting the test switches the device's tracking off, so that the clicks alone move the
        // dome.
        EXPECT_EQ(DeviceTrackMode().byTrackMode, 0);
        // A click in the lead picture steers the dome while the test runs.
        m_page->OnLeadClick(QPoint(176, 144));
        std::vector<std::uint8_t> pos;
        ASSERT_TRUE(m_emu.GetBlock(0, ZOLT_GET_PTZPOS, kDome, pos));
        // The shift binds tighter than the or: bytes 2 and 3 are joined low byte first into the
        // pan word.
        EXPECT_EQ(pos[2] | pos[3] << 8, 1800);
        // Drops earlier boxes, so the checks below speak of leaving the page alone.
        m_boxes.Clear();
        // Set only now, because starting the test writes the track mode with the same command and
        // would have used up the reply.
        if (failRestore) {
            vemu::CRawReply fail;
            fail.onlyCommand = tvwire::kSetPtzRecord;
            fail.status = ZOLT_ERR_NETWORK_FAIL_CONNECT;
            m_emu.SetRawReply(0, fail);
        }
        m_page->ShowPage(false);
        EXPECT_FALSE(m_page->IsTestRunning());
        if (failRestore) {
            EXPECT_EQ(LastBox(), RsText(1630));
            EXPECT_EQ(DeviceTrackMode().byTrackMode, 0);
            // The tick follows the device and not the wish: tracking stayed off there, so the page
            // must not show it as on.
            EXPECT_FALSE(m_page->IsTrackChecked());
        } else {
            EXPECT_TRUE(m_boxes.Boxes().isEmpty());
            EXPECT_EQ(DeviceTrackMode().byTrackMode, 1);
            EXPECT_TRUE(m_page->IsTrackChecked());
        }
    }
}

TEST_F(LFPage, HomeAndSelectZoomActOnTheFollowDome)
{
    ChooseFollow(kDome);
    ASSERT_NO_FATAL_FAILURE(PutDomePosition(500, 300, 4));
    // The answer depends on the track mode in the working copy: box 1705 with mode 0, box 1704
    // with mode 1, although the change was not saved.
    m_page->OnBnClickedBtnHome();
    EXPECT_EQ(LastBox(), RsText(1705));
    m_page->WorkingTrackMode().byTrackMode = 1;
    m_page->OnBnClickedBtnHome();
    EXPECT_EQ(LastBox(), RsText(1704));
    struct Drag {
        QPoint from, to;
        int zoom; // the dome doubles the zoom for codes 1 and 2, halves it for 3 and 4
    };
    // The cases build on each other, so their order matters. From the starting zoom 4 the dome
    // goes 8, 16, 8, 4, 8.
    const Drag drags[] = {
        {{300, 250}, {100, 50}, 8},  // lower right to upper left: code 1
        {{100, 250}, {300, 50}, 16}, // left to right, upwards: code 2
        {{300, 50}, {100, 250}, 8},  // right to left, downwards: code 3
        {{100, 50}, {300, 250}, 4},  // code 4
        {{176, 144}, {176, 144}, 8}, // a plain click: code 1
    };
    for (const Drag& d : drags) {
        m_page->OnFollowMouse(QEvent::MouseButtonPress, Qt::LeftButton, d.from);
        m_page->OnFollowMouse(QEvent::MouseMove, Qt::LeftButton, d.to);
        bool dragging = false;
        // The frame keeps the start and end as dragged, without sorting the corners, since the
        // direction decides between zooming in and out.
        EXPECT_EQ(m_page->ZoomFrame(&dragging), QRect(d.from, d.to));
        EXPECT_TRUE(dragging);
        m_page->OnFollowMouse(QEvent::MouseButtonRelease, Qt::NoButton, d.to);
        std::vector<std::uint8_t> pos;
        ASSERT_TRUE(m_emu.GetBlock(0, ZOLT_GET_PTZPOS, kDome, pos));
        EXPECT_EQ(pos[6] | pos[7] << 8, d.zoom);
        // A QRect from two equal points is 1 by 1 and differs from a default QRect(), so the reset
        // value is spelled out.
        EXPECT_EQ(m_page->ZoomFrame(&dragging), QRect(QPoint(0, 0), QPoint(0, 0)));
        EXPECT_FALSE(dragging);
    }
}

TEST_F(LFPage, FollowChannelChooser)
{
    struct Case {
        const char* text;
        bool accepted;
        int follow;
    };
    // The device names its dome as the follow channel, and the follow view starts on it.
    EXPECT_EQ(m_page->FollowChannel(), kDome);
    EXPECT_GE(m_page->FollowHandle(), 0);
    EXPECT_EQ(m_page->FollowText(), QStringLiteral("%1上的通道%2").arg(QString::fromStdString(m_emu.Address(0))).arg(kDome));
    // Channel 0 is accepted, but the device has no video there.
    const Case cases[] = {{"17", false, kDome}, {"-1", false, kDome}, {"x", false, kDome}, {"0", true, 0}, {"2", true, 2}, {"2", true, 2}};
    // The refused texts come first and must leave the dome selected; the accepted ones then change
    // the state for the next case.
    for (const Case& c : cases) {
        m_boxes.Clear();
        CChooseSlaveChan dlg(m_page.get(), m_page.get());
        // A new chooser starts from the page's current channel, so confirming it unchanged keeps
        // the selection.
        EXPECT_EQ(dlg.ChannelEdit()->text(), QString::number(m_page->FollowChannel()));
        EXPECT_EQ(RsFindCtrl<QLineEdit>(&dlg, CChooseSlaveChan::IDC_ADDRESS)->text(),
                  QString::fromStdString(m_emu.Address(0)));
        dlg.ChannelEdit()->setText(QString::fromLatin1(c.text));
        dlg.OnBnClickedOk();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.text;
        // Refused input gives the range message. Channel 0 passes the range check and then fails
        // at the preview, so the choice stands and the message is another one.
        const QString box = !c.accepted ? QStringLiteral("通道范围为0~16！")
                            : c.follow == 0 ? QStringLiteral("预览从摄像机通道失败")
                                            : QString();
        EXPECT_EQ(LastBox(), box) << c.text;
        EXPECT_EQ(m_page->FollowChannel(), c.follow) << c.text;
        EXPECT_EQ(m_page->FollowText(), QStringLiteral("%1上的通道%2").arg(QString::fromStdString(m_emu.Address(0))).arg(c.follow));
    }
    // The view that failed on channel 0 runs again after choosing 2, and choosing 2 a second time
    // does not lose it.
    EXPECT_GE(m_page->FollowHandle(), 0);
}

TEST_F(LFPage, LinkageKeys)
{
    // Reads the key from the device anew on each call, independent of what the dialog shows.
    auto key = [&](std::uint32_t k) {
        int v = 0;
        EXPECT_TRUE(ZOLT_GetBehaviorParamKey(m_login, kLead, k, &v));
        return v;
    };
    // A common start value of 1 differs from the values saved later (3, 0, 0 and 4), so both a
    // write and a missing write can be seen.
    for (std::uint32_t k : {23u, 24u, 25u, 26u})
        ASSERT_TRUE(ZOLT_SetBehaviorParamKey(m_login, kLead, k, 1));
    {
        CLFParamKeyDlg dlg(m_page.get(), m_login, kLead, m_page.get());
        auto* limit = RsFindCtrl<QCheckBox>(&dlg, CLFParamKeyDlg::IDC_TIME_LIMIT);
        auto* time = RsFindCtrl<QSlider>(&dlg, CLFParamKeyDlg::IDC_TIME_SLIDER);
        EXPECT_TRUE(limit->isChecked());
        EXPECT_TRUE(time->isEnabled());
        dlg.OnDefaultKey(1); // unticks the limit; the threshold stays enabled until the box is clicked
        EXPECT_FALSE(limit->isChecked());
        EXPECT_TRUE(time->isEnabled());
        // The X slider belongs to key 25 and the Y slider to key 26, as the reads after the save
        // show.
        RsFindCtrl<QSlider>(&dlg, CLFParamKeyDlg::IDC_X_SLIDER)->setValue(0);
        RsFindCtrl<QSlider>(&dlg, CLFParamKeyDlg::IDC_Y_SLIDER)->setValue(4);
        // Key 24 cannot be written: its box shows the device's value again, 25 and 26 are not tried.
        vemu::CRawReply fail;
        fail.onlyCommand = tvwire::kSetBehaviorKey;
        fail.status = ZOLT_ERR_NOSUPPORT;
        // The reply meets key 24 and not 23: the time threshold still holds the value that was
        // read, so nothing is sent for it.
        m_emu.SetRawReply(0, fail);
        EXPECT_FALSE(dlg.SaveParamKeys());
        EXPECT_EQ(LastBox(), RsText(2553));
        EXPECT_TRUE(limit->isChecked());
        EXPECT_EQ(key(24), 1);
        EXPECT_EQ(key(25), 1);
        EXPECT_EQ(key(26), 1);
        // The threshold now differs from the device, and the limit has to be unticked again
        // because the failed save had put the device's value back.
        time->setValue(3);
        limit->setChecked(false);
        ASSERT_TRUE(dlg.SaveParamKeys());
        // Restoring goes back to the last saved values. A 3 and not the original 1 shows that the
        // successful save renewed them.
        dlg.OnRestoreAll();
        EXPECT_EQ(time->value(), 3);
    }
    EXPECT_EQ(key(23), 3);
    EXPECT_EQ(key(24), 0);
    EXPECT_EQ(key(25), 0);
    EXPECT_EQ(key(26), 4);

    // The first key cannot be read: its slider shows the lower end, the others their defaults, and
    // a save writes none of the keys it did not read.
    vemu::CRawReply failRead;
    failRead.onlyCommand = tvwire::kGetBehaviorKey;
    failRead.status = ZOLT_ERR_NOSUPPORT;
    // Set before the dialog is made, because its constructor reads the keys.
    m_emu.SetRawReply(0, failRead);
    CLFParamKeyDlg dlg(m_page.get(), m_login, kLead, m_page.get());
    EXPECT_FALSE(dlg.WasRead(0));
    // -1 marks a key without a known value; the slider shows 0 because it cannot show -1.
    EXPECT_EQ(dlg.Current(0), -1);
    EXPECT_EQ(RsFindCtrl<QSlider>(&dlg, CLFParamKeyDlg::IDC_TIME_SLIDER)->value(), 0);
    // The device holds 0 for this key. The slider stands at its default 2 because reading stopped
    // at the first failure.
    EXPECT_EQ(RsFindCtrl<QSlider>(&dlg, CLFParamKeyDlg::IDC_X_SLIDER)->value(), 2);
    m_boxes.Clear();
    // With nothing read there is nothing to write, and that counts as success. Writing the sliders
    // instead would replace the 3 in key 23 with 0 and the 0 in key 25 with 2.
    EXPECT_TRUE(dlg.SaveParamKeys());
    EXPECT_EQ(key(23), 3);
    EXPECT_EQ(key(24), 0);
    EXPECT_EQ(key(25), 0);
    EXPECT_EQ(key(26), 4);
}

TEST_F(LFPage, ReadFailureDisablesTheWorkAndStartsNoView)
{
    vemu::CRawReply fail;
    fail.onlyCommand = tvwire::kGetConfig;
    fail.status = ZOLT_ERR_NOSUPPORT;
    m_emu.SetRawReply(0, fail);
    // Without the device's calibration the page has no valid base to edit, so both views stay
    // closed (negative handles) and the controls that would change or export it are disabled.
    EXPECT_FALSE(m_page->InitLFCfg());
    EXPECT_EQ(LastBox(), QStringLiteral("获取主从跟踪机标定信息失败(%1)").arg(ErrorTextAt(ZOLT_ERR_NOSUPPORT)));
    EXPECT_LT(m_page->LeadHandle(), 0);
    EXPECT_LT(m_page->FollowHandle(), 0);
    for (int id : {int(CLFConfigDlg::IDC_SET_POINT), int(CLFConfigDlg::IDC_EXPORT), int(CLFConfigDlg::IDC_TRACK), 1400})
        EXPECT_FALSE(RsFindCtrl<QWidget>(m_page.get(), id)->isEnabled()) << id;
    // The failing reply is used up, so resuming reads the calibration again and starts the lead
    // view.
    ASSERT_TRUE(m_page->ResumeLFCfg());
    EXPECT_GE(m_page->LeadHandle(), 0);
}

} // namespace
