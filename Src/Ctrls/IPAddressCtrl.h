// Dotted IPv4 address control: four fields of up to three digits (0..255) between dots, typed as
// the usual address control is. The control is one stop of its form: Tab and Shift+Tab enter it at
// its first field with the text selected, and leave it from any field. Inside, a field's third
// digit moves on to the next field; "." moves on unless the field is empty or the control has just
// moved on by itself (the dot typed out of habit is then swallowed); Backspace or Left at a field's
// start goes to the end of the field before, Right at a field's end to the start of the next; a
// click enters any field. A field entered by moving on, by "." or from outside the control by the
// keyboard or the program has its text selected, so typing replaces it: an address typed over an
// old one gives the typed address. A value above 255 becomes 255, left selected in its field, never
// spilling into the next. A dotted address pasted or dropped into a field fills the fields, whatever
// the field held: a whole one all four, a shorter one the fields from there on. A field may be
// blank; callers count the filled fields to tell an incomplete address from a whole one.
#pragma once
#include <QFrame>
#include <QString>
#include <array>

class QLineEdit;

class CIPAddressCtrl : public QFrame {
    Q_OBJECT
public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    // Number of non-blank fields; ip gets the dotted address with blank fields as 0.
    int GetAddress(QString& ip) const;
    // A dotted address fills the fields it has (at most four, each clamped to 255); anything else
    // empties them.
    void SetAddress(const QString& dotted);
    void ClearAddress();
    bool IsBlank() const;
    QLineEdit* Field(int i) const { return m_fields[size_t(i)]; }

signals:
    void addressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void OnFieldEdited(int i);
    // Focus to field i with its text selected.
    void Enter(int i);
    // Focus to field i with the cursor at its end or start.
    void EnterAt(int i, bool atEnd);
    // Empties field i when text, about to be put there, is a dotted address it takes: the edit
    // then takes the address whole and it spreads over the fields.
    void ClearForAddress(int i, const QString& text);
    // Focus to the stop of the form before the control.
    void LeaveBackwards();
    // Spreads a dotted text put into field i over the fields.
    void FillFrom(int i, const QString& dotted);
    std::array<QLineEdit*, 4> m_fields{};
    // The field the control has just moved to by itself, until the next key, click or focus change.
    QLineEdit* m_movedTo = nullptr;
};
