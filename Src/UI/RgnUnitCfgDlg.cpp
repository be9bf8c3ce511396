/*
 * Runs a page that edits a tree of regions and monitoring points and lists the points that belong
 * to the selected tree node. Unit IDs kept under Qt::UserRole, in the tree items and in the first
 * cell of a list row, tie both widgets to the units held by CRgnUnitManager. A tree selection
 * fills the list; a command then finds its target in the selection, runs a dialog or changes the
 * manager, updates the widgets and saves through SaveTree. Since SaveTree writes from the tree
 * widget, the items must be up to date before it is called. WM_RES_CHANGED makes the page reload
 * the tree and restore the selection by ID.
 */
#include "RgnUnitCfgDlg.h"
#include "AddRegionDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "MonitorNodeCfgDlg.h"
#include "RecordDVRCfgDlg.h"
#include "ResSkin.h"
#include "RgnUnitManager.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Mask colour of the button bitmaps. Red and blue are both 255, so the value reads the same in
// COLORREF's blue-green-red order as in RGB.
constexpr COLORREF kKeyColor = 0xFF00FF;
// Callers compare the answer with IDOK, so a Cancel leaves the data as it is.
constexpr UINT kQuestion = MB_OKCANCEL | MB_ICONQUESTION;   // 0x21

// Column titles and widths in twentieths of the list's client width.
const struct {
    // UTF-8 text, converted in InitListColumns. The order of the entries must match the texts
    // array in AddMonitorNodeRow, which fills the cells by the same index.
    const char* title;
    // The units add up to 19, so at least one twentieth of the width stays free of columns.
    int units;
} kColumns[] = {
    {"编号", 2}, {"监控点名称", 4}, {"所属区域", 4}, {"设备IP地址", 4}, {"设备端口", 3}, {"通道号", 2},
};

} // namespace

CRgnUnitCfgDlg::CRgnUnitCfgDlg()
    : CChildPageDlg(IDD)
{
    // Needed before InitButtons, which asks for the bitmaps by number.
    vres::RegisterResSkin();
    SetKeyFilter(TRUE);
}

CRgnUnitCfgDlg::~CRgnUnitCfgDlg()
{
    // Done here, while the members and overrides of this class still exist; by the time the base
    // destructor runs they are gone.
    DetachMessages();
}

BOOL CRgnUnitCfgDlg::Create(QWidget* pParent)
{
    // The base comes first: the controls made in OnInitDialog become children of this widget.
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    return OnInitDialog();
}

// The order matters: InitButtons, ReloadTree and the rest use pointers set by InitCtrls, and
// AdjustLayout reads the sizes that InitButtons gave the buttons.
BOOL CRgnUnitCfgDlg::OnInitDialog()
{
    InitCtrls();
    InitButtons();
    InitListColumns();
    ReloadTree();
    InitMenu();
    AdjustLayout();
    return TRUE;
}

void CRgnUnitCfgDlg::InitCtrls()
{
    m_stcRegion = vres::NewPageTitle(this, IDC_STC_REGION, QStringLiteral("  监控区域资源"));
    m_stcMonitorNode = vres::NewPageTitle(this, IDC_STC_MONITOR_NODE, QStringLiteral("  监控点"));

    m_treeRgnUnit = new QTreeWidget(this);
    SetCtrlId(m_treeRgnUnit, IDC_TREE_RGNUNIT);
    m_treeRgnUnit->setHeaderHidden(true);
    m_treeRgnUnit->setRootIsDecorated(true);
    m_treeRgnUnit->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeRgnUnit->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeRgnUnit->setStyleSheet(QStringLiteral("QTreeWidget { background: #E6E6E6; }"));
    // Fires for mouse, keyboard and program changes alike, so the list follows the tree whichever
    // way the selection moves. Code that must not refill the list blocks the tree's signals.
    connect(m_treeRgnUnit, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelchangedTree(); });
    connect(m_treeRgnUnit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnRclickTree(pos); });

    m_listMonitorNode = new QTableWidget(this);
    SetCtrlId(m_listMonitorNode, IDC_LIST_MONITOR_NODE);
    // Whole rows are selected, which lets GetSelectedListUnitIDs test column 0 alone.
    m_listMonitorNode->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several points can be picked for one delete command; commands for a single point take the
    // topmost one.
    m_listMonitorNode->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Keeps a double click from opening a cell editor, as it starts the edit dialog instead.
    m_listMonitorNode->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listMonitorNode->setShowGrid(true);
    m_listMonitorNode->setAlternatingRowColors(true);
    m_listMonitorNode->verticalHeader()->hide();
    m_listMonitorNode->verticalHeader()->setDefaultSectionSize(30);
    m_listMonitorNode->horizontalHeader()->setHighlightSections(false);
    m_listMonitorNode->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listMonitorNode, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnRclickList(m_listMonitorNode->viewport()->mapFrom(m_listMonitorNode, pos)); });
    connect(m_listMonitorNode, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnModifyMonitorNode(); });
}

// Builds the seven buttons from one table. A new button needs a row here, a connect below and a
// place in AdjustLayout.
void CRgnUnitCfgDlg::InitButtons()
{
    const struct {
        // Address of the member that receives the new button, so the loop can fill the members.
        CButtonST** btn;
        int id;
        UINT bmp;   // normal; hover is bmp + 1
        const char* tip;
        bool caption;
    } buttons[] = {
        {&m_btnAddRegion, IDC_BTN_ADD_REGION, vres::IDB_ADD_REGION, "添加区域", false},
        {&m_btnModifyRegion, IDC_BTN_MODIFY_REGION, vres::IDB_MODIFY_REGION, "修改区域", false},
        {&m_btnDelRegion, IDC_BTN_DEL_REGION, vres::IDB_DEL_REGION, "删除区域", false},
        {&m_btnCfgMonitorNode, IDC_BTN_CFG_MONITOR_NODE, vres::IDB_CFG_NODE, "配置监控点", true},
        {&m_btnModifyMonitorNode, IDC_BTN_MODIFY_MONITOR_NODE, vres::IDB_MODIFY_NODE, "编辑监控点", true},
        {&m_btnDelMonitorNode, IDC_BTN_DEL_MONITOR_NODE, vres::IDB_DEL_NODE, "删除监控点", true},
        {&m_btnRecordDVRCfg, IDC_BTN_RECORD_DVR_CFG, vres::IDB_RECORD_DVR, "报警录像关联", true},
    };
    for (const auto& b : buttons) {
        auto* btn = new CButtonST(this);
        SetCtrlId(btn, b.id);
        btn->setAutoDefault(false);
        // A click leaves the keyboard focus where it was, in the tree or the list.
        btn->setFocusPolicy(Qt::NoFocus);
        // The hover picture goes first, the normal one second. For the configure button that is
        // 334, then 333.
        btn->SetBitmaps(b.bmp + 1, kKeyColor, b.bmp, kKeyColor);
        // Gives the button the size of its picture; AdjustLayout later reads that size to place
        // the row.
        btn->SizeToContent();
        btn->SetTooltipText(QString::fromUtf8(b.tip));
        // 8 pt: the longest caption, six characters, fits the 90-pixel picture after its glyph.
        if (b.caption)
            vres::SetToolCaption(btn, QString::fromUtf8(b.tip), 20, 80);
        *b.btn = btn;
    }
    connect(m_btnAddRegion, &QPushButton::clicked, this, [this] { OnAddRegion(); });
    connect(m_btnModifyRegion, &QPushButton::clicked, this, [this] { OnModifyRegion(); });
    connect(m_btnDelRegion, &QPushButton::clicked, this, [this] { OnDelRegion(); });
    connect(m_btnCfgMonitorNode, &QPushButton::clicked, this, [this] { OnCfgMonitorNode(); });
    connect(m_btnModifyMonitorNode, &QPushButton::clicked, this, [this] { OnModifyMonitorNode(); });
    connect(m_btnDelMonitorNode, &QPushButton::clicked, this, [this] { OnDelMonitorNode(); });
    connect(m_btnRecordDVRCfg, &QPushButton::clicked, this, [this] { OnRecordDVRCfg(); });
}

void CRgnUnitCfgDlg::InitListColumns()
{
    // The columns must exist before the labels are set, because the header labels apply to
    // existing columns.
    m_listMonitorNode->setColumnCount(int(std::size(kColumns)));
    QStringList titles;
    for (const auto& c : kColumns)
        titles << QString::fromUtf8(c.title);
    m_listMonitorNode->setHorizontalHeaderLabels(titles);
    m_listMonitorNode->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void CRgnUnitCfgDlg::InitMenu()
{
    // Indexed by the POPUP_ constants, so the order here must follow theirs.
    const char* titles[POPUP_COUNT] = {"资源配置全局", "区域", "设备", "通道", "监控点列表", "用户列表"};
    for (int i = 0; i < POPUP_COUNT; ++i) {
        m_menuPopup[size_t(i)] = new QMenu(QString::fromUtf8(titles[i]), this);
        m_menuPopup[size_t(i)]->setObjectName(QStringLiteral("menu_%1_%2").arg(IDR_MENU_POPUP).arg(i));
    }
    // Adds one command to a popup: the control ID identifies the action later, as in OnRclickList,
    // and the handler runs without the signal's checked argument.
    auto add = [this](int pos, UINT id, const char* text, void (CRgnUnitCfgDlg::*handler)()) {
        QAction* a = m_menuPopup[size_t(pos)]->addAction(QString::fromUtf8(text));
        SetCtrlId(a, int(id));
        connect(a, &QAction::triggered, this, handler);
    };
    add(POPUP_GLOBAL, ID_GLOBAL_ADD_REGION, "添加区域", &CRgnUnitCfgDlg::OnAddRegion);
    add(POPUP_REGION, ID_ADD_REGION, "添加区域", &CRgnUnitCfgDlg::OnAddRegion);
    add(POPUP_REGION, ID_CFG_MONITOR_NODE, "配置监控点", &CRgnUnitCfgDlg::OnCfgMonitorNode);
    m_menuPopup[POPUP_REGION]->addSeparator();
    add(POPUP_REGION, ID_MODIFY_REGION, "修改区域", &CRgnUnitCfgDlg::OnModifyRegion);
    add(POPUP_REGION, ID_DEL_REGION, "删除区域", &CRgnUnitCfgDlg::OnDelRegion);
    add(POPUP_CHANNEL, ID_MODIFY_MONITOR_NODE, "编辑监控点...", &CRgnUnitCfgDlg::OnModifyMonitorNode);
    add(POPUP_CHANNEL, ID_DEL_MONITOR_NODE, "删除监控点", &CRgnUnitCfgDlg::OnDelMonitorNode);
    // The tree's entry has its own handler, which looks at the tree node alone; the list's entry
    // further down uses the handler that also accepts a selected row.
    add(POPUP_CHANNEL, ID_TREE_RECORD_DVR_CFG, "报警录像关联...", &CRgnUnitCfgDlg::OnTreeRecordDVRCfg);
    add(POPUP_NODE_LIST, ID_LIST_DEL_MONITOR_NODE, "删除监控点", &CRgnUnitCfgDlg::OnDelMonitorNode);
    add(POPUP_NODE_LIST, ID_LIST_DEL_ALL, "删除全部", &CRgnUnitCfgDlg::OnDelAllMonitorNodes);
    m_menuPopup[POPUP_NODE_LIST]->addSeparator();
    add(POPUP_NODE_LIST, ID_LIST_RECORD_DVR_CFG, "报警录像关联...", &CRgnUnitCfgDlg::OnRecordDVRCfg);
}

// ---------------------------------------------------------------------------------------------
// Layout

void CRgnUnitCfgDlg::AdjustLayout()
{
    // A resize can arrive before the controls have been made; there is nothing to place then.
    if (!IsCreated() || !m_treeRgnUnit)
        return;
    const QRect rc = rect();
    // r and b lie one past the last pixel, since QRect::right() would be one less: for a width of
    // 800 from 0, r is 800 and right() is 799. Differences such as r - listLeft are therefore full
    // widths.
    const int l = rc.left(), t = rc.top(), r = rc.left() + rc.width(), b = rc.top() + rc.height();
    m_stcRegion->setGeometry(l, t, TREE_WIDTH, TITLE_HEIGHT);
    m_treeRgnUnit->setGeometry(l, t + TITLE_HEIGHT, TREE_WIDTH, b - (t + TITLE_HEIGHT));
    const int listLeft = l + TREE_WIDTH + 4;
    m_stcMonitorNode->setGeometry(listLeft, t, r - listLeft, TITLE_HEIGHT);
    m_listMonitorNode->setGeometry(listLeft, t + TITLE_HEIGHT, r - listLeft, b - (t + TITLE_HEIGHT));

    // The region buttons end at l + 242, two pixels apart; the point buttons start at l + 334.
    const QSize rs = m_btnAddRegion->size();
    // Three widths and two gaps of 2 end at l + 242. With buttons 40 wide they start at 118, 160
    // and 202, and the last one ends at 242.
    int x = l + 238 - 3 * rs.width();
    for (CButtonST* btn : {m_btnAddRegion, m_btnModifyRegion, m_btnDelRegion}) {
        btn->setGeometry(x, t + (TITLE_HEIGHT - rs.height()) / 2, rs.width(), rs.height());
        // The buttons are siblings of the title strips they lie on, so they have to be above them
        // in the stacking order.
        btn->raise();
        x += rs.width() + 2;
    }
    // These follow each other without a gap: at 90 pixels each they start at l + 334, 424, 514 and
    // 604. The size of the first button is applied to all four.
    const QSize ps = m_btnCfgMonitorNode->size();
    x = l + 334;
    for (CButtonST* btn : {m_btnCfgMonitorNode, m_btnModifyMonitorNode, m_btnDelMonitorNode, m_btnRecordDVRCfg}) {
        btn->setGeometry(x, t + (TITLE_HEIGHT - ps.height()) / 2, ps.width(), ps.height());
        btn->raise();
        x += ps.width();
    }
    // Comes after the list has its new geometry, because the column widths derive from its
    // viewport.
    AdjustListColumns();
}

void CRgnUnitCfgDlg::AdjustListColumns()
{
    // Whole pixels per unit. A viewport 610 wide gives 30, hence columns of 60, 120, 120, 120, 90
    // and 60, together 570; the remainder stays empty at the right.
    const int u = m_listMonitorNode->viewport()->width() / 20;
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        m_listMonitorNode->setColumnWidth(c, kColumns[c].units * u);
}

void CRgnUnitCfgDlg::resizeEvent(QResizeEvent* e)
{
    CChildPageDlg::resizeEvent(e);
    AdjustLayout();
}

void CRgnUnitCfgDlg::OnShowWindow(BOOL bShow)
{
    if (bShow)
        AdjustLayout();
}

// ---------------------------------------------------------------------------------------------
// Shared services

BOOL CRgnUnitCfgDlg::PreTranslateMessage(QKeyEvent* pMsg)
{
    if (!pMsg || pMsg->type() != QEvent::KeyPress)
        return FALSE;
    switch (pMsg->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // TRUE reports the key as handled, so Escape and Enter do not go on to close or confirm
        // the page as they would a dialog.
        return TRUE;
    default:
        return FALSE;
    }
}

// Sort callback for sibling tree items; the two parameters are unit IDs. Channels go before
// regions, and channels are ordered by device ID, then by channel index.
int CRgnUnitCfgDlg::CompareRgnUnit(LPARAM lParam1, LPARAM lParam2, LPARAM /*lParamSort*/)
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit1 = mgr->GetRgnUnitByID(int(lParam1));
    CRgnUnitPtr unit2 = mgr->GetRgnUnitByID(int(lParam2));
    // An ID the manager does not know compares as equal, so it gives no order of its own.
    if (!unit1 || !unit2)
        return 0;
    const bool chan1 = unit1->IsChannel();
    const bool chan2 = unit2->IsChannel();
    if (chan1 && !chan2)
        return -1;
    if (!chan1 && chan2)
        return 1;
    if (!chan1)
        return 0;   // two regions keep their order
    CChannelPtr c1 = unit1->GetChannel();
    CChannelPtr c2 = unit2->GetChannel();
    if (!c1 || !c2)
        return 0;
    // Device IDs compare as text, character by character: "10" comes before "9". Channel indexes
    // below compare as numbers.
    const int byDevice = c1->GetDevID().compare(c2->GetDevID(), Qt::CaseSensitive);
    if (byDevice != 0)
        return byDevice < 0 ? -1 : 1;
    const int n1 = c1->GetChanIndex();
    const int n2 = c2->GetChanIndex();
    return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Tree and list

int CRgnUnitCfgDlg::GetItemUnitID(QTreeWidgetItem* pItem) const
{
    // Accepts null, so callers can pass SelectedTreeItem() directly and get -1 when nothing is
    // selected.
    if (!pItem)
        return -1;
    bool ok = false;
    // An item without a number would convert to 0, which could pass for an ID; ok tells the two
    // apart.
    const int id = pItem->data(0, Qt::UserRole).toInt(&ok);
    return ok ? id : -1;
}

QTreeWidgetItem* CRgnUnitCfgDlg::SelectedTreeItem() const
{
    // The tree is in single selection mode, so the first entry is the whole selection.
    const QList<QTreeWidgetItem*> sel = m_treeRgnUnit->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

QTreeWidgetItem* CRgnUnitCfgDlg::FindTreeItemByID(int nID) const
{
    // Walks the whole tree, hidden levels included. Pass a real ID: -1 would match the first item
    // that carries no number.
    for (QTreeWidgetItemIterator it(m_treeRgnUnit); *it; ++it) {
        if (GetItemUnitID(*it) == nID)
            return *it;
    }
    return nullptr;
}

void CRgnUnitCfgDlg::ReloadTree()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    // Without this, clearing and filling the tree could run OnSelchangedTree on a half-built tree.
    // Callers have to refresh the list themselves afterwards.
    const QSignalBlocker block(m_treeRgnUnit);
    mgr->LoadRgnUnitTree(m_treeRgnUnit);
    CUtilFunction::SortRgnUnitTree(m_treeRgnUnit, &CRgnUnitCfgDlg::CompareRgnUnit);
}

std::vector<int> CRgnUnitCfgDlg::GetListUnitIDs() const
{
    // The IDs are collected into a separate vector, so a caller can change the list and the tree
    // while it goes through them.
    std::vector<int> ids;
    for (int row = 0; row < m_listMonitorNode->rowCount(); ++row) {
        if (QTableWidgetItem* item = m_listMonitorNode->item(row, 0))
            ids.push_back(item->data(Qt::UserRole).toInt());
    }
    return ids;
}

std::vector<int> CRgnUnitCfgDlg::GetSelectedListUnitIDs() const
{
    std::vector<int> ids;
    for (int row = 0; row < m_listMonitorNode->rowCount(); ++row) {
        QTableWidgetItem* item = m_listMonitorNode->item(row, 0);
        if (item && item->isSelected())
            ids.push_back(item->data(Qt::UserRole).toInt());
    }
    return ids;
}

// Replaces the list's rows: a region shows the channels it returns from GetAllChannels, a channel
// shows itself, and a null unit leaves the list empty.
void CRgnUnitCfgDlg::FillMonitorNodeList(const CRgnUnitPtr& pUnit)
{
    m_listMonitorNode->setUpdatesEnabled(false);
    m_listMonitorNode->setRowCount(0);
    if (pUnit) {
        if (CRegionPtr region = pUnit->GetRegion()) {
            std::vector<CChannelPtr> channels;
            region->GetAllChannels(channels);
            for (const CChannelPtr& channel : channels)
                AddMonitorNodeRow(channel);
        } else if (CChannelPtr channel = pUnit->GetChannel()) {
            AddMonitorNodeRow(channel);
        }
    }
    // Painting resumes here even if the caller had switched it off, as Qt does not count the
    // calls. A caller should finish its bulk work before filling the list.
    m_listMonitorNode->setUpdatesEnabled(true);
}

void CRgnUnitCfgDlg::AddMonitorNodeRow(const CChannelPtr& pChannel)
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    QString strRegion;
    // The region name is that of the unit's parent; it stays empty if either the unit or its
    // parent is not found.
    if (CRgnUnitPtr unit = mgr->GetRgnUnitByID(pChannel->GetChanID())) {
        if (CRgnUnitPtr parent = mgr->GetRgnUnitByID(unit->GetParentRgnID()))
            strRegion = parent->GetName();
    }
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(pChannel->GetDevID());
    // The address and port come from the device, so a channel whose device is unknown gets no row.
    // The numbering has no hole, because it is taken from the row count.
    if (!device)
        return;
    const int row = m_listMonitorNode->rowCount();
    m_listMonitorNode->insertRow(row);
    const QString texts[] = {
        QString::number(row + 1), pChannel->GetName(), strRegion, device->GetDevIP(),
        QString::number(device->GetDevPort()), QString::number(pChannel->GetChanIndex()),
    };
    for (int c = 0; c < int(std::size(texts)); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setTextAlignment(Qt::AlignCenter);
        m_listMonitorNode->setItem(row, c, item);
    }
    // The first cell alone carries the ID; GetListUnitIDs and GetSelectedListUnitIDs read it from
    // there.
    m_listMonitorNode->item(row, 0)->setData(Qt::UserRole, pChannel->GetChanID());
}

void CRgnUnitCfgDlg::InsertRegionItem(const CRgnUnitPtr& pUnit)
{
    // A parent ID of -1 means the top level. A parent that has no item in the tree leads there
    // too.
    QTreeWidgetItem* parent = pUnit->GetParentRgnID() == -1 ? nullptr : FindTreeItemByID(pUnit->GetParentRgnID());
    auto* item = new QTreeWidgetItem;
    item->setText(0, pUnit->GetName());
    const int image = pUnit->IsRegion() ? CRgnImageList::IMG_REGION : CRgnImageList::IMG_CHANNEL;
    item->setIcon(0, CRgnUnitManager::GetInstance()->GetImageList().GetIcon(image));
    item->setData(0, Qt::UserRole, pUnit->GetRgnUnitID());
    if (parent) {
        parent->addChild(item);
        parent->setExpanded(true);
        m_treeRgnUnit->scrollToItem(item);
    } else {
        m_treeRgnUnit->addTopLevelItem(item);
    }
}

// Deletes an item with everything below it, from the manager and from the tree. FALSE can mean a
// partial deletion: with three children of which the second refuses, the third is already gone
// while the first, the second and the parent stay.
BOOL CRgnUnitCfgDlg::DeleteTreeItem(QTreeWidgetItem* pItem)
{
    // Nothing to delete counts as success, which suits callers that pass the result of
    // FindTreeItemByID.
    if (!pItem)
        return TRUE;
    // Children first: a child that cannot go keeps its parent too.
    while (pItem->childCount() > 0) {
        if (!DeleteTreeItem(pItem->child(pItem->childCount() - 1)))
            return FALSE;
    }
    const int id = GetItemUnitID(pItem);
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    // The manager goes first, so a refused unit keeps its item in the tree.
    if (!mgr->DelRgnUnitByID(id))
        return FALSE;
    // The destructor also takes the item out of its parent, which lowers childCount and lets the
    // caller's loop end. The pointer must not be used after a TRUE.
    delete pItem;
    return TRUE;
}

BOOL CRgnUnitCfgDlg::SaveTree()
{
    return CRgnUnitManager::GetInstance()->SaveRgnUnitTree(m_treeRgnUnit, CRgnUnitManager::ITEMDATA_UNITID);
}

BOOL CRgnUnitCfgDlg::SaveTreeOnLeave()
{
    return SaveTree();
}

void CRgnUnitCfgDlg::ShowStoreFailure(const QString& text)
{
    // Logged before the message box waits for the operator. The line recorded is this one for all
    // callers, so the text has to say which command failed.
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CRgnUnitCfgDlg", __LINE__);
    vmsgbox::Show(this, text);
}

// ---------------------------------------------------------------------------------------------
// Selection checks

BOOL CRgnUnitCfgDlg::CheckRegionSelected()
{
    QTreeWidgetItem* item = SelectedTreeItem();
    // With no selection or another kind of unit the operator is told to pick a region, and the
    // caller just returns.
    if (item && CRgnUnitManager::GetInstance()->GetRgnUnitType(GetItemUnitID(item)) == RGNUNIT_REGION)
        return TRUE;
    vmsgbox::Show(this, QStringLiteral("请先选择要操作的区域节点"));
    return FALSE;
}

BOOL CRgnUnitCfgDlg::CheckMonitorNodeSelected()
{
    QTreeWidgetItem* item = SelectedTreeItem();
    if (item) {
        const int type = CRgnUnitManager::GetInstance()->GetRgnUnitType(GetItemUnitID(item));
        if (type == RGNUNIT_CHANNEL)
            return TRUE;
        // With a region selected in the tree, the target has to come from the selected list rows.
        if (type == RGNUNIT_REGION && !GetSelectedListUnitIDs().empty())
            return TRUE;
    }
    vmsgbox::Show(this, QStringLiteral("请先选择要操作的监控点"));
    return FALSE;
}

// ID of the one point a command works on: the tree's channel if one is selected, otherwise the
// topmost selected row. With rows 2 and 5 selected it is row 2; with neither source it is -1.
int CRgnUnitCfgDlg::GetCommandNodeID()
{
    QTreeWidgetItem* item = SelectedTreeItem();
    if (!item)
        return -1;
    const int id = GetItemUnitID(item);
    if (CRgnUnitManager::GetInstance()->GetRgnUnitType(id) == RGNUNIT_CHANNEL)
        return id;
    const std::vector<int> sel = GetSelectedListUnitIDs();
    return sel.empty() ? -1 : sel.front();
}

BOOL CRgnUnitCfgDlg::ConfirmDelRgnUnit(int nID)
{
    CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(nID);
    // A unit that no longer exists is answered with no, without a question.
    if (!unit)
        return FALSE;
    const QString text = QStringLiteral("确定要删除监控点'%1'吗?").arg(unit->GetName());
    return vmsgbox::Show(this, text, QString(), kQuestion) == IDOK;
}

// ---------------------------------------------------------------------------------------------
// Commands

void CRgnUnitCfgDlg::OnAddRegion()
{
    CAddRegionDlg dlg(this);
    // Without a selection this is -1, which makes a top-level region. The popup for empty tree
    // space relies on that, as OnRclickTree clears the selection first.
    dlg.m_nParentRgnID = GetItemUnitID(SelectedTreeItem());
    if (dlg.DoModal() != IDOK)
        return;
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr->GetRgnUnitByID(dlg.m_nRegionID);
    if (!unit || !unit->IsRegion())
        return;
    // The item has to be in the tree before SaveTree, or the file would lack the new region.
    InsertRegionItem(unit);
    if (SaveTree())
        return;
    // The file would not name the new region: it goes again, so nothing looks added that the
    // next start would not show.
    const BOOL removed = mgr->DelRgnUnitByID(dlg.m_nRegionID);
    if (removed)
        delete FindTreeItemByID(dlg.m_nRegionID);
    ShowStoreFailure(QStringLiteral("添加区域失败(失败原因:保存区域树文件失败)"));
}

void CRgnUnitCfgDlg::OnModifyRegion()
{
    if (!CheckRegionSelected())
        return;
    QTreeWidgetItem* item = SelectedTreeItem();
    const int id = GetItemUnitID(item);
    CAddRegionDlg dlg(this);
    dlg.SetRgnUnit(CRgnUnitManager::GetInstance()->GetRgnUnitByID(id));
    dlg.m_bModify = TRUE;
    if (dlg.DoModal() != IDOK)
        return;
    const QString oldText = item->text(0);
    // Set before saving, since the names are written from the tree.
    item->setText(0, dlg.GetRegionName());
    if (!SaveTree()) {
        // The store has the new name; the file keeps the old one until it can be written, and the
        // operator hears of it.
        ShowStoreFailure(QStringLiteral("修改区域失败(失败原因:保存区域树文件失败)"));
    }
    (void)oldText;
    // Fills the list again so that its region column shows the current name.
    FillMonitorNodeList(CRgnUnitManager::GetInstance()->GetRgnUnitByID(id));
}

void CRgnUnitCfgDlg::OnDelRegion()
{
    if (!CheckRegionSelected())
        return;
    QTreeWidgetItem* item = SelectedTreeItem();
    // One question covers the whole subtree; the points inside are not asked about singly. The
    // text is built now because the item may be gone afterwards.
    const QString text = item->childCount() > 0
                             ? QStringLiteral("当前区域节点（%1）含有子节点，是否继续删除？").arg(item->text(0))
                             : QStringLiteral("确定删除区域'%1'吗?").arg(item->text(0));
    if (vmsgbox::Show(this, text, QString(), kQuestion) != IDOK)
        return;
    const BOOL ok = DeleteTreeItem(item);
    // The rows belonged to the region just deleted.
    m_listMonitorNode->setRowCount(0);
    // The file follows what is left, so that the tree, the store and the file agree.
    SaveTree();
    if (!ok)
        ShowStoreFailure(QStringLiteral("删除区域失败(失败原因:数据操作出错)"));
}

void CRgnUnitCfgDlg::OnCfgMonitorNode()
{
    QTreeWidgetItem* item = SelectedTreeItem();
    // Points are added to a region, so a channel or an empty selection is turned away.
    if (!item || CRgnUnitManager::GetInstance()->GetRgnUnitType(GetItemUnitID(item)) != RGNUNIT_REGION) {
        vmsgbox::Show(this, QStringLiteral("请选择要添加监控点的区域"));
        return;
    }
    // The dialog's OK posts WM_RES_CHANGED here, which reloads the tree.
    CMonitorNodeCfgDlg dlg(this);
    dlg.m_nRegionID = GetItemUnitID(item);
    dlg.m_hOwner = GetSafeHwnd();
    dlg.DoModal();
}

void CRgnUnitCfgDlg::OnModifyMonitorNode()
{
    if (!CheckMonitorNodeSelected())
        return;
    // The ID is taken before the dialog runs; afterwards the item is looked up by it, because the
    // target may have come from a list row.
    const int id = GetCommandNodeID();
    CModifyChanNodeDlg dlg(this);
    dlg.m_nRgnUnitID = id;
    if (dlg.DoModal() != IDOK)
        return;
    if (QTreeWidgetItem* item = FindTreeItemByID(id))
        item->setText(0, dlg.GetNodeName());
    if (!SaveTree())
        ShowStoreFailure(QStringLiteral("修改监控点失败(失败原因:保存区域树文件失败)"));
    // Filled from the tree selection and not from id: with a region selected, the list must keep
    // showing all its points, not just the edited one.
    FillMonitorNodeList(CRgnUnitManager::GetInstance()->GetRgnUnitByID(GetItemUnitID(SelectedTreeItem())));
}

void CRgnUnitCfgDlg::OnDelMonitorNode()
{
    if (!CheckMonitorNodeSelected())
        return;
    QTreeWidgetItem* item = SelectedTreeItem();
    const int id = GetItemUnitID(item);
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    BOOL ok = TRUE;
    if (mgr->GetRgnUnitType(id) == RGNUNIT_CHANNEL) {
        if (!ConfirmDelRgnUnit(id))
            return;
        // On success item is no longer valid, so the code below does not touch it.
        ok = DeleteTreeItem(item);
    } else {
        m_listMonitorNode->setUpdatesEnabled(false);
        // One question per selected point; a Cancel skips only that point.
        for (int pointID : GetSelectedListUnitIDs()) {
            if (!ConfirmDelRgnUnit(pointID))
                continue;
            // A failure is remembered and the remaining points are still tried; one message
            // follows at the end.
            if (!DeleteTreeItem(FindTreeItemByID(pointID)))
                ok = FALSE;
        }
        // The selected region itself was not deleted, so its ID still serves to rebuild and
        // renumber the rows.
        FillMonitorNodeList(mgr->GetRgnUnitByID(id));
        m_listMonitorNode->setUpdatesEnabled(true);
    }
    SaveTree();
    if (!ok)
        ShowStoreFailure(QStringLiteral("删除监控点失败(失败原因:数据操作出错)"));
}

void CRgnUnitCfgDlg::OnDelAllMonitorNodes()
{
    if (vmsgbox::Show(this, QStringLiteral("确定删除所有监控点吗?"), QString(), kQuestion) != IDOK)
        return;
    m_listMonitorNode->setUpdatesEnabled(false);
    m_treeRgnUnit->setUpdatesEnabled(false);
    BOOL ok = TRUE;
    // All means the points in the list at this moment, not those of the whole tree. The single
    // question above replaces the one per point.
    for (int pointID : GetListUnitIDs()) {
        if (!DeleteTreeItem(FindTreeItemByID(pointID)))
            ok = FALSE;
    }
    // Rows of points that could not be deleted stay.
    m_listMonitorNode->setRowCount(0);
    if (!ok) {
        if (QTreeWidgetItem* item = SelectedTreeItem())
            FillMonitorNodeList(CRgnUnitManager::GetInstance()->GetRgnUnitByID(GetItemUnitID(item)));
    }
    m_treeRgnUnit->setUpdatesEnabled(true);
    m_listMonitorNode->setUpdatesEnabled(true);
    // Saved after a partial failure too, so the file matches the points that remain.
    SaveTree();
    if (!ok)
        ShowStoreFailure(QStringLiteral("删除监控点失败(失败原因:数据操作出错)"));
}

void CRgnUnitCfgDlg::OnTreeRecordDVRCfg()
{
    const int id = GetItemUnitID(SelectedTreeItem());
    // Returns without a message: this command belongs to the channel popup, which opens on a
    // channel.
    if (CRgnUnitManager::GetInstance()->GetRgnUnitType(id) != RGNUNIT_CHANNEL)
        return;
    CRecordDVRCfgDlg dlg(this);
    dlg.m_nRgnUnitID = id;
    dlg.DoModal();
}

void CRgnUnitCfgDlg::OnRecordDVRCfg()
{
    if (!CheckMonitorNodeSelected())
        return;
    CRecordDVRCfgDlg dlg(this);
    // The check above ensures a point in the tree or the list, so this yields its ID.
    dlg.m_nRgnUnitID = GetCommandNodeID();
    dlg.DoModal();
}

void CRgnUnitCfgDlg::OnRclickTree(const QPoint& pos)
{
    QTreeWidgetItem* item = m_treeRgnUnit->itemAt(pos);
    QMenu* menu = nullptr;
    if (item) {
        // The popup's commands read the tree selection when they run, so the clicked item has to
        // be selected before the menu opens.
        m_treeRgnUnit->setCurrentItem(item);
        item->setSelected(true);
        const int id = GetItemUnitID(item);
        // Called directly because a right click on the item already selected sends no selection
        // change.
        FillMonitorNodeList(CRgnUnitManager::GetInstance()->GetRgnUnitByID(id));
        menu = CRgnUnitManager::GetInstance()->GetRgnUnitType(id) == RGNUNIT_CHANNEL ? m_menuPopup[POPUP_CHANNEL]
                                                                                      : m_menuPopup[POPUP_REGION];
    } else {
        // The list keeps its rows.
        const QSignalBlocker block(m_treeRgnUnit);
        m_treeRgnUnit->clearSelection();
        m_treeRgnUnit->setCurrentItem(nullptr);
        menu = m_menuPopup[POPUP_GLOBAL];
    }
    // popup() returns at once; the chosen command runs later from the event loop.
    menu->popup(m_treeRgnUnit->viewport()->mapToGlobal(pos));
}

void CRgnUnitCfgDlg::OnRclickList(const QPoint& pos)
{
    QMenu* menu = m_menuPopup[POPUP_NODE_LIST];
    const bool onRow = m_listMonitorNode->itemAt(pos) != nullptr;
    // Drops the current cell but leaves the selected rows alone, so a click on empty space does
    // not lose a multiple selection.
    if (!onRow)
        m_listMonitorNode->setCurrentItem(nullptr, QItemSelectionModel::NoUpdate);
    const QList<QAction*> actions = menu->actions();
    for (QAction* a : actions) {
        switch (GetCtrlId(a)) {
        // Delete needs a row under the mouse, delete all needs at least one row, and the recorder
        // link works on one point, so exactly one row must be selected.
        case ID_LIST_DEL_MONITOR_NODE: a->setEnabled(onRow); break;
        case ID_LIST_DEL_ALL: a->setEnabled(m_listMonitorNode->rowCount() > 0); break;
        case ID_LIST_RECORD_DVR_CFG: a->setEnabled(GetSelectedListUnitIDs().size() == 1); break;
        default: break;
        }
    }
    menu->popup(m_listMonitorNode->viewport()->mapToGlobal(pos));
}

void CRgnUnitCfgDlg::OnSelchangedTree()
{
    QTreeWidgetItem* item = SelectedTreeItem();
    // The list keeps its rows when the selection becomes empty.
    if (!item)
        return;
    FillMonitorNodeList(CRgnUnitManager::GetInstance()->GetRgnUnitByID(GetItemUnitID(item)));
}

void CRgnUnitCfgDlg::OnResChanged()
{
    // Remembered as a number, because the reload can replace the items and leave old pointers
    // invalid.
    const int selected = GetItemUnitID(SelectedTreeItem());
    ReloadTree();
    if (QTreeWidgetItem* item = selected >= 0 ? FindTreeItemByID(selected) : nullptr) {
        m_treeRgnUnit->setCurrentItem(item);
        item->setSelected(true);
        // Called directly so the list is rebuilt even if no selection signal came: the points may
        // have changed under the same node.
        OnSelchangedTree();
    } else {
        // Nothing was selected, or the node has gone, so the old rows no longer belong to
        // anything.
        m_listMonitorNode->setRowCount(0);
    }
}

LRESULT CRgnUnitCfgDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    // Other messages are ignored, and the result is 0 in either case.
    if (msg == WM_RES_CHANGED)
        OnResChanged();
    return 0;
}
