/*
 * Keeps the panel of recently captured faces, newest first. A capture from a chosen channel is
 * decoded to a thumbnail, given a slot in a fixed image store and put at row 0; once the list is
 * full the last row gives up its slot. The slot flags and the list items must change together, in
 * insertion, deletion and clearing alike. A capture not yet stored carries a token, by which
 * SetStoredCaptures later fills in its row and file. The viewer gets its pictures by sending a
 * message back to the panel, which answers from the selection.
 */
#include <QScrollBar>
#include "FaceListDlg.h"
#include "FaceHitCmd.h"
#include "AlarmInfo.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "ImageViewerDlg.h"
#include "LiveSkin.h"
#include "PlaceText.h"
#include "RgnUnitManager.h"
#include "SelChansDlg.h"
#include "UIMessages.h"
#include "xStatic.h"
#include "ThumbIcon.h"
#include "WriteBacklog.h"
#include <vplat/picture.h>
#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

constexpr int kDevTypeFaceServer = 177;
constexpr int kRoleSlot = Qt::UserRole + 1;

// A list item that owns what it keeps of its capture.
class CFaceWidgetItem : public QListWidgetItem {
public:
    // This member hides QListWidgetItem::data(), so a role can be read only through the base
    // class.
    CFaceListItem data;
    int slot = 0;
};

// The cast is unchecked. It holds because InsertFaceItem creates its items as CFaceWidgetItem; a
// plain QListWidgetItem put into the list would break it.
CFaceWidgetItem* FaceItem(QListWidgetItem* item)
{
    return static_cast<CFaceWidgetItem*>(item);
}

// Sorted and without duplicates, as the binary searches in OnResChanged need; empty when there is
// no unit manager.
std::vector<int> AllChanIDs()
{
    std::vector<int> ids;
    if (CRgnUnitManager* pTree = CRgnUnitManager::GetInstance())
        pTree->GetAllChanIDs(ids);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Icon list

CFaceListCtrl::CFaceListCtrl(QWidget* parent)
    : QListWidget(parent)
{
}

CFaceListCtrl::~CFaceListCtrl() = default;

bool CFaceListCtrl::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        QListWidgetItem* item = itemAt(he->pos());
        const QString text = item && m_fnTipText ? m_fnTipText(item) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // Given the item's rectangle, Qt hides the tip once the pointer leaves that item.
            QToolTip::showText(he->globalPos(), text, viewport(), visualItemRect(item));
        }
        return true;
    }
    return QListWidget::viewportEvent(e);
}

// Adds the item at row 0 without moving what the user is looking at. At the top, the view stays
// there and shows the new face; scrolled away, one visible item serves as anchor and the scroll
// bar is moved by as much as the insertion shifted it.
void CFaceListCtrl::InsertAtFront(QListWidgetItem* item)
{
    QScrollBar* bar = verticalScrollBar();
    const bool bAtTop = bar->value() <= bar->minimum();
    int before = 0;
    if (bAtTop) {
        m_Anchor = QPersistentModelIndex();
    } else {
        // Qt puts layout off, so without this the rectangles read below could date from before the
        // last change.
        executeDelayedItemsLayout();
        const QRect view = viewport()->rect();
        // The anchor is kept from one insertion to the next while it is visible. Were the first
        // visible item taken anew each time, it would just move one cell to the right in its row,
        // no correction would follow, and the view would drift by a cell per capture.
        if (!m_Anchor.isValid() || !visualRect(m_Anchor).intersects(view)) {
            m_Anchor = QPersistentModelIndex();
            for (int i = 0; i < count() && !m_Anchor.isValid(); ++i)
                if (visualItemRect(this->item(i)).intersects(view))
                    m_Anchor = indexFromItem(this->item(i));
        }
        before = visualRect(m_Anchor).top();
    }
    insertItem(0, item);
    // Scrolled away, the new face becomes the current one without the view going to it.
    const bool bAutoScroll = hasAutoScroll();
    setAutoScroll(bAutoScroll && bAtTop);
    // NoUpdate makes the item current and leaves the user's selection as it is.
    selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::NoUpdate);
    setAutoScroll(bAutoScroll);
    if (bAtTop) {
        // Showing the newest face is scrolling to the top. (A scroll to the item would lay all
        // the items out at once, for every capture.)
        bar->setValue(bar->minimum());
    } else if (m_Anchor.isValid()) {
        // The new row has to be laid out before the anchor is measured again. If its top was 10
        // and is now 140, the bar moves on by 130 and the anchor is back at 10. When the anchor
        // only moved sideways, the difference is 0.
        executeDelayedItemsLayout();
        bar->setValue(bar->value() + visualRect(m_Anchor).top() - before);
    }
}

// ---------------------------------------------------------------------------------------------
// Panel

CFaceListDlg::CFaceListDlg(QWidget* parent)
    : QWidget(parent)
    , CMsgReceiver(this)
{
    vlive::RegisterLiveSkin();
    setProperty("templateId", int(IDD));
    m_vecKnownChans = AllChanIDs();
    // At the start every known channel is chosen, so captures show without a visit to the channel
    // dialog.
    m_setChosenChans = std::set<int>(m_vecKnownChans.begin(), m_vecKnownChans.end());

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(230, 230, 230));
    setPalette(pal);

    m_pTitle = new CxStatic(this);
    SetCtrlId(m_pTitle, IDC_TITLE);
    m_pTitle->SetBkBitmap(vlive::IDB_HEADER);
    m_pTitle->SetTextColor(QColor(255, 255, 255));
    m_pTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pTitle->setText(QStringLiteral("  抓拍人脸"));
    const struct {
        CButtonST** button;
        int id;
        UINT hot, normal;
        const char* tip;
    } buttons[] = {
        {&m_pSettings, IDC_SETTINGS, vlive::IDB_SETTINGS, vlive::IDB_SETTINGS_HOT, "配置"},
        {&m_pClear, IDC_CLEAR, vlive::IDB_CLEAR, vlive::IDB_CLEAR_HOT, "清空列表"},
        {&m_pClose, IDC_CLOSE, vlive::IDB_CLOSE, vlive::IDB_CLOSE_HOT, "关闭列表"},
    };
    for (const auto& b : buttons) {
        auto* btn = new CButtonST(this);
        SetCtrlId(btn, b.id);
        btn->setFocusPolicy(Qt::NoFocus);
        btn->SetBitmaps(b.normal, 0xFF00FF, b.hot, 0xFF00FF);
        btn->SetTooltipText(QString::fromUtf8(b.tip));
        *b.button = btn;
    }
    connect(m_pSettings, &QPushButton::clicked, this, &CFaceListDlg::ChooseChannels);
    connect(m_pClear, &QPushButton::clicked, this, &CFaceListDlg::ClearList);
    // The panel does not hide itself: it posts the command to the main window, and the click
    // handler returns at once.
    connect(m_pClose, &QPushButton::clicked, this, [] {
        PostMessage(vmsg::GetMainWindow(), WM_COMMAND, ID_SHOW_FACE_LIST, 0);
    });

    m_FaceList = new CFaceListCtrl(this);
    SetCtrlId(m_FaceList, IDC_LIST);
    m_FaceList->setViewMode(QListView::IconMode);
    m_FaceList->setMovement(QListView::Static);
    m_FaceList->setResizeMode(QListView::Adjust);
    m_FaceList->setIconSize(QSize(THUMB_WIDTH, THUMB_HEIGHT));
    m_FaceList->setGridSize(QSize(125, 130));
    m_FaceList->setUniformItemSizes(true);
    m_FaceList->setWordWrap(true);   // date over time under the thumbnail
    m_FaceList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_FaceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_FaceList->setFrameShape(QFrame::NoFrame);
    QPalette lp = m_FaceList->palette();
    lp.setColor(QPalette::Base, QColor(230, 230, 230));
    lp.setColor(QPalette::Text, QColor(40, 40, 40));
    lp.setColor(QPalette::Highlight, QColor(255, 255, 0));
    lp.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
    m_FaceList->setPalette(lp);
    m_FaceList->m_fnTipText = [this](QListWidgetItem* item) { return TipText(item); };
    m_FaceList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_FaceList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = m_FaceList->itemAt(pos);
        if (!item)
            return;
        // A right click on an unselected face makes it the only selected one; on a selected face
        // it keeps the whole selection, so that deletion can apply to several.
        if (!item->isSelected()) {
            m_FaceList->clearSelection();
            item->setSelected(true);
        }
        PrepareMenu(item)->popup(m_FaceList->viewport()->mapToGlobal(pos));
    });
    connect(m_FaceList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenViewer(m_FaceList->row(item)); });
    LayoutControls();
}

CFaceListDlg::~CFaceListDlg()
{
    DetachMessages();
}

void CFaceListDlg::LayoutControls()
{
    const int right = width();
    m_pTitle->setGeometry(0, 0, right, 29);
    m_pClose->setGeometry(right - 25, 5, 20, 16);
    m_pClear->setGeometry(right - 50, 5, 20, 16);
    m_pSettings->setGeometry(right - 75, 5, 20, 16);
    // The lower bound of 1 keeps the size positive while the panel is smaller than its margins.
    m_FaceList->setGeometry(1, 30, std::max(1, right - 2), std::max(1, height() - 31));
}

void CFaceListDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutControls();
}

// The pointer leads into the list item and is valid only until that item is deleted, which a new
// capture can do when the list is full. A row off the list gives nullptr.
const CFaceListItem* CFaceListDlg::GetItem(int nItem) const
{
    QListWidgetItem* item = m_FaceList->item(nItem);
    return item ? &FaceItem(item)->data : nullptr;
}

int CFaceListDlg::GetItemSlot(int nItem) const
{
    QListWidgetItem* item = m_FaceList->item(nItem);
    return item ? FaceItem(item)->slot : -1;
}

int CFaceListDlg::UsedSlotCount() const
{
    return int(std::count(m_pSlotUsed.begin(), m_pSlotUsed.end(), BYTE(1)));
}

// Captures pass only if they are face snaps, their device is still listed and their channel is
// chosen. The choice is tested on arrival, so changing it later leaves the faces already listed.
void CFaceListDlg::AddFaceSnapAlarm(const CFaceSnapAlarmInfo* pNode)
{
    if (!pNode || pNode->m_nAlarmType != ALARM_FACE_SNAP)
        return;
    CDeviceManager* pDevices = CDeviceManager::GetInstance();
    CDevicePtr device = pDevices ? pDevices->GetDeviceByID(pNode->m_strDevID) : CDevicePtr();
    if (!device)
        return;
    const int chanID = device->GetChanIDByIndex(pNode->m_strDevID, pNode->m_nChannel);
    if (m_setChosenChans.count(chanID))
        InsertFaceItem(pNode);
}

// Returns FALSE with the list untouched when there is no picture or it cannot be decoded. The
// thumbnail is finished before a slot is taken, so a bad picture does not cost the oldest face its
// place.
BOOL CFaceListDlg::InsertFaceItem(const CFaceSnapAlarmInfo* pNode)
{
    if (!pNode->m_pFacePicBuff || pNode->m_nFacePicLen == 0)
        return FALSE;
    // A JPEG is decoded no larger than the thumbnail needs (this runs once per capture on the UI
    // thread); other formats whole.
    QImage face;
    if (!vpic::DecodeJpegScaledInto(pNode->m_pFacePicBuff, pNode->m_nFacePicLen, QSize(THUMB_WIDTH, THUMB_HEIGHT), face))
        face = vpic::Decode(pNode->m_pFacePicBuff, pNode->m_nFacePicLen);
    if (face.isNull())
        return FALSE;
    // The aspect ratio is ignored so that each thumbnail fills the same area, even if the face is
    // stretched.
    const QPixmap thumb =
        QPixmap::fromImage(face.scaled(THUMB_WIDTH, THUMB_HEIGHT, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (thumb.isNull())
        return FALSE;

    auto* item = new CFaceWidgetItem;
    item->data.strDevID = pNode->m_strDevID;
    item->data.nChannel = pNode->m_nChannel;
    item->data.dwServerPicID = pNode->m_dwFacePicID;
    item->data.dtCapTime = pNode->m_dtAlarmTime;
    item->data.nTick = ++m_nTickCounter;
    // Only a stored capture has a row and a file of its own; one the store keeps for a later write
    // gets them by its token (SetStoredCaptures).
    item->data.nSnapRowID = pNode->m_nSnapRowID;
    item->data.strFacePicFile = pNode->m_nSnapRowID > 0 ? pNode->m_strFacePicFile : QString();
    item->data.nWaitToken = pNode->m_nSnapRowID > 0 ? 0 : pNode->m_nWaitToken;

    // Painting is held back so that the removal of the oldest face and the insertion of the new
    // one appear as one change.
    m_FaceList->setUpdatesEnabled(false);
    int slot = 0;
    if (m_FaceList->count() < CAPACITY) {
        // Deletions can free slots in any order, so the first free one is searched for; a slot
        // number says nothing about age or row.
        auto it = std::find(m_pSlotUsed.begin(), m_pSlotUsed.end(), BYTE(0));
        slot = it == m_pSlotUsed.end() ? 0 : int(it - m_pSlotUsed.begin());
    } else {
        // New faces go in at row 0, so the last row is the oldest. Deleting a QListWidgetItem also
        // takes it out of its list, which makes room for the new one.
        QListWidgetItem* oldest = m_FaceList->item(m_FaceList->count() - 1);
        slot = FaceItem(oldest)->slot;
        m_pSlotUsed[size_t(slot)] = 0;
        delete oldest;
    }
    m_ImageList[size_t(slot)] = thumb;
    item->slot = slot;
    item->setIcon(vthumb::ThumbIcon(thumb));
    item->setText(vplace::TimeText(pNode->m_dtAlarmTime));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    item->setData(kRoleSlot, slot);
    m_FaceList->InsertAtFront(item);
    m_pSlotUsed[size_t(slot)] = 1;
    m_FaceList->setUpdatesEnabled(true);
    return TRUE;
}

// Matches late writes to waiting faces by token, in one pass over the list. A face with token 0 is
// not waiting and is passed over; tokens whose face has since been removed find no match.
void CFaceListDlg::SetStoredCaptures(const std::vector<vdb::CWrittenLate>& stored)
{
    std::unordered_map<quint64, const vdb::CWrittenLate*> byToken;
    for (const vdb::CWrittenLate& w : stored) {
        if (w.nAlarmType == ALARM_FACE_SNAP)
            byToken.emplace(w.nWaitToken, &w);
    }
    for (int i = 0; i < m_FaceList->count() && !byToken.empty(); ++i) {
        CFaceListItem& d = FaceItem(m_FaceList->item(i))->data;
        const auto it = d.nWaitToken ? byToken.find(d.nWaitToken) : byToken.end();
        if (it == byToken.end())
            continue;
        d.nSnapRowID = it->second->nRowID;
        d.strFacePicFile = it->second->strFacePicFile;
        // Clearing the token marks the face as stored, and OnGetAdjacentPic then no longer reports
        // it as waiting. Erasing the entry lets the loop stop once all are matched.
        d.nWaitToken = 0;
        byToken.erase(it);
    }
}

void CFaceListDlg::ClearList()
{
    m_FaceList->clear();
    // Clearing the list deletes its items, so their slots must be released too. The thumbnails
    // stay in m_ImageList until a new face overwrites them.
    m_pSlotUsed.fill(0);
}

void CFaceListDlg::DeleteSelected()
{
    // The list of selected items is taken before the first deletion, as deleting changes the
    // selection.
    const QList<QListWidgetItem*> selected = m_FaceList->selectedItems();
    m_FaceList->setUpdatesEnabled(false);
    for (QListWidgetItem* item : selected) {
        m_pSlotUsed[size_t(FaceItem(item)->slot)] = 0;
        delete item;
    }
    m_FaceList->setUpdatesEnabled(true);
    m_FaceList->doItemsLayout();
}

void CFaceListDlg::ChooseChannels()
{
    CSelChansDlg dlg(this);
    dlg.SetSelChannels(m_setChosenChans);
    // Any other way of closing the dialog leaves the chosen channels as they were.
    if (dlg.DoModal() == IDOK)
        dlg.GetSelChannels(m_setChosenChans);
}

bool CFaceListDlg::HasPlaybackWindow()
{
    return true;
}

// The menu is built on first use and then reused; each call sets its actions anew for the present
// selection. Deletion stays open for several faces, while the picture and the recording need a
// single one.
QMenu* CFaceListDlg::PrepareMenu(QListWidgetItem* pItem)
{
    if (!pItem)
        return nullptr;
    if (!m_pMenu) {
        m_pMenu = new QMenu(this);
        m_pMenu->setObjectName(QStringLiteral("menu_%1_0").arg(int(IDR_MENU)));
        const struct {
            UINT id;
            const char* text;
        } items[] = {{ID_DELETE, "删除"}, {0, nullptr}, {ID_VIEW_PICTURE, "查看原始图"}, {ID_VIEW_RECORD, "查看录像"}};
        for (const auto& it : items) {
            if (!it.text) {
                m_pMenu->addSeparator();
                continue;
            }
            QAction* a = m_pMenu->addAction(QString::fromUtf8(it.text));
            a->setData(it.id);
            const UINT id = it.id;
            connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
    // A copy is kept, not the item: popup() returns at once, and new captures may push the item
    // out of the list while the menu is open.
    m_MenuFace = FaceItem(pItem)->data;
    const bool single = m_FaceList->selectedItems().size() <= 1;
    for (QAction* a : m_pMenu->actions()) {
        switch (a->data().toUInt()) {
        case ID_VIEW_PICTURE: a->setEnabled(single); break;
        case ID_VIEW_RECORD: a->setEnabled(single && HasPlaybackWindow()); break;
        default: break;
        }
    }
    return m_pMenu;
}

void CFaceListDlg::OnCommand(UINT nID)
{
    switch (nID) {
    case ID_DELETE:
        DeleteSelected();
        break;
    case ID_VIEW_PICTURE: {
        int first = -1;
        // The selection comes in no promised order, so the lowest row is searched for. With
        // nothing selected, first stays -1 and OpenViewer does nothing.
        for (QListWidgetItem* item : m_FaceList->selectedItems()) {
            const int row = m_FaceList->row(item);
            if (first < 0 || row < first)
                first = row;
        }
        OpenViewer(first);
        break;
    }
    case ID_VIEW_RECORD: {
        // The recordings linked to the monitoring point of the face the menu was opened on, around
        // its capture time (without a menu: the first selected face).
        std::optional<CFaceListItem> face = std::exchange(m_MenuFace, std::nullopt);
        // The remembered face was taken out and cleared by the exchange, so a later command
        // without a menu does not act on it again.
        if (!face) {
            int first = -1;
            for (QListWidgetItem* item : m_FaceList->selectedItems())
                first = first < 0 ? m_FaceList->row(item) : std::min(first, m_FaceList->row(item));
            if (const CFaceListItem* p = GetItem(first))
                face = *p;
        }
        if (face)
            vfacehit::PlayRecord(this, face->strDevID, face->nChannel, face->dtCapTime);
        break;
    }
    default:
        break;
    }
}

void CFaceListDlg::OpenViewer(int nItem)
{
    QListWidgetItem* item = m_FaceList->item(nItem);
    if (!item)
        return;
    // The face must be the only one selected before the viewer opens, because OnGetAdjacentPic
    // starts from the lowest selected row. Selection belongs to the item, so it still points to
    // the same face when captures arrive and shift the rows.
    m_FaceList->clearSelection();
    item->setSelected(true);
    CImageViewerDlg viewer(this);
    viewer.SetOwner(GetSafeHwnd());
    viewer.SetNavigate(false);
    viewer.DoModal();
}

QString CFaceListDlg::TipText(QListWidgetItem* pItem) const
{
    if (!pItem)
        return QString();
    const CFaceListItem& d = FaceItem(pItem)->data;
    const QString place = vplace::PlaceOf(d.strDevID, d.nChannel);
    if (place.isEmpty())
        return QString();
    // Both values go in with one arg() call, so a percent sign with a digit in the place name is
    // not taken for a placeholder. The text is cut to 256 characters.
    return QStringLiteral("抓拍地点: %1\n抓拍时间: %2").arg(place, vplace::TimeText(d.dtCapTime)).left(256);
}

// New channels are chosen by themselves, channels the user switched off stay off, and those that
// are gone are dropped. With 1, 2, 3 known and 1, 3 chosen, a new set of 2, 3, 4 first adds 4 and
// then drops 1, leaving 3 and 4.
void CFaceListDlg::OnResChanged()
{
    const std::vector<int> all = AllChanIDs();
    for (int id : all) {
        if (!std::binary_search(m_vecKnownChans.begin(), m_vecKnownChans.end(), id))
            m_setChosenChans.insert(id);
    }
    // Replaced only after the comparison above, which needs the former set to tell new channels
    // from those switched off.
    m_vecKnownChans = all;
    for (auto it = m_setChosenChans.begin(); it != m_setChosenChans.end();) {
        if (!std::binary_search(all.begin(), all.end(), *it))
            it = m_setChosenChans.erase(it);
        else
            ++it;
    }
}

// Answers the viewer's request: wParam 0 steps one row up, to a newer face, 2 steps one row down,
// and other values stay. The selection moves along, since it is what the next request starts from.
// An empty list gives 0.
LRESULT CFaceListDlg::OnGetAdjacentPic(WPARAM wParam, CViewerPicInfo* pInfo)
{
    if (!pInfo)
        return 0;
    const int count = m_FaceList->count();
    if (count == 0)
        return 0;
    int base = -1;
    for (QListWidgetItem* item : m_FaceList->selectedItems()) {
        const int row = m_FaceList->row(item);
        if (base < 0 || row < base)
            base = row;
    }
    int target = wParam == 0 ? base - 1 : wParam == 2 ? base + 1 : base;
    // At either end the step stays on the same face: in a list of 5, row 4 plus one is cut back to
    // 4. With nothing selected, base is -1 and each case ends at row 0.
    target = std::clamp(target, 0, count - 1);
    if (QListWidgetItem* b = m_FaceList->item(base))
        b->setSelected(false);
    QListWidgetItem* t = m_FaceList->item(target);
    t->setSelected(true);
    m_FaceList->selectionModel()->setCurrentIndex(m_FaceList->indexFromItem(t), QItemSelectionModel::NoUpdate);
    const CFaceWidgetItem* fi = FaceItem(t);
    pInfo->nPicID = fi->data.nSnapRowID;
    pInfo->bWaitingStore = fi->data.nWaitToken != 0;
    pInfo->strDevID = fi->data.strDevID;
    pInfo->nChannel = fi->data.nChannel;
    pInfo->dtCapTime = fi->data.dtCapTime;
    pInfo->dwServerPicID = fi->data.dwServerPicID;
    pInfo->nPosition = target;
    pInfo->nCount = count;
    QImage face;
    CDeviceManager* pDevices = CDeviceManager::GetInstance();
    CDevicePtr device = pDevices ? pDevices->GetDeviceByID(fi->data.strDevID) : CDevicePtr();
    // The stored file is read only when the device is still listed, is not of type 177 and the
    // face has a file.
    if (device && device->GetDevType() != kDevTypeFaceServer && !fi->data.strFacePicFile.isEmpty())
        face = vpic::DecodeFile(fi->data.strFacePicFile);
    // In the other cases, or when the file does not decode, the thumbnail in the face's slot
    // stands in.
    if (face.isNull())
        face = m_ImageList[size_t(fi->slot)].toImage();
    pInfo->faceIcon = face;
    return 1;
}

LRESULT CFaceListDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_RES_CHANGED:
        OnResChanged();
        return 0;
    case WM_GET_ADJACENT_PIC:
        return OnGetAdjacentPic(wParam, reinterpret_cast<CViewerPicInfo*>(lParam));
    default:
        return 0;
    }
}
