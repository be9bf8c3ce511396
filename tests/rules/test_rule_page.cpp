// The rule page inside the channel window against emulated devices: live video with the rules
// drawn over it, a polygon and a line drawn with the mouse, saved through the window's Save
// button and found on the device byte for byte; resume; grabs of the page.
#include "AlarmLinkageDlg.h"
#include "Buttons.h"
#include "IChanCfgDlg.h"
#include "RuleCfgDlg.h"
#include "RsSkin.h"
#include "emulator.h"
#include "blockstore.h"
#include "emulator_devices.h"
#include "rule_page_util.h"
#include "rules_test_util.h"
#include "telvane_wire.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>

using namespace rulestest;

namespace {

class RulePage : public RulePageTest {
protected:
    // `prepare` fills the started device's blocks before the channel is bound.
    CIChanRuleCfgDlg* Open(int type, int channels, int channel, const std::function<void()>& prepare = {})
    {
        CIChanRuleCfgDlg* page = OpenPage(type, channels, channel, prepare);
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(page->IsRealPlaying());
        return page;
    }
    // The channel window on the rule page (an analyser without a stream source shows no video).
    CIChanRuleCfgDlg* OpenPage(int type, int channels, int channel, const std::function<void()>& prepare = {})
    {
        vemu::CDeviceSpec s = emutest::Device("dev", type, {0x00, 0x40, 0x48, 0x7d, 0x00, 0x01}, "admin", "p-pw", channels);
        s.frameRate = 10;
        EXPECT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        if (prepare)
            prepare();
        CCreateWndInfo rec = HostRecord(&m_host);
        EXPECT_EQ(ZOLT_CreateWnd(&rec), 1);
        CDeviceLoginInfo login = LoginRecord(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "p-pw", channel);
        EXPECT_EQ(ZOLT_SetChanRulesmith(&login), 1);
        m_channel = channel;
        g_pChanCfgDlg->PageButton(3)->click();
        return &g_pChanCfgDlg->m_rulePage;
    }
    std::vector<std::uint8_t> Block(std::uint32_t cmd)
    {
        std::vector<std::uint8_t> b;
        EXPECT_TRUE(m_emu.GetBlock(0, cmd, m_channel, b));
        return b;
    }
    // A dome edits the rules of a preset position: one, put before the channel is bound.
    std::function<void()> DomePosition(int type)
    {
        if (type != 40)
            return {};
        return [this] { PutDomePosition(m_emu, 0); };
    }
    int m_channel = 1;
};

} // namespace

TEST_F(RulePage, DrawOverLiveVideoOfARecorderSaveAndReload)
{
    CIChanRuleCfgDlg* page = Open(63, 2, 1);
    ASSERT_NE(page->GetChanIntelCfg(), nullptr);
    CShowRuleDlg* list = page->RuleList();
    ASSERT_NE(list, nullptr);
    // Rule 1: an intrusion region drawn point by point.
    ASSERT_TRUE(EnableRule(page, 0));
    QTest::mouseClick(list->NameLabel(0), Qt::LeftButton);
    ASSERT_TRUE(list->NameEdit(0)->isVisible());
    QInputMethodEvent typed; // Chinese comes through the input method
    typed.setCommitString(QStringLiteral("大门"));
    QApplication::sendEvent(list->NameEdit(0), &typed);
    ASSERT_TRUE(ChooseRuleEvent(page, 0, 8u));
    ASSERT_TRUE(ChooseTool(page, 6));
    for (QPoint p : {QPoint(60, 50), QPoint(290, 60), QPoint(300, 240), QPoint(70, 230)})
        Click(page, p);
    Click(page, QPoint(70, 230), Qt::RightButton);
    WaitFrames(page);
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    EXPECT_TRUE(model->m_drawFigure.m_bRegionClosed);
    EXPECT_EQ(model->Rule(0)->Polygon()->PointNum, 4u);
    // Rule 2: a trip line.
    ASSERT_TRUE(SelectRule(page, 1));
    ASSERT_TRUE(EnableRule(page, 1));
    ASSERT_TRUE(ChooseRuleEvent(page, 1, 1u));
    ASSERT_TRUE(ChooseTool(page, 4));
    Click(page, QPoint(30, 150));
    Click(page, QPoint(320, 170));
    WaitFrames(page);
    EXPECT_FALSE(model->m_drawFigure.m_rcRuleLabel[1].isNull());
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-page-recorder.png"));

    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE)->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("保存成功！"));
    const std::vector<std::uint8_t> stored = Block(153);
    ASSERT_EQ(stored.size(), sizeof(VcaRuleCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_ruleCfg, sizeof(VcaRuleCfg)), 0);

    // Resume after an edit brings the saved rules back.
    model->Rule(0)->Enable = 0;
    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_RESUME)->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("还原成功！"));
    EXPECT_EQ(model->Rule(0)->Enable, 1);

    // Bound again: the page reads the same block.
    CDeviceLoginInfo login = LoginRecord(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "p-pw", 1);
    ASSERT_EQ(ZOLT_SetChanRulesmith(&login), 1);
    auto* again = static_cast<CDVRChanIntelCfg*>(g_pChanCfgDlg->m_rulePage.GetChanIntelCfg());
    EXPECT_EQ(std::memcmp(stored.data(), &again->m_ruleCfg, sizeof(VcaRuleCfg)), 0);
}

TEST_F(RulePage, FaceCameraCaptureRegionOverVideo)
{
    CIChanRuleCfgDlg* page = Open(70, 1, 1);
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Rule(0)->EventType, 23u);
    ASSERT_TRUE(ChooseTool(page, 5));
    Click(page, QPoint(80, 60));
    Click(page, QPoint(270, 230));
    WaitFrames(page);
    EXPECT_EQ(model->Rule(0)->Polygon()->PointNum, 4u);
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-page-camera.png"));
    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE)->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("保存成功！"));
    const std::vector<std::uint8_t> stored = Block(5001);
    ASSERT_EQ(stored.size(), sizeof(FaceSnapCfg));
    EXPECT_EQ(std::memcmp(stored.data(), &model->m_faceSnapCfg, sizeof(FaceSnapCfg)), 0);
}

TEST_F(RulePage, CopyARuleToTheOthersKeepsTheirNames)
{
    CIChanRuleCfgDlg* page = Open(63, 2, 2);
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    VcaRule* src = model->Rule(0);
    src->Enable = 1;
    src->EventType = 8;
    src->Polygon()->PointNum = 3;
    src->Polygon()->Points[0] = {0.1f, 0.1f};
    src->Polygon()->Points[1] = {0.9f, 0.2f};
    src->Polygon()->Points[2] = {0.5f, 0.9f};
    src->Sched[2][0] = VcaSchedTime{9, 0, 17, 30};
    std::strcpy(model->Rule(3)->RuleName, "keep");
    auto* target = RsFindCtrl<QComboBox>(page, CIChanRuleCfgDlg::IDC_COPY_TARGET);
    target->setCurrentIndex(0);
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_COPY)->click();
    for (int i = 1; i < kMaxRules; ++i) {
        EXPECT_EQ(model->Rule(i)->Enable, 1) << i;
        EXPECT_EQ(model->Rule(i)->EventType, 8u) << i;
        EXPECT_EQ(model->Rule(i)->Sched[2][0].EndMin, 30) << i;
    }
    EXPECT_STREQ(model->Rule(3)->RuleName, "keep");
    // Copying the sound-change event is refused.
    src->EventType = 0x100000u;
    target->setCurrentIndex(2);
    RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_COPY)->click();
    EXPECT_EQ(Texts().last(), QStringLiteral("不能复制事件类型为声强突变的规则!"));
    EXPECT_EQ(model->Rule(1)->EventType, 8u);
}

// The rule type of a row changes the rule's event and what its parameters keep; the page hears
// of it through a posted row message. The recorder offers the events of ability bits 0x1..0x100.
TEST_F(RulePage, RuleTypeChangesEventAndParameters)
{
    CIChanRuleCfgDlg* page = Open(63, 2, 1);
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetVcaAbility(), 0x1ffu);
    CShowRuleDlg* list = page->RuleList();
    auto* typeCombo = list->TypeCombo(1);
    auto* eventCombo = list->EventCombo(1);
    ASSERT_NE(typeCombo, nullptr);
    ASSERT_NE(eventCombo, nullptr);
    ASSERT_EQ(typeCombo->count(), 2);
    EXPECT_EQ(typeCombo->itemText(0), QStringLiteral("警戒面"));
    EXPECT_EQ(typeCombo->itemText(1), QStringLiteral("警戒区域"));
    EXPECT_EQ(list->TypeLabel(1)->text(), QStringLiteral("无"));

    using Param = std::array<std::uint8_t, 92>;
    auto line = [](float x0) {
        Param p{};
        const VcaLine l{{x0, 0.2f}, {0.8f, 0.9f}};
        std::memcpy(p.data(), &l, sizeof l);
        return p;
    };
    auto polygon = [](std::uint32_t count, std::uint16_t extra) {
        Param p{};
        VcaPolygon g{};
        g.PointNum = count;
        g.Points[0] = {0.1f, 0.1f};
        g.Points[1] = {0.9f, 0.1f};
        g.Points[2] = {0.5f, 0.9f};
        std::memcpy(p.data(), &g, sizeof g);
        std::memcpy(p.data() + 128 - 44, &extra, 2); // loitering time
        return p;
    };
    const struct {
        const char* what;
        std::uint32_t event;
        Param param;
        int type;
        std::uint32_t wantEvent;
        Param wantParam;
        const char* typeLabel;
        const char* eventLabel;
    } cases[] = {
        {"region to line clears the parameters", 8, polygon(3, 30), 1, 1, Param{}, "警戒面", "穿越警戒面"},
        {"line chosen again keeps its line", 1, line(0.1f), 1, 1, line(0.1f), "警戒面", "穿越警戒面"},
        {"line to region: its start is no point count", 1, line(0.1f), 2, 2, line(0.0f), "警戒区域", "进入区域"},
        {"region keeps its polygon, drops the rest", 0x10, polygon(3, 30), 2, 2, polygon(3, 0), "警戒区域", "进入区域"},
        {"a point count above 100 is cleared", 8, polygon(1000, 0), 2, 2, polygon(0, 0), "警戒区域", "进入区域"},
        {"no event to region", 0, Param{}, 2, 2, Param{}, "警戒区域", "进入区域"},
        {"no event to line", 0, Param{}, 1, 1, Param{}, "警戒面", "穿越警戒面"},
    };
    Settle(); // the row selected when the channel was bound
    for (const auto& c : cases) {
        VcaRule* r = model->Rule(1);
        r->EventType = c.event;
        std::memcpy(r->Param, c.param.data(), 92);
        QSignalSpy posted(page, &CIChanRuleCfgDlg::RuleRowMessage);
        const int at = typeCombo->findData(c.type);
        ASSERT_GE(at, 0) << c.what;
        typeCombo->setCurrentIndex(at);
        emit typeCombo->activated(at);
        EXPECT_EQ(posted.count(), 0) << c.what; // posted, not sent
        ASSERT_TRUE(posted.wait(5000)) << c.what;
        ASSERT_EQ(posted.count(), 1) << c.what;
        EXPECT_EQ(posted[0][0].toInt(), 2) << c.what;
        EXPECT_EQ(posted[0][1].toInt(), 1) << c.what;
        EXPECT_EQ(page->GetCurRule(), 1) << c.what;
        EXPECT_EQ(r->EventType, c.wantEvent) << c.what;
        EXPECT_EQ(std::memcmp(r->Param, c.wantParam.data(), 92), 0) << c.what;
        EXPECT_EQ(list->TypeLabel(1)->text(), QString::fromUtf8(c.typeLabel)) << c.what;
        EXPECT_EQ(typeCombo->currentText(), QString::fromUtf8(c.typeLabel)) << c.what;
        EXPECT_EQ(list->EventLabel(1)->text(), QString::fromUtf8(c.eventLabel)) << c.what;
        EXPECT_EQ(eventCombo->currentText(), QString::fromUtf8(c.eventLabel)) << c.what;
    }

    // No rule type (offered only by a few face-capture devices): the rule starts again, armed all
    // day and reported to the centre, its enable box off.
    ASSERT_TRUE(EnableRule(page, 1));
    VcaRule* r = model->Rule(1);
    std::memcpy(r->RuleName, "gate", 5);
    r->Sched[2][1] = VcaSchedTime{8, 0, 9, 0};
    QSignalSpy posted(page, &CIChanRuleCfgDlg::RuleRowMessage);
    typeCombo->addItem(QStringLiteral("无"), 0);
    typeCombo->setCurrentIndex(typeCombo->count() - 1);
    emit typeCombo->activated(typeCombo->count() - 1);
    ASSERT_TRUE(WaitFor([&] { return posted.count() >= 2; })); // the row selected, then changed
    VcaRule want{};
    for (auto& day : want.Sched)
        day[0] = VcaSchedTime{0, 0, 24, 0};
    want.Linkage.Flags = 4;
    EXPECT_EQ(std::memcmp(r, &want, sizeof want), 0);
    EXPECT_EQ(list->EnableBitmap(1), 1002);
    EXPECT_EQ(list->TypeLabel(1)->text(), QStringLiteral("无"));
    EXPECT_EQ(list->EventLabel(1)->text(), QStringLiteral("无"));
    EXPECT_EQ(typeCombo->currentIndex(), -1); // shows its placeholder
    EXPECT_EQ(typeCombo->placeholderText(), QStringLiteral("无"));
}

// The caption bars over the tools and video and over the parameters stand between the rule name
// and the video (lower on a dome, below its position row) and give way to the linkage panel. The
// rule name row shows the current rule's name, also when it is empty.
struct BarsCase {
    const char* what;
    int type;
    int drop;     // how much lower the bars stand
    bool linkage; // the page has the linkage mode
};
void PrintTo(const BarsCase& c, std::ostream* os) { *os << c.what; }
class RulePageBars : public RulePage, public ::testing::WithParamInterface<BarsCase> {};

TEST_P(RulePageBars, CaptionBarsAndTheRuleNameRow)
{
    const BarsCase& c = GetParam();
    CIChanRuleCfgDlg* page = Open(c.type, 1, 1, DomePosition(c.type));
    ASSERT_NE(page->GetChanIntelCfg(), nullptr);
    const int W = page->width(), H = page->height(), top = 3 + 22 * H / 75 + c.drop;
    auto* area = RsFindCtrl<CGradualStatic>(page, CIChanRuleCfgDlg::IDC_AREA_CAPTION);
    auto* param = RsFindCtrl<CGradualStatic>(page, CIChanRuleCfgDlg::IDC_PARAM_CAPTION);
    ASSERT_TRUE(area && param);
    EXPECT_EQ(area->GetCaptionText(), QStringLiteral("区域设置"));
    EXPECT_EQ(param->GetCaptionText(), QStringLiteral("属性"));
    EXPECT_EQ(area->geometry(), QRect(W / 30, top, 2 * W / 3, 20));
    EXPECT_EQ(param->geometry(), QRect(11 * W / 15, top, W / 5, 20));
    EXPECT_TRUE(area->isVisible());
    EXPECT_TRUE(param->isVisible());
    auto* name = RsFindCtrl<QLabel>(page, CIChanRuleCfgDlg::IDC_RULE_NAME);
    EXPECT_LT(name->geometry().bottom(), top);
    EXPECT_GT(page->Video()->y(), area->geometry().bottom());
    EXPECT_EQ(name->text(), QString()) << "rule 1 has no name";
    if (!c.linkage)
        return;
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    std::strcpy(model->Rule(1)->RuleName, "gate");
    ASSERT_TRUE(SelectRule(page, 1));
    EXPECT_EQ(name->text(), QStringLiteral("gate"));
    QTest::mouseClick(RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_LINKAGE), Qt::LeftButton);
    ASSERT_TRUE(page->LinkagePanel()->isVisible());
    EXPECT_FALSE(area->isVisible());
    EXPECT_FALSE(param->isVisible());
    QTest::mouseClick(RsFindCtrl<QPushButton>(page, CIChanRuleCfgDlg::IDC_AREA), Qt::LeftButton);
    EXPECT_TRUE(area->isVisible());
    EXPECT_TRUE(param->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Devices, RulePageBars,
                         ::testing::Values(BarsCase{"recorder", 63, 0, true}, BarsCase{"face camera", 70, 0, false},
                                           BarsCase{"dome", 40, 18, true}),
                         [](const ::testing::TestParamInfo<BarsCase>& i) {
                             return std::string(i.param.type == 63 ? "Recorder" : i.param.type == 70 ? "FaceCamera" : "Dome");
                         });

// At the font the program draws with on a Chinese desktop the rule list's combos are higher than
// at the offscreen default, so four rows no longer fit a fifth of the page: the list takes the
// room its four rows and scroll bar need, whole with their frames, at the top and scrolled to the
// bottom, and covers none of the page's other controls.
// "behaviour analyser" as "BehaviourAnalyser".
std::string CaseName(const char* what)
{
    std::string name;
    bool up = true;
    for (const char* p = what; *p; ++p) {
        if (*p == ' ') {
            up = true;
            continue;
        }
        name += up ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
        up = false;
    }
    return name;
}

class RulePageAtDesktopFont : public RulePage, public ::testing::WithParamInterface<BarsCase> {
protected:
    CDesktopCjkFont m_font; // before the windows are made
};

TEST_P(RulePageAtDesktopFont, FourWholeRowsAndTheWholeScrollBarShow)
{
    const BarsCase& c = GetParam();
    ASSERT_TRUE(CDesktopCjkFont::InUse());
    CIChanRuleCfgDlg* page = OpenPage(c.type, 1, 1, DomePosition(c.type));
    ASSERT_TRUE(page->isVisible());
    CShowRuleDlg* list = page->RuleList();
    ASSERT_TRUE(list->isVisible());
    // Without the room of its own the fourth row would be cut.
    EXPECT_GT(list->NeededHeight(), page->height() / 5);
    for (int top : {0, int(CShowRuleDlg::kMaxTopRow)}) {
        SCOPED_TRACE(top);
        list->ScrollBar()->setValue(top);
        ASSERT_EQ(list->GetTopRow(), top);
        // A cell's frame is drawn one pixel around it.
        auto whole = [list](QWidget* w) { return list->rect().contains(w->geometry().adjusted(-1, -1, 1, 1)); };
        for (int row = top; row < top + CShowRuleDlg::kVisibleRows; ++row)
            for (QWidget* cell : std::initializer_list<QWidget*>{list->EnableBox(row), list->RowNumber(row), list->NameLabel(row),
                                                                 list->TypeLabel(row), list->EventLabel(row)}) {
                EXPECT_TRUE(cell->isVisible()) << "row " << row << ": " << RsGetCtrlId(cell);
                EXPECT_TRUE(whole(cell)) << "row " << row << ": " << RsGetCtrlId(cell);
            }
        EXPECT_TRUE(whole(list->ScrollBar()));
    }
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != list && w->isVisible()) {
            EXPECT_FALSE(list->geometry().intersects(w->geometry())) << "the list covers " << RsGetCtrlId(w);
        }
    }
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-list-desktop-font-%1.png").arg(c.type));
}

// The combos are higher there than the 22 pixels the places of the mode buttons and copy controls
// were reckoned for, which brought them down into the rule-name row: they stand above it, and the
// controls above the caption bars (the list aside), the dome's position row and the analyser's
// weekday row and period copy among them, cover no other one and show their whole texts. The two
// mode buttons are alike, their captions well clear of the frames (the outline and the three-pixel
// highlight lines take 5 pixels on either side): at 90 pixels the area caption reaches the lines.
TEST_P(RulePageAtDesktopFont, TheModeAndCopyRowStandsAboveTheRuleName)
{
    const BarsCase& c = GetParam();
    ASSERT_TRUE(CDesktopCjkFont::InUse());
    CIChanRuleCfgDlg* page = OpenPage(c.type, 1, 1, DomePosition(c.type));
    ASSERT_TRUE(page->isVisible());
    EXPECT_GT(RsFindCtrl<QComboBox>(page, CIChanRuleCfgDlg::IDC_COPY_TARGET)->height(), 22);
    const QWidget* name = RsFindCtrl<QWidget>(page, CIChanRuleCfgDlg::IDC_RULE_NAME);
    ASSERT_TRUE(name->isVisible());
    const int captionTop = RsFindCtrl<QWidget>(page, CIChanRuleCfgDlg::IDC_AREA_CAPTION)->y();
    for (int id : {CIChanRuleCfgDlg::IDC_COPY_LABEL, CIChanRuleCfgDlg::IDC_COPY_TARGET, CIChanRuleCfgDlg::IDC_COPY,
                   CIChanRuleCfgDlg::IDC_AREA, CIChanRuleCfgDlg::IDC_LINKAGE}) {
        const QWidget* w = RsFindCtrl<QWidget>(page, id);
        EXPECT_EQ(w->isVisible(), id != CIChanRuleCfgDlg::IDC_LINKAGE || c.linkage) << id;
        EXPECT_LT(w->geometry().bottom(), name->y()) << id;
    }
    QList<QWidget*> upper;
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w != page->RuleList() && w->y() < captionTop)
            upper << w;
    EXPECT_GE(upper.size(), 5);
    ExpectControlsFit(page, upper);
    auto* area = RsFindCtrl<CXPButton>(page, CIChanRuleCfgDlg::IDC_AREA);
    auto* linkage = RsFindCtrl<CXPButton>(page, CIChanRuleCfgDlg::IDC_LINKAGE);
    ASSERT_TRUE(area && linkage);
    EXPECT_EQ(area->width(), linkage->width());
    for (CXPButton* b : {area, linkage})
        EXPECT_GE(b->width() - b->fontMetrics().horizontalAdvance(b->text()), 2 * 8) << RsGetCtrlId(b);
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-page-desktop-font-%1.png").arg(c.type));
}

INSTANTIATE_TEST_SUITE_P(Devices, RulePageAtDesktopFont,
                         ::testing::Values(BarsCase{"recorder", 63, 0, true}, BarsCase{"face camera", 70, 0, false},
                                           BarsCase{"dome", 40, 18, true}, BarsCase{"behaviour analyser", 64, 0, true},
                                           BarsCase{"analysis server", 124, 0, true}),
                         [](const ::testing::TestParamInfo<BarsCase>& i) { return CaseName(i.param.what); });

// A greyed button takes no hover face: the mouse over the disabled copy button of a face camera's
// page leaves it as it was, while an enabled button of the page lights up under it.
TEST_F(RulePage, AGreyedButtonTakesNoHoverFace)
{
    CIChanRuleCfgDlg* page = Open(70, 1, 1);
    auto* copy = RsFindCtrl<CXPButton>(page, CIChanRuleCfgDlg::IDC_COPY);
    auto* area = RsFindCtrl<CXPButton>(page, CIChanRuleCfgDlg::IDC_AREA);
    ASSERT_TRUE(copy && area);
    ASSERT_TRUE(copy->isVisible());
    ASSERT_FALSE(copy->isEnabled());
    ASSERT_TRUE(area->isEnabled());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
    QWidget* away = RsFindCtrl<QWidget>(page, CIChanRuleCfgDlg::IDC_RULE_NAME);
    for (CXPButton* b : {copy, area}) {
        SCOPED_TRACE(RsGetCtrlId(b));
        // Moves go through the window, which tells each control when the mouse enters or leaves it.
        QTest::mouseMove(m_host.windowHandle(), away->mapTo(&m_host, QPoint(2, 2)));
        ASSERT_TRUE(WaitFor([&] { return !b->IsHover(); }));
        const QImage plain = b->grab().toImage();
        QTest::mouseMove(m_host.windowHandle(), b->mapTo(&m_host, b->rect().center()));
        ASSERT_TRUE(WaitFor([&] { return b->IsHover(); }));
        const QImage under = b->grab().toImage();
        if (b == copy) {
            EXPECT_FALSE(b->ShowsHover());
            EXPECT_EQ(under, plain);
        } else {
            EXPECT_TRUE(b->ShowsHover());
            EXPECT_NE(under, plain);
        }
    }
}
