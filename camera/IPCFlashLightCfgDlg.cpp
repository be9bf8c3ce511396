/*
 * Edits the IO output record and the flash light record of one output at a time, moving values
 * between the global record arrays, the m_n members and the controls. LoadOutput and StoreOutput
 * copy between records and members, UpdateData between members and controls. OnInitDialog makes
 * the controls, fills them, shows output 0 and then connects the signals. Choosing another output
 * stores the old one before the new one is loaded, so SaveParam has just the output on show left
 * to store.
 */
#include "IPCFlashLightCfgDlg.h"
#include "CamRes.h"
#include "CameraOper.h"
#include <QGroupBox>

namespace {
constexpr int kMaxLeadTime = 65535; // the record holds the lead time in 16 bits
}

CIPCFlashLightCfgDlg::CIPCFlashLightCfgDlg()
    : CChildTabDlg(IDD)
{
}

CIPCFlashLightCfgDlg::~CIPCFlashLightCfgDlg() = default;

BOOL CIPCFlashLightCfgDlg::OnInitDialog()
{
    CChildTabDlg::OnInitDialog();
    const int lx = 16, cx = 150, w = 130, rh = 30;
    auto* grpOut = new QGroupBox(QStringLiteral("IO输出口"), this);
    grpOut->setGeometry(8, 4, 290, 54);
    MakeLabel(this, QStringLiteral("IO输出口号:"), QRect(lx, 26, 120, 22));
    m_pCmbIOOut = MakeCombo(this, IDC_CMB_IOOUT, QRect(cx, 26, w, 22));

    auto* grpIo = new QGroupBox(QStringLiteral("IO输出配置"), this);
    grpIo->setGeometry(8, 64, 290, 250);
    int y = 86;
    MakeLabel(this, QStringLiteral("IO默认状态:"), QRect(lx, y, 130, 22));
    m_pCmbDefault = MakeCombo(this, IDC_CMB_IO_DEFAULT, QRect(cx, y, w, 22));
    y += rh;
    MakeLabel(this, QStringLiteral("IO起效状态:"), QRect(lx, y, 130, 22));
    m_pCmbActive = MakeCombo(this, IDC_CMB_IO_ACTIVE, QRect(cx, y, w, 22));
    const struct {
        const char* label;
        int id;
        CIntegerEdit** edit;
    } edits[] = {{"IO输出提前时间:", IDC_EDT_LEAD_TIME, &m_pEdtLead},
                 {"脉冲间隔时间:", IDC_EDT_PULSE_INTERVAL, &m_pEdtPulse},
                 {"IO起效持续时间:", IDC_EDT_DURATION, &m_pEdtDuration}};
    for (const auto& e : edits) {
        y += rh;
        MakeLabel(this, QString::fromUtf8(e.label), QRect(lx, y, 130, 22));
        *e.edit = new CIntegerEdit(this);
        SetCtrlId(*e.edit, e.id);
        (*e.edit)->setGeometry(cx, y, 96, 22);
        MakeLabel(this, QStringLiteral("微秒"), QRect(cx + 100, y, 34, 22));
    }
    y += rh;
    MakeLabel(this, QStringLiteral("倍频:"), QRect(lx, y, 130, 22));
    m_pSldFreq = MakeSlider(this, IDC_SLD_FREQ_MULTIPLE, QRect(cx, y, w, 22));
    y += rh;
    MakeLabel(this, QStringLiteral("占空比:"), QRect(lx, y, 130, 22));
    m_pSldDuty = MakeSlider(this, IDC_SLD_DUTY_CYCLE, QRect(cx, y, w, 22));

    auto* grpFlash = new QGroupBox(QStringLiteral("闪光灯参数"), this);
    grpFlash->setGeometry(306, 4, 270, 310);
    const int fx = 314, fcx = 470, fw = 96;
    y = 26;
    MakeLabel(this, QStringLiteral("闪烁模式:"), QRect(fx, y, 150, 22));
    m_pCmbFlashMode = MakeCombo(this, IDC_CMB_FLASH_MODE, QRect(fcx, y, fw, 22));
    y += rh;
    MakeLabel(this, QStringLiteral("自动检测亮度使能闪光灯:"), QRect(fx, y, 156, 22));
    m_pCmbBrightDetect = MakeCombo(this, IDC_CMB_BRIGHT_DETECT, QRect(fcx, y, fw, 22));
    y += rh;
    MakeLabel(this, QStringLiteral("使能闪光灯亮度阈值:"), QRect(fx, y, 150, 22));
    m_pSldThreshold = MakeSlider(this, IDC_SLD_THRESHOLD, QRect(fcx, y, fw, 22));
    y += rh + 6;
    m_pChkFlashTime = new QCheckBox(QStringLiteral("启用闪光灯时间（24小时制）"), this);
    SetCtrlId(m_pChkFlashTime, IDC_CHK_FLASH_TIME);
    m_pChkFlashTime->setGeometry(fx, y, 240, 22);
    const struct {
        const char* label;
        int hourId, minuteId, hourSpin, minuteSpin;
    } rows[] = {{"开始时间:", IDC_EDT_START_HOUR, IDC_EDT_START_MINUTE, IDC_SPIN_START_HOUR, IDC_SPIN_START_MINUTE},
                {"结束时间:", IDC_EDT_END_HOUR, IDC_EDT_END_MINUTE, IDC_SPIN_END_HOUR, IDC_SPIN_END_MINUTE}};
    for (int r = 0; r < 2; ++r) {
        y += rh + 4;
        MakeLabel(this, QString::fromUtf8(rows[r].label), QRect(fx, y, 62, 22));
        const int ids[2] = {rows[r].hourId, rows[r].minuteId};
        const int spinIds[2] = {rows[r].hourSpin, rows[r].minuteSpin};
        for (int k = 0; k < 2; ++k) {
            // Row r is start or end, k is hour or minute. The slot is the index shared by
            // m_pEdtTime, m_pSpin and the maxima tables: the end minute has r = 1 and k = 1, so
            // slot 3.
            const int slot = r * 2 + k;
            auto* e = new CIntegerEdit(this);
            SetCtrlId(e, ids[k]);
            e->setGeometry(fx + 64 + k * 100, y, 30, 22);
            m_pEdtTime[slot] = e;
            m_pSpin[slot] = new CSpinButton(this);
            SetCtrlId(m_pSpin[slot], spinIds[k]);
        }
        MakeLabel(this, QStringLiteral("时    ---"), QRect(fx + 114, y, 50, 22));
        MakeLabel(this, QStringLiteral("分"), QRect(fx + 214, y, 20, 22));
    }

    // The lists and ranges must exist before LoadParam selects and sets values in them. The
    // signals are connected after both, because adding the first item to an empty combo already
    // emits currentIndexChanged, which would start the output switch with half-filled lists.
    InitControls();
    LoadParam();

    connect(m_pCmbIOOut, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeIOOut(); });
    connect(m_pChkFlashTime, &QCheckBox::clicked, this, [this] {
        m_nTimeEnable = m_pChkFlashTime->isChecked() ? 1 : 0;
        EnableFlashTimeCtrls();
    });
    connect(m_pCmbBrightDetect, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            m_nBrightDetect = i;
        EnableThreshold();
    });
    // In the order of m_pEdtTime. InitControls has the same table for the spin ranges, and the two
    // must agree.
    const int maxima[4] = {23, 59, 23, 59};
    for (int i = 0; i < 4; ++i)
        connect(m_pEdtTime[i], &QLineEdit::textChanged, this,
                [this, i, max = maxima[i]] { ClampTimeEdit(m_pEdtTime[i], max); });
    connect(m_pEdtLead, &QLineEdit::textChanged, this, [this] { ClampEdit(m_pEdtLead, kMaxLeadTime); });
    const struct {
        QSlider* slider;
        int* value;
    } sliders[] = {{m_pSldFreq, &m_nFreqMultiple}, {m_pSldDuty, &m_nDutyCycle}, {m_pSldThreshold, &m_nThreshold}};
    for (const auto& sl : sliders)
        connect(sl.slider, &QSlider::valueChanged, this, [this, sl](int v) {
            *sl.value = v;
            sl.slider->setToolTip(ToolTipText(GetCtrlId(sl.slider)));
        });
    return TRUE;
}

void CIPCFlashLightCfgDlg::InitControls()
{
    m_pSldFreq->setRange(0, 15);
    m_pSldDuty->setRange(0, 40);
    m_pSldThreshold->setRange(0, 100);
    // Outputs are numbered from 1 on screen and from 0 in the records: with two outputs, the
    // second entry has index 1, which is the k of LoadOutput and StoreOutput.
    const int n = CameraIOOutCount();
    for (int i = 1; i <= n; ++i)
        m_pCmbIOOut->addItem(QStringLiteral("IO输出口 %1").arg(i), i - 1);
    // The codes in these four lists run from 0 without a gap, so the combo index is also the
    // record value. UpdateData relies on this and uses currentIndex, so a new code must continue
    // the sequence.
    AddItems(m_pCmbDefault, {{0, "低电平"}, {1, "高电平"}});
    AddItems(m_pCmbActive, {{0, "低电平"}, {1, "高电平"}, {2, "脉冲"}});
    AddItems(m_pCmbFlashMode, {{0, "不闪"}, {1, "闪"}});
    AddItems(m_pCmbBrightDetect, {{0, "不检测"}, {1, "检测"}});
    // Microsecond edits take up to 9 digits and no sign; the time edits 2 digits.
    for (CIntegerEdit* e : {m_pEdtLead, m_pEdtPulse, m_pEdtDuration})
        e->SetMaxWholeDigits(9);
    for (CIntegerEdit* e : m_pEdtTime) {
        e->SetMaxWholeDigits(2);
        e->ModifyFlags(CAMSNumericEdit::CannotBeNegative, 0);
    }
    const int maxima[4] = {23, 59, 23, 59};
    for (int i = 0; i < 4; ++i) {
        m_pSpin[i]->SetRange(0, maxima[i]);
        m_pSpin[i]->SetBuddy(m_pEdtTime[i]);
    }
}

// Fills the members and leaves the controls to UpdateData(false). Callers must make sure that both
// record arrays exist and that k is below CameraIOOutCount().
void CIPCFlashLightCfgDlg::LoadOutput(int k)
{
    const CAMERA_IOOUT_PARAM& io = g_pIOOutParam[k];
    const CAMERA_FLASH_PARAM& fl = g_pFlashParam[k];
    m_nDefaultState = io.byDefaultState;
    m_nActiveState = io.byActiveState;
    m_nLeadTime = io.wLeadTime;
    // The record has 32 bits but the edit takes nine digits, so 4000000000 is loaded as 999999999,
    // which also fits an int.
    m_nPulseInterval = int(std::min<std::uint32_t>(io.dwPulseInterval, 999999999u));
    m_nDuration = int(std::min<std::uint32_t>(io.dwDuration, 999999999u));
    m_nFreqMultiple = io.byFreqMultiple;
    m_nDutyCycle = io.byDutyCycle;
    m_nFlashMode = fl.byFlashMode;
    m_nBrightDetect = fl.byBrightDetect;
    m_nThreshold = fl.byThreshold;
    m_nTimeEnable = fl.byTimeEnable;
    m_nStartHour = fl.byStartHour;
    m_nStartMinute = fl.byStartMinute;
    m_nEndHour = fl.byEndHour;
    m_nEndMinute = fl.byEndMinute;
}

// Does nothing without record arrays or for a k outside them, such as 0 when the camera has no
// outputs.
void CIPCFlashLightCfgDlg::StoreOutput(int k)
{
    if (!g_pIOOutParam || !g_pFlashParam || k < 0 || k >= CameraIOOutCount())
        return;
    CAMERA_IOOUT_PARAM& io = g_pIOOutParam[k];
    CAMERA_FLASH_PARAM& fl = g_pFlashParam[k];
    io.byDefaultState = std::uint8_t(m_nDefaultState);
    io.byActiveState = std::uint8_t(m_nActiveState);
    // The edits hold no sign; the lead time is kept within its 16 bits while typing.
    io.wLeadTime = std::uint16_t(std::clamp(m_nLeadTime, 0, kMaxLeadTime));
    io.dwPulseInterval = std::uint32_t(std::max(m_nPulseInterval, 0));
    io.dwDuration = std::uint32_t(std::max(m_nDuration, 0));
    io.byFreqMultiple = std::uint8_t(m_nFreqMultiple);
    io.byDutyCycle = std::uint8_t(m_nDutyCycle);
    fl.byFlashMode = std::uint8_t(m_nFlashMode);
    fl.byBrightDetect = std::uint8_t(m_nBrightDetect);
    fl.byThreshold = std::uint8_t(m_nThreshold);
    fl.byTimeEnable = std::uint8_t(m_nTimeEnable);
    fl.byStartHour = std::uint8_t(m_nStartHour);
    fl.byStartMinute = std::uint8_t(m_nStartMinute);
    fl.byEndHour = std::uint8_t(m_nEndHour);
    fl.byEndMinute = std::uint8_t(m_nEndMinute);
}

// Without records the members keep their values and the page shows those. The enable states are
// set here by call: UpdateData(false) blocks the combo signals, and setChecked does not emit
// clicked.
void CIPCFlashLightCfgDlg::LoadParam()
{
    m_nIOOut = 0;
    if (g_pIOOutParam && g_pFlashParam && CameraIOOutCount() > 0)
        LoadOutput(0);
    UpdateData(false);
    EnableFlashTimeCtrls();
    EnableThreshold();
}

// Both directions run over the same tables of control and member pairs, so a new combo, slider or
// edit needs one entry. Returns false before the controls are made.
bool CIPCFlashLightCfgDlg::UpdateData(bool save)
{
    if (!m_pCmbIOOut)
        return false;
    const struct {
        QComboBox* combo;
        int* value;
    } combos[] = {{m_pCmbIOOut, &m_nIOOut},
                  {m_pCmbDefault, &m_nDefaultState},
                  {m_pCmbActive, &m_nActiveState},
                  {m_pCmbFlashMode, &m_nFlashMode},
                  {m_pCmbBrightDetect, &m_nBrightDetect}};
    const struct {
        QSlider* slider;
        int* value;
    } sliders[] = {{m_pSldFreq, &m_nFreqMultiple}, {m_pSldDuty, &m_nDutyCycle}, {m_pSldThreshold, &m_nThreshold}};
    const struct {
        CIntegerEdit* edit;
        int* value;
    } edits[] = {{m_pEdtLead, &m_nLeadTime},         {m_pEdtPulse, &m_nPulseInterval}, {m_pEdtDuration, &m_nDuration},
                 {m_pEdtTime[0], &m_nStartHour},     {m_pEdtTime[1], &m_nStartMinute}, {m_pEdtTime[2], &m_nEndHour},
                 {m_pEdtTime[3], &m_nEndMinute}};
    if (save) {
        for (const auto& c : combos)
            if (c.combo->currentIndex() >= 0) // no selection: the value stays as loaded
                *c.value = c.combo->currentIndex();
        for (const auto& s : sliders)
            *s.value = s.slider->value();
        m_nTimeEnable = m_pChkFlashTime->isChecked() ? 1 : 0;
        // Stops at the first edit that cannot be read. With a bad pulse interval, the duration and
        // the four times are not taken over, but the combos, sliders and check box already are.
        for (const auto& e : edits)
            if (!ReadIntEdit(e.edit, *e.value))
                return false;
        return true;
    }
    const QSignalBlocker block(m_pCmbIOOut);
    for (const auto& c : combos) {
        // Showing a value must not count as a choice by the user, which would run the output
        // switch or the threshold handler.
        const QSignalBlocker b(c.combo);
        // A record value without an item shows no selection and is written back unchanged.
        c.combo->setCurrentIndex(*c.value < c.combo->count() ? *c.value : -1);
    }
    for (const auto& s : sliders) {
        const QSignalBlocker b(s.slider);
        s.slider->setValue(*s.value);
    }
    m_pChkFlashTime->setChecked(m_nTimeEnable != 0);
    for (const auto& e : edits)
        e.edit->setText(QString::number(*e.value));
    return true;
}

void CIPCFlashLightCfgDlg::EnableFlashTimeCtrls()
{
    const bool on = m_nTimeEnable != 0;
    for (int i = 0; i < 4; ++i) {
        m_pEdtTime[i]->setEnabled(on);
        m_pSpin[i]->setEnabled(on);
    }
}

void CIPCFlashLightCfgDlg::EnableThreshold()
{
    m_pSldThreshold->setEnabled(m_nBrightDetect == 1);
}

void CIPCFlashLightCfgDlg::SaveParam()
{
    if (!m_pCmbIOOut)
        return;
    UpdateData(true);
    StoreOutput(m_nIOOut);
}

void CIPCFlashLightCfgDlg::OnCbnSelchangeIOOut()
{
    if (!g_pIOOutParam || !g_pFlashParam || m_pCmbIOOut->currentIndex() < 0)
        return;
    // UpdateData(true) replaces m_nIOOut by the new choice while the other controls still show the
    // old output. Going from 0 to 2, old is 0: the values on screen are stored to 0, then the
    // records of 2 are loaded.
    const int old = m_nIOOut;
    UpdateData(true);
    StoreOutput(old);
    LoadOutput(m_nIOOut);
    UpdateData(false);
    EnableFlashTimeCtrls();
    // Showing the values can change them: a stored hour of 30 becomes 23 through ClampTimeEdit.
    // Reading back brings the members in line with the controls.
    UpdateData(true);
    EnableThreshold();
}

// Corrects the text during typing: 75 in a minute edit becomes 59. Text that is no number, such as
// an emptied edit, stays, so that a new value can be typed.
void CIPCFlashLightCfgDlg::ClampTimeEdit(CIntegerEdit* edit, int max)
{
    // setText emits textChanged before it returns and so calls this method again; the flag ends
    // that inner call.
    if (m_bClamping)
        return;
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    if (!ok)
        return;
    const int c = std::clamp(v, 0, max);
    if (c != v) {
        m_bClamping = true;
        edit->setText(QString::number(c));
        m_bClamping = false;
    }
}

void CIPCFlashLightCfgDlg::ClampEdit(CIntegerEdit* edit, int max)
{
    ClampTimeEdit(edit, max);
}

// Takes the members, which the slider handlers set; a duty cycle of 12 gives 12%, and an id other
// than the three sliders gives an empty string.
QString CIPCFlashLightCfgDlg::ToolTipText(int id) const
{
    switch (id) {
    case IDC_SLD_FREQ_MULTIPLE: return QString::number(m_nFreqMultiple);
    case IDC_SLD_DUTY_CYCLE: return QStringLiteral("%1%").arg(m_nDutyCycle);
    case IDC_SLD_THRESHOLD: return QString::number(m_nThreshold);
    default: return QString();
    }
}
