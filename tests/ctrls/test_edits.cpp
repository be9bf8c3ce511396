// Input rules of the masked edit boxes.
#include "MaskEdit.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace {

// Types text one character at a time, as the keyboard or an input method would deliver it.
void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

TEST(IntegerEdit, TakesOnlyDigitsUpToNine)
{
    CIntegerEdit edit;
    edit.show();
    Type(&edit, QStringLiteral("-12.3a4567890123"));
    EXPECT_EQ(edit.text(), QStringLiteral("123456789"));

    // Set text and pasted text are filtered the same way.
    edit.setText(QStringLiteral("-42.5x"));
    EXPECT_EQ(edit.text(), QStringLiteral("425"));
    edit.clear();
    QApplication::clipboard()->setText(QStringLiteral("-1234567890123"));
    edit.paste();
    EXPECT_EQ(edit.text(), QStringLiteral("123456789"));
}

TEST(AlphaNumericEdit, RefusesTheTwelveCharactersOnly)
{
    CAlphaNumericEdit edit;
    edit.show();
    const QString refused = QStringLiteral("%\uFF05'/:*?\"<>|\\");
    ASSERT_EQ(refused.size(), 12);
    for (QChar c : refused) {
        edit.clear();
        Type(&edit, QString(c));
        EXPECT_TRUE(edit.text().isEmpty()) << "accepted U+" << std::hex << int(c.unicode());
    }
    edit.clear();
    Type(&edit, QStringLiteral("a-_中.1 "));
    EXPECT_EQ(edit.text(), QStringLiteral("a-_中.1 "));

    edit.setText(QStringLiteral("a%b/c\\d"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcd"));
}

TEST(AlphaNumericEdit, TypingKeepsTheTextWithin256Bytes)
{
    CAlphaNumericEdit edit;
    edit.show();
    edit.setText(QString(255, QLatin1Char('a')));
    edit.end(false);
    Type(&edit, QStringLiteral("中"));
    EXPECT_EQ(edit.text().size(), 255);
    Type(&edit, QStringLiteral("b"));
    EXPECT_EQ(edit.text().size(), 256);
    Type(&edit, QStringLiteral("c"));
    EXPECT_EQ(edit.text().size(), 256);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text().size(), 255);

    // With a selection an allowed character replaces it; the cut keeps the total at 256 bytes.
    edit.setText(QString(256, QLatin1Char('a')));
    edit.setSelection(0, 1);
    Type(&edit, QStringLiteral("中"));
    EXPECT_TRUE(edit.text().startsWith(QStringLiteral("中")));
    EXPECT_EQ(CAlphaNumericEdit::CountBytes(edit.text()), 256);
    EXPECT_EQ(edit.text().size(), 255);
}

TEST(AlphaNumericEdit, PastedOrSetTextIsCutAtTheFirstCharacterOverTheLimit)
{
    CAlphaNumericEdit edit;
    edit.show();
    QApplication::clipboard()->setText(QString(300, QLatin1Char('x')));
    edit.paste();
    EXPECT_EQ(edit.text(), QString(256, QLatin1Char('x')));
    EXPECT_EQ(edit.cursorPosition(), 256);

    // 255 single bytes then a two-byte character: the character does not fit and is cut.
    edit.setText(QString(255, QLatin1Char('y')) + QStringLiteral("中z"));
    EXPECT_EQ(edit.text(), QString(255, QLatin1Char('y')));

    const struct {
        QString text;
        int bytes;
    } counts[] = {
        {QStringLiteral("abc"), 3},
        {QStringLiteral("中文"), 4},
        {QString(QChar(0x100)), 1}, // 256 itself counts one
        {QString(QChar(0x101)), 2},
    };
    for (const auto& c : counts)
        EXPECT_EQ(CAlphaNumericEdit::CountBytes(c.text), c.bytes) << c.text.toStdString();
}

} // namespace
