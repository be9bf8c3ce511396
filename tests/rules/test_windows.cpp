// The device window and the channel window against emulated devices: bindings by device type, the
// grid of analytics per channel with its limits, saving the control block, the page buttons, the
// restart command and failed logins. Grabs of both windows are saved as PNG files.
#include "Buttons.h"
#include "ChanPages.h"
#include "CustomDrawDlg.h"
#include "IChanCfgDlg.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "RulesmithDlg.h"
#include "blockstore.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

using namespace rulestest;

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "rule-pw";

vemu::CDeviceSpec Spec(const std::string& name, int type, int analog, int ip = 0, std::uint8_t macTail = 1)
{
    vemu::CDeviceSpec s = emutest::Device(name, type, {0x00, 0x40, 0x48, 0x5a, 0x00, macTail}, kUser, kPassword, analog);
    s.ipChannels = ip;
    return s;
}

class RuleWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init()); // the host's own reference
        m_host.resize(728, 690);
        m_host.show();
    }
    void TearDown() override
    {
        ZOLT_DestroyDlg(1);
        ZOLT_SetShowRuleTab(0);
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    void Start(std::initializer_list<vemu::CDeviceSpec> specs) { ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, specs)); }
    void Create()
    {
        CCreateWndInfo rec = HostRecord(&m_host);
        ASSERT_EQ(ZOLT_CreateWnd(&rec), 1);
    }
    CDeviceLoginInfo Login(int dev, int channel, const char* password = kPassword)
    {
        return LoginRecord(m_emu.Address(dev).c_str(), m_emu.Port(dev), kUser, password, channel);
    }
    // The device window bound to a device (whole-device mode).
    CRulesmithDlg* BindDevice(int dev)
    {
        CDeviceLoginInfo rec = Login(dev, 0);
        EXPECT_EQ(ZOLT_SetRulesmith(&rec), 1);
        return g_pRulesmithDlg;
    }
    std::vector<std::uint8_t> CtrlBlock(int dev)
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(dev, 165, 0, b));
        return b;
    }
    QStringList BoxTexts() const
    {
        QStringList t;
        for (const auto& b : m_boxes.Boxes())
            t << b.text;
        return t;
    }
    void Grab(QWidget* w, const char* name) { w->grab().save(GrabDir() + QLatin1Char('/') + QLatin1String(name)); }

    QWidget m_host;
    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
};

} // namespace

TEST_F(RuleWindows, DeviceWindowOfAFaceCameraShowsFaceRowsAndSavesOnlyChanges)
{
    Start({Spec("cam", 70, 2)});
    Create();
    CDeviceLoginInfo rec = Login(0, 0);
    ASSERT_EQ(ZOLT_SetRulesmith(&rec), 1);
    CRulesmithDlg* dlg = g_pRulesmithDlg;
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_FALSE(g_pChanCfgDlg->isVisible());
    EXPECT_TRUE(dlg->IsFaceCaptureDevice());
    EXPECT_EQ(dlg->ShownChannels(), 2);
    EXPECT_TRUE(dlg->IsRowShown(CRulesmithDlg::ROW_BASIC));
    EXPECT_FALSE(dlg->IsRowShown(CRulesmithDlg::ROW_ATM_PANEL));
    EXPECT_EQ(RsFindCtrl<QLabel>(dlg, 1034)->text(), QStringLiteral("人脸抓拍"));
    EXPECT_TRUE(dlg->Cell(CRulesmithDlg::ROW_BASIC, 0)->isVisibleTo(dlg));
    EXPECT_FALSE(dlg->Cell(CRulesmithDlg::ROW_BASIC, 2)->isVisibleTo(dlg));
    Grab(&m_host, "rules-device-window-camera.png");

    // Saving without a change writes nothing and still confirms.
    const auto requests = m_emu.Counters(0).requests;
    const std::vector<std::uint8_t> before = CtrlBlock(0);
    RsFindCtrl<QPushButton>(dlg, CRulesmithDlg::IDC_SAVE)->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("保存成功!"));
    EXPECT_EQ(CtrlBlock(0), before);
    EXPECT_EQ(m_emu.Counters(0).requests, requests);

    // Channel 2 to "face recognition" (advanced): its basic cell goes off, one write of type 10.
    dlg->Cell(CRulesmithDlg::ROW_ADVANCED, 1)->click();
    EXPECT_EQ(dlg->CellState(CRulesmithDlg::ROW_ADVANCED, 1), 1);
    EXPECT_NE(dlg->CellState(CRulesmithDlg::ROW_BASIC, 1), 1);
    dlg->OverlayCell(1)->click();
    EXPECT_EQ(dlg->OverlayState(1), 1);
    RsFindCtrl<QPushButton>(dlg, CRulesmithDlg::IDC_SAVE)->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("保存成功!"));
    const std::vector<std::uint8_t> after = CtrlBlock(0);
    ASSERT_EQ(after.size(), 148u);
    EXPECT_EQ(after[4 + 8 + 0], 1);
    EXPECT_EQ(after[4 + 8 + 1], 10);
    EXPECT_EQ(after[4 + 8 + 2], 1);
    EXPECT_EQ(after[4 + 1], before[4 + 1]); // channel 1 untouched

    // Resume puts the saved state back.
    dlg->Cell(CRulesmithDlg::ROW_FULL, 1)->click();
    RsFindCtrl<QPushButton>(dlg, CRulesmithDlg::IDC_RESUME)->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("还原成功！"));
    EXPECT_EQ(dlg->CellState(CRulesmithDlg::ROW_ADVANCED, 1), 1);
    EXPECT_NE(dlg->CellState(CRulesmithDlg::ROW_FULL, 1), 1);
}

TEST_F(RuleWindows, DeviceWindowLimitsAndRowsByType)
{
    // A behaviour recorder with four channels that can run two of them with basic behaviour and one
    // with advanced (all four run full behaviour at first).
    Start({Spec("dvr", 63, 4, 0, 1), Spec("atm", 61, 1, 2, 2), Spec("counter", 110, 2, 0, 3)});
    std::vector<std::uint8_t> limits(44, 0);
    limits[0] = 44;
    limits[4] = limits[8] = 4;
    limits[6] = 2;
    limits[7] = 1;
    m_emu.Blocks(0).PutRecord(vemu::kRecordAbilityBase + 256, -1, 0, limits);
    Create();
    CDeviceLoginInfo rec = Login(0, 0);
    ASSERT_EQ(ZOLT_SetRulesmith(&rec), 1);
    CRulesmithDlg* dlg = g_pRulesmithDlg;
    ASSERT_EQ(dlg->ShownChannels(), 4);
    const int basic = CRulesmithDlg::ROW_BASIC, adv = CRulesmithDlg::ROW_ADVANCED;
    ASSERT_EQ(dlg->RowLimit(basic), 2);
    // Take both basic places: the other channels' basic cells cannot be chosen then.
    QTest::mouseClick(dlg->Cell(basic, 0), Qt::LeftButton);
    QTest::mouseClick(dlg->Cell(basic, 1), Qt::LeftButton);
    EXPECT_EQ(dlg->RowCount(basic), 2);
    EXPECT_EQ(dlg->CellState(basic, 2), -1);
    EXPECT_EQ(dlg->CellState(basic, 3), -1);
    // Advanced behaviour for a basic channel frees one basic place, and takes the only advanced one.
    QTest::mouseClick(dlg->Cell(adv, 0), Qt::LeftButton);
    EXPECT_EQ(dlg->CellState(adv, 0), 1);
    EXPECT_EQ(dlg->CellState(basic, 0), 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_NE(dlg->CellState(basic, j), -1) << j;
    for (int j = 1; j < 4; ++j)
        EXPECT_EQ(dlg->CellState(adv, j), -1) << j;
    // The overlay cell of a channel without kind cannot be chosen.
    for (int j = 0; j < 4; ++j) {
        bool any = false;
        for (int r = 0; r < CRulesmithDlg::ROW_COUNT; ++r)
            any = any || dlg->CellState(r, j) == 1;
        if (!any) {
            EXPECT_EQ(dlg->OverlayState(j), -1);
        }
    }

    // An ATM device (one analog and two IP channels) whose ability claims more analytics channels
    // than it has: all limits clamped to its analog channel, the only one offered.
    std::vector<std::uint8_t> ability(44, 0);
    ability[0] = 44;
    ability[4] = 3;
    ability[6] = ability[7] = ability[8] = 1;
    ability[9] = 5;
    m_emu.Blocks(1).PutRecord(vemu::kRecordAbilityBase + 256, -1, 0, ability);
    m_boxes.Clear();
    rec = Login(1, 0);
    ASSERT_EQ(ZOLT_SetRulesmith(&rec), 1);
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("设备返回的智能通道数不合理！")));
    EXPECT_EQ(dlg->RowLimit(CRulesmithDlg::ROW_ATM_PANEL), 1);
    EXPECT_EQ(dlg->RowLimit(CRulesmithDlg::ROW_BASIC), 1);
    EXPECT_EQ(dlg->ShownChannels(), 1);
    EXPECT_TRUE(dlg->IsRowShown(CRulesmithDlg::ROW_ATM_SURROUND));
    EXPECT_FALSE(dlg->IsRowShown(basic));
    EXPECT_EQ(dlg->CellState(CRulesmithDlg::ROW_ATM_FACE, 0), -1); // never on type 61

    // A people counter shows its own row only.
    rec = Login(2, 0);
    ASSERT_EQ(ZOLT_SetRulesmith(&rec), 1);
    EXPECT_TRUE(dlg->IsRowShown(CRulesmithDlg::ROW_PEOPLE));
    EXPECT_FALSE(dlg->IsRowShown(basic));
    EXPECT_FALSE(dlg->Cell(basic, 0)->isVisibleTo(dlg));
    EXPECT_TRUE(dlg->Cell(CRulesmithDlg::ROW_PEOPLE, 0)->isVisibleTo(dlg));
}

TEST_F(RuleWindows, DeviceWindowReportsARefusedWrite)
{
    Start({Spec("cam", 70, 2)});
    Create();
    CDeviceLoginInfo rec = Login(0, 0);
    ASSERT_EQ(ZOLT_SetRulesmith(&rec), 1);
    CRulesmithDlg* dlg = g_pRulesmithDlg;
    dlg->Cell(CRulesmithDlg::ROW_FULL, 0)->click();
    m_emu.FailNextCall(0, 13);
    RsFindCtrl<QPushButton>(dlg, CRulesmithDlg::IDC_SAVE)->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("（无此权限）"));
    EXPECT_EQ(dlg->CellState(CRulesmithDlg::ROW_FULL, 0), 1); // the operator's choice stays
}

TEST_F(RuleWindows, ChannelWindowOfAFaceCamera)
{
    Start({Spec("cam", 70, 2)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    CIChanCfgDlg* dlg = g_pChanCfgDlg;
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_FALSE(g_pRulesmithDlg->isVisible());
    EXPECT_EQ(g_nVcaType, 9);
    EXPECT_EQ(g_strVcaVersion.isEmpty(), false);
    // Face camera: common page, rules, (calibration), key parameters; the common page opens.
    const QList<int> ids = dlg->VisiblePageButtonIds();
    ASSERT_GE(ids.size(), 3);
    EXPECT_EQ(ids.first(), 1126);
    EXPECT_EQ(ids.at(1), 1127);
    EXPECT_EQ(ids.last(), 1414);
    EXPECT_FALSE(ids.contains(1768));
    EXPECT_EQ(dlg->GetCurPage(), 2);
    EXPECT_TRUE(dlg->m_comPage.isVisible());
    EXPECT_EQ(dlg->PageButton(2)->GetBitmap(), 1008);
    EXPECT_FALSE(RsFindCtrl<QPushButton>(dlg, CIChanCfgDlg::IDC_RESTART)->isVisible()); // face camera
    Grab(&m_host, "rules-channel-window-camera.png");

    // Switching pages.
    dlg->PageButton(3)->click();
    EXPECT_EQ(dlg->GetCurPage(), 3);
    EXPECT_TRUE(dlg->m_rulePage.isVisible());
    EXPECT_FALSE(dlg->m_comPage.isVisible());
    EXPECT_EQ(dlg->PageButton(3)->GetBitmap(), 1008);
    EXPECT_EQ(dlg->PageButton(2)->GetBitmap(), 1007);
    dlg->PageButton(5)->click();
    EXPECT_TRUE(dlg->m_keyPage.isVisible());
    EXPECT_FALSE(dlg->m_rulePage.isVisible());
}

TEST_F(RuleWindows, ChannelWindowOfAnAnalysisServer)
{
    Start({Spec("server", 177, 4)});
    Create();
    CDeviceLoginInfo rec = Login(0, 2);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    CIChanCfgDlg* dlg = g_pChanCfgDlg;
    EXPECT_EQ(dlg->VisiblePageButtonIds(), (QList<int>{1768, 1126, 1127, 1414}));
    EXPECT_FALSE(RsFindCtrl<QPushButton>(dlg, CIChanCfgDlg::IDC_RESTART)->isVisible());
    EXPECT_EQ(dlg->m_streamPage.BindCount(), 1);
    EXPECT_EQ(dlg->m_rulePage.GetChannel(), 2);
    // The control block names the analysis type of the server.
    const std::vector<std::uint8_t> b = CtrlBlock(0);
    EXPECT_EQ(b[4 + 8 + 0], 1);
    EXPECT_EQ(b[4 + 8 + 1], 9);
    Grab(&m_host, "rules-channel-window-server.png");

    // Device mode of the same server.
    rec = Login(0, 0);
    ASSERT_EQ(ZOLT_SetRulesmith(&rec), 1);
    EXPECT_FALSE(g_pChanCfgDlg->isVisible());
    EXPECT_TRUE(g_pRulesmithDlg->IsFaceCaptureDevice());
    Grab(&m_host, "rules-device-window-server.png");
}

TEST_F(RuleWindows, ChannelWindowSwitchesTheChannelOnWithTheExpectedType)
{
    Start({Spec("dvr", 63, 4)});
    Create();
    // Channel 3 off in the device's block.
    std::vector<std::uint8_t> block = CtrlBlock(0);
    CDeviceInfo info{};
    const std::int32_t login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), kUser, kPassword, &info);
    ASSERT_GE(login, 0);
    block[4 + 16 + 0] = 0;
    block[4 + 16 + 1] = 1;
    block[4 + 16 + 2] = 0;
    ASSERT_TRUE(ZOLT_SetDVRConfig(login, 164, 3, block.data(), 148));
    ZOLT_Logout_V30(login);

    CDeviceLoginInfo rec = Login(0, 3);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    const std::vector<std::uint8_t> after = CtrlBlock(0);
    EXPECT_EQ(after[4 + 16 + 0], 1);
    EXPECT_EQ(after[4 + 16 + 1], 3); // the behaviour recorder runs full behaviour analysis
    EXPECT_EQ(after[4 + 16 + 2], 1);
    EXPECT_EQ(g_nVcaType, 3);
    EXPECT_TRUE(RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_RESTART)->isVisible());
}

TEST_F(RuleWindows, PeopleCounterAndShowRuleTab)
{
    Start({Spec("counter", 110, 2, 0, 1), Spec("dvr", 63, 2, 0, 2)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    CIChanCfgDlg* dlg = g_pChanCfgDlg;
    EXPECT_EQ(dlg->VisiblePageButtonIds(), (QList<int>{1461, 1414}));
    EXPECT_EQ(dlg->GetCurPage(), 6);
    EXPECT_EQ(dlg->m_rulePage.BindCount(), 0);
    EXPECT_FALSE(RsFindCtrl<QPushButton>(dlg, CIChanCfgDlg::IDC_RESTART)->isVisible());

    ZOLT_SetShowRuleTab(1);
    rec = Login(1, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    EXPECT_TRUE(dlg->VisiblePageButtonIds().isEmpty());
    EXPECT_EQ(dlg->GetCurPage(), 3);
    EXPECT_TRUE(dlg->m_rulePage.isVisible());
}

TEST_F(RuleWindows, RestartAnalyticsReportsUnsupportedDevices)
{
    Start({Spec("dvr", 63, 2)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    QPushButton* restart = RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_RESTART);
    restart->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("智能分析重启成功!"));
    m_emu.FailNextCall(0, 23);
    restart->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("设备不支持"));
    m_emu.FailNextCall(0, 24);
    restart->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("智能分析重启失败!"));
}

TEST_F(RuleWindows, SaveAndResumeRouteToThePageOnShow)
{
    Start({Spec("cam", 70, 1)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    CIChanCfgDlg* dlg = g_pChanCfgDlg;
    dlg->SetCurPage(8);
    g_byChanVcaAbility[10] = 0; // the channel cannot be calibrated
    m_boxes.Clear();
    dlg->OnSave();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("保存失败(设备不支持)!")});
    dlg->OnResume();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("还原成功！"));
}

TEST_F(RuleWindows, AFailedLoginStopsTheBinding)
{
    Start({Spec("cam", 70, 2)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1, "wrong");
    EXPECT_EQ(ZOLT_SetChanRulesmith(&rec), 0);
    EXPECT_EQ(g_lLoginID, -1);
    ASSERT_EQ(m_boxes.Boxes().size(), 1);
    EXPECT_EQ(BoxTexts().first(), QStringLiteral("连接设备失败!(（用户名密码错误）)"));
    EXPECT_FALSE(g_pChanCfgDlg->isVisible());
    EXPECT_TRUE(g_pRulesmithDlg->isVisible());
    EXPECT_EQ(g_pChanCfgDlg->m_rulePage.BindCount(), 0);
    EXPECT_FALSE(RsFindCtrl<QPushButton>(g_pRulesmithDlg, CRulesmithDlg::IDC_SAVE)->isEnabled());
}

TEST_F(RuleWindows, OnlyChannelsTheDeviceHasAreConfigured)
{
    // Analog channels 1-15 and IP channels from 40: the IP channels take entries 15 and 16 of the
    // analytics control block; the device's last IP channel would be the seventeenth.
    vemu::CDeviceSpec dvr = Spec("dvr", 64, 15, 3);
    dvr.startIpChannel = 40;
    Start({dvr});
    Create();
    struct Case {
        int channel;
        int entry; // -1: refused
    };
    const Case cases[] = {{0, -1}, {1, 0}, {15, 14}, {16, -1}, {33, -1}, {40, 15}, {41, -1}, {42, -1}, {43, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        m_boxes.Clear();
        CDeviceLoginInfo rec = Login(0, c.channel);
        if (c.entry < 0) {
            EXPECT_EQ(ZOLT_SetChanRulesmith(&rec), 0);
            EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("（通道号错误）")});
            EXPECT_FALSE(g_pChanCfgDlg->isVisible());
            EXPECT_EQ(g_lLoginID, -1);
            continue;
        }
        // No channel runs analytics: the channel's entry is switched on with the analyser's type, the
        // others stay off.
        std::vector<std::uint8_t> b = CtrlBlock(0);
        for (int e = 0; e < 16; ++e)
            b[std::size_t(4 + 8 * e)] = 0;
        ASSERT_TRUE(m_emu.PutBlock(0, 165, 0, b));
        EXPECT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
        EXPECT_EQ(BoxTexts(), QStringList());
        EXPECT_TRUE(g_pChanCfgDlg->isVisible());
        EXPECT_EQ(g_pChanCfgDlg->m_rulePage.GetChannel(), c.channel);
        const std::vector<std::uint8_t> after = CtrlBlock(0);
        for (int e = 0; e < 16; ++e)
            EXPECT_EQ(after[std::size_t(4 + 8 * e)], e == c.entry ? 1 : 0) << e;
    }
    EXPECT_EQ(CtrlBlock(0).size(), 148u);
}

// The channels the device window offers by kind of device. A device with analog channels offers
// them alone, a recorder with IP channels beside them too: a column for each analog channel, its
// limits checked against them and clamped to them, and the entries of its IP channels left as they
// are. An analysis server of IP channels only (every type of server) offers its IP channels
// instead, which take the first entries: it is clamped to them, not to its zero analog channels.
// In every case the second column is given the row's kind, with the overlay, and saved.
TEST_F(RuleWindows, DeviceWindowOffersTheAnalogChannelsOrAServersIpChannels)
{
    struct Case {
        const char* what;
        int type, analog, ip;
        int row;           // the row the device shows
        std::uint8_t kind; // the analytics type a channel of that row gets
        int claimTotal;    // 0: the emulated device's own ability; else ability byte 4 it reports ...
        int claimLimit;    // ... with this many channels of each behaviour kind
        int columns;
        const char* total; // the total as the device reports it
        int limit;         // the row's limit as shown
        bool clamped;      // the limits above the channels: clamped, with the message
    };
    const int adv = CRulesmithDlg::ROW_ADVANCED;
    const Case cases[] = {
        {"recorder", 63, 4, 0, adv, 2, 0, 0, 4, "04", 4, false},
        {"hybrid recorder", 63, 4, 4, adv, 2, 0, 0, 4, "04", 4, false},
        {"hybrid recorder claiming its IP channels", 63, 4, 4, adv, 2, 8, 8, 4, "08", 4, true},
        {"stream analysis server", 124, 0, 2, adv, 2, 0, 0, 2, "02", 2, false},
        {"judicial analysis server", 115, 0, 2, CRulesmithDlg::ROW_JUDICIAL, 8, 0, 0, 2, "02", 2, false},
        {"face analysis server", 177, 0, 2, adv, 10, 0, 0, 2, "02", 2, false},
        {"stream analysis server claiming more", 124, 0, 2, adv, 2, 2, 5, 2, "02", 2, true},
    };
    constexpr int kCases = int(std::size(cases));
    std::string err;
    for (int dev = 0; dev < kCases; ++dev)
        ASSERT_EQ(m_emu.AddDevice(Spec(cases[dev].what, cases[dev].type, cases[dev].analog, cases[dev].ip, std::uint8_t(dev + 1)), &err), dev) << err;
    ASSERT_TRUE(m_emu.Start(&err)) << err;
    for (int dev = 0; dev < kCases; ++dev) {
        const Case& c = cases[dev];
        if (c.claimTotal) {
            std::vector<std::uint8_t> ability(44, 0);
            ability[0] = 44;
            ability[4] = std::uint8_t(c.claimTotal);
            ability[6] = ability[7] = ability[8] = std::uint8_t(c.claimLimit);
            m_emu.Blocks(dev).PutRecord(vemu::kRecordAbilityBase + 256, -1, 0, ability);
        }
        // The second channel runs no analytics yet.
        std::vector<std::uint8_t> b = CtrlBlock(dev);
        b[4 + 8 + 0] = b[4 + 8 + 1] = b[4 + 8 + 2] = 0;
        ASSERT_TRUE(m_emu.PutBlock(dev, 165, 0, b));
    }
    Create();
    for (int dev = 0; dev < kCases; ++dev) {
        const Case& c = cases[dev];
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> before = CtrlBlock(dev);
        m_boxes.Clear();
        CDeviceLoginInfo rec = Login(dev, 0);
        ASSERT_EQ(ZOLT_SetRulesmith(&rec), 1);
        CRulesmithDlg* dlg = g_pRulesmithDlg;
        ASSERT_TRUE(dlg->isVisible());
        EXPECT_EQ(BoxTexts(), c.clamped ? QStringList{QStringLiteral("设备返回的智能通道数不合理！")} : QStringList());
        EXPECT_EQ(dlg->ShownChannels(), c.columns);
        EXPECT_EQ(RsFindCtrl<QLabel>(dlg, 1010)->text(), QString::fromLatin1(c.total));
        for (int k = 0; k <= c.columns; ++k) {
            auto* label = RsFindCtrl<QLabel>(dlg, 1200 + k);
            EXPECT_EQ(label->isVisible(), k < c.columns) << k;
            EXPECT_EQ(dlg->Cell(c.row, k)->isVisible(), k < c.columns) << k;
            EXPECT_EQ(dlg->OverlayCell(k)->isVisible(), k < c.columns) << k;
            if (k < c.columns) {
                EXPECT_EQ(label->text(), QString::asprintf("%02d", k + 1));
            }
        }
        EXPECT_TRUE(dlg->IsRowShown(c.row));
        EXPECT_EQ(dlg->RowLimit(c.row), c.limit);
        if (c.clamped) {
            for (int row : {CRulesmithDlg::ROW_BASIC, CRulesmithDlg::ROW_FULL, CRulesmithDlg::ROW_ATM_PANEL})
                EXPECT_EQ(dlg->RowLimit(row), c.columns) << row;
        }
        // The kind's limit stands in the second column of the header, the judicial one too.
        auto* head = RsFindCtrl<QLabel>(dlg, c.type == 115 ? 1630 : 1005);
        ASSERT_NE(head, nullptr);
        EXPECT_TRUE(head->isVisible());
        EXPECT_EQ(head->x(), RsFindCtrl<QLabel>(dlg, 1005)->x());
        Grab(&m_host, (std::string("rules-device-window-") + std::to_string(c.type) + "-" + std::to_string(c.analog) + "-" +
                       std::to_string(c.ip) + "-" + std::to_string(dev) + ".png").c_str());

        // The second channel to the row's kind, with the overlay: its entry is the second one.
        m_boxes.Clear();
        QTest::mouseClick(dlg->Cell(c.row, 1), Qt::LeftButton);
        ASSERT_EQ(dlg->CellState(c.row, 1), 1);
        QTest::mouseClick(dlg->OverlayCell(1), Qt::LeftButton);
        EXPECT_EQ(dlg->OverlayState(1), 1);
        QTest::mouseClick(RsFindCtrl<QPushButton>(dlg, CRulesmithDlg::IDC_SAVE), Qt::LeftButton);
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("保存成功!")});
        const std::vector<std::uint8_t> after = CtrlBlock(dev);
        ASSERT_EQ(after.size(), 148u);
        EXPECT_EQ(after[4 + 8 + 0], 1);
        EXPECT_EQ(after[4 + 8 + 1], c.kind);
        EXPECT_EQ(after[4 + 8 + 2], 1);
        // The entries after the columns (a hybrid recorder's IP channels) are not touched.
        EXPECT_TRUE(std::equal(after.begin() + 4 + 8 * c.columns, after.end(), before.begin() + 4 + 8 * c.columns));
    }
}

// An ATM recorder (type 66) analyses its first and third channels, as the window shows them: two
// columns, the second labelled 03 and written to the third entry, within the device's ATM limit.
TEST_F(RuleWindows, AnAtmRecorderOffersItsFirstAndThirdChannelWithinItsAtmLimit)
{
    Start({Spec("atm dvr", 66, 4)});
    Create();
    CRulesmithDlg* dlg = BindDevice(0);
    EXPECT_EQ(BoxTexts(), QStringList());
    ASSERT_EQ(dlg->ShownChannels(), 2);
    EXPECT_EQ(RsFindCtrl<QLabel>(dlg, 1010)->text(), QStringLiteral("02"));
    EXPECT_EQ(RsFindCtrl<QLabel>(dlg, 1040)->text(), QStringLiteral("02")); // ATM channels
    EXPECT_EQ(RsFindCtrl<QLabel>(dlg, 1201)->text(), QStringLiteral("03"));
    const int surround = CRulesmithDlg::ROW_ATM_SURROUND, panel = CRulesmithDlg::ROW_ATM_PANEL,
              face = CRulesmithDlg::ROW_ATM_FACE;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(dlg->CellState(panel, k), 1) << k; // both run the ATM panel analysis
        EXPECT_EQ(dlg->CellState(face, k), -1) << k; // never on this type
    }
    // Channel 3 from panel to surround: its panel off frees an ATM place, which surround takes.
    QTest::mouseClick(dlg->Cell(panel, 1), Qt::LeftButton);
    ASSERT_EQ(dlg->CellState(surround, 1), 0);
    QTest::mouseClick(dlg->Cell(surround, 1), Qt::LeftButton);
    ASSERT_EQ(dlg->CellState(surround, 1), 1);
    QTest::mouseClick(RsFindCtrl<QPushButton>(dlg, CRulesmithDlg::IDC_SAVE), Qt::LeftButton);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("保存成功!")});
    const std::vector<std::uint8_t> b = CtrlBlock(0);
    EXPECT_EQ(b[4 + 0], 1); // channel 1: panel
    EXPECT_EQ(b[4 + 3], 0);
    EXPECT_EQ(b[4 + 8], 0); // channel 2: none
    EXPECT_EQ(b[4 + 16 + 0], 1); // channel 3: surround
    EXPECT_EQ(b[4 + 16 + 1], 5);
    EXPECT_EQ(b[4 + 16 + 3], 1);
}

// A face analysis server without any channel has no analytics channel to offer and nothing its
// limits could exceed.
TEST_F(RuleWindows, AServerWithoutChannelsOffersNoneAndReportsNoUnreasonableCount)
{
    Start({Spec("server", 177, 0)});
    Create();
    CRulesmithDlg* dlg = BindDevice(0);
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_EQ(dlg->ShownChannels(), 0);
    EXPECT_EQ(RsFindCtrl<QLabel>(dlg, 1010)->text(), QStringLiteral("00"));
    EXPECT_EQ(RsFindCtrl<QLabel>(dlg, 1011)->text(), QStringLiteral("00"));
    EXPECT_FALSE(dlg->Cell(CRulesmithDlg::ROW_BASIC, 0)->isVisible());
}

// A hybrid recorder analyses as many channels as it has analog ones. With one of them handed to an
// IP channel, the window (which offers the analog channels only) lets the operator choose all four
// analog ones; the device refuses that block and the window says why, keeping the choice.
TEST_F(RuleWindows, AHybridRecorderRefusesMoreChannelsThanItAnalyses)
{
    Start({Spec("hybrid", 63, 4, 4)});
    std::vector<std::uint8_t> b = CtrlBlock(0);
    b[4 + 24] = 0; // channel 4 off, the first IP channel on
    b[4 + 32] = 1;
    b[4 + 33] = 3;
    ASSERT_TRUE(m_emu.PutBlock(0, 165, 0, b));
    Create();
    CRulesmithDlg* dlg = BindDevice(0);
    EXPECT_EQ(BoxTexts(), QStringList());
    const int full = CRulesmithDlg::ROW_FULL;
    EXPECT_EQ(dlg->RowLimit(full), 4);
    EXPECT_EQ(dlg->RowCount(full), 3);
    QTest::mouseClick(dlg->Cell(full, 3), Qt::LeftButton);
    ASSERT_EQ(dlg->CellState(full, 3), 1);
    QTest::mouseClick(RsFindCtrl<QPushButton>(dlg, CRulesmithDlg::IDC_SAVE), Qt::LeftButton);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("（个数达到最大）")});
    EXPECT_EQ(CtrlBlock(0), b);
    EXPECT_EQ(dlg->CellState(full, 3), 1);
}

// At the font the program draws with on a Chinese desktop "重启智能分析" needs more than the 75
// pixels of its button: the restart buttons of both windows grow to the left of Save, whole.
TEST_F(RuleWindows, RestartButtonsShowTheirWholeCaptionAtTheDesktopFont)
{
    CDesktopCjkFont font;
    ASSERT_TRUE(CDesktopCjkFont::InUse());
    Start({Spec("dvr", 63, 2)});
    Create();
    CDeviceLoginInfo device = Login(0, 0), channel = Login(0, 1);
    ASSERT_EQ(ZOLT_SetRulesmith(&device), 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&channel), 1);
    for (QWidget* window : {static_cast<QWidget*>(g_pRulesmithDlg), static_cast<QWidget*>(g_pChanCfgDlg)}) {
        SCOPED_TRACE(window->metaObject()->className());
        auto* restart = RsFindCtrl<CXPButton>(window, CRulesmithDlg::IDC_RESTART);
        auto* save = RsFindCtrl<QPushButton>(window, CRulesmithDlg::IDC_SAVE);
        ASSERT_TRUE(restart && save);
        EXPECT_EQ(restart->text(), QStringLiteral("重启智能分析"));
        EXPECT_LE(restart->fontMetrics().horizontalAdvance(restart->text()) + 10, restart->width());
        EXPECT_GE(restart->width(), 75);
        EXPECT_EQ(restart->y(), save->y());
        EXPECT_EQ(restart->geometry().right() + 6, save->x());
        EXPECT_TRUE(window->rect().contains(restart->geometry()));
    }
}

TEST_F(RuleWindows, EnterAndEscapeStayInsideTheLibrary)
{
    Start({Spec("cam", 70, 1)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    RS_MSG inside{g_pChanCfgDlg->PageButton(2), &esc};
    RS_MSG other{&m_host, &esc};
    RS_MSG letter{g_pChanCfgDlg, &a};
    EXPECT_EQ(ZOLT_DllPreTranslateMessage(&inside), 1);
    EXPECT_EQ(ZOLT_DllPreTranslateMessage(&other), 0);
    EXPECT_EQ(ZOLT_DllPreTranslateMessage(&letter), 0);
    EXPECT_EQ(ZOLT_DllPreTranslateMessage(nullptr), 0);
}

// The library's message box stands over its windows inside the host, which offers every key of
// its widgets to the library first: Enter answers OK and Escape Cancel there, while the library's
// own windows keep both keys.
TEST_F(RuleWindows, TheMessageBoxOverTheLibraryAnswersEnterAndEscape)
{
    Start({Spec("cam", 70, 1)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1);
    struct CHostKeys : QObject {
        QWidget* host = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            for (QObject* p = o; p; p = p->parent())
                if (p == host) {
                    RS_MSG msg{o, e};
                    return ZOLT_DllPreTranslateMessage(&msg) != 0;
                }
            return false;
        }
    } keys;
    keys.host = &m_host;
    qApp->installEventFilter(&keys);
    const struct {
        Qt::Key key;
        int answer;
    } cases[] = {{Qt::Key_Return, 1}, {Qt::Key_Escape, 2}};
    for (const auto& c : cases) {
        CMessageBoxEx box(g_pChanCfgDlg);
        box.m_strText = QStringLiteral("是否继续?");
        box.m_nFlags = 0x10000001u;
        box.m_bTwoButtons = true;
        box.EnsureInitDialog();
        QTimer::singleShot(0, &box, [&box, key = c.key] {
            QTest::keyClick(box.OkButton(), key); // OK has the focus
            if (box.isVisible())
                box.done(99); // the key never reached the box
        });
        EXPECT_EQ(box.exec(), c.answer) << c.key;
    }
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    RS_MSG inside{g_pChanCfgDlg->PageButton(2), &esc};
    EXPECT_EQ(ZOLT_DllPreTranslateMessage(&inside), 1);
    qApp->removeEventFilter(&keys);
}

TEST_F(RuleWindows, CalibrationPagesPlayTheSavedStreamSource)
{
    Start({Spec("server", 124, 4)});
    Create();
    CDeviceLoginInfo rec = Login(0, 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&rec), 1) << BoxTexts().join(QLatin1Char('|')).toStdString();
    CIChanCfgDlg* dlg = g_pChanCfgDlg;
    ASSERT_TRUE(IsSupportCalibration());
    // The two pages' views fetch the stream source as last read or saved, not the stream page's
    // unsaved edits.
    const std::uint8_t* saved = dlg->m_rulePage.SavedStreamSrcCfg();
    EXPECT_NE(saved, dlg->m_rulePage.StreamSrcCfg());
    EXPECT_EQ(dlg->m_calibPage.LiveView().StreamSrcCfg(), saved);
    EXPECT_EQ(dlg->m_sizeFilterPage.LiveView().StreamSrcCfg(), saved);
}
