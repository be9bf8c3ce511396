// The address control typed as the usual one: one stop of its form, an address typed over an old
// one, the keys that move between the fields, a mistyped value, and pasted addresses.
#include "IPAddressCtrl.h"
#include "address_keys.h"
#include "wait_for.h"
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

namespace {

using vtest::PressKey;
using vtest::TypeKeys;

// A window with an edit before the control and one after it, shown and active, as a dialog is.
class AddressTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* column = new QVBoxLayout(&m_window);
        m_before = new QLineEdit(&m_window);
        m_ip = new CIPAddressCtrl(&m_window);
        m_after = new QLineEdit(&m_window);
        column->addWidget(m_before);
        column->addWidget(m_ip);
        column->addWidget(m_after);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(vtest::WaitFor([this] { return m_window.isActiveWindow(); }));
    }
    QString Address(int* filled = nullptr) const
    {
        QString ip;
        const int n = m_ip->GetAddress(ip);
        if (filled)
            *filled = n;
        return ip;
    }
    QString Fields() const
    {
        QStringList texts;
        for (int i = 0; i < 4; ++i)
            texts << m_ip->Field(i)->text();
        return texts.join(QLatin1Char('|'));
    }

    QWidget m_window;
    QLineEdit* m_before = nullptr;
    CIPAddressCtrl* m_ip = nullptr;
    QLineEdit* m_after = nullptr;
};

// The control is one stop of its form: Tab from the stop before it and Shift+Tab from the one
// after it enter its first field, and one Tab or Shift+Tab leaves it from whichever field has the
// focus, however that field was reached.
TEST_F(AddressTyping, TabAndShiftTabEnterAtTheFirstFieldAndLeaveFromAny)
{
    for (bool backwards : {false, true}) {
        const char* way = backwards ? "Shift+Tab" : "Tab";
        QWidget* to = backwards ? m_before : m_after;
        m_ip->SetAddress(QStringLiteral("127.0.60.12"));
        (backwards ? m_after : m_before)->setFocus();
        vtest::PressTab(backwards);
        EXPECT_EQ(QApplication::focusWidget(), m_ip->Field(0)) << way << " into the control";
        EXPECT_EQ(m_ip->Field(0)->selectedText(), QStringLiteral("127")) << way << " into the control";
        vtest::PressTab(backwards);
        EXPECT_EQ(QApplication::focusWidget(), to) << "one " << way << " through the control";

        for (int field = 0; field < 4; ++field) {
            QTest::mouseClick(m_ip->Field(field), Qt::LeftButton);
            ASSERT_EQ(QApplication::focusWidget(), m_ip->Field(field)) << "a click into field " << field;
            vtest::PressTab(backwards);
            EXPECT_EQ(QApplication::focusWidget(), to) << way << " from a clicked field " << field;
        }
        for (const char* typed : {"1", "1.", "12.34", "127.0.60.", "127.0.60.13"}) {
            m_ip->Field(0)->setFocus();
            TypeKeys(QString::fromLatin1(typed));
            vtest::PressTab(backwards);
            EXPECT_EQ(QApplication::focusWidget(), to) << way << " after typing " << typed;
        }
    }
    EXPECT_EQ(m_ip->Field(0)->focusPolicy(), Qt::StrongFocus); // still the stop after Shift+Tab
}

// The usual dotted address, or its digits alone, typed over any old address gives that address,
// however the focus came to the first field.
TEST_F(AddressTyping, AnAddressTypedOverAnOldOneGivesTheTypedAddress)
{
    const struct {
        const char* old;
        const char* typed;
        const char* address;
    } cases[] = {
        {"127.0.60.99", "127.0.60.21", "127.0.60.21"},
        {"10.0.0.1", "192.168.100.200", "192.168.100.200"},
        {"192.168.100.200", "10.0.0.1", "10.0.0.1"},
        {"1.2.3.4", "255.255.255.0", "255.255.255.0"},
        {"1.2.3.4", "0.0.0.0", "0.0.0.0"},
        {"10.0.0.1", "192168001010", "192.168.1.10"}, // third digits move on
        {"1.2.3.4", "26.30.99.1", "26.30.99.1"},
        {"127.0.60.12", "127.0.60.13", "127.0.60.13"},
        {"1.2.3.4", "256.1.1.1", "255.1.1.1"},        // above 255: the highest value
        {"1.2.3.4", "10.300.1.2", "10.255.1.2"},      // in every field, never spilling over
        {"", "127.0.60.21", "127.0.60.21"},
    };
    const struct {
        const char* name;
        void (*enter)(QLineEdit* before, CIPAddressCtrl* ip, QLineEdit* after);
    } entries[] = {
        {"Tab from the edit before",
         [](QLineEdit* before, CIPAddressCtrl*, QLineEdit*) {
             before->setFocus();
             vtest::PressTab(false);
         }},
        {"Shift+Tab from the edit after",
         [](QLineEdit*, CIPAddressCtrl*, QLineEdit* after) {
             after->setFocus();
             vtest::PressTab(true);
         }},
        {"the program's focus", [](QLineEdit*, CIPAddressCtrl* ip, QLineEdit*) { ip->Field(0)->setFocus(); }},
        {"a click and select all",
         [](QLineEdit*, CIPAddressCtrl* ip, QLineEdit*) {
             QTest::mouseClick(ip->Field(0), Qt::LeftButton);
             PressKey(Qt::Key_A, Qt::ControlModifier);
         }},
    };
    for (const auto& entry : entries)
        for (const auto& c : cases) {
            const std::string what = std::string(c.typed) + " over " + c.old + " entered by " + entry.name;
            m_ip->SetAddress(QString::fromLatin1(c.old));
            m_before->setFocus();
            entry.enter(m_before, m_ip, m_after);
            ASSERT_EQ(QApplication::focusWidget(), m_ip->Field(0)) << what;
            TypeKeys(QString::fromLatin1(c.typed));
            int filled = 0;
            EXPECT_EQ(Address(&filled).toStdString(), c.address) << what;
            EXPECT_EQ(filled, 4) << what;
        }
}

// The keys between the fields: "." moves on from a filled field only, a value above 255 becomes
// 255 in its own field and stays for typing again, whatever the field.
TEST_F(AddressTyping, KeysBetweenTheFields)
{
    const struct {
        const char* old;
        const char* typed;
        const char* fields;
    } cases[] = {
        {"", ".1", "1|||"}, // a dot in an empty field stays there
        {"", "10..1.2", "10|1|2|"},
        {"1.2.3.4", "127..1", "127|2|1|4"}, // the dot after moving on is swallowed, a second one moves on
        {"", "259", "255|||"},              // the highest value, selected: a digit replaces it
        {"", "2599", "9|||"},
        {"", "259.9", "255|9||"},
        {"", "30.1", "30|1||"}, // a field that can take no further digit waits for the dot
        {"", "10.300", "10|255||"},
        {"", "10.300.1.2", "10|255|1|2"},
        {"", "10.1.2.300", "10|1|2|255"},
        {"", "1.2.3.4.5", "1|2|3|45"},
    };
    for (const auto& c : cases) {
        m_ip->SetAddress(QString::fromLatin1(c.old));
        m_ip->Field(0)->setFocus();
        TypeKeys(QString::fromLatin1(c.typed));
        EXPECT_EQ(Fields().toStdString(), c.fields) << c.typed << " over " << c.old;
    }
}

// Backspace and Left at a field's start go to the end of the field before, Right at a field's end
// to the start of the next; inside a field, or past the first and last, they stay in the field.
TEST_F(AddressTyping, ArrowsAndBackspaceMoveBetweenTheFields)
{
    const struct {
        const char* name;
        int field;        // where the cursor starts
        bool atEnd;       // at the field's end, else at its start
        std::vector<Qt::Key> keys; // pressed in turn
        int ends;         // the field with the focus after them
        const char* typed;
        const char* fields;
    } cases[] = {
        {"Backspace through a field into the one before", 3, true,
         {Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace}, 2, "1.9", "12|0|61|9"},
        {"Left at a field's start", 1, false, {Qt::Key_Left}, 0, "9", "129|0|60|21"},
        {"Left at the first field's start", 0, false, {Qt::Key_Left}, 0, "", "12|0|60|21"},
        {"Left inside a field", 3, true, {Qt::Key_Left}, 3, "5", "12|0|60|251"},
        {"Right at a field's end", 1, true, {Qt::Key_Right}, 2, "1", "12|0|160|21"},
        {"Right at the last field's end", 3, true, {Qt::Key_Right}, 3, "", "12|0|60|21"},
        {"Right inside a field", 3, false, {Qt::Key_Right}, 3, "5", "12|0|60|251"},
        {"Left then Right back", 2, false, {Qt::Key_Left, Qt::Key_Right}, 2, "1", "12|0|160|21"},
    };
    for (const auto& c : cases) {
        m_ip->SetAddress(QStringLiteral("12.0.60.21"));
        m_ip->Field(c.field)->setFocus();
        PressKey(c.atEnd ? Qt::Key_End : Qt::Key_Home);
        for (Qt::Key key : c.keys)
            PressKey(key);
        EXPECT_EQ(QApplication::focusWidget(), m_ip->Field(c.ends)) << c.name;
        TypeKeys(QString::fromLatin1(c.typed));
        EXPECT_EQ(Fields().toStdString(), c.fields) << c.name;
    }
}

// A dotted address put into a field fills the fields, whether the field's text was selected or
// the cursor stood in it, and however it came: a whole one all four, a shorter one the fields from
// there on; one that does not fit or is no address changes nothing.
TEST_F(AddressTyping, PastedAddressFillsTheFields)
{
    const struct {
        int field;
        const char* pasted;
        const char* fields;
        const char* unselected; // the fields when the cursor stood at the field's end
    } cases[] = {
        {0, "192.168.1.20", "192|168|1|20", "192|168|1|20"},
        {2, "192.168.1.20", "192|168|1|20", "192|168|1|20"},
        {0, " 10.0.0.1\n", "10|0|0|1", "10|0|0|1"},
        {0, "300.1.2.3", "255|1|2|3", "255|1|2|3"},
        {2, "5.6", "1|2|5|6", "1|2|5|6"},
        {3, "5.6", "1|2|3|4", "1|2|3|4"},
        {0, "1.2.3.4.5", "1|2|3|4", "1|2|3|4"},
        {0, "a.b.c.d", "1|2|3|4", "1|2|3|4"},
        {1, "77", "1|77|3|4", "1|255|3|4"}, // digits alone are typed: 277 is refused
    };
    const struct {
        const char* name;
        bool keepsSelection; // a drop puts the text at the drop point, never over a selection
        void (*paste)(QWidget* window, QLineEdit* field, const QString& text);
    } ways[] = {
        {"Ctrl+V", true, [](QWidget*, QLineEdit*, const QString&) { PressKey(Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", true,
         [](QWidget*, QLineEdit*, const QString&) { PressKey(Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the context menu", true,
         [](QWidget* window, QLineEdit* field, const QString&) {
             // The right button as the window system gives it, so the window opens the menu.
             QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                               field->mapTo(window, field->rect().center()));
             QMenu* menu = nullptr;
             ASSERT_TRUE(vtest::WaitFor([&menu] {
                 menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 return menu && menu->isVisible();
             }));
             // The menu's Paste is the entry with the paste keys' shortcut.
             const QString keys = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
             QAction* paste = nullptr;
             for (QAction* action : menu->actions())
                 if (action->text().endsWith(QLatin1Char('\t') + keys))
                     paste = action;
             if (!paste)
                 menu->close();
             ASSERT_NE(paste, nullptr);
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
             ASSERT_TRUE(vtest::WaitFor([] { return !QApplication::activePopupWidget(); }));
         }},
        {"a drop", false,
         [](QWidget*, QLineEdit* field, const QString& text) {
             QMimeData mime;
             mime.setText(text);
             const QPoint at = field->rect().center();
             QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(field, &enter);
             QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(field, &drop);
         }},
    };
    for (const auto& way : ways)
        for (bool selected : {true, false})
            for (const auto& c : cases) {
                m_ip->SetAddress(QStringLiteral("1.2.3.4"));
                m_ip->Field(c.field)->setFocus();
                if (!selected)
                    PressKey(Qt::Key_End);
                const QString text = QString::fromLatin1(c.pasted);
                QApplication::clipboard()->setText(text);
                way.paste(&m_window, m_ip->Field(c.field), text);
                EXPECT_EQ(Fields().toStdString(), selected && way.keepsSelection ? c.fields : c.unselected)
                    << c.pasted << " into field " << c.field << (selected ? ", selected, " : " after its text, ")
                    << "by " << way.name;
            }
}

} // namespace
