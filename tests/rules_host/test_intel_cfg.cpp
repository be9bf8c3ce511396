// The host window of the rule library: the login record it fills, device and channel mode against
// emulated devices put into the store as the demo does, a region node and a missing device, and
// the library's teardown leaving the program's own logins alone.
#include "DemoSetup.h"
#include "Device.h"
#include "DeviceManager.h"
#include "IChanCfgDlg.h"
#include "IntelCfgDlg.h"
#include "RgnUnitManager.h"
#include "RsGlobals.h"
#include "RulesmithDlg.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "emulator.h"
#include "rulesmith.h"

#include <gtest/gtest.h>
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <cstring>

namespace {

// The account here has to match the user and password StartDevices registers, so change both
// together. Devices in one emulator are told apart by name, and by the last MAC byte the caller
// picks.
vemu::CDeviceSpec Dev(const char* name, int type, std::uint8_t macLast, int channels)
{
    vemu::CDeviceSpec s;
    s.name = name;
    s.type = type;
    s.serial = std::string("ZEV-TEST-") + name;
    s.mac = {0x00, 0x40, 0x48, 0x6b, 0x00, macLast};
    s.accounts = {{"admin", "host-pw"}};
    s.analogChannels = channels;
    return s;
}

// VISAGIO_GRAB_DIR wins when set; otherwise the pictures go to visagio-grabs under the temporary
// directory. The directory is created here because saving a picture does not create missing ones.
QString GrabDir()
{
    QString dir = qEnvironmentVariable("VISAGIO_GRAB_DIR");
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("visagio-grabs"));
    QDir().mkpath(dir);
    return dir;
}

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(ZOLT_Init());
        ASSERT_TRUE(theApp.OpenDatabases());
    }
    void TearDown() override
    {
        // These managers are process-wide rather than members of the fixture, so they are dropped
        // to keep one test's devices out of the next. They go while the emulator and the ZOLT
        // library are still up.
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
        CSysSetting::DestroyInstance();
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Fatal assertions only return from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void StartDevices(const std::vector<vemu::CDeviceSpec>& specs)
    {
        for (const auto& s : specs)
            ASSERT_GE(m_emu.AddDevice(s), 0);
        std::string error;
        ASSERT_TRUE(m_emu.Start(&error)) << error;
        std::vector<vdemo::CDemoDevice> devices;
        for (int i = 0; i < m_emu.DeviceCount(); ++i) {
            vdemo::CDemoDevice d;
            // Index i pairs a spec with the emulator's device, which relies on devices being
            // numbered in the order they were added. Call this once per test, since a second call
            // would shift the numbers.
            d.strName = QString::fromStdString(specs[size_t(i)].name);
            d.strAddress = QString::fromStdString(m_emu.Address(i));
            d.nPort = m_emu.Port(i);
            d.strUser = QStringLiteral("admin");
            d.strPassword = QStringLiteral("host-pw");
            devices.push_back(d);
        }
        QStringList log;
        const vdemo::Result r = vdemo::SetupDemo(devices, &log);
        ASSERT_TRUE(r == vdemo::RESULT_DONE || r == vdemo::RESULT_SKIPPED) << log.join('\n').toStdString();
    }
    // The port links an emulator index to the stored device, so this works while the emulated
    // devices listen on different ports. Returns null when the store has no match.
    CDevicePtr DeviceAt(int dev)
    {
        for (const CDevicePtr& d : CDeviceManager::GetInstance()->GetAllDevices())
            if (d->GetDevPort() == m_emu.Port(dev))
                return d;
        return nullptr;
    }
    // The monitoring point of a device's channel number, -1 when none.
    int UnitOf(int dev, int channel)
    {
        CDevicePtr d = DeviceAt(dev);
        if (!d)
            return -1;
        std::vector<CChannelPtr> channels;
        CRgnUnitManager::GetInstance()->GetAllChannels(channels);
        // Channel numbers repeat from device to device, so the device ID has to match too. The ID
        // returned is what the dialog takes as m_nRgnUnitID.
        for (const CChannelPtr& c : channels)
            if (c->GetDevID() == d->GetDevID() && c->GetChanIndex() == channel)
                return c->GetChanID();
        return -1;
    }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
};

} // namespace

TEST(HostRecord, TextsFitTheirFieldsAsGbkBytes)
{
    struct Case {
        QString user, password;
        std::string userBytes, passwordBytes;
    };
    // 31 bytes is the longest user name that fits and 15 the longest password. The second case
    // overruns both: 34 letters are cut to 31 and 19 digits to 15.
    const std::string user31(31, 'u');
    const Case cases[] = {
        {QString::fromStdString(user31), QStringLiteral("123456789012345"), user31, "123456789012345"},
        {QString::fromStdString(user31 + "xyz"), QStringLiteral("1234567890123456789"), user31, "123456789012345"},
        {QStringLiteral("管理员"), QStringLiteral("密码12"), vtext::ToGbk(QStringLiteral("管理员")),
         vtext::ToGbk(QStringLiteral("密码12"))},
        // Eight characters of two bytes fit 15 bytes as seven: never half a character.
        {QStringLiteral("admin"), QStringLiteral("一二三四五六七八"), "admin", vtext::ToGbk(QStringLiteral("一二三四五六七"))},
    };
    for (const Case& c : cases) {
        CDevicePtr p = CDevicePtr::Adopt(new CDevice);
        CDevice& dev = *p;
        dev.SetDevIP(QStringLiteral("127.0.0.1"));
        dev.SetDevPort(8123);
        dev.SetUserName(c.user);
        dev.SetPassword(c.password);
        CDeviceLoginInfo info;
        // The record starts as garbage, so the terminators and zero reserved fields checked below
        // can only come from FillLoginInfo.
        std::memset(&info, 0x5A, sizeof info);
        CIntelCfgDlg::FillLoginInfo(info, dev, 3);
        EXPECT_EQ(std::string(info.sUserName), c.userBytes);
        EXPECT_EQ(std::string(info.sPassword), c.passwordBytes);
        EXPECT_EQ(info.sUserName[31], 0);
        // The last byte must be zero even when the text ends earlier: seven two-byte characters
        // take bytes 0 to 13, leaving both 14 and 15 to be cleared.
        EXPECT_EQ(info.sPassword[15], 0);
        EXPECT_STREQ(info.sIP, "127.0.0.1");
        EXPECT_EQ(info.nChannel, 3);
        EXPECT_EQ(info.wPort, 8123);
        EXPECT_EQ(info.nRes1, 0);
        EXPECT_EQ(info.nRes2, 0);
    }
}

TEST_F(HostWindow, OpensTheLibraryInDeviceAndChannelMode)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Dev("cam", 70, 1, 2), Dev("server", 177, 2, 4)}));
    CDevicePtr cam = DeviceAt(0);
    ASSERT_TRUE(cam);
    // The program's own login of the camera.
    ASSERT_TRUE(cam->Login());
    // Kept so that the same login can be used again after the dialog has closed.
    const LONG hostLogin = cam->GetLoginID();
    ASSERT_GE(hostLogin, 0);

    {
        CIntelCfgDlg dlg;
        dlg.SetDevID(cam->GetDevID());
        dlg.m_bChanMode = FALSE;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("智能配置"));
        EXPECT_EQ(dlg.LastBindResult(), 1);
        ASSERT_NE(g_pRulesmithDlg, nullptr);
        EXPECT_TRUE(g_pRulesmithDlg->isVisible());
        EXPECT_EQ(g_pRulesmithDlg->parentWidget(), dlg.LibraryHost());
        EXPECT_GE(dlg.LibraryHost()->width(), 728);
        EXPECT_GE(dlg.LibraryHost()->height(), 690);
        // Escape inside the library's window does not close the host.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the next check already sees its effect.
        QApplication::sendEvent(g_pRulesmithDlg, &esc);
        EXPECT_TRUE(dlg.isVisible());
        dlg.grab().save(GrabDir() + QStringLiteral("/rules-host-device-mode.png"));
        dlg.EndDialog(IDOK);
        // The dialog object is still in scope here, so it is EndDialog, not the destructor, that
        // must have taken the library's window down.
        EXPECT_EQ(g_pRulesmithDlg, nullptr);
    }
    // The library's teardown left the program's login working.
    std::vector<std::uint8_t> net(sizeof(ZOLT_NETCFG));
    std::uint32_t returned = 0;
    EXPECT_TRUE(ZOLT_GetDVRConfig(hostLogin, ZOLT_GET_NETCFG, -1, net.data(), std::uint32_t(net.size()), &returned));

    // Channel 2 of the second device, the server; the same number must arrive in the library's
    // login record below.
    const int unit = UnitOf(1, 2);
    ASSERT_GE(unit, 0);
    {
        CIntelCfgDlg dlg;
        dlg.m_nRgnUnitID = unit;
        dlg.m_bChanMode = TRUE;
        dlg.show();
        EXPECT_EQ(dlg.LastBindResult(), 1);
        ASSERT_NE(g_pChanCfgDlg, nullptr);
        EXPECT_TRUE(g_pChanCfgDlg->isVisible());
        EXPECT_EQ(g_struLoginInfo.nChannel, 2);
        dlg.grab().save(GrabDir() + QStringLiteral("/rules-host-channel-mode.png"));
        dlg.EndDialog(IDOK);
    }
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

TEST_F(HostWindow, RegionsAndMissingDevicesLeaveTheLibraryUnbound)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({Dev("cam", 70, 3, 1)}));
    std::vector<CRegionPtr> regions;
    CRgnUnitManager::GetInstance()->GetAllRegions(regions);
    ASSERT_FALSE(regions.empty());
    // Counted after the setup, so that only requests made while the dialogs are open would change
    // it.
    const auto requests = m_emu.Counters(0).requests;
    // The first ID exists but names a region, not a channel; the second stands for a unit the
    // store does not have.
    for (int unit : {regions.front()->GetRegionID(), 999999}) {
        CIntelCfgDlg dlg;
        dlg.m_nRgnUnitID = unit;
        dlg.show();
        EXPECT_EQ(dlg.LastBindResult(), 0);
        // The library's windows are created even when nothing is bound; they just stay hidden.
        ASSERT_NE(g_pChanCfgDlg, nullptr);
        EXPECT_FALSE(g_pChanCfgDlg->isVisible());
        EXPECT_FALSE(g_pRulesmithDlg->isVisible());
        dlg.EndDialog(IDOK);
        EXPECT_EQ(g_pChanCfgDlg, nullptr);
    }
    {
        CIntelCfgDlg dlg;
        // Same outcome by the other route: device mode with an ID that matches no stored device.
        dlg.SetDevID(QStringLiteral("nosuchdevice8000"));
        dlg.m_bChanMode = FALSE;
        dlg.show();
        EXPECT_EQ(dlg.LastBindResult(), 0);
        dlg.EndDialog(IDOK);
    }
    EXPECT_EQ(m_emu.Counters(0).requests, requests); // the library never reached the device
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}
