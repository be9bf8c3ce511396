/*
 * Lets the operator draw figures over live video, enter the camera's height, angle and horizon,
 * save the calibration and check it with measured lines. Edits, tools and clicks change one
 * working block, m_calib, while m_calibBak keeps the state to compare with before a save and to go
 * back to. Points are stored as fractions of the picture and become pixels for hit tests and
 * drawing. The compute button saves, reads back, shows the result and sets m_bVerify, which turns
 * the entry helpers to separate check arrays.
 */
#include "CamCalibrateDlg.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "Predicates.h"
#include "RsSkin.h"

#include "telvane.h"

#include <vplat/pixel.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>
#include <cstring>

using namespace calib;

namespace {

const QColor kRed(255, 0, 0), kYellow(255, 255, 0), kAzure(0, 128, 255);

// Equal end points mark an entry as not drawn. The exact float comparison is enough, because a
// cleared entry has zeros at both ends and a first click assigns one value to both.
bool SamePoint(const VcaPoint& a, const VcaPoint& b)
{
    return a.fX == b.fX && a.fY == b.fY;
}

// Removes one offending character per call: an empty text becomes "0"; a leading or second '.',
// else the first character that is neither digit nor '.'. False when the text was clean.
bool FilterNumberText(QString& t)
{
    if (t.isEmpty()) {
        t = QStringLiteral("0");
        return true;
    }
    if (t[0] == QLatin1Char('.')) {
        t.remove(0, 1);
        return true;
    }
    // The second point goes and the first stays, so "1.2.3" becomes "1.23".
    const int dot = t.indexOf(QLatin1Char('.'));
    const int second = dot >= 0 ? t.indexOf(QLatin1Char('.'), dot + 1) : -1;
    if (second >= 0) {
        t.remove(second, 1);
        return true;
    }
    // Signs and exponent letters fall here too: "-5" becomes "5", and "1a2b" needs two calls to
    // become "12".
    for (int i = 0; i < t.size(); ++i)
        if (!t[i].isDigit() && t[i] != QLatin1Char('.')) {
            t.remove(i, 1);
            return true;
        }
    return false;
}

QString Num(float v)
{
    return QString::number(double(v), 'g', 7);
}

} // namespace

// ---- video control ----

CCalibVideo::CCalibVideo(QWidget* page, std::function<void(QEvent::Type, QPoint)> mouse)
    : CReelView(page)
    , m_mouse(std::move(mouse))
{
    // A figure follows the pointer between two clicks with no button held, and the cursor changes
    // over the horizon, so moves must arrive without a pressed button.
    setMouseTracking(true);
}

void CCalibVideo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_mouse(QEvent::MouseButtonPress, e->position().toPoint());
}

void CCalibVideo::mouseMoveEvent(QMouseEvent* e)
{
    m_mouse(QEvent::MouseMove, e->position().toPoint());
}

void CCalibVideo::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_mouse(QEvent::MouseButtonRelease, e->position().toPoint());
}

// ---- result box ----

CCamCalResultShowDlg::CCamCalResultShowDlg(QWidget* parent)
    : CCustomDrawDlg(1174, parent)
{
    resize(275, ClientTop() + 124);
    for (auto [id, y] : {std::pair{1579, 11}, std::pair{1580, 37}, std::pair{1581, 63}}) {
        auto* l = new QLabel(this);
        RsSetCtrlId(l, id);
        l->setGeometry(62, ClientTop() + y, 200, 16);
    }
    auto* ok = new CXPButton(this);
    RsSetCtrlId(ok, 1);
    ok->setGeometry(100, ClientTop() + 90, 75, 22);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Only stores the values. It must run before the dialog is initialised, since OnInitDialog formats
// the labels and sets the background from these members once.
void CCamCalResultShowDlg::SetResult(float height, float angle, float horizon, unsigned background)
{
    m_fHeight = height;
    m_fAngle = angle;
    m_fHorizon = horizon;
    m_crBk = background;
}

QString CCamCalResultShowDlg::LabelText(int id) const
{
    auto* l = RsFindCtrl<QLabel>(this, id);
    return l ? l->text() : QString();
}

bool CCamCalResultShowDlg::OnInitDialog()
{
    CCustomDrawDlg::OnInitDialog();
    SetTitle(RsText(2172));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, RsColor(m_crBk));
    setPalette(pal);
    // The resource texts 2173 to 2175 are used as printf formats with one double each, so any
    // change to them must keep a matching floating-point placeholder.
    RsFindCtrl<QLabel>(this, 1579)->setText(QString::asprintf(RsText(2173).toUtf8().constData(), double(m_fHeight)));
    RsFindCtrl<QLabel>(this, 1580)->setText(QString::asprintf(RsText(2174).toUtf8().constData(), double(m_fAngle)));
    RsFindCtrl<QLabel>(this, 1581)->setText(QString::asprintf(RsText(2175).toUtf8().constData(), double(m_fHorizon)));
    RsFindCtrl<QPushButton>(this, 1)->setText(RsText(65));
    return true;
}

// ---- page ----

CCamCalibrateDlg::CCamCalibrateDlg()
    : CChanPage(1115, 0)
    , m_live(nullptr, [this](QPainter& p) { DrawCalibOverlay(p); }, [this] { RefreshControls(); })
{
    setFocusPolicy(Qt::StrongFocus);
    m_pEnable = new QCheckBox(RsText(2124), this);
    RsSetCtrlId(m_pEnable, IDC_ENABLE);
    auto* cap1 = new CGradualStatic(this);
    RsSetCtrlId(cap1, 1565);
    cap1->SetCaptionText(RsText(2125));
    // The arrays run in parallel: index 0 is the height, 1 the angle and 2 the horizon. The same
    // index is used by m_pSource, m_pValue, m_pHint and the three source bytes of the block.
    const int labels[3] = {2123, 2126, 2127}, labelIds[3] = {1566, 1567, 1568}, combos[3] = {1562, 1563, 1564},
              edits[3] = {1350, 1351, 1352}, units[3] = {1577, 1582, 1578}, hints[3] = {1583, 1584, 1585};
    const char* unitText[3] = {"m", "°", "%"};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(RsText(std::uint32_t(labels[i])), this);
        RsSetCtrlId(l, labelIds[i]);
        m_pSource[i] = new QComboBox(this);
        RsSetCtrlId(m_pSource[i], combos[i]);
        m_pSource[i]->addItems({RsText(2132), RsText(2133)});
        m_pValue[i] = new QLineEdit(this);
        RsSetCtrlId(m_pValue[i], edits[i]);
        m_pValue[i]->setMaxLength(8);
        auto* u = new QLabel(QString::fromUtf8(unitText[i]), this);
        RsSetCtrlId(u, units[i]);
        m_pHint[i] = new QLabel(this);
        RsSetCtrlId(m_pHint[i], hints[i]);
        m_pHint[i]->setStyleSheet(QStringLiteral("color: rgb(96, 96, 96)"));
        // The activated signal comes from a choice by the user, not from setCurrentIndex, so
        // filling the boxes after a read does not run this. The typed values are stored first,
        // because ValuesToControls rewrites the edits from the block at the end.
        connect(m_pSource[i], &QComboBox::activated, this, [this] {
            ControlsToValues();
            SetCurTool(TOOL_NONE);
            RefreshControls();
            ValuesToControls();
        });
        connect(m_pValue[i], &QLineEdit::textChanged, this, [this, i] { OnValueEdited(i); });
    }
    auto* cap2 = new CGradualStatic(this);
    RsSetCtrlId(cap2, 1537);
    cap2->SetCaptionText(RsText(2128));
    m_pVideo = new CCalibVideo(this, [this](QEvent::Type t, QPoint pt) { OnVideoMouse(t, pt); });
    RsSetCtrlId(m_pVideo, IDC_VIDEO);
    m_live.SetView(m_pVideo);
    m_pLengthLabel = new QLabel(RsText(2146), this);
    RsSetCtrlId(m_pLengthLabel, 1573);
    m_pLength = new QLineEdit(this);
    RsSetCtrlId(m_pLength, IDC_LENGTH);
    m_pLength->setMaxLength(8);
    auto* lu = new QLabel(QStringLiteral("m"), this);
    RsSetCtrlId(lu, 1579);
    m_pHintIcon = new QLabel(QStringLiteral("ⓘ"), this);
    RsSetCtrlId(m_pHintIcon, 1587);
    m_pToolHint = new QLabel(RsText(2129), this);
    RsSetCtrlId(m_pToolHint, 1571);
    m_pToolHint->setWordWrap(true);
    m_pToolHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pToolHint->setStyleSheet(QStringLiteral("color: rgb(96, 96, 96)"));
    const struct {
        int tool, id, text;
    } tools[] = {{TOOL_SELECT, IDC_SELECT, 769},   {TOOL_DELETE, IDC_DELETE, 828},   {TOOL_HLINE, IDC_HLINE, 2139},
                 {TOOL_VLINE, IDC_VLINE, 2140},    {TOOL_INDOOR, IDC_INDOOR, 2386},  {TOOL_COMPUTE, IDC_COMPUTE, 2141},
                 {TOOL_VCHECK, IDC_VCHECK, 2143},  {TOOL_HCHECK, IDC_HCHECK, 2142}};
    for (const auto& t : tools) {
        auto* b = new QPushButton(RsText(std::uint32_t(t.text)).left(2), this);
        RsSetCtrlId(b, t.id);
        b->setToolTip(RsText(std::uint32_t(t.text)));
        b->setCheckable(true);
        QFont f = b->font();
        f.setPixelSize(10);
        b->setFont(f);
        m_pTools[t.tool] = b;
        const int tool = t.tool;
        // The buttons are checkable and Qt flips one before this runs. SetCurTool then sets the
        // check marks again, so pressing the current drawing tool a second time leaves it checked.
        connect(b, &QPushButton::clicked, this, [this, tool] {
            if (tool == TOOL_DELETE)
                OnBnClickedDelete();
            else if (tool == TOOL_COMPUTE)
                OnBnClickedBtnCompute();
            else
                OnToolButton(tool);
        });
    }
    m_pPlay = new CXPButton(RsText(96), this);
    RsSetCtrlId(m_pPlay, IDC_PLAY);
    connect(m_pPlay, &QPushButton::clicked, this, &CCamCalibrateDlg::OnBnClickedBtnPlay);
    connect(m_pEnable, &QCheckBox::clicked, this, &CCamCalibrateDlg::OnBnClickedChkEnable);
    connect(m_pLength, &QLineEdit::textChanged, this, &CCamCalibrateDlg::OnLengthEdited);
    // Line tools show until a block has been read; ReadCalibCfg then chooses between them and the
    // indoor tool by the mode of the block.
    m_pTools[TOOL_INDOOR]->hide();
}

CCamCalibrateDlg::~CCamCalibrateDlg()
{
    // The callbacks given to m_live capture this page, so the stream is stopped while the page and
    // its controls still exist.
    m_live.Stop();
}

BOOL CCamCalibrateDlg::CreateCalibWnd(const CCreateWndInfo* info)
{
    if (!CreatePage(info))
        return FALSE;
    LayoutControls();
    return TRUE;
}

// Places the controls by fractions of the page size, while the video keeps its fixed size. With a
// width of 900, x0 is 30, the source lists stand at 150, the edits at 270 with a width of 100, and
// the units at 380.
void CCamCalibrateDlg::LayoutControls()
{
    const int W = width(), H = height();
    const int x0 = W / 30;
    int y = 0;
    m_pEnable->setGeometry(x0, y, 4 * W / 15, H / 25);
    y += 4 * H / 75;
    RsFindCtrl<QWidget>(this, 1565)->setGeometry(x0, y, 14 * W / 15, 20);
    y += 4 * H / 75;
    const int labelIds[3] = {1566, 1567, 1568}, units[3] = {1577, 1582, 1578};
    for (int i = 0; i < 3; ++i) {
        if (i)
            y += H / 25;
        RsFindCtrl<QWidget>(this, labelIds[i])->setGeometry(x0, y, i ? 4 * W / 15 : 2 * W / 15, H / 30);
        m_pSource[i]->setGeometry(x0 + 2 * W / 15, y - 4, W / 9, H / 30);
        m_pValue[i]->setGeometry(x0 + 4 * W / 15, y - 4, W / 9, H / 30);
        const int x1 = x0 + 4 * W / 15 + W / 9 + W / 90;
        RsFindCtrl<QWidget>(this, units[i])->setGeometry(x1, y, W / 45, H / 30);
        m_pHint[i]->setGeometry(x1 + W / 45, y - 2, W / 2, H / 30);
    }
    y += H / 25 + 8;
    RsFindCtrl<QWidget>(this, 1537)->setGeometry(x0, y, 14 * W / 15, 20);
    y += H / 25 + 5;
    m_pVideo->setGeometry(x0 + 99, y, kVideoW, kVideoH);
    const int xa = x0 + 5, xb = x0 + 47;
    auto at = [](QWidget* w, int x, int yy) { w->setGeometry(x, yy, 32, 32); };
    at(m_pTools[TOOL_SELECT], xa, y);
    at(m_pTools[TOOL_DELETE], xb, y);
    at(m_pTools[TOOL_HLINE], xa, y + 40);
    // Shares its place with the horizontal line tool; ReadCalibCfg shows one or the other, not
    // both.
    at(m_pTools[TOOL_INDOOR], xa, y + 40);
    at(m_pTools[TOOL_VLINE], xb, y + 40);
    at(m_pTools[TOOL_COMPUTE], xa, y + 85);
    at(m_pTools[TOOL_VCHECK], xa, y + 130);
    at(m_pTools[TOOL_HCHECK], xb, y + 130);
    m_pPlay->setGeometry(xa + 2, y + kVideoH - 27, 72, 27);
    m_pHintIcon->setGeometry(xa + 94, y + 370, 40, 40);
    m_pToolHint->setGeometry(xa + 148, y + 370, 440, H / 10);
    const int right = m_pVideo->geometry().right() + 1;
    m_pLengthLabel->setGeometry(right + 20, y, W / 5, H / 30);
    m_pLength->setGeometry(right + 20, y + W / 35, 100, H / 30);
    RsFindCtrl<QWidget>(this, 1579)->setGeometry(right + 123, y + W / 35, 20, H / 30);
}

void CCamCalibrateDlg::SetStreamSrcCfg(std::uint8_t* cfg)
{
    m_pStreamSrcCfg = cfg;
    m_live.SetStreamSrcCfg(cfg);
}

// Binds the page and the stream to a channel, drops the state of the former one and reads the
// block. The result of the read is not passed on: after a failed read this still returns TRUE, and
// m_bReadOk holds back a later save.
BOOL CCamCalibrateDlg::InitCalibCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (!dev)
        return FALSE;
    BindPage(login, channel, dev);
    m_live.Bind(login, channel, dev->byDVRType);
    m_nTool = m_nPrevTool = TOOL_NONE;
    m_bNewFigure = false;
    m_nSelected = -1;
    m_nCurSlot = -1;
    ReadCalibCfg(false);
    RefreshControls();
    setFocus();
    ValuesToControls();
    return TRUE;
}

// Fills the block, its backup, the enable box and the source lists from the device. The value
// edits are not touched, so callers follow up with ValuesToControls.
BOOL CCamCalibrateDlg::ReadCalibCfg(bool keep)
{
    if (m_lLoginID < 0)
        return FALSE;
    m_pEnable->setChecked(false);
    for (QComboBox* c : m_pSource)
        c->setCurrentIndex(0);
    ShowLength(0);
    if (!keep) {
        m_calib = VcaCalibration{};
        m_calibBak = VcaCalibration{};
    }
    VcaCalibration got{};
    std::uint32_t error = 0;
    if (!Read(m_lLoginID, m_nChannel, m_devInfo.byDVRType, got, error)) {
        AfxMessageBox(QString(RsText(2154)).replace(QLatin1String("%d"), QString::number(error)));
        m_calib = VcaCalibration{};
        m_calib.byMode = 2;
        m_calibBak = m_calib;
        // Nothing was read: a save must not write this empty block over the device's calibration.
        m_bReadOk = false;
        m_byCalibMode = 2;
        return FALSE;
    }
    m_bReadOk = true;
    m_calib = got;
    m_calibBak = got;
    m_byCalibMode = m_calib.byMode;
    m_pEnable->setChecked(m_calib.byEnable != 0);
    // The source bytes are looked up by device type here, while the visible tools below follow the
    // mode byte in the block.
    const int src = IsIndoorType(m_devInfo.byDVRType) ? kIndoorSources : kLineSources;
    for (int i = 0; i < 3; ++i)
        m_pSource[i]->setCurrentIndex(Bytes(m_calib)[src + i] ? 1 : 0);
    const bool lines = m_calib.byMode == 2;
    m_pTools[TOOL_HLINE]->setVisible(lines);
    m_pTools[TOOL_VLINE]->setVisible(lines);
    m_pTools[TOOL_INDOOR]->setVisible(!lines);
    return TRUE;
}

void CCamCalibrateDlg::ShowCalibWnd(bool show)
{
    setVisible(show);
    if (show) {
        if (m_pEnable->isChecked()) {
            // PlayOrPause is a toggle, so the stream is stopped first; otherwise showing a page
            // that already plays could pause it.
            m_live.Stop();
            OnBnClickedBtnPlay();
        }
        m_pEnable->setFocus();
    } else {
        SetCurTool(TOOL_NONE);
        m_live.Stop();
    }
    RefreshControls();
    ValuesToControls();
}

void CCamCalibrateDlg::StopRealPlay()
{
    SetCurTool(TOOL_NONE);
    m_live.Stop();
}

void CCamCalibrateDlg::ValuesToControls()
{
    // setText raises textChanged, and without this flag each fill would come back through
    // OnValueEdited as if the user had typed it, with its clamping and focus changes.
    m_bFilling = true;
    const int m = Mode();
    m_pValue[0]->setText(Num(GetF(m_calib, HeightAt(m))));
    m_pValue[1]->setText(Num(GetF(m_calib, AngleAt(m))));
    m_pValue[2]->setText(Num(GetF(m_calib, HorizonAt(m))));
    m_bFilling = false;
}

// Stores the three edits at the places of the current mode. A text that is no number leaves the
// stored value alone, and no range is applied here; that is left to OnValueEdited and the checks
// before a save.
void CCamCalibrateDlg::ControlsToValues()
{
    const int m = Mode();
    const int at[3] = {HeightAt(m), AngleAt(m), HorizonAt(m)};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const float v = m_pValue[i]->text().toFloat(&ok);
        if (ok)
            SetF(m_calib, at[i], v);
    }
}

// Index 1 means the operator gives the value, index 0 that it is left to the device. This matches
// the source byte, which is 1 for a given value.
bool CCamCalibrateDlg::Entered(int i) const
{
    return m_pSource[i]->currentIndex() == 1;
}

bool CCamCalibrateDlg::AllEntered() const
{
    return Entered(0) && Entered(1) && Entered(2);
}

// Sets the controls from the playing state and the source lists. It also ends verification, so
// code that turns m_bVerify on must do so after the last call of this and set the controls itself,
// as OnBnClickedBtnCompute does.
void CCamCalibrateDlg::RefreshControls()
{
    const bool playing = m_live.IsPlaying();
    const bool all = AllEntered();
    for (int i = 0; i < 3; ++i) {
        m_pSource[i]->setEnabled(playing);
        m_pValue[i]->setEnabled(playing && Entered(i));
    }
    // Figures serve to find values left to the device. Once all three are given there is nothing
    // to find, so drawing, selecting and deleting are switched off.
    for (int t : {TOOL_SELECT, TOOL_DELETE, TOOL_HLINE, TOOL_VLINE, TOOL_INDOOR})
        m_pTools[t]->setEnabled(playing && !all);
    m_pLength->setEnabled(playing && !all);
    m_pTools[TOOL_COMPUTE]->setEnabled(playing);
    m_pPlay->setEnabled(playing);
    m_pTools[TOOL_VCHECK]->setEnabled(false);
    m_pTools[TOOL_HCHECK]->setEnabled(false);
    m_bVerify = false;
    // The play button shows what pressing it does.
    const bool showPause = playing && !m_live.IsPaused();
    m_pPlay->setText(RsText(showPause ? 578 : 96));
    m_pPlay->setToolTip(m_pPlay->text());
    UpdateHints();
}

void CCamCalibrateDlg::UpdateHints()
{
    m_pHint[0]->setText(RsText(Entered(0) ? 2297 : 2298));
    m_pHint[1]->setText(RsText(Entered(1) ? 2299 : 2300));
    m_pHint[2]->setText(RsText(Entered(2) ? 2301 : 2302));
    const bool server = m_devInfo.byDVRType == 124;
    m_pHintIcon->setVisible(!server);
    m_pToolHint->setVisible(!server);
    int text = 0;
    switch (m_nTool) {
    case TOOL_SELECT: text = 2147; break;
    case TOOL_DELETE: text = 2148; break;
    case TOOL_HLINE: text = 2149; break;
    case TOOL_VLINE: text = 2150; break;
    case TOOL_VCHECK: text = 2152; break;
    case TOOL_HCHECK: text = 2151; break;
    case TOOL_INDOOR: text = 2389; break;
    // Returns before the text is set, so the hint of the former tool stays on show.
    case TOOL_COMPUTE: return;
    default: text = Mode() == 3 ? 2388 : 2153; break;
    }
    m_pToolHint->setText(RsText(std::uint32_t(text)));
}

// Makes `tool` current: the old button is unchecked, the new one checked, and a pending select-all
// is dropped. Code that needs m_bSelectAll must read it before calling this. It does not touch
// m_nCurSlot or m_bNewFigure, so an open figure is not closed here.
void CCamCalibrateDlg::SetCurTool(int tool)
{
    if (m_nTool > TOOL_NONE && m_nTool < TOOL_PLAY && m_pTools[m_nTool])
        m_pTools[m_nTool]->setChecked(false);
    m_nPrevTool = m_nTool;
    m_nTool = tool;
    // TOOL_DELETE is left out because it acts at once and does not wait for clicks in the video.
    if (tool > TOOL_NONE && tool < TOOL_PLAY && tool != TOOL_DELETE && m_pTools[tool])
        m_pTools[tool]->setChecked(true);
    m_bSelectAll = false;
    UpdateHints();
}

void CCamCalibrateDlg::OnBnClickedChkEnable()
{
    // Playing refills the edits from the block, so what was typed is stored first.
    ControlsToValues();
    SetCurTool(TOOL_NONE);
    if (m_pEnable->isChecked())
        OnBnClickedBtnPlay();
    else
        m_live.Stop();
    RefreshControls();
}

void CCamCalibrateDlg::OnBnClickedBtnPlay()
{
    m_live.PlayOrPause();
    // Set directly and not through SetCurTool, so the check marks and the hint stay as they are.
    // While this tool is current, clicks in the video draw nothing.
    if (m_live.IsPlaying() && !m_live.IsPaused())
        m_nTool = TOOL_PLAY;
    ValuesToControls();
}

// ---- entries ----

int CCamCalibrateDlg::Capacity() const
{
    // Upper bound for every slot index: 20 check lines, 5 indoor groups or 8 lines. It changes
    // with m_bVerify, so an index kept across a switch must be tested again or reset.
    return m_bVerify ? kMaxChecks : (Mode() == 3 ? kMaxGroups : kMaxLines);
}

// Gives the line of slot `i` from the store that is active now: check arrays during verification,
// else the block, read as groups in mode 3 and as lines otherwise. The caller must keep `i` below
// Capacity(), as nothing is tested here.
VcaCalibLine CCamCalibrateDlg::EntryLine(int i) const
{
    if (m_bVerify)
        return Mode() == 3 ? m_checkGroups[i].Line : m_checkLines[i];
    return Mode() == 3 ? Group(m_calib, i).Line : Line(m_calib, i);
}

void CCamCalibrateDlg::SetEntryLine(int i, const VcaCalibLine& l)
{
    if (m_bVerify) {
        if (Mode() == 3)
            m_checkGroups[i].Line = l;
        else
            m_checkLines[i] = l;
    } else if (Mode() == 3) {
        // The group is read, changed and written back whole, so its target box survives a change
        // of the height line.
        VcaIndoorCalib g = Group(m_calib, i);
        g.Line = l;
        SetGroup(m_calib, i, g);
    } else {
        SetLine(m_calib, i, l);
    }
}

void CCamCalibrateDlg::ClearEntry(int i)
{
    if (m_bVerify) {
        m_checkLines[i] = VcaCalibLine{};
        m_checkGroups[i] = VcaIndoorCalib{};
    } else if (Mode() == 3) {
        SetGroup(m_calib, i, VcaIndoorCalib{});
    } else {
        SetLine(m_calib, i, VcaCalibLine{});
    }
}

// A usable entry has both an extent and a length. A figure drawn without a length is not in use,
// although UsedCount counts it; CheckLineCalibCfg and CheckIndoorCalibCfg rely on this difference
// to find figures that still lack their length.
bool CCamCalibrateDlg::InUse(int i) const
{
    const VcaCalibLine l = EntryLine(i);
    return !SamePoint(l.Start, l.End) && l.fLength != 0.f;
}

// Returns the first slot not in use and clears it, or -1 when all are taken. Since a figure
// without a length is not in use, starting another figure can wipe it.
int CCamCalibrateDlg::FreeSlot()
{
    for (int i = 0; i < Capacity(); ++i)
        if (!InUse(i)) {
            ClearEntry(i);
            return i;
        }
    return -1;
}

// Counts the drawn figures by their end points alone, with or without a length. For slots 0, 2 and
// 3 drawn it gives 3, so the count need not equal the last index plus one.
int CCamCalibrateDlg::UsedCount() const
{
    int n = 0;
    for (int i = 0; i < Capacity(); ++i) {
        const VcaCalibLine l = EntryLine(i);
        if (!SamePoint(l.Start, l.End))
            ++n;
    }
    return n;
}

void CCamCalibrateDlg::UpdateCount()
{
    // Check lines live outside the block and must not change the count that is sent to the device.
    if (!m_bVerify)
        SetCount(m_calib, std::uint32_t(UsedCount()));
}

void CCamCalibrateDlg::ShowLength(float v)
{
    m_bFilling = true;
    m_pLength->setText(Num(v));
    m_bFilling = false;
}

// Makes slot `i` both the highlighted entry and the target of the length edit; -1 clears both. The
// length is shown through ShowLength, so the display does not write back into the entry.
void CCamCalibrateDlg::SelectEntry(int i)
{
    m_nSelected = i;
    m_nCurSlot = i;
    if (i < 0) {
        ShowLength(0);
        return;
    }
    const VcaCalibLine l = EntryLine(i);
    ShowLength(l.fLength);
    if (Mode() == 2)
        m_pLengthLabel->setText(RsText(l.byType == 1 ? 2146 : 2130));
}

void CCamCalibrateDlg::OnToolButton(int tool)
{
    if (tool == TOOL_SELECT) {
        SetCurTool(TOOL_SELECT);
        return;
    }
    StartFigure(tool);
}

// Switches to a drawing tool and reserves a slot for its figure. Nothing is drawn until the first
// click; m_bNewFigure tells OnVideoMouse that this click sets the start.
void CCamCalibrateDlg::StartFigure(int tool)
{
    SetCurTool(tool);
    if (Mode() == 2 && tool != TOOL_INDOOR)
        m_pLengthLabel->setText(RsText(tool == TOOL_HLINE || tool == TOOL_HCHECK ? 2146 : 2130));
    else
        m_pLengthLabel->setText(RsText(2130));
    const int slot = FreeSlot();
    if (slot < 0) {
        const int full = m_bVerify ? 2145 : (Mode() == 3 ? 2387 : 2144);
        if (Mode() == 2 || tool != TOOL_INDOOR)
            SetCurTool(TOOL_NONE);
        AfxMessageBox(RsText(std::uint32_t(full)));
        return;
    }
    VcaCalibLine l{};
    // The reserved entry gets only its type. Its end points are equal, so it still counts as free,
    // and choosing another tool before a click simply takes the same slot again.
    l.byType = (tool == TOOL_HLINE || tool == TOOL_HCHECK) ? 1 : 0;
    SetEntryLine(slot, l);
    m_nCurSlot = slot;
    ShowLength(0);
    m_bNewFigure = true;
}

void CCamCalibrateDlg::OnBnClickedDelete()
{
    // Read first, because SetCurTool clears the flag.
    const bool all = m_bSelectAll;
    SetCurTool(TOOL_DELETE);
    if (all) {
        // During verification Capacity and ClearEntry refer to the check arrays, so select-all and
        // delete then leave the calibration figures alone.
        for (int i = 0; i < Capacity(); ++i)
            ClearEntry(i);
    } else if (m_nSelected >= 0 && m_nSelected < Capacity()) {
        ClearEntry(m_nSelected);
    }
    // The count is recounted from the entries: a lowered count could wrap below zero.
    UpdateCount();
    ShowLength(0);
    m_nSelected = -1;
    m_bSelectAll = false;
    update();
    m_pVideo->update();
}

// ---- mouse ----

bool CCamCalibrateDlg::HitTestLine(QPoint s, QPoint e, QPoint p) const
{
    // The box keeps points beyond the ends out and narrows the test below. For a horizontal line
    // at y 0 it admits rows -2 to 1.
    const int left = std::min(s.x(), e.x() - 2), right = std::max(s.x(), e.x() + 2);
    const int top = std::min(s.y(), e.y() - 2), bottom = std::max(s.y(), e.y() + 2);
    if (p.x() < left || p.x() >= right || p.y() < top || p.y() >= bottom)
        return false;
    auto d = [](QPoint a, QPoint b) { return std::hypot(double(a.x() - b.x()), double(a.y() - b.y())); };
    // A point on the line has distances to both ends that add up to its length; one pixel more is
    // allowed. Halfway along a 100-pixel line that alone would admit a point 7 pixels off (100.98
    // in sum), which is why the box above is needed for flat and upright lines.
    return d(p, s) + d(p, e) - d(e, s) <= 1.0;
}

// Tells whether row `y` is on a horizon the user may drag. It must be a given value, with no line
// tool active, no figure waiting for its first click and no verification.
bool CCamCalibrateDlg::HitTestHorizon(int y) const
{
    if (!Entered(2) || m_nTool == TOOL_HLINE || m_nTool == TOOL_VLINE || m_nTool == TOOL_HCHECK ||
        m_nTool == TOOL_VCHECK || m_bNewFigure || m_bVerify)
        return false;
    const float cap = Mode() == 3 ? 5000.f : 100.f;
    // The row becomes a whole percent counted from the bottom, so a horizon of 30 is caught at 29,
    // 30 and 31. In line mode a value above 100 is taken as 100 and stays within reach at the top
    // edge; in indoor mode a value above 101 cannot be hit, as no row gives more than 100.
    return std::abs(100 - (y * 100 / kVideoH) - std::min(Horizon(), cap)) <= 1.f;
}

// Handles all mouse input in the video. A figure takes two clicks: the first sets the start, moves
// stretch it and the second completes it. The horizon is different, as it is dragged with the
// button held. OnOutsideClick also calls this with a made-up press to close an open figure.
void CCamCalibrateDlg::OnVideoMouse(QEvent::Type type, QPoint pt)
{
    // During a grab the pointer may leave the video. Clamping keeps stored fractions between 0 and
    // 1, both included.
    const int px = std::clamp(pt.x(), 0, kVideoW), py = std::clamp(pt.y(), 0, kVideoH);
    const float x = float(px) / kVideoW, y = float(py) / kVideoH;
    const bool checks = m_nTool == TOOL_HCHECK || m_nTool == TOOL_VCHECK;
    // Check lines are kept on the ground: a point at or above this height is moved down to it.
    // With a horizon of 30 the limit is 1 - 0.30 + 0.02 = 0.72, so a click at 0.5 is stored as
    // 0.72.
    const float ground = 1.f - Horizon() / 100.f + 0.02f;
    auto groundY = [&](float v) { return checks && v <= ground ? ground : v; };
    // A release ends a horizon drag and nothing else, since figures and end points are placed by
    // clicks.
    if (type == QEvent::MouseButtonRelease) {
        if (m_bHorizonDrag) {
            m_bHorizonDrag = false;
            m_pVideo->releaseMouse();
        }
        return;
    }
    if (type == QEvent::MouseMove) {
        if (m_bHorizonDrag) {
            // Stored as a whole percent at the place of the current mode. ValuesToControls then
            // shows it in the edit without raising an edit of its own.
            SetF(m_calib, HorizonAt(Mode()), float(100 - py * 100 / kVideoH));
            ValuesToControls();
            m_pVideo->update();
            return;
        }
        m_pVideo->setCursor(HitTestHorizon(py) ? Qt::SizeVerCursor : Qt::ArrowCursor);
        if (m_nCurSlot < 0 || m_nCurSlot >= Capacity())
            return;
        // A grabbed end follows the pointer freely until the next click drops it. It is brought
        // back into the box only on that click; until then DrawCalibOverlay clamps what it draws.
        if (Mode() == 3 && !m_bVerify && (m_nTool == TOOL_INDOOR || m_nTool == TOOL_SELECT) && m_bEndDrag) {
            VcaCalibLine l = EntryLine(m_nCurSlot);
            (m_nHoverEnd == 0 ? l.Start : l.End) = VcaPoint{x, y};
            SetEntryLine(m_nCurSlot, l);
            m_pVideo->update();
            return;
        }
        // Before the first click the slot has no start point, so there is nothing to stretch.
        if (m_bNewFigure || m_nTool < TOOL_HLINE || m_nTool == TOOL_COMPUTE || m_nTool == TOOL_PLAY)
            return;
        VcaCalibLine l = EntryLine(m_nCurSlot);
        if (Mode() == 3 && m_nTool == TOOL_INDOOR && !m_bVerify) {
            VcaIndoorCalib g = Group(m_calib, m_nCurSlot);
            // Width and height are signed, measured from the first corner: a move to its left
            // gives a negative width. Code that needs the edges has to sort them, as the clamping
            // on a click does.
            g.Box.fWidth = x - g.Box.fX;
            g.Box.fHeight = y - g.Box.fY;
            // While the box is stretched, the lower end of the height line follows in y only. Its
            // x is set by the closing click.
            g.Line.End = VcaPoint{g.Line.End.fX, float(py - 4) / kVideoH};
            if (g.Line.End.fX == g.Line.Start.fX)
                g.Line.End.fX += 0.005f;
            if (g.Line.End.fY == g.Line.Start.fY)
                g.Line.End.fY += 0.005f;
            SetGroup(m_calib, m_nCurSlot, g);
        } else {
            // A vertical line takes the x of its start whatever the pointer does, so it stays
            // upright.
            if (m_nTool == TOOL_VLINE || m_nTool == TOOL_VCHECK)
                l.End = VcaPoint{l.Start.fX, groundY(y)};
            else
                l.End = VcaPoint{x, groundY(y)};
            if (m_nTool != TOOL_VLINE && m_nTool != TOOL_VCHECK) {
                // Coordinates equal to the start are shifted a little, so that a line ending on
                // its own start does not look like an empty entry to SamePoint.
                if (l.End.fX == l.Start.fX)
                    l.End.fX += 0.005f;
                if (l.End.fY == l.Start.fY)
                    l.End.fY += 0.005f;
            }
            SetEntryLine(m_nCurSlot, l);
        }
        m_pVideo->update();
        return;
    }
    // Button down in the video.
    setFocus();
    m_bSelectAll = false;
    // Tested before the figures, so where a line crosses the horizon the horizon wins. The grab
    // keeps moves and the release coming here when the pointer leaves the video.
    if (HitTestHorizon(py)) {
        m_bHorizonDrag = true;
        m_pVideo->grabMouse();
        return;
    }
    if (m_nTool == TOOL_SELECT) {
        int hit = -1;
        // No early exit: where lines overlap, the highest slot wins. A miss leaves -1, which
        // deselects.
        for (int i = 0; i < Capacity(); ++i) {
            const VcaCalibLine l = EntryLine(i);
            const QPoint s(vpic::PixelOf(l.Start.fX * kVideoW), vpic::PixelOf(l.Start.fY * kVideoH)),
                e(vpic::PixelOf(l.End.fX * kVideoW), vpic::PixelOf(l.End.fY * kVideoH));
            if (!SamePoint(l.Start, l.End) && HitTestLine(s, e, QPoint(px, py)))
                hit = i;
        }
        SelectEntry(hit);
        m_pVideo->update();
        // An indoor selection goes on, because the same click may also grab an end of the height
        // line just selected.
        if (Mode() != 3 || m_bVerify)
            return;
    }
    if (Mode() == 3 && !m_bVerify && (m_nTool == TOOL_INDOOR || m_nTool == TOOL_SELECT) && m_nCurSlot >= 0 &&
        m_nCurSlot < Capacity()) {
        // A height-line end point near the pointer is grabbed or dropped, then kept in its box.
        VcaIndoorCalib g = Group(m_calib, m_nCurSlot);
        const QPoint s(vpic::PixelOf(g.Line.Start.fX * kVideoW), vpic::PixelOf(g.Line.Start.fY * kVideoH)),
            e(vpic::PixelOf(g.Line.End.fX * kVideoW), vpic::PixelOf(g.Line.End.fY * kVideoH));
        // An end is caught within 2 pixels in each direction; if both are that near, the start is
        // taken.
        m_nHoverEnd = (std::abs(px - s.x()) <= 2 && std::abs(py - s.y()) <= 2)   ? 0
                      : (std::abs(px - e.x()) <= 2 && std::abs(py - e.y()) <= 2) ? 1
                                                                                  : -1;
        if (m_nHoverEnd >= 0 && (!m_bNewFigure || m_nTool == TOOL_SELECT)) {
            // A toggle: the first click picks the end up and the next one drops it. The test above
            // succeeds again on the drop, because the end has been following the pointer.
            m_bEndDrag = !m_bEndDrag;
            (m_nHoverEnd == 0 ? g.Line.Start : g.Line.End) = VcaPoint{x, y};
            // A box without any size gives no limits, so the ends are then left where they were
            // put.
            if (g.Box.fWidth != 0 || g.Box.fHeight != 0)
                for (VcaPoint* p : {&g.Line.Start, &g.Line.End}) {
                    p->fX = std::clamp(p->fX, std::min(g.Box.fX, g.Box.fX + g.Box.fWidth), std::max(g.Box.fX, g.Box.fX + g.Box.fWidth));
                    p->fY = std::clamp(p->fY, std::min(g.Box.fY, g.Box.fY + g.Box.fHeight), std::max(g.Box.fY, g.Box.fY + g.Box.fHeight));
                }
            SetGroup(m_calib, m_nCurSlot, g);
            m_pVideo->update();
            return;
        }
        if (m_nTool == TOOL_SELECT)
            return;
    }
    if (m_nTool < TOOL_HLINE || m_nTool == TOOL_COMPUTE || m_nTool == TOOL_PLAY)
        return;
    if (m_nCurSlot < 0 || m_nCurSlot >= Capacity())
        return;
    VcaCalibLine l = EntryLine(m_nCurSlot);
    if (m_bNewFigure) {
        if (Mode() == 3 && m_nTool == TOOL_INDOOR && !m_bVerify) {
            VcaIndoorCalib g = Group(m_calib, m_nCurSlot);
            g.Box = VcaRect{x, y, 0, 0};
            // The height line starts 4 pixels inside the corner of the box, so that it can be told
            // from the frame.
            g.Line.Start = g.Line.End = VcaPoint{float(px + 4) / kVideoW, float(py + 4) / kVideoH};
            SetGroup(m_calib, m_nCurSlot, g);
        } else {
            l.Start = l.End = VcaPoint{x, groundY(y)};
            // A check line loses its old measurement here. A calibration line keeps its length, so
            // redrawing it in the same slot does not ask for the number again.
            if (checks)
                l.fLength = 0;
            SetEntryLine(m_nCurSlot, l);
        }
        m_bNewFigure = false;
        m_pVideo->update();
        return;
    }
    // Second click: the figure is complete.
    if (Mode() == 3 && m_nTool == TOOL_INDOOR && !m_bVerify) {
        VcaIndoorCalib g = Group(m_calib, m_nCurSlot);
        g.Line.End = VcaPoint{float(px - 4) / kVideoW, float(py - 4) / kVideoH};
        g.Box.fWidth = x - g.Box.fX;
        g.Box.fHeight = y - g.Box.fY;
        SetGroup(m_calib, m_nCurSlot, g);
    } else {
        if (m_nTool == TOOL_VLINE || m_nTool == TOOL_VCHECK) {
            l.End = VcaPoint{l.Start.fX, groundY(y)};
            if (m_nTool == TOOL_VCHECK)
                l.byType = 0;
        } else {
            l.End = VcaPoint{x, groundY(y)};
            if (l.End.fX == l.Start.fX)
                l.End.fX -= 0.005f;
            if (l.End.fY == l.Start.fY)
                l.End.fY -= 0.005f;
        }
        SetEntryLine(m_nCurSlot, l);
    }
    // A check line is measured by the device at once. A calibration figure only changes the count
    // and waits for its length.
    if (m_bVerify)
        Measure(m_nCurSlot);
    else
        UpdateCount();
    // The slot stays the same, so the next click draws this figure afresh. Another figure needs
    // its tool button pressed again, which makes StartFigure look for a free slot.
    m_bNewFigure = true;
    // Focus moves to the length edit with its text selected, so the operator can type at once;
    // OnLengthEdited stores the number in m_nCurSlot.
    if (m_nTool == TOOL_HLINE || m_nTool == TOOL_VLINE || m_nTool == TOOL_INDOOR) {
        m_pToolHint->setText(RsText(m_nTool == TOOL_HLINE ? 2136 : m_nTool == TOOL_VLINE ? 2137 : 2385));
        m_pLength->setFocus();
        m_pLength->selectAll();
    }
    m_pVideo->update();
}

// Ends drawing when the user clicks on the page outside the video. An open figure is not thrown
// away but closed through the same path as a real second click, so it is counted or measured like
// any other.
void CCamCalibrateDlg::OnOutsideClick()
{
    setFocus();
    m_bSelectAll = false;
    if (!m_bNewFigure && m_nCurSlot >= 0 && m_nCurSlot < Capacity() && m_nTool >= TOOL_HLINE &&
        m_nTool != TOOL_COMPUTE && m_nTool != TOOL_PLAY) {
        // The open figure is completed at its current end point.
        const VcaCalibLine l = EntryLine(m_nCurSlot);
        if (Mode() == 3 && m_nTool == TOOL_INDOOR && !m_bVerify) {
            const VcaIndoorCalib g = Group(m_calib, m_nCurSlot);
            OnVideoMouse(QEvent::MouseButtonPress, QPoint(vpic::PixelOf((g.Box.fX + g.Box.fWidth) * kVideoW),
                                                          vpic::PixelOf((g.Box.fY + g.Box.fHeight) * kVideoH)));
        } else {
            OnVideoMouse(QEvent::MouseButtonPress, QPoint(vpic::PixelOf(l.End.fX * kVideoW), vpic::PixelOf(l.End.fY * kVideoH)));
        }
    }
    SetCurTool(TOOL_NONE);
    // Must come last, since the click made above sets the flag again.
    m_bNewFigure = false;
}

void CCamCalibrateDlg::mousePressEvent(QMouseEvent* e)
{
    // Presses in the video do not get here: CCalibVideo handles them and leaves the event
    // accepted.
    if (e->button() == Qt::LeftButton)
        OnOutsideClick();
    CChanPage::mousePressEvent(e);
}

// Returns true when the key is used up; keyPressEvent passes the others on. Enter is swallowed on
// purpose and has no effect.
bool CCamCalibrateDlg::OnKey(int key, Qt::KeyboardModifiers mods)
{
    switch (key) {
    case Qt::Key_Escape:
        m_nSelected = -1;
        m_bSelectAll = false;
        m_pVideo->update();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        m_bSelectAll = false;
        const int step = key == Qt::Key_Up ? -1 : 1;
        // Walks from the selection to the next drawn entry. With entry 2 selected and 3 empty,
        // Down clears 3 and selects 4. With nothing selected (-1), Down begins at 0 and Up does
        // nothing; at either end the selection stays.
        for (int i = m_nSelected + step; i >= 0 && i < Capacity(); i += step) {
            const VcaCalibLine l = EntryLine(i);
            if (SamePoint(l.Start, l.End)) {
                ClearEntry(i); // a line without length on the screen is no line
                continue;
            }
            SelectEntry(i);
            break;
        }
        m_pVideo->update();
        return true;
    }
    case Qt::Key_Delete:
        OnBnClickedDelete();
        return true;
    case Qt::Key_A:
        if (mods & Qt::ControlModifier) {
            m_bSelectAll = true;
            m_pVideo->update();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void CCamCalibrateDlg::keyPressEvent(QKeyEvent* e)
{
    if (!OnKey(e->key(), e->modifiers()))
        CChanPage::keyPressEvent(e);
}

// ---- edits ----

void CCamCalibrateDlg::OnValueEdited(int which)
{
    if (m_bFilling)
        return;
    QLineEdit* edit = m_pValue[which];
    QString t = edit->text();
    // The setText below re-enters this method, and the innermost call, which sees a clean text,
    // stores the value. The outer calls must therefore return without storing theirs.
    if (FilterNumberText(t)) {
        edit->setText(t); // raises the next change at once, until the text is clean
        edit->setFocus();
        edit->selectAll();
        return;
    }
    bool ok = false;
    float v = t.toFloat(&ok);
    if (!ok)
        return;
    float clamped = v;
    // A height below 1 becomes 2, but 1 to just under 2 is left standing, so that 12 can be typed
    // digit by digit. The checks before a save refuse a given height under 2.
    if (which == 0)
        clamped = v > 50.f ? 50.f : (v < 1.f ? 2.f : v);
    else if (which == 1)
        clamped = v > 89.f ? 89.f : (v < 1.f ? 1.f : v);
    else
        clamped = v > 5000.f ? 5000.f : (v < 0.f ? 0.f : v);
    const int m = Mode();
    const int at[3] = {HeightAt(m), AngleAt(m), HorizonAt(m)};
    SetF(m_calib, at[which], clamped);
    // The corrected text is written with the flag set, so it does not come back here, and is
    // selected so that the next key replaces it.
    if (clamped != v) {
        m_bFilling = true;
        edit->setText(Num(clamped));
        m_bFilling = false;
        edit->setFocus();
        edit->selectAll();
    }
    m_pVideo->update();
}

void CCamCalibrateDlg::OnLengthEdited()
{
    if (m_bFilling)
        return;
    // During verification the number is the device's measurement, so typing is undone by showing
    // the stored value again.
    if (m_bVerify) {
        ShowLength(m_nCurSlot >= 0 && m_nCurSlot < Capacity() ? EntryLine(m_nCurSlot).fLength : 0.f);
        return;
    }
    QString t = m_pLength->text();
    if (FilterNumberText(t)) {
        m_pLength->setText(t);
        m_pLength->setFocus();
        m_pLength->selectAll();
        return;
    }
    bool ok = false;
    const float v = t.toFloat(&ok);
    if (!ok)
        return;
    const float clamped = std::clamp(v, 0.f, 100.f);
    if (clamped != v) {
        ShowLength(clamped);
        m_pLength->setFocus();
        m_pLength->selectAll();
    }
    // The length goes to the current slot, be it selected or just drawn. With no slot the number
    // is shown but stored nowhere.
    if (m_nCurSlot >= 0 && m_nCurSlot < Capacity()) {
        VcaCalibLine l = EntryLine(m_nCurSlot);
        l.fLength = clamped;
        SetEntryLine(m_nCurSlot, l);
        m_pVideo->update();
    }
}

// ---- save, resume ----

void CCamCalibrateDlg::ResetEditing()
{
    SetCurTool(TOOL_NONE);
    // InUse, FreeSlot and SelectEntry, which the save checks call, would look at the check arrays
    // if this stayed set.
    m_bVerify = false;
    m_nSelected = -1;
    m_nCurSlot = -1;
    m_bSelectAll = false;
}

// Compares the enable and mode bytes, the count with all 8 lines (4 + 192 bytes from 8) and the
// three source bytes exactly. The camera values get a tolerance of 0.001, because they pass
// through a text of seven digits. A horizon of 0 always counts as a change.
bool CCamCalibrateDlg::IsLineCalibChanged() const
{
    const auto* a = Bytes(m_calib);
    const auto* b = Bytes(m_calibBak);
    auto differs = [&](int off) { return std::fabs(GetF(m_calib, off) - GetF(m_calibBak, off)) > 0.001f; };
    return a[4] != b[4] || a[5] != b[5] || std::memcmp(a + 8, b + 8, 4 + 192) != 0 || std::memcmp(a + 204, b + 204, 3) != 0 ||
           differs(kLineHeight) || differs(kLineAngle) || differs(kLineHorizon) || GetF(m_calib, kLineHorizon) == 0.f;
}

bool CCamCalibrateDlg::IsIndoorCalibChanged() const
{
    const auto* a = Bytes(m_calib);
    const auto* b = Bytes(m_calibBak);
    // The 204 bytes from 8 are the count and 5 groups of 40. The 20 bytes from 212 take in the
    // sources, height, angle and horizon, compared bit by bit with no tolerance.
    return a[4] != b[4] || a[5] != b[5] || std::memcmp(a + 8, b + 8, 4 + 200) != 0 || std::memcmp(a + 212, b + 212, 20) != 0;
}

// Decides whether the line calibration may be sent, and closes gaps in its entries on the way. A
// disabled one passes unchecked. With all three camera values given the figures do not matter;
// otherwise at least 4 lines are needed, each with a length.
bool CCamCalibrateDlg::CheckLineCalibCfg()
{
    if (!m_calib.byEnable)
        return true;
    auto refuse = [this](int text, QWidget* focus) {
        AfxMessageBox(RsText(std::uint32_t(text)));
        if (focus)
            focus->setFocus();
        return false;
    };
    if (!AllEntered() && Count(m_calib) < 4)
        return refuse(2158, nullptr);
    const float h = GetF(m_calib, kLineHeight);
    if (Entered(0) && h <= 0.f)
        return refuse(2159, m_pValue[0]);
    if (Entered(0) && (h < 2.f || h > 50.f))
        return refuse(2160, m_pValue[0]);
    if (Entered(1) && GetF(m_calib, kLineAngle) <= 0.f)
        return refuse(2161, m_pValue[1]);
    if (Entered(2) && GetF(m_calib, kLineHorizon) <= 0.f)
        return refuse(2162, m_pValue[2]);
    if (AllEntered())
        return true;
    const int count = int(std::min<std::uint32_t>(Count(m_calib), kMaxLines));
    // Entries past the count that carry a length move into free slots below, so that the first
    // `count` entries are the filled ones. With 0, 2, 3, 4 and 5 in use the count is 5, and entry
    // 5 moves to slot 1.
    for (int i = count; i < kMaxLines; ++i) {
        const VcaCalibLine l = Line(m_calib, i);
        if (l.fLength != 0.f) {
            const int free = FreeSlot();
            if (free >= 0 && free < i) {
                SetLine(m_calib, free, l);
                SetLine(m_calib, i, VcaCalibLine{});
            }
        }
    }
    // What is still not in use here blocks the save. The entry is selected and the length edit
    // focused, and the message numbers it from 1.
    for (int i = 0; i < count; ++i)
        if (!InUse(i)) {
            SelectEntry(i);
            AfxMessageBox(QString(RsText(2163)).replace(QLatin1String("%d"), QString::number(i + 1)));
            m_pLength->setFocus();
            return false;
        }
    // Slots beyond the count are zeroed, so no leftovers go out with the block.
    for (int i = count; i < kMaxLines; ++i)
        SetLine(m_calib, i, VcaCalibLine{});
    return true;
}

// The indoor counterpart of CheckLineCalibCfg, with its own ranges: height 2 to 50, angle 1 to 89
// and horizon 50 to 5000, each tested only when given by the operator.
bool CCamCalibrateDlg::CheckIndoorCalibCfg()
{
    if (!m_calib.byEnable)
        return true;
    auto refuse = [this](int text, QWidget* focus) {
        AfxMessageBox(RsText(std::uint32_t(text)));
        if (focus)
            focus->setFocus();
        return false;
    };
    const float h = GetF(m_calib, kIndoorHeight), a = GetF(m_calib, kIndoorAngle), z = GetF(m_calib, kIndoorHorizon);
    if (Entered(0) && (h <= 0.f || h < 2.f || h > 50.f))
        return refuse(2160, m_pValue[0]);
    if (Entered(1) && (a < 1.f || a > 89.f))
        return refuse(2492, m_pValue[1]);
    if (Entered(2) && (z < 50.f || z > 5000.f))
        return refuse(2493, m_pValue[2]);
    if (AllEntered())
        return true;
    // The same closing of gaps as for lines, here with whole groups, so that a box travels with
    // its height line.
    const int count = int(std::min<std::uint32_t>(Count(m_calib), kMaxGroups));
    for (int i = count; i < kMaxGroups; ++i) {
        const VcaIndoorCalib g = Group(m_calib, i);
        if (g.Line.fLength != 0.f) {
            const int free = FreeSlot();
            if (free >= 0 && free < i) {
                SetGroup(m_calib, free, g);
                SetGroup(m_calib, i, VcaIndoorCalib{});
            }
        }
    }
    for (int i = 0; i < count; ++i)
        if (!InUse(i)) {
            SelectEntry(i);
            AfxMessageBox(QString(RsText(2494)).replace(QLatin1String("%d"), QString::number(i + 1)));
            m_pLength->setFocus();
            return false;
        }
    // At least three groups are needed as long as any camera value is left to the device.
    if (count <= 2)
        return refuse(2495, nullptr);
    for (int i = count; i < kMaxGroups; ++i)
        SetGroup(m_calib, i, VcaIndoorCalib{});
    return true;
}

// Stores the controls in the block, leaves every editing state, and writes only if the block
// differs from the backup. An unchanged block returns TRUE without contacting the device. FALSE
// means that nothing was saved.
BOOL CCamCalibrateDlg::SaveCalib(int mode)
{
    ControlsToValues();
    ResetEditing();
    m_calib.byEnable = m_pEnable->isChecked() ? 1 : 0;
    const int src = SourcesAt(mode);
    for (int i = 0; i < 3; ++i)
        Bytes(m_calib)[src + i] = Entered(i) ? 1 : 0;
    if (!m_bReadOk) {
        // The device's calibration was never read: writing now would replace it with the empty
        // block the page holds. Read again; the operator then edits what the device has.
        if (ReadCalibCfg(false))
            AfxMessageBox(RsText(182));
        RefreshControls();
        ValuesToControls();
        return FALSE;
    }
    const bool changed = mode == 3 ? IsIndoorCalibChanged() : IsLineCalibChanged();
    if (changed) {
        if (!(mode == 3 ? CheckIndoorCalibCfg() : CheckLineCalibCfg()))
            return FALSE;
        // Turning off a calibration that was on first needs ClearActualSizeFilter to succeed. If
        // it does not, the tick is put back, and its handler is called by hand because setChecked
        // raises no clicked signal.
        if (m_calib.byEnable == 0 && m_calibBak.byEnable == 1 && g_pChanCfgDlg && !g_pChanCfgDlg->ClearActualSizeFilter()) {
            m_pEnable->setChecked(true);
            OnBnClickedChkEnable();
            return FALSE;
        }
        std::uint32_t error = 0;
        if (!Write(m_lLoginID, m_nChannel, m_calib, mode, error)) {
            AfxMessageBox(SdkErrorText(error));
            return FALSE;
        }
        // Taken after the write, which may have changed the mode byte and the order of end points
        // in m_calib. After a failed write the old backup stays, so the next save still sees the
        // change.
        m_calibBak = m_calib;
        m_byCalibMode = m_calib.byMode;
    }
    RefreshControls();
    setFocus();
    return TRUE;
}

BOOL CCamCalibrateDlg::SaveLineCalibCfg(int)
{
    return SaveCalib(2);
}

BOOL CCamCalibrateDlg::SaveIndoorCalibCfg(int)
{
    return SaveCalib(3);
}

// Throws away edits by going back to the backup. The stream is started or stopped here because
// setChecked does not run the click handler, and the controls are refreshed after that, as they
// depend on whether it plays.
BOOL CCamCalibrateDlg::ResumeCalibCfg()
{
    m_calib = m_calibBak;
    m_pEnable->setChecked(m_calib.byEnable != 0);
    const int src = SourcesAt(Mode());
    for (int i = 0; i < 3; ++i)
        m_pSource[i]->setCurrentIndex(Bytes(m_calib)[src + i] ? 1 : 0);
    ShowLength(0);
    ResetEditing();
    if (m_calib.byEnable)
        m_live.Start();
    else
        m_live.Stop();
    ValuesToControls();
    RefreshControls();
    setFocus();
    return TRUE;
}

// ---- verification ----

void CCamCalibrateDlg::OnBnClickedBtnCompute()
{
    // The button is a switch: pressed during verification it only goes back to editing and sends
    // nothing.
    if (m_bVerify) {
        m_bVerify = false;
        SetCurTool(TOOL_COMPUTE);
        m_nSelected = m_nCurSlot = -1;
    } else {
        std::memset(m_checkLines, 0, sizeof m_checkLines);
        std::memset(m_checkGroups, 0, sizeof m_checkGroups);
        // The block is saved and then read back, so the box shows the values the device holds,
        // including those left to it. If either step fails, verification does not begin.
        const BOOL saved = m_calib.byMode == 2 ? SaveLineCalibCfg(0) : SaveIndoorCalibCfg(0);
        if (saved && ReadCalibCfg(true)) {
            const int m = Mode();
            CCamCalResultShowDlg box(this);
            box.SetResult(GetF(m_calib, HeightAt(m)), GetF(m_calib, AngleAt(m)), GetF(m_calib, HorizonAt(m)),
                          m_wndInfo.lbBrush[0].lbColor);
            // The labels are filled by OnInitDialog, so this runs before m_onResultBox is given
            // the box.
            box.EnsureInitDialog();
            if (m_onResultBox)
                m_onResultBox(box);
            box.DoModal();
            // Set only now, because the save above resets the flag through ResetEditing and
            // RefreshControls.
            m_bVerify = true;
            SetCurTool(TOOL_COMPUTE);
            m_nSelected = m_nCurSlot = -1;
        }
    }
    // The controls are set one by one, since RefreshControls would end verification again.
    // Selecting and deleting are handled only when all values are given; otherwise they are
    // already enabled and also serve the check lines.
    const bool v = m_bVerify, e = AllEntered();
    m_pTools[TOOL_VCHECK]->setEnabled(v);
    m_pTools[TOOL_HCHECK]->setEnabled(v);
    if (e) {
        m_pTools[TOOL_SELECT]->setEnabled(v);
        m_pTools[TOOL_DELETE]->setEnabled(v);
    }
    for (int t : {TOOL_HLINE, TOOL_VLINE, TOOL_INDOOR})
        m_pTools[t]->setEnabled(!v && !e);
    m_pLength->setEnabled(!v && !e);
    for (int i = 0; i < 3; ++i) {
        m_pSource[i]->setEnabled(!v);
        m_pValue[i]->setEnabled(!v && Entered(i));
    }
    ValuesToControls();
    m_pVideo->update();
}

// Asks the device for the length of the check line in `slot` and stores it there. On failure the
// line stays with a length of 0, so it counts as free and the next figure may take its slot.
void CCamCalibrateDlg::Measure(int slot)
{
    VcaCalibLine l = EntryLine(slot);
    // Sent from top to bottom. Both ends of a vertical check share their x, so swapping y alone is
    // enough.
    if (m_nTool == TOOL_VCHECK && l.End.fY < l.Start.fY)
        std::swap(l.Start.fY, l.End.fY);
    float metres = 0;
    if (!ZOLT_VerifyCalibration(m_lLoginID, ZOLT_VERIFY_LINE_LENGTH, m_nChannel, &l, sizeof l, &metres, sizeof metres)) {
        SetEntryLine(slot, l);
        AfxMessageBox(QString(RsText(2164)).replace(QLatin1String("%s"), SdkErrorText(ZOLT_GetLastError())));
        return;
    }
    l.fLength = metres;
    SetEntryLine(slot, l);
}

// ---- overlay ----

namespace {

// Draws a tick 32 pixels long across each end, at right angles to the line. Upright and level
// lines are handled first, because their slope or its inverse would divide by zero.
void DrawLineEndTicks(QPainter& p, QPoint s, QPoint e)
{
    for (QPoint at : {s, e}) {
        if (s.x() == e.x()) {
            p.drawLine(at.x() - 16, at.y(), at.x() + 16, at.y());
            continue;
        }
        const double k = double(s.y() - e.y()) / double(s.x() - e.x());
        if (k == 0) {
            p.drawLine(at.x(), at.y() - 16, at.x(), at.y() + 16);
            continue;
        }
        // The slope of the perpendicular is -1/k, cut to whole degrees. For a line from (0,0) to
        // (100,100) k is 1, the angle is -45, and the tick reaches about 11.3 pixels from the end
        // in x and in y.
        const double deg = std::trunc(std::atan(-1.0 / k) * 180.0 / 3.1415926);
        const double rad = deg * 3.1415926 / 180.0;
        const QPointF d(16 * std::cos(rad), 16 * std::sin(rad));
        p.drawLine(QPointF(at) - d, QPointF(at) + d);
    }
}

// Writes the length along the line, starting 5 pixels above its middle. The arctangent stays
// between -90 and 90 degrees, so the text is never upside down; an upright line uses -90 and reads
// upwards.
void DrawLengthLabel(QPainter& p, QPoint s, QPoint e, float length, const QColor& c)
{
    const QPointF mid((s.x() + e.x()) / 2.0, (s.y() + e.y()) / 2.0 - 5);
    const double angle = s.x() == e.x() ? -90.0 : std::atan(double(s.y() - e.y()) / double(s.x() - e.x())) * 180.0 / M_PI;
    p.save();
    p.setPen(c);
    p.setFont(QFont(QStringLiteral("Times New Roman"), 9));
    p.translate(mid);
    p.rotate(angle);
    p.drawText(QPointF(0, 0), QString::asprintf("%.3fm", double(length)));
    p.restore();
}

} // namespace

void CCamCalibrateDlg::DrawCalibOverlay(QPainter& p)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const bool indoor = Mode() == 3;
    // With all camera values given the calibration figures play no part and are hidden, but check
    // lines are still drawn.
    if (!AllEntered() || m_bVerify) {
        for (int i = 0; i < Capacity(); ++i) {
            const VcaCalibLine l = EntryLine(i);
            const bool sel = m_bSelectAll || i == m_nSelected;
            QPoint s(vpic::PixelOf(l.Start.fX * kVideoW), vpic::PixelOf(l.Start.fY * kVideoH)), e(vpic::PixelOf(l.End.fX * kVideoW), vpic::PixelOf(l.End.fY * kVideoH));
            if (!indoor) {
                if (s == e)
                    continue;
                const QColor c = sel ? kRed : (l.byType == 1 ? kYellow : kAzure);
                p.setPen(QPen(c, 2));
                p.drawLine(s, e);
                if (l.byType == 0)
                    DrawLineEndTicks(p, s, e);
                DrawLengthLabel(p, s, e, l.fLength, c);
                continue;
            }
            const VcaRect box = m_bVerify ? m_checkGroups[i].Box : Group(m_calib, i).Box;
            const QRect r(QPoint(vpic::PixelOf(box.fX * kVideoW), vpic::PixelOf(box.fY * kVideoH)),
                          QPoint(vpic::PixelOf((box.fX + box.fWidth) * kVideoW), vpic::PixelOf((box.fY + box.fHeight) * kVideoH)));
            const bool empty = r.left() >= r.right() || r.top() >= r.bottom();
            if (empty && !m_bVerify)
                continue;
            if (s == e && !m_bVerify)
                continue;
            if (!empty) {
                // Only the drawn ends are held inside the box; the stored ones stay as they are.
                s = QPoint(std::clamp(s.x(), r.left(), r.right()), std::clamp(s.y(), r.top(), r.bottom()));
                e = QPoint(std::clamp(e.x(), r.left(), r.right()), std::clamp(e.y(), r.top(), r.bottom()));
            }
            if (s == e)
                continue;
            const QColor c = sel ? kRed : kAzure;
            p.setPen(QPen(c, 2));
            p.drawLine(s, e);
            if (m_bVerify) {
                // Ticks mark height lines. One shorter than a hundredth of the picture in both
                // directions gets none.
                if (l.byType == 0 && (std::fabs(l.End.fX - l.Start.fX) >= 0.01f || std::fabs(l.End.fY - l.Start.fY) >= 0.01f))
                    DrawLineEndTicks(p, s, e);
                DrawLengthLabel(p, s, e, l.fLength, c);
            } else {
                p.drawRect(r);
                DrawLengthLabel(p, s, e, l.fLength, c);
            }
        }
    }
    // The horizon: the ground below it, and a handle to drag it when it is entered.
    const float h = Horizon();
    // The tinted ground reaches from the horizon to the bottom edge: at 30 it begins at 0.7 of the
    // height and covers the lower 0.3.
    p.fillRect(QRectF(0, (1 - h / 100.0) * kVideoH, kVideoW, h * kVideoH / 100.0), QColor(0, 0, 255, 80));
    if (Entered(2)) {
        // Capped at 100 so that the handle stays at the top edge when the horizon lies above the
        // picture.
        const int e = vpic::PixelOf((1 - std::min(h, 100.f) / 100.0) * kVideoH);
        QPainterPath path;
        path.moveTo(0, e);
        // A band 4 pixels high with an arrow pointing up at its middle, x 220. The x values are
        // fixed and do not follow kVideoW.
        for (auto [x, y] : {std::pair{214, e}, {214, e - 6}, {206, e - 6}, {220, e - 14}, {234, e - 6}, {226, e - 6},
                            {226, e}, {440, e}, {440, e + 4}, {0, e + 4}, {0, e}})
            path.lineTo(x, y);
        p.fillPath(path, QColor(255, 0, 0, 80));
    }
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSize(8);
    p.setFont(f);
    p.setPen(QColor(0, 0, 0, 128));
    const QRectF ground(0, (1 - h / 100.0) * kVideoH + 4, kVideoW, h * kVideoH / 100.0);
    p.drawText(ground, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("HORIZON"));
    p.restore();
}
