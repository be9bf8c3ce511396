// Keys as the keyboard gives them, each to the widget that has the focus, and an address control
// walked with them as one stop of its form.
#pragma once
#include "IPAddressCtrl.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace vtest {

inline void TypeKeys(const QString& typed)
{
    for (QChar ch : typed)
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
}

inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Tab forwards, Shift+Tab (as the keyboard gives it: Backtab with Shift) backwards.
inline void PressTab(bool backwards)
{
    if (backwards)
        PressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    else
        PressKey(Qt::Key_Tab);
}

// Enters the control by one Tab from the stop before it (or one Shift+Tab from the stop after
// it), types over the address it holds and leaves it by one more Tab (Shift+Tab): the control
// is entered at its first field with the old text selected, and the focus ends on the stop
// beyond. The window must be active.
inline void TypeThroughAddressStop(QWidget* before, CIPAddressCtrl* ip, QWidget* after, bool backwards,
                                   const QString& typed)
{
    const char* way = backwards ? "Shift+Tab" : "Tab";
    (backwards ? after : before)->setFocus();
    PressTab(backwards);
    QLineEdit* first = ip->Field(0);
    ASSERT_EQ(QApplication::focusWidget(), first) << way << " into the control";
    EXPECT_EQ(first->selectedText(), first->text()) << way << " into the control";
    TypeKeys(typed);
    PressTab(backwards);
    EXPECT_EQ(QApplication::focusWidget(), backwards ? before : after) << way << " out of the control";
}

} // namespace vtest
