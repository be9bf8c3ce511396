// The analysis server's and the behaviour analyser's channel models against emulated devices:
// rules drawn with the mouse, saved and found on the device byte for byte, the save checks with
// their texts (a refused save writes nothing), the day copy, resume; and the event choices a
// channel's ability offers.
#include "ChanIntelCfg.h"
#include "RuleEvents.h"
#include "blockstore.h"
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

// Fixture for one emulated device, one login and one model. A test calls Load first, then edits
// the model's configuration directly or through the mouse helpers, saves with SaveRuleCfg and
// reads the result from the emulator with Block. Until Load has run, m_model is null.
class ServerModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        g_QmrStrSrc.fSetLangue(2052);
    }
    void TearDown() override
    {
        // The model was given the login handle and a pointer to m_info, so it goes before the
        // session does. The emulator stops only after the logout, while the device can still
        // answer it. A login of -1 means there is no session to close.
        m_model.reset();
        if (m_login >= 0)
            ZOLT_Logout_V30(m_login);
        // The device type and the ability buffer are process-wide, so they are reset here to keep
        // one test's device from showing in the next.
        g_dwDevType = 0;
        std::memset(g_byVcaAbility, 0, sizeof g_byVcaAbility);
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // atm: the channel runs the ATM analytics (type 5) in this mode; -1 plain analytics.
    void Load(int type, int atmMode = -1)
    {
        vemu::CDeviceSpec s = emutest::Device("dev", type, {0x00, 0x40, 0x48, 0x7c, 0x01, 0x01}, "admin", "s-pw", 2);
        // A fatal assertion inside a helper only leaves that helper. The wrapper makes Load return
        // too, so it does not go on to log in to a device that was not started.
        ASSERT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        if (atmMode >= 0) {
            // A device that runs the ATM analytics on its channels.
            std::vector<std::uint8_t> ability;
            // The ability record and the control block are changed in the emulator itself, before
            // the login, so the model already finds the ATM setup when Reload makes it read the
            // configuration.
            ASSERT_TRUE(m_emu.Blocks(0).Ability(256, {}, ability));
            ability[9] = ability[4];
            m_emu.Blocks(0).PutRecord(vemu::kRecordAbilityBase + 256, -1, 0, ability);
            std::vector<std::uint8_t> ctrl;
            ASSERT_TRUE(m_emu.GetBlock(0, 165, 1, ctrl));
            // Byte 5 of control block 165 takes the analytics type and byte 7 the mode; the rest
            // of the block goes back as it was read.
            ctrl[4 + 1] = 5;
            ctrl[4 + 3] = std::uint8_t(atmMode);
            ASSERT_TRUE(m_emu.PutBlock(0, 165, 1, ctrl));
        }
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "s-pw", &m_info);
        ASSERT_GE(m_login, 0);
        g_dwDevType = m_info.byDVRType;
        Reload();
    }
    // Builds a new model and fills it from the device, so a comparison after it proves what was
    // stored and not what was left in memory. The new model is created before the old one is
    // deleted. Rule pointers and references taken earlier point into the old model and must be
    // fetched again.
    void Reload()
    {
        m_model.reset(CBaseChanIntelCfg::CreateChanIntelCfg(m_info.byDVRType));
        m_model->SetDevInfo(m_login, 1, &m_info);
        ASSERT_EQ(m_model->LoadCfg(), 1);
    }
    // Reads channel 1's block straight from the emulator, past both the login and the model, so a
    // mistake shared by the model's save and load code would still show.
    std::vector<std::uint8_t> Block(std::uint32_t cmd)
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, cmd, 1, b));
        return b;
    }
    // Plays the mouse sequence of a polygon: start the drawing, move and left-click for every
    // corner, then right-click to finish. The right click adds no corner: four points leave
    // PointNum at 4. Coordinates are meant for the 352 by 288 frame painted below.
    void DrawPolygon(int rule, int key, std::initializer_list<QPoint> pts)
    {
        m_model->OnBnClickedBtnDrawunrule(rule, 0, key);
        for (const QPoint& p : pts) {
            m_model->OnMouseMove(p.x(), p.y(), rule, 6, key, false);
            m_model->OnLButtonDown(p.x(), p.y(), rule, 6, key);
        }
        m_model->OnRButtonDown(rule, 6, key);
        // The finished rules are also painted, on an image in memory, so the painting code runs
        // over the new polygon without a window.
        QImage frame(352, 288, QImage::Format_RGB32);
        QPainter painter(&frame);
        m_model->DrawRules(painter, key);
    }
    // A line needs no closing right click: the second left click sets the far end and finishes it.
    void DrawLine(int rule, int key, QPoint a, QPoint b)
    {
        m_model->OnBnClickedBtnDrawline(rule, 0, key);
        m_model->OnLButtonDown(a.x(), a.y(), rule, 4, key);
        m_model->OnMouseMove(b.x(), b.y(), rule, 4, key, false);
        m_model->OnLButtonDown(b.x(), b.y(), rule, 4, key);
    }
    // A save that must be refused with one box of this text and no request to the device.
    void ExpectRefused(const QString& text, const char* what)
    {
        m_boxes.Clear();
        // The counter is taken right before the save and compared for equality after it, so even a
        // read request by the refused save would fail the test.
        const auto requests = m_emu.Counters(0).requests;
        EXPECT_EQ(m_model->SaveRuleCfg(), 0) << what;
        // This has to be fatal because the next line indexes the first box. It leaves only this
        // helper, so a caller's loop goes on with its next case.
        ASSERT_EQ(m_boxes.Boxes().size(), 1) << what;
        EXPECT_EQ(m_boxes.Boxes()[0].text, text) << what;
        EXPECT_EQ(m_emu.Counters(0).requests, requests) << what;
    }
    // These casts give null when the factory made another kind of model, which the round-trip
    // tests check right after Load.
    CSentraxChanIntelCfg* Server() { return dynamic_cast<CSentraxChanIntelCfg*>(m_model.get()); }
    CArdvekChanIntelCfg* Days() { return dynamic_cast<CArdvekChanIntelCfg*>(m_model.get()); }

    // Records the message boxes so that their texts can be checked. Being declared first, it is
    // destroyed last and outlives the emulator and the model.
    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
    std::int32_t m_login = -1;
    CDeviceInfo m_info{};
    std::unique_ptr<CBaseChanIntelCfg> m_model;
};

// Writes an enabled rule with a region through raw offsets: enable at byte 0, event type at 40,
// polygon at 44. Server rules and day rules agree in these places, so one helper serves both.
void Region(std::uint8_t* rule, std::uint32_t type, int points)
{
    rule[0] = 1;
    std::memcpy(rule + 40, &type, 4);
    auto* p = reinterpret_cast<VcaPolygon*>(rule + 44);
    // The count is stored unchecked, so a test can ask for 11 points. The loop stops at
    // kMaxPolygonPoints whatever the count, so the points stay inside their array.
    p->PointNum = std::uint32_t(points);
    // The corners zigzag in relative coordinates: the first three are (0.1, 0.1), (0.18, 0.4) and
    // (0.26, 0.1), which no single line joins.
    for (int i = 0; i < kMaxPolygonPoints; ++i)
        p->Points[i] = VcaPoint{0.1f + 0.08f * float(i), 0.1f + 0.3f * float(i % 2)};
}

} // namespace

TEST(ModelFactory, TypeDecidesTheModel)
{
    struct Case {
        std::uint8_t type;
        const char* model;
    };
    for (const Case& c : {Case{110, "dvr"}, Case{7, "dvr"}, Case{124, "server"}, Case{64, "days"}}) {
        std::unique_ptr<CBaseChanIntelCfg> m(CBaseChanIntelCfg::CreateChanIntelCfg(c.type));
        // Creating a model also makes it the current one in the global pointer.
        EXPECT_EQ(g_pChanIntelCfg, m.get());
        // "dvr" stands for a model that is neither of the two derived kinds, so types 110 and 7
        // pass by failing both casts.
        const char* kind = dynamic_cast<CSentraxChanIntelCfg*>(m.get())   ? "server"
                           : dynamic_cast<CArdvekChanIntelCfg*>(m.get()) ? "days"
                                                                          : "dvr";
        EXPECT_STREQ(kind, c.model) << int(c.type);
    }
}

// Draws a region on rule 0 and a line on rule 1, saves, and compares the whole structure with
// block 153, first from the saving model and then from a freshly loaded one.
TEST_F(ServerModel, AnalysisServerRulesRoundTripByteForByte)
{
    Load(124);
    ASSERT_NE(Server(), nullptr);
    VcaRule* region = Server()->Rule(0);
    // Rule hands out a pointer into the configuration itself, so the edits below reach the save
    // without a separate store step.
    EXPECT_EQ(region, &m_model->m_srvRuleCfg.Rules[0]);
    region->Enable = 1;
    region->EventType = 8;
    std::strcpy(region->RuleName, vtext::ToGbk(QStringLiteral("大厅")).c_str());
    // Sets a schedule entry away from the first row and column, with an end hour of 24, so the
    // byte comparison covers that too.
    region->Sched[6][1] = VcaSchedTime{20, 0, 24, 0};
    DrawPolygon(0, 0, {QPoint(30, 30), QPoint(300, 40), QPoint(320, 260), QPoint(40, 250)});
    EXPECT_EQ(region->Polygon()->PointNum, 4u);
    VcaRule* climb = Server()->Rule(1);
    climb->Enable = 1;
    climb->EventType = 1024;
    DrawLine(1, 0, QPoint(50, 200), QPoint(300, 180));
    // On failure the last box's text is printed as the reason; the empty check is needed because
    // last() may not be called on an empty list.
    ASSERT_EQ(m_model->SaveRuleCfg(), 1) << (m_boxes.Boxes().isEmpty() ? "" : m_boxes.Boxes().last().text.toStdString());
    std::vector<std::uint8_t> stored = Block(153);
    // The size is settled first, so that the comparison cannot read past the end of a short block.
    ASSERT_EQ(stored.size(), sizeof(VcaRuleCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &m_model->m_srvRuleCfg, sizeof(VcaRuleCfg)), 0);
    // The channel's own rule block of the recorder model is not what this model writes.
    EXPECT_EQ(m_model->m_ruleCfg.Rules[0].Enable, 0);
    // This deletes the model that region and climb point into, so the lines below go through
    // m_model instead.
    Reload();
    EXPECT_EQ(std::memcmp(stored.data(), &m_model->m_srvRuleCfg, sizeof(VcaRuleCfg)), 0);
    // Resume puts the saved rules back over edits.
    m_model->m_srvRuleCfg.Rules[0].EventType = 2;
    m_model->RestoreCfg();
    EXPECT_EQ(m_model->m_srvRuleCfg.Rules[0].EventType, 8u);
}

// Every case spoils rule 0 in one way, and the texts call it rule 1 because they count from one.
TEST_F(ServerModel, AnalysisServerSaveChecksWriteNothing)
{
    Load(124);
    struct Case {
        const char* what;
        std::function<void(VcaRule&)> edit;
        QString text;
    };
    const std::vector<Case> cases = {
        {"climbing line on one point",
         [](VcaRule& r) {
             r.Enable = 1;
             r.EventType = 1024;
             *r.Line() = VcaLine{{0.3f, 0.3f}, {0.3f, 0.3f}};
         },
         QStringLiteral("规则1不是有效警戒面!")},
        {"face event has no region here", [](VcaRule& r) { Region(reinterpret_cast<std::uint8_t*>(&r), 17, 4); },
         QStringLiteral("规则1不是有效规则区域!")},
        {"eleven points", [](VcaRule& r) { Region(reinterpret_cast<std::uint8_t*>(&r), 2, 11); },
         QStringLiteral("规则1不是有效规则区域!")},
        {"slash in the name",
         [](VcaRule& r) {
             // Three points make a good region, so the save gets as far as the name check.
             Region(reinterpret_cast<std::uint8_t*>(&r), 2, 3);
             std::strcpy(r.RuleName, "a/b");
         },
         QStringLiteral("规则1名称中不能包含以下字符: %'％\\/:*?\"<>|")},
        {"short parking",
         [](VcaRule& r) {
             Region(reinterpret_cast<std::uint8_t*>(&r), 64, 3);
             // The value 6 is one below the limit of 7 given in the text; the region is good, so
             // only the duration is at fault.
             r.At(VCA_RULE_DURATION)[0] = 6;
         },
         QStringLiteral("规则1停车持续时间不能小于7")},
    };
    for (const Case& c : cases) {
        // Goes back to the loaded rules, so that the previous case's edit cannot raise a box of
        // its own.
        m_model->RestoreCfg();
        c.edit(m_model->m_srvRuleCfg.Rules[0]);
        ExpectRefused(c.text, c.what);
    }
}

TEST_F(ServerModel, AtmMaskOfElevenPointsIsRefusedNotDropped)
{
    Load(124, 1);
    ASSERT_TRUE(m_model->IsAtmVcaType());
    Region(reinterpret_cast<std::uint8_t*>(&m_model->m_srvRuleCfg.Rules[0]), 2, 4);
    // Region switched the rule on. It is switched off again so that the masks alone decide the
    // outcome.
    m_model->m_srvRuleCfg.Rules[0].Enable = 0;
    // Index 2 is the third mask in the text. The reference stays good through both saves because
    // the model is not reloaded in between.
    VcaMaskRegion& mask = m_model->m_maskList.Regions[2];
    mask.Enable = 1;
    mask.Polygon.PointNum = 11;
    ExpectRefused(QStringLiteral("第3个屏蔽区域多边形绘制不合理！"), "eleven-point mask");
    // An unfinished mask (two points) is cleared and the save goes through.
    mask.Polygon.PointNum = 2;
    EXPECT_EQ(m_model->SaveRuleCfg(), 1);
    const std::vector<std::uint8_t> masks = Block(167);
    MaskRegionList stored;
    std::memcpy(&stored, masks.data(), sizeof stored);
    EXPECT_EQ(stored.Regions[2].Enable, 0);
    // This model also sets the point count to 0, whereas the day model, tested further down, only
    // switches such a mask off.
    EXPECT_EQ(stored.Regions[2].Polygon.PointNum, 0u);
}

TEST_F(ServerModel, DaySegmentRulesRoundTripByteForByte)
{
    Load(64);
    ASSERT_NE(Days(), nullptr);
    // DaySegKey packs a zero-based day and segment into one number: day 1 is Tuesday and segment 2
    // is the third. DayRule unpacks it again, so rule 2 with this key is Rules[1][2][2].
    const int tuesday3 = DaySegKey(1, 2);
    VcaDayRule* r = Days()->DayRule(2, tuesday3);
    ASSERT_EQ(r, &m_model->m_dayRuleCfg.Rules[1][2][2]);
    r->Enable = 1;
    r->EventType = 2;
    std::memset(r->Rest, 0x5A, sizeof r->Rest); // bytes this system carries unchanged
    DrawPolygon(2, tuesday3, {QPoint(40, 40), QPoint(200, 60), QPoint(120, 220)});
    EXPECT_EQ(r->Polygon()->PointNum, 3u);
    // Other days and segments were not touched by the drawing.
    EXPECT_EQ(m_model->m_dayRuleCfg.Rules[1][1][2].Polygon()->PointNum, 0u);
    // Uses Sunday's fourth segment, the last one of the week, so the far end of the rule table is
    // covered as well.
    VcaDayRule* line = Days()->DayRule(0, DaySegKey(6, 3));
    line->Enable = 1;
    line->EventType = 1;
    DrawLine(0, DaySegKey(6, 3), QPoint(20, 100), QPoint(330, 120));
    ASSERT_EQ(m_model->SaveRuleCfg(), 1) << (m_boxes.Boxes().isEmpty() ? "" : m_boxes.Boxes().last().text.toStdString());
    const std::vector<std::uint8_t> stored = Block(177);
    ASSERT_EQ(stored.size(), sizeof(VcaDayRuleCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &m_model->m_dayRuleCfg, sizeof(VcaDayRuleCfg)), 0);
    Reload();
    EXPECT_EQ(std::memcmp(stored.data(), &m_model->m_dayRuleCfg, sizeof(VcaDayRuleCfg)), 0);
    EXPECT_EQ(Days()->DayRule(2, tuesday3)->Rest[67], 0x5A);
    // Keys out of range select nothing.
    EXPECT_EQ(Days()->DayRule(0, 74), nullptr);
    // Rule indexes end at 7, so 8 is the first one outside.
    EXPECT_EQ(Days()->DayRule(8, 0), nullptr);
    EXPECT_EQ(m_model->MaskList(70), nullptr);
}

TEST_F(ServerModel, DaySegmentSaveChecksNameDaySegmentAndRule)
{
    // Mode 0 is needed for the panel case. There the rule's own region is good, and the save is
    // refused for the missing enter region. That region belongs to the segment as a whole, so its
    // text names no rule.
    Load(64, 0);
    auto rule = [this](int d, int s, int i) { return reinterpret_cast<std::uint8_t*>(&m_model->m_dayRuleCfg.Rules[d][s][i]); };
    struct Case {
        const char* what;
        std::function<void()> edit;
        QString text;
    };
    // The texts count from one while the indexes count from zero: Rules[1][2][2] is reported as
    // Tuesday, segment 3, rule 3.
    const std::vector<Case> cases = {
        {"no region on Tuesday segment 3 rule 3", [&] { Region(rule(1, 2, 2), 2, 2); },
         QStringLiteral("星期二 时间段3 规则3 不是有效区域!")},
        {"climbing has no region here", [&] { Region(rule(0, 0, 0), 1024, 4); },
         QStringLiteral("星期一 时间段1 规则1 不是有效区域!")},
        {"box inverted on a disabled rule",
         [&] {
             auto* r = reinterpret_cast<VcaDayRule*>(rule(4, 1, 5));
             r->SizeFilter.Active = 1;
             r->SizeFilter.MaxRect = VcaRect{0, 0, 0.1f, 0.1f};
             // Only one side is too large: 0.2 against 0.1, while 0.05 is within 0.1. That is
             // enough for a refusal, and it applies although the rule is not enabled.
             r->SizeFilter.MinRect = VcaRect{0, 0, 0.2f, 0.05f};
         },
         QStringLiteral("星期五 时间段2 规则6的尺寸过滤器最小尺寸大于最大尺寸")},
        {"empty size filter",
         [&] {
             Region(rule(2, 0, 0), 2, 3);
             // The filter is switched on with its rectangles left as loaded. The region has three
             // good points, so the filter is what gets refused.
             reinterpret_cast<VcaDayRule*>(rule(2, 0, 0))->SizeFilter.Active = 1;
         },
         QStringLiteral("星期三 时间段1 规则1的尺寸过滤器不是有效值")},
        {"line on one point",
         [&] {
             // No line is drawn, so both ends keep their loaded values and fall on one point.
             auto* r = reinterpret_cast<VcaDayRule*>(rule(3, 3, 7));
             r->Enable = 1;
             r->EventType = 1;
         },
         QStringLiteral("星期四 时间段4 规则8不是有效警戒面!")},
        {"rule without enter region in panel mode", [&] { Region(rule(5, 0, 1), 0x40000000u, 4); },
         QStringLiteral("星期六 时间段1 不是有效的进入区域")},
        {"eleven-point mask",
         [&] {
             // Masks are kept per day and segment, and the text gives the mask's number in place
             // of a rule's: Regions[1] is mask 2.
             MaskRegionList& l = m_model->m_dayMaskCfg.Lists[6][3];
             l.Regions[1].Enable = 1;
             l.Regions[1].Polygon.PointNum = 11;
         },
         QStringLiteral("星期日 时间段4 第2个屏蔽区域多边形绘制不合理！")},
    };
    for (const Case& c : cases) {
        m_model->RestoreCfg();
        c.edit();
        ExpectRefused(c.text, c.what);
    }
}

TEST_F(ServerModel, DayCopyTakesTheWholeMaskListAndStaysInsideItsRules)
{
    Load(64);
    CBaseChanIntelCfg& m = *m_model;
    VcaDayRuleCfg& rules = m.m_dayRuleCfg;
    Region(reinterpret_cast<std::uint8_t*>(&rules.Rules[0][1][7]), 8, 5);
    std::strcpy(rules.Rules[0][1][7].RuleName, "source");
    rules.Rules[0][1][7].SizeFilter.Active = 1;
    // Marks the source's trailing bytes, so that any copy of them into another segment would show
    // as a value other than 0.
    std::memset(rules.Rules[0][1][7].Rest, 0x11, sizeof(VcaDayRule::Rest));
    m.m_dayEnterCfg.Regions[0][1].Enable = 1;
    m.m_dayEnterCfg.Regions[0][1].Polygon.PointNum = 3;
    // Region 3 of the source list lies well past its first 88 bytes.
    MaskRegionList& srcMasks = m.m_dayMaskCfg.Lists[0][1];
    srcMasks.Regions[3].Enable = 1;
    srcMasks.Regions[3].Polygon.PointNum = 4;
    srcMasks.Regions[3].Polygon.Points[3] = VcaPoint{0.75f, 0.25f};
    std::strcpy(rules.Rules[2][3][7].RuleName, "target");
    const VcaDayRule nextSegmentRule0 = rules.Rules[2][3][0];

    // The first two arguments name the target, counted from one, with 0 for every day or every
    // segment. The last two name the source, counted from zero: here Monday's second segment.
    m.CopyDayCfg(0, 0, 0, 1); // to every day and segment
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kDaySegments; ++s) {
            VcaDayRule& r = rules.Rules[d][s][7];
            EXPECT_EQ(r.EventType, 8u) << d << s;
            EXPECT_EQ(r.Polygon()->PointNum, 5u) << d << s;
            EXPECT_EQ(r.SizeFilter.Active, 1) << d << s;
            EXPECT_EQ(std::memcmp(&m.m_dayMaskCfg.Lists[d][s], &srcMasks, sizeof srcMasks), 0) << d << s;
            EXPECT_EQ(m.m_dayEnterCfg.Regions[d][s].Polygon.PointNum, 3u) << d << s;
            // The source is left out because it still holds the 0x11 bytes set above.
            if (!(d == 0 && s == 1)) {
                EXPECT_EQ(r.Rest[0], 0) << "bytes after the rule's first 172 are not copied";
            }
        }
    // The rule name is not copied: the target keeps its own although its event type and region
    // were replaced.
    EXPECT_STREQ(rules.Rules[2][3][7].RuleName, "target");
    EXPECT_EQ(std::memcmp(&rules.Rules[2][3][0], &nextSegmentRule0, sizeof(VcaDayRule)), 0);

    // One day and one segment; arguments out of range copy nothing.
    const VcaDayRuleCfg before = rules;
    // One argument at a time is out of range. Targets may go up to day 7 and segment 4, sources
    // only up to index 6 and index 3, because the two are counted differently.
    for (auto args : {std::array<int, 4>{8, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 7, 0}, {0, 0, 0, 4}, {-1, 0, 0, 0}})
        m.CopyDayCfg(args[0], args[1], args[2], args[3]);
    EXPECT_EQ(std::memcmp(&before, &rules, sizeof before), 0);
    rules.Rules[3][0][0].EventType = 4;
    m.CopyDayCfg(5, 2, 3, 0); // Friday (5 - 1 = day 4), segment 2 (index 1)
    EXPECT_EQ(rules.Rules[4][1][0].EventType, 4u);
    // The neighbouring segment of the same day keeps its value, so a single target does not
    // spread.
    EXPECT_EQ(rules.Rules[4][0][0].EventType, before.Rules[4][0][0].EventType);
}

TEST_F(ServerModel, DaySegmentResumeAndMasksOfTwoPoints)
{
    Load(64, 1);
    MaskRegionList& l = m_model->m_dayMaskCfg.Lists[2][2];
    l.Regions[0].Enable = 1;
    l.Regions[0].Polygon.PointNum = 2;
    ASSERT_EQ(m_model->SaveRuleCfg(), 1);
    const std::vector<std::uint8_t> stored = Block(173);
    VcaDayMaskRegionCfg masks;
    std::memcpy(&masks, stored.data(), sizeof masks);
    EXPECT_EQ(masks.Lists[2][2].Regions[0].Enable, 0);
    // Here the two points stay in the saved list and only the enable flag is cleared.
    EXPECT_EQ(masks.Lists[2][2].Regions[0].Polygon.PointNum, 2u);
    // Mask selection and the first usable mask work on the day and segment of the key.
    m_model->SelectMaskRegion(3, DaySegKey(2, 2));
    EXPECT_EQ(l.Regions[2].Enable, 1);
    EXPECT_EQ(m_model->m_dayMaskCfg.Lists[2][1].Regions[2].Enable, 0);
    // Returns to the saved state, in which this mask was off. The data is restored in place, so
    // the reference l still works.
    m_model->RestoreCfg();
    EXPECT_EQ(l.Regions[2].Enable, 0);
}

TEST(RuleEventChoices, AbilityModeAndVersionDecide)
{
    g_QmrStrSrc.fSetLangue(2052);
    struct Case {
        const char* what;
        int row;
        std::uint32_t dev, flags;
        std::uint8_t vcaType, mode;
        bool faceCapture;
        const char* version;
        std::vector<int> codes;
        // An index into codes, not an event code: 1 with {0, 17, 18, 35} means code 17. It is -1
        // when nothing is preselected.
        int selected;
    };
    // In face mode the version matters: 1.0.9 offers only code 17, while 1.1.0 adds 18 and 35. The
    // last case sets twelve ability bits and gets twelve codes after the leading 0, in an order
    // that is not numeric: 15 follows 1 and 19 follows 6.
    const std::vector<Case> cases = {
        {"line ability only", 0, 63, 0x1, 3, 0, false, "3.0.0", {0, 1}, -1},
        {"ATM panel with all four", 0, 61, 0xF0000000u, 5, 0, false, "3.0.0", {0, 10, 11, 12, 13}, 1},
        {"ATM panel without ATM bits", 0, 61, 0x1FF, 5, 0, false, "3.0.0", {0}, -1},
        {"face mode row 1", 1, 67, 0, 5, 2, false, "1.2.0", {0}, -1},
        {"face mode old version", 0, 67, 0, 5, 2, false, "1.0.9", {0, 17}, 1},
        {"face mode", 0, 67, 0, 5, 2, false, "1.1.0", {0, 17, 18, 35}, 1},
        {"face capture row 0", 0, 177, 0, 9, 0, true, "3.0.0", {0, 21}, 1},
        {"face capture row 3", 3, 177, 0, 9, 0, true, "3.0.0", {0}, -1},
        {"behaviour in ability order", 0, 63, 0x1FF | 0x800 | 0x2000 | 0x100000, 3, 0, false, "3.0.0",
         {0, 1, 15, 2, 3, 4, 5, 6, 19, 7, 8, 9, 25}, -1},
    };
    for (const Case& c : cases) {
        const EventChoices got = EventChoicesForRow(c.row, c.dev, c.flags, c.vcaType, c.mode, c.faceCapture,
                                                    QString::fromLatin1(c.version));
        EXPECT_EQ(got.codes, c.codes) << c.what;
        EXPECT_EQ(got.selected, c.selected) << c.what;
    }
    EXPECT_EQ(RuleEventText(0x10000000u), QStringLiteral("人员进入"));
    EXPECT_EQ(RuleEventText(0x8000), QStringLiteral("尾随"));
    // A value that is no known event type gets the text for "none" instead of an empty string.
    EXPECT_EQ(RuleEventText(77), QStringLiteral("无"));
    // Bit 0x1 is the line event, which has no region, so alone it gives 0; together with 0x10 it
    // is skipped.
    EXPECT_EQ(FirstRegionEvent(0x1), 0u);
    EXPECT_EQ(FirstRegionEvent(0x1 | 0x10 | 0x4000), 0x10u);
    // Ability bits and event types are separate numberings: bit 0x10000 stands for the event of
    // type 0x8000.
    EXPECT_EQ(FirstRegionEvent(0x10000), 0x8000u);
}

// Changing the event keeps as much of the figure as the new one can use. A polygon takes 84 bytes,
// a count of 4 and ten points of 8, and a line takes 16, two points of 8. The parameter bytes
// behind the figure get the new event's defaults.
TEST(RuleEventChoices, TakingAnEventKeepsTheFigureAndSetsDefaults)
{
    struct Case {
        const char* what;
        std::uint32_t from;
        int code;
        std::uint32_t dev;
        int keptBytes; // of the 92 parameter bytes
        // The byte is an offset from the start of the rule, not from the parameters at 44.
        int byte, value;
    };
    const std::vector<Case> cases = {
        {"region to region keeps the polygon", 2, 4, 63, 84, 130, 0},
        {"region to line keeps 16 bytes", 2, 1, 63, 16, 130, 0},
        {"to sound change keeps nothing", 2, 25, 63, 0, 130, 0},
        {"violent motion sensitivity 3", 2, 14, 63, 84, 130, 3},
        {"tailgating sensitivity 3", 2, 23, 63, 84, 130, 3},
        {"object stuck on sensitivity 4", 2, 10, 61, 84, 130, 4},
        {"abnormal face keeps all and sensitivity 5", 2, 17, 67, 92, 130, 5},
        {"face capture sensitivity 4, two pictures", 0, 21, 177, 92, 132, 4},
        {"loitering on 115 waits 120 s", 2, 5, 115, 84, 128, 120},
        {"same event clears nothing", 8, 4, 63, 92, 131, 0x42},
    };
    for (const Case& c : cases) {
        std::uint8_t rule[392];
        for (int i = 0; i < 392; ++i)
            rule[i] = 0;
        std::memcpy(rule + 40, &c.from, 4);
        // Fills the parameters with 0x42 so that cleared bytes stand out. The bytes that receive
        // defaults start at 0, so an expected 3, 4, 5 or 120 can only come from the call.
        for (int i = 44; i < 136; ++i)
            rule[i] = (i == 130 || i == 132 || i == 128 || i == 129) ? 0 : 0x42;
        std::memset(rule + 172, 0x77, 392 - 172);
        ASSERT_TRUE(ApplyEventCode(rule, c.code, c.dev)) << c.what;
        EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(rule + 40), FindEventByCode(c.code)->type) << c.what;
        int kept = 0;
        // Counts the bytes that survived from offset 44 on. Offsets 128 to 132 are passed over
        // whatever they hold, since defaults may have been written there. The count is compared
        // for figures that are cut short, such as 16 for a line.
        while (kept < 92 && (rule[44 + kept] == 0x42 || (44 + kept >= 128 && 44 + kept <= 132)))
            ++kept;
        if (c.keptBytes < 84) {
            EXPECT_EQ(kept, c.keptBytes) << c.what;
        }
        EXPECT_EQ(rule[c.byte], c.value) << c.what;
        EXPECT_EQ(rule[391], 0x77) << c.what << ": nothing past the first 172 bytes";
    }
    std::uint8_t rule[240]{};
    // An event code that cannot be applied and a null rule are both answered with false.
    EXPECT_FALSE(ApplyEventCode(rule, 26, 63));
    EXPECT_FALSE(ApplyEventCode(nullptr, 1, 63));
}
