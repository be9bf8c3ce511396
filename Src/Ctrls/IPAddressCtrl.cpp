#include "IPAddressCtrl.h"
#include <QAction>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QValidator>

namespace {

constexpr int kFields = 4;

// Whether a text is a dotted address that field `field` takes: a whole one (it fills the fields
// from the first on) or a shorter one that fits the fields from this one on.
bool DottedFits(int field, const QString& text)
{
    static const QRegularExpression dotted(QStringLiteral("^\\s*[0-9]{0,3}(\\.[0-9]{0,3}){1,3}\\s*$"));
    if (!dotted.match(text).hasMatch())
        return false;
    const int parts = int(text.count(QLatin1Char('.'))) + 1;
    return parts == kFields || field + parts <= kFields;
}

// A field takes up to three digits, or a dotted address that fits (pasted or dropped).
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
        return digits.match(input).hasMatch() || DottedFits(m_field, input) ? Acceptable : Invalid;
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

bool IsBacktab(const QKeyEvent* key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    return key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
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
        // The control is one stop of its form, its first field: the others take the focus by a
        // click or by the keys that move between the fields.
        if (i > 0)
            f->setFocusPolicy(Qt::ClickFocus);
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

void CIPAddressCtrl::EnterAt(int i, bool atEnd)
{
    QLineEdit* f = m_fields[size_t(i)];
    f->setFocus();
    if (atEnd)
        f->end(false);
    else
        f->home(false);
}

void CIPAddressCtrl::ClearForAddress(int i, const QString& text)
{
    if (text.contains(QLatin1Char('.')) && DottedFits(i, text))
        m_fields[size_t(i)]->clear();
}

void CIPAddressCtrl::LeaveBackwards()
{
    QLineEdit* first = m_fields[0];
    first->setFocusPolicy(Qt::ClickFocus);
    focusPreviousChild();
    first->setFocusPolicy(Qt::StrongFocus);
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
    // A third digit: on to the next field, where a dot typed out of habit is swallowed. (A field
    // that could take no further digit waits all the same: a digit typed there makes it 255 rather
    // than starting the next field with part of a mistyped value.)
    if (i < kFields - 1 && text.size() == 3) {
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
        // Shift+Tab from any field leaves the control (Tab does by itself: the later fields take
        // no Tab focus).
        if (IsBacktab(key) && i > 0) {
            LeaveBackwards();
            return true;
        }
        // Backspace or Left at a field's start goes to the end of the field before, Right at a
        // field's end to the start of the next one.
        const bool plain = !(key->modifiers() & ~Qt::KeypadModifier) && !f->hasSelectedText();
        const bool atStart = plain && f->cursorPosition() == 0;
        const bool atEnd = plain && f->cursorPosition() == f->text().size();
        if ((key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Left) && atStart && i > 0) {
            EnterAt(i - 1, true);
            return true;
        }
        if (key->key() == Qt::Key_Right && atEnd && i < kFields - 1) {
            EnterAt(i + 1, false);
            return true;
        }
        if (key->matches(QKeySequence::Paste))
            ClearForAddress(i, QGuiApplication::clipboard()->text());
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
        m_movedTo = nullptr;
        break;
    case QEvent::MouseButtonRelease: {
        // The window system's selection pasted by the middle button.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (static_cast<QMouseEvent*>(e)->button() == Qt::MiddleButton && clipboard->supportsSelection())
            ClearForAddress(i, clipboard->text(QClipboard::Selection));
        break;
    }
    case QEvent::Drop:
        ClearForAddress(i, static_cast<QDropEvent*>(e)->mimeData()->text());
        break;
    case QEvent::ContextMenu: {
        // The edit's own menu, its Paste (the entry wired to the edit's paste, by name or by
        // pointer as the toolkit's version has it) going the way of the paste keys.
        QMenu* menu = f->createStandardContextMenu();
        for (QAction* action : menu->actions())
            if (disconnect(action, SIGNAL(triggered()), f, SLOT(paste())) ||
                disconnect(action, &QAction::triggered, f, &QLineEdit::paste))
                connect(action, &QAction::triggered, f, [this, i, f] {
                    ClearForAddress(i, QGuiApplication::clipboard()->text());
                    f->paste();
                });
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
    }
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
