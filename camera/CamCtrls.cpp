/*
 * Builds and fills the plain Qt controls of the camera pages and moves whole numbers in and out of
 * them. Option boxes carry the record value as item data, so selecting and reading back go by
 * value and not by position. The spin control keeps no number of its own: it reads the buddy's
 * text, steps it and writes it back, so a step has no effect until SetBuddy has run.
 */
#include "CamCtrls.h"
#include "CameraOper.h"
#include <QEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& rc, int id)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(rc);
    if (id >= 0)
        SetCtrlId(l, id);
    return l;
}

QComboBox* MakeCombo(QWidget* parent, int id, const QRect& rc)
{
    auto* c = new QComboBox(parent);
    SetCtrlId(c, id);
    c->setGeometry(rc);
    return c;
}

QSlider* MakeSlider(QWidget* parent, int id, const QRect& rc, int lo, int hi)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    SetCtrlId(s, id);
    s->setGeometry(rc);
    s->setRange(lo, hi);
    return s;
}

void AddItems(QComboBox* combo, CItemList items)
{
    for (const auto& [value, text] : items)
        combo->addItem(QString::fromUtf8(text), value);
}

void AddListedItems(QComboBox* combo, const std::vector<int>& values, CItemList texts)
{
    // The outer loop runs over values, so they set the order: values 3, 1, 9 against texts for 1
    // and 3 give the items 3, 1, and 9 is dropped.
    for (int v : values)
        for (const auto& [value, text] : texts)
            if (value == v) {
                combo->addItem(QString::fromUtf8(text), value);
                break;
            }
}

int FindItemByData(const QComboBox* combo, int value)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).toInt() == value)
            return i;
    return -1;
}

void SelectByData(QComboBox* combo, int value)
{
    const int i = FindItemByData(combo, value);
    // After the fallback to item 0, SelectedData returns that item's value and not the one asked
    // for.
    combo->setCurrentIndex(i >= 0 ? i : (combo->count() > 0 ? 0 : -1));
}

int SelectedData(const QComboBox* combo, int fallback)
{
    const int i = combo->currentIndex();
    return i >= 0 ? combo->itemData(i).toInt() : fallback;
}

bool ReadIntEdit(QLineEdit* edit, int& value)
{
    bool ok = false;
    // toInt also fails on a number too large for int. No range is checked here, so limits are left
    // to the caller.
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        CamMessageBox(QStringLiteral("请输入一个整数。"));
        edit->setFocus();
        return false;
    }
    value = v;
    return true;
}

CSpinButton::CSpinButton(QWidget* parent)
    : QWidget(parent)
    , m_pUp(new QToolButton(this))
    , m_pDown(new QToolButton(this))
{
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    m_pUp->setAutoRepeat(true);
    m_pDown->setAutoRepeat(true);
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButton::SetBuddy(QLineEdit* buddy)
{
    m_pBuddy = buddy;
    buddy->installEventFilter(this);
    // Aligned to the buddy's right.
    const QRect r = buddy->geometry();
    // QRect::right() is left + width - 1, so a buddy at x 100 and 40 wide puts the arrows at x
    // 140. The geometry is read only here, so the buddy must be placed first.
    setGeometry(r.right() + 1, r.top(), 16, r.height());
    const int h = r.height() / 2;
    m_pUp->setGeometry(0, 0, 16, h);
    m_pDown->setGeometry(0, h, 16, r.height() - h);
}

void CSpinButton::SetRange(int lo, int hi)
{
    // The buddy's text is left alone until the next step clamps it. lo must not exceed hi, because
    // std::clamp requires that.
    m_lo = lo;
    m_hi = hi;
}

void CSpinButton::Step(int delta)
{
    if (!m_pBuddy || !isEnabled())
        return;
    bool ok = false;
    int v = m_pBuddy->text().toInt(&ok);
    // Unreadable or empty text counts as the lower limit: with 0..23, up gives 1 and down stays at
    // 0.
    if (!ok)
        v = m_lo;
    v = std::clamp(v + delta, m_lo, m_hi);
    m_pBuddy->setText(QString::number(v));
}

bool CSpinButton::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_pBuddy && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Consuming the key keeps the edit from handling it as well.
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void CSpinButton::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        // A child disabled by its own setEnabled(false) stays disabled when its parent is enabled
        // again, so both directions are passed on.
        m_pUp->setEnabled(isEnabled());
        m_pDown->setEnabled(isEnabled());
    }
}

CIPAddressEdit::CIPAddressEdit(QWidget* parent)
    : QLineEdit(parent)
{
    static const QRegularExpression re(
        QStringLiteral("^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){0,3}(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)?$"));
    // Unfinished input such as "192.168" also matches, so acceptable input does not prove that all
    // four parts are there.
    setValidator(new QRegularExpressionValidator(re, this));
    setMaxLength(15);
}
