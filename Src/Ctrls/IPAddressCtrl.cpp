#include "IPAddressCtrl.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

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
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        auto* f = new QLineEdit(this);
        f->setObjectName(QStringLiteral("ipfield_%1").arg(i));
        f->setFrame(false);
        f->setAlignment(Qt::AlignCenter);
        f->setMaxLength(3);
        f->setValidator(validator);
        f->installEventFilter(this);
        connect(f, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        connect(f, &QLineEdit::textChanged, this, &CIPAddressCtrl::addressChanged);
        m_fields[size_t(i)] = f;
        row->addWidget(f, 1);
        if (i < 3)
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
    if (dotted.trimmed().isEmpty() || parts.size() > 4)
        return;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        if (!parts[i].isEmpty() && (!ok || v < 0)) {
            ClearAddress();
            return;
        }
        m_fields[size_t(i)]->setText(parts[i].isEmpty() ? QString() : QString::number(std::min(v, 255)));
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

void CIPAddressCtrl::OnFieldEdited(int i)
{
    QLineEdit* f = m_fields[size_t(i)];
    if (f->text().toInt() > 255)
        f->setText(QStringLiteral("255"));
    if (f->text().size() == 3 && i < 3) {
        m_fields[size_t(i + 1)]->setFocus();
        m_fields[size_t(i + 1)]->selectAll();
    }
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        for (int i = 0; i < 4; ++i) {
            if (watched != m_fields[size_t(i)])
                continue;
            QLineEdit* f = m_fields[size_t(i)];
            if ((key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) && i < 3) {
                if (!f->text().isEmpty()) {
                    m_fields[size_t(i + 1)]->setFocus();
                    m_fields[size_t(i + 1)]->selectAll();
                }
                return true;
            }
            if (key->key() == Qt::Key_Backspace && f->cursorPosition() == 0 && i > 0 && !f->hasSelectedText()) {
                m_fields[size_t(i - 1)]->setFocus();
                m_fields[size_t(i - 1)]->end(false);
                return true;
            }
        }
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
