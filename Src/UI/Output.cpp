/*
 * Runs the live preview: plays a channel into a pane, serves the pane's context menu, lays the
 * panes out in a grid and offers the popup that picks the grid. A pane keeps just the channel ID
 * and looks the channel up in the region tree for each action, so a channel that has left the tree
 * is met as a null pointer. Clicks and state changes are posted to the parent window. Selection
 * and division are separate state in the group, and LayoutOutputs turns both into visible panes.
 */
#include "Output.h"
#include "IntelCfgDlg.h"
#include "AlarmProcessor.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "LiveSkin.h"
#include "RgnUnitManager.h"
#include "UIMessages.h"
#include "UserManager.h"
#include "xLog.h"
#include <camtune.h>
#include <telvane.h>
#include <vplat/msgwindow.h>
#include <vplat/text.h>
#include <QAction>
#include <QMenu>
#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>
#include <dlfcn.h>

// ---------------------------------------------------------------------------------------------
// Camera settings

void CameraLoginInfoInit(CAMERA_LOGIN_INFO_V* pInfo)
{
    std::memset(pInfo->sDeviceAddress, 0, sizeof pInfo->sDeviceAddress);
    std::memset(pInfo->sUserName, 0, sizeof pInfo->sUserName);
    std::memset(pInfo->sPassword, 0, sizeof pInfo->sPassword);
    pInfo->nPort = 8000;
}

namespace {

// Goes from the tree unit to its channel and on to the device whose ID the channel holds; a gap at
// any step gives an empty pointer.
CDevicePtr DeviceOfChannel(int nChanID)
{
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = pTree ? pTree->GetRgnUnitByID(nChanID) : CRgnUnitPtr();
    CChannelPtr channel = unit ? unit->GetChannel() : CChannelPtr();
    if (!channel)
        return CDevicePtr();
    CDeviceManager* pDevices = CDeviceManager::GetInstance();
    return pDevices ? pDevices->GetDeviceByID(channel->GetDevID()) : CDevicePtr();
}

CChannelPtr ChannelOf(int nChanID)
{
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    // An idle pane has channel ID -1, which is refused before the lookup. That is why the record
    // and capture methods can be called on an idle pane and simply fail.
    CRgnUnitPtr unit = pTree && nChanID >= 0 ? pTree->GetRgnUnitByID(nChanID) : CRgnUnitPtr();
    return unit ? unit->GetChannel() : CChannelPtr();
}

} // namespace

BOOL BuildCameraLoginInfo(int nChanID, CAMERA_LOGIN_INFO_V* pInfo)
{
    CDevicePtr device = DeviceOfChannel(nChanID);
    // Both checks come before the first write, so on FALSE the caller's record is unchanged.
    if (!device || !pInfo)
        return FALSE;
    CameraLoginInfoInit(pInfo);
    vtext::CopyToGbkField(pInfo->sDeviceAddress, sizeof pInfo->sDeviceAddress, device->GetDevIP());
    vtext::CopyToGbkField(pInfo->sUserName, sizeof pInfo->sUserName, device->GetUserName());
    vtext::CopyToGbkField(pInfo->sPassword, sizeof pInfo->sPassword, device->GetPassword());
    pInfo->nPort = device->GetDevPort();
    return TRUE;
}

namespace vlive {

bool HasIntelCfgWindow()
{
    return true;
}

namespace {

using ShowCamtuneFn = int (*)(const CAMERA_LOGIN_INFO*);

// The export of the camera settings library, loaded once by absolute path from the program's own
// folder; null when the library is not there.
ShowCamtuneFn CamtuneEntry()
{
    // The static is initialised once, so a failed load is remembered as well: a library added
    // later is found only after a restart.
    static const ShowCamtuneFn entry = []() -> ShowCamtuneFn {
        const QByteArray path =
            QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/libcamtune.so.0"));
        // RTLD_NOW resolves the symbols at load time, so an unresolved function fails here and not
        // during a later call. The handle is not closed, which keeps the returned function pointer
        // valid.
        void* lib = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            XLOG(LOG_EXCEPTION, QStringLiteral("加载前端参数配置库失败(失败原因:%1)").arg(QString::fromLocal8Bit(dlerror())));
            return nullptr;
        }
        // A library without this export gives null too, and the menu command is then disabled as
        // after a failed load.
        return reinterpret_cast<ShowCamtuneFn>(dlsym(lib, "ZOLT_ShowCamtuneWnd"));
    }();
    return entry;
}

} // namespace

bool HasCamtuneWindow()
{
    return CamtuneEntry() != nullptr;
}

void ShowIntelCfgForChannel(QWidget* parent, int nChanID)
{
    CIntelCfgDlg::OpenForChannel(parent, nChanID);
}

} // namespace vlive

void ShowCamtuneForChannel(int nChanID)
{
    const vlive::ShowCamtuneFn show = vlive::CamtuneEntry();
    if (!show)
        return;
    CAMERA_LOGIN_INFO_V local;
    if (!BuildCameraLoginInfo(nChanID, &local))
        return;
    // The library declares its own record type, so the bytes are copied across; the assertion
    // stops the build if the two sizes ever differ.
    static_assert(sizeof(CAMERA_LOGIN_INFO) == sizeof(CAMERA_LOGIN_INFO_V), "one login record");
    CAMERA_LOGIN_INFO info;
    std::memcpy(&info, &local, sizeof info);
    show(&info); // modal; the result is not used
    std::memset(&local, 0, sizeof local);
    std::memset(&info, 0, sizeof info);
}

// ---------------------------------------------------------------------------------------------
// Pane

COutput::COutput(QWidget* parent)
    : CReelView(parent)
{
    setProperty("templateId", int(IDD));
    // A parent that is no CMsgReceiver leaves m_hParent at 0, and NotifyParent then does nothing.
    if (auto* receiver = dynamic_cast<CMsgReceiver*>(parent))
        m_hParent = receiver->GetSafeHwnd();
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // pane itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetSurfaceEnabled(true); // paints only the empty pane itself
}

COutput::~COutput()
{
    DetachMessages();
    // Inside a destructor the virtual call runs COutput's own StopRealPlay, even when the pane is
    // of a derived class.
    StopRealPlay();
}

void COutput::NotifyParent(UINT msg, WPARAM wParam)
{
    // The message is posted, not sent, so the parent does not handle it in the middle of the
    // pane's own change.
    if (m_hParent)
        PostMessage(m_hParent, msg, wParam, 0);
}

BOOL COutput::StartRealPlay(int nChanID)
{
    // A pane shows one channel at a time, so the current one is stopped before the next is
    // started.
    StopRealPlay();
    CChannelPtr channel = ChannelOf(nChanID);
    if (channel && channel->StartRealPlay(GetHwnd())) {
        // The callback receives the raw channel pointer, which holds no reference, so the
        // registration must not outlive the channel. StopRealPlay takes it back before it stops
        // the channel.
        ZOLT_RigisterDrawFun(channel->GetRealHandle(), &DrawFunCallBack, channel.Get());
        m_nChanID = nChanID;
        update();
    }
    return m_nChanID != -1;
}

BOOL COutput::StopRealPlay()
{
    if (m_nChanID == -1)
        return TRUE;
    // Kept because m_nChanID may be -1 by the time the notice is posted.
    const int old = m_nChanID;
    CChannelPtr channel = ChannelOf(old);
    if (!channel) {
        // The channel has left the tree, so there is nothing to stop: the pane just becomes idle
        // and no notice is posted.
        m_nChanID = -1;
    } else {
        ZOLT_RigisterDrawFun(channel->GetRealHandle(), nullptr, nullptr);
        // When the stop fails, the ID stays and the method returns FALSE, so the pane still counts
        // as occupied. The notice goes out in both cases.
        if (channel->StopRealPlay())
            m_nChanID = -1;
        NotifyParent(WM_CHAN_STATE_CHANGED, WPARAM(old));
    }
    update();
    return m_nChanID == -1;
}

BOOL COutput::StartRecord()
{
    CChannelPtr channel = ChannelOf(m_nChanID);
    if (!channel)
        return FALSE;
    // Already recording counts as success, but no notice is posted because nothing changed.
    if (channel->IsRecording())
        return TRUE;
    if (!channel->StartRecord())
        return FALSE;
    NotifyParent(WM_CHAN_STATE_CHANGED, WPARAM(m_nChanID));
    return TRUE;
}

BOOL COutput::StopRecord()
{
    CChannelPtr channel = ChannelOf(m_nChanID);
    if (!channel)
        return FALSE;
    // Mirrors StartRecord: nothing to stop is success without a notice.
    if (!channel->IsRecording())
        return TRUE;
    if (!channel->StopRecord())
        return FALSE;
    NotifyParent(WM_CHAN_STATE_CHANGED, WPARAM(m_nChanID));
    return TRUE;
}

BOOL COutput::CapturePicture()
{
    CChannelPtr channel = ChannelOf(m_nChanID);
    return channel ? channel->CapturePicture() : FALSE;
}

BOOL COutput::IsRecording() const
{
    CChannelPtr channel = ChannelOf(m_nChanID);
    return channel && channel->IsRecording();
}

LRESULT COutput::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Only the pane is reset here, the channel is not touched. Without the reset GetFreeOutput
    // would go on treating the pane as occupied.
    if (msg == WM_REALPLAY_STOPPED) {
        m_nChanID = -1;
        update();
        return 0;
    }
    return CReelView::OnMessage(msg, wParam, lParam);
}

void COutput::paintEvent(QPaintEvent* e)
{
    if (m_nChanID == -1) {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgb(kBackground));
        // A faint camera mark in the middle of an empty pane.
        const QImage mark = vlive::EmptyPaneMark();
        // The mark needs a pane more than twice its size in both directions: a mark 64 pixels wide
        // is left out at a pane width of 128 and drawn at 129, starting at x = 32.
        if (!mark.isNull() && width() > mark.width() * 2 && height() > mark.height() * 2)
            p.drawImage(QPoint((width() - mark.width()) / 2, (height() - mark.height()) / 2), mark);
        return;
    }
    CReelView::paintEvent(e);
}

void COutput::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        NotifyParent(WM_OUTPUT_CLICKED, WPARAM(m_nIndex));
    } else if (e->button() == Qt::RightButton) {
        NotifyParent(WM_OUTPUT_CLICKED, WPARAM(m_nIndex));
        QMenu* menu = PrepareMenu();
        // popup returns at once, so the press still reaches the base class, and the chosen action
        // arrives later through OnCommand.
        menu->popup(e->globalPosition().toPoint());
    }
    CReelView::mousePressEvent(e);
}

void COutput::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        NotifyParent(WM_OUTPUT_DBLCLK, WPARAM(m_nIndex));
    CReelView::mouseDoubleClickEvent(e);
}

QMenu* COutput::PrepareMenu()
{
    // The menu is built on the first call and kept as a child of the pane; later calls only
    // refresh its texts and enabled states.
    if (!m_pMenu) {
        m_pMenu = new QMenu(this);
        m_pMenu->setObjectName(QStringLiteral("menu_%1_0").arg(int(IDR_MENU)));
        const struct {
            UINT id;
            const char* text;
        } items[] = {
            {ID_STOP_PLAY, "停止预览"}, {ID_CAPTURE, "抓 图"}, {ID_RECORD, "开启录像"},
            {0, nullptr},               {ID_INTEL_CFG, "智能配置"}, {ID_CAMERA_CFG, "前端参数配置"},
        };
        for (const auto& it : items) {
            if (!it.text) {
                m_pMenu->addSeparator();
                continue;
            }
            QAction* a = m_pMenu->addAction(QString::fromUtf8(it.text));
            a->setData(it.id);
            // Copied because the lambda runs long after the local items array is gone.
            const UINT id = it.id;
            QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
        connect(m_pMenu, &QMenu::aboutToHide, this, [this] {
            if (m_nChanID == -1)
                update();
        });
    }
    CChannelPtr channel = ChannelOf(m_nChanID);
    const bool live = channel && channel->IsRealPlaying();
    for (QAction* a : m_pMenu->actions()) {
        const UINT id = a->data().toUInt();
        // Separators were given no data, so their ID reads as 0.
        if (id == 0)
            continue;
        bool enabled = live;
        if (id == ID_INTEL_CFG)
            enabled = live && vlive::HasIntelCfgWindow();
        else if (id == ID_CAMERA_CFG)
            enabled = live && vlive::HasCamtuneWindow();
        a->setEnabled(enabled);
        // One command both starts and stops recording; the text only shows what it would do now,
        // and OnCommand asks the channel again. Testing live first keeps a null channel from being
        // dereferenced.
        if (id == ID_RECORD)
            a->setText(live && channel->IsRecording() ? QStringLiteral("停止录像") : QStringLiteral("开启录像"));
    }
    return m_pMenu;
}

void COutput::OnCommand(UINT nID)
{
    switch (nID) {
    case ID_STOP_PLAY:
        StopRealPlay();
        break;
    case ID_CAPTURE:
        CapturePicture();
        break;
    case ID_RECORD: {
        CChannelPtr channel = ChannelOf(m_nChanID);
        if (!channel)
            break;
        if (channel->IsRecording())
            channel->StopRecord();
        else
            channel->StartRecord();
        // Posted whether or not the channel accepted the call, unlike in StartRecord and
        // StopRecord.
        NotifyParent(WM_CHAN_STATE_CHANGED, WPARAM(m_nChanID));
        break;
    }
    case ID_INTEL_CFG:
        // The right is checked here because the menu does not look at rights: an enabled entry
        // does nothing for a user who lacks it.
        if (!CUserManager::CheckCurUserRight(USER_RIGHT_INTEL_CFG) || m_nChanID == -1)
            break;
        if (vlive::HasIntelCfgWindow()) {
            setCursor(Qt::WaitCursor);
            vlive::ShowIntelCfgForChannel(this, m_nChanID);
            unsetCursor();
        }
        break;
    case ID_CAMERA_CFG:
        // ShowCamtuneForChannel does not test the right itself, so its caller has to.
        if (!CUserManager::CheckCurUserRight(USER_RIGHT_REMOTE_CFG) || m_nChanID == -1)
            break;
        ShowCamtuneForChannel(m_nChanID);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Group

COutputGroup::COutputGroup() = default;

// The panes are also children of their Qt parent. The group must be destroyed first, since a
// deleted child leaves its parent, while the other order would delete the panes twice.
COutputGroup::~COutputGroup()
{
    for (COutput* o : m_Outputs)
        delete o;
    m_Outputs.clear();
}

COutput* COutputGroup::AddOutput(QWidget* pParent)
{
    auto* o = new COutput(pParent);
    // Stays hidden until LayoutOutputs places it. m_nIndex is still 0, so the caller has to number
    // the pane for its click notices to name the right one.
    o->hide();
    m_Outputs.push_back(o);
    return o;
}

COutput* COutputGroup::GetOutput(int nIndex) const
{
    return (nIndex >= 0 && nIndex < int(m_Outputs.size())) ? m_Outputs[size_t(nIndex)] : nullptr;
}

BOOL COutputGroup::SetSelOutput(int nIndex)
{
    if (nIndex < 0 || nIndex >= int(m_Outputs.size()))
        return FALSE;
    // Only the index changes; in the single-pane view the newly selected pane appears after the
    // next LayoutOutputs.
    m_nSelOutput = nIndex;
    return TRUE;
}

int COutputGroup::GetFreeOutput() const
{
    // One pane filling the area: the selected pane is the only one laid out, the others are hidden.
    if (m_nShowCount == 1) {
        const COutput* sel = GetSelOutput();
        return sel && sel->m_nChanID == -1 ? m_nSelOutput : -1;
    }
    // Takes the lowest idle index among the panes laid out: in a 2x2 grid with panes 0 and 1
    // playing the result is 2. Idle panes beyond the grid are not offered.
    for (int i = 0; i < m_nShowCount && i < int(m_Outputs.size()); ++i) {
        if (m_Outputs[size_t(i)]->m_nChanID == -1)
            return i;
    }
    return -1;
}

void COutputGroup::SetDivision(int nCols, int nRows, int nHGap, int nVGap)
{
    // Only a multi-pane layout is saved, so enlarging one pane does not overwrite it: 3x3 to 1x1
    // saves 3x3, and RestoreDivision brings it back.
    if (m_nShowCount > 1) {
        m_nSavedCols = m_nCols;
        m_nSavedRows = m_nRows;
        m_nSavedHGap = m_nHGap;
        m_nSavedVGap = m_nVGap;
    }
    m_nCols = nCols;
    m_nRows = nRows;
    m_nHGap = nHGap;
    m_nVGap = nVGap;
    LayoutOutputs();
}

void COutputGroup::RestoreDivision()
{
    // The saved values are passed by copy, so SetDivision may overwrite them meanwhile; called
    // from a multi-pane view, this swaps the two layouts.
    SetDivision(m_nSavedCols, m_nSavedRows, m_nSavedHGap, m_nSavedVGap);
}

void COutputGroup::LayoutOutputs()
{
    const int C = m_nCols, R = m_nRows;
    if (C <= 0 || R <= 0 || m_nHGap < 0)
        return;
    // Half the gap is the offset inside a cell, and with a gap of 1 that half would be 0.
    if (m_nHGap <= 1)
        m_nHGap = 2;
    if (m_nVGap <= 1)
        m_nVGap = 2;
    const int W = m_rcArea.width() / C;
    const int E = m_rcArea.height() / R;
    // When the gap would use up a whole cell, the panes and m_nShowCount stay as they were.
    if (m_nHGap >= W || m_nVGap >= E)
        return;
    const int N = C * R;
    // May exceed the number of panes that exist, so loops over the shown panes test both limits.
    m_nShowCount = N;
    if (N == 1) {
        COutput* sel = GetSelOutput();
        for (COutput* o : m_Outputs) {
            if (o != sel)
                o->hide();
        }
        if (sel) {
            sel->setGeometry(m_rcArea);
            sel->show();
        }
        m_nCols = 1;
        m_nRows = 1;
    } else {
        for (int i = 0; i < int(m_Outputs.size()); ++i) {
            COutput* o = m_Outputs[size_t(i)];
            if (i < N) {
                // Each pane is centred in its cell. For an 800x600 area at 0,0 with 2x2 and gaps
                // of 6, cells are 400x300 and pane 3 lies at 403,303 with size 394x294. Pixels
                // left over by the divisions stay free at the right and bottom.
                o->setGeometry(m_rcArea.left() + W * (i % C) + m_nHGap / 2, m_rcArea.top() + E * (i / C) + m_nVGap / 2,
                               W - m_nHGap, E - m_nVGap);
                o->show();
            } else {
                o->hide();
            }
        }
    }
    m_bMulti = N > 1;
}

void COutputGroup::DrawSelFrame(QPainter& painter) const
{
    if (m_nShowCount <= 1)
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < m_nShowCount && i < int(m_Outputs.size()); ++i) {
        // The geometry is in the parent's coordinates, so the painter must work on the widget that
        // holds the panes. A pane at 403,303 of 394x294 gives a rectangle at 402,301 of 397x298,
        // which puts the frame in the gap.
        const QRect r = m_Outputs[size_t(i)]->geometry().adjusted(-1, -2, 2, 2);
        QPen pen(i == m_nSelOutput ? m_clrSelFrame : m_clrFrame);
        pen.setWidth(2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// Layout chooser

CDivisionDlg::CDivisionDlg(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setProperty("templateId", int(IDD));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x46, 0x49, 0x50));
    setPalette(pal);
    const struct {
        int id;
        UINT hover, normal;
        const char* tip;
    } buttons[] = {
        {IDC_1X1, 148, 146, "1 X 1"},
        {IDC_2X2, 154, 153, "2 X 2"},
        {IDC_3X3, 152, 151, "3 X 3"},
        {IDC_4X4, 150, 149, "4 X 4"},
    };
    for (int i = 0; i < 4; ++i) {
        auto* b = new CButtonST(this);
        SetCtrlId(b, buttons[i].id);
        b->setFocusPolicy(Qt::NoFocus);
        b->SetBitmaps(buttons[i].hover, 0xFFFFFF, buttons[i].normal, 0xFFFFFF);
        b->SetTooltipText(QString::fromUtf8(buttons[i].tip));
        // Four 24-pixel buttons in steps of 28 start at 4, 32, 60 and 88; the last ends at 112 of
        // the 124 pixels.
        b->setGeometry(4 + 28 * i, 8, 24, 24);
        const int id = buttons[i].id;
        connect(b, &QPushButton::clicked, this, [this, id] { OnChoose(id); });
    }
}

CDivisionDlg::~CDivisionDlg() = default;

void CDivisionDlg::OnChoose(int nButtonID)
{
    // The mode is the grid's side length minus one: 1x1 gives 0 and 4x4 gives 3. 2x2 has no case
    // of its own and, like an unknown ID, takes the default 1.
    int mode = 1;
    switch (nButtonID) {
    case IDC_1X1: mode = 0; break;
    case IDC_3X3: mode = 2; break;
    case IDC_4X4: mode = 3; break;
    default: mode = 1; break;
    }
    hide();
    HWND owner = m_hOwner;
    // A window set through SetOwner comes first, then a parent that can receive messages; with
    // neither, the popup just closes.
    if (!owner) {
        if (auto* receiver = dynamic_cast<CMsgReceiver*>(parentWidget()))
            owner = receiver->GetSafeHwnd();
    }
    if (owner)
        PostMessage(owner, WM_DIVISION_CHANGED, WPARAM(mode), 0);
}

void CDivisionDlg::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    QPainter p(this);
    const QColor edges[] = {QColor(0x30, 0x31, 0x32), QColor(0x6C, 0x67, 0x6B), QColor(0x41, 0x3C, 0x2C)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(edges[i]);
        // Draws three nested outlines, each one pixel further in. The extra -1 is there because
        // drawRect's outline reaches one pixel past the given size: at 124x44 the outer rectangle
        // is 123x43 and the inner one 119x39.
        p.drawRect(rect().adjusted(i, i, -i - 1, -i - 1));
    }
}
