/*
 * Restricts what the two edits take, and holds the alphanumeric one to a byte budget in two
 * stages. Keys and committed input-method text are tested by AcceptsTyped before they go in. Text
 * that arrives another way, such as through setText, is shortened afterwards by OnTextChanged.
 */
#include "MaskEdit.h"
#include <vplat/text.h>
#include <QInputMethodEvent>
#include <QKeyEvent>

CIntegerEdit::CIntegerEdit(QWidget* parent)
    : CAMSNumericEdit(parent, 9, 0)
{
    ModifyFlags(0, CannotBeNegative);
}

CAlphaNumericEdit::CAlphaNumericEdit(QWidget* parent)
    : CAMSAlphanumericEdit(parent, 0, RefusedCharacters())
{
    connect(this, &QLineEdit::textChanged, this, [this] { OnTextChanged(); });
}

QString CAlphaNumericEdit::RefusedCharacters()
{
    return QStringLiteral("%\uFF05'/:*?\"<>|\\");
}

int CAlphaNumericEdit::CountBytes(const QString& text)
{
    int n = 0;
    for (QChar c : text)
        n += c.unicode() > 256 ? 2 : 1;
    return n;
}

QString CAlphaNumericEdit::CutToBytes(const QString& text, int maxBytes)
{
    int sum = 0;
    for (int i = 0; i < text.size(); ++i) {
        sum += text[i].unicode() > 256 ? 2 : 1;
        // With maxBytes 3 and two characters above 256 the sum goes 2, 4, so only the first is
        // kept; a character is not split.
        if (sum > maxBytes)
            return text.left(i);
    }
    return text;
}

bool CAlphaNumericEdit::AcceptsTyped(const QString& s) const
{
    if (s.isEmpty() || s == QLatin1String("."))
        return true;
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true; // backspace and other control keys
    // The selection will be replaced and frees room, so the length is left to OnTextChanged.
    if (hasSelectedText())
        return true;
    const int len = int(vtext::ToGbk(text()).size());
    return len + CountBytes(s) <= m_nMaxBytes;
}

void CAlphaNumericEdit::keyPressEvent(QKeyEvent* e)
{
    if (!(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !AcceptsTyped(e->text())) {
        e->accept();
        return;
    }
    CAMSAlphanumericEdit::keyPressEvent(e);
}

void CAlphaNumericEdit::inputMethodEvent(QInputMethodEvent* e)
{
    if (!AcceptsTyped(e->commitString()))
        e->setCommitString(QString());
    CAMSAlphanumericEdit::inputMethodEvent(e);
}

void CAlphaNumericEdit::OnTextChanged()
{
    if (m_bCutting)
        return;
    const QString t = text();
    const QString cut = CutToBytes(t, m_nMaxBytes);
    if (cut.size() == t.size())
        return;
    // setText emits textChanged again; the flag makes that nested call return at once.
    m_bCutting = true;
    setText(cut);
    setCursorPosition(int(cut.size()));
    m_bCutting = false;
}
