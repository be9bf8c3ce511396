// Dotted IPv4 address control: four fields of up to three digits (0..255) between dots. Typing a
// dot or a third digit moves to the next field. A field may be blank; callers count the filled
// fields to tell an incomplete address from a whole one.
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
    std::array<QLineEdit*, 4> m_fields{};
};
