// The rule list (four rows in view, labels that open their editor in place, a click outside the
// list closing it), the drawing-tool panel (tools by event type, the pressed tool's look), a drawing
// ended by a click outside the video, and figures of a face camera whose stream is not 4:3, against
// emulated devices.
#include "IChanCfgDlg.h"
#include "RsSkin.h"
#include "emulator.h"
#include "emulator_devices.h"
#include "rule_page_util.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cstring>

using namespace rulestest;

namespace {

class RuleListPage : public RulePageTest {
protected:
    CIChanRuleCfgDlg* Open(vemu::CDeviceSpec s)
    {
        EXPECT_NO_FATAL_FAILURE(emutest::AddAndStart(m_emu, {s}));
        CCreateWndInfo rec = HostRecord(&m_host);
        EXPECT_EQ(ZOLT_CreateWnd(&rec), 1);
        CDeviceLoginInfo login = LoginRecord(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "r-pw", 1);
        EXPECT_EQ(ZOLT_SetChanRulesmith(&login), 1);
        g_pChanCfgDlg->PageButton(3)->click();
        CIChanRuleCfgDlg* page = &g_pChanCfgDlg->m_rulePage;
        EXPECT_TRUE(page->IsRealPlaying());
        Settle();
        return page;
    }
    CIChanRuleCfgDlg* OpenRecorder()
    {
        vemu::CDeviceSpec s = emutest::Device("dvr", 63, {0x00, 0x40, 0x48, 0x7f, 0x00, 0x01}, "admin", "r-pw", 1);
        s.frameRate = 10;
        return Open(s);
    }
    // Rows in view, by their number.
    static std::vector<int> VisibleRows(CShowRuleDlg* list)
    {
        std::vector<int> rows;
        for (int i = 0; i < CShowRuleDlg::kRows; ++i)
            if (list->RowNumber(i)->isVisible())
                rows.push_back(i);
        return rows;
    }
};

} // namespace

TEST_F(RuleListPage, ScrollsFourRowsAndEditsInPlace)
{
    CIChanRuleCfgDlg* page = OpenRecorder();
    CShowRuleDlg* list = page->RuleList();
    ASSERT_EQ(list, g_pShowRuleDlg);
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    QScrollBar* bar = list->ScrollBar();
    EXPECT_EQ(RsGetCtrlId(bar), 1186);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_EQ(VisibleRows(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list->RowNumber(0)->text(), QStringLiteral("1"));
    const int firstRowTop = list->RowNumber(0)->y();

    // A click in the groove below the handle pages down by two rows, the bottom arrow by one; the
    // rows move up into the same four places.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - bar->width() - 4));
    ASSERT_TRUE(WaitFor([&] { return list->GetTopRow() == 2; }));
    EXPECT_EQ(VisibleRows(list), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(list->RowNumber(2)->y(), firstRowTop);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 3));
    ASSERT_TRUE(WaitFor([&] { return list->GetTopRow() == 3; }));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 3));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 3));
    ASSERT_TRUE(WaitFor([&] { return list->GetTopRow() == 4; }));
    EXPECT_EQ(VisibleRows(list), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(list->RowNumber(7)->text(), QStringLiteral("8"));

    // A click on row 6's name label opens its editor in the label's place and makes rule 6 current.
    QSignalSpy posted(page, &CIChanRuleCfgDlg::RuleRowMessage);
    QTest::mouseClick(list->NameLabel(5), Qt::LeftButton);
    EXPECT_TRUE(list->NameEdit(5)->isVisible());
    EXPECT_FALSE(list->NameLabel(5)->isVisible());
    EXPECT_EQ(list->NameEdit(5)->geometry(), list->NameLabel(5)->geometry());
    ASSERT_TRUE(WaitFor([&] { return page->GetCurRule() == 5; }));
    ASSERT_GE(posted.count(), 1);
    EXPECT_EQ(posted[0][0].toInt(), 1);
    EXPECT_EQ(posted[0][1].toInt(), 5);
    // A slash between two letters is dropped; the name goes into the rule.
    QTest::keyClicks(list->NameEdit(5), QStringLiteral("a/b"));
    EXPECT_EQ(list->NameEdit(5)->text(), QStringLiteral("ab"));
    EXPECT_STREQ(model->Rule(5)->RuleName, "ab");
    EXPECT_TRUE(list->IsWatchingClicks());

    // The enable box switches the rule on and shows the labels; the event label then opens the
    // event combo, and a press into its open drop-down list keeps it open.
    QTest::mouseClick(list->EnableBox(5), Qt::LeftButton);
    EXPECT_EQ(model->Rule(5)->Enable, 1);
    EXPECT_EQ(list->EnableBitmap(5), 1001);
    EXPECT_FALSE(list->NameEdit(5)->isVisible());
    QTest::mouseClick(list->EventLabel(5), Qt::LeftButton);
    QComboBox* event = list->EventCombo(5);
    ASSERT_TRUE(event->isVisible());
    ASSERT_TRUE(event->isEnabled());
    event->showPopup();
    ASSERT_TRUE(WaitFor([&] { return event->view()->isVisible(); }));
    QWidget* drop = event->view()->viewport();
    QTest::mousePress(drop, Qt::LeftButton, Qt::NoModifier, QPoint(5, drop->height() - 3));
    EXPECT_TRUE(event->isVisible());
    EXPECT_EQ(list->OpenEditorCell(), CShowRuleDlg::CELL_EVENT);
    event->hidePopup();
    EXPECT_TRUE(list->IsWatchingClicks());

    // A click outside the list (on the rule name of the page) shows every row's labels again.
    QTest::mouseClick(RsFindCtrl<QWidget>(page, CIChanRuleCfgDlg::IDC_RULE_NAME), Qt::LeftButton);
    EXPECT_EQ(list->OpenEditorCell(), CShowRuleDlg::CELL_NONE);
    EXPECT_FALSE(event->isVisible());
    EXPECT_TRUE(list->EventLabel(5)->isVisible());
    EXPECT_EQ(list->NameLabel(5)->text(), QStringLiteral("ab"));
    EXPECT_FALSE(list->IsWatchingClicks());
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-list.png"));
}

// The wheel over the rows scrolls the list as the same wheel over its scroll bar does, both ways.
TEST_F(RuleListPage, WheelScrollsTheListAsItsScrollBar)
{
    CIChanRuleCfgDlg* page = OpenRecorder();
    CShowRuleDlg* list = page->RuleList();
    QScrollBar* bar = list->ScrollBar();
    auto wheel = [](QWidget* w, QPoint at, int notches) {
        QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
        return e.isAccepted();
    };
    // What one notch down does over the scroll bar, and back up.
    EXPECT_TRUE(wheel(bar, bar->rect().center(), -1));
    const int notch = list->GetTopRow();
    ASSERT_GT(notch, 0);
    wheel(bar, bar->rect().center(), 1);
    ASSERT_EQ(list->GetTopRow(), 0);

    // The same over the second row of the list.
    const QPoint overRow = list->NameLabel(1)->geometry().center();
    EXPECT_TRUE(wheel(list, overRow, -1));
    EXPECT_EQ(list->GetTopRow(), notch);
    EXPECT_EQ(bar->value(), notch);
    EXPECT_EQ(VisibleRows(list), (std::vector<int>{notch, notch + 1, notch + 2, notch + 3}));
    for (int i = 0; i < 4; ++i)
        wheel(list, overRow, -1);
    EXPECT_EQ(list->GetTopRow(), CShowRuleDlg::kMaxTopRow);
    for (int i = 0; i < 4; ++i)
        wheel(list, overRow, 1);
    EXPECT_EQ(list->GetTopRow(), 0);
    EXPECT_EQ(VisibleRows(list), (std::vector<int>{0, 1, 2, 3}));
}

// A wheel over a row's open editor whose drop-down list is closed scrolls the list as over its
// scroll bar and never changes the rule (a combo would step to its next entry: "进入区域" became
// "离开区域" and the event's parameters were cleared). The wheel goes where the window sends it: to
// the control under the mouse.
TEST_F(RuleListPage, WheelOverARowsEditorScrollsAndKeepsTheRule)
{
    CIChanRuleCfgDlg* page = OpenRecorder();
    CShowRuleDlg* list = page->RuleList();
    QScrollBar* bar = list->ScrollBar();
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
    auto wheelAt = [this](QWidget* over, int notches) {
        const QPoint global = over->mapToGlobal(over->rect().center());
        QWidget* target = m_host.childAt(m_host.mapFromGlobal(global));
        if (!target)
            return false;
        QWheelEvent e(QPointF(target->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
        return true;
    };
    // What one notch down does over the scroll bar.
    ASSERT_TRUE(wheelAt(bar, -1));
    const int notch = list->GetTopRow();
    ASSERT_GT(notch, 0);
    bar->setValue(0);

    ASSERT_TRUE(EnableRule(page, 0));
    ASSERT_TRUE(ChooseRuleEvent(page, 0, 0x2u)); // entering the region
    VcaRule* r = model->Rule(0);
    for (int i = 84; i < 92; ++i)
        r->Param[i] = std::uint8_t(i); // parameters past the polygon
    const VcaRule before = *r;
    const struct {
        const char* what;
        QLabel* label;
        QComboBox* editor;
    } cases[] = {{"event type", list->EventLabel(0), list->EventCombo(0)},
                 {"rule type", list->TypeLabel(0), list->TypeCombo(0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(list->GetTopRow(), 0);
        QTest::mouseClick(c.label, Qt::LeftButton);
        ASSERT_TRUE(c.editor->isVisible());
        ASSERT_TRUE(c.editor->isEnabled());
        ASSERT_EQ(m_host.childAt(m_host.mapFromGlobal(c.editor->mapToGlobal(c.editor->rect().center()))), c.editor);
        const QString shown = c.editor->currentText();
        Settle(); // the row's selection has reached the page
        QSignalSpy posted(page, &CIChanRuleCfgDlg::RuleRowMessage);
        ASSERT_TRUE(wheelAt(c.editor, -1));
        EXPECT_EQ(list->GetTopRow(), notch);
        EXPECT_EQ(bar->value(), notch);
        EXPECT_EQ(std::memcmp(r, &before, sizeof before), 0);
        EXPECT_EQ(c.editor->currentText(), shown);
        EXPECT_EQ(list->EventLabel(0)->text(), QStringLiteral("进入区域"));
        Settle();
        for (const QList<QVariant>& m : posted)
            EXPECT_NE(m[0].toInt(), 2) << "a rule change was posted";
        // Scrolled, the rows show their labels.
        EXPECT_EQ(list->OpenEditorCell(), CShowRuleDlg::CELL_NONE);
        bar->setValue(0);
    }
}

// "无" chosen as the event of a rule without event, or of one whose event type the list does not
// know (shown as "无"), stores event 0 and leaves the rest of the rule as it is: enable byte, name,
// figure, every parameter byte, schedule and linkage.
TEST_F(RuleListPage, NoEventKeepsTheRule)
{
    CIChanRuleCfgDlg* page = OpenRecorder();
    CShowRuleDlg* list = page->RuleList();
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_TRUE(EnableRule(page, 0));
    VcaRule* r = model->Rule(0);
    for (std::uint32_t held : {0u, 0x4000000u}) {
        SCOPED_TRACE(held);
        r->EventType = held;
        std::strcpy(r->RuleName, "gate");
        r->Polygon()->PointNum = 3;
        r->Polygon()->Points[0] = {0.1f, 0.1f};
        r->Polygon()->Points[1] = {0.9f, 0.1f};
        r->Polygon()->Points[2] = {0.5f, 0.9f};
        for (int i = 128; i < 136; ++i)
            r->Param[i - 44] = std::uint8_t(i); // loitering time, sensitivity ... of the held event
        r->Sched[1][0] = VcaSchedTime{8, 0, 18, 0};
        r->Linkage.Flags = 6;
        VcaRule before = *r;
        before.EventType = 0;
        list->RefreshRuleList();
        EXPECT_TRUE(list->IsNoEvent(0));
        ASSERT_EQ(list->EventCombo(0)->count(), 1);
        ASSERT_EQ(list->EventCombo(0)->itemData(0).toInt(), 0);
        QSignalSpy posted(page, &CIChanRuleCfgDlg::RuleRowMessage);
        ASSERT_TRUE(ChooseEvent(list->EventCombo(0), 0u));
        EXPECT_EQ(r->EventType, 0u);
        EXPECT_EQ(std::memcmp(r->Param, before.Param, sizeof before.Param), 0);
        EXPECT_EQ(std::memcmp(r, &before, sizeof before), 0);
        EXPECT_EQ(list->EventLabel(0)->text(), QStringLiteral("无"));
        EXPECT_EQ(list->EnableBitmap(0), 1001);
        EXPECT_FALSE(list->IsNoEvent(0));
        ASSERT_TRUE(posted.wait(5000));
        EXPECT_EQ(posted.last()[0].toInt(), 2);
        // The region type then gives the rule its first region event; the polygon stays.
        ASSERT_TRUE(ChooseRuleEvent(page, 0, 0x8u));
        EXPECT_EQ(r->EventType, 0x8u);
        EXPECT_EQ(std::memcmp(r->Polygon(), before.Polygon(), sizeof(VcaPolygon)), 0);
    }
}

// The draw tool panel by itself in a host of 200 x 300, on the rule pages' grey.
struct ShownDrawTools {
    QWidget host;
    CShowDrawBtnDlg panel;
    bool Show()
    {
        host.resize(200, 300);
        if (!panel.CreateDrawBtnWnd(&host, QColor(0xCC, 0xCC, 0xCC)))
            return false;
        panel.show();
        host.show();
        return true;
    }
};

// The panel by itself: which tools each event type enables, and the pressed look.
TEST(DrawTools, ToolsByEventTypeAndThePressedTool)
{
    g_QmrStrSrc.fSetLangue(2052); // Chinese texts, as a host in Chinese sets them
    ShownDrawTools tools;
    ASSERT_TRUE(tools.Show());
    QWidget& host = tools.host;
    CShowDrawBtnDlg& panel = tools.panel;
    auto enabled = [&] {
        std::vector<int> on;
        for (int t = 1; t <= CShowDrawBtnDlg::kTools; ++t)
            if (panel.ToolButton(t)->isEnabled())
                on.push_back(t);
        return on;
    };
    const struct {
        std::uint32_t type;
        bool sizes, mask;
        std::vector<int> want;
    } cases[] = {
        {0, true, true, {}},
        {1, false, false, {1, 2, 3, 4}},
        {1024, false, true, {1, 2, 3, 4, 11}},
        {2, false, false, {1, 2, 3, 5, 6}},
        {17, false, false, {1, 2, 3, 5, 6, 7}},
        {21, false, false, {1, 2, 3, 5, 7}},
        {0x10000000u, false, false, {1, 2, 3, 10}},
        {0x40000000u, false, false, {1, 2, 3, 5, 6, 7, 10}},
        {0x40000000u, true, false, {1, 2, 3, 5, 6, 7, 8, 9, 10}},
        {8, true, true, {1, 2, 3, 5, 6, 7, 8, 9, 11}},
    };
    for (const auto& c : cases) {
        panel.EnableToolsForEventType(c.type, c.sizes, c.mask);
        EXPECT_EQ(enabled(), c.want) << c.type;
    }
    panel.EnableTools(10, false, 5); // numbers above 11 are ignored
    EXPECT_FALSE(panel.ToolButton(10)->isEnabled());
    EXPECT_FALSE(panel.ToolButton(11)->isEnabled());

    std::vector<std::pair<int, int>> posts;
    panel.m_onPost = [&](int tool, int l) { posts.push_back({tool, l}); };
    panel.EnableToolsForEventType(8, true, true);
    for (int t = 1; t <= CShowDrawBtnDlg::kTools; ++t) {
        const int face = panel.ToolButton(t)->isEnabled() ? 0 : 2; // plain or greyed
        EXPECT_EQ(panel.ToolButton(t)->CurrentBitmap(), CShowDrawBtnDlg::kFaces[t][face]) << t;
        EXPECT_FALSE(RsBitmap(CShowDrawBtnDlg::kFaces[t][0]).isNull()) << t;
        EXPECT_FALSE(panel.ToolButton(t)->toolTip().isEmpty()) << t;
    }
    EXPECT_EQ(panel.ToolButton(6)->toolTip(), QStringLiteral("画不规则框"));
    QTest::mouseClick(panel.ToolButton(6), Qt::LeftButton);
    EXPECT_TRUE(posts.empty()); // posted, not sent
    ASSERT_TRUE(WaitFor([&] { return posts.size() == 1; }));
    EXPECT_EQ(posts[0], std::make_pair(6, 0));
    EXPECT_EQ(panel.ToolButton(6)->CurrentBitmap(), 1022);
    host.grab().save(GrabDir() + QStringLiteral("/rules-draw-tools.png"));
    // Delete has no pressed look: it releases the polygon tool.
    QTest::mouseClick(panel.ToolButton(3), Qt::LeftButton);
    EXPECT_EQ(panel.ToolButton(6)->CurrentBitmap() == 1022, false);
    EXPECT_NE(panel.ToolButton(3)->CurrentBitmap(), 1030);
    // The same tool twice posts twice.
    QTest::mouseClick(panel.ToolButton(5), Qt::LeftButton);
    QTest::mouseClick(panel.ToolButton(5), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return posts.size() == 4; }));
    EXPECT_EQ(posts[2].first, 5);
    EXPECT_EQ(posts[3].first, 5);
    EXPECT_EQ(panel.ToolButton(5)->CurrentBitmap(), 1058);
    panel.SetToolSelected(5, false);
    EXPECT_EQ(panel.ToolButton(5)->CurrentBitmap(), 1059);
    // A rule of event type 0: everything disabled and greyed.
    panel.EnableToolsForEventType(0, true, true);
    EXPECT_EQ(panel.ToolButton(4)->CurrentBitmap(), 1037);
}

// The four faces of every tool as its button paints them under the mouse: plain, highlighted under
// the mouse, pressed while held down and greyed when disabled all differ. The pressed face stays
// after the click on the tools that keep a pressed look.
TEST(DrawTools, TheFourFacesOfEveryToolDiffer)
{
    ShownDrawTools tools;
    ASSERT_TRUE(tools.Show());
    QWidget& host = tools.host;
    CShowDrawBtnDlg& panel = tools.panel;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    panel.EnableTools(1, true, CShowDrawBtnDlg::kTools);
    const QPoint away(panel.width() - 2, panel.height() - 2); // on the panel, off every button
    for (int t = 1; t <= CShowDrawBtnDlg::kTools; ++t) {
        SCOPED_TRACE(t);
        CBitmapButtonST* b = panel.ToolButton(t);
        ASSERT_FALSE(b->geometry().contains(away));
        ButtonFaces faces;
        ASSERT_TRUE(GrabButtonFaces(host, b, panel.mapTo(&host, away), faces, [&] { panel.SetToolSelected(t, false); }));
        ExpectFourFacesDiffer(faces);
        const bool keepsPressedLook = CShowDrawBtnDlg::kFaces[t][3] != 0;
        EXPECT_EQ(faces.released, keepsPressedLook ? faces.pressed : faces.hover);
    }
}

// A click outside the video while a figure is drawn ends it: the polygon tool closes a polygon
// of three points, a shorter one is dropped; the tool is released and later clicks draw nothing.
TEST_F(RuleListPage, ClickOutsideTheVideoEndsTheDrawing)
{
    CIChanRuleCfgDlg* page = OpenRecorder();
    CShowRuleDlg* list = page->RuleList();
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_TRUE(EnableRule(page, 0));
    ASSERT_TRUE(ChooseRuleEvent(page, 0, 8u));
    const struct {
        const char* what;
        std::vector<QPoint> points;
        QWidget* outside;
        std::uint32_t wantPoints;
        bool closed;
    } cases[] = {
        {"three points, click on the page's rule name", {{60, 50}, {290, 60}, {300, 240}},
         RsFindCtrl<QWidget>(page, CIChanRuleCfgDlg::IDC_RULE_NAME), 3, true},
        {"two points, click in the channel window", {{60, 50}, {290, 60}}, g_pChanCfgDlg, 0, false},
        {"three points, click in the rule list", {{40, 40}, {200, 40}, {120, 200}}, list->RowNumber(0), 3, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ChooseTool(page, 6)) << c.what;
        EXPECT_EQ(page->DrawBtnPanel()->ToolButton(6)->CurrentBitmap(), 1022) << c.what;
        for (QPoint p : c.points)
            Click(page, p);
        EXPECT_TRUE(page->IsWatchingClicks()) << c.what;
        EXPECT_EQ(model->Rule(0)->Polygon()->PointNum, c.points.size()) << c.what;
        QTest::mouseClick(c.outside, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        ASSERT_TRUE(WaitFor([&] { return page->GetPressedTool() == 0; })) << c.what;
        EXPECT_FALSE(page->IsWatchingClicks()) << c.what;
        EXPECT_EQ(page->GetCurTool(), 0) << c.what;
        EXPECT_EQ(page->DrawBtnPanel()->ToolButton(6)->CurrentBitmap(), 1023) << c.what;
        EXPECT_EQ(model->Rule(0)->Polygon()->PointNum, c.wantPoints) << c.what;
        EXPECT_EQ(model->m_drawFigure.m_bRegionClosed, c.closed) << c.what;
        Click(page, QPoint(100, 100)); // no tool: nothing is drawn
        EXPECT_EQ(model->Rule(0)->Polygon()->PointNum, c.wantPoints) << c.what;
    }
    // A right click in the video closes the polygon and stops watching clicks.
    ASSERT_TRUE(ChooseTool(page, 6));
    for (QPoint p : {QPoint(60, 50), QPoint(290, 60), QPoint(300, 240)})
        Click(page, p);
    Click(page, QPoint(300, 240), Qt::RightButton);
    EXPECT_FALSE(page->IsWatchingClicks());
    EXPECT_TRUE(model->m_drawFigure.m_bRegionClosed);
    WaitFrames(page);
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-page-tools.png"));
}

// A face camera with a 1920 x 1080 stream: the video keeps the stream's aspect (352 x 198), so a
// rectangle drawn at known points of the video is stored at the same fractions of the picture.
TEST_F(RuleListPage, FaceCameraWithAWideStreamStoresFiguresWhereTheyAreDrawn)
{
    vemu::CDeviceSpec s = emutest::Device("face", 70, {0x00, 0x40, 0x48, 0x7f, 0x00, 0x02}, "admin", "r-pw", 1);
    s.frameRate = 10;
    s.streamWidth = 1920;
    s.streamHeight = 1080;
    CIChanRuleCfgDlg* page = Open(s);
    EXPECT_EQ(g_nStreamWidth, 1920);
    EXPECT_EQ(g_nStreamHeight, 1080);
    const QRect video = page->Video()->geometry();
    WaitFrames(page);
    auto* model = static_cast<CDVRChanIntelCfg*>(page->GetChanIntelCfg());
    ASSERT_EQ(model->Rule(0)->EventType, 0x17u);
    ASSERT_TRUE(ChooseTool(page, 5));
    Click(page, QPoint(88, 33));
    QTest::mouseMove(page->Video(), QPoint(200, 120));
    Click(page, QPoint(264, 165));
    RsFindCtrl<QPushButton>(g_pChanCfgDlg, CIChanCfgDlg::IDC_SAVE)->click();
    ASSERT_FALSE(m_boxes.Boxes().isEmpty());
    EXPECT_EQ(m_boxes.Boxes().last().text, QStringLiteral("保存成功！"));
    std::vector<std::uint8_t> stored;
    ASSERT_TRUE(m_emu.GetBlock(0, 5001, 1, stored));
    ASSERT_EQ(stored.size(), sizeof(FaceSnapCfg));
    FaceSnapCfg cfg;
    std::memcpy(&cfg, stored.data(), sizeof cfg);
    const VcaPolygon& p = cfg.Rules[0].Polygon;
    ASSERT_EQ(p.PointNum, 4u);
    // The picture fills the video control: a point of the control is that fraction of the picture.
    const float w = float(page->Video()->width()), h = float(page->Video()->height());
    const float x0 = 88.f / w, y0 = 33.f / h, x1 = 264.f / w, y1 = 165.f / h;
    const VcaPoint want[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(p.Points[i].fX, want[i].fX, 0.004f) << i;
        EXPECT_NEAR(p.Points[i].fY, want[i].fY, 0.006f) << i;
    }
    // The bottom edge lies within the picture, not on its border.
    EXPECT_LT(p.Points[1].fY, 0.9f);
    EXPECT_EQ(video.size(), QSize(352, 198));
    EXPECT_EQ(video.left(), 7 * page->width() / 10 - 352);
    EXPECT_EQ(video.top(), 3 + 9 * page->height() / 25 + 45);
    m_host.grab().save(GrabDir() + QStringLiteral("/rules-rule-page-face-16x9.png"));
}
