/*
 * Keeps line edits valid by one rule: a text is valid when GetValidText returns it unchanged. Keys
 * and input method commits are tested against the text they would produce and refused before they
 * land. Text that arrives otherwise is cut down afterwards by FilterText, which runs on
 * textChanged. The derived classes supply GetValidText, and their setters refilter at once under
 * the new limits.
 */
#include "AMSEdit.h"
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace {
// Empty text and text with a control character fail here, so Backspace, Enter and arrow keys skip
// the validity test and reach QLineEdit.
bool IsPrintableText(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}
} // namespace

CAMSEdit::CAMSEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { FilterText(); });
}

QString CAMSEdit::TextAfterInsert(const QString& s) const
{
    QString t = text();
    int pos = cursorPosition();
    // A selection is replaced, not kept: with 23 selected in 1234, typing 9 gives 194.
    if (hasSelectedText()) {
        pos = selectionStart();
        t.remove(pos, selectedText().size());
    }
    t.insert(pos, s);
    return t;
}

bool CAMSEdit::IsValidInsertion(const QString& s) const
{
    const QString after = TextAfterInsert(s);
    return GetValidText(after) == after;
}

void CAMSEdit::keyPressEvent(QKeyEvent* e)
{
    const QString s = e->text();
    if (IsPrintableText(s) && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !IsValidInsertion(s)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void CAMSEdit::inputMethodEvent(QInputMethodEvent* e)
{
    // The event still goes on with an empty commit, so QLineEdit can update its composition state.
    if (!e->commitString().isEmpty() && !IsValidInsertion(e->commitString()))
        e->setCommitString(QString());
    QLineEdit::inputMethodEvent(e);
}

void CAMSEdit::FilterText()
{
    if (m_bFiltering)
        return;
    const QString t = text();
    const QString valid = GetValidText(t);
    if (valid == t)
        return;
    // setText emits textChanged and so re-enters this method; the flag ends that inner call.
    // setText also moves the caret to the end, hence the position saved below.
    m_bFiltering = true;
    const int pos = std::min<int>(cursorPosition(), valid.size());
    setText(valid);
    setCursorPosition(pos);
    m_bFiltering = false;
}

CAMSNumericEdit::CAMSNumericEdit(QWidget* parent, int nMaxWholeDigits, int nMaxDecimalPlaces)
    : CAMSEdit(parent)
    , m_nMaxWholeDigits(nMaxWholeDigits < 0 ? -nMaxWholeDigits : nMaxWholeDigits)
    , m_nMaxDecimalPlaces(nMaxDecimalPlaces < 0 ? 0 : nMaxDecimalPlaces)
{
    // A negative digit count means the value cannot be negative.
    if (nMaxWholeDigits < 0)
        m_uFlags |= CannotBeNegative;
}

void CAMSNumericEdit::SetMaxWholeDigits(int n)
{
    // A positive count leaves an earlier CannotBeNegative in force; ModifyFlags can clear it.
    if (n < 0) {
        n = -n;
        m_uFlags |= CannotBeNegative;
    }
    m_nMaxWholeDigits = n;
    FilterText();
}

void CAMSNumericEdit::SetMaxDecimalPlaces(int n)
{
    m_nMaxDecimalPlaces = n < 0 ? 0 : n;
    FilterText();
}

void CAMSNumericEdit::ModifyFlags(UINT remove, UINT add)
{
    m_uFlags = (m_uFlags & ~remove) | add;
    FilterText();
}

// Characters that do not fit are dropped and the scan goes on: with 3 whole digits and 2 decimals,
// -1234.567 becomes -123.56. A sign is kept only while the output is empty.
QString CAMSNumericEdit::GetValidText(const QString& text) const
{
    QString out;
    int whole = 0, decimals = 0;
    bool seenPoint = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == m_cNegativeSign) {
            if (!(m_uFlags & CannotBeNegative) && out.isEmpty())
                out += c;
        } else if (c == m_cDecimalPoint) {
            if (m_nMaxDecimalPlaces > 0 && !seenPoint) {
                seenPoint = true;
                out += c;
            }
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (!seenPoint) {
                if (whole < m_nMaxWholeDigits) {
                    out += c;
                    ++whole;
                }
            } else if (decimals < m_nMaxDecimalPlaces) {
                out += c;
                ++decimals;
            }
        }
    }
    return out;
}

CAMSAlphanumericEdit::CAMSAlphanumericEdit(QWidget* parent, int nMaxChars, const QString& strInvalidChars)
    : CAMSEdit(parent)
    , m_strInvalidChars(strInvalidChars)
    , m_nMaxChars(nMaxChars < 0 ? 0 : nMaxChars)
{
}

void CAMSAlphanumericEdit::SetInvalidCharacters(const QString& chars)
{
    m_strInvalidChars = chars;
    FilterText();
}

void CAMSAlphanumericEdit::SetMaxCharacters(int n)
{
    m_nMaxChars = n < 0 ? 0 : n;
    FilterText();
}

QString CAMSAlphanumericEdit::GetValidText(const QString& text) const
{
    QString out;
    for (QChar c : text) {
        if (m_strInvalidChars.contains(c))
            continue;
        // Refused characters do not use up the limit: with * refused and a limit of 3, a*bcd gives
        // abc. Zero means no limit.
        if (m_nMaxChars > 0 && out.size() >= m_nMaxChars)
            break;
        out += c;
    }
    return out;
}
