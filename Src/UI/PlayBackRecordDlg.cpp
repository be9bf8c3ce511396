/*
 * Plays the recordings linked to one monitoring point around an alarm time, in up to four panes
 * under one row of buttons. SetAlarmSource comes first, then DoModal, whose initialisation builds
 * the panes, gives them their channels through InitPlayParams and starts them. Each pane's player
 * holds its own handle and state flags; the buttons act on the panes that PlayingPanes returns and
 * then refresh the speed text and play button. A one-second timer polls the positions and stops
 * everything at the end.
 */
#include "PlayBackRecordDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "Device.h"
#include "DeviceManager.h"
#include "QuerySkin.h"
#include "RgnUnitManager.h"
#include "SysSetting.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <list>

namespace {

constexpr int kEndTimerMs = 1000;
constexpr int kGap = 6;

} // namespace

// ---- pane -------------------------------------------------------------------------------------

CRecordOutput::CRecordOutput(QWidget* parent, int nIndex)
    : CReelView(parent), m_nIndex(nIndex)
{
    SetSurfaceEnabled(true); // paints only the idle pane itself
}

CRecordOutput::~CRecordOutput()
{
    // A playback that still has a handle is ended with its pane.
    if (m_Player.GetPlayHandle() != -1)
        m_Player.Stop();
}

// Only stores what to play and the pane's own window as target; playback starts later, when
// OnPlayPause calls Play.
void CRecordOutput::SetPlayParam(const QString& strDvrID, int nDvrChan, double dtStart, double dtStop)
{
    CPlayBackParam p;
    p.strDevID = strDvrID;
    p.nChannel = nDvrChan;
    p.dStartTime = dtStart;
    p.dStopTime = dtStop;
    p.hPlayWnd = GetHwnd();
    m_Player.SetPlayParam(p);
}

// A pane that is not marked as playing counts as stopped and returns TRUE at once, so repeated
// calls do no harm to the state.
BOOL CRecordOutput::StopPlay()
{
    if (!m_Player.IsPlaying())
        return TRUE;
    // This only schedules a repaint; by the time it runs the flags are normally cleared and the
    // dark idle fill replaces the last frame.
    update();
    // The player's stop ends the playback and, where that succeeds, clears the handle and every flag.
    m_Player.Stop();
    // The flags are reset only once the handle is gone. After a failed stop the pane still counts
    // as playing, so a later StopPlay tries again.
    if (m_Player.GetPlayHandle() == -1) {
        m_Player.SetPlaying(FALSE);
        m_Player.SetPaused(FALSE);
        m_Player.SetStepping(FALSE);
        m_Player.SetSpeedLevel(0);
    }
    return m_Player.GetPlayHandle() == -1;
}

void CRecordOutput::paintEvent(QPaintEvent* e)
{
    if (!m_Player.IsPlaying()) {
        QPainter(this).fillRect(rect(), QColor(0x2F, 0x2F, 0x2F));
        return;
    }
    CReelView::paintEvent(e);
}

void CRecordOutput::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit Clicked(m_nIndex);
    CReelView::mousePressEvent(e);
}

void CRecordOutput::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit DoubleClicked(m_nIndex);
    CReelView::mouseDoubleClickEvent(e);
}

// ---- dialog -----------------------------------------------------------------------------------

CPlayBackRecordDlg::CPlayBackRecordDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("录像回放"));
    resize(820, GetCaptionHeight() + 520);
    m_pEndTimer = new QTimer(this);
    m_pEndTimer->setInterval(kEndTimerMs);
    // StopAll also stops this timer, so the end is handled once per playback.
    connect(m_pEndTimer, &QTimer::timeout, this, [this] {
        if (IsPlayEnd())
            StopAll();
    });
}

CPlayBackRecordDlg::~CPlayBackRecordDlg()
{
    for (CRecordOutput* p : m_Outputs)
        p->StopPlay();
}

// The three values are read during initialisation, so they must be set before DoModal.
void CPlayBackRecordDlg::SetAlarmSource(const QString& strDevID, int nChanIndex, double dtAlarmTime)
{
    m_strDevID = strDevID;
    m_nChanIndex = nChanIndex;
    m_dtAlarmTime = dtAlarmTime;
}

int CPlayBackRecordDlg::DoModal()
{
    // Must come first: m_nLinkedPanes gets its value in OnInitDialog.
    EnsureInitDialog();
    // OnInitDialog has already passed through OnPlayPause, which starts the end timer even with no
    // linked pane; StopAll ends it again.
    if (m_nLinkedPanes == 0) {
        // Nothing to play: say so instead of showing four dark panes.
        StopAll();
        const QString text = NoLinkText();
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CPlayBackRecordDlg::DoModal", __LINE__);
        vmsgbox::Show(parentWidget() ? parentWidget() : this, text);
        return IDCANCEL;
    }
    return CColorTitleDlg::DoModal();
}

BOOL CPlayBackRecordDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    vquery::RegisterQuerySkin();
    m_pVideoArea = new CxStatic(this);
    SetCtrlId(m_pVideoArea, IDC_VIDEO_AREA);
    m_pVideoArea->hide();
    // The index given to a pane is its position in m_Outputs. The click handlers and LayoutPanes
    // rely on the two being equal.
    for (int i = 0; i < kPanes; ++i) {
        auto* pane = new CRecordOutput(this, i);
        pane->hide();
        // Queued so that the handler runs after the pane has finished its own mouse event; a
        // double click hides and resizes panes.
        connect(pane, &CRecordOutput::Clicked, this, &CPlayBackRecordDlg::OnPaneClicked, Qt::QueuedConnection);
        connect(pane, &CRecordOutput::DoubleClicked, this, &CPlayBackRecordDlg::OnPaneDoubleClicked,
                Qt::QueuedConnection);
        m_Outputs.push_back(pane);
    }
    // Needs the panes to exist, because the links are handed out to m_Outputs.
    m_nLinkedPanes = InitPlayParams();

    m_pStrip = new CxStatic(this);
    SetCtrlId(m_pStrip, IDC_BUTTON_STRIP);
    m_pStrip->SetBkBitmap(258);
    const struct {
        CButtonST** button;
        int id;
        UINT normal, hot;
        const char* tip;
        void (CPlayBackRecordDlg::*action)();
    } buttons[] = {
        {&m_pBtnPlay, IDC_BTN_PLAY, 244, 245, "播放", &CPlayBackRecordDlg::OnPlayPause},
        {&m_pBtnStop, IDC_BTN_STOP, 250, 251, "停止", &CPlayBackRecordDlg::OnStop},
        {&m_pBtnSlow, IDC_BTN_SLOW, 248, 249, "慢放", &CPlayBackRecordDlg::OnSlow},
        {&m_pBtnNormal, IDC_BTN_NORMAL, 258, 258, "", &CPlayBackRecordDlg::OnNormal},
        {&m_pBtnFast, IDC_BTN_FAST, 246, 247, "快放", &CPlayBackRecordDlg::OnFast},
        {&m_pBtnFrame, IDC_BTN_FRAME, 256, 257, "单帧播放", &CPlayBackRecordDlg::OnFrame},
    };
    for (const auto& b : buttons) {
        auto* button = new CButtonST(this);
        SetCtrlId(button, b.id);
        button->setFocusPolicy(Qt::NoFocus);
        // The table lists normal before hot, while SetBitmaps takes the hot picture first.
        button->SetBitmaps(b.hot, 0xFF00FF, b.normal, 0xFF00FF);
        if (*b.tip)
            button->SetTooltipText(QString::fromUtf8(b.tip));
        button->resize(24, 20);
        connect(button, &QPushButton::clicked, this, b.action);
        *b.button = button;
    }
    // The normal-speed button doubles as the speed display; UpdateSpeedText rewrites this caption.
    m_pBtnNormal->SetCaption(QString(), TRUE, TRUE, 110, 110, 0xFFFFFF, 0xFFFFFF, 0, 0);
    AdjustLayout();
    // Nothing plays yet: every pane starts.
    OnPlayPause();
    return TRUE;
}

// Goes from the alarm's channel to its monitoring point and from there to the linked recorder
// channels, which may belong to other devices. Any missing step gives 0, which DoModal reports as
// nothing linked.
int CPlayBackRecordDlg::InitPlayParams()
{
    CSysSetting* setting = CSysSetting::GetInstance();
    const double before = setting ? setting->m_nTimeAlarmBefore : 30;
    const double after = setting ? setting->m_nTimeAlarmAfter : 30;
    // OLE dates count in days, so seconds are divided by 86400. With 30 seconds on both sides, an
    // alarm at 12:00:00 plays from 11:59:30 to 12:00:30.
    const double start = m_dtAlarmTime - before / 86400.0;
    const double stop = m_dtAlarmTime + after / 86400.0;
    CDevicePtr pDevice = CDeviceManager::GetInstance() ? CDeviceManager::GetInstance()->GetDeviceByID(m_strDevID)
                                                       : CDevicePtr();
    if (!pDevice)
        return 0;
    const int nChanID = pDevice->GetChanIDByIndex(m_strDevID, m_nChanIndex);
    CRgnUnitPtr unit = CRgnUnitManager::GetInstance() ? CRgnUnitManager::GetInstance()->GetRgnUnitByID(nChanID)
                                                      : CRgnUnitPtr();
    if (!unit || !unit->IsChannel())
        return 0;
    std::list<CChanRecordInfo> links;
    theApp.m_ResStore.GetChanRecord(nChanID, links);
    int i = 0;
    for (const CChanRecordInfo& link : links) {
        if (i >= kPanes || i >= int(m_Outputs.size()))
            break;   // links beyond the fourth are not played
        // Panes are filled from index 0 without gaps, so the final i is also the number of panes
        // in use.
        m_Outputs[size_t(i++)]->SetPlayParam(link.m_strDevID, link.m_nChanIndex, start, stop);
    }
    return i;
}

void CPlayBackRecordDlg::OnSize()
{
    CColorTitleDlg::OnSize();
    AdjustLayout();
}

void CPlayBackRecordDlg::AdjustLayout()
{
    // A resize can arrive before OnInitDialog has made the controls.
    if (!m_pStrip)
        return;
    const QRect c = GetClientRect();
    const int l = c.left(), t = c.top(), r = c.right() + 1, b = c.bottom() + 1;
    m_pVideoArea->setGeometry(l, t, r - l, b - 26 - t);
    LayoutPanes();
    m_pStrip->setGeometry(l, b - 26, r - l, 26);
    // The row starts 91 pixels left of the middle and advances by 26. In a client area 820 wide,
    // the buttons stand at 319, 345 and so on up to 449.
    const int x0 = l + (r - l) / 2 - 91;
    int x = x0;
    for (CButtonST* button : {m_pBtnPlay, m_pBtnStop, m_pBtnSlow, m_pBtnNormal, m_pBtnFast, m_pBtnFrame}) {
        button->setGeometry(x, b - 24, 24, 20);
        x += 26;
    }
}

// Divides the area into 2 x 2 cells, or one, with kGap around each. For an area of 820 x 494 a
// cell is (820 - 18) / 2 = 401 wide and (494 - 18) / 2 = 238 high, and pane 3 starts at offset
// 413, 250.
void CPlayBackRecordDlg::LayoutPanes()
{
    const QRect area = m_pVideoArea->geometry();
    const int cols = m_bSingle ? 1 : 2, rows = m_bSingle ? 1 : 2;
    const int w = (area.width() - (cols + 1) * kGap) / cols;
    const int h = (area.height() - (rows + 1) * kGap) / rows;
    for (int i = 0; i < int(m_Outputs.size()); ++i) {
        CRecordOutput* pane = m_Outputs[size_t(i)];
        const bool shown = m_bSingle ? i == m_nCurPane : i < cols * rows;
        pane->setVisible(shown);
        if (!shown)
            continue;
        // The single pane takes cell 0 whatever its index; with its own index it would land
        // outside the area.
        const int k = m_bSingle ? 0 : i;
        pane->setGeometry(area.left() + kGap + (k % cols) * (w + kGap), area.top() + kGap + (k / cols) * (h + kGap), w, h);
    }
    update();
}

void CPlayBackRecordDlg::paintEvent(QPaintEvent* e)
{
    CColorTitleDlg::paintEvent(e);
    // The frame of the current pane.
    if (CRecordOutput* pane = Pane(m_nCurPane); pane && pane->isVisible()) {
        QPainter p(this);
        p.setPen(QPen(QColor(0, 255, 0), 2));
        // Drawn just outside the pane, in the gap, because a child widget covers whatever its
        // parent paints beneath it.
        p.drawRect(pane->geometry().adjusted(-2, -2, 1, 1));
    }
}

void CPlayBackRecordDlg::OnPaneClicked(int nIndex)
{
    if (nIndex < int(m_Outputs.size())) {
        m_nCurPane = nIndex;
        update();
    }
}

// In the grid only a playing pane can be enlarged. In single view a double click returns to the
// grid without further tests, so a pane whose playback has ended cannot hold the view.
void CPlayBackRecordDlg::OnPaneDoubleClicked(int nIndex)
{
    if (!m_bSingle) {
        CRecordOutput* pane = Pane(nIndex);
        if (!pane || !pane->m_Player.IsPlaying())
            return;
        m_nCurPane = nIndex;
        m_bSingle = true;
    } else {
        m_bSingle = false;
    }
    LayoutPanes();
}

// Paused and stepping panes are wanted here too: OnPlayPause looks for those states among the
// panes returned.
std::vector<CRecordOutput*> CPlayBackRecordDlg::PlayingPanes() const
{
    std::vector<CRecordOutput*> out;
    for (CRecordOutput* p : m_Outputs)
        if (p->m_Player.IsPlaying())
            out.push_back(p);
    return out;
}

// Each pane is commanded on its own, so one failing leaves the others unaffected and the panes may
// differ in state afterwards.
void CPlayBackRecordDlg::Control(int nCode, const std::function<void(CPlayBackRecordFile&)>& onSuccess)
{
    // Only where the call succeeds does a pane's state change.
    for (CRecordOutput* p : PlayingPanes()) {
        CPlayBackRecordFile& player = p->m_Player;
        if (player.GetPlayHandle() != -1 && ZOLT_PlayBackControl(player.GetPlayHandle(), nCode, 0, nullptr))
            onSuccess(player);
    }
}

// One button, four cases, tested in this order: nothing playing starts every pane; any pane
// stepping returns all to normal speed; no pane paused pauses all; otherwise all resume. With one
// pane paused and one running, the last case applies and the paused one catches up in state.
void CPlayBackRecordDlg::OnPlayPause()
{
    const std::vector<CRecordOutput*> playing = PlayingPanes();
    if (playing.empty()) {
        for (CRecordOutput* p : m_Outputs)
            p->m_Player.Play();
        // Started whether or not a pane began to play. If none did, IsPlayEnd is TRUE at the first
        // tick and the timer is stopped again.
        m_pEndTimer->start();
    } else if (std::any_of(playing.begin(), playing.end(), [](CRecordOutput* p) { return p->m_Player.IsStepping(); })) {
        Control(ZOLT_PLAYNORMAL, [](CPlayBackRecordFile& f) {
            f.SetSpeedLevel(0);
            f.SetPlaying(TRUE);
            f.SetPaused(FALSE);
            f.SetStepping(FALSE);
        });
    } else if (std::none_of(playing.begin(), playing.end(), [](CRecordOutput* p) { return p->m_Player.IsPaused(); })) {
        Control(ZOLT_PLAYPAUSE, [](CPlayBackRecordFile& f) { f.SetPaused(TRUE); });
    } else {
        Control(ZOLT_PLAYRESTART, [](CPlayBackRecordFile& f) { f.SetPaused(FALSE); });
    }
    UpdateSpeedText();
}

void CPlayBackRecordDlg::OnStop()
{
    for (CRecordOutput* p : m_Outputs)
        p->StopPlay();
    // Calls StopPlay once more: stopped panes return at once, and a pane whose stop failed gets a
    // second try.
    StopAll();
}

void CPlayBackRecordDlg::OnSlow()
{
    const std::vector<CRecordOutput*> playing = PlayingPanes();
    // A paused or stepping pane is first brought back to running. The list cannot be empty when
    // this holds, so OnPlayPause does not take its start-all case here.
    if (std::any_of(playing.begin(), playing.end(),
                    [](CRecordOutput* p) { return p->m_Player.IsPaused() || p->m_Player.IsStepping(); }))
        OnPlayPause();
    // The list is fetched anew because OnPlayPause may have changed the states. Levels run from -3
    // to 3: at -3 no command is sent, and slowing from 2 gives 1.
    for (CRecordOutput* p : PlayingPanes()) {
        CPlayBackRecordFile& f = p->m_Player;
        if (f.GetSpeedLevel() > -3 && f.GetPlayHandle() != -1 && ZOLT_PlayBackControl(f.GetPlayHandle(), ZOLT_PLAYSLOW, 0, nullptr))
            f.SetSpeedLevel(f.GetSpeedLevel() - 1);
    }
    UpdateSpeedText();
}

void CPlayBackRecordDlg::OnFast()
{
    const std::vector<CRecordOutput*> playing = PlayingPanes();
    if (std::any_of(playing.begin(), playing.end(),
                    [](CRecordOutput* p) { return p->m_Player.IsPaused() || p->m_Player.IsStepping(); }))
        OnPlayPause();
    for (CRecordOutput* p : PlayingPanes()) {
        CPlayBackRecordFile& f = p->m_Player;
        // The level moves only after the device accepted the command, so the shown speed follows
        // what was really set.
        if (f.GetSpeedLevel() < 3 && f.GetPlayHandle() != -1 && ZOLT_PlayBackControl(f.GetPlayHandle(), ZOLT_PLAYFAST, 0, nullptr))
            f.SetSpeedLevel(f.GetSpeedLevel() + 1);
    }
    UpdateSpeedText();
}

void CPlayBackRecordDlg::OnNormal()
{
    Control(ZOLT_PLAYNORMAL, [](CPlayBackRecordFile& f) {
        f.SetSpeedLevel(0);
        f.SetPlaying(TRUE);
        f.SetPaused(FALSE);
        f.SetStepping(FALSE);
    });
    UpdateSpeedText();
}

// The paused flag is left as it is. The next OnPlayPause takes the stepping case, which clears
// both flags together.
void CPlayBackRecordDlg::OnFrame()
{
    Control(ZOLT_PLAYFRAME, [](CPlayBackRecordFile& f) {
        f.SetStepping(TRUE);
        f.SetSpeedLevel(0);
        ZOLT_RefreshPlay(f.GetPlayHandle());
    });
    UpdateSpeedText();
}

// Also ends the timer, so it serves the stop button, the natural end and the case with nothing
// linked.
void CPlayBackRecordDlg::StopAll()
{
    for (CRecordOutput* p : m_Outputs) {
        p->update();
        p->StopPlay();
    }
    m_pEndTimer->stop();
    UpdateSpeedText();
}

// Playback is over when no pane reports a position other than 100. With 100, 100 and 57 it goes
// on; a pane without a handle or with a failed query does not hold it open, and an empty list
// counts as ended.
BOOL CPlayBackRecordDlg::IsPlayEnd()
{
    for (CRecordOutput* p : PlayingPanes()) {
        uint32_t pos = 0;
        if (p->m_Player.GetPlayHandle() != -1 && ZOLT_PlayBackControl(p->m_Player.GetPlayHandle(), ZOLT_PLAYGETPOS, 0, &pos)
            && pos != 100)
            return FALSE;
    }
    return TRUE;
}

void CPlayBackRecordDlg::UpdateSpeedText()
{
    // The first playing pane speaks for all; with none playing the display falls back to ×1.
    const std::vector<CRecordOutput*> playing = PlayingPanes();
    m_pBtnNormal->SetCaption(playing.empty() ? QStringLiteral("×1") : playing.front()->GetSpeedText(), TRUE, TRUE, 110,
                             110, 0xFFFFFF, 0xFFFFFF, 0, 0);
    UpdatePlayButton();
}

// Shows the pause picture while the first playing pane runs normally, and the play picture when it
// is paused, stepping or absent.
void CPlayBackRecordDlg::UpdatePlayButton()
{
    const std::vector<CRecordOutput*> playing = PlayingPanes();
    const bool playsNormally = !playing.empty() && !playing.front()->m_Player.IsPaused()
                               && !playing.front()->m_Player.IsStepping();
    if (playsNormally) {
        m_pBtnPlay->SetBitmaps(253, 0xFF00FF, 252, 0xFF00FF);
        m_pBtnPlay->SetTooltipText(QStringLiteral("暂停"));
    } else {
        m_pBtnPlay->SetBitmaps(245, 0xFF00FF, 244, 0xFF00FF);
        m_pBtnPlay->SetTooltipText(QStringLiteral("播放"));
    }
}
