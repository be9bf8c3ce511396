// The rule page of an analysis server (video of its stream source), of a behaviour analyser (rule
// sets per weekday and period) and of a dome (positions; its own rule overlay switched off while
// the page edits and given back on every way out), against emulated devices.
#include "AlarmLinkageDlg.h"
#include "IChanCfgDlg.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "RuleParamDlg.h"
#include "StreamCfgPage.h"
#include "blockstore.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rule_page_util.h"
#include "rules_test_util.h"
#include "telvane_wire.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstring>

using namespace rulestest;

namespace {

class DevicePage : public RulePageTest {
protected:
    // Starts the devices; device 0 is the one configured.
    void Start(std::initializer_list<vemu::CDeviceSpec> devices) { ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, devices)); }
    CIChanRuleCfgDlg* Open(int channel = 1)
    {
        CCreateWndInfo rec = HostRecord(&m_host);
        EXPECT_EQ(ZOLT_CreateWnd(&rec), 1);
        CDeviceLoginInfo login = LoginRecord(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "d-pw", channel);
        EXPECT_EQ(ZOLT_SetChanRulesmith(&login), 1);
        g_pChanCfgDlg->PageButton(3)->click();
        return &g_pChanCfgDlg->m_rulePage;
    }
    void DrawRegion(CIChanRuleCfgDlg* page, std::initializer_list<QPoint> pts)
    {
        EXPECT_TRUE(ChooseTool(page, 6));
        for (QPoint p : pts)
            Click(page, p);
        Click(page, *(pts.end() - 1), Qt::RightButton);
    }
    QComboBox* EventCombo(CIChanRuleCfgDlg* page, int row)
    {
        return page->RuleList()->EventCombo(row);
    }
    void Enable(CIChanRuleCfgDlg* page, int row)
    {
        EXPECT_TRUE(SelectRule(page, row));
        EXPECT_TRUE(EnableRule(page, row));
    }
    void Choose(QComboBox* c, int index)
    {
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    std::vector<std::uint8_t> Block(std::uint32_t cmd, int channel = 1)
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, cmd, channel, b));
        return b;
    }
    // A stream source at the offsets of the channel's stream-source block, from `base`.
    void PutSource(std::vector<std::uint8_t>& b, std::size_t base, int dev, int channel)
    {
        std::memset(b.data() + base + 224, 0, 16);
        const std::string address = m_emu.Address(dev);
        std::memcpy(b.data() + base + 224, address.data(), address.size());
        const std::uint16_t port = m_emu.Port(dev);
        std::memcpy(b.data() + base + 368, &port, 2);
        b[base + 370] = std::uint8_t(channel);
        std::memcpy(b.data() + base + 444, "admin", 5);
        std::memcpy(b.data() + base + 476, "d-pw", 4);
    }
    // A server of two IP channels (and no analog one) beside a camera as its first channel's
    // stream source, its channel window bound to the given IP channel through the host's login.
    void OpenServerIpChannel(int type, std::uint8_t last, int channel, CDeviceLoginInfo& login)
    {
        vemu::CDeviceSpec server = Spec(type, last, 0);
        server.ipChannels = 2;
        Start({server, Spec(70, std::uint8_t(last + 1))});
        std::vector<std::uint8_t> src = Block(187, channel);
        PutSource(src, 0, 1, 1);
        ASSERT_TRUE(m_emu.PutBlock(0, 187, channel, src));
        CCreateWndInfo rec = HostRecord(&m_host);
        ASSERT_EQ(ZOLT_CreateWnd(&rec), 1);
        login = LoginRecord(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "d-pw", channel);
        ZOLT_SetChanRulesmith(&login);
        EXPECT_EQ(Texts(), QStringList());
        ASSERT_TRUE(g_pChanCfgDlg->isVisible());
        EXPECT_EQ(g_pChanCfgDlg->m_rulePage.GetChannel(), channel);
    }
    static vemu::CDeviceSpec Spec(int type, std::uint8_t last, int channels = 1)
    {
        vemu::CDeviceSpec s = emutest::Device("dev", type, {0x00, 0x40, 0x48, 0x7d, 0x02, last}, "admin", "d-pw", channels);
        s.frameRate = 10;
        return s;
    }
};

// An enabled intrusion region over the middle of the picture.
void Region(VcaRule& r)
{
    r.Enable = 1;
    r.EventType = 8;
    r.Polygon()->PointNum = 3;
    r.Polygon()->Points[0] = {0.1f, 0.1f};
    r.Polygon()->Points[1] = {0.9f, 0.2f};
    r.Polygon()->Points[2] = {0.5f, 0.9f};
}

} // namespace

TEST_F(DevicePage, AnalysisServerDrawsOverItsSourcesVideo)
{
    Start({Spec(124, 1), Spec(70, 2)});
    std::vector<std::uint8_t> src = Block(187);
    PutSource(src, 0, 1, 1);
    ASSERT_TRUE(m_emu.PutBlock(0, 187, 1, src));
    const int streamsBefore = m_emu.Counters(1).openStreams;
    CIChanRuleCfgDlg* page = Open();
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(page->IsRealPlaying()) << Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(WaitFor([&] { return m_emu.Counters(1).openStreams > streamsBefore; }));
    auto* model = dynamic_cast<CSentraxChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    Enable(page, 0);
    ASSERT_TRUE(ChooseRuleEvent(page, 0, 8));
    DrawRegion(page, {QPoint(50, 40), QPoint(300, 50), QPoint(310, 250), QPoint(60, 240)});
    WaitFrames(page);
    EXPECT_EQ(model->m_srvRuleCfg.Rules[0].Polygon()->PointNum, 4u);
    // The parameter panel follows the rule: an intrusion's alarm delay goes into the rule.
    auto* delay = RsFindCtrl<QLineEdit>(page->ParamPanel(), CShowRuleParamDlg::IDC_DELAY);
    ASSERT_TRUE(delay->isVisibleTo(page->ParamPanel()));
    delay->setText(QStringLiteral("15"));
    emit delay->textEdited(delay->text());
    EXPECT_EQ(model->m_srvRuleCfg.Rules[0].At(128)[0], 15);
    // Rule 2: a trip line drawn with the mouse.
    Enable(page, 1);
    ASSERT_TRUE(ChooseRuleEvent(page, 1, 1));
    ASSERT_TRUE(ChooseTool(page, 4));
    Click(page, QPoint(30, 160));
    Click(page, QPoint(320, 150));
    WaitFrames(page);
    EXPECT_EQ(model->m_srvRuleCfg.Rules[1].EventType, 1u);
    EXPECT_NEAR(model->m_srvRuleCfg.Rules[1].Line()->End.fX, 320 / 352.f, 1e-5);
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-page-server.png"));
    // Schedule and linkage of rule 2 in the linkage panel; back to the area with the video.
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_LINKAGE)->click();
    EXPECT_FALSE(page->IsRealPlaying());
    CAlarmLinkageDlg* panel = page->LinkagePanel();
    ASSERT_TRUE(panel->isVisible());
    panel->PeriodSwitch(0)->setChecked(true);
    panel->TimeField(0)->setText(QStringLiteral("6"));
    panel->TimeField(2)->setText(QStringLiteral("18"));
    panel->LinkSwitch(1327)->setChecked(true);
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_AREA)->click();
    EXPECT_TRUE(page->IsRealPlaying());
    EXPECT_EQ(model->m_srvRuleCfg.Rules[1].Sched[0][0].StartHour, 6);
    EXPECT_EQ(model->m_srvRuleCfg.Rules[1].Sched[0][0].EndHour, 18);
    EXPECT_EQ(model->m_srvRuleCfg.Rules[1].Linkage.Flags, VCA_LINK_AUDIO);
    // Copy rule 1 to rule 6: the server's copy leaves linkage and record channels.
    model->m_srvRuleCfg.Rules[0].Linkage.Flags = 0x10;
    model->m_srvRuleCfg.Rules[5].Linkage.Flags = 0x02;
    ASSERT_TRUE(SelectRule(page, 0));
    RsFindCtrl<QComboBox>(page, CIChanRuleCfgDlg::IDC_COPY_TARGET)->setCurrentIndex(6); // to rule 6 alone
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_COPY)->click();
    EXPECT_EQ(model->m_srvRuleCfg.Rules[5].EventType, 8u);
    EXPECT_EQ(model->m_srvRuleCfg.Rules[5].Polygon()->PointNum, 4u);
    EXPECT_EQ(model->m_srvRuleCfg.Rules[5].Linkage.Flags, 0x02u);
    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE)->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("保存成功！"));
    const std::vector<std::uint8_t> stored = Block(153);
    ASSERT_EQ(stored.size(), sizeof(VcaRuleCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_srvRuleCfg, sizeof(VcaRuleCfg)), 0);
    // Resume after an edit brings the saved rules back; bound again, the page reads the same block.
    model->m_srvRuleCfg.Rules[1].Enable = 0;
    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_RESUME)->click();
    EXPECT_EQ(model->m_srvRuleCfg.Rules[1].Enable, 1);
    CDeviceLoginInfo login = LoginRecord(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "d-pw", 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&login), 1);
    model = dynamic_cast<CSentraxChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_srvRuleCfg, sizeof(VcaRuleCfg)), 0);
    // Leaving the page stops the source's video and logs out of the source.
    g_pChanCfgDlg->PageButton(2)->click();
    EXPECT_FALSE(page->IsRealPlaying());
    EXPECT_TRUE(WaitFor([&] { return m_emu.Counters(1).openSessions == 0; }));
}

TEST_F(DevicePage, BehaviourAnalyserRulesPerWeekdayAndPeriod)
{
    Start({Spec(64, 3), Spec(70, 4)});
    std::vector<std::uint8_t> plan = Block(163);
    // Tuesday, period 2: 08:00-12:00 from the camera; every other period has no source.
    const std::size_t rec = 4 + 1984 * 1 + 496 * 1;
    plan[rec] = 8;
    plan[rec + 2] = 12;
    PutSource(plan, rec + 8, 1, 1);
    ASSERT_TRUE(m_emu.PutBlock(0, 163, 1, plan));
    CIChanRuleCfgDlg* page = Open();
    EXPECT_TRUE(Texts().contains(QStringLiteral("请先配置前端取流设备信息！")));
    EXPECT_FALSE(page->IsRealPlaying());
    ASSERT_TRUE(page->WeekdayCombo()->isVisible());
    Choose(page->WeekdayCombo(), 1);
    Choose(page->PeriodCombo(), 1);
    EXPECT_EQ(page->PeriodCombo()->currentText(), QStringLiteral("时间段2  08:00-12:00"));
    EXPECT_EQ(page->GetDaySegmentId(), 11);
    EXPECT_EQ(RsFindCtrl<QLineEdit>(page, 1375)->text(), QString::fromStdString(m_emu.Address(1)));
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_PLAY)->click();
    ASSERT_TRUE(page->IsRealPlaying());
    auto* model = dynamic_cast<CArdvekChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    Enable(page, 2);
    ASSERT_TRUE(ChooseRuleEvent(page, 2, 4));
    DrawRegion(page, {QPoint(80, 60), QPoint(280, 70), QPoint(200, 230)});
    WaitFrames(page);
    VcaDayRule& r = model->m_dayRuleCfg.Rules[1][1][2];
    EXPECT_EQ(r.EventType, 4u);
    EXPECT_EQ(r.Polygon()->PointNum, 3u);
    EXPECT_EQ(model->m_dayRuleCfg.Rules[0][0][2].EventType, 0u);
    // Rule 1 of the same period: a trip line drawn with the mouse.
    Enable(page, 0);
    ASSERT_TRUE(ChooseRuleEvent(page, 0, 1));
    ASSERT_TRUE(ChooseTool(page, 4));
    Click(page, QPoint(20, 250));
    Click(page, QPoint(330, 240));
    WaitFrames(page);
    EXPECT_EQ(model->m_dayRuleCfg.Rules[1][1][0].EventType, 1u);
    EXPECT_NEAR(model->m_dayRuleCfg.Rules[1][1][0].Line()->Start.fX, 20 / 352.f, 1e-5);
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-page-weekly.png"));
    // The whole week lists "全部时间段" and "时间段1".."时间段4"; a single day its periods.
    Choose(page->CopyDayCombo(), 0);
    QStringList week;
    for (int i = 0; i < page->CopyPeriodCombo()->count(); ++i)
        week << page->CopyPeriodCombo()->itemText(i);
    EXPECT_EQ(week, (QStringList{QStringLiteral("全部时间段"), QStringLiteral("时间段1"), QStringLiteral("时间段2"),
                                 QStringLiteral("时间段3"), QStringLiteral("时间段4")}));
    Choose(page->CopyDayCombo(), 2);
    EXPECT_EQ(page->CopyPeriodCombo()->itemText(2), QStringLiteral("时间段2  08:00-12:00"));
    // Copy Tuesday period 2 to every period of the whole week.
    Choose(page->CopyDayCombo(), 0);
    page->CopyPeriodCombo()->setCurrentIndex(0);
    RsFindCtrl<QPushButton>(page, 1382)->click();
    EXPECT_EQ(model->m_dayRuleCfg.Rules[6][3][2].EventType, 4u);
    EXPECT_EQ(model->m_dayRuleCfg.Rules[6][3][2].Polygon()->PointNum, 3u);
    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE)->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("保存成功！"));
    const std::vector<std::uint8_t> stored = Block(177);
    ASSERT_EQ(stored.size(), sizeof(VcaDayRuleCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_dayRuleCfg, sizeof(VcaDayRuleCfg)), 0);
    {
        // Read back by a fresh model of the same channel: the same block.
        CDeviceInfo info{};
        const std::int32_t login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "d-pw", &info);
        ASSERT_GE(login, 0);
        std::unique_ptr<CBaseChanIntelCfg> again(CBaseChanIntelCfg::CreateChanIntelCfg(info.byDVRType));
        again->SetDevInfo(login, 1, &info);
        ASSERT_EQ(again->LoadCfg(), 1);
        EXPECT_EQ(std::memcmp(stored.data(), &again->m_dayRuleCfg, sizeof(VcaDayRuleCfg)), 0);
        again.reset();
        g_pChanIntelCfg = page->GetChanIntelCfg();
        ZOLT_Logout_V30(login);
    }
    // A period without a source stops the running video and starts none.
    Choose(page->PeriodCombo(), 0);
    EXPECT_FALSE(page->IsRealPlaying());
    // Resume after an edit brings the saved rules back.
    model->m_dayRuleCfg.Rules[6][3][2].Enable = 0;
    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_RESUME)->click();
    EXPECT_EQ(model->m_dayRuleCfg.Rules[6][3][2].Enable, 1);
}

TEST_F(DevicePage, DomeOverlayComesBackOnEveryWayOut)
{
    Start({Spec(40, 5)});
    vemu::CBlockStore& store = m_emu.Blocks(0);
    for (int scene : {2, 4}) {
        VcaPositionRule pos{};
        pos.Size = sizeof pos;
        pos.Enable = 1;
        std::snprintf(pos.SceneName, sizeof pos.SceneName, "gate%d", scene);
        pos.RuleCfg.Rules[0].Enable = 1;
        pos.RuleCfg.Rules[0].EventType = scene == 2 ? 2 : 4;
        pos.RuleCfg.Rules[0].Polygon()->PointNum = 3;
        std::vector<std::uint8_t> bytes(sizeof pos);
        std::memcpy(bytes.data(), &pos, sizeof pos);
        store.PutRecord(vemu::kRecordPtzBase + tvwire::kPtzPositionRule, 1, scene, bytes);
    }
    auto overlay = [&] {
        const std::vector<std::uint8_t> mode = store.Record(vemu::kRecordDrawMode, 1, 0, 12);
        std::vector<std::uint8_t> ctrl;
        EXPECT_TRUE(m_emu.GetBlock(0, 165, 1, ctrl));
        return std::make_pair(int(mode[5]), int(ctrl[6]));
    };
    ASSERT_EQ(overlay(), std::make_pair(1, 1));
    struct Way {
        const char* what;
        std::function<void()> leave;
    };
    const std::vector<Way> ways = {
        {"page left", [] { g_pChanCfgDlg->PageButton(2)->click(); }},
        {"window destroyed",
         [] {
             delete g_pChanCfgDlg; // as when its parent goes
             g_pChanCfgDlg = nullptr;
         }},
        {"library torn down", [] { ZOLT_DestroyDlg(1); }},
    };
    for (const Way& w : ways) {
        CIChanRuleCfgDlg* page = Open();
        ASSERT_TRUE(page->isVisible()) << w.what << Texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(overlay(), std::make_pair(0, 0)) << w.what;
        ASSERT_EQ(page->PositionCombo()->count(), 2) << w.what;
        EXPECT_EQ(page->PositionCombo()->itemText(1), QStringLiteral("4:gate4"));
        auto* model = dynamic_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
        EXPECT_EQ(model->m_nPositionScene, 2) << w.what;
        EXPECT_EQ(model->Rule(0)->EventType, 2u) << w.what;
        w.leave();
        EXPECT_EQ(overlay(), std::make_pair(1, 1)) << w.what;
        ZOLT_DestroyDlg(1);
    }
    // Switching position with unsaved edits asks; keeping them keeps the position.
    CIChanRuleCfgDlg* page = Open();
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    model->Rule(1)->Enable = 1;
    m_boxes.QueueAnswer(IDCANCEL);
    page->PositionCombo()->setCurrentIndex(1);
    emit page->PositionCombo()->activated(1);
    EXPECT_TRUE(page->IsPositionSwitchRefused());
    EXPECT_EQ(page->PositionCombo()->currentIndex(), 0);
    EXPECT_EQ(model->m_nPositionScene, 2);
    m_boxes.QueueAnswer(IDCANCEL);
    g_pChanCfgDlg->PageButton(2)->click();
    EXPECT_TRUE(page->isVisible()) << "the channel window stays on the rule page";
    EXPECT_EQ(overlay(), std::make_pair(0, 0));
    model->RestoreCfg();
    page->PositionCombo()->setCurrentIndex(1);
    emit page->PositionCombo()->activated(1);
    EXPECT_FALSE(page->IsPositionSwitchRefused());
    EXPECT_EQ(model->m_nPositionScene, 4);
    EXPECT_EQ(model->Rule(0)->EventType, 4u);
    ZOLT_DestroyDlg(1);
    EXPECT_EQ(overlay(), std::make_pair(1, 1));

    // A dome whose overlay was off is not written at all.
    std::vector<std::uint8_t> mode = store.Record(vemu::kRecordDrawMode, 1, 0, 12);
    mode[5] = 0;
    store.PutRecord(vemu::kRecordDrawMode, 1, 0, mode);
    std::vector<std::uint8_t> ctrl;
    ASSERT_TRUE(m_emu.GetBlock(0, 165, 1, ctrl));
    ctrl[6] = 0;
    ASSERT_TRUE(m_emu.PutBlock(0, 165, 1, ctrl));
    const std::uint64_t writes = store.WriteCount(165);
    Open();
    g_pChanCfgDlg->PageButton(2)->click();
    ZOLT_DestroyDlg(1);
    EXPECT_EQ(store.WriteCount(165), writes);
    EXPECT_EQ(overlay(), std::make_pair(0, 0));
}

TEST_F(DevicePage, CalibrationOffAsksOnceAndTurnsActualSizesOff)
{
    Start({Spec(63, 6)});
    CIChanRuleCfgDlg* page = Open();
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(page->CheckActualSizeRules(), 2) << "nothing to do";
    for (int i : {1, 4}) {
        VcaRule& r = *model->Rule(i);
        Region(r);
        r.SizeFilter.Active = 1;
        r.SizeFilter.Mode = 1;
        r.SizeFilter.MaxRect = VcaRect{0, 0, 5, 5};
    }
    VcaRule& fast = *model->Rule(6);
    Region(fast);
    fast.EventType = 0x80;
    fast.At(VCA_RULE_FASTMOVE_MODE)[0] = 1;
    // Refused: nothing changes.
    m_boxes.QueueAnswer(IDCANCEL);
    EXPECT_EQ(page->CheckActualSizeRules(), 0);
    EXPECT_EQ(model->Rule(1)->SizeFilter.Active, 1);
    // Accepted once: both filters off, the speed back to pixel mode, and saved.
    m_boxes.Clear();
    EXPECT_EQ(page->CheckActualSizeRules(), 1);
    ASSERT_EQ(m_boxes.Boxes().size(), 1);
    EXPECT_EQ(m_boxes.Boxes()[0].text, QStringLiteral("规则2启用了实际大小过滤，禁用摄像机标定后将禁用该功能，是否继续?"));
    EXPECT_EQ(model->Rule(1)->SizeFilter.Active, 0);
    EXPECT_EQ(model->Rule(4)->SizeFilter.Active, 0);
    EXPECT_EQ(fast.At(VCA_RULE_FASTMOVE_MODE)[0], 0);
    std::vector<std::uint8_t> stored = Block(153);
    VcaRuleCfg cfg;
    std::memcpy(&cfg, stored.data(), sizeof cfg);
    EXPECT_EQ(cfg.Rules[4].SizeFilter.Active, 0);
    EXPECT_NEAR(*reinterpret_cast<float*>(cfg.Rules[6].At(VCA_RULE_DURATION)), 0.1f, 1e-6);
    // A new analytics mode starts every rule again, armed all day.
    page->ResetRulesForMode(1);
    EXPECT_EQ(model->Rule(1)->Enable, 0);
    EXPECT_EQ(model->Rule(3)->Sched[5][0].EndHour, 24);
    EXPECT_EQ(model->Rule(3)->Linkage.Flags, 4u);
    EXPECT_EQ(model->m_ctrlCfg.Ctrl[0].Mode, 1);
}

TEST_F(DevicePage, AnalysisServerFedByADecoderPlaysTheDeviceBehindIt)
{
    Start({Spec(124, 7), Spec(70, 8), Spec(70, 9)});
    std::vector<std::uint8_t> src = Block(187);
    PutSource(src, 0, 1, 1);
    ASSERT_TRUE(m_emu.PutBlock(0, 187, 1, src));
    const QString key = QStringLiteral("%1_%2").arg(QString::fromStdString(m_emu.Address(1))).arg(m_emu.Port(1));
    g_mapSrcKind[key] = 1;
    // Without the decoder data the device is asked which device feeds the output: a server that
    // is not part of a matrix cannot say, and nothing plays.
    CIChanRuleCfgDlg* page = Open();
    EXPECT_FALSE(page->IsRealPlaying());
    ASSERT_FALSE(m_boxes.Boxes().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return m_emu.Counters(1).openSessions == 0; })) << "the source is logged out";
    // With the decoder data the device behind the output plays.
    PutSource(src, 0, 2, 1);
    std::memcpy(g_struDecChanSrc, src.data() + 224, sizeof g_struDecChanSrc);
    g_struStreamSrcTable.byDecoderData = 1;
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_PLAY)->click();
    EXPECT_TRUE(page->IsRealPlaying());
    EXPECT_TRUE(WaitFor([&] { return m_emu.Counters(2).openStreams == 1; }));
    EXPECT_EQ(m_emu.Counters(1).openStreams, 0);
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_PLAY)->click();
    EXPECT_FALSE(page->IsRealPlaying());
    EXPECT_TRUE(WaitFor([&] { return m_emu.Counters(1).openSessions == 0 && m_emu.Counters(2).openSessions == 0; }));
    g_mapSrcKind.clear();
    g_struStreamSrcTable.Clear();
    std::memset(g_struDecChanSrc, 0, sizeof g_struDecChanSrc);
}

// Servers whose channels are all IP channels (from 33): the channel's entry of the analytics control
// block follows the device's analog channels, and its rules are drawn over the video of its stream
// source, saved on the channel and read back from it.
TEST_F(DevicePage, StreamAnalysisServerIpChannelDrawsSavesAndReadsBack)
{
    // The device counts no analog channel, so the export answers 0 (the host ignores it); the
    // channel window is bound and shown all the same.
    CDeviceLoginInfo login;
    ASSERT_NO_FATAL_FAILURE(OpenServerIpChannel(124, 3, 34, login));
    CIChanRuleCfgDlg* page = &g_pChanCfgDlg->m_rulePage;
    const std::vector<std::uint8_t> ctrl = Block(165, 0);
    EXPECT_EQ(ctrl[4 + 8 * 1 + 0], 1); // the second channel of the device
    EXPECT_EQ(ctrl[4 + 8 * 1 + 1], 3);
    QTest::mouseClick(g_pChanCfgDlg->PageButton(3), Qt::LeftButton);
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(page->IsRealPlaying()) << Texts().join(QLatin1Char('|')).toStdString();
    auto* model = dynamic_cast<CSentraxChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    Enable(page, 0);
    ASSERT_TRUE(ChooseRuleEvent(page, 0, 8));
    DrawRegion(page, {QPoint(50, 40), QPoint(300, 50), QPoint(310, 250), QPoint(60, 240)});
    EXPECT_EQ(model->m_srvRuleCfg.Rules[0].Polygon()->PointNum, 4u);
    QTest::mouseClick(RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE), Qt::LeftButton);
    EXPECT_EQ(Texts().last(), QStringLiteral("保存成功！"));
    const std::vector<std::uint8_t> stored = Block(153, 34);
    ASSERT_EQ(stored.size(), sizeof(VcaRuleCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_srvRuleCfg, sizeof(VcaRuleCfg)), 0);
    VcaRuleCfg other{};
    const std::vector<std::uint8_t> first = Block(153, 33);
    std::memcpy(&other, first.data(), std::min(first.size(), sizeof other));
    EXPECT_EQ(other.Rules[0].Enable, 0) << "the rule went to the other channel";
    // Bound again, the page reads the saved rules from the channel.
    ZOLT_SetChanRulesmith(&login);
    model = dynamic_cast<CSentraxChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_srvRuleCfg, sizeof(VcaRuleCfg)), 0);
    EXPECT_EQ(model->m_srvRuleCfg.Rules[0].Polygon()->PointNum, 4u);
}

TEST_F(DevicePage, FaceAnalysisServerIpChannelDrawsSavesAndReadsBack)
{
    CDeviceLoginInfo login;
    ASSERT_NO_FATAL_FAILURE(OpenServerIpChannel(177, 5, 33, login));
    CIChanRuleCfgDlg* page = &g_pChanCfgDlg->m_rulePage;
    const std::vector<std::uint8_t> ctrl = Block(165, 0);
    EXPECT_EQ(ctrl[4 + 0], 1);
    EXPECT_EQ(ctrl[4 + 1], 9);
    QTest::mouseClick(g_pChanCfgDlg->PageButton(3), Qt::LeftButton);
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(page->IsRealPlaying()) << Texts().join(QLatin1Char('|')).toStdString();
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Rule(0)->EventType, 23u);
    QTest::mouseClick(RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::kToolIds[5]), Qt::LeftButton);
    Click(page, QPoint(80, 60));
    Click(page, QPoint(270, 230));
    WaitFrames(page);
    EXPECT_EQ(model->Rule(0)->Polygon()->PointNum, 4u);
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-channel-window-face-server-ip.png"));
    QTest::mouseClick(RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE), Qt::LeftButton);
    EXPECT_EQ(Texts().last(), QStringLiteral("保存成功！"));
    const std::vector<std::uint8_t> stored = Block(5001, 33);
    ASSERT_EQ(stored.size(), sizeof(FaceSnapCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_faceSnapCfg, sizeof(FaceSnapCfg)), 0);
    ZOLT_SetChanRulesmith(&login);
    model = dynamic_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_faceSnapCfg, sizeof(FaceSnapCfg)), 0);
}
