// The address control typed as the usual one: an address typed over an old one, the keys that
// move between the fields, and pasted addresses.
#include "IPAddressCtrl.h"
#include "wait_for.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window with an edit before the control, shown and active, as a dialog is.
class AddressTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* column = new QVBoxLayout(&m_window);
        m_before = new QLineEdit(&m_window);
        m_ip = new CIPAddressCtrl(&m_window);
        column->addWidget(m_before);
        column->addWidget(m_ip);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(vtest::WaitFor([this] { return m_window.isActiveWindow(); }));
    }

    // Each key to the widget that has the focus, as the keyboard gives them.
    static void Type(const QString& typed)
    {
        for (QChar ch : typed)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    }
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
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
};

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
        {"1.2.3.4", "2630991", "26.30.99.1"},         // as do digits after which none fits
        {"1.2.3.4", "26.30.99.1", "26.30.99.1"},
        {"1.2.3.4", "256.1.1.1", "255.1.1.1"},        // above 255: the highest value
        {"", "127.0.60.21", "127.0.60.21"},
    };
    const struct {
        const char* name;
        void (*enter)(QLineEdit* before, CIPAddressCtrl* ip);
    } entries[] = {
        {"Tab from the edit before",
         [](QLineEdit* before, CIPAddressCtrl*) {
             before->setFocus();
             Key(Qt::Key_Tab);
         }},
        {"the program's focus", [](QLineEdit*, CIPAddressCtrl* ip) { ip->Field(0)->setFocus(); }},
        {"a click and select all",
         [](QLineEdit*, CIPAddressCtrl* ip) {
             QTest::mouseClick(ip->Field(0), Qt::LeftButton);
             Key(Qt::Key_A, Qt::ControlModifier);
         }},
    };
    for (const auto& entry : entries)
        for (const auto& c : cases) {
            const std::string what = std::string(c.typed) + " over " + c.old + " entered by " + entry.name;
            m_ip->SetAddress(QString::fromLatin1(c.old));
            m_before->setFocus();
            entry.enter(m_before, m_ip);
            ASSERT_EQ(QApplication::focusWidget(), m_ip->Field(0)) << what;
            Type(QString::fromLatin1(c.typed));
            int filled = 0;
            EXPECT_EQ(Address(&filled).toStdString(), c.address) << what;
            EXPECT_EQ(filled, 4) << what;
        }
}

// The keys between the fields: "." moves on from a filled field only, a refused value stays for
// typing again, Backspace at a field's start goes back to the end of the field before.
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
        {"", "1.2.3.4.5", "1|2|3|45"},
    };
    for (const auto& c : cases) {
        m_ip->SetAddress(QString::fromLatin1(c.old));
        m_ip->Field(0)->setFocus();
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(Fields().toStdString(), c.fields) << c.typed << " over " << c.old;
    }

    m_ip->SetAddress(QStringLiteral("127.0.60.21"));
    m_ip->Field(3)->setFocus();
    Key(Qt::Key_End);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), m_ip->Field(2));
    Key(Qt::Key_Backspace);
    Type(QStringLiteral("1.9"));
    EXPECT_EQ(Fields(), QStringLiteral("127|0|61|9"));
}

// A dotted address pasted into a field fills the fields: a whole one all four, a shorter one the
// fields from there on; one that does not fit or is no address changes nothing.
TEST_F(AddressTyping, PastedAddressFillsTheFields)
{
    const struct {
        int field;
        const char* pasted;
        const char* fields;
    } cases[] = {
        {0, "192.168.1.20", "192|168|1|20"},
        {2, "192.168.1.20", "192|168|1|20"},
        {0, " 10.0.0.1\n", "10|0|0|1"},
        {0, "300.1.2.3", "255|1|2|3"},
        {2, "5.6", "1|2|5|6"},
        {3, "5.6", "1|2|3|4"},
        {0, "1.2.3.4.5", "1|2|3|4"},
        {0, "a.b.c.d", "1|2|3|4"},
        {1, "77", "1|77|3|4"},
    };
    for (const auto& c : cases) {
        m_ip->SetAddress(QStringLiteral("1.2.3.4"));
        m_ip->Field(c.field)->setFocus();
        QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
        Key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Fields().toStdString(), c.fields) << c.pasted << " into field " << c.field;
    }
}

} // namespace
