// The channel model against emulated devices: loading a face camera's capture rule and a
// recorder's rules, drawing figures with the mouse, saving and finding the same bytes on the
// device, the save checks with their texts (a refused save writes nothing), and resume.
#include "ChanIntelCfg.h"
#include "IChanCfgDlg.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <functional>
#include <memory>

using namespace rulestest;

namespace {

// One fixture holds one emulated device, one login and one model. Load also writes the globals
// g_dwDevType and g_byVcaAbility, and TearDown leaves them set, so a test that depends on them has
// to load or set them itself.
class ChannelModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
    }
    void TearDown() override
    {
        // The order is the reverse of Load: the model, which was given the login handle, goes
        // first, the session is closed while the device still runs, and ZOLT_Cleanup pairs the
        // ZOLT_Init of SetUp last.
        m_model.reset();
        // The handle is still -1 in a test that never calls Load, such as
        // AFaceRuleEndsTheDurationCheck.
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Starts one device and loads channel `channel` into a fresh model, as the rule page does.
    void Load(int type, int channels, int channel)
    {
        vemu::CDeviceSpec s = emutest::Device("dev", type, {0x00, 0x40, 0x48, 0x7c, 0x00, 0x01}, "admin", "m-pw", channels);
        // A fatal assertion inside a helper only returns from that helper; the wrapper makes Load
        // stop as well instead of logging in to a device that did not start.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        CDeviceInfo info{};
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "m-pw", &info);
        ASSERT_GE(m_login, 0);
        g_dwDevType = info.byDVRType;
        ASSERT_TRUE(ZOLT_GetDeviceAbility(m_login, 256, nullptr, 0, g_byVcaAbility, sizeof g_byVcaAbility));
        m_channel = channel;
        m_info = info;
        Reload(info);
    }
    // The device type picks the model class. Handle, channel and info have to be set before
    // LoadCfg, which reads the device. The old model is destroyed here, so pointers into its rules
    // end with it.
    void Reload(const CDeviceInfo& info)
    {
        m_model.reset(CBaseChanIntelCfg::CreateChanIntelCfg(info.byDVRType));
        m_model->SetDevInfo(m_login, m_channel, &info);
        ASSERT_EQ(m_model->LoadCfg(), 1);
        m_model->SetCurRuleIndex(0);
    }
    // The same channel of the same device into a fresh model.
    void Reload() { Reload(m_info); }
    // Reads the bytes from the emulator's own store and not through the model, so a comparison
    // shows what the device holds. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value; callers assert the size before they copy.
    std::vector<std::uint8_t> Block(std::uint32_t cmd)
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, cmd, m_channel, b));
        return b;
    }
    // The cast is not checked at run time, so call this only for a device type whose model is a
    // CDVRChanIntelCfg; the tests do so for types 70 and 63.
    CDVRChanIntelCfg* Model() { return static_cast<CDVRChanIntelCfg*>(m_model.get()); }
    // A region drawn with the polygon tool: clicks, then the right button, then a repaint.
    void DrawPolygon(int rule, std::initializer_list<QPoint> pts)
    {
        m_model->OnBnClickedBtnDrawunrule(rule, 0, 0);
        for (const QPoint& p : pts) {
            m_model->OnMouseMove(p.x(), p.y(), rule, 6, 0, false);
            m_model->OnLButtonDown(p.x(), p.y(), rule, 6, 0);
        }
        m_model->OnRButtonDown(rule, 6, 0);
        Repaint();
    }
    // The picture is 352 x 288, the size by which mouse points become fractions, and is thrown
    // away; what counts is the state that drawing leaves, such as the label rectangles.
    void Repaint()
    {
        QImage frame(352, 288, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        frame.fill(Qt::darkGray);
        QPainter p(&frame);
        m_model->DrawRules(p, 0);
    }

    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    int m_channel = 1;
    CDeviceInfo m_info{};
    std::unique_ptr<CBaseChanIntelCfg> m_model;
};

} // namespace

TEST_F(ChannelModel, FaceCameraShowsItsCaptureAsRuleZeroAndSavesIt)
{
    Load(70, 2, 1);
    VcaRule* rule = Model()->Rule(0);
    EXPECT_EQ(rule->EventType, 23u);
    EXPECT_EQ(rule->Enable, 1);
    // A face event at another index edits rule 0's polygon.
    Model()->Rule(5)->EventType = 18;
    // The pointers themselves are compared: with a face event at index 5 the model hands out rule
    // 0's polygon, not a copy of it. The event is then set back to 0 so that rule 5 plays no part
    // in the save.
    EXPECT_EQ(Model()->GetRulePolygon(5), rule->Polygon());
    Model()->Rule(5)->EventType = 0;
    DrawPolygon(0, {QPoint(50, 40), QPoint(300, 40), QPoint(300, 250), QPoint(50, 250)});
    EXPECT_EQ(rule->Polygon()->PointNum, 4u);
    EXPECT_TRUE(m_model->m_drawFigure.m_bRegionClosed);
    ASSERT_EQ(m_model->SaveRuleCfg(), 1);
    const std::vector<std::uint8_t> stored = Block(5001);
    ASSERT_EQ(stored.size(), sizeof(FaceSnapCfg));
    FaceSnapCfg cfg;
    std::memcpy(&cfg, stored.data(), sizeof cfg);
    EXPECT_EQ(std::memcmp(&cfg, &m_model->m_faceSnapCfg, sizeof cfg), 0);
    EXPECT_EQ(cfg.Rules[0].Polygon.PointNum, 4u);
    // Points are stored as fractions of the picture: the third click at x 300 becomes 300 / 352,
    // about 0.852.
    EXPECT_FLOAT_EQ(cfg.Rules[0].Polygon.Points[2].fX, 300 / 352.f);
    // Read again: the same rule.
    const VcaRuleCfg before = m_model->m_ruleCfg;
    // This destroys the model that `rule` points into, which is why the comparison below uses the
    // copy taken before it.
    Reload();
    EXPECT_EQ(std::memcmp(&before.Rules[0], &m_model->m_ruleCfg.Rules[0], sizeof(VcaRule)), 0);
}

TEST_F(ChannelModel, RecorderRulesRoundTripByteForByte)
{
    Load(63, 4, 2);
    VcaRule* region = Model()->Rule(1);
    region->Enable = 1;
    region->EventType = 2;
    std::strcpy(region->RuleName, vtext::ToGbk(QStringLiteral("区域入侵")).c_str());
    region->Sched[0][0] = VcaSchedTime{8, 0, 24, 0};
    region->Linkage.Flags = VCA_LINK_MONITOR | VCA_LINK_ALARMOUT;
    // High indexes in the two arrays would expose a copy that was cut short; this one is checked
    // again by itself after the reload.
    region->Linkage.AlarmOut[95] = 1;
    region->RecordChan[63] = 1;
    DrawPolygon(1, {QPoint(40, 40), QPoint(200, 50), QPoint(120, 200)});
    VcaRule* line = Model()->Rule(2);
    line->Enable = 1;
    line->EventType = 1;
    // The line tool, 4, is finished by its second click; no right button is needed as with a
    // polygon.
    m_model->OnBnClickedBtnDrawline(2, 0, 0);
    m_model->OnLButtonDown(20, 150, 2, 4, 0);
    m_model->OnMouseMove(330, 150, 2, 4, 0, false);
    m_model->OnLButtonDown(330, 150, 2, 4, 0);
    // The end is kept slightly above the click: 150 / 288 is about 0.521, and 0.007 less gives
    // 0.514, some two pixels of 288.
    EXPECT_NEAR(line->Line()->End.fY, 150 / 288.f - 0.007f, 1e-6);
    ASSERT_EQ(m_model->SaveRuleCfg(), 1) << (m_boxes.Boxes().isEmpty() ? "" : m_boxes.Boxes().last().text.toStdString());
    const std::vector<std::uint8_t> stored = Block(153);
    ASSERT_EQ(stored.size(), sizeof(VcaRuleCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &m_model->m_ruleCfg, sizeof(VcaRuleCfg)), 0);
    Reload();
    EXPECT_EQ(std::memcmp(stored.data(), &m_model->m_ruleCfg, sizeof(VcaRuleCfg)), 0);
    EXPECT_EQ(m_model->m_ruleCfg.Rules[1].Linkage.AlarmOut[95], 1);

    // Resume puts the last saved state back over edits.
    m_model->m_ruleCfg.Rules[1].Enable = 0;
    // The reloaded model has not been saved, so the state that comes back is the one its LoadCfg
    // read.
    m_model->RestoreCfg();
    EXPECT_EQ(m_model->m_ruleCfg.Rules[1].Enable, 1);
}

TEST_F(ChannelModel, RefusedSavesWriteNothing)
{
    Load(63, 4, 1);
    // Each case spoils rule 0 in one way and names the one message expected; the texts count rules
    // from 1, so index 0 is called 1.
    struct Case {
        const char* what;
        std::function<void(VcaRule&)> edit;
        QString text;
    };
    // Makes an enabled region with the given point count. Ten points are filled whatever the
    // count; the first three, (0.1, 0), (0.2, 0.15) and (0.3, 0.1), do not lie on one line, so a
    // count of 3 gives a valid region and the later cases fail only for their own reason.
    auto region = [](VcaRule& r, int points) {
        r.Enable = 1;
        r.EventType = 2;
        r.Polygon()->PointNum = std::uint32_t(points);
        for (int i = 0; i < 10; ++i)
            r.Polygon()->Points[i] = VcaPoint{0.1f * float(i % 3) + 0.1f, 0.05f * float(i) + 0.1f * float(i % 2)};
    };
    const std::vector<Case> cases = {
        {"two points", [&](VcaRule& r) { region(r, 2); }, QStringLiteral("规则1不是有效区域!")},
        {"eleven points", [&](VcaRule& r) { region(r, 11); }, QStringLiteral("规则1不是有效区域!")},
        {"line on one point",
         [](VcaRule& r) {
             r.Enable = 1;
             r.EventType = 1;
             *r.Line() = VcaLine{{0.2f, 0.2f}, {0.2f, 0.2f}};
         },
         QStringLiteral("规则1不是有效警戒面!")},
        {"empty size filter",
         [&](VcaRule& r) {
             region(r, 3);
             r.SizeFilter.Active = 1;
             r.SizeFilter.Mode = 0;
         },
         QStringLiteral("规则1请输入尺寸过滤值！")},
        {"minimum above maximum",
         [&](VcaRule& r) {
             region(r, 3);
             r.SizeFilter.Active = 1;
             r.SizeFilter.MaxRect = VcaRect{0, 0, 0.3f, 0.2f};
             // The minimum width 0.1 is below 0.3 and passes; the height 0.3 is above 0.2, and the
             // text names the height.
             r.SizeFilter.MinRect = VcaRect{0, 0, 0.1f, 0.3f};
         },
         QStringLiteral("规则1最小尺寸高度值大于最大尺寸高度值！")},
        {"full-width percent in the name",
         [&](VcaRule& r) {
             region(r, 3);
             std::strcpy(r.RuleName, vtext::ToGbk(QStringLiteral("门口％")).c_str());
         },
         QStringLiteral("规则1名称中不能包含以下字符: %'％\\/:*?\"<>|")},
        {"short abandoned object",
         [&](VcaRule& r) {
             region(r, 3);
             r.EventType = 4096;
             r.At(VCA_RULE_DURATION)[0] = 2;
         },
         QStringLiteral("规则1物品遗留持续时间不能小于5")},
    };
    for (const Case& c : cases) {
        // Puts the loaded rules back, so that the edits of one case do not reach the next.
        m_model->RestoreCfg();
        c.edit(m_model->m_ruleCfg.Rules[0]);
        m_boxes.Clear();
        // Taken just before the save: an unchanged counter afterwards proves that not even a first
        // request went out.
        const auto requests = m_emu.Counters(0).requests;
        EXPECT_EQ(m_model->SaveRuleCfg(), 0) << c.what;
        ASSERT_EQ(m_boxes.Boxes().size(), 1) << c.what;
        EXPECT_EQ(m_boxes.Boxes()[0].text, c.text) << c.what;
        EXPECT_EQ(m_emu.Counters(0).requests, requests) << c.what;
    }
}

TEST_F(ChannelModel, AFaceRuleEndsTheDurationCheck)
{
    CDVRChanIntelCfg model;
    VcaRuleCfg cfg{};
    cfg.Rules[0].Enable = 1;
    cfg.Rules[0].EventType = 18;
    cfg.Rules[0].At(VCA_RULE_DURATION)[0] = 10;
    cfg.Rules[3].Enable = 1;
    cfg.Rules[3].EventType = 4096;
    cfg.Rules[3].At(VCA_RULE_DURATION)[0] = 2;
    // Rule 3 holds 2 for event 4096, the value refused in RefusedSavesWriteNothing, yet the result
    // is 1: the check returns at the face event of rule 0 and does not get to rule 3.
    EXPECT_EQ(model.CheckRuleDuration(&cfg, 61), 1);
    EXPECT_EQ(model.CheckRuleDuration(nullptr, 61), 0);
    EXPECT_EQ(m_boxes.Boxes().last().text, QStringLiteral("未设置规则，请先添加规则！"));
    // The two conversions are not inverses: kind 3 gives event 17, but event 17 gives kind 0.
    EXPECT_EQ(FaceKindToEventType(3), 17u);
    EXPECT_EQ(EventTypeToFaceKind(17), 0);
    EXPECT_EQ(EventTypeToFaceKind(35), 6);
}

TEST_F(ChannelModel, AtmPanelSaveRefusedLateWritesNothing)
{
    Load(61, 2, 1);
    ASSERT_TRUE(m_model->IsAtmVcaType());
    VcaRule& r = m_model->m_ruleCfg.Rules[0];
    r.Enable = 1;
    r.EventType = 64; // parking: 5 to 100 seconds on ATM devices
    const std::uint16_t d = 200;
    std::memcpy(r.At(VCA_RULE_DURATION), &d, 2);
    DrawPolygon(0, {QPoint(40, 40), QPoint(200, 50), QPoint(120, 200)});
    // The enter region has its own tool, 10, and is closed by the right button like a polygon;
    // closing it sets Enable.
    m_model->OnBnClickedBtnDrawEnterReg(0, 0);
    for (QPoint p : {QPoint(10, 10), QPoint(100, 10), QPoint(100, 100)})
        m_model->OnLButtonDown(p.x(), p.y(), 0, 10, 0);
    m_model->OnRButtonDown(0, 10, 0);
    EXPECT_EQ(m_model->m_enterRegion.Enable, 1);
    m_boxes.Clear();
    const auto requests = m_emu.Counters(0).requests;
    EXPECT_EQ(m_model->SaveRuleCfg(), 0);
    ASSERT_EQ(m_boxes.Boxes().size(), 1);
    EXPECT_EQ(m_boxes.Boxes()[0].text, QStringLiteral("停车持续时间在5-100秒之间！"));
    // Neither the enter region nor the mask regions went out ahead of the refusal.
    EXPECT_EQ(m_emu.Counters(0).requests, requests);
    std::vector<std::uint8_t> enter = Block(169);
    VcaEnterRegion stored;
    std::memcpy(&stored, enter.data(), sizeof stored);
    EXPECT_EQ(stored.Polygon.PointNum, 0u);

    // With a valid duration the whole save goes through.
    const std::uint16_t ok = 30;
    // The refused save left the drawn figures in the model, so only the duration has to change, to
    // 30, within 5 to 100.
    std::memcpy(r.At(VCA_RULE_DURATION), &ok, 2);
    EXPECT_EQ(m_model->SaveRuleCfg(), 1);
    enter = Block(169);
    std::memcpy(&stored, enter.data(), sizeof stored);
    EXPECT_EQ(stored.Polygon.PointNum, 3u);
}

TEST_F(ChannelModel, MouseDispatchByTool)
{
    Load(63, 1, 1);
    VcaRule& r = m_model->m_ruleCfg.Rules[0];
    r.Enable = 1;
    r.EventType = 2;
    DrawPolygon(0, {QPoint(40, 40), QPoint(200, 50), QPoint(120, 200)});
    Repaint();
    // Select by the label, then a move with the button up does nothing, with it down moves.
    const QRect label = m_model->m_drawFigure.m_rcRuleLabel[0];
    ASSERT_FALSE(label.isNull());
    m_model->OnLButtonDown(label.center().x(), label.center().y(), 0, 1, 0);
    EXPECT_EQ(m_model->m_drawFigure.m_nSelFigure, CDrawFigure::SEL_RULE);
    const VcaPolygon before = *r.Polygon();
    // The press at (100, 100) lies inside the triangle, which spans about x 70 to 173 at that
    // height.
    m_model->OnLButtonDown(100, 100, 0, 2, 0);
    m_model->OnMouseMove(130, 100, 0, 2, 0, false);
    EXPECT_EQ(std::memcmp(&before, r.Polygon(), sizeof before), 0);
    m_model->OnMouseMove(130, 100, 0, 2, 0, true);
    // The shift counts from the press at x 100. Had the ignored move to 130 become the new start,
    // the polygon would not move at all.
    EXPECT_NEAR(r.Polygon()->Points[0].fX, before.Points[0].fX + 30 / 352.f, 1e-5);
    // Unknown tools do nothing; mask selection 5 disables all four.
    m_model->OnLButtonDown(10, 10, 0, 7, 0);
    m_model->SelectMaskRegion(2, 0);
    // Selections count from 1, so selection 2 enables Regions[1].
    EXPECT_EQ(m_model->m_maskList.Regions[1].Enable, 1);
    m_model->SelectMaskRegion(5, 0);
    for (const VcaMaskRegion& m : m_model->m_maskList.Regions)
        EXPECT_EQ(m.Enable, 0);
}
