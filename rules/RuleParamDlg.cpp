/*
 * Shows and edits the parameters of one rule directly in its raw bytes; there is no separate apply
 * step. ShowRuleParam binds the rule, then sets the value ranges, shows and places the controls
 * its event needs, and fills them. Numeric fields pass through OnFieldEdited both when typed in
 * and when filled, so showing a rule can also correct it. The size filter has its own path, where
 * bytes 136 and 137 hold the on flag and the mode that decides the unit of the sizes. Ranges, tips
 * and defaults depend on the event type together with the global device type and analytics
 * version.
 */
#include "RuleParamDlg.h"
#include "Buttons.h"
#include "Predicates.h"
#include "RsDevCalls.h"
#include "RsSkin.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstring>

namespace {

bool In(std::uint32_t t, std::initializer_list<std::uint32_t> set)
{
    for (std::uint32_t v : set)
        if (t == v)
            return true;
    return false;
}

// Event 23 is not in this set: it keeps its values in single bytes and has branches of its own.
bool IsFaceDetect(std::uint32_t t) { return In(t, {17, 18, 19, 20, 22, 24, 35}); }

// The text is used as a printf format, so it must hold exactly two %d, the minimum first.
QString Fmt2(const QString& text, int a, int b)
{
    return QString::asprintf(text.toUtf8().constData(), a, b);
}

} // namespace

// ---- Rule bytes -----------------------------------------------------------------------------------
namespace {
// Values are copied in and out with memcpy because the rule is a plain byte array with no
// alignment promise for wider types. The caller must pass an offset inside the rule.
std::uint16_t U16(const std::uint8_t* r, int off)
{
    std::uint16_t v;
    std::memcpy(&v, r + off, 2);
    return v;
}
void SetU16(std::uint8_t* r, int off, int v)
{
    const std::uint16_t w = std::uint16_t(v);
    std::memcpy(r + off, &w, 2);
}
std::uint32_t U32(const std::uint8_t* r, int off)
{
    std::uint32_t v;
    std::memcpy(&v, r + off, 4);
    return v;
}
float F32(const std::uint8_t* r, int off)
{
    float v;
    std::memcpy(&v, r + off, 4);
    return v;
}
void SetF32(std::uint8_t* r, int off, float v) { std::memcpy(r + off, &v, 4); }
} // namespace

CShowRuleParamDlg::CShowRuleParamDlg(QWidget* parent)
    : QWidget(parent)
{
    RsSetCtrlId(this, IDD);
    // The panel is the parent of its controls, so Qt deletes them with it. They are found again by
    // id through Field and Ctrl, which is why most of them have no member pointer.
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        RsSetCtrlId(l, id);
        return l;
    };
    auto combo = [this](int id) {
        auto* c = new QComboBox(this);
        RsSetCtrlId(c, id);
        return c;
    };
    auto field = [this](int id, int limit) {
        auto* e = new QLineEdit(this);
        RsSetCtrlId(e, id);
        e->setMaxLength(limit);
        return e;
    };
    label(IDC_LBL_DIRECTION, RsText(1904));
    m_pDirection = combo(IDC_DIRECTION);
    m_pDirection->addItems({RsText(1541), RsText(1539), RsText(1540)});
    label(IDC_LBL_SIZE_FILTER, RsText(1902));
    m_pSizeFilter = combo(IDC_SIZE_FILTER);
    label(IDC_LBL_MAX, RsText(1892));
    label(IDC_LBL_MIN, RsText(1893));
    // The size fields take 5 typed characters (checked as typed: the boxes shown may be longer).
    for (int id : {IDC_MAX_W, IDC_MAX_H, IDC_MIN_W, IDC_MIN_H})
        field(id, 32767);
    for (int id : {1252, 1255}) {
        auto* star = label(id, QStringLiteral("*"));
        star->setAlignment(Qt::AlignCenter);
    }
    label(IDC_LBL_DURATION, RsText(1644));
    field(IDC_DURATION, 5);
    label(IDC_LBL_DELAY, RsText(1644));
    field(IDC_DELAY, 6);
    label(IDC_LBL_DENSITY, RsText(1646));
    field(IDC_DENSITY, 6);
    label(IDC_LBL_FAST_MODE, RsText(2335));
    m_pFastMode = combo(IDC_FAST_MODE);
    label(IDC_LBL_DISTANCE, RsText(1647));
    field(IDC_DISTANCE, 6);
    label(IDC_LBL_BRIGHTNESS, QStringLiteral("参考亮度:"));
    field(IDC_BRIGHTNESS, 3);
    label(IDC_LBL_SENSITIVITY, RsText(1945));
    m_pSensitivity = combo(IDC_SENSITIVITY);
    for (int i = 1; i <= 5; ++i)
        m_pSensitivity->addItem(QString::number(i));
    m_pSensitivity->setCurrentIndex(4);
    label(IDC_LBL_MASK, RsText(1946));
    m_pMask = combo(IDC_MASK);
    m_pMask->addItem(RsText(1896));
    for (int i = 1; i <= 4; ++i)
        m_pMask->addItem(QString::asprintf(RsText(1897).toUtf8().constData(), i));
    m_pMask->setCurrentIndex(1);
    m_pSizeEdit = new CXPButton(QStringLiteral("尺寸编辑"), this);
    RsSetCtrlId(m_pSizeEdit, IDC_SIZE_EDIT);
    m_pDefaultSize = new CXPButton(QStringLiteral("默认尺寸"), this);
    RsSetCtrlId(m_pDefaultSize, IDC_DEFAULT_SIZE);

    // Qt emits textEdited for typing but not for setText. The handlers can therefore rewrite a
    // field without calling themselves again, and code that sets a value has to call OnFieldEdited
    // itself.
    for (int id : {IDC_DURATION, IDC_DELAY, IDC_DENSITY, IDC_DISTANCE, IDC_BRIGHTNESS})
        connect(Field(id), &QLineEdit::textEdited, this, [this, id] { OnFieldEdited(id); });
    connect(Field(IDC_DISTANCE), &QLineEdit::editingFinished, this, [this] {
        // Device type 115 corrects the distance into its range only when the field is left.
        if (g_dwDevType != 115 || !m_pRule)
            return;
        QLineEdit* e = Field(IDC_DISTANCE);
        // An empty or unreadable text gives 0 and so ends up at the minimum.
        const int v = std::clamp(e->text().toInt(), m_distance.min, m_distance.max);
        if (e->text().toInt() != v)
            SetFieldValue(IDC_DISTANCE, v);
    });
    for (int id : {IDC_MAX_W, IDC_MAX_H, IDC_MIN_W, IDC_MIN_H})
        connect(Field(id), &QLineEdit::textEdited, this, [this, id] { OnSizeEdited(id); });
    // The list index is the stored value, 0 to 2. The list is also shown for event 0, but only
    // event 1 has a direction at offset 60, so nothing is written for other events.
    connect(m_pDirection, &QComboBox::activated, this, [this](int i) {
        if (m_pRule && U32(m_pRule, 40) == 1) {
            const std::uint32_t v = std::uint32_t(i);
            std::memcpy(m_pRule + 60, &v, 4);
        }
    });
    connect(m_pSensitivity, &QComboBox::activated, this, [this](int i) { OnSensitivity(i); });
    connect(m_pMask, &QComboBox::activated, this, [this](int i) {
        if (m_onParamChanged)
            m_onParamChanged(2, i);
    });
    connect(m_pSizeFilter, &QComboBox::activated, this, [this](int i) { ApplySizeFilterChoice(i, true); });
    connect(m_pFastMode, &QComboBox::activated, this, [this](int i) { OnFastMode(i); });
    connect(m_pSizeEdit, &QPushButton::clicked, this, [this] { OnSizeEdit(); });
    connect(m_pDefaultSize, &QPushButton::clicked, this, [this] { OnDefaultSize(); });
    // Gives ranges and tips a defined state before the first rule arrives. The controls stay
    // hidden until ShowRuleParam picks those its event needs.
    SetParamRanges(0);
    for (QWidget* w : findChildren<QWidget*>())
        w->hide();
}

QLineEdit* CShowRuleParamDlg::Field(int id) const { return RsFindCtrl<QLineEdit>(this, id); }
QWidget* CShowRuleParamDlg::Ctrl(int id) const { return RsFindCtrl<QWidget>(this, id); }

bool CShowRuleParamDlg::IsFaceCaptureDevice() const
{
    return g_dwDevType == 177 || g_dwDevType == 36 || g_byVcaAbility[13] != 0;
}

bool CShowRuleParamDlg::IsAtmEventType(std::uint32_t t) const
{
    return In(t, {0x10000000u, 0x20000000u, 0x40000000u, 0x80000000u});
}

void CShowRuleParamDlg::SetTip(int id, const QString& tip)
{
    if (QWidget* w = Ctrl(id))
        w->setToolTip(tip);
}

// Sets the limits that OnFieldEdited enforces, so it must run before values are filled in. A
// branch may set only some of the ranges; the others keep what an earlier call left. On face
// capture devices outside ATM mode, for example, only event 23 changes them.
void CShowRuleParamDlg::SetParamRanges(std::uint32_t t)
{
    const std::uint32_t dev = g_dwDevType;
    if (m_bAtm) {
        bool raise = false;
        if (t == 16) {
            m_duration = {1, 120};
            raise = true;
        } else if (IsFaceDetect(t) || In(t, {32u, 0x40000000u, 0x80000000u})) {
            m_duration = {4, 60};
            raise = true;
        } else if (In(t, {512u, 0x80000u})) {
            m_duration = {1, 60};
        } else if (t == 0x20000000u) {
            m_duration = {4, 60000};
        } else {
            m_duration = {10, 100};
        }
        // Device type 66 lifts the lower limit only for the events marked above: 4..60 becomes
        // 10..60 and 1..120 becomes 10..120, while event 0x20000000 keeps 4..60000.
        if (dev == 66 && raise)
            m_duration.min = 10;
        m_delay = (t == 8 && IsAtmDevice(dev)) ? Range{1, 1200} : Range{1, 100};
        m_density = {1, 10};
        m_distance = {1, 10};
    } else if (IsFaceCaptureDevice()) {
        if (t == 23) {
            m_duration = {1, 10};
            m_delay = {1, 255};
            m_density = {0, 20};
            m_distance = {1, 5};
        }
    } else {
        m_density = {1, 10};
        if (dev == 115) {
            if (In(t, {2u, 1024u, 2048u})) {
                m_delay = {1, 120};
                m_duration = {1, 120};
            } else if (t == 32) {
                m_duration = {4, 60};
            } else if (t == 16) {
                m_duration = {1, 3600};
            } else if (t == 512) {
                m_duration = {1, 60};
            } else if (In(t, {4096u, 8192u})) {
                m_duration = {5, 120};
            } else if (t == 0x4000) {
                m_delay = {1, 1800};
                m_duration = {1, 1800};
            } else {
                m_delay = {1, 120};
                m_duration = {1, 120};
                m_distance = {2, 15};
            }
        } else if (In(dev, {111u, 63u, 69u, 124u, 175u})) {
            if (In(t, {64u, 4096u, 8192u})) {
                m_duration = {5, 100};
            } else {
                m_delay = {1, 100};
                m_duration = {1, 100};
                m_distance = {1, 10};
            }
            // Must follow the assignments above, because it narrows the 5..100 that event 64 has
            // just been given.
            if (VersionAtLeast(g_strVcaVersion, "2.8.0") && dev == 124 && t == 64)
                m_duration = {7, 50};
        } else {
            m_duration = In(t, {64u, 4096u, 8192u}) ? Range{5, 100} : Range{1, 100};
            m_delay = {1, 100};
            m_distance = {1, 10};
        }
    }
    SetTip(IDC_DURATION, Fmt2(RsText(2247), m_duration.min, m_duration.max));
    SetTip(IDC_DELAY, Fmt2(RsText(2247), m_delay.min, m_delay.max));
    SetTip(IDC_DENSITY, Fmt2(RsText(2249), m_density.min, m_density.max));
    SetTip(IDC_DISTANCE, Fmt2(RsText(2250), m_distance.min, m_distance.max));
}

// Everything is hidden first and then shown by event, because Place reads the hidden state to
// decide which rows take room. A control added to the panel stays invisible until it is listed
// here.
void CShowRuleParamDlg::ShowParamCtrls(std::uint32_t t)
{
    for (QWidget* w : findChildren<QWidget*>())
        w->hide();
    auto show = [this](std::initializer_list<int> ids) {
        for (int id : ids)
            if (QWidget* w = Ctrl(id))
                w->show();
    };
    const bool face = IsFaceCaptureDevice();
    // Only event 0x100000 goes without a size filter, and ATM face mode shows the sizes even then.
    const bool sizes = m_bAtmFace || t != 0x100000u;
    if (m_bAtmFace) {
        show({IDC_LBL_SIZE_FILTER, IDC_SIZE_EDIT, IDC_DEFAULT_SIZE, IDC_LBL_DURATION, IDC_DURATION, IDC_LBL_SENSITIVITY,
              IDC_SENSITIVITY, IDC_LBL_MASK, IDC_MASK});
    } else {
        if (t == 0 || t == 1)
            show({IDC_LBL_DIRECTION, IDC_DIRECTION});
        if (sizes)
            show({IDC_LBL_SIZE_FILTER, IDC_SIZE_FILTER});
        if (In(t, {16u, 32u, 64u, 512u, 4096u, 8192u, 0x4000u, 0x80000u, 0x20000000u, 0x40000000u, 0x80000000u}) ||
            IsFaceDetect(t) || (t == 23 && face))
            show({IDC_LBL_DURATION, IDC_DURATION});
        if (t == 8 || t == 0x4000 || (t == 23 && face))
            show({IDC_LBL_DELAY, IDC_DELAY});
        if (t == 256 || t == 23)
            show({IDC_LBL_DENSITY, IDC_DENSITY});
        if (t == 128)
            show({IDC_LBL_FAST_MODE, IDC_FAST_MODE});
        if (t == 128 || t == 23)
            show({IDC_LBL_DISTANCE, IDC_DISTANCE});
        if (t == 23 && (g_byVcaAbility[13] || g_dwDevType == 36) && g_dwDevType != 177)
            show({IDC_LBL_BRIGHTNESS, IDC_BRIGHTNESS});
        if (In(t, {512u, 0x8000u, 0x100000u, 0x40000000u, 0x80000000u, 23u}) || IsFaceDetect(t))
            show({IDC_LBL_SENSITIVITY, IDC_SENSITIVITY});
        if (t != 0x100000u && (m_bAtm || IsSupportCalibration() || t == 23))
            show({IDC_LBL_MASK, IDC_MASK});
    }
    if (sizes)
        show({IDC_LBL_MAX, IDC_MAX_W, 1252, IDC_MAX_H, IDC_LBL_MIN, IDC_MIN_W, 1255, IDC_MIN_H});
    // Captions by event type.
    auto* dur = RsFindCtrl<QLabel>(this, IDC_LBL_DURATION);
    auto* delay = RsFindCtrl<QLabel>(this, IDC_LBL_DELAY);
    auto* density = RsFindCtrl<QLabel>(this, IDC_LBL_DENSITY);
    // The usual captions are restored on each call; otherwise the wording set for event 23 or
    // 0x4000 would stay when another event is shown.
    dur->setText(RsText(1644));
    delay->setText(RsText(539));
    density->setText(RsText(1646));
    if (t == 23 && face) {
        dur->setText(QStringLiteral("抓拍次数:"));
        delay->setText(QStringLiteral("抓拍间隔:"));
        density->setText(QStringLiteral("抓拍阈值:"));
    } else if (t == 0x4000) {
        dur->setText(RsText(2528));
        delay->setText(RsText(2529));
    }
    Place(t);
}

// Rows from the top in the order the panel shows them; hidden rows take no room.
void CShowRuleParamDlg::Place(std::uint32_t t)
{
    const int W = kWidth;
    int y = 1;
    // A row is a caption of 14 pixels, a gap, and a list from y + 19 to y + 40; advancing by 45
    // leaves 5 pixels before the next row. The field rows below put both parts on one line and
    // advance by 26.
    auto captionAndList = [&](int caption, int list) {
        QWidget* c = Ctrl(caption);
        QWidget* l = Ctrl(list);
        // isHidden reports the control's own hide or show and not whether it is on screen, so the
        // layout also works while the panel itself is not visible.
        if (!l || l->isHidden())
            return;
        c->setGeometry(1, y, W, 14);
        l->setGeometry(1, y + 19, W, 21);
        y += 45;
    };
    auto captionAndField = [&](int caption, int field) {
        QWidget* c = Ctrl(caption);
        QWidget* f = Ctrl(field);
        if (!f || f->isHidden())
            return;
        c->setGeometry(1, y + 5, 3 * W / 5, 14);
        f->setGeometry(3 * W / 5 + 1, y, 2 * W / 5, 21);
        y += 26;
    };
    auto sizeRow = [&](int caption, int w, int star, int h) {
        if (Ctrl(w)->isHidden())
            return;
        Ctrl(caption)->setGeometry(1, y, W, 14);
        Ctrl(w)->setGeometry(1, y + 19, 2 * W / 5 - 1, 21);
        Ctrl(star)->setGeometry(2 * W / 5 + 1, y + 19, W / 5, 21);
        Ctrl(h)->setGeometry(3 * W / 5 + 1, y + 19, 2 * W / 5 - 1, 21);
        y += 45;
    };
    captionAndList(IDC_LBL_DIRECTION, IDC_DIRECTION);
    // ATM face mode has two buttons where other modes have the filter list. They share the same
    // caption, so only one of the two layouts may run.
    if (!m_pSizeEdit->isHidden()) {
        Ctrl(IDC_LBL_SIZE_FILTER)->setGeometry(1, y, W, 14);
        m_pSizeEdit->setGeometry(1, y + 19, W / 2 - 5, 22);
        m_pDefaultSize->setGeometry(W / 2 + 4, y + 19, W / 2 - 5, 22);
        y += 45;
    } else {
        captionAndList(IDC_LBL_SIZE_FILTER, IDC_SIZE_FILTER);
    }
    sizeRow(IDC_LBL_MAX, IDC_MAX_W, 1252, IDC_MAX_H);
    sizeRow(IDC_LBL_MIN, IDC_MIN_W, 1255, IDC_MIN_H);
    captionAndField(IDC_LBL_DURATION, IDC_DURATION);
    captionAndField(IDC_LBL_DELAY, IDC_DELAY);
    captionAndField(IDC_LBL_DENSITY, IDC_DENSITY);
    captionAndList(IDC_LBL_FAST_MODE, IDC_FAST_MODE);
    captionAndField(IDC_LBL_BRIGHTNESS, IDC_BRIGHTNESS);
    captionAndField(IDC_LBL_DISTANCE, IDC_DISTANCE);
    if (t == 23 && !m_bAtmFace && !Ctrl(IDC_SENSITIVITY)->isHidden()) {
        // Face capture: the sensitivity caption and list side by side, the mask area caption 25 and
        // its list 44 below them, so that all rows fit the panel's 333 pixels.
        Ctrl(IDC_LBL_SENSITIVITY)->setGeometry(1, y + 5, 3 * W / 5, 14);
        Ctrl(IDC_SENSITIVITY)->setGeometry(3 * W / 5 + 1, y, 2 * W / 5, 21);
        Ctrl(IDC_LBL_MASK)->setGeometry(1, y + 25, W, 14);
        Ctrl(IDC_MASK)->setGeometry(1, y + 44, W, 21);
        return;
    }
    captionAndList(IDC_LBL_SENSITIVITY, IDC_SENSITIVITY);
    captionAndList(IDC_LBL_MASK, IDC_MASK);
}

// Keeps the pointer and does not copy the rule, so the bytes must stay valid until another rule or
// null is passed. With null the controls of event 0 are shown, no values are filled in, and the
// edit handlers leave without writing.
void CShowRuleParamDlg::ShowRuleParam(std::uint8_t* rule, bool atm, bool ruleSelected, bool atmFace)
{
    m_pRule = rule;
    m_bAtm = atm;
    m_bAtmFace = atmFace;
    RsFindCtrl<QLabel>(this, IDC_LBL_SENSITIVITY)->setText(atmFace ? QStringLiteral("人脸检测灵敏度：") : RsText(1945));
    RsFindCtrl<QLabel>(this, IDC_LBL_SIZE_FILTER)->setText(atmFace ? QStringLiteral("人脸检测尺寸:") : RsText(1902));
    const std::uint32_t t = rule ? U32(rule, 40) : 0;
    // The ranges come first because filling a field clamps the value against them and stores the
    // result.
    SetParamRanges(t);
    ShowParamCtrls(t);
    if (rule)
        FillParamValues();
    // Has to come last: filling may preselect a size filter, and that path enables the size fields
    // without knowing ruleSelected.
    EnableSizeEdits(ruleSelected);
}

// Switches the size fields without the tests EnableSizeEdits makes, so whichever of the two is
// called later decides their state.
void CShowRuleParamDlg::EnableParamCtrls(bool enable)
{
    for (int id : {IDC_DIRECTION, IDC_SIZE_FILTER, IDC_SENSITIVITY, IDC_MASK, IDC_FAST_MODE, IDC_DURATION, IDC_DELAY,
                   IDC_DENSITY, IDC_DISTANCE, IDC_BRIGHTNESS, IDC_MAX_W, IDC_MAX_H, IDC_MIN_W, IDC_MIN_H})
        Ctrl(id)->setEnabled(enable);
}

// The list has five entries, 0 to 4. Setting the index in code does not emit activated, so the
// parameter callback is not called.
void CShowRuleParamDlg::SetMaskSel(int index)
{
    m_pMask->setCurrentIndex(std::clamp(index, 0, 4));
}

// Because setText does not emit textEdited, the handler is called by hand. It bounds the value and
// writes it into the rule: a stored duration of 0 with the range 10..100 is shown as 10 and is
// also 10 in the rule afterwards.
void CShowRuleParamDlg::SetFieldValue(int id, int value)
{
    Field(id)->setText(QString::number(value));
    OnFieldEdited(id);
}

// Needs a bound rule, since the pointer is used without a test. It also writes: zero values are
// replaced by defaults for some events and out-of-range ones are corrected.
void CShowRuleParamDlg::FillParamValues()
{
    std::uint8_t* r = m_pRule;
    const std::uint32_t t = U32(r, 40);
    const bool face = IsFaceCaptureDevice();
    const bool atmDev = IsAtmDevice(g_dwDevType);
    // While this is set, a size filter preselected by the code does not reach the parameter
    // callback.
    m_bFilling = true;
    // Fast-move mode.
    m_pFastMode->clear();
    m_pFastMode->addItem(RsText(2336));
    if (VersionAtLeast(g_strVcaVersion, "2.7.0") && !In(g_dwDevType, {40u, 42u, 43u}))
        m_pFastMode->addItem(RsText(2337));
    // The second entry may be missing, so a stored mode of 1 is then shown as entry 0.
    if (t == 128)
        m_pFastMode->setCurrentIndex(std::min<int>(r[133], m_pFastMode->count() - 1));
    // Byte 133 is the fast-move mode only for event 128. Event 23 keeps its brightness there, so
    // other events count as mode 0.
    m_byLastFastMode = t == 128 ? r[133] : 0;
    auto* distLabel = RsFindCtrl<QLabel>(this, IDC_LBL_DISTANCE);
    distLabel->setText(m_byLastFastMode ? RsText(2508) : RsText(1647));
    if (face)
        distLabel->setText(QStringLiteral("目标生成速度:"));
    // Size filter.
    FillSizeFilterList();
    // Comes after the list is filled, because that step can switch the filter on and clear the
    // sizes shown here.
    FillSizeFilterValues(r);
    // ApplySizeFilterChoice compares against this index; picking the entry already shown then
    // keeps the stored sizes.
    m_nLastSizeFilter = m_pSizeFilter->currentIndex();
    SetTip(IDC_DURATION, Fmt2(QStringLiteral("%s%d-%d").replace(QLatin1String("%s"), RsText(1644)), m_duration.min,
                              m_duration.max));
    SetTip(IDC_DELAY, Fmt2(QStringLiteral("%s%d-%d").replace(QLatin1String("%s"), RsText(539)), m_delay.min, m_delay.max));
    // The default is stored in the rule as well as shown, but only where the rule holds 0.
    auto dflt16 = [&](int off, int v) {
        if (U16(r, off) == 0)
            SetU16(r, off, v);
    };
    // The rule stores 1 to 5 and the list counts from 0, so a stored 3 selects index 2. A default
    // of 0 means none: a zero byte then shows the first entry and stays zero in the rule.
    auto sens = [&](int off, int dflt) {
        if (dflt && r[off] == 0)
            r[off] = std::uint8_t(dflt);
        m_pSensitivity->setCurrentIndex(std::clamp(int(r[off]) - 1, 0, 4));
    };
    switch (t) {
    case 1: m_pDirection->setCurrentIndex(std::min<std::uint32_t>(U32(r, 60), 2)); break;
    case 8:
        if (atmDev)
            dflt16(128, 10);
        SetFieldValue(IDC_DELAY, U16(r, 128));
        break;
    case 16:
        if (atmDev)
            dflt16(128, 60);
        else if (g_dwDevType == 115)
            dflt16(128, 120);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        break;
    case 17: case 18: case 19: case 20: case 22: case 24: case 35:
        dflt16(128, 30);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        sens(130, 3);
        break;
    // This event packs its values into the single bytes 128 to 133. Byte 132 is the sensitivity,
    // which is why the brightness is read from 133.
    case 23:
        SetFieldValue(IDC_DURATION, r[128]);
        SetFieldValue(IDC_DELAY, r[129]);
        SetFieldValue(IDC_DENSITY, r[130]);
        SetFieldValue(IDC_DISTANCE, r[131]);
        SetFieldValue(IDC_BRIGHTNESS, r[133]);
        sens(132, 0);
        SetTip(IDC_DURATION, QString::asprintf("抓拍次数:%d-%d", m_duration.min, m_duration.max));
        SetTip(IDC_DELAY, QString::asprintf("抓拍间隔:%d-%d", m_delay.min, m_delay.max));
        SetTip(IDC_DENSITY, QString::asprintf("抓拍阈值:%d-%d", m_density.min, m_density.max));
        SetTip(IDC_DISTANCE, QString::asprintf("目标生成速度:%d-%d", m_distance.min, m_distance.max));
        SetTip(IDC_BRIGHTNESS, QString::asprintf("参考亮度:%d-%d", 0, 100));
        break;
    case 32:
        if (atmDev)
            dflt16(128, 10);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        break;
    case 64: case 4096: case 8192: SetFieldValue(IDC_DURATION, U16(r, 128)); break;
    case 128:
        // The mode in byte 133 decides the unit, so this range replaces the one from
        // SetParamRanges before the value is filled in and clamped.
        m_distance = r[133] ? Range{1, 20} : Range{1, 10};
        SetTip(IDC_DISTANCE, Fmt2(RsText(2250), m_distance.min, m_distance.max));
        // Mode 0 stores tenths. The float 0.7 is slightly below 0.7, and times 10 it would be cut
        // to 6; adding 0.0005 first gives about 7.005 and so 7.
        SetFieldValue(IDC_DISTANCE, r[133] ? int(F32(r, 128)) : int((F32(r, 128) + 0.0005) * 10));
        break;
    case 256: SetFieldValue(IDC_DENSITY, int((F32(r, 128) + 0.0005) * 10)); break;
    case 512:
        dflt16(128, 2);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        sens(130, 3);
        break;
    case 1024: SetFieldValue(IDC_DELAY, U16(r, 60)); break;
    case 2048: SetFieldValue(IDC_DELAY, U16(r, 128)); break;
    // Two 16-bit values lie side by side, the duration at 128 and the delay at 130, each with its
    // own default.
    case 0x4000:
        dflt16(128, 180);
        dflt16(130, 600);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        SetFieldValue(IDC_DELAY, U16(r, 130));
        SetTip(IDC_DURATION, Fmt2(RsText(2528) + QStringLiteral("%d-%d"), m_duration.min, m_duration.max));
        SetTip(IDC_DELAY, Fmt2(RsText(2529) + QStringLiteral("%d-%d"), m_delay.min, m_delay.max));
        break;
    case 0x8000: sens(130, 3); break;
    case 0x80000:
        dflt16(128, 2);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        break;
    // This event keeps its sensitivity at byte 46, not at 130 as the other events with a default
    // do.
    case 0x100000: sens(46, 3); break;
    case 0x20000000:
        dflt16(128, 300);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        break;
    case 0x40000000: case 0x80000000:
        dflt16(128, 10);
        SetFieldValue(IDC_DURATION, U16(r, 128));
        sens(130, 0);
        break;
    default: break;
    }
    m_bFilling = false;
}

// Runs for typed and for filled values: it reads the number, bounds it, rewrites the text if it
// changed, and stores it where the current event expects it. Without a rule it does nothing.
void CShowRuleParamDlg::OnFieldEdited(int id)
{
    std::uint8_t* r = m_pRule;
    if (!r)
        return;
    QLineEdit* e = Field(id);
    const std::uint32_t t = U32(r, 40);
    const bool face = IsFaceCaptureDevice();
    const int typed = e->text().toInt();
    int v = typed;
    switch (id) {
    case IDC_DURATION:
        // Numbers from 1 up to the minimum are left alone, as they may be the start of a longer
        // one: with 10..100, the 5 of 50 must not jump to 10 as soon as it is typed.
        if (v < 1)
            v = m_duration.min;
        else if (v > m_duration.max)
            v = m_duration.max;
        break;
    case IDC_DELAY:
    case IDC_DISTANCE: {
        const Range range = id == IDC_DELAY ? m_delay : m_distance;
        // Device type 115 gets the same leniency for the distance. With a minimum of 2, a typed 1
        // stays so that 12 can be completed; the editingFinished handler corrects it when the
        // field is left.
        if (id == IDC_DISTANCE && g_dwDevType == 115) {
            if (v < 1)
                v = range.min;
            else if (v > range.max)
                v = range.max;
        } else {
            v = std::clamp(v, range.min, range.max);
        }
        break;
    }
    case IDC_DENSITY: {
        // Face capture devices accept 0 whatever minimum the current range holds.
        const int lo = face ? 0 : m_density.min;
        v = std::clamp(v, lo, m_density.max);
        break;
    }
    case IDC_BRIGHTNESS: v = std::clamp(v, 0, 100); break;
    default: return;
    }
    // The test for empty text matters where 0 is allowed: an emptied field reads as 0, equals its
    // bounded value, and would otherwise stay blank.
    if (v != typed || e->text().isEmpty()) {
        e->setText(QString::number(v));
        e->setCursorPosition(e->text().size());
    }
    switch (id) {
    case IDC_DURATION:
        // A 16-bit write for event 23 would also overwrite byte 129, which holds its delay.
        if (t == 23)
            r[128] = std::uint8_t(v);
        else
            SetU16(r, 128, v);
        break;
    case IDC_DELAY:
        // The place depends on the event: 1024 is a line rule with its delay at 60, and 0x4000
        // already has its duration at 128, so its delay goes to 130.
        if (t == 8 || t == 2048)
            SetU16(r, 128, v);
        else if (t == 1024)
            SetU16(r, 60, v);
        else if (t == 0x4000)
            SetU16(r, 130, v);
        else if (t == 23)
            r[129] = std::uint8_t(v);
        break;
    case IDC_DENSITY:
        if (t == 256)
            SetF32(r, 128, float(v) / 10.f);
        else if (t == 23)
            r[130] = std::uint8_t(v);
        break;
    case IDC_DISTANCE:
        // Uses the unit chosen by byte 133: a typed 5 is stored as 5.0 when the byte is set and as
        // 0.5 otherwise. FillParamValues reverses this.
        if (t == 128)
            SetF32(r, 128, r[133] ? float(v) : float(v) / 10.f);
        else if (t == 23)
            r[131] = std::uint8_t(v);
        break;
    case IDC_BRIGHTNESS:
        if (t == 23)
            r[133] = std::uint8_t(v);
        break;
    default: break;
    }
}

// Stores the index plus one in the byte that belongs to the event. Events without a sensitivity
// leave the rule unchanged.
void CShowRuleParamDlg::OnSensitivity(int index)
{
    if (!m_pRule)
        return;
    const std::uint32_t t = U32(m_pRule, 40);
    const std::uint8_t v = std::uint8_t(index + 1);
    if (In(t, {512u, 0x8000u, 0x40000000u, 0x80000000u}) || IsFaceDetect(t))
        m_pRule[130] = v;
    else if (t == 23)
        m_pRule[132] = v;
    else if (t == 0x100000u)
        m_pRule[46] = v;
}

// ---- Size filter ----------------------------------------------------------------------------------

void CShowRuleParamDlg::FillSizeFilterList()
{
    std::uint8_t* r = m_pRule;
    const std::uint32_t t = U32(r, 40);
    const std::uint8_t active = r[136], mode = r[137];
    m_pSizeFilter->clear();
    const bool atmDev = IsAtmDevice(g_dwDevType);
    if (IsSupportCalibration() || atmDev) {
        // Item data: 0 off, 1 pixel, 2 actual, 3 default mode.
        m_pSizeFilter->addItem(RsText(2134), 0);
        m_pSizeFilter->addItem(RsText(2251), 1);
        // Without the actual-size entry the following one moves up, so on an ATM device outside
        // face mode the default mode is at position 2 for ATM events and at 3 for others.
        const bool dropActual = (atmDev && !m_bAtmFace && IsAtmEventType(t)) || (atmDev && m_bAtmFace && IsFaceDetect(t));
        if (!dropActual)
            m_pSizeFilter->addItem(RsText(2135), 2);
        if (atmDev && !m_bAtmFace)
            m_pSizeFilter->addItem(RsText(2338), 3);
        if (!active) {
            PreselectSizeFilterMode();
            return;
        }
        int pos = 0;
        if (IsAtmEventType(t))
            pos = mode == 0 ? 1 : 2;
        else if (IsFaceDetect(t))
            pos = mode == 0 ? 1 : 0;
        else
            pos = mode == 1 ? 2 : mode == 0 ? 1 : 3;
        // The wanted position can lie beyond a shorter list; the last entry is shown then.
        m_pSizeFilter->setCurrentIndex(std::min(pos, m_pSizeFilter->count() - 1));
    } else {
        m_pSizeFilter->addItem(RsText(1543), 0);
        m_pSizeFilter->addItem(RsText(1542), 1);
        m_pSizeFilter->setCurrentIndex(active ? 1 : 0);
    }
}

// Called only for a rule whose filter is off. On ATM devices a rule that still has zeros at offset
// 44 gets a filter switched on for certain events, and this is written into the rule at once.
// Other devices just show the off entry.
void CShowRuleParamDlg::PreselectSizeFilterMode()
{
    std::uint8_t* r = m_pRule;
    if (!IsAtmDevice(g_dwDevType)) {
        m_pSizeFilter->setCurrentIndex(0);
        return;
    }
    const std::uint32_t t = U32(r, 40);
    if (U16(r, 44) == 0 && In(t, {0x80000000u, 0x40000000u, 0x20000000u}) && m_pSizeFilter->count() > 2) {
        m_pSizeFilter->setCurrentIndex(2);
        ApplySizeFilterChoice(2, false);
    } else if (U16(r, 44) == 0 && r[65] == 0 && In(t, {1u, 2u, 4u, 8u, 16u, 32u}) && m_pSizeFilter->count() > 3) {
        m_pSizeFilter->setCurrentIndex(3);
        ApplySizeFilterChoice(3, false);
    } else {
        m_pSizeFilter->setCurrentIndex(0);
    }
}

// Asks the device on each call instead of keeping the answer. The flag is set only when the read
// succeeds, so callers give it a starting value.
bool CShowRuleParamDlg::ReadCalibration(bool& enabled)
{
    std::uint8_t calib[260]{};
    std::uint32_t returned = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, 183, m_nChannel, calib, sizeof calib, &returned))
        return false;
    enabled = calib[4] != 0;
    return true;
}

// Takes a list position and acts on its item data. It writes the on flag and mode, drops sizes
// that belong to another choice, tells the callback, and then refreshes the size fields.
void CShowRuleParamDlg::ApplySizeFilterChoice(int index, bool fromUser)
{
    std::uint8_t* r = m_pRule;
    if (!r || index < 0)
        return;
    const int choice = m_pSizeFilter->itemData(index).toInt();
    if (IsSupportCalibration() || IsAtmDevice(g_dwDevType)) {
        switch (choice) {
        case 0: r[136] = 0; break;
        case 1:
            r[136] = 1;
            r[137] = 0;
            break;
        case 2: {
            bool enabled = false;
            const bool read = ReadCalibration(enabled);
            // Actual sizes need an enabled calibration. Otherwise the choice falls back to off,
            // and index has to follow so that the comparison below and the callback see the entry
            // that is really selected.
            if (!read || !enabled) {
                AfxMessageBox(RsText(read ? 2253 : 2252));
                m_pSizeFilter->setCurrentIndex(0);
                index = 0;
                r[136] = 0;
                break;
            }
            r[136] = 1;
            r[137] = 1;
            Field(IDC_MAX_W)->selectAll();
            break;
        }
        case 3:
            r[136] = 1;
            r[137] = 2;
            break;
        default: break;
        }
    } else {
        r[136] = std::uint8_t(index);
        r[137] = 0;
    }
    // Bytes 140 to 171 hold both size boxes in the unit of the old mode. A pixel-mode width of
    // 0.25 is a fraction of the picture and would be read as 0.25 actual units after a change of
    // mode, so the boxes are cleared.
    if (index != m_nLastSizeFilter)
        std::memset(r + 140, 0, 32);
    m_nLastSizeFilter = index;
    if (m_onParamChanged && (fromUser || !m_bFilling))
        m_onParamChanged(1, index);
    // After the clearing above, so that the fields do not keep showing the old sizes.
    FillSizeFilterValues(r);
    EnableSizeEdits(true);
}

// The fields are open for typing only when the caller allows it, the rule's first byte is set, and
// the filter is on in mode 1. In the other modes they just display.
void CShowRuleParamDlg::EnableSizeEdits(bool flag)
{
    const bool on = flag && m_pRule && m_pRule[0] && m_pRule[136] && m_pRule[137] == 1;
    for (int id : {IDC_MAX_W, IDC_MAX_H, IDC_MIN_W, IDC_MIN_H})
        Field(id)->setEnabled(on);
}

// Each box is four floats, at 140 for the minimum and 156 for the maximum, with width and height
// as the last two. That gives the offsets 148, 152, 164 and 168. This method only reads the rule.
void CShowRuleParamDlg::FillSizeFilterValues(std::uint8_t* r)
{
    if (!r)
        return;
    const std::uint8_t active = r[136], mode = r[137];
    const float minW = F32(r, 148), minH = F32(r, 152), maxW = F32(r, 164), maxH = F32(r, 168);
    auto put = [this](int id, double v) { Field(id)->setText(QString::asprintf("%0.2f", std::fabs(v))); };
    if (m_bAtmFace) {
        // In mode 2 one zero side is enough to show 192 or 48 for both sides, while mode 0 needs
        // both to be zero. For another mode the fields keep their text.
        if (mode == 2) {
            put(IDC_MAX_W, (maxW == 0 || maxH == 0) ? 192 : maxW);
            put(IDC_MAX_H, (maxW == 0 || maxH == 0) ? 192 : maxH);
            put(IDC_MIN_W, (minW == 0 || minH == 0) ? 48 : minW);
            put(IDC_MIN_H, (minW == 0 || minH == 0) ? 48 : minH);
        } else if (mode == 0) {
            // Scales a fraction to a 352 by 288 picture and rounds it: 0.1363636 * 352 is just
            // under 48, and adding 0.5 before the cut gives 48 instead of 47.
            auto px = [](float v, int scale) { return double(int(double(v) * scale + 0.5)); };
            put(IDC_MAX_W, (maxW == 0 && maxH == 0) ? 192 : px(maxW, 352));
            put(IDC_MAX_H, (maxW == 0 && maxH == 0) ? 192 : px(maxH, 288));
            put(IDC_MIN_W, (minW == 0 && minH == 0) ? 48 : px(minW, 352));
            put(IDC_MIN_H, (minW == 0 && minH == 0) ? 48 : px(minH, 288));
        }
        return;
    }
    if (!active) {
        for (int id : {IDC_MAX_W, IDC_MAX_H, IDC_MIN_W, IDC_MIN_H})
            put(id, 0);
    } else if (mode == 1 || mode == 2) {
        put(IDC_MAX_W, maxW);
        put(IDC_MAX_H, maxH);
        put(IDC_MIN_W, minW);
        put(IDC_MIN_H, minH);
    } else {
        // The 352 by 288 picture stands in while the stream size is unknown. At a width of 704, a
        // stored 0.25 is shown as 176.00.
        const int sw = g_nStreamWidth > 0 ? g_nStreamWidth : 352, sh = g_nStreamHeight > 0 ? g_nStreamHeight : 288;
        put(IDC_MAX_W, double(maxW) * sw);
        put(IDC_MAX_H, double(maxH) * sh);
        put(IDC_MIN_W, double(minW) * sw);
        put(IDC_MIN_H, double(minH) * sh);
    }
}

// Removes one bad character and starts again on the shorter text, so it must end. "1a.2.3" becomes
// "1.2.3" and then "1.23"; a leading point is dropped, and a text with nothing left becomes "0".
QString CShowRuleParamDlg::CheckSizeText(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("0");
    bool point = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        bool bad = false;
        if (c == QLatin1Char('.')) {
            bad = i == 0 || point;
            point = true;
        } else {
            bad = !c.isDigit();
        }
        if (bad)
            return CheckSizeText(QString(text).remove(i, 1));
    }
    return text;
}

// Cleans the typed text and stores the number in the unit of the current mode, at the offset
// FillSizeFilterValues reads. Outside ATM face mode only mode 1 is written; the other modes leave
// the sizes alone.
void CShowRuleParamDlg::OnSizeEdited(int id)
{
    std::uint8_t* r = m_pRule;
    QLineEdit* e = Field(id);
    QString clean = CheckSizeText(e->text().left(5));
    if (!r) {
        return;
    }
    const std::uint8_t mode = r[137];
    const bool width = id == IDC_MAX_W || id == IDC_MIN_W;
    const int off = id == IDC_MAX_W ? 164 : id == IDC_MAX_H ? 168 : id == IDC_MIN_W ? 148 : 152;
    if (!m_bAtmFace && mode == 1 && clean.toDouble() > 50)
        clean = QStringLiteral("50");
    // The field is rewritten only if cleaning changed it, so normal typing keeps its cursor. The
    // corrected text is selected and the next key replaces it.
    if (clean != e->text()) {
        e->setText(clean);
        e->selectAll();
    }
    const float v = clean.toFloat();
    // Mode 0 is stored as a fraction of 352 by 288: a typed width of 176 becomes 0.5, and a height
    // of 144 also becomes 0.5.
    if (m_bAtmFace) {
        if (mode == 2)
            SetF32(r, off, v);
        else if (mode == 0)
            SetF32(r, off, width ? v / 352.f : v / 288.f);
    } else if (mode == 1) {
        SetF32(r, off, v);
    }
}

// The mode bytes are set first because OnSizeEdited takes the unit from byte 137. The fields are
// enabled directly, since EnableSizeEdits would keep them closed in mode 0.
void CShowRuleParamDlg::OnSizeEdit()
{
    if (!m_pRule)
        return;
    m_pRule[136] = 1;
    m_pRule[137] = 0;
    OnSizeEdited(IDC_MIN_W);
    OnSizeEdited(IDC_MIN_H);
    for (int id : {IDC_MAX_W, IDC_MAX_H, IDC_MIN_W, IDC_MIN_H})
        Field(id)->setEnabled(true);
}

void CShowRuleParamDlg::OnDefaultSize()
{
    std::uint8_t* r = m_pRule;
    if (!r)
        return;
    r[136] = 1;
    r[137] = 0;
    // Minimum box, then maximum box, each as x, y, width and height in fractions of 352 by 288: 48
    // / 352 is 0.1363636 and 192 / 288 is 0.6666667. They match the texts set below, which do not
    // pass through OnSizeEdited.
    const float box[8] = {0, 0, 0.1363636f, 0.1666667f, 0, 0, 0.5454545f, 0.6666667f};
    std::memcpy(r + 140, box, sizeof box);
    Field(IDC_MAX_W)->setText(QStringLiteral("192.00"));
    Field(IDC_MAX_H)->setText(QStringLiteral("192.00"));
    Field(IDC_MIN_W)->setText(QStringLiteral("48.00"));
    Field(IDC_MIN_H)->setText(QStringLiteral("48.00"));
}

// The choice is stored at once and taken back if mode 1 turns out to lack an enabled calibration.
// Range, tip and caption then follow the mode that remained in the rule.
void CShowRuleParamDlg::OnFastMode(int index)
{
    std::uint8_t* r = m_pRule;
    if (!r)
        return;
    r[133] = std::uint8_t(index);
    bool enabled = false;
    if (!ReadCalibration(enabled)) {
        AfxMessageBox(RsText(2339));
    } else if (index == 1 && !enabled) {
        AfxMessageBox(RsText(2340));
        m_pFastMode->setCurrentIndex(0);
        r[133] = 0;
    }
    const std::uint8_t now = r[133];
    // The old number would mean something else in the new unit, so a real change resets the
    // distance to 1, stored as 1.0 or 0.1. Byte 133 and the range must be settled before
    // SetFieldValue, which uses both.
    if (now != m_byLastFastMode) {
        m_byLastFastMode = now;
        m_distance = now ? Range{1, 20} : Range{1, 10};
        SetFieldValue(IDC_DISTANCE, 1);
    }
    m_distance = now ? Range{1, 20} : Range{1, 10};
    SetTip(IDC_DISTANCE, Fmt2(RsText(2250), m_distance.min, m_distance.max));
    auto* label = RsFindCtrl<QLabel>(this, IDC_LBL_DISTANCE);
    label->setText(now ? RsText(2508) : RsText(1647));
    if (IsFaceCaptureDevice()) {
        label->setText(QStringLiteral("目标生成速度:"));
        SetTip(IDC_BRIGHTNESS, QString::asprintf("参考亮度:%d-%d", 0, 100));
    }
}
