// Masked edit boxes: a numeric edit (whole digits, decimal places, optional sign) and an
// alphanumeric edit (refused characters, optional length limit). Typed characters that would make
// the text invalid are dropped; pasted and set text is filtered to its valid part.
#pragma once
#include <vplat/wintypes.h>
#include <QLineEdit>
#include <QString>

class CAMSEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CAMSEdit(QWidget* parent = nullptr);
    // The valid part of a text.
    virtual QString GetValidText(const QString& text) const = 0;

protected:
    // True when typing s at the caret (replacing the selection) keeps the text valid.
    bool IsValidInsertion(const QString& s) const;
    // Text after typing s at the caret.
    QString TextAfterInsert(const QString& s) const;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // Refilters the current text (pasted or set text).
    void FilterText();

private:
    bool m_bFiltering = false;
};

class CAMSNumericEdit : public CAMSEdit {
    Q_OBJECT
public:
    enum Flags {
        CannotBeNegative = 0x1000,
    };
    explicit CAMSNumericEdit(QWidget* parent = nullptr, int nMaxWholeDigits = 9, int nMaxDecimalPlaces = 4);

    void SetMaxWholeDigits(int n);
    void SetMaxDecimalPlaces(int n);
    void ModifyFlags(UINT remove, UINT add);
    int GetMaxWholeDigits() const { return m_nMaxWholeDigits; }
    int GetMaxDecimalPlaces() const { return m_nMaxDecimalPlaces; }
    UINT GetFlags() const { return m_uFlags; }

    QString GetValidText(const QString& text) const override;

protected:
    int m_nMaxWholeDigits;
    int m_nMaxDecimalPlaces;
    UINT m_uFlags = 0;
    QChar m_cNegativeSign = QLatin1Char('-');
    QChar m_cDecimalPoint = QLatin1Char('.');
};

class CAMSAlphanumericEdit : public CAMSEdit {
    Q_OBJECT
public:
    explicit CAMSAlphanumericEdit(QWidget* parent = nullptr, int nMaxChars = 0,
                                  const QString& strInvalidChars = QStringLiteral("%'*\"+?><:\\"));

    void SetInvalidCharacters(const QString& chars);
    const QString& GetInvalidCharacters() const { return m_strInvalidChars; }
    void SetMaxCharacters(int n);

    QString GetValidText(const QString& text) const override;

protected:
    QString m_strInvalidChars;
    int m_nMaxChars;
};
