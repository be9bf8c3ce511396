/*
 * Builds two popups in code, with fixed pixel positions and numeric ids by which controls are
 * found again later. The chooser displays the page's login data read-only and takes one follow
 * channel; OK checks it, puts it into the page's working calibration and has the page restart its
 * follow view. The parameter dialog handles four device keys by index 0 to 3: values go from the
 * device into the read and current arrays, from there into the controls, and back to the device on
 * Save. Both constructors run OnInitDialog last, because it fills controls that must already
 * exist.
 */
#include "LFPopups.h"
#include "Buttons.h"
#include "LFConfigDlg.h"
#include "Predicates.h"
#include "RsSkin.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

namespace {

// The parent widget owns the label, so callers may drop the returned pointer. The id must be set
// for any control that RsFindCtrl is to find, since its result is used without a check.
QLabel* Label(QWidget* parent, int id, int text, const QRect& r)
{
    auto* l = new QLabel(RsText(std::uint32_t(text)), parent);
    RsSetCtrlId(l, id);
    l->setGeometry(r);
    return l;
}

QLineEdit* Edit(QWidget* parent, int id, const QRect& r)
{
    auto* e = new QLineEdit(parent);
    RsSetCtrlId(e, id);
    e->setGeometry(r);
    return e;
}

CXPButton* Button(QWidget* parent, int id, int text, const QRect& r)
{
    auto* b = new CXPButton(RsText(std::uint32_t(text)), parent);
    RsSetCtrlId(b, id);
    b->setGeometry(r);
    return b;
}

} // namespace

CChooseSlaveChan::CChooseSlaveChan(CLFConfigDlg* page, QWidget* parent)
    : CIntelCustomDlg(IDD, parent)
    , m_pPage(page)
{
    setFixedSize(400, 330);
    const int top = ClientTop();
    auto* cap1 = new CGradualStatic(this);
    RsSetCtrlId(cap1, 1401);
    cap1->setGeometry(10, top + 8, 380, 24);
    cap1->SetCaptionText(RsText(1751));
    const int radios[3][2] = {{1402, 1752}, {1403, 1585}, {1404, 1753}};
    // Only the first choice is checked and enabled; the other two are greyed. Rows are 24 pixels
    // apart, so the third one sits at top + 86.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(RsText(std::uint32_t(radios[i][1])), this);
        RsSetCtrlId(r, radios[i][0]);
        r->setGeometry(24, top + 38 + 24 * i, 360, 22);
        r->setChecked(i == 0);
        r->setEnabled(i == 0);
    }
    Label(this, 1465, 813, QRect(24, top + 114, 70, 22));
    Edit(this, IDC_ADDRESS, QRect(96, top + 114, 110, 22))->setEnabled(false);
    Label(this, 1466, 407, QRect(214, top + 114, 60, 22));
    Edit(this, IDC_PORT, QRect(276, top + 114, 110, 22))->setEnabled(false);
    Label(this, 1500, 756, QRect(24, top + 142, 70, 22));
    Edit(this, IDC_USER, QRect(96, top + 142, 110, 22))->setEnabled(false);
    Label(this, 1501, 1639, QRect(214, top + 142, 60, 22));
    QLineEdit* pwd = Edit(this, IDC_PASSWORD, QRect(276, top + 142, 110, 22));
    pwd->setEchoMode(QLineEdit::Password);
    pwd->setEnabled(false);
    auto* cap2 = new CGradualStatic(this);
    RsSetCtrlId(cap2, 1405);
    cap2->setGeometry(10, top + 176, 380, 24);
    cap2->SetCaptionText(RsText(1733));
    Label(this, 1265, 59, QRect(24, top + 208, 70, 22));
    m_pChannel = Edit(this, IDC_CHANNEL, QRect(96, top + 208, 110, 22));
    m_pChannel->setMaxLength(5);
    auto* ok = Button(this, 1, 65, QRect(210, height() - 40, 80, 24));
    auto* cancel = Button(this, 2, 66, QRect(300, height() - 40, 80, 24));
    connect(ok, &QPushButton::clicked, this, &CChooseSlaveChan::OnBnClickedOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    SetTitleText(RsText(1685));
    OnInitDialog();
}

bool CChooseSlaveChan::OnInitDialog()
{
    CIntelCustomDlg::OnInitDialog();
    const CDeviceLoginInfo& login = m_pPage->LoginInfo();
    // sizeof is taken on the login members at each call, because inside the lambda p is only a
    // pointer and its size would say nothing about the field.
    auto field = [](const char* p, std::size_t n) { return QString::fromLatin1(p, qsizetype(charlen_s(p, n))); };
    RsFindCtrl<QLineEdit>(this, IDC_ADDRESS)->setText(field(login.sIP, sizeof login.sIP));
    RsFindCtrl<QLineEdit>(this, IDC_USER)->setText(field(login.sUserName, sizeof login.sUserName));
    RsFindCtrl<QLineEdit>(this, IDC_PASSWORD)->setText(field(login.sPassword, sizeof login.sPassword));
    RsFindCtrl<QLineEdit>(this, IDC_PORT)->setText(QString::number(login.wPort));
    m_pChannel->setText(QString::number(m_pPage->FollowChannel()));
    return true;
}

// Empty or non-numeric text makes toInt clear ok, and 17 or -1 fails the range test; each shows
// the message and leaves the dialog open. 0 and 16 are both accepted, so the value always fits the
// 8-bit calibration field.
void CChooseSlaveChan::OnBnClickedOk()
{
    bool ok = false;
    const int channel = m_pChannel->text().trimmed().toInt(&ok);
    if (!ok || channel < 0 || channel > 16) {
        AfxMessageBox(RsText(1686));
        return;
    }
    // An unchanged channel skips the restart, so the running picture is not interrupted; the
    // follow text is still refreshed below.
    if (channel != m_pPage->FollowChannel()) {
        m_pPage->WorkingCalib().byFollowChan = std::uint8_t(channel);
        if (!m_pPage->RestartFollowView(channel))
            return; // the old view could not be stopped: it keeps playing, the dialog stays
    }
    m_pPage->SetFollowText(channel);
    accept();
}

CLFParamKeyDlg::CLFParamKeyDlg(CLFConfigDlg* page, std::int32_t login, int channel, QWidget* parent)
    : CIntelCustomDlg(IDD, parent)
    , m_pPage(page)
    , m_lLoginID(login)
    , m_nChannel(channel)
{
    // The arrays have no initializer in the class, so they are filled here before anything is
    // read. A key the device never delivers thus still has a defined value for its restore button.
    for (int i = 0; i < 4; ++i)
        m_nCur[i] = m_nRead[i] = kDefaults[i];
    setFixedSize(460, 250);
    const int top = ClientTop();
    m_pTimeLimit = new QCheckBox(RsText(2548), this);
    RsSetCtrlId(m_pTimeLimit, IDC_TIME_LIMIT);
    m_pTimeLimit->setGeometry(20, top + 12, 250, 22);
    const int rows[3][3] = {{1796, 2549, IDC_TIME_SLIDER}, {1726, 2550, IDC_X_SLIDER}, {1730, 2551, IDC_Y_SLIDER}};
    for (int i = 0; i < 3; ++i) {
        const int y = top + 44 + 36 * i;
        Label(this, rows[i][0], rows[i][1], QRect(20, y, 130, 22));
        auto* s = new QSlider(Qt::Horizontal, this);
        RsSetCtrlId(s, rows[i][2]);
        s->setRange(0, 4);
        // With Qt's default page step of 10, one click in the groove would jump across the whole
        // range of 0 to 4.
        s->setPageStep(1);
        s->setTickPosition(QSlider::TicksBelow);
        s->setGeometry(152, y, 150, 24);
        m_pSliders[i] = s;
    }
    // "还原" and "默认" per key, in key order 23, 24, 25, 26.
    const int keyButtons[4][2] = {{1800, 1801}, {1724, 1725}, {1302, 1512}, {1303, 1513}};
    // Index 1 is the check box above the sliders, so its buttons are at top + 12, while index 0
    // belongs to the first slider row at top + 44.
    const int rowY[4] = {top + 44, top + 12, top + 80, top + 116};
    for (int i = 0; i < 4; ++i) {
        auto* r = Button(this, keyButtons[i][0], 1065, QRect(310, rowY[i], 64, 22));
        auto* d = Button(this, keyButtons[i][1], 1772, QRect(380, rowY[i], 64, 22));
        // The index is captured by value, since the loop variable is gone by the time a button is
        // clicked.
        connect(r, &QPushButton::clicked, this, [this, i] { OnRestoreKey(i); });
        connect(d, &QPushButton::clicked, this, [this, i] { OnDefaultKey(i); });
    }
    auto* save = Button(this, IDC_SAVE, 173, QRect(280, height() - 40, 80, 24));
    auto* all = Button(this, IDC_RESTORE_ALL, 1065, QRect(366, height() - 40, 80, 24));
    // The message also appears when no key had changed, because SaveParamKeys returns TRUE then
    // too. On failure it has already shown its own text.
    connect(save, &QPushButton::clicked, this, [this] {
        if (SaveParamKeys())
            AfxMessageBox(RsText(183));
    });
    connect(all, &QPushButton::clicked, this, &CLFParamKeyDlg::OnRestoreAll);
    connect(m_pTimeLimit, &QCheckBox::clicked, this, &CLFParamKeyDlg::OnTimeLimitClicked);
    SetTitleText(RsText(255));
    OnInitDialog();
}

bool CLFParamKeyDlg::OnInitDialog()
{
    CIntelCustomDlg::OnInitDialog();
    GetParamKeys();
    ShowValues();
    return true;
}

// Reads the keys in order and stops at the first failure. If key 24 fails, key 23 is already read,
// the check box is cleared, and keys 25 and 26 keep the default 2 with m_bRead false, so a later
// save can write key 23 only.
BOOL CLFParamKeyDlg::GetParamKeys()
{
    for (int i = 0; i < 4; ++i) {
        int value = 0;
        if (!ZOLT_GetBehaviorParamKey(m_lLoginID, m_nChannel, kKeys[i], &value)) {
            m_nCur[i] = i == 1 ? 0 : -1;
            if (i == 1)
                m_pTimeLimit->setChecked(false);
            return FALSE;
        }
        m_nRead[i] = m_nCur[i] = value;
        m_bRead[i] = true;
        if (i == 1)
            m_pTimeLimit->setChecked(value != 0);
    }
    return TRUE;
}

// Moves only the control, not m_nCur. QSlider limits the value to its range, so the -1 that marks
// a failed read of a slider key is displayed as 0.
void CLFParamKeyDlg::SetControl(int index, int value)
{
    switch (index) {
    case 0: m_pSliders[0]->setValue(value); break;
    case 1: m_pTimeLimit->setChecked(value != 0); break;
    case 2: m_pSliders[1]->setValue(value); break;
    case 3: m_pSliders[2]->setValue(value); break;
    default: break;
    }
}

// Uses the same index mapping as SetControl; the default branch stands for index 3.
int CLFParamKeyDlg::ControlValue(int index) const
{
    switch (index) {
    case 0: return m_pSliders[0]->value();
    case 1: return m_pTimeLimit->isChecked() ? 1 : 0;
    case 2: return m_pSliders[1]->value();
    default: return m_pSliders[2]->value();
    }
}

void CLFParamKeyDlg::ShowValues()
{
    m_pTimeLimit->setChecked(m_nCur[1] != 0);
    // setChecked does not emit clicked, so the enabled state of the time row has to be updated by
    // hand.
    OnTimeLimitClicked();
    SetControl(0, m_nCur[0]);
    SetControl(2, m_nCur[2]);
    SetControl(3, m_nCur[3]);
}

// Switches the label, slider and both buttons of the time row. Disabling keeps the slider's value,
// and SaveParamKeys still reads it.
void CLFParamKeyDlg::OnTimeLimitClicked()
{
    const bool on = m_pTimeLimit->isChecked();
    for (int id : {1796, int(IDC_TIME_SLIDER), 1800, 1801})
        RsFindCtrl<QWidget>(this, id)->setEnabled(on);
}

// Nothing is sent to the device here; the control's value is picked up by SaveParamKeys. The read
// value moves on with each successful write, so this returns to the last saved state.
void CLFParamKeyDlg::OnRestoreKey(int index)
{
    SetControl(index, m_nRead[index]);
}

void CLFParamKeyDlg::OnDefaultKey(int index)
{
    SetControl(index, kDefaults[index]);
}

// Writes only keys that were read and whose control differs from the last known device value. With
// read values 2, 0, 2, 2 and controls 2, 1, 2, 4, only keys 24 and 26 are written.
BOOL CLFParamKeyDlg::SaveParamKeys()
{
    static const int kFailTexts[4] = {2552, 2553, 2554, 2555};
    for (int i = 0; i < 4; ++i) {
        m_nCur[i] = ControlValue(i);
        // A key the device did not give is left as the device has it.
        if (!m_bRead[i] || m_nCur[i] == m_nRead[i])
            continue;
        if (!ZOLT_SetBehaviorParamKey(m_lLoginID, m_nChannel, kKeys[i], m_nCur[i])) {
            // The refused key goes back to its old value in memory and on screen. Keys written
            // before it stay changed, and those after it are not tried.
            m_nCur[i] = m_nRead[i];
            SetControl(i, m_nRead[i]);
            AfxMessageBox(RsText(std::uint32_t(kFailTexts[i])));
            return FALSE;
        }
        // The written value becomes the new base for comparison and restore, so a second Save
        // without changes sends nothing.
        m_nRead[i] = m_nCur[i];
    }
    return TRUE;
}

void CLFParamKeyDlg::OnRestoreAll()
{
    for (int i = 0; i < 4; ++i)
        m_nCur[i] = m_nRead[i];
    ShowValues();
}
