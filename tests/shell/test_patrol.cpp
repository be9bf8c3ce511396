// Arming patrol and device exceptions against the in-process device emulator: the demo setup
// stores the emulator's devices, the main window logs them in and arms them, alarms reach it,
// a device that goes away is shown reconnecting and armed again when it returns, and the
// shutdown ends every thread cooperatively while alarms stream in.
#include "DemoSetup.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "VisagioDlg.h"
#include "AlarmListDlg.h"
#include "FaceListDlg.h"
#include "ImageArea.h"
#include "ShowAlarmPic.h"
#include <vplat/picture.h>
#include <vplat/text.h>
#include "emulator.h"
#include "shell_test_util.h"
#include <vplat/msgbox.h>
#include <telvane.h>
#include <QDir>
#include <QFile>
#include <functional>
#include <set>
#include <utility>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using namespace shelltest;

namespace {

vemu::CDeviceSpec Camera(const char* name, std::uint8_t macLast, int channels, int faceIntervalMs = 0)
{
    vemu::CDeviceSpec s;
    s.name = name;
    s.type = 70;
    s.serial = std::string("ZEV-TEST-") + name;
    s.mac = {0x00, 0x40, 0x48, 0x5a, 0x00, macLast};
    s.accounts = {{"admin", "cam-pw"}};
    s.analogChannels = channels;
    s.startAnalogChannel = 1;
    s.pictureWidth = 320;
    s.pictureHeight = 240;
    s.faceAlarmIntervalMs = faceIntervalMs;
    s.noFacePictureEvery = 0;
    return s;
}

class Patrol : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        ASSERT_TRUE(theApp.OpenDatabases());
        LogInAsAdmin();
    }
    void TearDown() override
    {
        m_dlg.reset();
        vmsg::SetMainWindow(0);
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        CSysSetting::DestroyInstance();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Starts the emulator with the devices and puts them into the store as the demo setup does.
    void StartDevices(const std::vector<vemu::CDeviceSpec>& specs)
    {
        for (const auto& s : specs)
            ASSERT_GE(m_emu.AddDevice(s), 0);
        std::string error;
        ASSERT_TRUE(m_emu.Start(&error)) << error;
        std::vector<vdemo::CDemoDevice> devices;
        for (int i = 0; i < m_emu.DeviceCount(); ++i) {
            vdemo::CDemoDevice d;
            d.strName = QString::fromStdString(specs[size_t(i)].name);
            d.strAddress = QString::fromStdString(m_emu.Address(i));
            d.nPort = m_emu.Port(i);
            d.strUser = QStringLiteral("admin");
            d.strPassword = QStringLiteral("cam-pw");
            devices.push_back(d);
        }
        QStringList log;
        ASSERT_EQ(vdemo::SetupDemo(devices, &log), vdemo::RESULT_DONE) << log.join('\n').toStdString();
        // A second run leaves a store that has devices alone.
        EXPECT_EQ(vdemo::SetupDemo(devices, &log), vdemo::RESULT_SKIPPED);
        ASSERT_TRUE(QFile::exists(vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml"))));
    }
    CVisagioDlg* Open()
    {
        m_dlg = std::make_unique<CVisagioDlg>();
        vmsg::SetMainWindow(m_dlg->GetSafeHwnd());
        m_dlg->show();
        return m_dlg.get();
    }
    CDevicePtr DeviceAt(int dev)
    {
        for (const CDevicePtr& d : CDeviceManager::GetInstance()->GetAllDevices())
            if (d->GetDevPort() == m_emu.Port(dev))
                return d;
        return nullptr;
    }
    bool Armed(int dev)
    {
        CDevicePtr d = DeviceAt(dev);
        return d && d->GetLoginID() >= 0 && d->GetAlarmHandle() != -1;
    }
    void End()
    {
        CSysSetting::GetInstance()->m_bNotifyQuit = 0;
        CSysSetting::GetInstance()->m_nQuitMode = 0;
        m_dlg->OnClose();
    }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::unique_ptr<CVisagioDlg> m_dlg;
};

} // namespace

TEST_F(Patrol, LogsInAndArmsEveryDeviceOnceAndAlarmsReachTheMainWindow)
{
    StartDevices({Camera("gate", 0x01, 3), Camera("hall", 0x02, 1)});
    // The demo put every channel of both devices under one region.
    std::vector<CChannelPtr> channels;
    CRgnUnitManager::GetInstance()->GetAllChannels(channels);
    EXPECT_EQ(channels.size(), 4u);

    CVisagioDlg* dlg = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0) && Armed(1); }));
    EXPECT_EQ(DeviceAt(0)->GetStatusText(), QStringLiteral("布防"));
    const auto logins = m_emu.Counters(0).logins;
    // A whole pass after this point (the one under way may have begun before): nothing is logged
    // in or armed again.
    const unsigned passes = dlg->m_nCheckPasses;
    ASSERT_TRUE(WaitFor([&] { return dlg->m_nCheckPasses >= passes + 2; }));
    EXPECT_EQ(m_emu.Counters(0).logins, logins);
    EXPECT_EQ(m_emu.Counters(0).openAlarmChannels, 1);

    m_emu.InjectFaceSnap(0);
    m_emu.InjectFaceSnap(1);
    EXPECT_TRUE(WaitFor([&] { return dlg->m_PreviewDlg.m_nFaceSnapAlarms >= 2; }));
    End();
}

TEST_F(Patrol, ADeviceThatCannotLogInIsTriedOncePerPassNotOncePerChannel)
{
    StartDevices({Camera("gate", 0x01, 3)});
    // The listed device carries a wrong password: every login is refused.
    CDevicePtr dev = DeviceAt(0);
    ASSERT_TRUE(dev);
    dev->SetPassword(QStringLiteral("wrong"));
    CVisagioDlg* dlg = Open();
    ASSERT_TRUE(WaitFor([&] { return m_emu.Counters(0).loginFailures >= 1; }));
    // The pass that tried ends (the next one comes only after the pause): one try for three channels.
    ASSERT_TRUE(WaitFor([&] { return dlg->m_nCheckPasses >= 1; }));
    EXPECT_EQ(m_emu.Counters(0).loginFailures, 1u);
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("离线"));
    // Tried again at the next pass: with the right password it is logged in and armed.
    dev->SetPassword(QStringLiteral("cam-pw"));
    EXPECT_TRUE(WaitFor([&] { return Armed(0); }));
    dev.Reset();
    End();
}

TEST_F(Patrol, ExceptionNoticesDisarmFlagAndAreIgnoredForUnknownLogins)
{
    StartDevices({Camera("gate", 0x01, 1)});
    CVisagioDlg* dlg = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0); }));
    CDevicePtr dev = DeviceAt(0);
    const LONG login = dev->GetLoginID();

    // A login id no device holds changes nothing and writes nothing.
    const QString before = LogText();
    for (DWORD type : {0x8000u, 0x8002u, 0x8006u}) {
        dlg->ProcessSDKCbException(type, 9999, 0);
    }
    EXPECT_EQ(LogText(), before);
    EXPECT_NE(dev->GetAlarmHandle(), -1);
    EXPECT_FALSE(dev->IsReconnecting());

    // A live-view failure for a handle no channel holds writes no line.
    dlg->ProcessSDKCbException(0x8003, login, 4242);
    EXPECT_FALSE(LogText().contains(QStringLiteral("预览异常")));

    // Reconnecting shows in the status text until the reconnect succeeded.
    dlg->ProcessSDKCbException(0x8006, login, dev->GetAlarmHandle());
    EXPECT_EQ(dev->GetStatusText(), QStringLiteral("重连中..."));
    dlg->ProcessSDKCbException(0x8016, login, dev->GetAlarmHandle());
    EXPECT_FALSE(dev->IsReconnecting());

    // A broken alarm channel leaves the device disarmed; the next pass arms it again.
    dlg->ProcessSDKCbException(0x8002, login, dev->GetAlarmHandle());
    EXPECT_EQ(dev->GetAlarmHandle(), -1);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("设备 gate(%1:%2)报警通道连接异常,连接中断")
                                 .arg(QString::fromStdString(m_emu.Address(0)))
                                 .arg(m_emu.Port(0))));
    EXPECT_TRUE(log.contains(QStringLiteral("正在进行报警通道重连...")));
    EXPECT_TRUE(log.contains(QStringLiteral("报警通道重连成功")));
    EXPECT_TRUE(WaitFor([&] { return dev->GetAlarmHandle() != -1; }));

    // A device the operator disarmed stays disarmed.
    dev->SetOperatorDisarmed(TRUE);
    dev->CloseAlarm();
    const unsigned passes = dlg->m_nCheckPasses;
    ASSERT_TRUE(WaitFor([&] { return dlg->m_nCheckPasses >= passes + 2; })); // a whole pass
    EXPECT_EQ(dev->GetAlarmHandle(), -1);
    EXPECT_GE(dev->GetLoginID(), 0);
    dev.Reset();
    End();
}

TEST_F(Patrol, ADeviceThatGoesAwayShowsReconnectingAndIsArmedAgainWhenItReturns)
{
    StartDevices({Camera("gate", 0x01, 1)});
    CVisagioDlg* dlg = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0); }));
    CDevicePtr dev = DeviceAt(0);
    ASSERT_TRUE(m_emu.SetOnline(0, false));
    EXPECT_TRUE(WaitFor([&] { return dev->GetStatusText() == QStringLiteral("重连中..."); }));
    ASSERT_TRUE(m_emu.SetOnline(0, true));
    EXPECT_TRUE(WaitFor([&] { return !dev->IsReconnecting() && m_emu.Counters(0).openAlarmChannels >= 1; }));
    const int before = dlg->m_PreviewDlg.m_nFaceSnapAlarms;
    m_emu.InjectFaceSnap(0);
    EXPECT_TRUE(WaitFor([&] { return dlg->m_PreviewDlg.m_nFaceSnapAlarms > before; }));
    dev.Reset();
    End();
}

// The window's thread is held (as an operator's action that takes long holds it) while captures
// and matches come: the alarm thread stores each and keeps it to be shown. Once the thread is back
// in its messages, the face list, the match list and the latest pictures hold every one as they
// would have on time, in the order they came, and the message list says so in one ordinary line.
TEST_F(Patrol, AlarmsThatCameWhileTheWindowWasBusyAreInItsListsInOrderOnceItAnswers)
{
    StartDevices({Camera("gate", 0x01, 1)});
    CVisagioDlg* dlg = Open();
    ASSERT_TRUE(WaitFor([&] { return Armed(0); }));
    CFaceListDlg* faces = dlg->m_PreviewDlg.GetFaceList();
    CAlarmListCtrl* matches = dlg->m_PreviewDlg.GetAlarmList()->GetAlarmList();
    CListCtrlEx* messages = dlg->m_PreviewDlg.GetAlarmList()->GetLogList();
    m_emu.InjectFaceSnap(0);
    ASSERT_TRUE(WaitFor([&] { return faces->GetItemCount() == 1; }));

    // Held: this thread, the window's, runs no message while the alarms come one after the other;
    // it waits only until each is stored and kept to be shown.
    CLateAlarmQueue& late = dlg->m_AlarmProcessor.GetLateAlarms();
    // A machine under load may have kept the window from the first capture in time: that earlier
    // episode has a line of its own, which is not this test's.
    const int nAdded = late.GetAddedCount();
    const QString earlier = QStringLiteral("主窗口恢复响应, %1 条报警已补充显示").arg(nAdded);
    std::vector<DWORD> captures;
    std::vector<vemu::CMatchSent> sentMatches;
    constexpr int kAlarms = 9;
    for (int i = 0; i < kAlarms; ++i) {
        if (i % 3 == 2)
            sentMatches.push_back(m_emu.InjectMatch(0));
        else
            captures.push_back(m_emu.InjectFaceSnap(0).record.dwFacePicID);
        ASSERT_TRUE(late.WaitForAdded(nAdded + i + 1, 30000)) << i;
    }
    EXPECT_EQ(faces->GetItemCount(), 1);
    EXPECT_EQ(matches->GetItemCount(), 0);

    ASSERT_TRUE(WaitFor([&] {
        return faces->GetItemCount() == 1 + int(captures.size()) && matches->GetItemCount() == int(sentMatches.size());
    }));
    // Newest first, each with its stored row and picture file.
    for (int k = 0; k < int(captures.size()); ++k) {
        const CFaceListItem* item = faces->GetItem(k);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->dwServerPicID, captures[captures.size() - 1 - std::size_t(k)]) << k;
        EXPECT_GT(item->nSnapRowID, faces->GetItem(k + 1)->nSnapRowID) << k;
        EXPECT_TRUE(QFile::exists(item->strFacePicFile)) << k;
    }
    for (int r = 0; r < matches->GetItemCount(); ++r) {
        const vemu::CMatchSent& sent = sentMatches[sentMatches.size() - 1 - std::size_t(r)];
        CMatchAlarmRecord stored;
        ASSERT_TRUE(theApp.m_ResStore.GetSnapMatchAlarmByID(int(matches->GetItemData(r)), &stored)) << r;
        EXPECT_EQ(stored.m_dwSnapFacePicID, sent.record.dwSnapFacePicID) << r;
        EXPECT_EQ(matches->GetItemText(r, 4), vtext::FromGbkField(sent.record.struPerson.sName,
                                                                  sizeof sent.record.struPerson.sName)) << r;
        EXPECT_EQ(matches->GetItemImage(r), 5) << r; // unread
    }
    // The latest pictures are those of the last match.
    const vemu::CMatchSent& last = sentMatches.back();
    EXPECT_EQ(dlg->m_PreviewDlg.GetAlarmPic()->GetCapPic()->CloneImage(),
              vpic::Decode(last.snap.data(), last.snap.size()));
    EXPECT_EQ(dlg->m_PreviewDlg.GetAlarmPic()->GetBlistPic()->CloneImage(),
              vpic::Decode(last.blacklist.data(), last.blacklist.size()));
    // One ordinary line in the message list, none of a fault about the window.
    const QString line = QStringLiteral("主窗口恢复响应, %1 条报警已补充显示").arg(kAlarms);
    int nLines = 0;
    ASSERT_TRUE(WaitFor([&] {
        nLines = 0;
        int nEarlier = 0;
        for (int r = 0; r < messages->GetItemCount(); ++r) {
            const QString text = messages->GetItemText(r, 2);
            if (text == line) {
                ++nLines;
                EXPECT_EQ(messages->GetItemImage(r), LOG_MESSAGE);
            } else if (nAdded > 0 && text == earlier && ++nEarlier == 1) {
                continue;
            } else if (text.contains(QStringLiteral("主窗口"))) {
                ADD_FAILURE() << text.toStdString();
            }
        }
        return nLines > 0;
    }));
    EXPECT_EQ(nLines, 1);
    End();
}

TEST_F(Patrol, AShutdownWhileAlarmsStreamInEndsEveryThreadWithoutATimeout)
{
    StartDevices({Camera("gate", 0x01, 2, 20), Camera("hall", 0x02, 1, 30)});
    CVisagioDlg* dlg = Open();
    ASSERT_TRUE(WaitFor([&] { return dlg->m_PreviewDlg.m_nFaceSnapAlarms >= 20; }));
    End();
    EXPECT_TRUE(dlg->IsDestroyed());
    EXPECT_EQ(dlg->m_pCheckThread, nullptr);
    // The emulator notices the closed channels on its own thread.
    EXPECT_TRUE(WaitFor([&] { return m_emu.Counters(0).openAlarmChannels == 0; }));
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("布防巡检线程结束")));
    EXPECT_TRUE(log.contains(QStringLiteral("报警处理线程结束")));
    EXPECT_FALSE(log.contains(QStringLiteral("退出超时")));
    // After the close no alarm reaches the window any more: its threads have ended and the
    // emulator has no alarm channel left, so only what is queued already could still come.
    const int after = dlg->m_PreviewDlg.m_nFaceSnapAlarms;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->m_PreviewDlg.m_nFaceSnapAlarms, after);
}

namespace {

// The demo setup against two emulated cameras, in a store and data folder emptied before each run.
class DemoSetupRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        ASSERT_TRUE(theApp.OpenDatabases());
        ASSERT_GE(m_emu.AddDevice(Camera("first", 0x21, 2)), 0);
        ASSERT_GE(m_emu.AddDevice(Camera("second", 0x22, 3)), 0);
        std::string error;
        ASSERT_TRUE(m_emu.Start(&error)) << error;
        for (int i = 0; i < m_emu.DeviceCount(); ++i) {
            vdemo::CDemoDevice d;
            d.strName = i == 0 ? QStringLiteral("first") : QStringLiteral("second");
            d.strAddress = QString::fromStdString(m_emu.Address(i));
            d.nPort = m_emu.Port(i);
            d.strUser = QStringLiteral("admin");
            d.strPassword = QStringLiteral("cam-pw");
            m_devices.push_back(d);
        }
    }
    void TearDown() override
    {
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    static QString TreePath() { return vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml")); }
    static void EmptyStore()
    {
        std::vector<CDeviceRecord> devices;
        theApp.m_ResStore.GetAllDevices(devices);
        for (const CDeviceRecord& dev : devices)
            ASSERT_TRUE(theApp.m_ResStore.DelDeviceByID(dev.m_strDevID));
        ASSERT_TRUE(theApp.m_ResStore.ClearInvalidRgnUnit({}));
        QFile::remove(TreePath());
    }

    vemu::CEmulator m_emu;
    std::vector<vdemo::CDemoDevice> m_devices;
};

} // namespace

// A run that stopped half-way left devices but no region tree file: the next run completes it,
// storing nothing twice, and only then do later runs skip.
TEST_F(DemoSetupRun, AHalfDoneRunIsCompletedByTheNextOne)
{
    struct Case {
        const char* what;
        std::function<void()> breakIt; // before the first run
        std::function<void()> mendIt;  // after it
        vdemo::Result first;
        const char* firstLine;         // in the first run's output
        int storedAgain;               // "stored as" lines of the second run
    };
    const Case cases[] = {
        {"the tree file went missing", [] {}, [] { QFile::remove(TreePath()); }, vdemo::RESULT_DONE,
         "5 monitoring point(s) in region", 0},
        {"the tree file cannot be written", [] { QDir().mkpath(TreePath()); },
         [] { QDir(TreePath()).removeRecursively(); }, vdemo::RESULT_FAILED, "RegionUnitTree.xml could not be written", 0},
        {"a device cannot be stored",
         [] {
             ExecOnResStore("CREATE TRIGGER refuse_second BEFORE INSERT ON Device WHEN NEW.DevName = 'second' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
         },
         [] { ExecOnResStore("DROP TRIGGER refuse_second;"); }, vdemo::RESULT_FAILED,
         "second: the device could not be stored", 1},
    };
    for (const Case& c : cases) {
        EmptyStore();
        c.breakIt();
        QStringList log;
        EXPECT_EQ(vdemo::SetupDemo(m_devices, &log), c.first) << c.what << ": " << log.join('\n').toStdString();
        EXPECT_FALSE(log.filter(QString::fromUtf8(c.firstLine)).isEmpty()) << c.what << ": " << log.join('\n').toStdString();
        c.mendIt();
        ASSERT_FALSE(QFile::exists(TreePath())) << c.what;
        std::vector<CDeviceRecord> devices;
        theApp.m_ResStore.GetAllDevices(devices);
        ASSERT_FALSE(devices.empty()) << c.what;

        log.clear();
        EXPECT_EQ(vdemo::SetupDemo(m_devices, &log), vdemo::RESULT_DONE) << c.what << ": " << log.join('\n').toStdString();
        EXPECT_EQ(log.filter(QStringLiteral(" stored as ")).size(), c.storedAgain) << c.what << ": " << log.join('\n').toStdString();
        EXPECT_EQ(log.last(), QStringLiteral("5 monitoring point(s) in region %1").arg(vdemo::DemoRegionName())) << c.what;
        devices.clear();
        theApp.m_ResStore.GetAllDevices(devices);
        EXPECT_EQ(devices.size(), 2u) << c.what;

        // The program's tree: one region with every channel once.
        CRgnUnitManager::DeleteInstance();
        std::vector<CRegionPtr> regions;
        CRgnUnitManager::GetInstance()->GetAllRegions(regions);
        ASSERT_EQ(regions.size(), 1u) << c.what;
        EXPECT_EQ(regions[0]->GetName(), vdemo::DemoRegionName()) << c.what;
        std::vector<CChannelPtr> channels;
        CRgnUnitManager::GetInstance()->GetAllChannels(channels);
        std::set<std::pair<QString, int>> points;
        for (const CChannelPtr& ch : channels)
            points.insert({ch->GetDevID(), ch->GetChanIndex()});
        EXPECT_EQ(channels.size(), 5u) << c.what;
        EXPECT_EQ(points.size(), 5u) << c.what;
        CRgnUnitManager::DeleteInstance();

        log.clear();
        EXPECT_EQ(vdemo::SetupDemo(m_devices, &log), vdemo::RESULT_SKIPPED) << c.what;
        EXPECT_EQ(log, QStringList{QStringLiteral("the store already has 2 device(s): nothing to do")}) << c.what;
    }
}

TEST(DemoScenario, ReadsEveryDeviceWithItsAddressPortAndFirstAccount)
{
    std::vector<vdemo::CDemoDevice> devices;
    QString error;
    ASSERT_TRUE(vdemo::ReadScenario(QStringLiteral(VISAGIO_DEMO_SCENARIO), devices, &error)) << error.toStdString();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].strName, QStringLiteral("入口人脸抓拍机"));
    EXPECT_EQ(devices[0].strAddress, QStringLiteral("127.0.0.11"));
    EXPECT_EQ(devices[0].nPort, 8000);
    EXPECT_EQ(devices[0].strUser, QStringLiteral("admin"));
    EXPECT_EQ(devices[0].strPassword, QStringLiteral("demo12345"));
    EXPECT_EQ(devices[3].strAddress, QStringLiteral("127.0.0.20"));
    EXPECT_FALSE(vdemo::ReadScenario(QStringLiteral("/nonexistent/scenario.json"), devices, &error));
}
