#include "IPAddressCtrl.h"
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

namespace {

constexpr int kFields = 4;

// A field takes up to three digits. A dotted text (pasted or dropped) is taken when its parts fit
// the fields: a whole address from the first field on, a shorter one from this field on.
class CFieldValidator : public QValidator {
public:
    CFieldValidator(int field, QObject* parent)
        : QValidator(parent)
        , m_field(field)
    {
    }
    State validate(QString& input, int& /*pos*/) const override
    {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{0,3}$"));
        static const QRegularExpression dotted(QStringLiteral("^\\s*[0-9]{0,3}(\\.[0-9]{0,3}){1,3}\\s*$"));
        if (digits.match(input).hasMatch())
            return Acceptable;
        if (!dotted.match(input).hasMatch())
            return Invalid;
        const int parts = int(input.count(QLatin1Char('.'))) + 1;
        return parts == kFields || m_field + parts <= kFields ? Acceptable : Invalid;
    }

private:
    int m_field;
};

// A field's text for a part of a dotted address: blank stays blank, a number above 255 is 255.
QString FieldText(const QString& part)
{
    return part.isEmpty() ? QString() : QString::number(std::min(part.toInt(), 255));
}

bool IsDot(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Period || key->key() == Qt::Key_Space;
}

bool IsModifier(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

} // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(0);
    for (int i = 0; i < kFields; ++i) {
        auto* f = new QLineEdit(this);
        f->setObjectName(QStringLiteral("ipfield_%1").arg(i));
        f->setFrame(false);
        f->setAlignment(Qt::AlignCenter);
        // The validator keeps typing to three digits; a pasted address needs the room.
        f->setValidator(new CFieldValidator(i, f));
        f->installEventFilter(this);
        connect(f, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        connect(f, &QLineEdit::textChanged, this, &CIPAddressCtrl::addressChanged);
        m_fields[size_t(i)] = f;
        row->addWidget(f, 1);
        if (i < kFields - 1)
            row->addWidget(new QLabel(QStringLiteral("."), this));
    }
}

int CIPAddressCtrl::GetAddress(QString& ip) const
{
    int filled = 0;
    QStringList parts;
    for (QLineEdit* f : m_fields) {
        const QString t = f->text();
        if (!t.isEmpty())
            ++filled;
        parts << QString::number(t.isEmpty() ? 0 : std::min(t.toInt(), 255));
    }
    ip = parts.join(QLatin1Char('.'));
    return filled;
}

void CIPAddressCtrl::SetAddress(const QString& dotted)
{
    ClearAddress();
    const QStringList parts = dotted.trimmed().split(QLatin1Char('.'));
    if (dotted.trimmed().isEmpty() || parts.size() > kFields)
        return;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        if (!parts[i].isEmpty() && (!ok || v < 0)) {
            ClearAddress();
            return;
        }
        m_fields[size_t(i)]->setText(FieldText(parts[i]));
    }
}

void CIPAddressCtrl::ClearAddress()
{
    for (QLineEdit* f : m_fields)
        f->clear();
}

bool CIPAddressCtrl::IsBlank() const
{
    for (QLineEdit* f : m_fields)
        if (!f->text().isEmpty())
            return false;
    return true;
}

void CIPAddressCtrl::Enter(int i)
{
    QLineEdit* f = m_fields[size_t(i)];
    f->setFocus();
    f->selectAll();
}

void CIPAddressCtrl::FillFrom(int i, const QString& dotted)
{
    const QStringList parts = dotted.trimmed().split(QLatin1Char('.'));
    const int first = parts.size() == kFields ? 0 : i;
    for (int k = 0; k < parts.size() && first + k < kFields; ++k)
        m_fields[size_t(first + k)]->setText(FieldText(parts[k]));
    QLineEdit* last = m_fields[size_t(std::min(first + int(parts.size()), kFields) - 1)];
    last->setFocus();
    last->end(false);
}

void CIPAddressCtrl::OnFieldEdited(int i)
{
    QLineEdit* f = m_fields[size_t(i)];
    const QString text = f->text();
    if (text.contains(QLatin1Char('.'))) {
        FillFrom(i, text);
        return;
    }
    if (text.isEmpty())
        return;
    const int value = text.toInt();
    if (value > 255) {
        // Refused: the highest value stands in its place, selected for the user to type again.
        f->setText(QStringLiteral("255"));
        f->selectAll();
        return;
    }
    // No further digit fits: on to the next field, where a dot typed out of habit is swallowed.
    if (i < kFields - 1 && (text.size() == 3 || value > 25)) {
        Enter(i + 1);
        m_movedTo = m_fields[size_t(i + 1)];
    }
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* e)
{
    int i = 0;
    while (i < kFields && watched != m_fields[size_t(i)])
        ++i;
    if (i == kFields)
        return QFrame::eventFilter(watched, e);
    QLineEdit* f = m_fields[size_t(i)];
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        if (IsModifier(key->key()))
            break;
        const bool justMoved = m_movedTo == f;
        m_movedTo = nullptr;
        if (IsDot(key)) {
            if (!justMoved && i < kFields - 1 && !f->text().isEmpty())
                Enter(i + 1);
            return true;
        }
        if (key->key() == Qt::Key_Backspace && f->cursorPosition() == 0 && i > 0 && !f->hasSelectedText()) {
            m_fields[size_t(i - 1)]->setFocus();
            m_fields[size_t(i - 1)]->end(false);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
        m_movedTo = nullptr;
        break;
    case QEvent::FocusIn: {
        // Entered from outside by the keyboard or the program: typing replaces the field. (Qt's
        // edit selects its text itself for Tab and Backtab.)
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason == Qt::OtherFocusReason || reason == Qt::ActiveWindowFocusReason)
            f->selectAll();
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, e);
}

void CIPAddressCtrl::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, isEnabled() ? QColor(Qt::white) : QColor(240, 240, 240));
        setPalette(pal);
    }
}
