// The program's two masked edit boxes: CIntegerEdit takes up to 9 digits and nothing else;
// CAlphaNumericEdit refuses the characters that cannot be in names and file names and keeps its
// text within m_nMaxBytes bytes (2 for each character above 256).
#pragma once
#include "AMSEdit.h"

class CIntegerEdit : public CAMSNumericEdit {
    Q_OBJECT
public:
    explicit CIntegerEdit(QWidget* parent = nullptr);
};

class CAlphaNumericEdit : public CAMSAlphanumericEdit {
    Q_OBJECT
public:
    explicit CAlphaNumericEdit(QWidget* parent = nullptr);

    // The twelve refused characters.
    static QString RefusedCharacters();
    // Byte count of a text by the edit's rule: 2 for each character above 256, else 1.
    static int CountBytes(const QString& text);
    // The leading part of a text that fits in maxBytes by that rule.
    static QString CutToBytes(const QString& text, int maxBytes);

    int m_nMaxBytes = 256;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void OnTextChanged();

private:
    bool AcceptsTyped(const QString& s) const;
    bool m_bCutting = false;
};
