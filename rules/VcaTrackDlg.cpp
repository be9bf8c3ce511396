/*
 * Shows and edits how a dome camera tracks targets on one channel, with a live picture beside the
 * settings. InitTrackCfg reads the device records into working copies that each have a saved twin,
 * and FillTrackPage puts them into the controls. SaveTrackCfg writes the working copies back,
 * while ResumeTrackCfg returns to the twins. Tracking is switched off on the device while the page
 * is in use: m_struLFCalibSaved.byEnable keeps the wanted state and m_byPending notes that it
 * still has to be sent. RestorePendingTracking sends it when the page is hidden or bound again.
 * m_bFilling marks text set by code rather than typed.
 */
#include "VcaTrackDlg.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "Predicates.h"
#include "PtzSkin.h"
#include "RsSkin.h"

#include <reelkit/reelview.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <cstring>

CVcaTrackDlg* g_pVcaTrackDlg = nullptr;

namespace {

QLabel* Label(QWidget* parent, int id, const QString& text)
{
    auto* l = new QLabel(text, parent);
    RsSetCtrlId(l, id);
    return l;
}

// Three characters hold the fixed upper limits used here, 120 and 300. The length limit does not
// keep letters out; OnNumberEdit does that.
QLineEdit* NumberEdit(QWidget* parent, int id)
{
    auto* e = new QLineEdit(parent);
    RsSetCtrlId(e, id);
    e->setMaxLength(3);
    return e;
}

// Leading digits as a number (as the C library reads an integer text).
int LeadingInt(const QString& s)
{
    long long v = 0;
    int i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        neg = s[i++] == QLatin1Char('-');
    // Stops at the first character that is not a digit, so "12.5" gives 12 and a text without
    // digits gives 0. The bound on v ends the loop before a long text could overflow.
    for (; i < s.size() && s[i].isDigit() && v < 1000000; ++i)
        v = v * 10 + (s[i].unicode() - '0');
    return int(neg ? -v : v);
}

// Accepts ASCII digits alone and refuses an empty text. Unlike LeadingInt it also refuses "1.5",
// which OnNumberEdit lets the operator type.
bool AllDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

// QComboBox has no signal for its list opening or closing, so both overrides run the base version
// and then report the new state. The dialog starts and stops its hint timer on that signal.
void CTrackTypeCombo::showPopup()
{
    QComboBox::showPopup();
    emit PopupShown(true);
}

void CTrackTypeCombo::hidePopup()
{
    QComboBox::hidePopup();
    emit PopupShown(false);
}

CVcaTrackDlg::CVcaTrackDlg()
    : CChanPage(IDD, 0)
{
    OnInitDialog();
}

CVcaTrackDlg::~CVcaTrackDlg()
{
    // The stream draws into the window of m_pView, so it has to end here, while that child still
    // exists; Qt deletes child widgets after this body has run.
    if (m_lRealHandle >= 0) {
        ZOLT_StopRealPlay(m_lRealHandle);
        m_lRealHandle = -1;
    }
    // A dialog created later may have taken over the pointer, and that one must stay registered.
    if (g_pVcaTrackDlg == this)
        g_pVcaTrackDlg = nullptr;
}

int CVcaTrackDlg::CoefOfSlider(int pos)
{
    if (pos < 0)
        return pos + 4;
    return pos > 0 ? pos + 3 : 0;
}

// Inverse of CoefOfSlider: code 2 gives 2 - 4 = -2 and code 5 gives 5 - 3 = 2. A change to one
// mapping needs the same change in the other.
int CVcaTrackDlg::SliderOfCoef(int code)
{
    if (code == 0)
        return 0;
    return code <= 3 ? code - 4 : code - 3;
}

// Reads the library's last error, so call it straight after the failed call, before another device
// call can replace the code.
QString CVcaTrackDlg::DeviceErrorText() const
{
    return ErrorTextAt(ZOLT_GetLastError());
}

void CVcaTrackDlg::OnInitDialog()
{
    g_pVcaTrackDlg = this;
    m_pEnable = new QCheckBox(RsText(2005), this);
    RsSetCtrlId(m_pEnable, IDC_ENABLE);
    m_pDirPredict = new QCheckBox(RsText(2013), this);
    RsSetCtrlId(m_pDirPredict, IDC_DIR_PREDICT);
    m_pContinuous = new QCheckBox(RsText(2014), this);
    RsSetCtrlId(m_pContinuous, IDC_CONTINUOUS);
    Label(this, 1547, RsText(2006));
    m_pTrackType = new CTrackTypeCombo(this);
    RsSetCtrlId(m_pTrackType, IDC_TRACK_TYPE);
    Label(this, 1498, RsText(2007));
    m_pTrackMode = new QComboBox(this);
    RsSetCtrlId(m_pTrackMode, IDC_TRACK_MODE);
    Label(this, 1549, RsText(847));
    m_pAlarmDelay = NumberEdit(this, IDC_ALARM_DELAY);
    m_pAlarmDelay->setToolTip(QStringLiteral("1 - 120"));
    Label(this, 1550, RsText(19));
    Label(this, 1548, RsText(2012));
    m_pDuration = NumberEdit(this, IDC_DURATION);
    m_pDuration->setToolTip(RsText(2334));
    Label(this, 1551, RsText(19));
    Label(this, 1673, RsText(2260));
    m_pMaxZoom = NumberEdit(this, IDC_MAX_ZOOM);
    Label(this, 1556, RsText(2020));
    m_pCoefList = new QComboBox(this);
    RsSetCtrlId(m_pCoefList, IDC_COEF_LIST);
    Label(this, 1747, RsText(2332));
    m_pCoef = new QSlider(Qt::Horizontal, this);
    RsSetCtrlId(m_pCoef, IDC_COEF_SLIDER);
    m_pCoef->setRange(-3, 3);
    m_pCoef->setPageStep(1);
    Label(this, 1748, RsText(2333));
    auto* caption = new CGradualStatic(this);
    RsSetCtrlId(caption, 1555);
    caption->SetCaptionText(RsText(2261));
    m_pView = new CReelView(this);
    RsSetCtrlId(m_pView, IDC_VIEW);
    MakePtzButtons(this);
    Label(this, 1560, RsText(2044));
    m_pSpeed = new QSlider(Qt::Horizontal, this);
    RsSetCtrlId(m_pSpeed, IDC_SPEED);
    Label(this, 1561, RsText(2043));
    auto* zoomCalib = new CXPButton(RsText(2054), this);
    RsSetCtrlId(zoomCalib, IDC_ZOOM_CALIB);
    m_pHint = Label(this, IDC_HINT, QString());
    m_pHint->setAutoFillBackground(true);
    m_pHint->setFrameShape(QFrame::Box);
    m_pHint->hide();
    m_pHintTimer = new QTimer(this);
    // Five looks a second at the cursor are enough for the hint to follow it. The timer runs just
    // while the track type list is open.
    m_pHintTimer->setInterval(200);
    CreateGrid();

    // The activated signal comes from a choice by the operator, not from setCurrentIndex.
    // FillTrackPage can therefore select entries without changing the records, but has to call
    // OnTrackTypeChanged itself.
    connect(m_pTrackType, qOverload<int>(&QComboBox::activated), this, &CVcaTrackDlg::OnTrackTypeChanged);
    connect(m_pTrackMode, qOverload<int>(&QComboBox::activated), this, &CVcaTrackDlg::OnTrackModeChanged);
    connect(m_pCoefList, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0)
            m_struLocal.byZoomCoef = std::uint8_t(i);
    });
    connect(zoomCalib, &QPushButton::clicked, this, &CVcaTrackDlg::OnBnClickedZoomCalib);
    // textChanged also fires for setText, which is why OnNumberEdit checks m_bFilling and blocks
    // signals around its own corrections.
    for (QLineEdit* e : {m_pAlarmDelay, m_pDuration, m_pMaxZoom})
        connect(e, &QLineEdit::textChanged, this, [this, e] { OnNumberEdit(e); });
    // valueChanged fires for setValue too, so the starting speed of 4 set by FillTrackPage reaches
    // the six direction and zoom buttons by this path.
    connect(m_pSpeed, &QSlider::valueChanged, this, [this](int v) {
        for (int id = 1400; id <= 1405; ++id)
            if (auto* b = RsFindCtrl<CPtzButton>(this, id))
                b->SetSpeed(v);
        m_pSpeed->setToolTip(RsTextD(696, v));
    });
    connect(m_pTrackType, &CTrackTypeCombo::PopupShown, this, [this](bool shown) {
        if (shown) {
            m_pHintTimer->start();
        } else {
            m_pHintTimer->stop();
            m_pHint->hide();
        }
    });
    connect(m_pHintTimer, &QTimer::timeout, this, &CVcaTrackDlg::OnHintTimer);
    // The coefficient list stays hidden: the slider shows the same setting, and TakeValues reads
    // the slider when saving.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (RsGetCtrlId(w) == IDC_COEF_LIST || RsGetCtrlId(w) == IDC_HINT)
            w->hide();
}

BOOL CVcaTrackDlg::CreateTrackWnd(const CCreateWndInfo* info)
{
    if (!info || !CreatePage(info))
        return FALSE;
    m_W = info->rcArea.right - info->rcArea.left;
    m_H = info->rcArea.bottom - info->rcArea.top;
    // Shift that centres the controls on a 728 pixel wide layout: a page 700 wide gets 14, one 728
    // wide gets 0. It must be known before LayoutControls runs.
    m_L = (728 - m_W) / 2;
    m_bCreated = true;
    LayoutControls();
    return TRUE;
}

QString CVcaTrackDlg::ColorSheet(int brushIndex) const
{
    const QColor c = RsColor(m_wndInfo.lbBrush[brushIndex].lbColor);
    return QStringLiteral("background-color: %1;").arg(c.name());
}

void CVcaTrackDlg::LayoutControls()
{
    const int W = m_W, H = m_H, L = m_L;
    auto at = [this](int id, int x, int y, int w, int h) {
        if (auto* c = RsFindCtrl<QWidget>(this, id))
            c->setGeometry(x, y, w, h);
    };
    at(IDC_ENABLE, W / 30 + L, 0, 150, 20);
    at(IDC_DIR_PREDICT, W / 2 + L, 0, W / 6, 20);
    at(IDC_CONTINUOUS, 2 * W / 3 + L, 0, W / 5, 20);
    at(1547, W / 30 + L, H / 20, W / 6, 20);
    at(IDC_TRACK_TYPE, W / 5 + L, H / 20, W / 5, 22);
    at(1498, W / 2 + L, H / 20, W / 6 - 10, 20);
    at(IDC_TRACK_MODE, 2 * W / 3 - 10 + L, H / 20, W / 5 + 10, 22);
    at(1549, W / 30 + L, H / 10, W / 6, 20);
    at(IDC_ALARM_DELAY, W / 5 + L, H / 10, W / 5, 20);
    // A unit stands a few pixels clear of its box, whose right edge is where the unit's column begins.
    constexpr int kUnitGap = 4;
    at(1550, 12 * W / 30 + L + kUnitGap, H / 10, 40, 20);
    at(1548, W / 2 + L, H / 10, W / 6, 20);
    at(IDC_DURATION, 2 * W / 3 - 10 + L, H / 10, W / 5 + 10, 20);
    at(1551, 13 * W / 15 + L + kUnitGap, H / 10, 40, 20);
    at(1673, W / 30 + L, 3 * H / 20, W / 6, 20);
    at(IDC_MAX_ZOOM, 6 * W / 30 + L, 3 * H / 20, W / 5, 20);
    at(1556, W / 2 + L, 3 * H / 20, W / 6, 20);
    at(IDC_COEF_LIST, 2 * W / 3 + L, 3 * H / 20, W / 5, 22);
    at(1747, 2 * W / 3 - 10 + L, 3 * H / 20, 35, 20);
    at(IDC_COEF_SLIDER, 2 * W / 3 + 30 + L, 3 * H / 20, W / 5 - 30, 20);
    at(1748, 13 * W / 15 + L, 3 * H / 20, 40, 20);
    at(1555, W / 30 + L, H / 5, 14 * W / 15, 20);
    // Ends the 352 x 288 picture at 29/30 of the page width: for W = 728 that is 703 - 352 = 351.
    // The buttons below take their places from X and Y.
    const int X = 29 * W / 30 - 352, Y0 = H / 4;
    at(IDC_VIEW, X, Y0, 352, 288);
    const int Y = Y0 + 288;
    at(1401, X + 20, Y + 34, 34, 34);
    at(1400, X + 54, Y + 17, 34, 34);
    at(1403, X + 54, Y + 51, 34, 34);
    at(1402, X + 88, Y + 34, 34, 34);
    at(1404, X + 142, Y + 34, 34, 34);
    at(1405, X + 176, Y + 34, 34, 34);
    at(1560, X + 20, Y + 90, 25, 20);
    at(IDC_SPEED, X + 45, Y + 90, 145, 20);
    at(1561, X + 190, Y + 90, 20, 20);
    at(IDC_ZOOM_CALIB, X + 230, Y + 34, 100, 34);

    // The grid, the scene buttons and the limit section.
    const int x0 = W / 30 + L, cw = (14 * W / 15 - 382) / 3, G = H / 4;
    at(IDC_TAB_SCENES, x0, G, 90, 27);
    at(IDC_TAB_CRUISE, x0 + 90, G, 90, 27);
    const int hy = G + 28;
    for (int id : {1554, 1586})
        at(id, x0, hy, cw - 2, 21);
    for (int id : {1565, 1587})
        at(id, x0 + cw, hy, cw - 2, 21);
    for (int id : {1650, 1349})
        at(id, x0 + 2 * cw, hy, cw - 2, 21);
    // Three columns share the space left of the picture: for W = 728, cw is (679 - 382) / 3 = 99,
    // which leaves 30 pixels before the picture. Rows are 22 apart and 21 high. Name label, name
    // box and the two cruise controls share one rectangle, as do the dwell controls and the limit
    // box, so visibility has to decide which one shows.
    for (int i = 0; i < kDomeScenes; ++i) {
        const int y = G + 22 * (i + 1) + 28;
        m_pNumber[i]->setGeometry(x0, y, cw - 2, 21);
        m_pNameLabel[i]->setGeometry(x0 + cw, y, cw - 2, 21);
        m_pNameEdit[i]->setGeometry(x0 + cw, y, cw - 2, 21);
        m_pCruiseLabel[i]->setGeometry(x0 + cw, y, cw - 2, 21);
        m_pCruise[i]->setGeometry(x0 + cw, y, cw - 2, 21);
        m_pDwellLabel[i]->setGeometry(x0 + 2 * cw, y, cw - 2, 21);
        m_pDwellEdit[i]->setGeometry(x0 + 2 * cw, y, cw - 2, 21);
        m_pLimitCheck[i]->setGeometry(x0 + 2 * cw, y, cw - 2, 21);
    }
    // Leaves room for ten rows: the tenth begins at G + 248 and ends before G + 270, and the
    // buttons stand at G + 282. More rows would run into them.
    at(IDC_SET_SCENE, x0, G + 22 * 11 + 40, 70, 20);
    at(IDC_GET_SCENE, x0 + 120, G + 22 * 11 + 40, 70, 20);
    at(IDC_LIMIT_CAPTION, x0, G + 22 * 13 + 25, 200, 20);
    for (int k = 0; k < 4; ++k) {
        const int y = G + 22 * (14 + k) + 25;
        at(1662 + k, x0, y, cw - 2, 20);
        at(kLimitSet[k], x0 + cw, y, cw / 2 - 2, 20);
        at(kLimitGet[k], x0 + 3 * cw / 2, y, cw / 2 - 2, 20);
    }
    // Colours of the record: labels on the brush at 36, header labels at 60, the caption at 48.
    setStyleSheet(QString());
    for (int id : {1554, 1565, 1650, 1586, 1587, 1349})
        if (auto* w = RsFindCtrl<QLabel>(this, id))
            w->setStyleSheet(ColorSheet(2));
    for (QLineEdit* e : {m_pAlarmDelay, m_pDuration, m_pMaxZoom})
        e->setStyleSheet(QStringLiteral("background-color: white;"));
}

BOOL CVcaTrackDlg::InitTrackCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (login < 0)
        return FALSE;
    // The tracking held back for the previous binding goes back first.
    RestorePendingTracking();
    // BindPage replaces the login and channel that RestorePendingTracking writes to, so an earlier
    // call would switch tracking on for the wrong channel.
    BindPage(login, channel, dev);
    m_struLogin = g_struLoginInfo;
    if (!ReadTrackCfg())
        return FALSE;
    LayoutControls();
    FillTrackPage();
    m_pTrackType->setToolTip(QString());
    m_pMaxZoom->setToolTip(RsTextD(2270, m_nMaxZoom));
    update();
    return TRUE;
}

BOOL CVcaTrackDlg::ReadTrackCfg()
{
    const std::int32_t u = m_lLoginID;
    const int c = m_nChannel;
    // Cleared first so that a read failing half-way cannot leave values of the previous channel in
    // the records after it.
    m_struLFCalib = m_struLFCalibSaved = {};
    m_struTrackMode = m_struTrackModeSaved = {};
    m_struLocal = m_struLocalSaved = {};
    m_struPatrol = m_struPatrolSaved = {};
    m_struSceneCruise = m_struSceneCruiseSaved = {};
    m_struPreset = m_struPresetSaved = {};
    m_struRule = m_struRuleSaved = {};
    m_struPosScene = m_struPosSceneSaved = {};
    std::uint32_t got = 0;
    if (!ZOLT_GetDVRConfig(u, ZOLT_GET_VCA_LF_CALIB, c, &m_struLFCalib, kLFCalibSize, &got)) {
        AfxMessageBox(RsTextS(1982, DeviceErrorText()));
        return FALSE;
    }
    // This byte is a request to start a zoom calibration, not a setting. Cleared here, it does not
    // go out again when the record is written to switch tracking.
    m_struLFCalib.byZoomCalib = 0;
    m_struLFCalibSaved = m_struLFCalib;
    if (!ZOLT_GetTrackMode(u, c, &m_struTrackMode)) {
        AfxMessageBox(RsTextS(1983, DeviceErrorText()));
        return FALSE;
    }
    m_struTrackModeSaved = m_struTrackMode;
    if (!ZOLT_GetDVRConfig(u, ZOLT_GET_VCA_DOMELOCAL, c, &m_struLocal, sizeof m_struLocal, &got)) {
        AfxMessageBox(RsTextS(2002, DeviceErrorText()));
        return FALSE;
    }
    m_struLocalSaved = m_struLocal;
    std::uint8_t core[44]{};
    if (!ZOLT_GetDVRConfig(u, ZOLT_GET_VCA_DOMECORE, c, core, sizeof core, &got)) {
        AfxMessageBox(RsText(2255));
        return FALSE;
    }
    // The upper zoom limit is the little-endian number in the first two bytes: 0x2C, 0x01 gives 44
    // + 256 = 300.
    m_nMaxZoom = core[0] | core[1] << 8;
    for (int s = 1; s <= kDomeScenes; ++s) {
        VcaLimitAngle lim{};
        if (!ZOLT_GetPositionLimitAngle(u, c, s, &lim)) {
            AfxMessageBox(RsText(2256));
            return FALSE;
        }
        m_nPosLimit[s - 1] = m_nPosLimitSaved[s - 1] = lim.byEnable;
    }
    for (int s = 1; s <= kDomeScenes; ++s) {
        VcaLimitAngle lim{};
        if (!ZOLT_GetPatrolLimitAngle(u, c, s, &lim)) {
            AfxMessageBox(RsText(2256));
            return FALSE;
        }
        m_nPatrolLimit[s - 1] = m_nPatrolLimitSaved[s - 1] = lim.byEnable;
    }
    UpdateLimitSection(0);
    if (!ZOLT_GetPatrolTrack(u, c, 0, &m_struPatrol)) {
        AfxMessageBox(RsTextS(2003, DeviceErrorText()));
        return FALSE;
    }
    m_struPatrolSaved = m_struPatrol;
    if (!ZOLT_GetDVRConfig(u, ZOLT_GET_VCA_SCENECRUISE, c, &m_struSceneCruise, sizeof m_struSceneCruise, &got)) {
        AfxMessageBox(RsTextS(2254, QString::number(ZOLT_GetLastError())));
        return FALSE;
    }
    // The default dwell of 60 goes in before the saved copy is taken, so ResumeTrackCfg brings
    // back 60 and not 0.
    for (VcaSceneCruisePoint& pt : m_struSceneCruise.Points)
        if (pt.wDwell == 0)
            pt.wDwell = 60;
    m_struSceneCruiseSaved = m_struSceneCruise;
    for (int s = 1; s <= kDomeScenes; ++s)
        if (!ZOLT_GetPtzPosition(u, c, s, &m_struPreset[std::size_t(s - 1)])) {
            AfxMessageBox(RsTextS(2004, DeviceErrorText()));
            return FALSE;
        }
    m_struPresetSaved = m_struPreset;
    for (int s = 1; s <= kDomeScenes; ++s) {
        VcaPositionRule& rule = m_struRule[std::size_t(s - 1)];
        if (!ZOLT_GetPositionRule(u, c, s, &rule)) {
            AfxMessageBox(RsText(2258));
            return FALSE;
        }
        // An empty scene name gets a default text before m_struRuleSaved is taken. SaveTrackCfg
        // compares names with that copy, so the default alone does not cause a rule to be written.
        if (::charlen_s(rule.SceneName, sizeof rule.SceneName) == 0)
            SetSceneName(rule.SceneName, RsText(2259));
        std::memcpy(&m_struPosScene[std::size_t(s - 1)], reinterpret_cast<std::uint8_t*>(&rule) + kRuleSceneOffset,
                    sizeof(VcaPtzPosition));
    }
    m_struRuleSaved = m_struRule;
    m_struPosSceneSaved = m_struPosScene;
    // Tracking is switched off on the device through a copy. m_struLFCalib and its saved twin keep
    // byEnable at 1, so the check box still shows the wanted state and RestorePendingTracking
    // knows what to send. m_byPending is set after the device has accepted the write, not before.
    if (m_struLFCalib.byEnable) {
        VcaLFCalib off = m_struLFCalib;
        off.byEnable = 0;
        if (!ZOLT_SetDVRConfig(u, ZOLT_SET_VCA_LF_CALIB, c, &off, kLFCalibSize)) {
            AfxMessageBox(RsTextS(1997, DeviceErrorText()));
            return FALSE;
        }
        m_byPending = 1;
        AfxMessageBox(RsText(2328));
    }
    return TRUE;
}

void CVcaTrackDlg::FillTrackPage()
{
    m_bFilling = true;
    m_pTrackType->clear();
    m_pTrackType->addItems({RsText(2021), RsText(2022), RsText(1383)});
    m_pTrackMode->clear();
    m_pTrackMode->addItems({RsText(2024), RsText(2025)});
    m_pCoefList->clear();
    m_pCoefList->addItems({QStringLiteral("Off"), QStringLiteral("0.5"), QStringLiteral("0.65"), QStringLiteral("0.75"),
                           QStringLiteral("0.9"), QStringLiteral("1.1"), QStringLiteral("1.2"), QStringLiteral("1.3")});
    m_pSpeed->setRange(1, 7);
    m_pSpeed->setPageStep(1);
    m_pSpeed->setTickInterval(1);
    m_pSpeed->setValue(4);
    m_pAlarmDelay->setText(QString::number(m_struLocal.wAlarmDelay));
    m_pDuration->setText(QString::number(m_struLocal.wTrackDuration));
    m_pMaxZoom->setText(QString::number(m_struLocal.byMaxZoom));
    m_pEnable->setChecked(m_struLFCalib.byEnable != 0);
    m_pDirPredict->setChecked(m_struLocal.byDirPredict != 0);
    m_pContinuous->setChecked(m_struLocal.byContinuous != 0);
    m_pCoefList->setCurrentIndex(m_struLocal.byZoomCoef < 8 ? m_struLocal.byZoomCoef : -1);
    m_pCoef->setValue(SliderOfCoef(m_struLocal.byZoomCoef));
    // bySceneTrack takes precedence: at 1 the first entry is chosen whatever byTrackType holds.
    // Otherwise byTrackType 1 gives entry 1 and 0 gives entry 2. Other values leave type at -1,
    // with nothing selected and the enabling untouched.
    int type = -1;
    if (m_struTrackMode.bySceneTrack == 1)
        type = 0;
    else if (m_struLocal.byTrackType == 1)
        type = 1;
    else if (m_struLocal.byTrackType == 0)
        type = 2;
    m_pTrackType->setCurrentIndex(type);
    m_bFilling = false;
    if (type >= 0)
        OnTrackTypeChanged(type);
    m_bFilling = true;
    // A mode above 1 leaves the first entry that addItems selected on show, and the record keeps
    // its value.
    if (m_struTrackMode.byTrackMode <= 1)
        m_pTrackMode->setCurrentIndex(m_struTrackMode.byTrackMode);
    FillRows(false);
    ShowTabColumns();
    m_bFilling = false;
    m_pHint->hide();
}

void CVcaTrackDlg::ApplyTrackTypeEnabling(int index)
{
    const bool grid = index == 0, params = index != 2, delay = index == 1;
    for (QWidget* w : {static_cast<QWidget*>(m_pTabScenes), static_cast<QWidget*>(m_pTabCruise)})
        w->setEnabled(grid);
    for (int id : {1554, 1565, 1650, 1586, 1587, 1349})
        RsFindCtrl<QWidget>(this, id)->setEnabled(grid);
    for (int i = 0; i < kDomeScenes; ++i)
        for (QWidget* w : {static_cast<QWidget*>(m_pNumber[i]), static_cast<QWidget*>(m_pNameLabel[i]),
                           static_cast<QWidget*>(m_pNameEdit[i]), static_cast<QWidget*>(m_pCruiseLabel[i]),
                           static_cast<QWidget*>(m_pCruise[i]), static_cast<QWidget*>(m_pDwellLabel[i]),
                           static_cast<QWidget*>(m_pDwellEdit[i]), static_cast<QWidget*>(m_pLimitCheck[i])})
            w->setEnabled(grid);
    for (int id : {1548, 1549, 1550, 1551, 1351, 1498, 1546, 1620, 1621, 1673, 1676, 1556, 1562, 1544})
        RsFindCtrl<QWidget>(this, id)->setEnabled(params);
    // Has to follow the loop above, which also covers 1549 and 1550: the alarm delay label and
    // unit are meant for entry 1 alone, so for entry 0 they are enabled there and disabled again
    // here.
    for (int id : {1549, 1350, 1550})
        RsFindCtrl<QWidget>(this, id)->setEnabled(delay);
    const bool sceneButtons = index != 1 && m_bScenesTab;
    RsFindCtrl<QWidget>(this, IDC_SET_SCENE)->setEnabled(sceneButtons);
    RsFindCtrl<QWidget>(this, IDC_GET_SCENE)->setEnabled(sceneButtons);
    if (g_pChanCfgDlg)
        g_pChanCfgDlg->EnableRuleBtn(grid);
}

void CVcaTrackDlg::OnTrackTypeChanged(int index)
{
    if (index < 0 || index > 2)
        return;
    // Stores the choice in the working records, where SaveTrackCfg picks its branch from it. Entry
    // 0 leaves byTrackType as it was, since bySceneTrack decides first.
    switch (index) {
    case 0:
        m_struTrackMode.bySceneTrack = 1;
        FillRows(true);
        break;
    case 1:
        m_struTrackMode.bySceneTrack = 0;
        m_struLocal.byTrackType = 1;
        break;
    default:
        m_struTrackMode.bySceneTrack = 0;
        m_struLocal.byTrackType = 0;
        break;
    }
    ApplyTrackTypeEnabling(index);
    UpdateLimitSection(m_nCurRow);
    update();
}

void CVcaTrackDlg::OnTrackModeChanged(int index)
{
    if (index == 0 || index == 1)
        m_struTrackMode.byTrackMode = std::uint8_t(index);
}

// Finds the list row under the cursor and shows its explanation to the right of the combo, level
// with that row. Outside the list indexAt gives row -1, and the third entry has no text, so both
// hide the hint.
void CVcaTrackDlg::OnHintTimer()
{
    QAbstractItemView* list = m_pTrackType->view();
    const QPoint inView = list->viewport()->mapFromGlobal(QCursor::pos());
    const int item = list->indexAt(inView).row();
    const int top = m_pTrackType->y() + m_pTrackType->height();
    const int rowHeight = list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : 20;
    if (item == 0 || item == 1) {
        m_pHint->setText(RsText(item == 0 ? 2034 : 2035));
        m_pHint->setGeometry(m_pTrackType->x() + m_pTrackType->width(), top + rowHeight * item,
                             item == 0 ? 380 : 320, 20);
        m_pHint->show();
        m_pHint->raise();
    } else {
        m_pHint->hide();
    }
}

void CVcaTrackDlg::OnNumberEdit(QLineEdit* edit)
{
    if (m_bFilling)
        return;
    int lo = 0, hi = 0;
    if (edit == m_pAlarmDelay) {
        lo = 1;
        hi = 120;
    } else if (edit == m_pDuration) {
        hi = 300;
    } else {
        hi = m_nMaxZoom;
    }
    QString s = edit->text();
    const QSignalBlocker block(edit);
    // An emptied box becomes a selected "0", so the next key replaces it. In the alarm delay box
    // the 0 then falls below the lower limit and the code further down makes it 1.
    if (s.isEmpty()) {
        s = QStringLiteral("0");
        edit->setText(s);
        edit->selectAll();
    }
    // Looks for the first character that cannot stay: "12a" becomes "12". One point is let through
    // unless it leads, so "1.5" remains here and is refused by CheckNumberFields when saving.
    int bad = -1;
    bool seenPoint = false;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('.')) {
            if (i == 0 || seenPoint) {
                bad = i;
                break;
            }
            seenPoint = true;
        } else if (!s[i].isDigit()) {
            bad = i;
            break;
        }
    }
    if (bad >= 0) {
        s.remove(bad, 1);
        edit->setText(s);
        edit->setCursorPosition(qMax(1, bad));
        return;
    }
    const int v = LeadingInt(s);
    // Corrects while typing: 150 in the alarm delay box becomes 120. The inner qMax keeps the
    // upper bound from falling below the lower one, which qBound requires.
    const int clamped = qBound(lo, v, qMax(lo, hi));
    if (clamped != v) {
        edit->setText(QString::number(clamped));
        edit->selectAll();
    }
}

// Takes over the slider alone. The number boxes and check boxes are read in SaveTrackCfg, once the
// numbers have passed their checks.
void CVcaTrackDlg::TakeValues()
{
    m_struLocal.byZoomCoef = std::uint8_t(CoefOfSlider(m_pCoef->value()));
}

BOOL CVcaTrackDlg::CheckNumberFields()
{
    struct Field {
        QLineEdit* edit;
        int empty, notDigits;
    };
    // Each box has two messages, one for an empty text and one for a text with other characters.
    // The three boxes are checked for emptiness first, then for digits.
    const Field fields[] = {{m_pMaxZoom, 2291, 2293}, {m_pAlarmDelay, 559, 2294}, {m_pDuration, 2292, 2295}};
    for (const Field& f : fields)
        if (f.edit->text().isEmpty()) {
            AfxMessageBox(RsText(std::uint32_t(f.empty)));
            return FALSE;
        }
    for (const Field& f : fields)
        if (!AllDigits(f.edit->text())) {
            AfxMessageBox(RsText(std::uint32_t(f.notDigits)));
            return FALSE;
        }
    return TRUE;
}

BOOL CVcaTrackDlg::SuspendTracking()
{
    if (m_struLFCalib.byEnable == 0)
        return TRUE;
    // The record goes out with byEnable at 0 and the working copy is then set back to 1, so the
    // wanted state survives while the device stands still. If tracking is already off in the
    // working copy, nothing is sent.
    m_struLFCalib.byEnable = 0;
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_LF_CALIB, m_nChannel, &m_struLFCalib, kLFCalibSize))
        return FALSE;
    m_struLFCalib.byEnable = 1;
    m_byPending = 1;
    return TRUE;
}

// Writes record after record and stops at the first one refused; what was written before stays on
// the device. Most saved copies are replaced as soon as their record is accepted, so after a
// failure ResumeTrackCfg returns to what the device has taken.
BOOL CVcaTrackDlg::SaveTrackCfg()
{
    TakeValues();
    // A failure here is reported but does not stop the save; tracking is switched off once more at
    // the end.
    if (!SuspendTracking())
        AfxMessageBox(RsTextS(1997, DeviceErrorText()));
    if (!CheckNumberFields())
        return FALSE;
    const int delay = m_pAlarmDelay->text().toInt(), duration = m_pDuration->text().toInt(),
              maxZoom = m_pMaxZoom->text().toInt();
    // For scene tracking the delay box is disabled, so its value is not held against the operator.
    // A delay of 0 is then raised to 1 before the local record is written.
    if (m_struTrackMode.bySceneTrack != 1 && (delay < 1 || delay > 120)) {
        AfxMessageBox(RsText(2028));
        return FALSE;
    }
    if (duration < 0 || duration > 300) {
        AfxMessageBox(RsText(2029));
        return FALSE;
    }
    if (maxZoom < 0 || maxZoom > m_nMaxZoom) {
        AfxMessageBox(RsTextD(2269, m_nMaxZoom));
        return FALSE;
    }
    m_struLocal.wAlarmDelay = std::uint16_t(delay);
    m_struLocal.wTrackDuration = std::uint16_t(duration);
    m_struLocal.byDirPredict = m_pDirPredict->isChecked() ? 1 : 0;
    m_struLocal.byContinuous = m_pContinuous->isChecked() ? 1 : 0;
    m_struLocal.byMaxZoom = std::uint8_t(maxZoom);

    const std::int32_t u = m_lLoginID;
    const int c = m_nChannel;
    // OnTrackTypeChanged stores 0 or 1 in byTrackType, so a 2 read from the device lasts until the
    // operator picks a type. This branch then writes the patrol, the presets with their edited
    // names and the limit flags.
    if (m_struTrackMode.bySceneTrack == 0 && m_struLocal.byTrackType == 2) {
        if (!CollectCruiseRows())
            return FALSE;
        if (!ZOLT_SetPatrolTrack(u, c, 0, &m_struPatrol)) {
            AfxMessageBox(RsTextS(1998, DeviceErrorText()));
            return FALSE;
        }
        m_struPatrolSaved = m_struPatrol;
        for (int s = 1; s <= kDomeScenes; ++s) {
            VcaPtzPosition& scene = m_struPreset[std::size_t(s - 1)];
            SetSceneName(scene.szName, m_pNameEdit[std::size_t(s - 1)]->text());
            if (!ZOLT_SetPtzPosition(u, c, s, &scene)) {
                AfxMessageBox(RsText(2001));
                return FALSE;
            }
            m_struPresetSaved[std::size_t(s - 1)] = scene;
        }
        if (!SaveLimitFlags())
            return FALSE;
    } else if (m_struTrackMode.bySceneTrack == 1) {
        if (!CollectCruiseRows())
            return FALSE;
        if (!ZOLT_SetDVRConfig(u, ZOLT_SET_VCA_SCENECRUISE, c, &m_struSceneCruise, sizeof m_struSceneCruise)) {
            AfxMessageBox(RsTextS(2254, QString::number(ZOLT_GetLastError())));
            return FALSE;
        }
        m_struSceneCruiseSaved = m_struSceneCruise;
        if (!SaveLimitFlags())
            return FALSE;
        for (int s = 1; s <= kDomeScenes; ++s) {
            const std::size_t i = std::size_t(s - 1);
            VcaPositionRule rule = m_struRule[i];
            std::memcpy(reinterpret_cast<std::uint8_t*>(&rule) + kRuleSceneOffset, &m_struPosScene[i],
                        sizeof(VcaPtzPosition));
            // A rule is sent when its scene name differs from the saved one; this spares the
            // device writes of unchanged rules. The comparison covers the whole field, including
            // bytes behind the end of the text.
            if (std::memcmp(rule.SceneName, m_struRuleSaved[i].SceneName, sizeof rule.SceneName) == 0)
                continue;
            // A rule the dome did not take fails the save: what follows is not written.
            if (!ZOLT_SetPositionRule(u, c, s, &rule)) {
                AfxMessageBox(RsText(2178));
                return FALSE;
            }
            m_struRule[i] = m_struRuleSaved[i] = rule;
        }
    }
    if (m_struLocal.wAlarmDelay == 0 || m_struLocal.wAlarmDelay > 120)
        m_struLocal.wAlarmDelay = 1;
    if (!ZOLT_SetDVRConfig(u, ZOLT_SET_VCA_DOMELOCAL, c, &m_struLocal, sizeof m_struLocal)) {
        AfxMessageBox(RsTextS(1999, DeviceErrorText()));
        return FALSE;
    }
    m_struLocalSaved = m_struLocal;
    if (!ZOLT_SetTrackMode(u, c, &m_struTrackMode)) {
        AfxMessageBox(RsTextS(2000, DeviceErrorText()));
        return FALSE;
    }
    m_struTrackModeSaved = m_struTrackMode;
    // Tracking stays off on the device for as long as the page is in use. The check box goes into
    // both copies instead, and RestorePendingTracking sends it on leaving. With the box unchecked
    // that call finds 0 in the saved copy and just clears m_byPending.
    m_struLFCalib.byEnable = 0;
    if (!ZOLT_SetDVRConfig(u, ZOLT_SET_VCA_LF_CALIB, c, &m_struLFCalib, kLFCalibSize))
        return FALSE;
    m_struLFCalib.byEnable = m_struLFCalibSaved.byEnable = m_pEnable->isChecked() ? 1 : 0;
    m_byPending = 1;
    std::memcpy(m_nPosLimitSaved, m_nPosLimit, sizeof m_nPosLimit);
    std::memcpy(m_nPatrolLimitSaved, m_nPatrolLimit, sizeof m_nPatrolLimit);
    return TRUE;
}

// Undoes edits from the saved copies without reading the device again. SuspendTracking has to come
// after the copies are back, because it looks at the byEnable value they bring.
BOOL CVcaTrackDlg::ResumeTrackCfg(int)
{
    m_struLFCalib = m_struLFCalibSaved;
    m_struTrackMode = m_struTrackModeSaved;
    m_struLocal = m_struLocalSaved;
    m_struPatrol = m_struPatrolSaved;
    m_struPreset = m_struPresetSaved;
    m_struPosScene = m_struPosSceneSaved;
    m_struSceneCruise = m_struSceneCruiseSaved;
    std::memcpy(m_nPosLimit, m_nPosLimitSaved, sizeof m_nPosLimit);
    std::memcpy(m_nPatrolLimit, m_nPatrolLimitSaved, sizeof m_nPatrolLimit);
    SuspendTracking();
    LayoutControls();
    FillTrackPage();
    update();
    return TRUE;
}

BOOL CVcaTrackDlg::RestorePendingTracking()
{
    if (!m_byPending)
        return TRUE;
    // With tracking not wanted, or without a login to send it to, there is nothing to put back and
    // the mark is dropped.
    if (m_struLFCalibSaved.byEnable == 0 || m_lLoginID < 0) {
        m_byPending = 0;
        return TRUE;
    }
    // Built on a copy, so the working record is not changed. The calibration request is cleared in
    // it, as this write should do no more than switch tracking on.
    VcaLFCalib on = m_struLFCalib;
    on.byEnable = m_struLFCalibSaved.byEnable;
    on.byZoomCalib = 0;
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_LF_CALIB, m_nChannel, &on, kLFCalibSize)) {
        // Still held back: the next leave or the tear-down tries again.
        AfxMessageBox(QStringLiteral("恢复球机智能跟踪失败(%1)").arg(DeviceErrorText()));
        return FALSE;
    }
    m_byPending = 0;
    return TRUE;
}

void CVcaTrackDlg::SavePendingTrackCalib()
{
    RestorePendingTracking();
}

void CVcaTrackDlg::ShowPage(bool show)
{
    // Counterpart of the restore on hiding: coming back to the page switches tracking off again.
    // It is skipped while m_byPending is set, as after InitTrackCfg has just done it. byEnable is
    // copied from the saved record first because SuspendTracking does nothing when it finds 0.
    if (show && m_lLoginID >= 0 && !m_byPending && m_struLFCalibSaved.byEnable) {
        m_struLFCalib.byEnable = m_struLFCalibSaved.byEnable;
        if (!SuspendTracking())
            AfxMessageBox(RsTextS(1997, DeviceErrorText()));
    } else if (!show && m_byPending) {
        RestorePendingTracking();
    }
    CChanPage::ShowPage(show);
}

void CVcaTrackDlg::OnBnClickedZoomCalib()
{
    // Sends the calibration request with tracking off. Both bytes are put back afterwards whether
    // or not the device agreed, so that a later write of this record does not start another
    // calibration.
    m_struLFCalib.byEnable = 0;
    m_struLFCalib.byZoomCalib = 1;
    if (ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_LF_CALIB, m_nChannel, &m_struLFCalib, kLFCalibSize))
        AfxMessageBox(RsText(2027));
    else
        AfxMessageBox(RsTextS(2026, SdkErrorText(ZOLT_GetLastError())));
    m_struLFCalib.byZoomCalib = 0;
    m_struLFCalib.byEnable = m_struLFCalibSaved.byEnable;
}

void CVcaTrackDlg::StartRealPlay()
{
    if (m_lLoginID < 0 || m_lRealHandle >= 0)
        return;
    ZOLT_CLIENTINFO client{};
    client.lChannel = m_nChannel;
    client.hPlayWnd = m_pView->GetHwnd();
    client.sMultiCastIP = "";
    m_lRealHandle = ZOLT_RealPlay_V30(m_lLoginID, &client, nullptr, nullptr, 1);
    // A decoder can begin only at a key frame, so asking for one lets the picture appear without
    // waiting for the next regular one.
    ZOLT_MakeKeyFrame(m_lLoginID, m_nChannel);
    if (m_lRealHandle < 0)
        AfxMessageBox(RsText(1575));
    else
        m_bRealPlay = true;
}

void CVcaTrackDlg::StopRealPlay()
{
    if (m_lRealHandle < 0)
        return;
    // On failure the handle is kept, so a later call can try again; until then StartRealPlay does
    // nothing, because it sees a stream still open.
    if (!ZOLT_StopRealPlay(m_lRealHandle)) {
        AfxMessageBox(RsText(1875) + DeviceErrorText());
        return;
    }
    m_lRealHandle = -1;
    m_bRealPlay = false;
    m_pView->update();
}

bool CVcaTrackDlg::CheckTrackTypeSaved()
{
    // Compares scene tracking on or off, nothing else. A change between the second and third
    // entries passes, since both store 0 in bySceneTrack.
    if (m_struTrackMode.bySceneTrack == m_struTrackModeSaved.bySceneTrack)
        return true;
    AfxMessageBox(RsText(2296));
    return false;
}

void CVcaTrackDlg::paintEvent(QPaintEvent* e)
{
    CChanPage::paintEvent(e);
    QPainter p(this);
    p.setPen(RsColor(m_wndInfo.crText));
    // Frames around the visible header cells and each row's visible cells.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const int id = RsGetCtrlId(w);
        const bool gridCell = (id >= 1554 && id <= 1554) || id == 1565 || id == 1650 || id == 1586 || id == 1587 ||
                              id == 1349 || (id >= 1622 && id <= 1631) || (id >= 1566 && id <= 1585) ||
                              (id >= 1352 && id <= 1361) || (id >= 1588 && id <= 1617) || (id >= 1651 && id <= 1660);
        // Cells of the tab not on show get no frame. drawRect covers one pixel more than the
        // rectangle's width, so a cell at x = 24, 97 wide, gets lines at 23 and 121, just outside
        // its pixels 24..120. With rows 22 apart and 21 high, the bottom line of one row is the
        // top line of the next.
        if (gridCell && w->isVisibleTo(this))
            p.drawRect(w->geometry().adjusted(-1, -1, 0, 0));
    }
}
