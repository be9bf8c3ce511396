/*
 * Runs the page on which the analytics rules of one channel are edited: a rule list, figures drawn
 * over live video, parameters and alarm linkage. CreateRuleWnd builds the controls once, then
 * InitRuleCfg binds a device and loads its model. The panels change the model's rule records in
 * place, SaveRuleCfg writes them and ResumeRuleCfg puts the old ones back. Mouse input goes from
 * the video to the model, which also paints the figures through the stream's draw callback. The
 * device type decides much of the rest: type 64 has rules per weekday and period, domes have
 * positions, and analysis servers play their source device.
 */
#include "RuleCfgDlg.h"
#include "AlarmLinkageDlg.h"
#include "Buttons.h"
#include "ClickWatch.h"
#include "ErrorText.h"
#include "FaceDetectDlg.h"
#include "IChanCfgDlg.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "RuleEvents.h"
#include "RuleParamDlg.h"
#include "StreamCfgPage.h"
#include "Tips.h"
#include "VcaTrackDlg.h"

#include <vplat/msgbox.h>
#include <vplat/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstring>

namespace {

// The device library calls this with the video's drawing surface so that the figures appear on the
// picture. The user pointer is the page given at registration, so the callback has to be taken off
// before the page goes; StopRealPlay and StopPreview do that before they stop the stream.
void RuleDrawCallBack(std::int32_t, ZOLT_HDC dc, void* user)
{
    if (!user || !dc)
        return;
    static_cast<CIChanRuleCfgDlg*>(user)->DrawRules(*dc);
}

// Reads the event type from byte 40 of a raw rule record. The different record forms share this
// offset, so it serves each device type, and memcpy avoids any demand on alignment.
std::uint32_t EventOf(const std::uint8_t* r)
{
    std::uint32_t t = 0;
    std::memcpy(&t, r + 40, 4);
    return t;
}

// Address text of a fixed 16-byte field (not NUL-terminated when full).
QString AddressOf(const std::uint8_t* field)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(field), int(charlen_s(reinterpret_cast<const char*>(field), 16)));
}

// An address of all zeros counts as not configured, like an empty one.
bool NoSource(const QString& address) { return address.isEmpty() || address == QLatin1String("0.0.0.0"); }

// The lowest pixel row the controls take.
int BottomOf(const QList<QWidget*>& ctrls)
{
    // An empty list gives 0. QRect::bottom is the last row inside the control, so one at y 100
    // with height 20 yields 119.
    int bottom = 0;
    for (const QWidget* w : ctrls)
        bottom = std::max(bottom, w->geometry().bottom());
    return bottom;
}

// Offsets of the stream-source fields in the channel's stream-source block.
constexpr int kSrcAddress = 224, kSrcPort = 368, kSrcChannel = 370, kSrcUser = 444, kSrcPassword = 476;
// A period record of the weekly stream-source block holds them 8 bytes further.
constexpr int kPlanSrc = 8;

} // namespace

CRuleVideo::CRuleVideo(CIChanRuleCfgDlg* page, QWidget* parent)
    : CReelView(parent)
    , m_pPage(page)
{
    // With tracking on, moves arrive without a held button too, so a figure set by single clicks
    // can follow the pointer.
    setMouseTracking(true);
}

void CRuleVideo::mousePressEvent(QMouseEvent* e)
{
    // The position is relative to the video, which is what OnVideoMouse expects; clicks that reach
    // the page itself are converted in OnPageLButtonDown.
    m_pPage->OnVideoMouse(QEvent::MouseButtonPress, e->button(), e->buttons(), e->position().toPoint());
}

void CRuleVideo::mouseMoveEvent(QMouseEvent* e)
{
    m_pPage->OnVideoMouse(QEvent::MouseMove, Qt::NoButton, e->buttons(), e->position().toPoint());
}

void CRuleVideo::mouseReleaseEvent(QMouseEvent* e)
{
    m_pPage->OnVideoMouse(QEvent::MouseButtonRelease, e->button(), e->buttons(), e->position().toPoint());
}

CIChanRuleCfgDlg::CIChanRuleCfgDlg()
    : CChanPage(IDD, 0)
{
    // One tick for each step of the full-window figure, see OnFullWindowTimer.
    m_fullTimer.setInterval(200);
    connect(&m_fullTimer, &QTimer::timeout, this, [this] { OnFullWindowTimer(); });
}

CIChanRuleCfgDlg* g_pRuleCfgDlg = nullptr;

CIChanRuleCfgDlg::~CIChanRuleCfgDlg()
{
    // Also gives a dome its own overlay back when the window goes without leaving the page.
    StopRealPlay();
    // StopRealPlay does not log out of source devices, so this second call is needed to close the
    // logins of a source preview.
    StopPreview();
    // The click watch calls back into this page and must not outlive it.
    delete m_pVideoHook;
    m_pVideoHook = nullptr;
    // Another page may have registered itself in the meantime, and its pointer must stay.
    if (g_pRuleCfgDlg == this)
        g_pRuleCfgDlg = nullptr;
}

CTips* CIChanRuleCfgDlg::GetTips()
{
    if (!m_pTips)
        m_pTips = new CTips(this);
    return m_pTips;
}

// Builds the page's controls as children of the page, which then owns them, and connects them. It
// returns FALSE before making any of them if the page itself cannot be created. LayoutCtrls and
// RefreshPage at the end use almost all of these controls without null checks, so a new control
// has to be made before those calls.
BOOL CIChanRuleCfgDlg::CreateRuleWnd(const CCreateWndInfo* info)
{
    if (!CreatePage(info))
        return FALSE;
    g_pRuleCfgDlg = this;
    FillErrorTextArray();
    const QColor background = RsColor(info->lbBrush[0].lbColor);
    m_pDrawBtn = new CShowDrawBtnDlg(this);
    m_pDrawBtn->CreateDrawBtnWnd(this, background);
    m_pDrawBtn->m_onPost = [this](int tool, int lParam) { OnDrawTypeChosen(tool, lParam); };
    m_pRuleList = new CShowRuleDlg(this);
    m_pRuleList->CreateRuleList(this, info);
    // Stores the linkage input still on the screen into the current rule before the list goes on;
    // a failed store is reported to it as false.
    m_pRuleList->m_onCanEdit = [this] { return StoreLinkage(); };
    m_pRuleList->m_onPost = [this](int what, int row) { OnRuleRowMessage(what, row); };
    m_pFace = new CDlgFaceDetect(this);
    m_pFace->hide();
    // The face panel has one channel for two kinds of news: a changed row, with the row in l, and
    // a changed parameter, with its kind in w and value in l.
    m_pFace->m_onPost = [this](unsigned msg, int w, int l) {
        if (msg == WM_RULE_ROW_CHANGED)
            OnRuleRowChanged(l);
        else
            OnRuleParamChanged(w, l);
    };
    // Weekday, period, stream source and period copy (behaviour analysers); placed by LayoutCtrls.
    auto label = [this](int id, const QString& text, int width) {
        auto* l = new QLabel(text, this);
        RsSetCtrlId(l, id);
        l->resize(width, 20);
        return l;
    };
    // The order in which controls join this list matters. LayoutCtrls puts the first eight, up to
    // the source channel, in the weekday row and the remaining four, the period copy, beside the
    // rule name.
    m_weekCtrls << label(1369, QStringLiteral("星期:"), 40);
    m_pWeekday = new QComboBox(this);
    RsSetCtrlId(m_pWeekday, 1370);
    m_pWeekday->resize(80, 22);
    for (int d = 0; d < kDays; ++d)
        m_pWeekday->addItem(RsText(std::uint32_t(431 + d)));
    m_weekCtrls << m_pWeekday << label(1371, QStringLiteral("时间段:"), 50);
    m_pPeriod = new QComboBox(this);
    RsSetCtrlId(m_pPeriod, 1372);
    m_pPeriod->resize(170, 22);
    m_weekCtrls << m_pPeriod << label(1373, QStringLiteral("取流设备:"), 60);
    m_pSrcAddress = new QLineEdit(this);
    RsSetCtrlId(m_pSrcAddress, 1375);
    m_pSrcAddress->setReadOnly(true);
    m_pSrcAddress->resize(110, 22);
    m_weekCtrls << m_pSrcAddress << label(1376, QStringLiteral("通道:"), 36);
    m_pSrcChannel = new QLineEdit(this);
    RsSetCtrlId(m_pSrcChannel, 1377);
    m_pSrcChannel->setReadOnly(true);
    m_pSrcChannel->resize(40, 22);
    m_weekCtrls << m_pSrcChannel << label(1383, RsText(787), 50);
    m_pCopyDay = new QComboBox(this);
    RsSetCtrlId(m_pCopyDay, 1380);
    m_pCopyDay->resize(90, 22);
    // This extra first entry shifts the weekdays by one: entry 0 is no single day, and day d
    // stands at entry d + 1.
    m_pCopyDay->addItem(RsText(636));
    for (int d = 0; d < kDays; ++d)
        m_pCopyDay->addItem(RsText(std::uint32_t(431 + d)));
    m_pCopyPeriod = new QComboBox(this);
    RsSetCtrlId(m_pCopyPeriod, 1381);
    m_pCopyPeriod->resize(170, 22);
    m_pCopyPeriodBtn = new CXPButton(RsText(788), this);
    RsSetCtrlId(m_pCopyPeriodBtn, 1382);
    m_pCopyPeriodBtn->resize(60, 22);
    m_weekCtrls << m_pCopyDay << m_pCopyPeriod << m_pCopyPeriodBtn;
    // The activated signal comes from a choice of the user and not from setCurrentIndex, so
    // filling and resetting the combos in code does not trigger a reload. Code that sets an index
    // has to call the handler itself where its effect is wanted.
    connect(m_pWeekday, &QComboBox::activated, this, [this] { OnWeekPeriodChanged(true); });
    connect(m_pPeriod, &QComboBox::activated, this, [this] { OnWeekPeriodChanged(false); });
    connect(m_pCopyDay, &QComboBox::activated, this, [this] { OnCbnSelchangeCopyDay(); });
    connect(m_pCopyPeriodBtn, &QPushButton::clicked, this, [this] { OnBnClickedCopyPeriod(); });
    // Dome positions.
    m_domeCtrls << label(1675, RsText(2331), 110);
    m_pPosition = new QComboBox(this);
    RsSetCtrlId(m_pPosition, 1562);
    m_pPosition->resize(160, 22);
    m_domeCtrls << m_pPosition;
    connect(m_pPosition, &QComboBox::activated, this, [this] { OnCbnSelchangePosition(); });

    m_pArea = new CXPButton(RsText(753), this);
    RsSetCtrlId(m_pArea, IDC_AREA);
    m_pLinkageBtn = new CXPButton(RsText(754), this);
    RsSetCtrlId(m_pLinkageBtn, IDC_LINKAGE);
    connect(m_pArea, &QPushButton::clicked, this, [this] { OnBnClickedArea(); });
    connect(m_pLinkageBtn, &QPushButton::clicked, this, [this] { OnBnClickedLinkage(); });
    m_pRuleName = new QLabel(RsText(1614), this);
    RsSetCtrlId(m_pRuleName, IDC_RULE_NAME);
    m_pAreaCaption = new CGradualStatic(this);
    RsSetCtrlId(m_pAreaCaption, IDC_AREA_CAPTION);
    m_pAreaCaption->SetCaptionText(RsText(1776));
    m_pParamCaption = new CGradualStatic(this);
    RsSetCtrlId(m_pParamCaption, IDC_PARAM_CAPTION);
    m_pParamCaption->SetCaptionText(RsText(920));
    m_pCopyLabel = new QLabel(RsText(787), this);
    RsSetCtrlId(m_pCopyLabel, IDC_COPY_LABEL);
    m_pCopyTarget = new QComboBox(this);
    RsSetCtrlId(m_pCopyTarget, IDC_COPY_TARGET);
    // One entry more than there are rules: entry 0 stands for all rules and entry n for the rule
    // at index n - 1, as OnBnClickedCopyRule reads it.
    for (int i = 0; i <= kMaxRules; ++i)
        m_pCopyTarget->addItem(RsText(std::uint32_t(1530 + i)));
    m_pCopy = new CXPButton(RsText(788), this);
    RsSetCtrlId(m_pCopy, IDC_COPY);
    connect(m_pCopy, &QPushButton::clicked, this, [this] { OnBnClickedCopyRule(); });
    m_pLinkage = new CAlarmLinkageDlg(this);
    m_pLinkage->hide();
    m_pVideo = new CRuleVideo(this, this);
    RsSetCtrlId(m_pVideo, IDC_VIDEO);
    m_pParam = new CShowRuleParamDlg(this);
    m_pParam->m_onParamChanged = [this](int w, int l) { OnRuleParamChanged(w, l); };
    m_pPlay = new CXPButton(RsText(96), this);
    RsSetCtrlId(m_pPlay, IDC_PLAY);
    connect(m_pPlay, &QPushButton::clicked, this, [this] { OnBnClickedPlay(); });
    LayoutCtrls();
    // No model is loaded yet, so this sets up visibility without starting video.
    RefreshPage(false);
    return TRUE;
}

// Places the controls for the current page size and device type. It runs again for each channel
// load, because the device type decides which extra rows need room.
void CIChanRuleCfgDlg::LayoutCtrls()
{
    // Positions are fractions of the page (integer divisions), from the origin X = 0, Y = 3.
    const int X = 0, W = width();
    int Y = 3, H = height();
    const int r = m_pCopyTarget->sizeHint().height();
    // The rows between list and video need a third of H. With combos 22 high, H = 300 offers 100
    // but needs 10 + 110 + 12 = 132, so the layout is computed for 396 instead and the user is
    // told that the page is too small. With H = 600 the need is 154 of 200 and nothing changes.
    if (H / 3 < H / 30 + 5 * r + H / 25) {
        H = 3 * (H / 30 + 5 * r + H / 25);
        if (height() < H)
            AfxMessageBox(RsText(1643));
    }
    // The list takes a fifth of the page, and at least the room of its four rows with their scroll
    // bar at the font's height (a large font would cut the fourth row and the bar's lower end).
    const int listH = std::max(H / 5, m_pRuleList->NeededHeight());
    m_pRuleList->setGeometry(X + W / 30, Y, W, listH);
    m_pFace->setGeometry(X + W / 30, Y, W, listH);
    const bool analyser = m_dwDevType == 64, dome = IsPtzDomeDevice(m_dwDevType);
    // The weekday row of an analyser and the position row of a dome take the room below the list.
    const int extraTop = Y + H / 30 + 4 * r + 21;
    // Places controls from left to right with gaps of 4 pixels. Those lower than 22 pixels, such
    // as the 20-pixel labels, go 2 pixels down to sit level with the combos.
    auto row = [](const QList<QWidget*>& ctrls, int left, int top) {
        for (QWidget* w : ctrls) {
            w->move(left, top + (w->height() < 22 ? 2 : 0));
            left += w->width() + 4;
        }
    };
    // Both rows are given the same place; RefreshPage shows them by device type.
    row(m_weekCtrls.mid(0, 8), X + W / 30, extraTop);
    row(m_domeCtrls, X + W / 30, extraTop);
    // Everything below moves down to make room for the extra row, whose own place was computed
    // before this shift. The analyser keeps the shift down to the video; the dome's 21 pixels are
    // taken back once the rule name and mode rows are placed.
    if (analyser)
        Y += 35;
    else if (dome)
        Y += 21;
    m_pCopyLabel->setGeometry(X + 28 * W / 30 - 265, Y + H / 30 + 4 * r + 23, 70, 20);
    m_pCopyTarget->setGeometry(X + 28 * W / 30 - 185, Y + H / 30 + 4 * r + 21, 100, r);
    m_pCopy->setGeometry(X + 28 * W / 30 - 75, Y + H / 30 + 4 * r + 21, 75, 20);
    // The two mode buttons are 90 pixels wide. Where the font's captions need more (at a CJK
    // desktop font the area caption would reach the frame's highlight lines), both take the width
    // of the longer caption with kModeCaptionAir beside it.
    const int modeW = std::max(m_pArea->WidthForText(90, kModeCaptionAir), m_pLinkageBtn->WidthForText(90, kModeCaptionAir));
    m_pArea->setGeometry(X + W / 30, Y + H / 30 + 5 * r, modeW, H / 25);
    m_pLinkageBtn->setGeometry(X + W / 30 + modeW, Y + H / 30 + 5 * r, modeW, H / 25);
    // On an analyser the period copy shares the rule-name row, on its right.
    const int nameTop = Y + 18 * H / 75 + 5;
    m_pRuleName->setGeometry(X + W / 30, nameTop, analyser ? 14 * W / 15 - 400 : 14 * W / 15, H / 25);
    // The name was cut by 400 pixels for this row, which starts 396 pixels before the right end
    // and so keeps a gap of 4. Its controls take 50 + 90 + 170 + 60 pixels plus three gaps, 382 in
    // all.
    row(m_weekCtrls.mid(8), X + W / 30 + 14 * W / 15 - 396, nameTop);
    // The mode buttons and copy controls stand in the row above the rule name. Their places grow
    // with r, so where combos are higher than 22 pixels (a larger font) they would reach into the
    // rule name: the row then takes its measured height right above it, its controls level, and the
    // weekday or position row above it moves up as far as it must.
    const QList<QWidget*> modeRow{m_pCopyLabel, m_pCopyTarget, m_pCopy, m_pArea, m_pLinkageBtn};
    if (BottomOf(modeRow) >= nameTop) {
        const int top = nameTop - std::max(H / 25, r);
        for (QWidget* w : modeRow)
            w->move(w->x(), top + (w == m_pCopyLabel ? 2 : 0));
        const QList<QWidget*> above = m_weekCtrls.mid(0, 8) + m_domeCtrls;
        // The upper rows must end 2 pixels above the moved row. A negative lift means they already
        // do, and the maximum with 0 below keeps them from being moved down.
        const int lift = BottomOf(above) - (top - 2);
        for (QWidget* w : above)
            w->move(w->x(), w->y() - std::max(lift, 0));
    }
    if (dome)
        Y -= 21;
    // The caption bars stand between the rule name and the video; on a dome 18 lower.
    const int captionTop = Y + 22 * H / 75 + (dome ? 18 : 0);
    m_pAreaCaption->setGeometry(X + W / 30, captionTop, 2 * W / 3, 20);
    m_pParamCaption->setGeometry(X + 11 * W / 15, captionTop, W / 5, 20);
    const int videoTop = Y + 9 * H / 25;
    // The video has a fixed size of 352 x 288 and its right edge at seven tenths of the page
    // width. StartPreview may change its height later for some devices, and the next layout puts
    // it back.
    m_pVideo->setGeometry(X + 7 * W / 10 - 352, videoTop, 352, 288);
    m_pDrawBtn->setGeometry(X + W / 30, videoTop, 120, 250);
    m_pParam->setGeometry(X + 22 * W / 30, videoTop, W / 5, CShowRuleParamDlg::kHeight);
    m_pPlay->setGeometry(X + W / 30 + 1, videoTop + 255, 2 * W / 9 - 118, 45);
    // The linkage panel covers the place of the video, tools and parameters, which works because
    // ShowAreaCtrls shows one group or the other.
    m_pLinkage->setGeometry(X + W / 30, Y + 21 * H / 75, 14 * W / 15, H - 21 * H / 75);
    SetVideoArea();
}

// Must follow every change of the video's geometry, since mouse input is tested against this
// rectangle. It is one pixel smaller at the right and bottom: a video of 352 x 288 accepts x from
// 0 to 350 and y from 0 to 286.
void CIChanRuleCfgDlg::SetVideoArea()
{
    m_rcVideo = m_pVideo->geometry().adjusted(0, 0, -1, -1);
}

// True for analytics type 5 in mode 2, when the face panel takes the place of the rule list.
// Without a model or its control record the answer is false.
bool CIChanRuleCfgDlg::IsFaceMode() const
{
    const CBaseChanIntelCfg* m = m_model.get();
    const VcaCtrlInfo* c = m ? m->CtrlInfo() : nullptr;
    return c && c->VcaType == 5 && c->Mode == 2;
}

bool CIChanRuleCfgDlg::IsAtmChannel() const
{
    const CBaseChanIntelCfg* m = m_model.get();
    const VcaCtrlInfo* c = m ? m->CtrlInfo() : nullptr;
    return c && c->VcaType == 5;
}

void CIChanRuleCfgDlg::GetLoginChannel(std::int32_t* loginId, int* channel) const
{
    if (loginId)
        *loginId = m_lLoginID;
    if (channel)
        *channel = m_nChannel;
}

// The model's rule and drawing calls take this key to find the rule set of the selected weekday
// and period. Devices other than type 64 have a single set and use 0.
int CIChanRuleCfgDlg::GetDaySegmentId() const
{
    return m_dwDevType == 64 ? MakeDaySegmentId(m_nWeekday, m_nPeriod) : 0;
}

// Returns the live record inside the model, so writing through it edits the configuration, and the
// pointer dies with the model. It is null without a model or for an index out of range. On type 64
// the same index leads to another record once weekday or period change. The casts rely on
// m_dwDevType being the type the model was created for, so InitRuleCfg sets both together.
std::uint8_t* CIChanRuleCfgDlg::RuleBytes(int i) const
{
    if (!m_model || i < 0 || i >= kMaxRules)
        return nullptr;
    if (m_dwDevType == 64)
        return reinterpret_cast<std::uint8_t*>(static_cast<CArdvekChanIntelCfg*>(m_model.get())->DayRule(i, GetDaySegmentId()));
    return reinterpret_cast<std::uint8_t*>(static_cast<CDVRChanIntelCfg*>(m_model.get())->Rule(i));
}

// Null on type 64, whose shorter records hold no schedule or linkage. Callers must expect null and
// must not read a record from RuleBytes as a VcaRule there.
VcaRule* CIChanRuleCfgDlg::FullRule(int i) const
{
    if (m_dwDevType == 64)
        return nullptr;
    return reinterpret_cast<VcaRule*>(RuleBytes(i));
}

BOOL CIChanRuleCfgDlg::InitRuleCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (!dev)
        return FALSE;
    // The old streams stop before the page is bound anew: giving a dome its overlay back needs the
    // login, channel and device type that are still set here.
    StopRealPlay();
    StopPreview();
    CancelDrawing();
    BindPage(login, channel, dev);
    m_dwDevType = dev->byDVRType;
    m_nCurRule = 0;
    m_nCurTool = 0;
    m_nPressedTool = 0;
    // The first weekday and period must be selected before the load, which already looks up rules
    // and mask regions by them.
    m_nWeekday = m_nPeriod = 0;
    m_bAreaMode = true;
    m_bPositionRefused = false;
    m_nLastPosition = -1;
    m_model.reset(CBaseChanIntelCfg::CreateChanIntelCfg(dev->byDVRType));
    if (!m_model)
        return FALSE;
    m_model->SetDevInfo(login, channel, dev);
    m_pParam->SetLoginChannel(login, channel);
    if (!LoadChannelCfg()) {
        // Dropping the model after a failed load leaves the page without data; the methods that
        // need a model test for it and then do nothing.
        m_model.reset();
        return FALSE;
    }
    return TRUE;
}

// Brings the controls in line with a freshly created model: loads the configuration, resets the
// selections and chooses between the rule list and the face panel. It returns false if the load
// fails, and the caller then drops the model.
bool CIChanRuleCfgDlg::LoadChannelCfg()
{
    LayoutCtrls();
    m_pArea->setText(RsText(753));
    m_pLinkageBtn->setText(RsText(754));
    m_pPlay->setText(RsText(96));
    if (m_model->LoadCfg() != 1) {
        AfxMessageBox(RsText(1947));
        return false;
    }
    const bool face = IsFaceMode();
    m_pFace->setVisible(face);
    m_pRuleList->setVisible(!face);
    for (QWidget* w : {static_cast<QWidget*>(m_pCopyLabel), static_cast<QWidget*>(m_pCopyTarget),
                       static_cast<QWidget*>(m_pCopy)})
        w->setVisible(!face);
    if (m_dwDevType == 64) {
        FillPeriodCombo(0, true);
        m_pWeekday->setCurrentIndex(0);
        m_pPeriod->setCurrentIndex(0);
        m_pCopyDay->setCurrentIndex(0);
        // Setting an index in code does not call the handler, so the list of periods to copy to is
        // filled by hand here.
        OnCbnSelchangeCopyDay();
        m_pCopyPeriod->setCurrentIndex(0);
        ShowStreamSrcInfo(0, 0);
    }
    m_model->SetCurRuleIndex(0);
    // The model counts mask regions from 0 and the page from 1, so that 0 can mean that none is
    // selected; the mask tool is enabled for values above 0.
    m_nMaskSel = m_model->GetFirstMaskRegion(GetDaySegmentId()) + 1;
    m_pParam->SetMaskSel(m_nMaskSel);
    m_model->SelectMaskRegion(m_nMaskSel, GetDaySegmentId());
    if (face)
        m_pFace->InitFaceDetect(FullRule(0));
    else
        FillRuleList();
    m_pCopyTarget->setCurrentIndex(0);
    // Rule copying is greyed for type 177 and for devices with ability byte 13, and on five more
    // types while they are in face mode.
    const bool noCopy = m_dwDevType == 177 || g_byVcaAbility[13] ||
                        (IsFaceMode() && (m_dwDevType == 67 || m_dwDevType == 171 || m_dwDevType == 93 ||
                                          m_dwDevType == 94 || m_dwDevType == 178));
    for (QWidget* w : {static_cast<QWidget*>(m_pCopyLabel), static_cast<QWidget*>(m_pCopyTarget),
                       static_cast<QWidget*>(m_pCopy)})
        w->setEnabled(!noCopy);
    ShowCurRule();
    // A hidden page loads its data without opening a stream; ShowRulePage starts the video when
    // the page appears.
    if (isVisible())
        RefreshPage(true);
    else
        RefreshPage(false);
    return true;
}

// Brings visibility in line with mode and device. With startVideo set it also makes the video
// match the mode: running in area mode, stopped in linkage mode. OnBnClickedPlay is a toggle, so
// the playing state has to be tested before each call.
void CIChanRuleCfgDlg::RefreshPage(bool startVideo)
{
    if (m_bAreaMode && !IsRealPlaying() && startVideo && m_model)
        OnBnClickedPlay();
    else if (!m_bAreaMode && IsRealPlaying() && startVideo)
        OnBnClickedPlay();
    for (QWidget* w : m_weekCtrls)
        w->setVisible(m_dwDevType == 64);
    for (QWidget* w : m_domeCtrls)
        w->setVisible(IsPtzDomeDevice(m_dwDevType));
    if (IsServer()) {
        m_pLinkageBtn->show();
        // An analysis server returns to area mode at every refresh, whatever mode was open before.
        if (!m_bAreaMode) {
            m_bAreaMode = true;
            if (startVideo && !IsRealPlaying())
                OnBnClickedPlay();
        }
    } else {
        m_pLinkageBtn->setVisible(!(m_dwDevType == 177 || g_byVcaAbility[13]));
    }
    m_pArea->show();
    m_pRuleName->show();
    ShowAreaCtrls();
    update();
}

// The rule list bound to the rules the page edits: the rule block, or on analysis servers their
// own block (type 124) or the rules of the current weekday and period (type 64).
void CIChanRuleCfgDlg::FillRuleList()
{
    const CBaseChanIntelCfg* m = m_model.get();
    const VcaCtrlInfo* c = m ? m->CtrlInfo() : nullptr;
    // At most one of the last two pointers is set: servers pass their raw records and other
    // devices the full rule block, so the list can tell the two forms apart.
    m_pRuleList->ShowRules(int(m_dwDevType), m ? m->GetVcaAbility() : 0, c ? c->VcaType : 0, c ? c->Mode : 0,
                           IsServer() ? nullptr : FullRule(0), IsServer() ? RuleBytes(0) : nullptr);
}

void CIChanRuleCfgDlg::OnRuleRowMessage(int what, int row)
{
    // The page switches to the new rule first, so receivers of the signal already find it current.
    OnRuleRowChanged(row);
    emit RuleRowMessage(what, row);
}

void CIChanRuleCfgDlg::OnRuleRowChanged(int rule)
{
    // A row outside the rule block leaves the current rule as it is.
    if (rule < 0 || rule >= kMaxRules)
        return;
    m_nCurRule = rule;
    ShowCurRule();
}

// Copies the current rule to one other rule or to all of them, in the model; nothing is sent to
// the device until SaveRuleCfg. Linkage input on the screen is stored first so that the copy
// includes it, and a failed store ends the copy.
void CIChanRuleCfgDlg::OnBnClickedCopyRule()
{
    if (!m_model || !StoreLinkage())
        return;
    const int target = m_pCopyTarget->currentIndex();
    if (target < 0 || target > kMaxRules)
        return;
    const std::uint8_t* src = RuleBytes(m_nCurRule);
    if (!src)
        return;
    // Rules of this event type are refused with a message.
    if (EventOf(src) == 0x100000u) {
        vmsgbox::Show(this, QStringLiteral("不能复制事件类型为声强突变的规则!"));
        return;
    }
    for (int i = 0; i < kMaxRules; ++i) {
        // The source is skipped in any case. Target 0 lets all other rules through, while target 3
        // lets through index 2 alone.
        if (i == m_nCurRule || (target != 0 && i != target - 1))
            continue;
        std::uint8_t* dst = RuleBytes(i);
        // Enable, event, parameters and size filter on every device; the schedule except on a
        // behaviour analyser, whose rules end there; linkage and record channels except on an
        // analysis server.
        dst[0] = src[0];
        // This covers bytes 40 to 171: the event type (4), its parameters (92) and the size filter
        // (36). The schedule follows at 172 with 56 bytes and linkage with record channels at 228
        // with 164. The name at byte 8 is left out, so each target keeps its own.
        std::memcpy(dst + 40, src + 40, 4 + 92 + 36);
        if (m_dwDevType != 64)
            std::memcpy(dst + 172, src + 172, 56);
        if (m_dwDevType != 64 && m_dwDevType != 124)
            std::memcpy(dst + 228, src + 228, 100 + 64);
    }
    m_pRuleList->RefreshRuleList();
    m_pRuleList->SelectRow(m_nCurRule);
}

// Moves the linkage panel's input into the current rule. It returns true when there is nothing to
// store, that is with the panel hidden, on a device without full rules or for a disabled rule.
// False means that SaveRuleLinkage failed, and callers that would leave or save the rule stop
// then.
bool CIChanRuleCfgDlg::StoreLinkage()
{
    VcaRule* r = FullRule(m_nCurRule);
    if (!m_pLinkage->isVisible() || !r || !r->Enable)
        return true;
    return m_pLinkage->SaveRuleLinkage() != 0;
}

void CIChanRuleCfgDlg::ShowAreaCtrls()
{
    m_pVideo->setVisible(m_bAreaMode);
    m_pPlay->setVisible(m_bAreaMode);
    m_pParam->setVisible(m_bAreaMode);
    m_pDrawBtn->setVisible(m_bAreaMode);
    m_pLinkage->setVisible(!m_bAreaMode);
    m_pAreaCaption->setVisible(m_bAreaMode);
    m_pParamCaption->setVisible(m_bAreaMode);
    // The two buttons work as a pair of tabs: the one of the current mode stays pressed in.
    m_pArea->setDown(m_bAreaMode);
    m_pLinkageBtn->setDown(!m_bAreaMode);
}

void CIChanRuleCfgDlg::OnBnClickedArea()
{
    if (m_bAreaMode)
        return;
    // If the linkage input cannot be stored, the page stays in linkage mode with the input still
    // on the screen.
    if (!StoreLinkage())
        return;
    m_bAreaMode = true;
    ShowAreaCtrls();
    if (!IsRealPlaying())
        OnBnClickedPlay();
}

void CIChanRuleCfgDlg::OnBnClickedLinkage()
{
    if (!m_bAreaMode)
        return;
    // An open figure is ended while the drawing state is still intact. Both stop calls follow
    // because each cleans up something the other does not: the first the dome's overlay, the
    // second the logins of a source preview.
    CancelDrawing();
    m_bAreaMode = false;
    StopRealPlay();
    StopPreview();
    m_pLinkage->SetRule(FullRule(m_nCurRule), m_devInfo.byAlarmOutPortNum, m_devInfo.byChanNum);
    m_pLinkage->ShowRuleLinkage();
    ShowAreaCtrls();
    // With the video stopped this disables the drawing tools and parameters.
    ShowCurRuleParam();
}

// Shows the current rule in all parts of the page: name, linkage panel if open, parameters and
// tools. It also tells the model which rule is current, so it has to run after any change of
// m_nCurRule.
void CIChanRuleCfgDlg::ShowCurRule()
{
    const std::uint8_t* r = RuleBytes(m_nCurRule);
    QString name;
    if (r)
        chartostr_s(name, reinterpret_cast<const char*>(r + 8), kRuleNameLen);
    // The name of the rule, also when it has none; the caption text only without a rule block.
    m_pRuleName->setText(r ? name : RsText(1614));
    if (m_pLinkage->isVisible()) {
        m_pLinkage->SetRule(FullRule(m_nCurRule), m_devInfo.byAlarmOutPortNum, m_devInfo.byChanNum);
        m_pLinkage->ShowRuleLinkage();
    }
    ShowCurRuleParam();
    if (m_model) {
        m_model->SetCurRuleIndex(m_nCurRule);
        // A half-drawn figure belongs to the previous rule and is ended here, except on device
        // type 115.
        if (m_dwDevType != 115)
            m_model->EndDrawing();
    }
}

// Sets parameters and drawing tools for the current rule and whether video is running. It has to
// be called again whenever the video starts or stops.
void CIChanRuleCfgDlg::ShowCurRuleParam()
{
    std::uint8_t* r = RuleBytes(m_nCurRule);
    if (!r || !m_model)
        return;
    const std::uint32_t type = EventOf(r);
    const bool playing = IsRealPlaying();
    // Three cases. Without video, with the rule disabled or with no event chosen, everything is
    // off. Event 0x100000 has parameters but no figure to draw, so its tools stay off. For other
    // events the event type decides which tools are offered.
    if (!playing || !r[0] || type == 0) {
        m_pDrawBtn->SetToolSelected(m_nPressedTool, false);
        m_pParam->EnableParamCtrls(false);
        m_pDrawBtn->DisableAllTools();
    } else if (type == 0x100000u) {
        m_pDrawBtn->SetToolSelected(m_nPressedTool, false);
        m_pParam->EnableParamCtrls(true);
        m_pDrawBtn->DisableAllTools();
    } else {
        m_pParam->EnableParamCtrls(true);
        // Bytes 136 and 137 begin the size filter: the first switches it on, the second is its
        // mode. The size tools are offered for an active filter in mode 0.
        const bool sizes = r[136] && r[137] == 0;
        const bool masks = m_nMaskSel > 0 && (IsAtmChannel() || IsSupportCalibration() || g_byVcaAbility[13]);
        m_pDrawBtn->EnableToolsForEventType(type, sizes, masks);
    }
    // The tool is forgotten after the branches above, which need its number to release the pressed
    // button.
    m_nCurTool = 0;
    m_nPressedTool = 0;
    m_pParam->ShowRuleParam(r, m_model->IsAtmVcaType() != 0, playing, IsFaceMode());
}

// Reacts to input in the parameter panel. A what of 1 reports whether the size tools apply; 2
// reports the chosen mask region, counted from 1.
void CIChanRuleCfgDlg::OnRuleParamChanged(int what, int value)
{
    if (what == 1) {
        m_pDrawBtn->EnableTools(8, value == 1, 2);
    } else if (what == 2 && m_model) {
        m_nMaskSel = value;
        m_model->SelectMaskRegion(value, GetDaySegmentId());
        m_pDrawBtn->SetToolSelected(m_nPressedTool, false);
        const bool masks = value > 0 && (IsAtmChannel() || IsSupportCalibration() || m_dwDevType == 177 ||
                                         g_byVcaAbility[13]);
        m_pDrawBtn->EnableTools(11, masks, 1);
        m_model->EndDrawing();
        m_pVideo->update();
    }
}

// Passes the chosen tool to the model. The lParam goes through to the drawing tools; CancelDrawing
// and ResumeRuleCfg send the pressed tool again with 1 to end its figure.
void CIChanRuleCfgDlg::OnDrawTypeChosen(int tool, int lParam)
{
    if (!m_model)
        return;
    m_nCurTool = tool;
    const int rule = m_nCurRule;
    const int key = GetDaySegmentId();
    switch (tool) {
    case 1:
    case 2: m_model->EndDrawing(); break;
    case 3: m_model->DeleteCurFigure(rule, key); break;
    case 4: m_model->OnBnClickedBtnDrawline(rule, lParam, key); break;
    case 5: m_model->OnBnClickedBtnDrawrectangle(rule, lParam, key); break;
    case 6: m_model->OnBnClickedBtnDrawunrule(rule, lParam, key); break;
    case 7:
        // The full-window figure is not drawn by mouse: after this reset the timer produces it in
        // steps.
        m_model->ResetDrawState(rule, key);
        m_nFullStep = 0;
        m_fullTimer.start();
        break;
    case 8: m_model->OnBnClickedBtnDrawMaxsize(rule, lParam, key); break;
    case 9: m_model->OnBnClickedBtnDrawMinsize(rule, lParam, key); break;
    case 10: m_model->OnBnClickedBtnDrawEnterReg(lParam, key); break;
    case 11: m_model->OnBnClickedBtnDrawMaskReg(lParam, key); break;
    default: break;
    }
    m_nPressedTool = tool;
    m_pVideo->update();
}

// Ends whatever is being drawn and returns to no tool. The two tool numbers are cleared last,
// because OnDrawTypeChosen sets both again.
void CIChanRuleCfgDlg::CancelDrawing()
{
    RemoveVideoHook();
    if (m_nPressedTool > 0)
        OnDrawTypeChosen(m_nPressedTool, 1);
    if (m_pDrawBtn)
        m_pDrawBtn->SetToolSelected(m_nPressedTool, false);
    m_nCurTool = 0;
    m_nPressedTool = 0;
}

// While a figure is drawn, a left click anywhere in the program outside the video ends it: the
// page hears of a click at (-1, -1).
void CIChanRuleCfgDlg::InstallVideoHook()
{
    // Each click in the video asks for the hook, but one watch is enough for the whole figure.
    if (m_pVideoHook)
        return;
    m_pVideoHook = new CClickWatch([this](QPoint global) {
        if (QRect(m_pVideo->mapToGlobal(QPoint(0, 0)), m_pVideo->size()).contains(global))
            return;
        RemoveVideoHook();
        // The call is queued so that the click is delivered to its own target before the drawing
        // ends. Passing the page as context drops the call if the page is destroyed first.
        QMetaObject::invokeMethod(this, [this] { OnPageLButtonDown(QPoint(-1, -1)); }, Qt::QueuedConnection);
    });
}

void CIChanRuleCfgDlg::RemoveVideoHook()
{
    CClickWatch::Remove(m_pVideoHook);
}

// Feeds the model the steps 0 to 3, one per tick of 200 ms. After step 3 the counter reaches 4, is
// set back to 0 and the timer stops. The first test ends the timer if the model has gone in
// between.
void CIChanRuleCfgDlg::OnFullWindowTimer()
{
    if (!m_model || m_nFullStep > 3) {
        m_fullTimer.stop();
        return;
    }
    m_model->OnDrawFullWndTimer(m_nFullStep++, m_nCurRule, GetDaySegmentId());
    if (m_nFullStep > 3) {
        m_nFullStep = 0;
        m_fullTimer.stop();
    }
    m_pVideo->update();
}

void CIChanRuleCfgDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnPageLButtonDown(e->position().toPoint());
    else if (e->button() == Qt::RightButton)
        RemoveVideoHook();
    CChanPage::mousePressEvent(e);
}

void CIChanRuleCfgDlg::OnPageLButtonDown(QPoint pt)
{
    // The page's coordinates are turned into the video's here. A click elsewhere, or one without a
    // tool, ends the drawing.
    if (m_rcVideo.contains(pt) && m_nCurTool != 0)
        OnVideoMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, pt - m_rcVideo.topLeft());
    else
        CancelDrawing();
}

// Single entry for mouse input on the video, with pt relative to its upper left corner. A point
// outside the area or a missing tool or model ends the drawing on a left press and is ignored on a
// move or release. The model does the drawing; the page refreshes the size values and repaints.
void CIChanRuleCfgDlg::OnVideoMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pt)
{
    const bool inArea = QRect(QPoint(0, 0), m_rcVideo.size()).contains(pt);
    const int key = GetDaySegmentId();
    if (type == QEvent::MouseButtonPress && button == Qt::LeftButton) {
        if (!inArea || m_nCurTool == 0 || !m_model) {
            CancelDrawing();
            return;
        }
        m_model->OnLButtonDown(pt.x(), pt.y(), m_nCurRule, m_nCurTool, key);
        // Drawing a size box changes the filter's numbers in the record, so the fields are filled
        // again after each press and move.
        m_pParam->FillSizeFilterValues(RuleBytes(m_nCurRule));
        // From now on a click outside the video ends the figure.
        InstallVideoHook();
    } else if (type == QEvent::MouseButtonPress && button == Qt::RightButton) {
        if (inArea && m_nCurTool != 0 && m_model)
            m_model->OnRButtonDown(m_nCurRule, m_nCurTool, key);
        RemoveVideoHook();
    } else if (type == QEvent::MouseMove) {
        if (!inArea || m_nCurTool == 0 || !m_model)
            return;
        // The last argument tells dragging from plain movement, so that the model can treat the
        // two differently.
        m_model->OnMouseMove(pt.x(), pt.y(), m_nCurRule, m_nCurTool, key, (buttons & Qt::LeftButton) != 0);
        m_pParam->FillSizeFilterValues(RuleBytes(m_nCurRule));
    } else if (type == QEvent::MouseButtonRelease && button == Qt::LeftButton) {
        // A release matters for the move tool alone; the other tools work with presses and moves.
        if (inArea && m_nCurTool == 2 && m_model)
            m_model->OnMouseMoveMoveFigure(pt.x(), pt.y(), m_nCurRule, key);
    }
    m_pVideo->update();
}

void CIChanRuleCfgDlg::DrawRules(QPainter& p)
{
    if (!m_model)
        return;
    // The painter belongs to the caller, so its pen and background mode are put back afterwards.
    p.save();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(Qt::white);
    m_model->DrawRules(p, GetDaySegmentId());
    p.restore();
}

// Plays the channel straight from the logged-in device. A stream that is already open counts as
// success, and a missing login gives false without a message.
bool CIChanRuleCfgDlg::StartPreview()
{
    if (m_lRealHandle >= 0 || m_lLoginID < 0)
        return m_lRealHandle >= 0;
    if (m_dwDevType == 177 || m_dwDevType == 36 || g_byVcaAbility[13]) {
        // A face-capture device keeps its stream's aspect: the video is 352 wide, 352 / a high.
        const double a = double(g_nStreamWidth > 0 ? g_nStreamWidth : 352) / double(g_nStreamHeight > 0 ? g_nStreamHeight : 288);
        const int W = width(), H = height(), X = 0, Y = 3;
        const int h = int(352 / a);
        // A stream of 704 x 352 has a = 2 and gives 176 rows; the video then moves down by (288 -
        // 176) / 2 = 56 to stay in the middle of its usual place.
        m_pVideo->setGeometry(X + 7 * W / 10 - 352, Y + 9 * H / 25 + int((288 - 352 / a) / 2), 352, h);
        SetVideoArea();
    }
    // The tracking page of a dome plays the same channel: its view goes first.
    if (g_pChanCfgDlg && g_pChanCfgDlg->m_trackPage.IsRealPlaying())
        g_pChanCfgDlg->m_trackPage.StopRealPlay();
    ZOLT_CLIENTINFO client{};
    client.lChannel = m_nChannel;
    client.lLinkMode = 0;
    client.hPlayWnd = m_pVideo->GetHwnd();
    client.sMultiCastIP = "";
    m_lRealHandle = ZOLT_RealPlay_V30(m_lLoginID, &client, nullptr, nullptr, 1);
    if (m_lRealHandle < 0) {
        AfxMessageBox(RsText(5));
        return false;
    }
    // If the callback is refused the user gets a message, but the video keeps running without the
    // figures.
    if (!ZOLT_RigisterDrawFun(m_lRealHandle, RuleDrawCallBack, this))
        AfxMessageBox(RsText(1576));
    m_pPlay->setText(RsText(1579));
    ShowCurRule();
    return true;
}

// Plays the picture an analysis server works on by logging in to the device it comes from. The
// source is taken from the plan of the current weekday and period on type 64, and from the
// channel's source block otherwise. Each failure after the first login goes through StopPreview,
// so that no login is left open.
bool CIChanRuleCfgDlg::StartSourcePreview()
{
    const std::uint8_t* src = nullptr;
    int off = 0;
    if (m_dwDevType == 64) {
        // The plan has a head of 4 bytes, then 1984 bytes per day made of four periods of 496.
        // Weekday 2 with period 1 starts at 4 + 3968 + 496 = 4468, and its address field lies at
        // 4468 + 8 + 224 = 4700.
        src = m_model ? m_model->m_streamPlan + 4 + 1984 * m_nWeekday + 496 * m_nPeriod : nullptr;
        off = kPlanSrc;
    } else {
        src = m_model ? m_model->m_streamSrc : nullptr;
    }
    if (!src)
        return false;
    const QString address = AddressOf(src + off + kSrcAddress);
    if (NoSource(address)) {
        AfxMessageBox(RsText(2222));
        return false;
    }
    std::uint16_t port = 0;
    std::memcpy(&port, src + off + kSrcPort, 2);
    // The arrays are one byte longer than the fields and start zeroed, so a name or password that
    // fills its field is still terminated.
    char user[33]{}, password[17]{};
    std::memcpy(user, src + off + kSrcUser, 32);
    std::memcpy(password, src + off + kSrcPassword, 16);
    CDeviceInfo info{};
    m_lSrcLogin = ZOLT_Login_V30(address.toLatin1().constData(), port, user, password, &info);
    if (m_lSrcLogin < 0) {
        AfxMessageBox(RsText(1905));
        return false;
    }
    int channel = src[off + kSrcChannel];
    int linkMode = 0;
    std::int32_t playLogin = m_lSrcLogin;
    // An analysis server fed by a decoder output plays the device behind that output.
    const auto kind = g_mapSrcKind.find(QStringLiteral("%1_%2").arg(address).arg(port));
    // Kind 1 under the key of address and port marks a decoder. Its output shows another device,
    // so a second login to that device is needed.
    if (m_dwDevType == 124 && kind != g_mapSrcKind.end() && kind->second == 1) {
        std::uint8_t dec[ZOLT_MATRIX_DECCHAN_SIZE]{};
        const std::uint8_t* feed = nullptr; // laid out as bytes 224.. of a stream-source block
        // The decoder's source comes from data gathered earlier when the table says so, and is
        // asked from the decoder otherwise. Both start at the address field, hence the subtraction
        // of kSrcAddress from the offsets below: the port, for example, lies at 368 - 224 = 144.
        if (g_struStreamSrcTable.byDecoderData) {
            feed = g_struDecChanSrc;
        } else if (ZOLT_MatrixGetDecChanInfo_V30(m_lSrcLogin, std::uint32_t(channel), dec)) {
            feed = dec + kSrcAddress;
        } else {
            // The error is read before StopPreview, whose own library calls could replace it.
            AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
            StopPreview();
            return false;
        }
        std::uint16_t feedPort = 0;
        std::memcpy(&feedPort, feed + kSrcPort - kSrcAddress, 2);
        char feedUser[33]{}, feedPassword[17]{};
        std::memcpy(feedUser, feed + kSrcUser - kSrcAddress, 32);
        std::memcpy(feedPassword, feed + kSrcPassword - kSrcAddress, 16);
        CDeviceInfo feedInfo{};
        m_lSrcLogin2 = ZOLT_Login_V30(AddressOf(feed).toLatin1().constData(), feedPort, feedUser, feedPassword, &feedInfo);
        if (m_lSrcLogin2 < 0) {
            AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
            StopPreview();
            return false;
        }
        channel = feed[kSrcChannel - kSrcAddress];
        linkMode = feed[kSrcChannel + 2 - kSrcAddress];
        playLogin = m_lSrcLogin2;
    }
    ZOLT_CLIENTINFO client{};
    client.lChannel = channel;
    client.lLinkMode = linkMode;
    client.hPlayWnd = m_pVideo->GetHwnd();
    client.sMultiCastIP = "";
    m_lRealHandle = ZOLT_RealPlay_V30(playLogin, &client, nullptr, nullptr, 1);
    // Asks the source for a key frame, so that the picture need not wait for the next regular one.
    ZOLT_MakeKeyFrame(playLogin, channel);
    if (m_lRealHandle < 0) {
        AfxMessageBox(RsText(1575));
        StopPreview();
        return false;
    }
    if (!ZOLT_RigisterDrawFun(m_lRealHandle, RuleDrawCallBack, this))
        AfxMessageBox(RsText(1576));
    m_pPlay->setText(RsText(1579));
    ShowCurRuleParam();
    return true;
}

// Plays a stream device whose login is kept in the globals. That login is not opened here, and
// StopPreview leaves it alone: it closes just the stream and the page's own logins.
bool CIChanRuleCfgDlg::StartStreamDevPreview()
{
    if (g_lStreamDevLoginID < 0) {
        AfxMessageBox(RsText(1905));
        return false;
    }
    ZOLT_CLIENTINFO client{};
    client.lChannel = g_nStreamDevChan;
    client.lLinkMode = 0;
    client.hPlayWnd = m_pVideo->GetHwnd();
    client.sMultiCastIP = "";
    m_lRealHandle = ZOLT_RealPlay_V30(g_lStreamDevLoginID, &client, nullptr, nullptr, 1);
    if (m_lRealHandle < 0) {
        AfxMessageBox(RsText(1575));
        return false;
    }
    if (!ZOLT_RigisterDrawFun(m_lRealHandle, RuleDrawCallBack, this))
        AfxMessageBox(RsText(1576));
    m_pPlay->setText(RsText(1579));
    return true;
}

// Starts or stops the video. A stream device set in the globals goes first, then the source of an
// analysis server, then the device itself. The way of stopping must match the way of starting, as
// StopPreview also closes the source logins.
void CIChanRuleCfgDlg::OnBnClickedPlay()
{
    if (g_bStreamDevSet) {
        if (IsRealPlaying())
            StopPreview();
        else
            StartStreamDevPreview();
    } else if (IsServer()) {
        if (IsRealPlaying())
            StopPreview();
        else
            StartSourcePreview();
    } else if (IsRealPlaying()) {
        StopRealPlay();
    } else {
        StartPreview();
    }
    // Runs after a failed start as well, so that tools and parameters match what is really
    // playing.
    ShowCurRuleParam();
}

void CIChanRuleCfgDlg::StopRealPlay()
{
    // A dome gets its own overlay back on every way out of the page.
    if (IsPtzDomeDevice(m_dwDevType) && m_bOverlayRead) {
        // The overlay is written back if it was changed. Clearing the copies and the flag below
        // makes this happen once, even though several paths call this method one after the other.
        if (OverlayChanged())
            RestoreVcaDrawModeCfg();
        m_drawModeRead = m_drawModeCur = ZOLT_VCA_DRAW_MODE{};
        std::memset(m_domeCtrlRead, 0, sizeof m_domeCtrlRead);
        std::memset(m_domeCtrlCur, 0, sizeof m_domeCtrlCur);
        m_bOverlayRead = false;
    }
    if (m_lRealHandle < 0)
        return;
    // The callback goes first, so that no drawing call reaches the page while the stream is
    // closing.
    ZOLT_RigisterDrawFun(m_lRealHandle, nullptr, nullptr);
    if (!ZOLT_StopRealPlay(m_lRealHandle)) {
        AfxMessageBox(RsText(1875) + SdkErrorText(ZOLT_GetLastError()));
        // After a failed stop the handle is kept, so that the stop can be tried again.
        return;
    }
    m_lRealHandle = -1;
    if (m_pPlay)
        m_pPlay->setText(RsText(96));
    if (m_pVideo)
        m_pVideo->update();
}

// Ends a preview that may have its own logins. The stream closes before the logouts, since it runs
// on one of those logins. If it cannot be stopped, handle and logins stay as they are for another
// try. With nothing open the call does nothing.
void CIChanRuleCfgDlg::StopPreview()
{
    if (m_lRealHandle < 0 && m_lSrcLogin < 0 && m_lSrcLogin2 < 0)
        return;
    if (m_lRealHandle >= 0) {
        ZOLT_RigisterDrawFun(m_lRealHandle, nullptr, nullptr);
        if (!ZOLT_StopRealPlay(m_lRealHandle)) {
            AfxMessageBox(RsText(1875));
            return;
        }
        m_lRealHandle = -1;
    }
    for (std::int32_t* login : {&m_lSrcLogin, &m_lSrcLogin2}) {
        if (*login >= 0)
            ZOLT_Logout_V30(*login);
        *login = -1;
    }
    if (m_pPlay)
        m_pPlay->setText(RsText(96));
    if (m_pVideo)
        m_pVideo->update();
}

void CIChanRuleCfgDlg::ShowRulePage(bool show)
{
    if (show) {
        ShowPage(true);
        RefreshPage(true);
    } else {
        // Both kinds of stream are closed before the page disappears; the last call then shows
        // parameters and tools without video.
        StopRealPlay();
        StopPreview();
        ShowPage(false);
        ShowCurRuleParam();
    }
}

// Sends the edited rules through the model. Linkage input on the screen is stored first, and if
// that or the model's save fails, the result is FALSE.
BOOL CIChanRuleCfgDlg::SaveRuleCfg()
{
    if (!m_model || !StoreLinkage())
        return FALSE;
    if (!m_model->SaveRuleCfg())
        return FALSE;
    m_bPositionRefused = false;
    ShowCurRule();
    return TRUE;
}

BOOL CIChanRuleCfgDlg::ResumeRuleCfg(int refresh)
{
    if (!m_model)
        return FALSE;
    if (m_nPressedTool > 0)
        OnDrawTypeChosen(m_nPressedTool, 1); // ends a figure in progress
    // Drawing has been ended above, so the figure in progress does not go on over the restored
    // rules.
    const BOOL r = m_model->RestoreCfg();
    RemoveVideoHook();
    m_pDrawBtn->SetToolSelected(m_nPressedTool, false);
    m_nCurTool = 0;
    m_nPressedTool = 0;
    // Without refresh only the model and the video change; the caller then has to bring the panels
    // up to date.
    if (refresh) {
        if (IsFaceMode())
            m_pFace->RefreshFaceDetect();
        else
            m_pRuleList->RefreshRuleList();
        if (m_pLinkage->isVisible()) {
            m_pLinkage->SetRule(FullRule(m_nCurRule), m_devInfo.byAlarmOutPortNum, m_devInfo.byChanNum);
            m_pLinkage->ShowRuleLinkage();
        }
        RefreshPage(false);
        // The restored configuration may have other mask regions, so the selection is worked out
        // again as after a load.
        m_nMaskSel = m_model->GetFirstMaskRegion(GetDaySegmentId()) + 1;
        m_pParam->SetMaskSel(m_nMaskSel);
        m_model->SelectMaskRegion(m_nMaskSel, GetDaySegmentId());
        ShowCurRule();
    }
    m_pVideo->update();
    return r;
}

// ---- Weekly rule sets (behaviour analysers) --------------------------------------------------------

void CIChanRuleCfgDlg::FillPeriodCombo(int day, bool withCopyTargets)
{
    m_pPeriod->clear();
    const std::uint8_t* plan = m_model ? m_model->m_streamPlan : nullptr;
    for (int p = 0; p < kDaySegments; ++p) {
        const std::uint8_t* rec = plan ? plan + 4 + 1984 * day + 496 * p : nullptr;
        // The first four bytes of a period record supply its times. The text from the library
        // serves as the format, so text 1816 must take exactly five integers: the period number
        // and these four.
        m_pPeriod->addItem(QString::asprintf(RsText(1816).toUtf8().constData(), p + 1, rec ? rec[0] : 0,
                                             rec ? rec[1] : 0, rec ? rec[2] : 0, rec ? rec[3] : 0));
    }
    // Clearing the combo lost the selection, so it is set again from m_nPeriod.
    m_pPeriod->setCurrentIndex(m_nPeriod);
    if (withCopyTargets) {
        const int keep = m_pCopyPeriod->currentIndex();
        OnCbnSelchangeCopyDay();
        m_pCopyPeriod->setCurrentIndex(std::max(0, keep));
    }
}

void CIChanRuleCfgDlg::OnCbnSelchangeCopyDay()
{
    // The choice is read before the list is cleared, so that the same period stays selected for
    // another day. An empty combo gives -1, which the maximum at the end turns into the first
    // entry.
    const int keep = m_pCopyPeriod->currentIndex();
    m_pCopyPeriod->clear();
    m_pCopyPeriod->addItem(RsText(1642));
    const int n = m_pCopyDay->currentIndex();
    const std::uint8_t* plan = m_model ? m_model->m_streamPlan : nullptr;
    for (int p = 0; p < kDaySegments; ++p) {
        // For a single day the periods are shown with their times, and entry n leads to day n - 1
        // because of the extra first entry. Entry 0 names no single day, so just the period
        // numbers are listed.
        if (n > 0 && plan) {
            const std::uint8_t* rec = plan + 4 + 1984 * (n - 1) + 496 * p;
            m_pCopyPeriod->addItem(
                QString::asprintf(RsText(1816).toUtf8().constData(), p + 1, rec[0], rec[1], rec[2], rec[3]));
        } else {
            m_pCopyPeriod->addItem(QString::asprintf(RsText(1822).toUtf8().constData(), p + 1));
        }
    }
    m_pCopyPeriod->setCurrentIndex(std::max(0, keep));
}

void CIChanRuleCfgDlg::ShowStreamSrcInfo(int day, int period)
{
    if (!m_model)
        return;
    const std::uint8_t* rec = m_model->m_streamPlan + 4 + 1984 * day + 496 * period + kPlanSrc;
    m_pSrcAddress->setText(AddressOf(rec + kSrcAddress));
    m_pSrcChannel->setText(QString::number(rec[kSrcChannel]));
}

void CIChanRuleCfgDlg::OnWeekPeriodChanged(bool dayChanged)
{
    m_nWeekday = std::max(0, m_pWeekday->currentIndex());
    // The period is read before FillPeriodCombo clears the combo; that function then selects the
    // same period in the new day.
    m_nPeriod = std::max(0, m_pPeriod->currentIndex());
    m_nCurRule = 0;
    m_nCurTool = 0;
    if (dayChanged)
        FillPeriodCombo(m_nWeekday, false);
    // Must follow the new weekday and period, as the records bound to the list are looked up by
    // them.
    FillRuleList();
    ShowStreamSrcInfo(m_nWeekday, m_nPeriod);
    if (IsRealPlaying()) {
        StopPreview();
        // Each period may have its own source, so a running video is restarted on the new one. The
        // address tested here was filled in by ShowStreamSrcInfo just above; without an address
        // the video stays off.
        if (!NoSource(m_pSrcAddress->text()))
            StartSourcePreview();
    }
    ShowCurRule();
    (dayChanged ? m_pWeekday : m_pPeriod)->setFocus();
}

void CIChanRuleCfgDlg::OnBnClickedCopyPeriod()
{
    if (!m_model)
        return;
    // The copy targets are passed as combo indexes, in which 0 is the extra first entry and not a
    // day or period.
    m_model->CopyDayCfg(m_pCopyDay->currentIndex(), m_pCopyPeriod->currentIndex(), m_nWeekday, m_nPeriod);
    m_pRuleList->RefreshRuleList();
    ShowCurRule();
    m_pVideo->update();
}

// ---- Dome positions and overlay -----------------------------------------------------------------

bool CIChanRuleCfgDlg::FillPositionCombo()
{
    // Asks the dome for its positions 1 to 10 and lists the enabled ones. A failed read or an
    // empty result gives a message and false.
    m_pPosition->clear();
    for (int id = 1; id <= 10; ++id) {
        VcaPositionRule rule{};
        if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, id, &rule)) {
            AfxMessageBox(RsText(2227));
            return false;
        }
        if (!rule.Enable)
            continue;
        QString name;
        chartostr_s(name, rule.SceneName, sizeof rule.SceneName);
        // Disabled positions are skipped, so an index does not tell the position; its id travels
        // as item data. With positions 2 and 5 enabled, index 1 holds id 5.
        m_pPosition->addItem(QStringLiteral("%1:%2").arg(id).arg(name), id);
    }
    if (m_pPosition->count() == 0) {
        AfxMessageBox(RsText(2228));
        return false;
    }
    m_pPosition->setCurrentIndex(0);
    m_nLastPosition = 0;
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    // The page starts on the first enabled position.
    if (model && m_pPosition->itemData(0).toInt() != model->m_nPositionScene)
        LoadPositionRule(m_pPosition->itemData(0).toInt());
    return true;
}

bool CIChanRuleCfgDlg::OnCbnSelchangePosition()
{
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    if (!model || !StoreLinkage())
        return true;
    // Comparing the edited blocks with their backups shows whether there is unsaved work that a
    // change of position would discard.
    const bool changed = std::memcmp(&model->m_positionRule, &model->m_positionRuleBak, sizeof(VcaPositionRule)) != 0 ||
                         std::memcmp(&model->m_maskList, &model->m_maskListBak, sizeof(MaskRegionList)) != 0 ||
                         std::memcmp(&model->m_ruleCfg, &model->m_ruleCfgBak, sizeof(VcaRuleCfg)) != 0;
    if (changed && AfxMessageBox(RsText(2229) + QStringLiteral("\"确定\"继续！"), RS_MB_SKINNED | MB_OKCANCEL) == 2) {
        // On cancel the combo goes back to the old position, which does not call this handler
        // again. The refusal stays noted in m_bPositionRefused until a later change or a save
        // succeeds.
        m_pPosition->setCurrentIndex(m_nLastPosition);
        m_bPositionRefused = true;
        return false;
    }
    m_bPositionRefused = false;
    m_nLastPosition = m_pPosition->currentIndex();
    const int id = m_pPosition->currentData().toInt();
    if (id > 0 && LoadPositionRule(id)) {
        m_pRuleList->RefreshRuleList();
        m_nCurRule = m_pRuleList->GetSelectedRow();
        ShowCurRule();
    }
    return true;
}

// Switches the page to the rules of one dome position. Several device calls come first, and the
// model is changed after all of them have succeeded, so that a failure leaves the rules loaded
// before in place.
bool CIChanRuleCfgDlg::LoadPositionRule(int positionId)
{
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    if (!model)
        return false;
    // While the dome draws rules itself, its overlay is turned off first.
    if (m_drawModeCur.byDspAddRule)
        SetVcaDrawModeCfg();
    VcaPositionRule rule{};
    if (!ZOLT_GetPositionRule(m_lLoginID, m_nChannel, positionId, &rule)) {
        AfxMessageBox(RsText(2180));
        return false;
    }
    std::uint8_t ptz[84]{};
    if (!ZOLT_GetPtzPosition(m_lLoginID, m_nChannel, positionId, ptz)) {
        AfxMessageBox(RsText(2230));
        return false;
    }
    std::uint8_t scene[8];
    std::memcpy(scene, rule.ScenePart, sizeof scene);
    scene[0] = 1;
    scene[1] = 0;
    if (!ZOLT_SetDVRConfig(m_lLoginID, 292, m_nChannel, scene, sizeof scene)) {
        AfxMessageBox(RsText(2033));
        return false;
    }
    // Edited copy and backup receive the same data, so the next comparison finds no unsaved change
    // in them.
    model->m_positionRule = model->m_positionRuleBak = rule;
    model->m_ruleCfg = model->m_ruleCfgBak = rule.RuleCfg;
    model->m_nPositionScene = positionId;
    return true;
}

// Reads the two overlay settings of the dome and keeps each twice: as read, for giving back later,
// and as a working copy. m_bOverlayRead becomes true after both reads have worked; until then
// nothing is written back.
bool CIChanRuleCfgDlg::GetVcaDrawModeCfg()
{
    m_drawModeRead = m_drawModeCur = ZOLT_VCA_DRAW_MODE{};
    std::memset(m_domeCtrlRead, 0, sizeof m_domeCtrlRead);
    std::memset(m_domeCtrlCur, 0, sizeof m_domeCtrlCur);
    m_bOverlayRead = false;
    if (!ZOLT_GetVCADrawMode(m_lLoginID, m_nChannel, &m_drawModeRead)) {
        AfxMessageBox(RsText(2231));
        return false;
    }
    std::uint32_t returned = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, 165, 0, m_domeCtrlRead, sizeof m_domeCtrlRead, &returned)) {
        AfxMessageBox(RsText(2232));
        return false;
    }
    m_drawModeCur = m_drawModeRead;
    std::memcpy(m_domeCtrlCur, m_domeCtrlRead, sizeof m_domeCtrlCur);
    m_bOverlayRead = true;
    return true;
}

bool CIChanRuleCfgDlg::SetVcaDrawModeCfg()
{
    // Nothing is written to a dome whose switches are already off.
    if (!m_bOverlayRead || (!m_drawModeCur.byDspAddRule && !m_domeCtrlCur[6]))
        return true;
    // Just the working copy changes. The record as read keeps the dome's own setting, and the
    // difference between the two is what makes StopRealPlay restore it.
    m_drawModeCur.byDspAddRule = 0;
    if (!ZOLT_SetVCADrawMode(m_lLoginID, m_nChannel, &m_drawModeCur)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    m_domeCtrlCur[6] = 0;
    if (!ZOLT_SetDVRConfig(m_lLoginID, 164, 0, m_domeCtrlCur, sizeof m_domeCtrlCur)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    return true;
}

bool CIChanRuleCfgDlg::OverlayChanged() const
{
    return std::memcmp(&m_drawModeCur, &m_drawModeRead, sizeof m_drawModeCur) != 0 ||
           std::memcmp(m_domeCtrlCur, m_domeCtrlRead, sizeof m_domeCtrlCur) != 0;
}

bool CIChanRuleCfgDlg::RestoreVcaDrawModeCfg()
{
    if (!ZOLT_SetVCADrawMode(m_lLoginID, m_nChannel, &m_drawModeRead)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    if (!ZOLT_SetDVRConfig(m_lLoginID, 164, 0, m_domeCtrlRead, sizeof m_domeCtrlRead)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    // The working copies follow once both writes have succeeded, so after a failure OverlayChanged
    // still reports a difference.
    m_drawModeCur = m_drawModeRead;
    std::memcpy(m_domeCtrlCur, m_domeCtrlRead, sizeof m_domeCtrlCur);
    return true;
}

// ---- Calibration switched off, analytics mode changed ---------------------------------------------

int CIChanRuleCfgDlg::CheckActualSizeRules()
{
    // Turns off rule settings that use actual sizes, after asking the user. The result is 2 when
    // nothing had to change or the device type is not listed, 1 when the changed rules were saved,
    // and 0 when the user declined or the save failed.
    static const std::uint32_t kTypes[] = {61, 63, 65, 67, 68, 69, 93, 94, 171, 172, 175, 178, 111, 115, 124};
    auto* model = dynamic_cast<CDVRChanIntelCfg*>(m_model.get());
    if (!model || std::find(std::begin(kTypes), std::end(kTypes), m_dwDevType) == std::end(kTypes))
        return 2;
    // The block the model edits (the analysis server's own on type 124).
    VcaRuleCfg* cur = model->RuleBlock();
    VcaRuleCfg* bak = model->RuleBlockBak();
    bool asked = false, changed = false;
    // One question covers the whole pass: the first rule concerned is named in it, counted from 1,
    // and later ones are changed without asking again. As the first question comes before any
    // change, declining leaves the rules untouched.
    auto ask = [&](int text, int rule) {
        if (asked)
            return true;
        asked = true;
        const QString q = RsText(std::uint32_t(text)).replace(QLatin1String("%d"), QString::number(rule + 1));
        return AfxMessageBox(q, RS_MB_SKINNED | MB_OKCANCEL) == 1;
    };
    for (int i = 0; i < kMaxRules; ++i) {
        VcaRule& c = cur->Rules[i];
        const VcaRule& b = bak->Rules[i];
        if (!c.Enable && !b.Enable)
            continue;
        // The backup is tested as well as the edited copy: a filter the user has already switched
        // off on the page may still be active in the saved rules.
        if ((c.SizeFilter.Active && c.SizeFilter.Mode == 1) || (b.SizeFilter.Active && b.SizeFilter.Mode == 1)) {
            if (!ask(2226, i))
                return 0;
            c.SizeFilter.Active = 0;
            changed = true;
        }
        if (c.EventType == 0x80 && (c.At(VCA_RULE_FASTMOVE_MODE)[0] == 1 ||
                                    const_cast<VcaRule&>(b).At(VCA_RULE_FASTMOVE_MODE)[0] == 1)) {
            if (!ask(2364, i))
                return 0;
            const float speed = 1.0f / 10;
            // The value is a float inside a byte record, so its four bytes are copied as they are.
            std::memcpy(c.At(VCA_RULE_DURATION), &speed, 4);
            c.At(VCA_RULE_FASTMOVE_MODE)[0] = 0;
            changed = true;
        }
    }
    if (!changed)
        return 2;
    return model->SaveRuleCfg() ? 1 : 0;
}

// Empties the rules in memory for another analytics mode and shows the result. Nothing is sent to
// the device here. The new mode is stored before the list is filled, since FillRuleList passes it
// on.
void CIChanRuleCfgDlg::ResetRulesForMode(std::uint8_t mode)
{
    CBaseChanIntelCfg* m = m_model.get();
    if (!m)
        return;
    std::memset(&m->m_srvRuleCfg.Rules[0], 0, sizeof(VcaRule));
    std::memset(&m->m_dayRuleCfg.Rules, 0, sizeof m->m_dayRuleCfg.Rules);
    std::memset(&m->m_ruleCfg.Rules, 0, sizeof m->m_ruleCfg.Rules);
    if (VcaCtrlInfo* c = m->CtrlInfo())
        c->Mode = mode;
    for (VcaRule& r : m->m_ruleCfg.Rules) {
        for (auto& day : r.Sched)
            day[0] = VcaSchedTime{0, 0, 24, 0};
        r.Linkage.Flags = 4;
    }
    m->ClearRegionCfg();
    // The old selection belongs to rules that are gone, so the page starts again at the first rule
    // without a tool.
    m_nCurRule = 0;
    m_nCurTool = 0;
    FillRuleList();
    ShowCurRule();
}
