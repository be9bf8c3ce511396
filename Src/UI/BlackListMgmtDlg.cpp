/*
 * A page that shows the blacklist of the channel picked in a tree and lets the user register,
 * edit, delete, import, export and filter its entries. Toolbar buttons, context menu entries and a
 * double click on a row go through OnCommand, which runs the matching dialog or server call. After
 * a change RefreshBlackList asks the server again and rebuilds the rows, so the list is not
 * patched in place. A row owns a heap record through its item data, and ClearRows is what frees
 * these records, so rows must be emptied through it. Create has to run before the page is used,
 * since it builds the child widgets that the other methods work on.
 */
#include "BlackListMgmtDlg.h"
#include "AddBlacklistDlg.h"
#include "BlacklistIODlg.h"
#include "FastAddBlackListDlg.h"
#include "BtnST.h"
#include "Channel.h"
#include "Device.h"
#include "DeviceManager.h"
#include "ListCtrlEx.h"
#include "MessageBoxX.h"
#include "QueryBlistParamDlg.h"
#include "RgnUnit.h"
#include "ResSkin.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "SQLiteCache.h"
#include "SkinRes.h"
#include "SysSetting.h"
#include "UIMessages.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

namespace {

constexpr int kTreeWidth = 250;
constexpr int kLabelHeight = 29;
constexpr int kStripLabelHeight = 27;

// Gives back the button that closed the box and, through pChecked, the state of the tick. The tick
// is written whichever button was used, so the caller decides whether it counts after a cancel.
// pChecked may be null.
int AskWithCheckBox(QWidget* parent, const QString& text, UINT style, const QString& checkText, bool* pChecked)
{
    CMessageBoxX box(text, style, parent);
    box.m_bCheckBox = TRUE;
    box.m_bChecked = 0;
    box.m_strCheckText = checkText;
    const int r = box.DoModal();
    if (pChecked)
        *pChecked = box.m_bChecked != 0;
    return r;
}

// A record of the server as the view keeps it.
CBlacklistItem* ItemOf(const ZOLT_BLIST_RECORD& r)
{
    // The record is allocated here and belongs to the caller; in this page it ends up as the item
    // data of a row.
    auto* it = new CBlacklistItem;
    it->RegisterID = int(r.dwRegisterID);
    it->GroupNo = int(r.dwGroupNo);
    it->Type = r.byListType;
    it->Level = r.byLevel;
    it->Sex = r.bySex;
    it->CertType = r.byCertificateType;
    // The server's text fields may fill their arrays without a terminating zero, so lengths are
    // taken with strnlen, bounded by the array size.
    const QByteArray birth(r.sBirthDate, int(strnlen(r.sBirthDate, sizeof r.sBirthDate)));
    // Year and month become one number that sorts by date: the text 1985-07 gives 1985 * 100 + 7 =
    // 198507. An empty text gives 0, because toInt returns 0 when there is nothing to convert.
    it->BirthDate = birth.left(4).toInt() * 100 + birth.right(2).toInt();
    vtext::CopyGbkField(it->Name, sizeof it->Name, r.sName, strnlen(r.sName, sizeof r.sName));
    vtext::CopyGbkField(it->CertNumber, sizeof it->CertNumber, r.sCertificateNumber,
                        strnlen(r.sCertificateNumber, sizeof r.sCertificateNumber));
    vtext::CopyGbkField(it->Remark, sizeof it->Remark, r.sRemark, strnlen(r.sRemark, sizeof r.sRemark));
    // Four codes share one int, a byte each: nationality on top, then province, city and county,
    // so the codes 1, 2, 3, 4 give 0x01020304. Each is cut to its low 8 bits so that it cannot
    // spill into its neighbour, and the shifts are done unsigned because a top byte of 128 or more
    // would overflow a signed int.
    it->NativePlace = int((unsigned(r.wNationality & 0xFF) << 24) | (unsigned(r.wProvince & 0xFF) << 16) |
                          (unsigned(r.wCity & 0xFF) << 8) | unsigned(r.wCounty & 0xFF));
    return it;
}

// A toolbar button: its pictures under the mouse and otherwise (key colour transparent), its tooltip
// and its caption at (24, 4), after the picture. The caption is 9 pt: five characters in 11 pt
// reach past the button's right edge from there.
CButtonST* Button(QWidget* parent, int id, UINT bmpIn, UINT bmpOut, const QString& caption, const QString& tip)
{
    auto* b = new CButtonST(parent);
    b->setProperty("ctrlId", id);
    b->setAutoDefault(false);
    // Without focus on the button, a click leaves the keyboard focus where it was, for example in
    // the list.
    b->setFocusPolicy(Qt::NoFocus);
    b->SetBitmaps(bmpIn, 0xFF00FF, bmpOut, 0xFF00FF);
    b->SetTooltipText(tip);
    b->SetCaption(caption, FALSE, FALSE, 110, 90, 0x000000, 0x000000, 24, 4);
    return b;
}

// The label takes the size of its picture here because AdjustLayout merely moves separators and
// uses the width of the first one to place the tools to its right.
QLabel* Separator(QWidget* parent, int id)
{
    auto* s = new QLabel(parent);
    s->setProperty("ctrlId", id);
    s->setPixmap(vskin::GetBitmap(vres::IDB_BLIST_SEPARATOR));
    s->resize(s->pixmap().size());
    return s;
}

} // namespace

CBlackListMgmtDlg::CBlackListMgmtDlg()
    : CChildPageDlg(IDD)
{
    // The delete loop and the batch registration call their modal windows through these two
    // members, so both need a target from construction on.
    m_fnAskChecked = AskWithCheckBox;
    m_fnRunFastAdd = [](CFastAddBlackListDlg& dlg) { return dlg.DoModal(); };
}

CBlackListMgmtDlg::~CBlackListMgmtDlg()
{
    // The records must be freed while the list still exists: as a child widget it is destroyed
    // later, by the base class, and that does not free what its item data points to.
    ClearRows();
}

BOOL CBlackListMgmtDlg::Create(QWidget* pParent)
{
    // The child widgets are built once the base has created the page; if that fails, nothing has
    // been built and the page stays empty.
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    OnInitDialog();
    return TRUE;
}

void CBlackListMgmtDlg::OnInitDialog()
{
    // The condition strip exists from the start, although hidden, because queries and exports read
    // their conditions from it whether it is shown or not.
    m_pQueryDlg = new CQueryBlistParamDlg(this);
    m_pQueryDlg->m_hOwner = GetSafeHwnd();
    m_pQueryDlg->hide();
    m_lblTree = new CxStatic(this);
    m_lblTree->setProperty("ctrlId", int(IDC_TREE_LABEL));
    m_lblTree->setText(QStringLiteral("  监控点"));
    m_lblList = new CxStatic(this);
    m_lblList->setProperty("ctrlId", int(IDC_LIST_LABEL));
    m_lblList->setText(QStringLiteral("  黑名单"));
    m_lblStrip = new CxStatic(this);
    m_lblStrip->setProperty("ctrlId", int(IDC_STRIP_LABEL));

    vres::RegisterResSkin();
    using namespace vres;
    m_btnAdd = Button(this, IDC_ADD, IDB_CFG_NODE + 1, IDB_CFG_NODE, QStringLiteral("添加黑名单"),
                      QStringLiteral("添加黑名单"));
    m_btnEdit = Button(this, IDC_EDIT, IDB_MODIFY_NODE + 1, IDB_MODIFY_NODE, QStringLiteral("修改黑名单"),
                       QStringLiteral("修改黑名单"));
    m_btnDelete = Button(this, IDC_DELETE, IDB_DEL_NODE + 1, IDB_DEL_NODE, QStringLiteral("删除黑名单"),
                         QStringLiteral("删除黑名单"));
    m_btnImport = Button(this, IDC_IMPORT, IDB_BLIST_IMPORT_HOT, IDB_BLIST_IMPORT, QStringLiteral("导入黑名单"),
                         QStringLiteral("导入黑名单到监控点"));
    m_btnExport = Button(this, IDC_EXPORT, IDB_BLIST_EXPORT + 1, IDB_BLIST_EXPORT, QStringLiteral("导出黑名单"),
                         QStringLiteral("导出黑名单到本地"));
    m_btnRefresh = Button(this, IDC_REFRESH, IDB_BLIST_REFRESH + 1, IDB_BLIST_REFRESH, QStringLiteral("刷新列表"),
                          QStringLiteral("刷新列表与服务器同步"));
    m_btnCondition = Button(this, IDC_CONDITION, IDB_BLIST_CONDITION + 1, IDB_BLIST_CONDITION,
                            QStringLiteral("过滤条件"), QStringLiteral("设置黑名单导出与查询的过滤条件"));
    // With the button hidden, the refresh command is still reached through WM_BLIST_QUERY.
    m_btnRefresh->hide();
    m_sepEdit = Separator(this, IDC_SEPARATOR1);
    m_sepFile = Separator(this, IDC_SEPARATOR2);
    m_sepRefresh = Separator(this, IDC_SEPARATOR3);
    m_sepRefresh->hide();
    const std::pair<CButtonST*, UINT> commands[] = {{m_btnAdd, IDC_ADD},       {m_btnEdit, IDC_EDIT},
                                                    {m_btnDelete, IDC_DELETE}, {m_btnImport, IDC_IMPORT},
                                                    {m_btnExport, IDC_EXPORT}, {m_btnRefresh, IDC_REFRESH},
                                                    {m_btnCondition, IDC_CONDITION}};
    // The id is copied into the lambda by an init-capture, since a structured binding cannot be
    // captured by plain name before C++20.
    for (const auto& [b, id] : commands)
        connect(b, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });

    m_List = new CListCtrlEx(this);
    m_List->setProperty("ctrlId", int(IDC_LIST));
    const char* columns[] = {"编号", "姓名", "出生年月", "性别", "证件类型", "证件号", "籍贯", "优先级"};
    for (int i = 0; i < 8; ++i)
        m_List->InsertColumn(i, QString::fromUtf8(columns[i]));
    m_List->SetGridLines(true);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_List->setContextMenuPolicy(Qt::CustomContextMenu);
    // The cell's position is ignored: editing takes the first selected row, and the clicks have
    // already selected the row under the mouse.
    connect(m_List, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnCommand(IDC_EDIT); });
    connect(m_List->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
    connect(m_List, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Below the last row rowAt gives -1; the menu still opens then, with editing and deleting
        // disabled.
        const int row = m_List->rowAt(pos.y());
        if (QMenu* menu = PrepareListMenu(row))
            menu->popup(m_List->viewport()->mapToGlobal(pos));
    });

    m_Tree = new QTreeWidget(this);
    m_Tree->setProperty("ctrlId", int(IDC_TREE));
    m_Tree->setHeaderHidden(true);
    m_Tree->setRootIsDecorated(true);
    QPalette pal = m_Tree->palette();
    pal.setColor(QPalette::Base, QColor(0xE6, 0xE6, 0xE6));
    m_Tree->setPalette(pal);
    connect(m_Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnTreeClicked(item); });
    m_Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_Tree->itemAt(pos);
        // The item is made current before the menu opens, because the menu's commands act on the
        // tree's selection and not on the clicked item. A click on empty space passes null, which
        // refreshes the list for the present selection and opens no menu.
        OnTreeClicked(item);
        if (QMenu* menu = item ? PrepareTreeMenu(item) : nullptr)
            menu->popup(m_Tree->viewport()->mapToGlobal(pos));
    });
    if (CRgnUnitManager* mgr = CRgnUnitManager::GetInstance())
        mgr->LoadRgnUnitTree(m_Tree);
    AdjustLayout();
}

void CBlackListMgmtDlg::resizeEvent(QResizeEvent* e)
{
    CChildPageDlg::resizeEvent(e);
    AdjustLayout();
}

// Places all children by hand from the page's size. It runs on resizing, on showing and after the
// strip is toggled, and is the one place where m_nStripHeight turns into positions.
void CBlackListMgmtDlg::AdjustLayout()
{
    // A resize can arrive before OnInitDialog has built the children; there is nothing to place
    // then.
    if (!m_List)
        return;
    const QRect rc = rect();
    // QRect's right() and bottom() name the last pixel inside, so 1 is added to get edges that can
    // be subtracted for widths and heights.
    const int L = rc.left(), T = rc.top(), R = rc.right() + 1, B = rc.bottom() + 1, h = m_nStripHeight;
    m_lblTree->setGeometry(L, T, kTreeWidth, kLabelHeight);
    m_Tree->setGeometry(L, T + kLabelHeight, kTreeWidth, std::max(0, B - T - kLabelHeight));
    const int x = L + kTreeWidth + 4, w = std::max(0, R - L - kTreeWidth - 4);
    m_lblList->setGeometry(x, T, w, kLabelHeight);
    m_pQueryDlg->setGeometry(x, T + kLabelHeight, w, h);
    // The list takes what the title label, the strip and the bottom label leave. At a page height
    // of 600 with the strip closed it starts at 29 and is 600 - 27 - 29 = 544 high; an open strip
    // moves its top down and shortens it by the same amount.
    m_List->setGeometry(x, T + kLabelHeight + h, w, std::max(0, B - kStripLabelHeight - (T + kLabelHeight + h)));
    m_lblStrip->setGeometry(x, B - kStripLabelHeight, w, kStripLabelHeight);
    // The unit is a twentieth of the list's width, 254 being kTreeWidth plus the gap of 4, so a
    // change of either must be repeated here. The weights add up to 19.5, which leaves a little
    // room: a page 1254 wide gives u = 50, columns from 75 to 200 wide, and 975 of 1000 pixels
    // used. A narrow page is caught by the minimum of 10 per column.
    const int u = (rc.width() - 254) / 20;
    const double widths[] = {1.5, 3, 2, 2, 4, 3, 2, 2};
    for (int i = 0; i < 8; ++i)
        m_List->SetColumnWidth(i, std::max(10, int(widths[i] * u)));
    // Buttons 90 x 20 at T + 3 in three groups; each separator keeps its size, and sw is the
    // width of the first.
    const int sw = m_sepEdit->width();
    const std::pair<QWidget*, int> tools[] = {{m_btnAdd, 334},
                                              {m_btnEdit, 424},
                                              {m_btnDelete, 514},
                                              {m_sepEdit, 604},
                                              {m_btnImport, 604 + sw},
                                              {m_btnExport, 694 + sw},
                                              {m_sepFile, 784 + sw},
                                              {m_btnCondition, 784 + 2 * sw},
                                              {m_sepRefresh, 874 + 2 * sw},
                                              {m_btnRefresh, 874 + 3 * sw}};
    for (const auto& [tool, left] : tools) {
        // Buttons get a fixed size, while separators are moved without resizing so that they keep
        // that of their picture.
        if (auto* b = qobject_cast<CButtonST*>(tool))
            b->setGeometry(L + left, T + 3, 90, 20);
        else
            tool->move(L + left, T + 3);
        // The tools lie on top of the list's title label, which is their sibling; raising them
        // keeps the label from covering them.
        tool->raise();
    }
}

void CBlackListMgmtDlg::OnShowWindow(BOOL bShow)
{
    if (!bShow)
        return;
    AdjustLayout();
    // The rows belong to the unit selected in the tree, so with no selection they would describe
    // nothing the user can see and are dropped.
    if (!m_Tree->currentItem() || !m_Tree->currentItem()->isSelected())
        ClearRows();
}

LRESULT CBlackListMgmtDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_RES_CHANGED:
        if (CRgnUnitManager* mgr = CRgnUnitManager::GetInstance())
            mgr->LoadRgnUnitTree(m_Tree);
        return 0;
    case WM_BLIST_QUERY:
        // Sent through the command rather than straight to RefreshBlackList, so that a query
        // without a selected channel tells the user to pick one.
        OnCommand(IDC_REFRESH);
        return 0;
    default:
        return CChildPageDlg::OnMessage(msg, wParam, lParam);
    }
}

// Id of the selected unit, or -1. In Qt an item can be current without being selected, so both are
// checked.
int CBlackListMgmtDlg::SelectedUnitID() const
{
    QTreeWidgetItem* item = m_Tree->currentItem();
    if (!item || !item->isSelected())
        return -1;
    return item->data(0, Qt::UserRole).toInt();
}

// False also when nothing is selected or there is no unit manager. Callers that got TRUE may
// therefore use the manager without testing it again.
BOOL CBlackListMgmtDlg::SelectedIsChannel() const
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    const int id = SelectedUnitID();
    return mgr && id >= 0 && mgr->GetRgnUnitType(id) == RGNUNIT_CHANNEL;
}

// The item data holds the record's address as a number; 0 comes back as null. The pointer stays
// owned by the row and is dead after the next ClearRows, hence after any refresh that empties the
// list.
CBlacklistItem* CBlackListMgmtDlg::ItemAt(int nRow) const
{
    return reinterpret_cast<CBlacklistItem*>(m_List->GetItemData(nRow));
}

void CBlackListMgmtDlg::ClearRows()
{
    if (!m_List)
        return;
    // Records are freed before the rows go, since the rows hold the pointers to them.
    for (int i = 0; i < m_List->GetItemCount(); ++i)
        delete ItemAt(i);
    m_List->DeleteAllItems();
}

// Single entry for commands. Toolbar and menu ids that mean the same share a case, and ids not
// listed are ignored. The registration, import, export and refresh cases check the selection
// themselves, so callers need not.
void CBlackListMgmtDlg::OnCommand(UINT nID)
{
    switch (nID) {
    case IDC_REFRESH:
        if (!SelectedIsChannel()) {
            vmsgbox::Show(this, QStringLiteral("请先选择要操作的监控点"));
            return;
        }
        RefreshBlackList();
        return;
    case IDC_DELETE:
    case ID_DELETE_BLIST:
        DeleteSelected();
        return;
    case IDC_CONDITION:
        ToggleConditionStrip();
        return;
    case IDC_ADD: {
        // The menu can live on the stack because exec returns after it has closed; the chosen
        // entry calls OnCommand again with its own id.
        QMenu menu(this);
        menu.addAction(QStringLiteral("注册单条"), this, [this] { OnCommand(ID_REGISTER_ONE); });
        menu.addAction(QStringLiteral("批量注册"), this, [this] { OnCommand(ID_REGISTER_MANY); });
        menu.exec(QCursor::pos());
        return;
    }
    case ID_REGISTER_ONE: {
        if (!SelectedIsChannel()) {
            vmsgbox::Show(this, QStringLiteral("请选择注册黑名单的所属通道"));
            return;
        }
        CAddBlacklistDlg dlg(this);
        dlg.m_nUnitID = SelectedUnitID();
        dlg.DoModal();
        // The dialog's change flag decides about the refresh, not the button that closed it.
        if (dlg.m_bChanged)
            RefreshBlackList();
        return;
    }
    case ID_REGISTER_MANY: {
        if (!SelectedIsChannel()) {
            vmsgbox::Show(this, QStringLiteral("请选择注册黑名单的所属通道"));
            return;
        }
        CFastAddBlackListDlg dlg(this);
        dlg.m_nUnitID = SelectedUnitID();
        m_fnRunFastAdd(dlg);
        if (dlg.m_bChanged)
            RefreshBlackList();
        return;
    }
    case IDC_EDIT:
    case ID_EDIT_BLIST: {
        const int row = m_List->GetFirstSelectedItem();
        if (row < 0 || !ItemAt(row)) {
            vmsgbox::Show(this, QStringLiteral("请先选择要编辑的黑名单"));
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CAddBlacklistDlg dlg(this);
        dlg.m_nUnitID = SelectedUnitID();
        dlg.m_bEditMode = TRUE;
        // The dialog gets a copy of the record, so it does not depend on the row's own one, which
        // the refresh below frees.
        dlg.m_Item = *ItemAt(row);
        QApplication::restoreOverrideCursor();
        dlg.DoModal();
        if (dlg.m_bChanged)
            RefreshBlackList();
        return;
    }
    case IDC_IMPORT:
    case IDC_EXPORT: {
        if (!SelectedIsChannel()) {
            vmsgbox::Show(this, QStringLiteral("请先选择要操作的监控点"));
            return;
        }
        CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(SelectedUnitID());
        CChannelPtr chan = unit ? unit->GetChannel() : CChannelPtr();
        if (!chan)
            return;
        // The wait cursor covers the preparation and is taken back before the modal loop, which
        // would otherwise run under it. Override cursors are stacked, so each set needs its
        // restore.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CBlacklistIODlg dlg(this);
        if (nID == IDC_EXPORT) {
            // An export is narrowed by the strip's conditions. The channel is filled in after
            // GetQueryCond so that the selected one applies whatever the call has put there. An
            // import passes no conditions.
            ZOLT_BLIST_FIND_COND cond;
            m_pQueryDlg->GetQueryCond(&cond);
            cond.lChannel = chan->GetChanIndex();
            dlg.SetParam(2, chan->GetDevID(), chan->GetChanIndex(), &cond);
        } else {
            dlg.SetParam(1, chan->GetDevID(), chan->GetChanIndex());
        }
        QApplication::restoreOverrideCursor();
        dlg.DoModal();
        // The dialog closes only once its work has ended: the list shows what the import added.
        if (nID == IDC_IMPORT && dlg.IsWorkDone() && !dlg.m_strFilePath.isEmpty())
            RefreshBlackList();
        return;
    }
    default:
        return;
    }
}

void CBlackListMgmtDlg::OnTreeClicked(QTreeWidgetItem* pItem)
{
    // Selecting comes first, because RefreshBlackList reads the unit from the tree's selection.
    if (pItem)
        m_Tree->setCurrentItem(pItem);
    RefreshBlackList();
}

// Empties the list and fills it again from the server. A selected region, or no selection, leaves
// it empty. If a manager does not exist, it returns before touching anything and the old rows
// stay.
void CBlackListMgmtDlg::RefreshBlackList()
{
    if (!CRgnUnitManager::GetInstance() || !CDeviceManager::GetInstance())
        return;
    // Painting is held back while the rows are replaced. There is no return between this line and
    // the one that turns it on again; one added there would leave the list frozen.
    m_List->setUpdatesEnabled(false);
    ClearRows();
    if (SelectedIsChannel()) {
        std::vector<CBlacklistItem*> items;
        QueryBlackList(items, SelectedUnitID());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const CBlacklistItem* it = items[i];
            const int row = m_List->InsertItem(int(i), QString::number(i + 1));
            m_List->SetItemText(row, 1, vtext::FromGbkField(it->Name, sizeof it->Name));
            m_List->SetItemText(row, 2, CUtilFunction::GetBirthDateText(it->BirthDate));
            m_List->SetItemText(row, 3, CUtilFunction::GetSexText(it->Sex));
            m_List->SetItemText(row, 4, CUtilFunction::GetCertTypeText(it->CertType));
            m_List->SetItemText(row, 5, vtext::FromGbkField(it->CertNumber, sizeof it->CertNumber));
            m_List->SetItemText(row, 6,
                                QStringLiteral("%1 - %2")
                                    .arg(CUtilFunction::GetProvinceName(it->NativePlace),
                                         CUtilFunction::GetCityName(it->NativePlace)));
            m_List->SetItemText(row, 7, CUtilFunction::GetLevelText(it->Level));
            // From here the row owns the record; the local vector is dropped without deleting
            // anything.
            m_List->SetItemData(row, reinterpret_cast<quint64>(it));
        }
    }
    m_List->setUpdatesEnabled(true);
}

// Fills items with new records that the caller must free or hand to rows. The vector is cleared
// without deleting its content, so it should not hold the last pointers to anything. A refused
// right returns before the clearing, while an unknown unit, a failed login or a failed search
// leaves the vector empty.
void CBlackListMgmtDlg::QueryBlackList(std::vector<CBlacklistItem*>& items, int nUnitID)
{
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_UPDATE_BLIST)) {
        XLOG(LOG_EXCEPTION, QStringLiteral("查看黑名单信息失败(失败原因:当前用户无此权限)"));
        return;
    }
    items.clear();
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(nUnitID) : CRgnUnitPtr();
    CChannelPtr chan = unit && unit->IsChannel() ? unit->GetChannel() : CChannelPtr();
    CDevicePtr dev = chan ? CDeviceManager::GetInstance()->GetDeviceByID(chan->GetDevID()) : CDevicePtr();
    if (!dev)
        return;
    ZOLT_BLIST_FIND_COND cond;
    m_pQueryDlg->GetQueryCond(&cond); // the last conditions apply also while the strip is hidden
    cond.lChannel = chan->GetChanIndex();
    // A device that is not logged in gets one attempt here. The id is then read again, because it
    // tells whether the attempt worked.
    if (dev->GetLoginID() == -1)
        dev->Login();
    const LONG login = dev->GetLoginID();
    if (login < 0)
        return;
    const std::int32_t h = ZOLT_FindBlackList(login, &cond);
    if (h == -1)
        return;
    // A found record is added and a waiting answer asks again. Any other state ends the search, be
    // it the end of the data or an error, and the records found so far are kept.
    for (;;) {
        ZOLT_BLIST_RECORD r;
        // Clearing the record on each pass keeps fields of the previous one from showing through.
        std::memset(&r, 0, sizeof r);
        const std::int32_t st = ZOLT_FindNextBlackList(h, &r);
        if (st == ZOLT_FIND_SUCCESS)
            items.push_back(ItemOf(r));
        else if (st != ZOLT_FIND_WAITING)
            break;
    }
    // The search handle is released on the one way out of the loop; a return added inside the loop
    // would leak it.
    ZOLT_FindBlackListClose(h);
}

// Finds the login and channel that a deletion needs, logging the device in if necessary. No
// current item, a unit that is not a channel, an unknown device and a failed login all end in -1
// and the same message. The method reports the failure itself, with a text about deleting, so
// callers just stop on FALSE.
BOOL CBlackListMgmtDlg::GetlSelRgnUnitInfo(LONG& lLoginID, LONG& lChannel)
{
    lLoginID = -1;
    lChannel = -1;
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    if (QTreeWidgetItem* item = m_Tree->currentItem(); item && mgr) {
        m_Tree->setCurrentItem(item);
        CRgnUnitPtr unit = mgr->GetRgnUnitByID(item->data(0, Qt::UserRole).toInt());
        CChannelPtr chan = unit && unit->IsChannel() ? unit->GetChannel() : CChannelPtr();
        if (CDevicePtr dev = chan ? CDeviceManager::GetInstance()->GetDeviceByID(chan->GetDevID()) : CDevicePtr()) {
            if (dev->GetLoginID() == -1)
                dev->Login();
            lLoginID = dev->GetLoginID();
            lChannel = chan->GetChanIndex();
        }
    }
    if (lLoginID == -1) {
        const QString text = QStringLiteral("删除黑名单失败(失败原因:设备不在线)");
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
        return FALSE;
    }
    return TRUE;
}

void CBlackListMgmtDlg::DeleteSelected()
{
    const std::vector<int> rows = m_List->GetSelectedItems();
    if (rows.empty()) {
        vmsgbox::Show(this, QStringLiteral("请先选择要编辑的黑名单"));
        return;
    }
    LONG login = -1, channel = -1;
    if (!GetlSelRgnUnitInfo(login, channel))
        return;
    const int n = int(rows.size());
    // Several rows are confirmed once, by their number, before the first is deleted.
    if (n > 1 &&
        vmsgbox::Show(this, QStringLiteral("确定删除选定的 %1 项黑名单吗?").arg(n), QString(),
                      MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // Failures are reported until the user ticks the box. With three rows, of which the last two
    // fail, a tick at the second and OK leave the third failure unreported, but its deletion is
    // still tried.
    bool showErrors = true;
    // Rows are not removed inside the loop, so the indexes collected above stay valid and the
    // records stay alive until the refresh at the end.
    for (int row : rows) {
        const CBlacklistItem* it = ItemAt(row);
        if (!it)
            continue;
        const QString name = vtext::FromGbkField(it->Name, sizeof it->Name);
        if (n == 1 && CSysSetting::GetInstance() &&
            vmsgbox::Show(this, QStringLiteral("确定要删除黑名单'%1'吗?").arg(name), QString(),
                          MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
            continue;
        if (ZOLT_DelBlackList(login, channel, DWORD(it->RegisterID)))
            continue;
        if (!showErrors)
            continue;
        bool silence = false;
        const QString text = QStringLiteral("删除黑名单'%1'失败(失败原因:%2)").arg(name, GetSDKErrorText(ZOLT_GetLastError()));
        // The tick counts when the box is left with OK. Another answer keeps later failures
        // visible, and the loop goes on to the next row either way.
        if (m_fnAskChecked(this, text, MB_OKCANCEL | MB_ICONINFORMATION, QStringLiteral("同一次删除操作不再提示"),
                           &silence) == IDOK)
            showErrors = !silence;
    }
    // Asking the server again shows what was really deleted, also when some of the calls failed.
    RefreshBlackList();
}

void CBlackListMgmtDlg::ToggleConditionStrip()
{
    // The height is tested as well because isVisible is false for a child whose page is hidden,
    // even if the strip is open.
    if (m_pQueryDlg->isVisible() || m_nStripHeight > 0) {
        m_nStripHeight = 0;
        m_pQueryDlg->hide();
        // Closing the strip also resets its conditions, which takes effect with the next query:
        // the rows on show are not fetched again here.
        m_pQueryDlg->ResetCond();
    } else {
        m_nStripHeight = kStripHeight;
        m_pQueryDlg->show();
    }
    AdjustLayout();
}

void CBlackListMgmtDlg::OnColumnClick(int nCol)
{
    // The same column again turns the direction round and another one starts ascending: clicks on
    // 7, 7 and 1 sort descending by 7 after the second and ascending by 1 after the third.
    if (nCol == m_nSortColumn)
        m_bAscending = !m_bAscending;
    else {
        m_nSortColumn = nCol;
        m_bAscending = TRUE;
    }
    // Rows with their texts and items, sorted, then written back.
    struct Row {
        // Texts and record pointer travel together. Each pointer must be written back to exactly
        // one row, or ClearRows would free one record twice and lose another.
        QStringList texts;
        quint64 data;
    };
    std::vector<Row> rows;
    for (int i = 0; i < m_List->GetItemCount(); ++i) {
        Row r;
        for (int c = 0; c < m_List->GetColumnCount(); ++c)
            r.texts << m_List->GetItemText(i, c);
        r.data = m_List->GetItemData(i);
        rows.push_back(r);
    }
    const bool asc = m_bAscending;
    // Descending order swaps the operands instead of negating the result: a negated comparison
    // would call equal rows smaller than each other, which std::stable_sort does not allow. Rows
    // that compare equal keep their present order in both directions, so sorting by one column and
    // then another groups by the second and keeps the first order inside each group.
    std::stable_sort(rows.begin(), rows.end(), [nCol, asc](const Row& x, const Row& y) {
        const Row& a = asc ? x : y;
        const Row& b = asc ? y : x;
        // Birth dates are compared by the year and month number in the record, so the order does
        // not depend on how the cell shows them. This needs a record behind each row, which
        // RefreshBlackList provides.
        if (nCol == 2)
            return reinterpret_cast<CBlacklistItem*>(a.data)->BirthDate <
                   reinterpret_cast<CBlacklistItem*>(b.data)->BirthDate;
        return QString::compare(a.texts.value(nCol), b.texts.value(nCol), Qt::CaseSensitive) < 0;
    });
    for (int i = 0; i < int(rows.size()); ++i) {
        for (int c = 0; c < rows[std::size_t(i)].texts.size(); ++c)
            m_List->SetItemText(i, c, rows[std::size_t(i)].texts[c]);
        m_List->SetItemData(i, rows[std::size_t(i)].data);
    }
}

// Builds the menu afresh for the clicked item, which must not be null. The menu is a member
// because popup returns at once and the menu has to outlive the call; the one from the previous
// click is deleted here.
QMenu* CBlackListMgmtDlg::PrepareTreeMenu(QTreeWidgetItem* pItem)
{
    delete m_pTreeMenu;
    m_pTreeMenu = new QMenu(this);
    QMenu* add = m_pTreeMenu->addMenu(QStringLiteral("添加黑名单"));
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    // Regions cannot take entries, so both commands are disabled for them. OnCommand checks for a
    // channel again when one is chosen.
    const bool region = mgr && mgr->GetRgnUnitType(pItem->data(0, Qt::UserRole).toInt()) == RGNUNIT_REGION;
    add->addAction(QStringLiteral("注册单条黑名单"), this, [this] { OnCommand(ID_REGISTER_ONE); })->setEnabled(!region);
    add->addAction(QStringLiteral("批量注册"), this, [this] { OnCommand(ID_REGISTER_MANY); })->setEnabled(!region);
    return m_pTreeMenu;
}

// Takes the row under the mouse, or -1, and uses it just to enable entries: the commands
// themselves act on the selected rows.
QMenu* CBlackListMgmtDlg::PrepareListMenu(int nRow)
{
    delete m_pListMenu;
    m_pListMenu = new QMenu(this);
    QMenu* add = m_pListMenu->addMenu(QStringLiteral("添加黑名单"));
    add->addAction(QStringLiteral("注册单条黑名单"), this, [this] { OnCommand(ID_REGISTER_ONE); });
    add->addAction(QStringLiteral("批量注册"), this, [this] { OnCommand(ID_REGISTER_MANY); });
    QAction* edit = m_pListMenu->addAction(QStringLiteral("修改黑名单"));
    // Editing handles one record, so it is disabled while several rows are selected; deleting
    // stays enabled. A right click on a row with three selected offers deletion but no editing.
    edit->setEnabled(nRow >= 0 && m_List->GetSelectedCount() <= 1);
    connect(edit, &QAction::triggered, this, [this] { OnCommand(ID_EDIT_BLIST); });
    QAction* del = m_pListMenu->addAction(QStringLiteral("删除黑名单"));
    del->setEnabled(nRow >= 0);
    connect(del, &QAction::triggered, this, [this] { OnCommand(ID_DELETE_BLIST); });
    return m_pListMenu;
}
