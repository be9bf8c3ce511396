/*
 * Runs the live view page: the tree of monitoring points, the video panes, the button strip, the
 * face list and the alarm area. Tree commands and buttons start or stop channels in the selected
 * pane of m_OutputGroup, then refresh the tree icon and record button. Window messages arrive in
 * OnMessage and alarms in OnNewAlarm, which passes them to the lists. A width of 0 stands for a
 * hidden face list or alarm picture, and AdjustLayout places everything from those widths. Create
 * must succeed before the page is used, since it builds the controls.
 */
#include "PreviewDlg.h"
#include "AlarmInfo.h"
#include "AlarmListDlg.h"
#include "AlarmProcessor.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "FaceListDlg.h"
#include "LiveSkin.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "ShowAlarmPic.h"
#include "SysSetting.h"
#include "UIMessages.h"
#include "UserManager.h"
#include "VisagioApp.h"
#include "VisagioDlg.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>
#include <list>

namespace {

constexpr QRgb kViewBackground = 0x090909;
// Height of a caption bar and a dialog frame: the top margin of the video in full screen.
constexpr int kFullScreenTop = 26;

// A null item gives -1, so callers can pass the tree's current item unchecked.
int UnitIdOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// Returns an empty pointer when the manager does not exist, so callers need only one test.
CRgnUnitPtr UnitOf(int id)
{
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    return pTree ? pTree->GetRgnUnitByID(id) : CRgnUnitPtr();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Splitter bar

CSplitterBar::CSplitterBar(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
}

void CSplitterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(58, 61, 70));
}

void CSplitterBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_bDragging = true;
        // Global coordinates are used because the bar itself moves with the layout during a drag;
        // its local coordinates would shift under the mouse.
        m_nPressX = int(e->globalPosition().x());
    }
}

void CSplitterBar::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_bDragging)
        return;
    const int x = int(e->globalPosition().x());
    const int delta = x - m_nPressX;
    if (delta != 0) {
        // Moves the reference point along, so each signal carries only the step since the last
        // one. Pressed at 500 and moved to 497 and then 490, the bar emits -3 and -7.
        m_nPressX = x;
        emit dragged(delta);
    }
}

void CSplitterBar::mouseReleaseEvent(QMouseEvent*)
{
    m_bDragging = false;
}

// ---------------------------------------------------------------------------------------------
// View

CPreviewDlg::CPreviewDlg()
    : CChildPageDlg(IDD)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kViewBackground));
    setPalette(pal);
}

CPreviewDlg::~CPreviewDlg()
{
    DetachMessages();
    // The panes stop their live views while the tree and the lists still exist.
    for (int i = 0; i < m_OutputGroup.GetOutputCount(); ++i)
        m_OutputGroup.GetOutput(i)->StopRealPlay();
}

// OnInitDialog is called here by hand, after the base has made the window that the lists are given
// as owner.
BOOL CPreviewDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    OnInitDialog();
    return TRUE;
}

// Registers the button under its id in m_Buttons, where the layout and full screen code finds it,
// and sends its clicks to OnButton. The hot picture comes before the normal one in the parameters.
CButtonST* CPreviewDlg::MakeButton(int nID, UINT hot, UINT normal, const QString& tip)
{
    auto* b = new CButtonST(this);
    SetCtrlId(b, nID);
    // Keeps a click from taking the keyboard focus away from the tree.
    b->setFocusPolicy(Qt::NoFocus);
    b->SetBitmaps(hot, 0xFF00FF, normal, 0xFF00FF);
    b->SetTooltipText(tip);
    b->SizeToContent();
    connect(b, &QPushButton::clicked, this, [this, nID] { OnButton(nID); });
    m_Buttons[nID] = b;
    return b;
}

void CPreviewDlg::OnInitDialog()
{
    vlive::RegisterLiveSkin();
    // Strip, header and buttons.
    m_pTreeHeader = new CxStatic(this);
    SetCtrlId(m_pTreeHeader, IDC_TREE_HEADER);
    m_pTreeHeader->SetBkBitmap(vlive::IDB_HEADER);
    m_pTreeHeader->SetTextColor(QColor(255, 255, 255));
    m_pTreeHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pTreeHeader->setText(QStringLiteral("  监控点列表"));
    m_pStrip = new CxStatic(this);
    SetCtrlId(m_pStrip, IDC_STRIP);
    m_pStrip->SetBkBitmap(vlive::IDB_STRIP);
    m_pStripEnd = new CxStatic(this);
    SetCtrlId(m_pStripEnd, IDC_STRIP_END);
    m_pStripEnd->SetBkBitmap(vlive::IDB_HEADER);
    using namespace vlive;
    MakeButton(IDC_STOP_ALL, IDB_STOP_ALL_HOT, IDB_STOP_ALL, QStringLiteral("停止全部预览"));
    MakeButton(IDC_RECORD, IDB_RECORD_HOT, IDB_RECORD, QStringLiteral("开启录像"));
    MakeButton(IDC_CAPTURE, IDB_CAPTURE_HOT, IDB_CAPTURE, QStringLiteral("抓图"));
    MakeButton(IDC_DIVISION, IDB_DIVISION_HOT, IDB_DIVISION, QStringLiteral("窗口分割"));
    MakeButton(IDC_FULLSCREEN, IDB_FULLSCREEN_HOT, IDB_FULLSCREEN, QStringLiteral("全屏"));
    MakeButton(IDC_MIXED_MODE, IDB_MIXED_HOT, IDB_MIXED, QStringLiteral("混合模式"));
    MakeButton(IDC_VIDEO_MODE, IDB_VIDEO_MODE_HOT, IDB_VIDEO_MODE, QStringLiteral("视频模式"));

    // Panes, lists and the chooser.
    for (int i = 0; i < PANE_COUNT; ++i) {
        COutput* o = m_OutputGroup.AddOutput(this);
        // The index must equal the pane's position in the group, as OnMessage looks panes up by
        // number.
        o->m_nIndex = i;
    }
    m_pFaceList = new CFaceListDlg(this);
    m_pSplitFace = new CSplitterBar(this);
    SetCtrlId(m_pSplitFace, IDC_SPLIT_FACE);
    connect(m_pSplitFace, &CSplitterBar::dragged, this, [this](int delta) {
        // The face list lies to the right of its bar, so dragging right narrows it: a width of 250
        // with a step of 30 becomes 220. The width stays between 150 and 400.
        m_nFaceListWidth = std::clamp(m_nFaceListWidth - delta, 150, 400);
        AdjustLayout();
        update();
    });
    m_pSplitTree = new CSplitterBar(this);
    SetCtrlId(m_pSplitTree, IDC_SPLIT_TREE);
    m_pSplitTree->hide();
    m_pAlarmPic = new CShowAlarmPic(this);
    m_pAlarmList = new CAlarmListDlg(this);
    m_pAlarmList->SetOwner(GetSafeHwnd());
    m_pDivision = new CDivisionDlg(this);
    m_pDivision->SetOwner(GetSafeHwnd());
    m_pDivision->hide();

    // The tree.
    m_pTree = new QTreeWidget(this);
    SetCtrlId(m_pTree, IDC_TREE);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    // OnTreeDoubleClick toggles the item itself; with Qt's own toggle on as well, the two would
    // cancel out.
    m_pTree->setExpandsOnDoubleClick(false);
    m_pTree->setFrameShape(QFrame::NoFrame);
    QPalette tp = m_pTree->palette();
    tp.setColor(QPalette::Base, QColor(0xE6, 0xE6, 0xE6));
    // Gives the selected item the same colours when the tree loses focus, so the selection stays
    // visible.
    tp.setColor(QPalette::Inactive, QPalette::Highlight, tp.color(QPalette::Active, QPalette::Highlight));
    tp.setColor(QPalette::Inactive, QPalette::HighlightedText, tp.color(QPalette::Active, QPalette::HighlightedText));
    m_pTree->setPalette(tp);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_pTree->itemAt(pos);
        if (!item)
            return;
        // OnTreeCommand acts on the current item, so the item under the mouse has to become
        // current before the menu opens.
        m_pTree->setCurrentItem(item);
        if (QMenu* menu = PrepareTreeMenu(item))
            menu->popup(m_pTree->viewport()->mapToGlobal(pos));
    });
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { OnTreeDoubleClick(item); });

    // Set only now, because AdjustLayout touches every control made above and returns at once
    // while this is false.
    m_bInit = true;
    AdjustLayout();
    ReloadTree();

    // The layout and the channels of the last run.
    CSysSetting* setting = CSysSetting::GetInstance();
    // Restoring applies the saved layout first and then gives each saved channel a free pane.
    // Without restoring, mode 1 gives 2 x 2.
    if (setting && setting->m_bResumePlayStateEnable) {
        ApplyDivision(setting->m_nDivWndMode);
        std::list<int> ids;
        theApp.m_ResStore.GetAutoPlayChannels(ids);
        for (int id : ids) {
            const int free = m_OutputGroup.GetFreeOutput();
            // With no pane free, the remaining saved channels are passed over.
            if (free < 0)
                continue;
            // DoStartChanRealPlay plays into the selected pane, so the free one has to be selected
            // before the call.
            m_OutputGroup.SetSelOutput(free);
            // TRUE sends failures to the log only, so an unreachable device does not stop start-up
            // with a message box.
            DoStartChanRealPlay(id, TRUE);
        }
    } else {
        ApplyDivision(1);
    }
    // Undoes the selection changes made by the loop above.
    m_OutputGroup.SetSelOutput(0);
    ApplyFaceListRight();
}

// Rebuilds the tree and then sets the channel icons, which needs the new items in place. Regions
// the user had folded are opened again.
void CPreviewDlg::ReloadTree()
{
    if (CRgnUnitManager* pTree = CRgnUnitManager::GetInstance())
        pTree->LoadRgnUnitTree(m_pTree);
    m_pTree->expandAll();
    std::vector<int> ids;
    if (CRgnUnitManager* pTree = CRgnUnitManager::GetInstance())
        pTree->GetAllChanIDs(ids);
    for (int id : ids)
        RefreshChanImage(id);
}

// Walks the whole tree in order until the id matches; returns null when the unit has no item.
QTreeWidgetItem* CPreviewDlg::FindTreeItem(int nUnitID) const
{
    QTreeWidgetItemIterator it(m_pTree);
    for (; *it; ++it) {
        if (UnitIdOf(*it) == nUnitID)
            return *it;
    }
    return nullptr;
}

void CPreviewDlg::RefreshChanImage(int nChanID)
{
    QTreeWidgetItem* item = FindTreeItem(nChanID);
    CRgnUnitPtr unit = UnitOf(nChanID);
    CChannelPtr channel = unit ? unit->GetChannel() : CChannelPtr();
    if (!item || !channel)
        return;
    // Only the two lowest state bits choose the icon, giving four pictures in a row from
    // IMG_CHANNEL. A state of 6 gives 6 & 3 = 2 and so the third picture.
    const DWORD state = channel->GetState() & 3;
    const int image = CRgnImageList::IMG_CHANNEL + int(state);
    // The manager needs no test here: the unit found above came from it.
    item->setIcon(0, CRgnUnitManager::GetInstance()->GetImageList().GetIcon(image));
    // The unit id sits in Qt::UserRole, so the picture number takes the next role.
    item->setData(0, Qt::UserRole + 1, image);
}

// The button reflects the selected pane, so this has to run after a change of selection as well as
// after recording starts or stops. With no pane selected it shows the start state.
void CPreviewDlg::RefreshRecordButton()
{
    CButtonST* b = m_Buttons[IDC_RECORD];
    COutput* sel = m_OutputGroup.GetSelOutput();
    const bool recording = sel && sel->IsRecording();
    if (recording) {
        b->SetBitmaps(vlive::IDB_RECORDING_HOT, 0xFF00FF, vlive::IDB_RECORDING, 0xFF00FF);
        b->SetTooltipText(QStringLiteral("停止录像"));
    } else {
        b->SetBitmaps(vlive::IDB_RECORD_HOT, 0xFF00FF, vlive::IDB_RECORD, 0xFF00FF);
        b->SetTooltipText(QStringLiteral("开始录像"));
    }
    b->setProperty("recording", recording);
}

// ---------------------------------------------------------------------------------------------
// Alarms and log records

void CPreviewDlg::OnNewAlarm(LPARAM lParam, WPARAM wParam)
{
    if (!lParam)
        return;
    // The code in wParam decides how the pointer is read, so it must be tested before the cast to
    // CAlarmInfoBase below.
    if (wParam == ALARM_FACE_SNAP) {
        ++m_nFaceSnapAlarms;
        m_pFaceList->AddFaceSnapAlarm(reinterpret_cast<const CFaceSnapAlarmInfo*>(lParam));
        return;
    }
    auto* node = reinterpret_cast<const CAlarmInfoBase*>(lParam);
    // The node's own type is checked before the downcast; other alarm types end here without being
    // shown.
    if (node->m_nAlarmType != ALARM_SNAP_MATCH)
        return;
    ++m_nSnapMatchAlarms;
    auto* match = static_cast<const CSnapMatchAlarmInfo*>(node);
    // The picture area is given the new match in place of the last one, while the list below
    // receives it as an entry.
    m_pAlarmPic->ShowAlarmPic(match->m_pSnapFacePicBuff, match->m_nSnapPicLen, match->m_pBlacklistPicBuff,
                              match->m_nBlacklistPicLen);
    m_pAlarmList->AddSnapMatchAlarm(match);
}

void CPreviewDlg::OnAlarmsStored(const std::vector<vdb::CWrittenLate>& stored)
{
    // Both lists get the whole batch; it is not split by kind here.
    m_pFaceList->SetStoredCaptures(stored);
    m_pAlarmList->SetStoredAlarms(stored);
}

void CPreviewDlg::AddLogRecord(CxLogRecord* pRecord)
{
    if (!pRecord)
        return;
    ++m_nLogRecords;
    m_strLastLog = pRecord->text;
    m_pAlarmList->AddLogRecord(pRecord);
}

// ---------------------------------------------------------------------------------------------
// Live view

void CPreviewDlg::DoStartChanRealPlay(int nChanID, BOOL bSilent)
{
    CRgnUnitPtr unit = UnitOf(nChanID);
    CChannelPtr channel = unit ? unit->GetChannel() : CChannelPtr();
    if (!channel)
        return;
    // A channel that is already live is stopped in its pane first, so starting it again moves it
    // to the selected pane instead of showing it twice.
    if (channel->IsRealPlaying()) {
        for (int i = 0; i < m_OutputGroup.GetOutputCount(); ++i) {
            if (m_OutputGroup.GetOutput(i)->m_nChanID == nChanID)
                m_OutputGroup.GetOutput(i)->StopRealPlay();
        }
    }
    COutput* sel = m_OutputGroup.GetSelOutput();
    if (sel && !sel->StartRealPlay(nChanID)) {
        CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(channel->GetDevID());
        if (device) {
            const QString text = QStringLiteral("%1(%2:%3)开启预览失败(失败原因:%4)")
                                     .arg(device->GetChanName(channel->GetChanIndex()), device->GetDevIP())
                                     .arg(device->GetDevPort())
                                     .arg(GetSDKErrorText(int(ZOLT_GetLastError())));
            // The log gets every failure for which the device is known; bSilent suppresses only
            // the message box.
            XLOG(LOG_EXCEPTION, text);
            if (!bSilent)
                vmsgbox::Show(this, text);
        }
    }
    // Refreshed after a failure too, because the stop above may already have changed the channel's
    // state.
    RefreshChanImage(nChanID);
    RefreshRecordButton();
}

// Stops the first pane that shows the channel and looks no further, relying on DoStartChanRealPlay
// to clear a live channel from its panes before starting it elsewhere. The refreshes run even if
// no pane matched.
void CPreviewDlg::StopChanRealPlay(int nChanID)
{
    for (int i = 0; i < m_OutputGroup.GetOutputCount(); ++i) {
        COutput* o = m_OutputGroup.GetOutput(i);
        if (o->m_nChanID == nChanID) {
            o->StopRealPlay();
            break;
        }
    }
    RefreshChanImage(nChanID);
    RefreshRecordButton();
}

// Walks the region's items depth first and starts every channel that is not yet live, each in a
// free pane. With four panes free and six idle channels that all start, the first four in tree
// order are shown and the rest passed over.
void CPreviewDlg::StartRegionChannels(QTreeWidgetItem* pItem)
{
    for (int i = 0; i < pItem->childCount(); ++i) {
        QTreeWidgetItem* child = pItem->child(i);
        CRgnUnitPtr unit = UnitOf(UnitIdOf(child));
        if (!unit)
            continue;
        if (unit->IsRegion()) {
            StartRegionChannels(child);
        } else if (unit->IsChannel()) {
            CChannelPtr channel = unit->GetChannel();
            // Without this test a live channel would be stopped and moved to another pane by
            // DoStartChanRealPlay.
            if (!channel || channel->IsRealPlaying())
                continue;
            const int free = m_OutputGroup.GetFreeOutput();
            if (free < 0)
                continue;
            // Moves the user's selection; StartRegionRealPlay saves and restores it around this
            // walk.
            m_OutputGroup.SetSelOutput(free);
            DoStartChanRealPlay(unit->GetRgnUnitID(), FALSE);
        }
    }
}

void CPreviewDlg::StopRegionChannels(QTreeWidgetItem* pItem)
{
    for (int i = 0; i < pItem->childCount(); ++i) {
        QTreeWidgetItem* child = pItem->child(i);
        CRgnUnitPtr unit = UnitOf(UnitIdOf(child));
        if (!unit)
            continue;
        if (unit->IsRegion())
            StopRegionChannels(child);
        else if (unit->IsChannel())
            StopChanRealPlay(unit->GetRgnUnitID());
    }
}

void CPreviewDlg::StartRegionRealPlay(int nRegionID)
{
    QTreeWidgetItem* item = FindTreeItem(nRegionID);
    if (!item)
        return;
    // Remembered because each channel start selects its own pane. The record button is refreshed
    // at the end, once the old selection is back.
    const int before = m_OutputGroup.GetSelIndex();
    StartRegionChannels(item);
    m_OutputGroup.SetSelOutput(before);
    update();
    RefreshRecordButton();
}

void CPreviewDlg::StopRegionRealPlay(int nRegionID)
{
    if (QTreeWidgetItem* item = FindTreeItem(nRegionID))
        StopRegionChannels(item);
}

// Stops the occupied panes, where m_nChanID is not -1. It refreshes neither icons nor the record
// button itself; OnMessage does that on WM_CHAN_STATE_CHANGED.
void CPreviewDlg::StopAllRealPlay()
{
    for (int i = 0; i < m_OutputGroup.GetOutputCount(); ++i) {
        COutput* o = m_OutputGroup.GetOutput(i);
        if (o->m_nChanID != -1)
            o->StopRealPlay();
    }
}

// ---------------------------------------------------------------------------------------------
// Tree

void CPreviewDlg::OnTreeDoubleClick(QTreeWidgetItem* pItem)
{
    if (!pItem)
        return;
    CRgnUnitPtr unit = UnitOf(UnitIdOf(pItem));
    // A region starts all its idle channels, while a single channel switches between live and
    // stopped.
    if (unit && unit->IsRegion()) {
        StartRegionRealPlay(unit->GetRgnUnitID());
    } else if (unit && unit->IsChannel()) {
        CChannelPtr channel = unit->GetChannel();
        if (channel && channel->IsRealPlaying())
            StopChanRealPlay(unit->GetRgnUnitID());
        else
            DoStartChanRealPlay(unit->GetRgnUnitID(), FALSE);
    }
    // Toggled by hand for any item, since the tree's own expansion on double click is switched
    // off.
    pItem->setExpanded(!pItem->isExpanded());
    m_pTree->scrollToItem(pItem);
}

// Builds both menus on first use and keeps them. For a channel, the items are then enabled and
// named from its present state at each call. An unknown unit gives null, and the caller opens no
// menu.
QMenu* CPreviewDlg::PrepareTreeMenu(QTreeWidgetItem* pItem)
{
    CRgnUnitPtr unit = UnitOf(UnitIdOf(pItem));
    if (!unit)
        return nullptr;
    // Testing the first menu is enough, as both are created together.
    if (!m_pTreeMenus[0]) {
        const struct {
            int popup;
            UINT id;
            const char* text;
        } items[] = {
            {0, ID_RGN_START, "开启预览"},  {0, ID_RGN_STOP, "关闭预览"},
            {0, 0, nullptr},                {0, ID_CHAN_INTEL_CFG, "智能配置"},
            {1, ID_CHAN_START, "开启预览"}, {1, ID_CHAN_STOP, "关闭预览"}, {1, ID_CHAN_RECORD, "开启录像"},
            {1, 0, nullptr},                {1, ID_CHAN_INTEL_CFG, "智能配置"}, {1, ID_CHAN_CAMERA_CFG, "前端参数配置"},
        };
        for (int n = 0; n < 2; ++n) {
            m_pTreeMenus[n] = new QMenu(this);
            m_pTreeMenus[n]->setObjectName(QStringLiteral("menu_%1_%2").arg(int(IDR_TREE_MENU)).arg(n));
        }
        for (const auto& it : items) {
            // An entry without text stands for a separator.
            if (!it.text) {
                m_pTreeMenus[it.popup]->addSeparator();
                continue;
            }
            QAction* a = m_pTreeMenus[it.popup]->addAction(QString::fromUtf8(it.text));
            // The id is kept in the action so that the switch below can recognise it when the menu
            // opens again.
            a->setData(it.id);
            // Copied because the slot runs long after this table has gone out of scope.
            const UINT id = it.id;
            connect(a, &QAction::triggered, this, [this, id] { OnTreeCommand(id); });
        }
    }
    // The region menu has no items that depend on state, so it is returned unchanged.
    if (unit->IsRegion())
        return m_pTreeMenus[0];
    CChannelPtr channel = unit->GetChannel();
    const bool live = channel && channel->IsRealPlaying();
    for (QAction* a : m_pTreeMenus[1]->actions()) {
        switch (a->data().toUInt()) {
        case ID_CHAN_START: a->setEnabled(!live); break;
        case ID_CHAN_STOP: a->setEnabled(live); break;
        case ID_CHAN_RECORD:
            a->setEnabled(live);
            a->setText(live && channel->IsRecording() ? QStringLiteral("停止录像") : QStringLiteral("开启录像"));
            break;
        case ID_CHAN_INTEL_CFG: a->setEnabled(vlive::HasIntelCfgWindow()); break;
        case ID_CHAN_CAMERA_CFG: a->setEnabled(vlive::HasCamtuneWindow()); break;
        default: break;
        }
    }
    return m_pTreeMenus[1];
}

// Works on the tree's current item, and each start or stop command checks the unit's kind again
// before acting.
void CPreviewDlg::OnTreeCommand(UINT nID)
{
    const int id = UnitIdOf(m_pTree->currentItem());
    CRgnUnitPtr unit = UnitOf(id);
    if (!unit)
        return;
    switch (nID) {
    case ID_RGN_START:
        if (unit->IsRegion())
            StartRegionRealPlay(id);
        break;
    case ID_RGN_STOP:
        if (unit->IsRegion())
            StopRegionRealPlay(id);
        break;
    case ID_CHAN_START:
        if (unit->IsChannel())
            DoStartChanRealPlay(id, FALSE);
        break;
    case ID_CHAN_STOP:
        if (unit->IsChannel())
            StopChanRealPlay(id);
        break;
    case ID_CHAN_RECORD: {
        CChannelPtr channel = unit->GetChannel();
        if (!channel)
            break;
        // Decided from the channel's state at the moment of the click, not from the menu text,
        // which may have been set earlier.
        if (channel->IsRecording())
            channel->StopRecord();
        else
            channel->StartRecord();
        RefreshChanImage(id);
        RefreshRecordButton();
        break;
    }
    case ID_CHAN_INTEL_CFG:
        // The right is checked when the command runs; the menu only greys the item by whether the
        // window exists.
        if (!CUserManager::CheckCurUserRight(USER_RIGHT_INTEL_CFG))
            break;
        // A region's item opens the host window bound to no channel.
        if (vlive::HasIntelCfgWindow()) {
            setCursor(Qt::WaitCursor);
            vlive::ShowIntelCfgForChannel(this, id);
            unsetCursor();
        }
        break;
    case ID_CHAN_CAMERA_CFG:
        if (!CUserManager::CheckCurUserRight(USER_RIGHT_REMOTE_CFG))
            break;
        if (unit->IsChannel())
            ShowCamtuneForChannel(id);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons, layout and full screen

void CPreviewDlg::OnButton(int nID)
{
    COutput* sel = m_OutputGroup.GetSelOutput();
    switch (nID) {
    case IDC_STOP_ALL:
        StopAllRealPlay();
        break;
    case IDC_RECORD:
        // Recording and capture need a selected pane with a channel; on an empty one the click
        // changes nothing.
        if (sel && sel->m_nChanID != -1) {
            if (sel->IsRecording())
                sel->StopRecord();
            else
                sel->StartRecord();
        }
        RefreshRecordButton();
        break;
    case IDC_CAPTURE:
        if (sel && sel->m_nChanID != -1)
            sel->CapturePicture();
        break;
    case IDC_DIVISION:
        if (m_pDivision->isVisible()) {
            m_pDivision->hide();
        } else {
            CButtonST* b = m_Buttons[IDC_DIVISION];
            const QPoint tl = b->mapToGlobal(QPoint(0, 0));
            // Screen coordinates: the chooser goes to the left of the button, one button height
            // above its top. With the button at 900, 600 and 32 high, it moves to 900 - kWidth,
            // 568.
            m_pDivision->move(tl.x() - CDivisionDlg::kWidth, tl.y() - b->height());
            m_pDivision->show();
        }
        break;
    case IDC_FULLSCREEN:
        SetFullScreen(TRUE);
        break;
    case IDC_MIXED_MODE:
        // The posted command does not say whether to show or hide, so it is sent only when the
        // list is not shown yet. The list itself changes when WM_SHOW_FACE_LIST comes back to
        // OnMessage.
        if (!(m_pFaceList->isVisible() && m_nFaceListWidth > 0))
            PostMessage(vmsg::GetMainWindow(), WM_COMMAND, ID_SHOW_FACE_LIST, 0);
        break;
    case IDC_VIDEO_MODE:
        // The opposite case: either sign of a shown list, visible or with a width, is enough to
        // send the command.
        if (m_pFaceList->isVisible() || m_nFaceListWidth > 0)
            PostMessage(vmsg::GetMainWindow(), WM_COMMAND, ID_SHOW_FACE_LIST, 0);
        break;
    default:
        break;
    }
}

// Modes 0, 1, 2 and 3 give grids of 1, 2, 3 and 4 panes a side; any other value falls back to 2 x
// 2.
void CPreviewDlg::ApplyDivision(int nMode)
{
    const int n = nMode == 0 ? 1 : nMode == 2 ? 3 : nMode == 3 ? 4 : 2;
    m_OutputGroup.SetDivision(n, n, m_OutputGroup.GetHGap(), m_OutputGroup.GetVGap());
    update();
}

void CPreviewDlg::ApplyFaceListRight()
{
    const bool allowed = (CUserManager::m_CurUser.m_nPriviledge & USER_RIGHT_FACE_SNAP_LIST) != 0;
    if (allowed) {
        // A width the user has dragged is kept; the default applies only when the list was hidden.
        if (m_nFaceListWidth == 0)
            m_nFaceListWidth = FACE_LIST_WIDTH;
    } else {
        m_nFaceListWidth = 0;
    }
    // Before initialisation only the width can be recorded, as the controls do not exist yet.
    if (!m_bInit)
        return;
    m_pFaceList->setVisible(allowed && !m_bFullScreen);
    m_pSplitFace->setVisible(allowed && !m_bFullScreen);
    AdjustLayout();
    update();
}

// Showing resets the list to its default width, so a dragged width is lost. In full screen only
// the width is stored, and SetFullScreen shows the list on leaving.
void CPreviewDlg::SetFaceListShown(bool bShow)
{
    m_nFaceListWidth = bShow ? FACE_LIST_WIDTH : 0;
    m_pFaceList->setVisible(bShow && !m_bFullScreen);
    m_pSplitFace->setVisible(bShow && !m_bFullScreen);
    AdjustLayout();
    update();
}

void CPreviewDlg::SetAlarmPicShown(bool bShow)
{
    // The tree's height is reduced by m_nAlarmPicHeight, so a height of 0 gives that room back to
    // the tree.
    m_nAlarmPicWidth = bShow ? ALARM_PIC_WIDTH : 0;
    m_nAlarmPicHeight = bShow ? ALARM_PIC_HEIGHT : 0;
    m_pAlarmPic->setVisible(bShow && !m_bFullScreen);
    AdjustLayout();
}

void CPreviewDlg::AdjustLayout()
{
    if (!m_bInit)
        return;
    const QRect c = rect();
    const int L = c.left(), T = c.top(), R = c.left() + c.width(), B = c.top() + c.height();
    if (m_bFullScreen) {
        // This QRect form takes an inclusive corner, hence the extra -1. A page of 1920 x 1080
        // gives an area 1915 wide and 1052 high, starting at 3, 26. Nothing but the panes is
        // placed in full screen.
        const QRect area(QPoint(L + 3, T + kFullScreenTop), QPoint(R - 2 - 1, B - 2 - 1));
        m_OutputGroup.SetArea(area);
        m_OutputGroup.LayoutOutputs();
        update();
        return;
    }
    // Tree with its header.
    m_pTreeHeader->setGeometry(L, T, m_nTreeWidth, 29);
    m_pTree->setGeometry(L, T + 29, m_nTreeWidth, std::max(0, B - m_nAlarmPicHeight - (T + 29)));
    // Video area.
    const int videoLeft = L + m_nTreeWidth;
    // The 196 pixels kept free below are the strip of 36 and the alarm list of 160. At a height of
    // 900 the video ends at 704, the strip at 740 and the list at 900.
    const QRect video(QPoint(videoLeft, T), QPoint(R - m_nFaceListWidth - 1, B - 196 - 1));
    m_VideoRect = video;
    m_OutputGroup.SetArea(video);
    m_OutputGroup.LayoutOutputs();
    // Face list and its splitter.
    m_pFaceList->setGeometry(R - m_nFaceListWidth + 4, T, std::max(0, m_nFaceListWidth - 4), std::max(0, B - T - 196));
    m_pFaceList->LayoutControls();
    // The bar takes the first 4 pixels of the face list's width, which is why the list itself
    // starts 4 further right.
    m_pSplitFace->setGeometry(R - m_nFaceListWidth, T, 4, std::max(0, B - T - 196));
    // Strip under the video.
    const int stripTop = B - 196;
    m_pStrip->setGeometry(videoLeft, stripTop, R - videoLeft, 36);
    // A quarter of the strip, held between 180 and 200. For a strip of 1000 the quarter is 250, so
    // w is 200 and the end piece takes the last 225 pixels.
    const int w = std::clamp((R - videoLeft) / 4, 180, 200);
    m_pStripEnd->setGeometry(R - w - 25, stripTop, w + 25, 36);
    const int sw = m_pStrip->width();
    // The two masks cut matching slanted edges. With a strip of 1000 and w = 200 the cut runs from
    // 775 at the top to 800 at the bottom, and the end piece begins at 775 with the same slope of
    // 25 over 36.
    QPolygon cut;
    cut << QPoint(0, 0) << QPoint(sw - w - 25, 0) << QPoint(sw - w, 36) << QPoint(0, 36);
    m_pStrip->setMask(QRegion(cut));
    QPolygon endCut;
    endCut << QPoint(0, 0) << QPoint(w + 25, 0) << QPoint(w + 25, 36) << QPoint(25, 36);
    m_pStripEnd->setMask(QRegion(endCut));
    // The three buttons are 36 wide and 41 apart, 118 in all, from cx - 5 to cx + 113. Taking 54
    // from the middle centres the group under the video.
    const int cx = video.width() / 2 + videoLeft - 54;
    m_Buttons[IDC_STOP_ALL]->setGeometry(cx - 5, stripTop + 1, 36, 32);
    m_Buttons[IDC_RECORD]->setGeometry(cx + 36, stripTop + 1, 36, 32);
    m_Buttons[IDC_CAPTURE]->setGeometry(cx + 77, stripTop + 1, 36, 32);
    m_Buttons[IDC_MIXED_MODE]->setGeometry(R - 41, stripTop + 2, 36, 32);
    m_Buttons[IDC_VIDEO_MODE]->setGeometry(R - 82, stripTop + 2, 36, 32);
    m_Buttons[IDC_FULLSCREEN]->setGeometry(R - 123, stripTop + 2, 36, 32);
    m_Buttons[IDC_DIVISION]->setGeometry(R - 164, stripTop + 2, 41, 32);
    // The buttons are siblings of the strips they lie on, so they have to be kept on top.
    for (auto& [id, b] : m_Buttons)
        b->raise();
    // Alarm pictures and the alarm list.
    m_pAlarmPic->setGeometry(L, B - m_nAlarmPicHeight, m_nAlarmPicWidth, m_nAlarmPicHeight);
    m_pAlarmList->setGeometry(L + m_nTreeWidth, B - 160, R - (L + m_nTreeWidth), 160);
    m_pAlarmList->Layout();
    update();
}

void CPreviewDlg::SetFullScreen(BOOL bOn)
{
    // Set before anything else, because resizing the main window below can bring a resizeEvent,
    // whose AdjustLayout reads this flag.
    m_bFullScreen = bOn ? TRUE : FALSE;
    const bool show = !bOn;
    for (QWidget* w : std::initializer_list<QWidget*>{m_pTree, m_pTreeHeader, m_pStrip, m_pStripEnd, m_pAlarmList})
        w->setVisible(show);
    for (auto& [id, b] : m_Buttons)
        b->setVisible(show);
    // The widths survive full screen, so leaving it brings back only what was shown before.
    m_pFaceList->setVisible(show && m_nFaceListWidth > 0);
    m_pSplitFace->setVisible(show && m_nFaceListWidth > 0);
    m_pAlarmPic->setVisible(show && m_nAlarmPicWidth > 0);
    // With another kind of parent the cast gives null and only this page changes its layout.
    if (auto* pMain = qobject_cast<CVisagioDlg*>(parentWidget()))
        pMain->SetFullScreen(bOn);
    AdjustLayout();
}

void CPreviewDlg::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    QPainter p(this);
    // The background must be filled before the selection frame is drawn, or it would cover the
    // frame.
    p.fillRect(rect(), QColor::fromRgb(kViewBackground));
    m_OutputGroup.DrawSelFrame(p);
}

void CPreviewDlg::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    AdjustLayout();
}

void CPreviewDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    AdjustLayout();
}

// ---------------------------------------------------------------------------------------------
// Messages

void CPreviewDlg::ShowAlarmPicFromRecord(LPARAM lParam)
{
    // A null record clears the picture area by passing empty buffers.
    auto* info = reinterpret_cast<const CSnapMatchAlarmInfo*>(lParam);
    if (info)
        m_pAlarmPic->ShowAlarmPic(info->m_pSnapFacePicBuff, info->m_nSnapPicLen, info->m_pBlacklistPicBuff,
                                  info->m_nBlacklistPicLen);
    else
        m_pAlarmPic->ShowAlarmPic(nullptr, 0, nullptr, 0);
}

LRESULT CPreviewDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_OUTPUT_CLICKED:
        // Repaints and refreshes the record button only when SetSelOutput reports success.
        if (m_OutputGroup.SetSelOutput(int(wParam))) {
            update();
            RefreshRecordButton();
        }
        break;
    case WM_OUTPUT_DBLCLK:
        // While several panes are shown, a double click enlarges the clicked one to 1 x 1 if it
        // holds a channel. With one pane shown, it brings back the former grid.
        if (m_OutputGroup.GetShowCount() > 1) {
            COutput* o = m_OutputGroup.GetOutput(int(wParam));
            if (o && o->m_nChanID != -1) {
                m_OutputGroup.SetSelOutput(int(wParam));
                m_OutputGroup.SetDivision(1, 1, m_OutputGroup.GetHGap(), m_OutputGroup.GetVGap());
            }
        } else {
            m_OutputGroup.RestoreDivision();
        }
        update();
        break;
    case WM_CHAN_STATE_CHANGED:
        RefreshChanImage(int(wParam));
        RefreshRecordButton();
        break;
    case WM_RES_CHANGED:
        ++m_nResChanged;
        ReloadTree();
        // The face list is told separately, after the tree here has been rebuilt.
        PostMessage(m_pFaceList->GetSafeHwnd(), WM_RES_CHANGED, 0, 0);
        break;
    case WM_SHOW_FACE_LIST:
        SetFaceListShown(lParam != 0);
        break;
    case WM_SHOW_ALARM_PIC:
        SetAlarmPicShown(lParam != 0);
        break;
    case WM_RESET_LAYOUT:
        if (CUserManager::m_CurUser.m_nPriviledge & USER_RIGHT_FACE_SNAP_LIST)
            SetFaceListShown(true);
        // Has no effect until the next layout, which SetAlarmPicShown runs; it therefore has to be
        // set before that call.
        m_nTreeWidth = TREE_WIDTH;
        SetAlarmPicShown(true);
        break;
    case WM_DIVISION_CHANGED:
        // Stored so that OnInitDialog can apply the same mode when it restores the last layout.
        if (CSysSetting* setting = CSysSetting::GetInstance())
            setting->m_nDivWndMode = int(wParam);
        ApplyDivision(int(wParam));
        break;
    case WM_ALARM_SELECTED:
        ShowAlarmPicFromRecord(lParam);
        break;
    default:
        break;
    }
    return 0;
}
