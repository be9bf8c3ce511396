// Schedule and alarm linkage of a rule: the period checks with their texts, day changes, copying
// a day, and what goes into the rule; through the rule page down to the device.
#include "AlarmLinkageDlg.h"
#include "IChanCfgDlg.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rule_page_util.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cstring>

using namespace rulestest;

namespace {

// Each array is start hour, start minute, end hour, end minute. Fields 0 to 3 belong to period 1
// and 4 to 7 to period 2. Values are texts so that a test can leave a field empty.
void SetTimes(CAlarmLinkageDlg& dlg, bool p1, std::array<const char*, 4> t1, bool p2, std::array<const char*, 4> t2)
{
    dlg.PeriodSwitch(0)->setChecked(p1);
    dlg.PeriodSwitch(1)->setChecked(p2);
    for (int f = 0; f < 4; ++f) {
        dlg.TimeField(f)->setText(QString::fromLatin1(t1[f]));
        dlg.TimeField(4 + f)->setText(QString::fromLatin1(t2[f]));
    }
}

} // namespace

TEST(Linkage, PeriodChecks)
{
    g_QmrStrSrc.fSetLangue(2052);
    vmsgbox::CRecorder boxes;
    // Declared before the dialog, which is given its address and writes into it on saving; the
    // rule has to live as long as the dialog uses it.
    VcaRule rule{};
    rule.Enable = 1;
    CAlarmLinkageDlg dlg;
    dlg.SetRule(&rule, 4, 2);
    dlg.ShowRuleLinkage();
    struct Case {
        bool p1;
        std::array<const char*, 4> t1;
        bool p2;
        std::array<const char*, 4> t2;
        QString text; // empty: accepted
    };
    // Each refused row breaks one rule. 24:00 is allowed as an end while 24:30 is not, and equal
    // start and end is refused. Periods may touch, as 12:00 does in the last row, but 17:00 falls
    // inside 8:00 to 18:00. A switched-off period is not checked, or its 0:00 to 0:00 would fail
    // in most rows.
    const Case cases[] = {
        {true, {"8", "0", "18", "0"}, false, {"0", "0", "0", "0"}, QString()},
        {true, {"", "0", "18", "0"}, false, {"0", "0", "0", "0"}, QStringLiteral("时间段1的开始时间不能为空!")},
        {true, {"8", "0", "18", "0"}, true, {"19", "0", "", "0"}, QStringLiteral("时间段2的结束时间不能为空!")},
        {true, {"8", "61", "18", "0"}, false, {"0", "0", "0", "0"}, QStringLiteral("时间段1中包含非法时间值!")},
        {true, {"8", "0", "24", "30"}, false, {"0", "0", "0", "0"}, QStringLiteral("时间段1的时间不能大于24小时!")},
        {true, {"0", "0", "0", "0"}, false, {"0", "0", "0", "0"}, QStringLiteral("时间段1开始时间不能大于等于结束时间!")},
        {true, {"18", "0", "8", "0"}, false, {"0", "0", "0", "0"}, QStringLiteral("时间段1开始时间不能大于等于结束时间!")},
        {true, {"8", "0", "18", "0"}, true, {"17", "0", "20", "0"}, QStringLiteral("时间段1与2不能重复!")},
        {true, {"0", "0", "12", "0"}, true, {"12", "0", "24", "0"}, QString()},
    };
    for (const Case& c : cases) {
        SetTimes(dlg, c.p1, c.t1, c.p2, c.t2);
        boxes.Clear();
        const int r = dlg.CheckSchedPeriods();
        EXPECT_EQ(r, c.text.isEmpty() ? 1 : 0) << c.text.toStdString();
        if (!c.text.isEmpty()) {
            // One box and no more: checking stops at the first problem. ASSERT also guards the
            // index on the next line.
            ASSERT_EQ(boxes.Boxes().size(), 1);
            EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        }
    }
    // The last case is valid: written into the rule with 24:00 as hour 24, minute 0.
    ASSERT_EQ(dlg.SaveRuleLinkage(), 1);
    // Day 0, second period.
    EXPECT_EQ(rule.Sched[0][1].EndHour, 24);
    EXPECT_EQ(rule.Sched[0][1].EndMin, 0);

    // A refused day change keeps the day shown.
    SetTimes(dlg, true, {"18", "0", "8", "0"}, false, {"0", "0", "0", "0"});
    dlg.DayList()->setCurrentIndex(3);
    EXPECT_EQ(dlg.DayList()->currentIndex(), 0);
}

TEST(Linkage, OutputsChannelsAndCopyIntoTheRule)
{
    g_QmrStrSrc.fSetLangue(2052);
    vmsgbox::CRecorder boxes;
    VcaRule rule{};
    rule.Enable = 1;
    rule.Linkage.AlarmOut[10] = 1; // beyond the device's outputs: carried unchanged
    CAlarmLinkageDlg dlg;
    dlg.SetRule(&rule, 4, 200); // channel count bounded to the rule's 64
    dlg.ShowRuleLinkage();
    EXPECT_EQ(dlg.OutputList()->count(), 4);
    EXPECT_EQ(dlg.ChannelList()->count(), 64);
    EXPECT_EQ(dlg.OutputList()->item(0)->text(), QStringLiteral("输出01"));
    // The output list can be used only while its link switch, 1328, is on.
    EXPECT_FALSE(dlg.OutputList()->isEnabled());
    dlg.LinkSwitch(1328)->setChecked(true);
    EXPECT_TRUE(dlg.OutputList()->isEnabled());
    dlg.LinkSwitch(1330)->setChecked(true);
    dlg.OutputList()->item(2)->setCheckState(Qt::Checked);
    // The last of the 64 entries, to catch a limit that is off by one.
    dlg.ChannelList()->item(63)->setCheckState(Qt::Checked);
    // The times have to be in the fields before OnCopy, which spreads the day on show to the
    // chosen days.
    SetTimes(dlg, true, {"8", "30", "17", "45"}, false, {"0", "0", "0", "0"});
    dlg.CopyList()->setCurrentIndex(0); // the whole week
    dlg.OnCopy();
    ASSERT_EQ(dlg.SaveRuleLinkage(), 1);
    // Two switches give two bits joined with or: 1328 stands for the alarm outputs, which leaves
    // 1330 for the monitor bit.
    EXPECT_EQ(rule.Linkage.Flags, VCA_LINK_MONITOR | VCA_LINK_ALARMOUT);
    EXPECT_EQ(rule.Linkage.AlarmOut[2], 1);
    EXPECT_EQ(rule.Linkage.AlarmOut[10], 1);
    EXPECT_EQ(rule.RecordChan[63], 1);
    // The copy is checked in the rule after saving, for the source day as well as the others.
    for (int d = 0; d < kDays; ++d) {
        EXPECT_EQ(rule.Sched[d][0].StartHour, 8) << d;
        EXPECT_EQ(rule.Sched[d][0].EndMin, 45) << d;
    }
    EXPECT_TRUE(boxes.Boxes().isEmpty());
}

TEST(Linkage, ThroughTheRulePageToTheDevice)
{
    ASSERT_TRUE(ZOLT_Init());
    {
        // The inner block destroys the recorder, emulator and host window before ZOLT_Cleanup
        // runs.
        vmsgbox::CRecorder boxes;
        vemu::CEmulator emu;
        vemu::CDeviceSpec s = emutest::Device("dvr", 63, {0x00, 0x40, 0x48, 0x7e, 0x00, 0x01}, "admin", "l-pw", 2);
        // This number travels from the device through the login to the panel, where it appears as
        // four list entries.
        s.alarmOutPorts = 4;
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(emu, {s}));
        QWidget host;
        host.resize(728, 690);
        host.show();
        CCreateWndInfo rec = HostRecord(&host);
        ASSERT_EQ(ZOLT_CreateWnd(&rec), 1);
        CDeviceLoginInfo login = LoginRecord(emu.Address(0).c_str(), emu.Port(0), "admin", "l-pw", 1);
        ASSERT_EQ(ZOLT_SetChanRulesmith(&login), 1);
        g_pChanCfgDlg->PageButton(3)->click();
        CIChanRuleCfgDlg* page = &g_pChanCfgDlg->m_rulePage;
        ASSERT_TRUE(EnableRule(page, 0));
        ASSERT_TRUE(ChooseRuleEvent(page, 0, 8u));
        Settle();
        auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
        // The area is put into the page's model directly, as a triangle in fractions of the
        // picture, instead of being drawn with the mouse.
        VcaPolygon& p = *model->Rule(0)->Polygon();
        p.PointNum = 3;
        p.Points[0] = {0.1f, 0.1f};
        p.Points[1] = {0.8f, 0.1f};
        p.Points[2] = {0.5f, 0.8f};
        RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_LINKAGE)->click();
        // Opening the linkage panel stops the live picture.
        EXPECT_FALSE(page->IsRealPlaying());
        CAlarmLinkageDlg* panel = page->LinkagePanel();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->OutputList()->count(), 4);
        panel->PeriodSwitch(0)->setChecked(true);
        // Fields 0 and 2 are the start and end hour of period 1; the minutes are left as shown.
        panel->TimeField(0)->setText(QStringLiteral("7"));
        panel->TimeField(2)->setText(QStringLiteral("19"));
        panel->LinkSwitch(1327)->setChecked(true);
        panel->ChannelList()->item(1)->setCheckState(Qt::Checked);
        page->grab().save(GrabDir() + QStringLiteral("/rules-rule-page-linkage.png"));
        RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE)->click();
        ASSERT_FALSE(boxes.Boxes().isEmpty());
        EXPECT_EQ(boxes.Boxes().last().text, QStringLiteral("保存成功！"));
        std::vector<std::uint8_t> stored;
        // Read from the emulator, so the values have passed through panel, rule, page and
        // protocol.
        ASSERT_TRUE(emu.GetBlock(0, 153, 1, stored));
        VcaRuleCfg cfg;
        // Copying into a real VcaRuleCfg avoids reading the struct through a byte buffer that may
        // not be aligned for it.
        std::memcpy(&cfg, stored.data(), sizeof cfg);
        EXPECT_EQ(cfg.Rules[0].Sched[0][0].StartHour, 7);
        EXPECT_EQ(cfg.Rules[0].Sched[0][0].EndHour, 19);
        EXPECT_EQ(cfg.Rules[0].Linkage.Flags, VCA_LINK_AUDIO);
        EXPECT_EQ(cfg.Rules[0].RecordChan[1], 1);
        // A refused period stops the save before anything is written.
        panel->TimeField(0)->setText(QStringLiteral("20"));
        // The start is now 20:00 against an end of 19:00. An unchanged request count shows that
        // the check comes before any traffic, reads included.
        const auto requests = emu.Counters(0).requests;
        RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE)->click();
        EXPECT_EQ(boxes.Boxes().last().text, QStringLiteral("时间段1开始时间不能大于等于结束时间!"));
        EXPECT_EQ(emu.Counters(0).requests, requests);
        // The dialog is closed while the emulator still runs, so whatever it sends on closing gets
        // an answer.
        ZOLT_DestroyDlg(1);
        emu.Stop();
    }
    ZOLT_Cleanup();
}
