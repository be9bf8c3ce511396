/*
 * Assigns device channels to regions by moving them between two check trees, and renames a single
 * assigned point. The left tree holds free channels, the right one the region tree, whose items
 * point to records owned by the dialog. The move buttons change only the trees; OK compares the
 * right tree with the stored units, applies the difference to the store, then writes the tree
 * file, undoing the stored changes if that fails. The device tree must be filled before the region
 * tree, because loading the regions takes the assigned channels out of it.
 */
#include "MonitorNodeCfgDlg.h"
#include "DevCheckTree.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "MaskEdit.h"
#include "UIMessages.h"
#include "VisagioApp.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

namespace {

QString NodeName(const CDevicePtr& device, int nChanIndex)
{
    // Gives for example "Gate ( Camera 1 )". Both values go into one arg call, so a "%2" inside a
    // device name is not taken for a placeholder.
    return QStringLiteral("%1 ( %2 )").arg(device->GetDevName(), device->GetChanName(nChanIndex));
}

// Logs first, then tells the user. The caller passes its own method and line, so the log points to
// where the failure was met and not to this helper.
void Fail(QWidget* parent, const QString& text, const char* method, int line)
{
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, method, line);
    vmsgbox::Show(parent, text);
}

} // namespace

CMonitorNodeCfgDlg::CMonitorNodeCfgDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("配置监控点"));
    resize(640, 520);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top(), w = rc.width(), h = rc.height();
    // The 150 px left over hold the button column, margins and gaps. With a client width of 640
    // each tree box is 245 wide, the buttons start at 265 and are 110 wide, and the right box
    // starts at 385.
    const int treeW = (w - 150) / 2, treeH = h - 100;

    auto* grpDev = new QGroupBox(QStringLiteral("未分配节点"), this);
    // The box ends at h - 68, which leaves 6 px above the region row at h - 62. A change to treeH
    // has to keep that gap.
    grpDev->setGeometry(x + 10, y + 8, treeW, treeH + 24);
    m_treeDev = new QTreeWidget(grpDev);
    SetCtrlId(m_treeDev, IDC_TREE_DEV);
    m_treeDev->setGeometry(6, 18, treeW - 12, treeH);

    auto* grpNode = new QGroupBox(QStringLiteral("已分配节点"), this);
    grpNode->setGeometry(x + w - 10 - treeW, y + 8, treeW, treeH + 24);
    m_treeNode = new QTreeWidget(grpNode);
    SetCtrlId(m_treeNode, IDC_TREE_NODE);
    m_treeNode->setGeometry(6, 18, treeW - 12, treeH);

    // The button width is taken from what the two boxes leave, so the odd pixel of an odd client
    // width goes to the buttons and the gaps stay 10 px.
    const int bx = x + 10 + treeW + 10, bw = w - 2 * treeW - 40;
    const struct {
        int id;
        const char* text;
        void (CMonitorNodeCfgDlg::*handler)();
    } buttons[] = {
        {IDC_BTN_ADD, "添加 ->", &CMonitorNodeCfgDlg::OnBnClickedAdd},
        {IDC_BTN_REMOVE, "<- 删除", &CMonitorNodeCfgDlg::OnBnClickedRemove},
        {IDC_BTN_ADD_ALL, "全部添加 ->>", &CMonitorNodeCfgDlg::OnBnClickedAddAll},
        {IDC_BTN_REMOVE_ALL, "<<- 全部删除", &CMonitorNodeCfgDlg::OnBnClickedRemoveAll},
    };
    int by = y + 120;
    for (const auto& b : buttons) {
        auto* btn = new QPushButton(QString::fromUtf8(b.text), this);
        SetCtrlId(btn, b.id);
        // Qt makes push buttons in a dialog auto-default, and Enter could then move channels by
        // accident.
        btn->setAutoDefault(false);
        btn->setGeometry(bx, by, bw, 28);
        connect(btn, &QPushButton::clicked, this, b.handler);
        by += 44;
    }

    auto* lbl = new QLabel(QStringLiteral("安装区域："), this);
    lbl->setGeometry(x + 10, y + h - 62, 80, 24);
    m_cmbRegion = new QComboBox(this);
    SetCtrlId(m_cmbRegion, IDC_CMB_REGION);
    m_cmbRegion->setGeometry(x + 90, y + h - 62, 200, 24);
    connect(m_cmbRegion, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeRegion(); });

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(x + w - 190, y + h - 36, 80, 26);
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setGeometry(x + w - 100, y + h - 36, 80, 26);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CMonitorNodeCfgDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

// Members are destroyed before the base class deletes the child widgets, so without the explicit
// delete the right tree would for a while hold pointers to freed records.
CMonitorNodeCfgDlg::~CMonitorNodeCfgDlg()
{
    // The items go before the records they point to.
    delete m_treeNode;
    m_treeNode = nullptr;
}

BOOL CMonitorNodeCfgDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // InitNodeTree removes assigned channels from the device tree, so that tree has to be filled
    // first.
    InitDevTree();
    InitNodeTree();
    FillRegionCombo();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Trees

CMonitorNodeItemData* CMonitorNodeCfgDlg::NewItemData(int nKind, int nParentID, int nValue, const QString& strDevID)
{
    auto data = std::make_unique<CMonitorNodeItemData>();
    data->nKind = nKind;
    data->nParentID = nParentID;
    data->pPayload = std::make_shared<CMonitorNodePayload>();
    data->pPayload->nValue = nValue;
    data->pPayload->strDevID = strDevID;
    // The dialog owns the record and the item only carries a raw pointer. Deleting an item leaves
    // its record in m_ItemData, and growth of the container does not move the record itself.
    m_ItemData.push_back(std::move(data));
    return m_ItemData.back().get();
}

// Valid for items of the right tree only; items of the device tree keep a device id or channel
// index in the same role. Null when there is no item or no record.
CMonitorNodeItemData* CMonitorNodeCfgDlg::ItemData(QTreeWidgetItem* pItem)
{
    return pItem ? pItem->data(0, Qt::UserRole).value<CMonitorNodeItemData*>() : nullptr;
}

void CMonitorNodeCfgDlg::AddDeviceItem(const CDevicePtr& pDevice, bool bAllChannels)
{
    m_treeDev->addTopLevelItem(vdevtree::NewDeviceItem(pDevice, bAllChannels));
}

// Lists every device with all its channels, assigned or not. The caller has to take out the
// assigned ones, or have emptied the regions before.
void CMonitorNodeCfgDlg::FillDevTree()
{
    m_treeDev->clear();
    for (const CDevicePtr& device : CDeviceManager::GetInstance()->GetAllDevices())
        AddDeviceItem(device, true);
}

void CMonitorNodeCfgDlg::InitDevTree()
{
    vdevtree::SetupCheckTree(m_treeDev);
    FillDevTree();
}

void CMonitorNodeCfgDlg::InitNodeTree()
{
    vdevtree::SetupCheckTree(m_treeNode);
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    mgr->LoadRgnUnitTree(m_treeNode);
    // Each item's unit id becomes its record.
    for (QTreeWidgetItemIterator it(m_treeNode); *it; ++it) {
        QTreeWidgetItem* item = *it;
        item->setFlags(vdevtree::kCheckItemFlags);
        item->setCheckState(0, Qt::Unchecked);
        // The loaded tree carries the unit id in the user role. It has to be read here, because
        // the same role is overwritten with the record pointer below.
        const int id = item->data(0, Qt::UserRole).toInt();
        CRgnUnitPtr unit = mgr->GetRgnUnitByID(id);
        CMonitorNodeItemData* data = nullptr;
        if (unit && unit->IsRegion()) {
            data = NewItemData(CMonitorNodeItemData::KIND_REGION, unit->GetParentRgnID(), id, QString());
        } else if (CChannelPtr channel = unit ? unit->GetChannel() : CChannelPtr()) {
            data = NewItemData(CMonitorNodeItemData::KIND_CHANNEL, unit->GetParentRgnID(), channel->GetChanIndex(),
                               channel->GetDevID());
        }
        // An item whose unit is neither a region nor a channel gets a null record. CollectAssigns
        // and FindRegionItem pass over such an item but still visit its children.
        item->setData(0, Qt::UserRole, QVariant::fromValue(data));
    }
    std::vector<CChannelPtr> channels;
    mgr->GetAllChannels(channels);
    // A channel may stand in one tree only, so each one already stored as a point leaves the left
    // side. A device whose channels are all assigned disappears with its last one.
    for (const CChannelPtr& channel : channels) {
        if (CDeviceManager::GetInstance()->GetDeviceByID(channel->GetDevID()))
            RemoveFromDevTree(channel->GetDevID(), channel->GetChanIndex());
    }
}

void CMonitorNodeCfgDlg::FillRegionCombo()
{
    // Adding the first entry makes it current, which would call OnSelchangeRegion and reset
    // m_nRegionID to -1 before the search below can use it.
    const QSignalBlocker block(m_cmbRegion);
    m_cmbRegion->clear();
    m_cmbRegion->addItem(QStringLiteral("无"), -1);
    std::vector<CRegionPtr> regions;
    CRgnUnitManager::GetInstance()->GetAllRegions(regions);
    for (const CRegionPtr& region : regions)
        m_cmbRegion->addItem(region->GetName(), region->GetRegionID());
    const int index = m_nRegionID >= 0 ? m_cmbRegion->findData(m_nRegionID) : -1;
    // Entry 0 is the "none" entry with data -1. A region that is no longer listed gives index -1,
    // so the box falls back to entry 0 and m_nRegionID is set to match it.
    m_cmbRegion->setCurrentIndex(index > 0 ? index : 0);
    if (index <= 0)
        m_nRegionID = -1;
}

void CMonitorNodeCfgDlg::OnSelchangeRegion()
{
    m_nRegionID = m_cmbRegion->currentData().toInt();
}

// Compares device ids without regard to case. Only top-level items are searched, since those carry
// the device id while their children carry channel indexes.
QTreeWidgetItem* CMonitorNodeCfgDlg::FindDevItem(const QString& strDevID) const
{
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_treeDev->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString().compare(strDevID, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

// Searches at every depth, as regions can be nested. The kind is checked as well, because a
// channel index may equal a region id.
QTreeWidgetItem* CMonitorNodeCfgDlg::FindRegionItem(int nRegionID) const
{
    for (QTreeWidgetItemIterator it(m_treeNode); *it; ++it) {
        CMonitorNodeItemData* data = ItemData(*it);
        if (data && data->nKind == CMonitorNodeItemData::KIND_REGION && data->pPayload
            && data->pPayload->nValue == nRegionID)
            return *it;
    }
    return nullptr;
}

void CMonitorNodeCfgDlg::RemoveEmptyDevItems()
{
    // Goes backwards so that a removal does not shift the items still to be looked at.
    for (int i = m_treeDev->topLevelItemCount() - 1; i >= 0; --i) {
        if (m_treeDev->topLevelItem(i)->childCount() == 0)
            delete m_treeDev->takeTopLevelItem(i);
    }
}

void CMonitorNodeCfgDlg::RemoveFromDevTree(const QString& strDevID, int nChanIndex)
{
    if (QTreeWidgetItem* devItem = FindDevItem(strDevID)) {
        for (int i = 0; i < devItem->childCount(); ++i) {
            if (devItem->child(i)->data(0, Qt::UserRole).toInt() == nChanIndex) {
                // takeChild only detaches the item and the delete frees it. The loop has to stop
                // here, since the child count has changed.
                delete devItem->takeChild(i);
                break;
            }
        }
    }
    // Runs even when no channel was found, so device items without children are dropped at the
    // same time.
    RemoveEmptyDevItems();
}

// Appends the channel to the region chosen in the combo box and sorts the right tree. It does not
// touch the left tree; taking the channel out there is up to the caller.
void CMonitorNodeCfgDlg::AddNodeToRegion(int nChanIndex, const QString& strDevID)
{
    QTreeWidgetItem* regionItem = FindRegionItem(m_nRegionID);
    if (!regionItem)
        return;
    if (CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(strDevID)) {
        regionItem->addChild(vdevtree::NewCheckItem(
            NodeName(device, nChanIndex), CRgnImageList::IMG_CHANNEL,
            QVariant::fromValue(NewItemData(CMonitorNodeItemData::KIND_CHANNEL, m_nRegionID, nChanIndex, strDevID))));
    }
    regionItem->setExpanded(true);
    m_treeNode->scrollToItem(regionItem);
    SortNodeTree();
}

// Gives a channel back to the left tree and creates the device item when the device has none at
// the moment, as its last channel may have been assigned before.
void CMonitorNodeCfgDlg::AddNodeToDevTree(const QString& strDevID, int nChanIndex)
{
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(strDevID);
    if (!device)
        return;
    QTreeWidgetItem* devItem = FindDevItem(strDevID);
    if (!devItem) {
        // False leaves the new item without channels, so only the one given back appears and not
        // those still assigned to regions. The item is appended, hence the lookup of the last
        // index.
        AddDeviceItem(device, false);
        devItem = m_treeDev->topLevelItem(m_treeDev->topLevelItemCount() - 1);
    }
    QTreeWidgetItem* item = vdevtree::NewChannelItem(device, nChanIndex);
    devItem->addChild(item);
    devItem->setExpanded(true);
    m_treeDev->scrollToItem(item);
    SortDevTree();
}

void CMonitorNodeCfgDlg::SortDevTree()
{
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* devItem = m_treeDev->topLevelItem(i);
        const bool expanded = devItem->isExpanded();
        QList<QTreeWidgetItem*> children = devItem->takeChildren();
        // Channels given back are appended at the end; sorting by index puts them in their usual
        // place. Returning channel 1 to a device that shows 0, 2 and 3 gives 0, 1, 2, 3.
        std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            return a->data(0, Qt::UserRole).toInt() < b->data(0, Qt::UserRole).toInt();
        });
        devItem->addChildren(children);
        devItem->setExpanded(expanded);
    }
}

namespace {

// Points before regions, regions equal, points by device key then channel number.
int CompareNodeItem(const CMonitorNodeItemData* a, const CMonitorNodeItemData* b)
{
    if (!a || !b || !a->pPayload || !b->pPayload)
        return 0;
    const bool chanA = a->nKind == CMonitorNodeItemData::KIND_CHANNEL;
    const bool chanB = b->nKind == CMonitorNodeItemData::KIND_CHANNEL;
    if (chanA != chanB)
        return chanA ? -1 : 1;
    // Regions compare equal, so the stable sort leaves them in the order in which they were
    // loaded.
    if (!chanA)
        return 0;
    const int byDevice = a->pPayload->strDevID.compare(b->pPayload->strDevID, Qt::CaseSensitive);
    if (byDevice != 0)
        return byDevice;
    return a->pPayload->nValue < b->pPayload->nValue ? -1 : (a->pPayload->nValue > b->pPayload->nValue ? 1 : 0);
}

void SortNodeChildren(QTreeWidgetItem* item)
{
    if (item->childCount() == 0)
        return;
    // The deeper levels are sorted first, while the children are still attached to this item.
    for (int i = 0; i < item->childCount(); ++i)
        SortNodeChildren(item->child(i));
    QList<QTreeWidgetItem*> children = item->takeChildren();
    QList<bool> expanded;
    // Region R, channel 2 and channel 0 of one device come out as channel 0, channel 2, R. A
    // stable sort is needed for the regions, which have no order of their own.
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return CompareNodeItem(a->data(0, Qt::UserRole).value<CMonitorNodeItemData*>(),
                               b->data(0, Qt::UserRole).value<CMonitorNodeItemData*>())
               < 0;
    });
    for (QTreeWidgetItem* child : children)
        expanded.append(child->isExpanded());
    item->addChildren(children);
    for (int i = 0; i < children.size(); ++i)
        children[i]->setExpanded(expanded[i]);
}

} // namespace

// Sorts only below the top level; the top-level items keep their order.
void CMonitorNodeCfgDlg::SortNodeTree()
{
    for (int i = 0; i < m_treeNode->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_treeNode->topLevelItem(i);
        const bool expanded = top->isExpanded();
        SortNodeChildren(top);
        top->setExpanded(expanded);
    }
}

// ---------------------------------------------------------------------------------------------
// Moving channels

void CMonitorNodeCfgDlg::AddCheckedNodes()
{
    for (int i = 0; i < m_treeDev->topLevelItemCount();) {
        QTreeWidgetItem* devItem = m_treeDev->topLevelItem(i);
        const QString devID = devItem->data(0, Qt::UserRole).toString();
        // A checked device moves with all its channels, whatever their own check boxes say.
        if (devItem->checkState(0) == Qt::Checked) {
            for (int c = 0; c < devItem->childCount(); ++c)
                AddNodeToRegion(devItem->child(c)->data(0, Qt::UserRole).toInt(), devID);
            delete m_treeDev->takeTopLevelItem(i);
            // The next device has slid into position i, so the index stays.
            continue;
        }
        // The index advances only past unchecked channels. With 0 and 1 of three channels checked,
        // c stays 0 for two removals and then steps over channel 2.
        for (int c = 0; c < devItem->childCount();) {
            QTreeWidgetItem* chanItem = devItem->child(c);
            if (chanItem->checkState(0) != Qt::Checked) {
                ++c;
                continue;
            }
            const int chan = chanItem->data(0, Qt::UserRole).toInt();
            delete devItem->takeChild(c);
            AddNodeToRegion(chan, devID);
        }
        ++i;
    }
    // A device whose channels were all checked one by one has no children left but is still listed
    // until here.
    RemoveEmptyDevItems();
}

// Walks down through the regions and gives each checked point back to its device. A region's own
// check box is not looked at, so only points that are checked themselves move, and regions stay.
void CMonitorNodeCfgDlg::RemoveCheckedNodes(QTreeWidgetItem* pParent)
{
    for (int i = 0; i < pParent->childCount();) {
        QTreeWidgetItem* item = pParent->child(i);
        CMonitorNodeItemData* data = ItemData(item);
        if (data && data->nKind == CMonitorNodeItemData::KIND_CHANNEL) {
            if (item->checkState(0) == Qt::Checked && data->pPayload) {
                const QString devID = data->pPayload->strDevID;
                const int chan = data->pPayload->nValue;
                delete pParent->takeChild(i);
                AddNodeToDevTree(devID, chan);
                // The following item now stands at i, so the index must not advance.
                continue;
            }
        } else {
            RemoveCheckedNodes(item);
        }
        ++i;
    }
}

// The left tree is read without change and cleared at the end, which keeps both loops simple.
// Check boxes play no part here.
void CMonitorNodeCfgDlg::AddAllNodes()
{
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* devItem = m_treeDev->topLevelItem(i);
        const QString devID = devItem->data(0, Qt::UserRole).toString();
        for (int c = 0; c < devItem->childCount(); ++c)
            AddNodeToRegion(devItem->child(c)->data(0, Qt::UserRole).toInt(), devID);
    }
    m_treeDev->clear();
}

// Deletes the points of all nested regions without returning them to the left tree. The caller has
// to refill that tree in one go afterwards.
void CMonitorNodeCfgDlg::RemoveAllNodes(QTreeWidgetItem* pParent)
{
    for (int i = 0; i < pParent->childCount();) {
        QTreeWidgetItem* item = pParent->child(i);
        CMonitorNodeItemData* data = ItemData(item);
        if (data && data->nKind == CMonitorNodeItemData::KIND_CHANNEL) {
            delete pParent->takeChild(i);
            continue;
        }
        RemoveAllNodes(item);
        ++i;
    }
}

void CMonitorNodeCfgDlg::OnBnClickedAdd()
{
    // -1 means no region is selected, so there is no target for the channels.
    if (m_nRegionID < 0)
        return;
    AddCheckedNodes();
    CUtilFunction::ClearTreeCheck(m_treeNode);
}

void CMonitorNodeCfgDlg::OnBnClickedRemove()
{
    for (int i = 0; i < m_treeNode->topLevelItemCount(); ++i)
        RemoveCheckedNodes(m_treeNode->topLevelItem(i));
    CUtilFunction::ClearTreeCheck(m_treeNode);
}

void CMonitorNodeCfgDlg::OnBnClickedAddAll()
{
    if (m_nRegionID < 0 || m_treeDev->topLevelItemCount() == 0)
        return;
    // Each channel added sorts and scrolls the right tree, so painting is held back until all are
    // in place. Both flags must be set again on the way out.
    m_treeDev->setUpdatesEnabled(false);
    m_treeNode->setUpdatesEnabled(false);
    AddAllNodes();
    CUtilFunction::ClearTreeCheck(m_treeNode);
    m_treeNode->setUpdatesEnabled(true);
    m_treeDev->setUpdatesEnabled(true);
}

void CMonitorNodeCfgDlg::OnBnClickedRemoveAll()
{
    if (m_treeNode->topLevelItemCount() == 0)
        return;
    m_treeDev->setUpdatesEnabled(false);
    m_treeNode->setUpdatesEnabled(false);
    for (int i = 0; i < m_treeNode->topLevelItemCount(); ++i)
        RemoveAllNodes(m_treeNode->topLevelItem(i));
    // With no point left on the right every channel is free, so the complete device list is
    // correct again.
    FillDevTree();
    CUtilFunction::ClearTreeCheck(m_treeNode);
    m_treeNode->setUpdatesEnabled(true);
    m_treeDev->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// OK

void CMonitorNodeCfgDlg::CollectAssigns(QTreeWidgetItem* pItem, std::vector<CChanAssign>& out) const
{
    CMonitorNodeItemData* data = ItemData(pItem);
    if (data && data->nKind == CMonitorNodeItemData::KIND_CHANNEL && data->pPayload)
        out.push_back({data->pPayload->nValue, data->nParentID, data->pPayload->strDevID});
    for (int i = 0; i < pItem->childCount(); ++i)
        CollectAssigns(pItem->child(i), out);
}

// Works on copies, so the caller's lists keep their order. With channels 0 and 1 before and 1 and
// 2 after, in the same region of one device, added gets 2 and removed gets 0.
void CMonitorNodeCfgDlg::DiffAssigns(std::vector<CChanAssign> before, std::vector<CChanAssign> after,
                                     std::vector<CChanAssign>& added, std::vector<CChanAssign>& removed)
{
    // set_difference requires both ranges sorted by the same order.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    added.clear();
    removed.clear();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
}

void CMonitorNodeCfgDlg::OnOK()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CDeviceManager* devices = CDeviceManager::GetInstance();
    std::vector<CChanAssign> after, before;
    for (int i = 0; i < m_treeNode->topLevelItemCount(); ++i)
        CollectAssigns(m_treeNode->topLevelItem(i), after);
    std::vector<CChannelPtr> channels;
    mgr->GetAllChannels(channels);
    // The old state is read from the manager on every OK and not remembered from opening. After a
    // partial failure the next OK therefore works out only what is still different.
    for (const CChannelPtr& channel : channels) {
        CRgnUnitPtr unit = mgr->GetRgnUnitByID(channel->GetChanID());
        before.push_back({channel->GetChanIndex(), unit ? unit->GetParentRgnID() : -1, channel->GetDevID()});
    }
    std::vector<CChanAssign> added, removed;
    DiffAssigns(before, after, added, removed);

    // What was stored, so that a tree file that cannot be written takes it all back.
    struct Removed {
        CRgnUnitRecord rec;
        std::list<CChanRecordInfo> links;
    };
    std::vector<int> addedIDs;
    std::vector<Removed> removedUnits;
    // Counts the failures of this attempt only, as the dialog may stay open for another one.
    m_nFailed = 0;

    // The node tree item of an assignment.
    auto findNodeItem = [this](const CChanAssign& a) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(m_treeNode); *it; ++it) {
            CMonitorNodeItemData* data = ItemData(*it);
            if (data && data->nKind == CMonitorNodeItemData::KIND_CHANNEL && data->pPayload
                && data->nParentID == a.nParentRgnID && data->pPayload->nValue == a.nChanIndex
                && data->pPayload->strDevID == a.strDevID)
                return *it;
        }
        return nullptr;
    };

    for (const CChanAssign& a : added) {
        CDevicePtr device = devices->GetDeviceByID(a.strDevID);
        if (!device)
            continue;
        CChannelPtr channel = CChannelPtr::Adopt(new CChannel);
        channel->SetDevID(a.strDevID);
        channel->SetChanIndex(a.nChanIndex);
        CRgnUnitPtr unit = CRgnUnitPtr::Adopt(new CRgnUnit);
        const int id = theApp.m_ResStore.GetAvailableRgnUnitID();
        unit->SetParams(channel.Get(), NodeName(device, a.nChanIndex), a.nParentRgnID, RGNUNIT_CHANNEL, id);
        // A negative id means none was available and is handled like a refused add. Only ids that
        // were really stored enter the undo list.
        if (id >= 0 && mgr->AddRgnUnit(unit)) {
            addedIDs.push_back(id);
            continue;
        }
        // Not stored: the channel goes back to the left, so the trees show what is stored.
        ++m_nFailed;
        // The item is looked up by the whole assignment; deleting a null result does nothing.
        delete findNodeItem(a);
        AddNodeToDevTree(a.strDevID, a.nChanIndex);
    }
    for (const CChanAssign& a : removed) {
        CDevicePtr device = devices->GetDeviceByID(a.strDevID);
        if (!device)
            continue;
        const int id = device->GetChanIDByIndex(a.strDevID, a.nChanIndex);
        CRgnUnitPtr unit = mgr->GetRgnUnitByID(id);
        Removed saved;
        if (unit)
            saved.rec = unit->ToRecord();
        // The unit and its links must be read before the deletion, as the undo further down has
        // nothing else to restore them from.
        theApp.m_ResStore.GetChanRecord(id, saved.links);
        if (mgr->DelRgnUnitByID(id)) {
            if (unit)
                removedUnits.push_back(std::move(saved));
            continue;
        }
        // Still stored: the point comes back into its region on the right.
        ++m_nFailed;
        // The channel must leave the left tree before it returns to the right, or it would be
        // shown as free and assigned at once.
        RemoveFromDevTree(a.strDevID, a.nChanIndex);
        if (QTreeWidgetItem* regionItem = FindRegionItem(a.nParentRgnID)) {
            regionItem->addChild(vdevtree::NewCheckItem(
                unit ? unit->GetName() : NodeName(device, a.nChanIndex), CRgnImageList::IMG_CHANNEL,
                QVariant::fromValue(NewItemData(CMonitorNodeItemData::KIND_CHANNEL, a.nParentRgnID, a.nChanIndex,
                                                a.strDevID))));
        }
    }
    // Points put back above were appended at the end of their region, so the order is restored
    // once after the loop.
    if (m_nFailed > 0)
        SortNodeTree();

    // The file takes the names the store has (a point given back to its own region keeps its
    // name; a new one has the name it was stored with).
    for (QTreeWidgetItemIterator it(m_treeNode); *it; ++it) {
        CMonitorNodeItemData* data = ItemData(*it);
        if (!data || data->nKind != CMonitorNodeItemData::KIND_CHANNEL || !data->pPayload)
            continue;
        CDevicePtr device = devices->GetDeviceByID(data->pPayload->strDevID);
        CRgnUnitPtr unit =
            device ? mgr->GetRgnUnitByID(device->GetChanIDByIndex(data->pPayload->strDevID, data->pPayload->nValue))
                   : CRgnUnitPtr();
        // A point without a stored unit keeps the text it has in the tree.
        if (unit)
            (*it)->setText(0, unit->GetName());
    }
    if (!mgr->SaveRgnUnitTree(m_treeNode, CRgnUnitManager::ITEMDATA_MONITORNODE)) {
        // The file keeps the old tree: the store goes back to it too.
        for (int id : addedIDs)
            mgr->DelRgnUnitByID(id);
        for (const Removed& r : removedUnits) {
            if (CRgnUnitPtr unit = CRgnUnit::FromRecord(r.rec); unit && mgr->AddRgnUnit(unit))
                theApp.m_ResStore.UpdateChanRecord(r.rec.m_nID, r.links);
        }
        PostMessage(m_hOwner, WM_RES_CHANGED, 0, 0);
        Fail(this, QStringLiteral("配置监控点失败(失败原因:保存区域树文件失败)"), "CMonitorNodeCfgDlg::OnOK", __LINE__);
        return;
    }
    // Posted even when some steps failed, because others may already have changed the store. The
    // owner hears of it before the message box appears.
    PostMessage(m_hOwner, WM_RES_CHANGED, 0, 0);
    if (m_nFailed > 0) {
        // The trees now show what was stored; the operator may try again or close.
        Fail(this, QStringLiteral("配置监控点失败(失败原因:数据操作出错)"), "CMonitorNodeCfgDlg::OnOK", __LINE__);
        return;
    }
    // Reached only when every attempted change was stored and the tree file was written.
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------------------------
// CModifyChanNodeDlg

CModifyChanNodeDlg::CModifyChanNodeDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("编辑监控点"));
    resize(340, 160);
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top();
    auto* lbl = new QLabel(QStringLiteral("请输入新的监控点名称:"), this);
    lbl->setGeometry(x + 20, y + 14, 260, 22);
    m_edtNodeName = new CAlphaNumericEdit(this);
    SetCtrlId(m_edtNodeName, IDC_EDT_NODE_NAME);
    m_edtNodeName->setGeometry(x + 20, y + 42, 270, 24);
    auto* star = new QLabel(QStringLiteral("*"), this);
    SetCtrlId(star, IDC_STC_REQUIRED);
    star->setGeometry(x + 296, y + 42, 12, 24);
    QPalette red = star->palette();
    // In a COLORREF the lowest byte is red, so 0x0000FF is red and not blue.
    red.setColor(QPalette::WindowText, ColorFromRef(0x0000FF));
    star->setPalette(red);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(x + rc.width() - 190, y + rc.height() - 36, 80, 26);
    // Enter in the name field confirms the dialog; the cancel button gives up its auto-default so
    // as not to compete.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setGeometry(x + rc.width() - 100, y + rc.height() - 36, 80, 26);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CModifyChanNodeDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

CModifyChanNodeDlg::~CModifyChanNodeDlg() = default;

BOOL CModifyChanNodeDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    m_edtNodeName->m_nMaxBytes = NAME_MAX_BYTES;
    CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(m_nRgnUnitID);
    // For a channel unit the stored name replaces whatever the caller set. Otherwise the caller's
    // text stays in the field.
    if (unit && unit->IsChannel())
        m_strNodeName = unit->GetName();
    m_edtNodeName->setText(m_strNodeName);
    return TRUE;
}

void CModifyChanNodeDlg::OnOK()
{
    m_strNodeName = m_edtNodeName->text();
    // Only an empty text is refused; a name of blanks passes this test.
    if (m_strNodeName.isEmpty()) {
        vmsgbox::Show(this, QStringLiteral("监控点名称不能为空"));
        return;
    }
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr->GetRgnUnitByID(m_nRgnUnitID);
    CChannelPtr channel = unit ? unit->GetChannel() : CChannelPtr();
    if (channel) {
        // The store first; the unit takes the name only once it is stored.
        CChannelPtr renamed = CChannelPtr::Adopt(new CChannel);
        renamed->SetDevID(channel->GetDevID());
        renamed->SetChanIndex(channel->GetChanIndex());
        CRgnUnitPtr edited = CRgnUnitPtr::Adopt(new CRgnUnit);
        // The edited copy keeps the unit's id, region and channel, so the update changes nothing
        // but the name.
        edited->SetParams(renamed.Get(), m_strNodeName, unit->GetParentRgnID(), RGNUNIT_CHANNEL, m_nRgnUnitID);
        if (mgr->UpdateRgnUnit(edited)) {
            EndDialog(IDOK);
            return;
        }
    }
    // Reached when the unit is gone, when it has no channel, or when the update was refused. The
    // dialog stays open with the typed text.
    Fail(this, QStringLiteral("修改监控点失败(失败原因:数据操作出错)"), "CModifyChanNodeDlg::OnOK", __LINE__);
}
