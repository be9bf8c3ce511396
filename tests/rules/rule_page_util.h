// Helpers of the rule page tests: tools and rows chosen with the mouse as the operator does, each
// waiting until the page has taken the posted choice; a check that a page's controls fit.
#pragma once
#include "RuleCfgDlg.h"
#include "ShowDrawBtnDlg.h"
#include "ShowRuleDlg.h"
#include "Buttons.h"
#include "RsSkin.h"
#include "emulator.h"
#include "rules_test_util.h"

#include <gtest/gtest.h>
#include <vplat/msgbox.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

namespace rulestest {

// A host window for the library and an emulator; the library is initialised for each test and
// its windows closed after it.
class RulePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZOLT_Init());
        m_host.resize(728, 690);
        m_host.show();
    }
    void TearDown() override
    {
        ZOLT_DestroyDlg(1);
        m_emu.Stop();
        ZOLT_Cleanup();
    }
    // Waits until the page's video has painted n more frames.
    static void WaitFrames(CIChanRuleCfgDlg* page, int n = 2)
    {
        const quint64 start = page->Video()->PaintedFrames();
        EXPECT_TRUE(WaitFor([&] { return page->Video()->PaintedFrames() >= start + quint64(n); }));
    }
    // A click at a point of the video.
    static void Click(CIChanRuleCfgDlg* page, QPoint pt, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseMove(page->Video(), pt);
        QTest::mouseClick(page->Video(), b, Qt::NoModifier, pt);
    }
    QStringList Texts() const
    {
        QStringList t;
        for (const auto& b : m_boxes.Boxes())
            t << b.text;
        return t;
    }

    QWidget m_host;
    vmsgbox::CRecorder m_boxes;
    vemu::CEmulator m_emu;
};

// Each of the controls lies in the page, covers none of the others, and shows its whole text.
inline void ExpectControlsFit(QWidget* page, const QList<QWidget*>& ctrls)
{
    for (int i = 0; i < ctrls.size(); ++i) {
        QWidget* w = ctrls[i];
        const int id = RsGetCtrlId(w);
        EXPECT_TRUE(page->rect().contains(w->geometry())) << id;
        for (int j = i + 1; j < ctrls.size(); ++j)
            EXPECT_FALSE(w->geometry().intersects(ctrls[j]->geometry())) << id << " and " << RsGetCtrlId(ctrls[j]);
        int need = 0;
        if (auto* l = qobject_cast<QLabel*>(w))
            need = l->fontMetrics().horizontalAdvance(l->text());
        else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            need = w->sizeHint().width(); // box, spacing and text
        else if (auto* b = qobject_cast<QPushButton*>(w))
            need = b->fontMetrics().horizontalAdvance(b->text()) + 4; // inside the button's frame
        EXPECT_LE(need, w->width()) << id << " cuts its text";
    }
}
// The same for every control the page shows, at least `atLeast` of them.
inline void ExpectShownControlsFit(QWidget* page, int atLeast)
{
    QList<QWidget*> shown;
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(page))
            shown << w;
    ASSERT_GE(shown.size(), atLeast);
    ExpectControlsFit(page, shown);
}

// The faces a button paints: with the mouse away and over it (moved through its window, which
// tells the button when the mouse enters and leaves), held down, released, and greyed.
// `afterRelease` runs between the release and greying (a tool that keeps its pressed look is let
// go there). False when the button did not follow the mouse or the press.
struct ButtonFaces {
    QImage plain, hover, pressed, released, greyed;
};
template <class Button>
bool GrabButtonFaces(QWidget& host, Button* b, QPoint away, ButtonFaces& faces,
                     const std::function<void()>& afterRelease = {})
{
    QTest::mouseMove(host.windowHandle(), away);
    if (!WaitFor([&] { return !b->IsHover(); }))
        return false;
    faces.plain = b->grab().toImage();
    QTest::mouseMove(host.windowHandle(), b->mapTo(&host, b->rect().center()));
    if (!WaitFor([&] { return b->IsHover(); }))
        return false;
    faces.hover = b->grab().toImage();
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    if (!b->isDown())
        return false;
    faces.pressed = b->grab().toImage();
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    faces.released = b->grab().toImage();
    if (afterRelease)
        afterRelease();
    b->setEnabled(false);
    faces.greyed = b->grab().toImage();
    b->setEnabled(true);
    return true;
}
// Plain, highlighted, pressed and greyed faces all differ.
inline void ExpectFourFacesDiffer(const ButtonFaces& f)
{
    const QImage faces[] = {f.plain, f.hover, f.pressed, f.greyed};
    const char* const names[] = {"plain", "highlighted", "pressed", "greyed"};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(faces[i], faces[j]) << names[i] << " and " << names[j];
}

// Lets the page handle what its panels posted.
inline void Settle()
{
    QCoreApplication::processEvents();
}

inline bool ChooseTool(CIChanRuleCfgDlg* page, int tool)
{
    Settle();
    CBitmapButtonST* b = page->DrawBtnPanel()->ToolButton(tool);
    if (!b || !WaitFor([&] { return b->isEnabled(); }))
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return WaitFor([&] { return page->GetPressedTool() == tool; });
}

// Scrolls the list so that a row is in view.
inline void ShowRow(CShowRuleDlg* list, int row)
{
    if (row < list->GetTopRow() || row >= list->GetTopRow() + CShowRuleDlg::kVisibleRows)
        list->ScrollBar()->setValue(std::min(row, int(CShowRuleDlg::kMaxTopRow)));
}

// Selects a row by a click on its number and waits until it is the page's current rule.
inline bool SelectRule(CIChanRuleCfgDlg* page, int row)
{
    CShowRuleDlg* list = page->RuleList();
    ShowRow(list, row);
    QTest::mouseClick(list->RowNumber(row), Qt::LeftButton);
    Settle();
    return WaitFor([&] { return page->GetCurRule() == row; });
}

// Switches a rule on with a click on its enable box.
inline bool EnableRule(CIChanRuleCfgDlg* page, int row)
{
    CShowRuleDlg* list = page->RuleList();
    ShowRow(list, row);
    if (!list->IsRowEnabled(row))
        QTest::mouseClick(list->EnableBox(row), Qt::LeftButton);
    Settle();
    return WaitFor([&] { return page->GetCurRule() == row; }) && list->IsRowEnabled(row);
}

// Chooses an event for a rule as the operator does: first its rule type (line or region), which
// fills the event combo with the events of that type, then the event.
inline bool ChooseRuleEvent(CIChanRuleCfgDlg* page, int row, std::uint32_t type)
{
    CShowRuleDlg* list = page->RuleList();
    QComboBox* types = list->TypeCombo(row);
    const int at = types->findData(RuleTypeOfEvent(type));
    if (at < 0)
        return false;
    types->setCurrentIndex(at);
    emit types->activated(at);
    return ChooseEvent(list->EventCombo(row), type);
}

} // namespace rulestest
