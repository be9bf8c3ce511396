// The camera settings library against emulated cameras of both families: what the window shows,
// what a save writes (byte for byte), the restart after an anti-flicker change, refused models,
// failures, and the host's own logins and alarm channel through the library's clean-up. Grabs of
// every page are saved as PNG files in the build folder.
#include "CamRes.h"
#include "CameraOper.h"
#include "CamtuneWnd.h"
#include "blockstore.h"
#include "cameras.h"
#include "emulator_devices.h"
#include "wait_for.h"
#include <camtune.h>
#include <gtest/gtest.h>
#include <reelkit/reelview.h>
#include <vplat/msgbox.h>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace {

using vtest::WaitFor;

const char* const kUser = "admin";
const char* const kPassword = "cam12345";

vemu::CDeviceSpec Camera(const std::string& serial)
{
    vemu::CDeviceSpec s = emutest::Device("camera", 70, {0x00, 0x40, 0x48, 0x5c, 0x00, 0x01}, kUser, kPassword, 1);
    s.serial = serial;
    s.rebootSeconds = 600; // a restarted camera stays away for the rest of the test
    return s;
}

std::atomic<int> g_hostFaces{0};

int HostAlarm(std::int32_t command, ZOLT_ALARMER*, char*, std::uint32_t, void*)
{
    if (command == ZOLT_ALARM_FACE_SNAP)
        ++g_hostFaces;
    return 1;
}

class CamtuneEmu : public ::testing::Test {
protected:
    // Devices: 0 first family (2 outputs), 1 second family, 2 another camera, 3 first family
    // without outputs.
    void SetUp() override
    {
        vemu::SetCameraIOOutputs("ZEV-8PK315-NOIO", 0);
        vemu::CDeviceSpec a = Camera("ZEV-8PK315-000001"), b = Camera("ZEV-8PK520-000002"),
                          c = Camera("ZEV-EMU-000003"), d = Camera("ZEV-8PK315-NOIO");
        a.address = "127.0.0.61";
        b.address = "127.0.0.62";
        c.address = "127.0.0.63";
        d.address = "127.0.0.64";
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {a, b, c, d}));
        ASSERT_TRUE(ZOLT_Init()); // the host's own start-up
        g_struCameraTimeOld = CAMERA_TIME{};
    }
    void TearDown() override
    {
        LogoutCamera();
        g_struAbilitySet.Reset();
        g_bSetCameraTime = FALSE;
        ZOLT_Cleanup();
        vemu::SetCameraAbilityDocument("ZEV-8PK520-000002", "");
    }

    CAMERA_LOGIN_INFO Login(int dev) const
    {
        CAMERA_LOGIN_INFO info{};
        std::strcpy(info.sDeviceAddress, emu.Address(dev).c_str());
        info.nPort = emu.Port(dev);
        std::strcpy(info.sUserName, kUser);
        std::strcpy(info.sPassword, kPassword);
        return info;
    }

    // What the export does before its window: login and first read.
    bool Open(int dev)
    {
        if (g_lCameraLoginID != -1)
            LogoutCamera();
        CopyCameraLogin(Login(dev));
        g_struAbilitySet.Reset();
        return LoginCamera() && ReadCameraParams();
    }

    std::vector<std::uint8_t> Block(int dev, std::uint32_t get, int chan)
    {
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(emu.GetBlock(dev, get, chan, out));
        return out;
    }
    std::uint64_t Writes(int dev, std::uint32_t record) { return emu.Blocks(dev).WriteCount(record); }

    static void Grab(QWidget* w, const QString& name)
    {
        const QString dir = QStringLiteral(CAMTUNE_GRAB_DIR);
        QDir().mkpath(dir);
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }

    vemu::CEmulator emu;
    vmsgbox::CRecorder boxes;
};

QStringList TabTexts(const QTabWidget& t)
{
    QStringList l;
    for (int i = 0; i < t.count(); ++i)
        l << t.tabText(i);
    return l;
}

TEST_F(CamtuneEmu, FirstFamilyShowsItsFourPagesWithTheCamerasValues)
{
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(g_nCameraFamily, CAMERA_FAMILY_315);
    CCamtuneWnd wnd;
    ASSERT_TRUE(wnd.InitDialog());
    wnd.show();
    EXPECT_EQ(TabTexts(wnd.m_tabCtrl), (QStringList{"视频参数", "闪光灯参数", "网络参数", "其他"}));
    EXPECT_FALSE(wnd.m_tabCtrl.tabIcon(3).isNull());
    EXPECT_FALSE(wnd.m_dlgCamera.IsCreated());

    // Video: the sliders hold the record's bytes and the live picture arrives.
    EXPECT_EQ(wnd.m_dlgVideo.Slider(IDC_SLD_GAIN)->value(), 30);
    EXPECT_TRUE(wnd.m_dlgVideo.Slider(IDC_SLD_GAIN)->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return wnd.m_dlgVideo.VideoView()->PaintedFrames() > 0; }));
    // Flash light: output 1 (channel 1 of the camera).
    EXPECT_EQ(FindCtrl<QComboBox>(&wnd.m_dlgFlashLight, IDC_CMB_IOOUT)->count(), 2);
    EXPECT_EQ(FindCtrl<QLineEdit>(&wnd.m_dlgFlashLight, IDC_EDT_LEAD_TIME)->text(), "100");
    EXPECT_EQ(FindCtrl<QComboBox>(&wnd.m_dlgFlashLight, IDC_CMB_IO_ACTIVE)->currentText(), "脉冲");
    // Network.
    EXPECT_EQ(FindCtrl<QLineEdit>(&wnd.m_dlgNetwork, IDC_IP_FTP_SERVER)->text(), "10.1.2.3");
    EXPECT_EQ(FindCtrl<QLineEdit>(&wnd.m_dlgNetwork, IDC_EDT_FTP_PORT)->text(), "21");
    EXPECT_EQ(FindCtrl<QComboBox>(&wnd.m_dlgNetwork, IDC_CMB_SECOND_DIR)->currentText(), "使用通道号");

    const char* const names[4] = {"video", "flashlight", "network", "other"};
    for (int i = 0; i < 4; ++i) {
        wnd.m_tabCtrl.setCurrentIndex(i);
        Grab(&wnd, QStringLiteral("camtune-family1-%1-%2").arg(i + 1).arg(QString::fromLatin1(names[i])));
    }

    // Nothing changed: Exit closes without a question and Apply writes nothing.
    wnd.ApplyAllPages();
    for (std::uint32_t record : {1067u, 1072u, 1074u, 1086u, 134u})
        EXPECT_EQ(Writes(0, record), 0u) << record;
    ASSERT_FALSE(boxes.Boxes().isEmpty());
    EXPECT_EQ(boxes.Boxes().last().text, "前端参数保存成功");
    boxes.Clear();
    wnd.reject();
    EXPECT_TRUE(boxes.Boxes().isEmpty());
    EXPECT_EQ(wnd.result(), QDialog::Rejected);
}

TEST_F(CamtuneEmu, FirstFamilyEditsRoundTripByteForByte)
{
    ASSERT_TRUE(Open(0));
    const auto io1 = Block(0, 1072, 1), io2 = Block(0, 1072, 2), fl2 = Block(0, 1074, 2);
    const auto upload = Block(0, 1086, 0), ftp = Block(0, 134, -1), video = Block(0, 1067, -1);
    CCamtuneWnd wnd;
    ASSERT_TRUE(wnd.InitDialog());
    auto& fp = wnd.m_dlgFlashLight;
    FindCtrl<QComboBox>(&fp, IDC_CMB_IOOUT)->setCurrentIndex(1);
    FindCtrl<QLineEdit>(&fp, IDC_EDT_LEAD_TIME)->setText("4321");
    FindCtrl<QComboBox>(&fp, IDC_CMB_FLASH_MODE)->setCurrentIndex(0);
    auto& np = wnd.m_dlgNetwork;
    FindCtrl<QLineEdit>(&np, IDC_EDT_FTP_PORT)->setText("2121");
    FindCtrl<QLineEdit>(&np, IDC_EDT_FTP_USER)->setText("用户");
    wnd.m_dlgVideo.Slider(IDC_SLD_BRIGHTNESS)->setValue(77);
    g_bSetCameraTime = FALSE;
    ASSERT_TRUE(wnd.ApplyAllPages());

    // Output 1's records are written back as they were; output 2's carry only the two edits.
    EXPECT_EQ(Block(0, 1072, 1), io1);
    auto want = io2;
    want[6] = 4321 & 0xFF;
    want[7] = 4321 >> 8;
    EXPECT_EQ(Block(0, 1072, 2), want);
    want = fl2;
    want[4] = 0;
    EXPECT_EQ(Block(0, 1074, 2), want);
    EXPECT_EQ(Block(0, 1086, 0), upload);
    want = ftp;
    want[24] = 2121 & 0xFF;
    want[25] = 2121 >> 8;
    const std::string gbkUser = "\xd3\xc3\xbb\xa7";
    std::memset(want.data() + 28, 0, 32);
    std::memcpy(want.data() + 28, gbkUser.data(), gbkUser.size());
    EXPECT_EQ(Block(0, 134, -1), want);
    want = video;
    want[4] = 77;
    EXPECT_EQ(Block(0, 1067, -1), want);
    EXPECT_EQ(Writes(0, 119), 0u); // the time box was not ticked
    EXPECT_EQ(boxes.Boxes().last().text, "前端参数保存成功");
    // A second save without a change writes nothing more.
    const auto writes = Writes(0, 1072);
    wnd.ApplyAllPages();
    EXPECT_EQ(Writes(0, 1072), writes);
}

TEST_F(CamtuneEmu, SecondFamilyPagesFollowTheAbilityDocument)
{
    std::string doc = vemu::DefaultCameraAbilityDocument();
    doc.replace(doc.find("<Range>0,1,2,3</Range></Mirror>"), 31, "<Range>0,1</Range></Mirror>");
    vemu::SetCameraAbilityDocument("ZEV-8PK520-000002", doc);
    ASSERT_TRUE(Open(1));
    EXPECT_EQ(g_nCameraFamily, CAMERA_FAMILY_520);
    CCamtuneWnd wnd;
    ASSERT_TRUE(wnd.InitDialog());
    wnd.show();
    EXPECT_EQ(TabTexts(wnd.m_tabCtrl), (QStringList{"视频参数", "CCD参数", "其他"}));
    EXPECT_FALSE(wnd.m_dlgFlashLight.IsCreated());
    // Day/night mode 2 ("自动"): the gain slider is off.
    EXPECT_FALSE(wnd.m_dlgVideo.Slider(IDC_SLD_GAIN)->isEnabled());
    auto* mirror = FindCtrl<QComboBox>(&wnd.m_dlgOther, IDC_CMB_MIRROR);
    EXPECT_EQ(mirror->count(), 2);
    EXPECT_TRUE(mirror->isVisibleTo(&wnd.m_dlgOther));
    EXPECT_EQ(wnd.m_dlgCamera.m_dlgExposure.m_pCmbTime->count(), 16);
    EXPECT_EQ(wnd.m_dlgCamera.m_dlgExposure.m_pCmbTime->currentText(), "20000 us");
    EXPECT_EQ(wnd.m_dlgCamera.m_dlgDayNight.m_pSld[0]->maximum(), 7);
    EXPECT_EQ(wnd.m_dlgCamera.m_dlgDayNight.m_pSld[2]->minimum(), 5);

    EXPECT_TRUE(WaitFor([&] { return wnd.m_dlgVideo.VideoView()->PaintedFrames() > 0; }));
    Grab(&wnd, "camtune-family2-1-video");
    wnd.m_tabCtrl.setCurrentIndex(1);
    const char* const subs[5] = {"whitebalance", "exposure", "wdr", "daynight", "noisereduction"};
    for (int i = 0; i < 5; ++i) {
        wnd.m_dlgCamera.TabBar()->setCurrentIndex(i);
        Grab(&wnd, QStringLiteral("camtune-family2-2-ccd-%1-%2").arg(i + 1).arg(QString::fromLatin1(subs[i])));
    }
    wnd.m_tabCtrl.setCurrentIndex(2);
    Grab(&wnd, "camtune-family2-3-other");

    // Edits on three sub-pages and the other page go into their bytes only.
    const auto video = Block(1, 1067, -1);
    wnd.m_dlgCamera.m_dlgDayNight.m_pCmbMode->setCurrentIndex(0); // "白天"
    wnd.m_dlgCamera.m_dlgNoiseReduction.m_pCmbMode->setCurrentIndex(2);
    wnd.m_dlgCamera.m_dlgNoiseReduction.m_pSld[2]->setValue(66);
    mirror->setCurrentIndex(1);
    ASSERT_TRUE(wnd.ApplyAllPages());
    auto want = video;
    want[72] = 0;
    want[108] = 2;
    want[111] = 66;
    want[118] = 1;
    EXPECT_EQ(Block(1, 1067, -1), want);
    EXPECT_TRUE(wnd.m_dlgVideo.Slider(IDC_SLD_GAIN)->isEnabled()); // after an apply with mode 0
}

TEST_F(CamtuneEmu, AntiFlickerChangeAsksAndRestartsTheCamera)
{
    ASSERT_TRUE(Open(1));
    CCamtuneWnd wnd;
    ASSERT_TRUE(wnd.InitDialog());
    FindCtrl<QComboBox>(&wnd.m_dlgOther, IDC_CMB_ANTI_FLICKER)->setCurrentIndex(1);
    boxes.QueueAnswer(IDYES);
    boxes.QueueAnswer(IDOK);
    ASSERT_TRUE(wnd.ApplyAllPages());
    ASSERT_GE(boxes.Boxes().size(), 2);
    EXPECT_EQ(boxes.Boxes()[0].text, "前端参数保存成功，部分参数需重启后才能生效，是否立即重启？");
    EXPECT_EQ(boxes.Boxes()[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(boxes.Boxes()[1].text, "设备正在重启中，请稍后操作...");
    EXPECT_EQ(Block(1, 1067, -1)[116], 1);
    EXPECT_TRUE(WaitFor([&] { return !emu.IsOnline(1); }));
}

TEST_F(CamtuneEmu, AFailedVideoWriteShowsItsFailureAndNoRestartQuestion)
{
    ASSERT_TRUE(Open(1));
    g_struVideoParam.byPowerLineFrequency = 1;
    emu.FailNextCall(1, 29);
    EXPECT_FALSE(SaveCameraParams());
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes()[0].text, "设置视频参数失败(失败原因:DVR操作失败)");
    EXPECT_EQ(g_struVideoParamOld.byPowerLineFrequency, 0); // tried again by the next save
    EXPECT_TRUE(emu.IsOnline(1));
}

TEST_F(CamtuneEmu, FailingWritesStopTheSaveWhereThePartsSay)
{
    ASSERT_TRUE(Open(0));
    // A failing upload write still writes the FTP record; the save stops before the video record.
    g_struFtpParam.dwPort = 2121;
    g_struVideoParam.byHue = 99;
    emu.FailNextCall(0, 29);
    EXPECT_FALSE(SaveCameraParams());
    EXPECT_EQ(boxes.Boxes().last().text, "设置上传SD卡信息失败(失败原因:DVR操作失败)");
    EXPECT_EQ(Writes(0, 1086), 0u);
    EXPECT_EQ(Block(0, 134, -1)[24], 2121 & 0xFF);
    EXPECT_EQ(Writes(0, 1067), 0u);
    // A failing IO output write stops at once: no flash record, no upload, no video.
    g_pIOOutParam[1].byDutyCycle = 33;
    emu.FailNextCall(0, 29);
    EXPECT_FALSE(SaveCameraParams());
    EXPECT_EQ(boxes.Boxes().last().text, "设置IO输出参数失败(失败原因:DVR操作失败)");
    EXPECT_EQ(Writes(0, 1072) + Writes(0, 1074) + Writes(0, 1086) + Writes(0, 1067), 0u);
    // The next save writes everything that is still different.
    EXPECT_TRUE(SaveCameraParams());
    EXPECT_EQ(Block(0, 1072, 2)[17], 33);
    EXPECT_EQ(Block(0, 1067, -1)[8], 99);
    EXPECT_EQ(Writes(0, 1072), 2u); // both outputs
}

TEST_F(CamtuneEmu, TimeIsWrittenOnlyWhenTickedAndValid)
{
    ASSERT_TRUE(Open(1));
    g_bSetCameraTime = TRUE;
    g_struCameraTime = CAMERA_TIME{-1, -1, -1, 9, 30, 0};
    const auto requests = emu.Counters(1).requests;
    EXPECT_FALSE(SaveCameraParams());
    EXPECT_EQ(boxes.Boxes().last().text, "设置前端时间失败(失败原因:日期或时间无效)");
    EXPECT_EQ(emu.Counters(1).requests, requests); // nothing went to the camera
    g_struCameraTime = CAMERA_TIME{2026, 3, 14, 9, 30, 0};
    EXPECT_TRUE(SaveCameraParams());
    // The camera's clock runs on from the time written.
    CAMERA_TIME now{};
    std::uint32_t returned = 0;
    ASSERT_TRUE(ZOLT_GetDVRConfig(g_lCameraLoginID, 118, -1, &now, sizeof now, &returned));
    EXPECT_EQ(std::memcmp(&now, &g_struCameraTime, 4 * sizeof(std::int32_t)), 0);
}

TEST_F(CamtuneEmu, CameraWithoutOutputsSavesTheOtherRecords)
{
    ASSERT_TRUE(Open(3));
    EXPECT_EQ(g_pIOOutParam, nullptr);
    CCamtuneWnd wnd;
    ASSERT_TRUE(wnd.InitDialog());
    EXPECT_EQ(FindCtrl<QComboBox>(&wnd.m_dlgFlashLight, IDC_CMB_IOOUT)->count(), 0);
    FindCtrl<QCheckBox>(&wnd.m_dlgNetwork, IDC_CHK_UPLOAD_SD)->click();
    ASSERT_TRUE(wnd.ApplyAllPages());
    EXPECT_EQ(Block(3, 1086, 0)[14], 0);
    EXPECT_EQ(Writes(3, 1072) + Writes(3, 1074), 0u);
}

TEST_F(CamtuneEmu, LiveSliderChangesAreTakenBackUnlessApplied)
{
    ASSERT_TRUE(Open(0));
    const auto original = Block(0, 1067, -1);
    {
        CCamtuneWnd wnd;
        ASSERT_TRUE(wnd.InitDialog());
        wnd.show();
        wnd.m_dlgVideo.Slider(IDC_SLD_SATURATION)->setValue(10);
        wnd.m_dlgVideo.OnSliderReleased();
        EXPECT_TRUE(wnd.m_dlgVideo.IsLiveChanged());
        EXPECT_EQ(Block(0, 1067, -1)[7], 10); // at once, for the live picture
        boxes.QueueAnswer(IDCANCEL);
        wnd.reject(); // asks, and Cancel keeps the window with the collected values
        EXPECT_EQ(boxes.Boxes().last().text, "参数已改变，确定退出?");
        EXPECT_TRUE(wnd.isVisible());
        EXPECT_EQ(g_struVideoParam.bySaturation, 10);
        boxes.QueueAnswer(IDOK);
        wnd.reject();
        EXPECT_FALSE(wnd.isVisible());
        wnd.DestroyWindow();
    }
    EXPECT_EQ(Block(0, 1067, -1), original); // the camera has its earlier values again

    // Applied, then changed once more: closing returns to the applied values.
    ASSERT_TRUE(Open(0));
    CCamtuneWnd wnd;
    ASSERT_TRUE(wnd.InitDialog());
    wnd.m_dlgVideo.Slider(IDC_SLD_SATURATION)->setValue(20);
    wnd.m_dlgVideo.OnSliderReleased();
    wnd.ApplyAllPages();
    EXPECT_FALSE(wnd.m_dlgVideo.IsLiveChanged());
    wnd.m_dlgVideo.Slider(IDC_SLD_SATURATION)->setValue(90);
    wnd.m_dlgVideo.OnSliderReleased();
    wnd.DestroyWindow();
    EXPECT_EQ(Block(0, 1067, -1)[7], 20);
}

TEST_F(CamtuneEmu, ExportRefusesOtherModelsAndKeepsTheLoginOpen)
{
    const CAMERA_LOGIN_INFO info = Login(2);
    EXPECT_FALSE(ZOLT_ShowCamtuneWnd(&info));
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes()[0].text, "前端参数配置失败(失败原因:只支持对人脸抓拍机设备进行配置)");
    EXPECT_NE(g_lCameraLoginID, -1);
    EXPECT_EQ(emu.Counters(2).openSessions, 1);

    CAMERA_LOGIN_INFO bad = Login(0);
    std::strcpy(bad.sPassword, "wrong");
    EXPECT_FALSE(ZOLT_ShowCamtuneWnd(&bad));
    EXPECT_EQ(boxes.Boxes().last().text, "注册设备失败(失败原因:用户名密码错误)");
    EXPECT_EQ(emu.Counters(2).openSessions, 0); // the earlier login was ended first
}

// Closes the modal window of the export once it is up, as a user pressing Exit.
void CloseWindowWhenShown()
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* wnd = qobject_cast<CCamtuneWnd*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            wnd->reject();
        }
    });
    timer->start(20);
}

TEST_F(CamtuneEmu, HostLoginAndAlarmChannelSurviveTheWindowsCleanup)
{
    g_hostFaces = 0;
    ZOLT_SetDVRMessageCallBack_V30(HostAlarm, nullptr);
    const LONG hostLogin = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), kUser, kPassword, nullptr);
    ASSERT_NE(hostLogin, -1);
    const LONG alarm = ZOLT_SetupAlarmChan_V30(hostLogin);
    ASSERT_NE(alarm, -1);

    const CAMERA_LOGIN_INFO info = Login(0);
    CloseWindowWhenShown();
    EXPECT_TRUE(ZOLT_ShowCamtuneWnd(&info));
    // A window whose device library start-up fails closes at once and cleans nothing up.
    CCamtuneWnd::s_pfnInit = [] { return 0; };
    EXPECT_TRUE(ZOLT_ShowCamtuneWnd(&info));
    CCamtuneWnd::s_pfnInit = ZOLT_Init;
    EXPECT_EQ(boxes.Boxes().last().text, "SDK初始化失败");

    emu.InjectFaceSnap(0);
    EXPECT_TRUE(WaitFor([] { return g_hostFaces > 0; }));
    std::vector<std::uint8_t> block(152);
    std::uint32_t returned = 0;
    EXPECT_TRUE(ZOLT_GetDVRConfig(hostLogin, 1067, -1, block.data(), 152, &returned));
    ZOLT_CloseAlarmChan_V30(alarm);
    ZOLT_SetDVRMessageCallBack_V30(nullptr, nullptr);
    ZOLT_Logout_V30(hostLogin);
}

TEST_F(CamtuneEmu, EachCameraShowsOnlyItsOwnAbilities)
{
    ASSERT_TRUE(Open(1));
    EXPECT_NE(g_struAbilitySet.imageMode.dwFlags, 0u);
    // The next camera's document cannot be read: nothing of the first one is offered.
    vemu::SetCameraAbilityDocument("ZEV-8PK520-000002", "<not xml");
    const CAMERA_LOGIN_INFO info = Login(1);
    CloseWindowWhenShown();
    EXPECT_TRUE(ZOLT_ShowCamtuneWnd(&info));
    EXPECT_EQ(g_struAbilitySet.imageMode.dwFlags, 0u);
    EXPECT_TRUE(g_struAbilitySet.whiteBalance.mode.empty());
}

TEST_F(CamtuneEmu, AnAbilityDocumentFillingTheWholeBufferIsReadWithinIt)
{
    std::string doc = vemu::DefaultCameraAbilityDocument();
    doc.resize(CAMERA_ABILITY_DOC_SIZE, ' '); // no terminator anywhere in the buffer
    vemu::SetCameraAbilityDocument("ZEV-8PK520-000002", doc, true);
    ASSERT_TRUE(Open(1));
    EXPECT_EQ(g_struAbilitySet.imageMode.mirror, (CAbilityList{0, 1, 2, 3}));
}

} // namespace
