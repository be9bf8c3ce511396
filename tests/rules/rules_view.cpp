// Shows one window of the rule library against an emulated device, to look at it by eye (under a
// window manager, for instance). Not a test: it stays open until its window is closed.
//   rules_view rule <device type> [analytics version] [page]
//       the channel window of the device's first channel, on its rule page (or the page given)
//   rules_view keys <device type> <analytics type> <mode> <analytics version> [face] [atm]
//       the advanced parameters page bound to a channel running that analytics type and mode
//       ("face": the device reports face capture, "atm": the ATM additions)
//   rules_view device <device type> <analog channels> [IP channels]
//       the device window
// It starts as the program does, in Chinese: the desktop then gives it its font for Chinese.
#include "IChanCfgDlg.h"
#include "KeyParamCfgDlg.h"
#include "RsGlobals.h"
#include "blockstore.h"
#include "emulator.h"
#include "rules_test_util.h"
#include "rulesmith.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: rules_view rule <device type> [analytics version] [page]\n"
                         "       rules_view keys <device type> <analytics type> <mode> <analytics version> [face] [atm]\n"
                         "       rules_view device <device type> <analog channels> [IP channels]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("LC_ALL", "zh_CN.UTF-8", 1); // Qt takes the system's locale, and its font, from it
    QApplication app(argc, argv);
    if (argc < 3)
        return Usage();
    const std::string what = argv[1];
    const bool keys = what == "keys", deviceWindow = what == "device";
    if ((what != "rule" && !keys && !deviceWindow) || (keys && argc < 6) || (deviceWindow && argc < 4))
        return Usage();
    auto flag = [&](const char* name) {
        for (int i = 6; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0)
                return true;
        return false;
    };
    vemu::CDeviceSpec device;
    device.name = "view";
    device.type = std::atoi(argv[2]);
    device.accounts = {{"admin", "view-pw"}};
    device.frameRate = 10;
    if (keys) {
        device.analyticsVersion = argv[5];
    } else if (deviceWindow) {
        device.analogChannels = std::atoi(argv[3]);
        device.ipChannels = argc > 4 ? std::atoi(argv[4]) : 0;
    } else if (argc > 3) {
        device.analyticsVersion = argv[3];
    }
    vemu::CEmulator emu;
    std::string err;
    if (emu.AddDevice(device, &err) != 0 || !emu.Start(&err)) {
        std::fprintf(stderr, "rules_view: %s\n", err.c_str());
        return 1;
    }
    if (device.type == 40 || device.type == 42 || device.type == 43)
        rulestest::PutDomePosition(emu, 0);
    if (!ZOLT_Init())
        return 1;
    QWidget host;
    host.setWindowTitle(QStringLiteral("rules_view"));
    host.resize(728, 690);
    host.show();
    CDeviceLoginInfo login = DefaultLoginInfo();
    std::strncpy(login.sIP, emu.Address(0).c_str(), 15);
    std::strncpy(login.sUserName, "admin", 31);
    std::strncpy(login.sPassword, "view-pw", 15);
    login.wPort = emu.Port(0);
    login.nChannel = 1;
    CKeyParamCfgDlg* page = nullptr;
    std::int32_t keyLogin = -1;
    if (deviceWindow) {
        CCreateWndInfo rec = rulestest::HostRecord(&host, 728, 690);
        login.nChannel = 0;
        if (ZOLT_CreateWnd(&rec) != 1 || ZOLT_SetRulesmith(&login) != 1)
            return 1;
    } else if (!keys) {
        CCreateWndInfo rec = rulestest::HostRecord(&host, 728, 690);
        if (ZOLT_CreateWnd(&rec) != 1 || ZOLT_SetChanRulesmith(&login) != 1)
            return 1;
        const int pageNo = argc > 4 ? std::atoi(argv[4]) : 3;
        if (pageNo < 1 || pageNo > 10)
            return Usage();
        g_pChanCfgDlg->PageButton(pageNo)->click();
    } else {
        // The page alone, as the channel window makes it, on a channel of the given analytics.
        g_QmrStrSrc.fSetLangue(2052);
        CDeviceInfo info{};
        keyLogin = ZOLT_Login_V30(login.sIP, login.wPort, "admin", "view-pw", &info);
        if (keyLogin < 0)
            return 1;
        const int vcaType = std::atoi(argv[3]), mode = std::atoi(argv[4]);
        const int channel = info.byStartChan;
        std::vector<std::uint8_t> ctrl(148, 0);
        ctrl[0] = 148;
        ctrl[4] = 1;
        ctrl[5] = std::uint8_t(vcaType);
        ctrl[7] = std::uint8_t(mode);
        emu.PutBlock(0, 165, channel, ctrl);
        g_dwDevType = info.byDVRType;
        g_strVcaVersion = QString::fromLatin1(argv[5]);
        g_byVcaAbility[13] = flag("face") ? 1 : 0;
        g_byVcaAbility[9] = flag("atm") ? 1 : 0;
        g_nVcaType = vcaType;
        g_nVcaMode = mode;
        page = new CKeyParamCfgDlg();
        CCreateWndInfo rec = rulestest::HostRecord(&host, 720, 620);
        if (!page->CreateKeyParamWnd(&rec))
            return 1;
        page->m_nVcaMode = mode;
        if (!page->InitKeyParamCfg(keyLogin, channel, &info))
            return 1;
        page->show();
    }
    const int rc = app.exec();
    if (keys) {
        delete page;
        ZOLT_Logout_V30(keyLogin);
    } else {
        ZOLT_DestroyDlg(1);
    }
    emu.Stop();
    ZOLT_Cleanup();
    return rc;
}
