/*
 * Lists the devices of CDeviceManager in a table and runs the operator's commands on the selected
 * row. A row keeps only its device's ID, in column 0; a command takes the selected row, looks the
 * device up again by that ID, does its work and, in most cases, rewrites the row from the device
 * object. Toolbar buttons and context menu entries come from one table, kButtons, and lead to the
 * same handlers. Create has to run before the page is used, since it makes the controls and fills
 * the list. Between commands, a timer message copies the status texts of the device objects into
 * the rows.
 */
#include "DeviceCfgDlg.h"
#include "AddDeviceDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "FileChooser.h"
#include "IntelCfgDlg.h"
#include "IntelRuleDlg.h"
#include "ResSkin.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "UIMessages.h"
#include "UpgradeDevDlg.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include <panelora.h>
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <cstring>

namespace {

constexpr COLORREF kKeyColor = 0xFF00FF;
constexpr UINT kQuestion = MB_OKCANCEL | MB_ICONQUESTION;   // 0x21
// Role under which the cell of column 0 holds the device ID. GetRowDevID reads it back, so the
// visible row number can change without losing the device.
constexpr int kDevIdRole = Qt::UserRole;

// Header texts and relative widths, in column order. ResizeCtrls makes one unit a twentieth of the
// list's viewport; the units add up to 19, so a viewport of 1000 pixels gives 50 a unit and 950
// for all columns, which leaves a little room at the right.
const struct {
    const char* title;
    int units;
} kColumns[CDeviceCfgDlg::COLUMN_COUNT] = {
    {"编号", 2}, {"设备名称", 2}, {"IP地址", 3}, {"端口", 2}, {"模拟通道数", 2}, {"IP通道数", 2}, {"设备类型", 4}, {"状态", 2},
};

// Buttons in layout order, with their menu item.
const struct {
    int id;
    // The next resource number, bmp + 1, belongs to the same button: SetBitmaps is given both as a
    // pair.
    UINT bmp;
    const char* caption;
    // InitMenu matches its own order of entries against this ID, and GetMenuAction later finds the
    // entry by it.
    UINT menuId;
    const char* menuText;
    // Runs for the button and for the menu entry alike; only the refresh pair wraps the call in a
    // wait cursor.
    void (CDeviceCfgDlg::*handler)();
} kButtons[CDeviceCfgDlg::BUTTON_COUNT] = {
    {CDeviceCfgDlg::IDC_BTN_ADD_DEVICE, vres::IDB_DEV_ADD, "添加设备", CDeviceCfgDlg::ID_ADD_DEVICE, "添加设备",
     &CDeviceCfgDlg::AddDevice},
    {CDeviceCfgDlg::IDC_BTN_MODIFY_DEVICE, vres::IDB_DEV_MODIFY, "修改设备", CDeviceCfgDlg::ID_MODIFY_DEVICE, "修改设备",
     &CDeviceCfgDlg::ModifyDevice},
    {CDeviceCfgDlg::IDC_BTN_DEL_DEVICE, vres::IDB_DEV_DEL, "删除设备", CDeviceCfgDlg::ID_DEL_DEVICE, "删除设备",
     &CDeviceCfgDlg::DelDevice},
    {CDeviceCfgDlg::IDC_BTN_REFRESH, vres::IDB_DEV_REFRESH, "刷新状态", CDeviceCfgDlg::ID_REFRESH, "刷新状态",
     &CDeviceCfgDlg::RefreshSelDevice},
    {CDeviceCfgDlg::IDC_BTN_FORTIFY, vres::IDB_DEV_ARM, "设备布防", CDeviceCfgDlg::ID_FORTIFY, "布    防",
     &CDeviceCfgDlg::FortifyDevice},
    {CDeviceCfgDlg::IDC_BTN_REMOTE_CFG, vres::IDB_DEV_REMOTE, "远程配置", CDeviceCfgDlg::ID_REMOTE_CFG, "远程配置",
     &CDeviceCfgDlg::RemoteCfgSelDevice},
    {CDeviceCfgDlg::IDC_BTN_INTEL_CFG, vres::IDB_DEV_INTEL, "智能资源", CDeviceCfgDlg::ID_INTEL_CFG, "智能资源",
     &CDeviceCfgDlg::IntelCfgSelDevice},
    {CDeviceCfgDlg::IDC_BTN_IMPORT_CFG, vres::IDB_DEV_IMPORT, "导入配置", CDeviceCfgDlg::ID_IMPORT_CFG, "导入智能配置",
     &CDeviceCfgDlg::ImportIntelRuleCfg},
    {CDeviceCfgDlg::IDC_BTN_EXPORT_CFG, vres::IDB_DEV_EXPORT, "导出配置", CDeviceCfgDlg::ID_EXPORT_CFG, "导出智能配置",
     &CDeviceCfgDlg::ExportIntelRuleCfg},
    {CDeviceCfgDlg::IDC_BTN_UPGRADE, vres::IDB_DEV_UPGRADE, "升级", CDeviceCfgDlg::ID_UPGRADE, "远程升级",
     &CDeviceCfgDlg::UpGradeDevice},
};

const char kBinFilter[] = "bin文件 (*.bin);;All Files (*)";
// Largest configuration file the device library sends in one request.
constexpr qint64 kMaxConfigFileBytes = (32LL << 20) - 16;

} // namespace

CDeviceCfgDlg::CDeviceCfgDlg()
    : CChildPageDlg(IDD)
{
    vres::RegisterResSkin();
    SetKeyFilter(TRUE);
}

CDeviceCfgDlg::~CDeviceCfgDlg()
{
    // The base destructor makes this call too, but by then this class's part of the object,
    // OnMessage included, is already gone.
    DetachMessages();
}

BOOL CDeviceCfgDlg::Create(QWidget* pParent)
{
    // The base sets the created flag that ResizeCtrls tests, so it has to run before OnInitDialog
    // lays the page out.
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    return OnInitDialog();
}

BOOL CDeviceCfgDlg::OnInitDialog()
{
    // The order matters: the rows need the list with its columns, and the layout needs title,
    // buttons and list to exist.
    InitTitle();
    InitButtons();
    InitListColumns();
    LoadDeviceList();
    ResizeCtrls();
    InitMenu();
    return TRUE;
}

void CDeviceCfgDlg::InitTitle()
{
    m_stcTitle = vres::NewPageTitle(this, IDC_STC_TITLE, QStringLiteral(" 设备资源"));
    m_stcSeparator1 = new CxStatic(this);
    SetCtrlId(m_stcSeparator1, IDC_STC_SEPARATOR1);
    m_stcSeparator1->SetBkBitmap(vres::IDB_DEV_SEPARATOR);
    m_stcSeparator2 = new CxStatic(this);
    SetCtrlId(m_stcSeparator2, IDC_STC_SEPARATOR2);
    m_stcSeparator2->SetBkBitmap(vres::IDB_DEV_SEPARATOR);
    // ResizeCtrls reads this width back to work out how far the buttons behind a separator move to
    // the right.
    for (CxStatic* s : {m_stcSeparator1, m_stcSeparator2})
        s->resize(8, 22);
}

void CDeviceCfgDlg::InitButtons()
{
    for (int i = 0; i < BUTTON_COUNT; ++i) {
        const auto& b = kButtons[i];
        auto* btn = new CButtonST(this);
        SetCtrlId(btn, b.id);
        // Without auto-default and focus the buttons do not take the Enter key, and a click leaves
        // the keyboard focus where it was.
        btn->setAutoDefault(false);
        btn->setFocusPolicy(Qt::NoFocus);
        btn->SetBitmaps(b.bmp + 1, kKeyColor, b.bmp, kKeyColor);
        btn->SizeToContent();
        btn->SetTooltipText(QString::fromUtf8(b.caption));
        vres::SetToolCaption(btn, QString::fromUtf8(b.caption), 20);
        auto handler = b.handler;
        if (b.id == IDC_BTN_REFRESH) {
            // RefreshSelDevice may log the device in on this thread, so the wait cursor covers the
            // whole call.
            connect(btn, &QPushButton::clicked, this, [this] {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                RefreshSelDevice();
                QApplication::restoreOverrideCursor();
            });
        } else {
            connect(btn, &QPushButton::clicked, this, handler);
        }
        // The slot number is the button's place in the toolbar; ResizeCtrls positions the buttons
        // by it.
        m_buttons[size_t(i)] = btn;
    }
}

void CDeviceCfgDlg::InitListColumns()
{
    m_listDevice = new QTableWidget(this);
    SetCtrlId(m_listDevice, IDC_LIST_DEVICE);
    m_listDevice->setColumnCount(COLUMN_COUNT);
    QStringList titles;
    for (const auto& c : kColumns)
        titles << QString::fromUtf8(c.title);
    m_listDevice->setHorizontalHeaderLabels(titles);
    m_listDevice->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_listDevice->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listDevice->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listDevice->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listDevice->setShowGrid(true);
    m_listDevice->setAlternatingRowColors(true);
    m_listDevice->verticalHeader()->hide();
    m_listDevice->verticalHeader()->setDefaultSectionSize(30);
    // Makes Qt emit customContextMenuRequested instead of handling the right click itself.
    m_listDevice->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listDevice, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnRClickDeviceList(pos); });
    // Comes for selection by mouse and by keyboard, so the arming button shows the state of the
    // newly selected device.
    connect(m_listDevice, &QTableWidget::itemSelectionChanged, this, [this] { UpdateFortifyButton(); });
    connect(m_listDevice, &QTableWidget::cellDoubleClicked, this, [this](int, int) { ModifyDevice(); });
}

void CDeviceCfgDlg::InitMenu()
{
    m_menuDevice = new QMenu(QStringLiteral("设备"), this);
    m_menuDevice->setObjectName(QStringLiteral("menu_143_2"));
    // 0 stands for a separator. The groups are those of the toolbar, three entries, four and three
    // again, so a change here has its counterpart in the k >= 3 and k >= 7 steps of ResizeCtrls.
    const UINT order[] = {ID_ADD_DEVICE, ID_MODIFY_DEVICE, ID_DEL_DEVICE, 0,         ID_REFRESH,   ID_FORTIFY,
                          ID_REMOTE_CFG, ID_INTEL_CFG,     0,             ID_IMPORT_CFG, ID_EXPORT_CFG, ID_UPGRADE};
    for (UINT id : order) {
        if (!id) {
            m_menuDevice->addSeparator();
            continue;
        }
        for (const auto& b : kButtons) {
            // An ID without a row in kButtons simply gets no entry.
            if (b.menuId != id)
                continue;
            QAction* a = m_menuDevice->addAction(QString::fromUtf8(b.menuText));
            SetCtrlId(a, int(id));
            if (id == ID_REFRESH) {
                connect(a, &QAction::triggered, this, [this] {
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                    RefreshSelDevice();
                    QApplication::restoreOverrideCursor();
                });
            } else {
                connect(a, &QAction::triggered, this, b.handler);
            }
        }
    }
}

QAction* CDeviceCfgDlg::GetMenuAction(UINT nID) const
{
    // Null is returned both while there is no menu and for an ID that has no entry in it.
    if (!m_menuDevice)
        return nullptr;
    for (QAction* a : m_menuDevice->actions())
        if (GetCtrlId(a) == int(nID))
            return a;
    return nullptr;
}

CButtonST* CDeviceCfgDlg::GetButton(int nID) const
{
    for (CButtonST* b : m_buttons)
        if (b && GetCtrlId(b) == nID)
            return b;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Layout

void CDeviceCfgDlg::ResizeCtrls()
{
    // The created flag is set before the controls are made, so it is not enough alone. The list is
    // made after title and buttons, hence its pointer stands for them as well.
    if (!IsCreated() || !m_listDevice)
        return;
    const QRect rc = rect();
    const int l = rc.left(), t = rc.top(), w = rc.width(), h = rc.height();
    m_stcTitle->setGeometry(l, t, w, TITLE_HEIGHT);
    m_listDevice->setGeometry(l, t + TITLE_HEIGHT, w, h - TITLE_HEIGHT);
    // Measured after the list got its new size, as the viewport follows from it. The division
    // drops the remainder: 1019 pixels still give 50 a unit.
    const int u = m_listDevice->viewport()->width() / 20;
    for (int c = 0; c < COLUMN_COUNT; ++c)
        m_listDevice->setColumnWidth(c, kColumns[c].units * u);
    // The first button's size is used for every slot, which keeps the row even.
    const QSize bs = m_buttons[0]->size();
    const int top = t + (TITLE_HEIGHT - bs.height()) / 2;
    const int s1 = m_stcSeparator1->width(), s2 = m_stcSeparator2->width();
    for (int k = 0; k < BUTTON_COUNT; ++k) {
        // With buttons 60 pixels wide and separators of 8, button 2 starts at 92 + 120 = 212,
        // button 3 at 92 + 180 + 8 = 280 and button 7 at 92 + 420 + 16 = 528, counted from the
        // page's left edge.
        int x = l + 92 + k * bs.width();
        if (k >= 3)
            x += s1;
        if (k >= 7)
            x += s2;
        m_buttons[size_t(k)]->setGeometry(x, top, bs.width(), bs.height());
        // The title is a sibling that spans the same strip, so the buttons have to lie above it to
        // be seen and clicked.
        m_buttons[size_t(k)]->raise();
    }
    // The separators fill the gaps left in the button row: in the example with 60-pixel buttons
    // the first covers 272 to 280 and the second, moved by the first one's width, 520 to 528.
    m_stcSeparator1->move(l + 92 + 3 * bs.width(), t + (TITLE_HEIGHT - m_stcSeparator1->height()) / 2);
    m_stcSeparator2->move(l + 92 + s1 + 7 * bs.width(), t + (TITLE_HEIGHT - m_stcSeparator2->height()) / 2);
    m_stcSeparator1->raise();
    m_stcSeparator2->raise();
}

void CDeviceCfgDlg::resizeEvent(QResizeEvent* e)
{
    CChildPageDlg::resizeEvent(e);
    ResizeCtrls();
}

void CDeviceCfgDlg::OnShowWindow(BOOL bShow)
{
    if (!bShow)
        return;
    // Runs when the page itself comes up, so changes made to the devices while it was hidden get
    // into the rows. Existing rows are rewritten; none are added or removed.
    ResizeCtrls();
    UpdateAllDeviceItems();
}

LRESULT CDeviceCfgDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    // Only the tick of this one timer is acted on; every other message is answered with 0 as well.
    if (msg == WM_TIMER && wParam == TIMER_DEV_STATUS)
        UpdateDevStatus();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Rows

QString CDeviceCfgDlg::GetRowDevID(int nRow) const
{
    // An empty ID covers a row out of range, including the -1 of GetSelectedRow, and a row whose
    // number cell is not there.
    if (nRow < 0 || nRow >= m_listDevice->rowCount() || !m_listDevice->item(nRow, 0))
        return QString();
    return m_listDevice->item(nRow, 0)->data(kDevIdRole).toString();
}

int CDeviceCfgDlg::GetSelectedRow() const
{
    const QList<QTableWidgetItem*> sel = m_listDevice->selectedItems();
    // A selected row yields several items, but in single selection they share the same row, so the
    // first one is enough.
    return sel.isEmpty() ? -1 : sel.first()->row();
}

int CDeviceCfgDlg::FindRow(const QString& strDevID) const
{
    // IDs are compared without regard to case, as DelDevice does when it looks for the device's
    // monitoring points.
    for (int r = 0; r < m_listDevice->rowCount(); ++r)
        if (GetRowDevID(r).compare(strDevID, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

void CDeviceCfgDlg::SetRowTexts(int nRow, const CDevicePtr& dev)
{
    // The place in the array is the column, so the order must match kColumns. Column 0 stays empty
    // here and is skipped below, because its cell holds the row number and the device ID.
    const QString texts[COLUMN_COUNT] = {
        QString(),
        dev->GetDevName(),
        dev->GetDevIP(),
        QString::number(dev->GetDevPort()),
        QString::number(dev->GetAnalogChanNum()),
        QString::number(dev->GetIpChanNum()),
        CUtilFunction::GetDevTypeText(dev->GetDevType()),
        dev->GetStatusText(),
    };
    for (int c = 1; c < COLUMN_COUNT; ++c) {
        QTableWidgetItem* item = m_listDevice->item(nRow, c);
        // Cells are made on the first call for a row and reused later, so a refresh changes their
        // text and keeps alignment and selection.
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            m_listDevice->setItem(nRow, c, item);
        }
        item->setText(texts[c]);
    }
}

void CDeviceCfgDlg::LoadDeviceList()
{
    // Holds back the selection signal, so that emptying and refilling the table does not run
    // UpdateFortifyButton on rows still being built.
    const QSignalBlocker block(m_listDevice);
    m_listDevice->setRowCount(0);
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    if (!mgr)
        return;
    for (const CDevicePtr& dev : mgr->GetAllDevices())
        if (dev)
            InsertDeviceItem(dev);
}

void CDeviceCfgDlg::InsertDeviceItem(const CDevicePtr& pDevice)
{
    // AddDevice passes the dialog's device on untested; a null one ends here and leaves the list
    // as it was.
    if (!pDevice)
        return;
    // During LoadDeviceList signals are already blocked; this blocker restores the state it found,
    // so they stay blocked until the whole list is loaded.
    const QSignalBlocker block(m_listDevice);
    const int n = m_listDevice->rowCount();
    m_listDevice->insertRow(n);
    // The new row has index n and shows n + 1: the third device gets index 2 and the number 3.
    auto* num = new QTableWidgetItem(QString::number(n + 1));
    num->setTextAlignment(Qt::AlignCenter);
    // This ties the row to its device; the other methods find the device through it and keep no
    // pointer in the row.
    num->setData(kDevIdRole, pDevice->GetDevID());
    m_listDevice->setItem(n, 0, num);
    SetRowTexts(n, pDevice);
}

void CDeviceCfgDlg::UpdateDeviceItem(int nItem)
{
    if (nItem < 0 || nItem >= m_listDevice->rowCount())
        return;
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    CDevicePtr dev = mgr ? mgr->GetDeviceByID(GetRowDevID(nItem)) : CDevicePtr();
    // A device the manager does not return leaves the old texts standing.
    if (dev)
        SetRowTexts(nItem, dev);
}

void CDeviceCfgDlg::UpdateAllDeviceItems()
{
    if (!m_listDevice)
        return;
    for (int r = 0; r < m_listDevice->rowCount(); ++r)
        UpdateDeviceItem(r);
}

void CDeviceCfgDlg::UpdateDevStatus()
{
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    if (m_bUpdatingStatus || !m_listDevice || !mgr)
        return;
    // The flag turns away a second call that comes in while the loop runs. Repainting is held back
    // meanwhile, so that the table is redrawn once for all rows.
    m_bUpdatingStatus = TRUE;
    m_listDevice->setUpdatesEnabled(false);
    // The status column only mirrors the device objects: no login from here.
    for (int r = 0; r < m_listDevice->rowCount(); ++r) {
        CDevicePtr dev = mgr->GetDeviceByID(GetRowDevID(r));
        if (!dev)
            continue;
        // 7 is the status column, the last in kColumns and in the array of SetRowTexts; a change
        // of the column order has to be made here too.
        QTableWidgetItem* item = m_listDevice->item(r, 7);
        const QString text = dev->GetStatusText();
        // The cell is written only when its text differs, so a tick without news changes nothing
        // in the table.
        if (item && item->text() != text)
            item->setText(text);
    }
    m_listDevice->setUpdatesEnabled(true);
    m_bUpdatingStatus = FALSE;
}

// The button shows what a click will do, not the present state: an armed device gets the picture
// and caption for disarming.
void CDeviceCfgDlg::SetFortifyLook(BOOL bArmed)
{
    CButtonST* btn = GetButton(IDC_BTN_FORTIFY);
    const UINT bmp = bArmed ? vres::IDB_DEV_DISARM : vres::IDB_DEV_ARM;
    const QString caption = bArmed ? QStringLiteral("设备撤防") : QStringLiteral("设备布防");
    btn->SetBitmaps(bmp + 1, kKeyColor, bmp, kKeyColor);
    btn->SetTooltipText(caption);
    vres::SetToolCaption(btn, caption, 20);
}

void CDeviceCfgDlg::UpdateFortifyButton()
{
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    const int row = GetSelectedRow();
    // With no row selected the button keeps its last look.
    if (row < 0 || !mgr)
        return;
    CDevicePtr dev = mgr->GetDeviceByID(GetRowDevID(row));
    // An alarm handle of -1 means that the device is not armed.
    if (dev)
        SetFortifyLook(dev->GetAlarmHandle() != -1);
}

void CDeviceCfgDlg::OnRClickDeviceList(const QPoint& pos)
{
    QTableWidgetItem* hit = m_listDevice->itemAt(pos);
    // Adding needs no device, so it stays enabled on empty ground; the other entries need a row
    // under the cursor.
    for (QAction* a : m_menuDevice->actions())
        if (!a->isSeparator())
            a->setEnabled(hit != nullptr || GetCtrlId(a) == ID_ADD_DEVICE);
    if (!hit) {
        // NoUpdate clears the current cell but leaves the selection alone, so the toolbar goes on
        // acting on the row selected before.
        m_listDevice->setCurrentItem(nullptr, QItemSelectionModel::NoUpdate);
    } else {
        // The row has to be selected before the menu opens, because the handlers work on the
        // selected row and know nothing of the click position.
        m_listDevice->selectRow(hit->row());
        CDeviceManager* mgr = CDeviceManager::GetInstance();
        if (CDevicePtr dev = mgr ? mgr->GetDeviceByID(GetRowDevID(hit->row())) : CDevicePtr())
            GetMenuAction(ID_FORTIFY)->setText(dev->GetAlarmHandle() == -1 ? QStringLiteral("设备布防")
                                                                          : QStringLiteral("设备撤防"));
    }
    // Called directly as well, since right-clicking the row that is already selected brings no
    // selection signal.
    UpdateFortifyButton();
    // popup returns at once; the chosen command arrives later through the entry's triggered
    // signal. The position is relative to the viewport, hence the mapping through it.
    m_menuDevice->popup(m_listDevice->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------------------------
// Commands

void CDeviceCfgDlg::Fail(const QString& text, const char* method, int line, BOOL bShow)
{
    // The failure is logged even when bShow keeps the message box away. Method and line are the
    // caller's, so the entry points to the operation that failed.
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, "DeviceCfgDlg", method, line);
    if (bShow)
        vmsgbox::Show(this, text);
}

// TRUE says only that a row is selected and the manager exists. pDevice can still be null when no
// device is found for the row's ID, so a caller that uses it has to test it first.
BOOL CDeviceCfgDlg::GetSelDevice(int& nRow, CDevicePtr& pDevice, BOOL bTellNoRow)
{
    nRow = GetSelectedRow();
    pDevice = nullptr;
    if (nRow < 0) {
        if (bTellNoRow)
            vmsgbox::Show(this, QStringLiteral("请先选择要进行操作的设备"));
        return FALSE;
    }
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    if (!mgr)
        return FALSE;
    pDevice = mgr->GetDeviceByID(GetRowDevID(nRow));
    return TRUE;
}

void CDeviceCfgDlg::AddDevice()
{
    CAddDeviceDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    InsertDeviceItem(dlg.GetDevice());
}

void CDeviceCfgDlg::ModifyDevice()
{
    int row = -1;
    CDevicePtr dev;
    if (!GetSelDevice(row, dev))
        return;
    CAddDeviceDlg dlg(this);
    dlg.m_bEditMode = TRUE;
    // The dialog gets the ID rather than the pointer, and after OK the row is read afresh from the
    // manager.
    dlg.SetDevice(GetRowDevID(row));
    if (dlg.DoModal() == IDOK)
        UpdateDeviceItem(row);
}

// Deletes in a fixed order: first the device's monitoring points in the region tree, then the
// device, then its row. A step that fails keeps the later ones from running.
void CDeviceCfgDlg::DelDevice()
{
    int row = -1;
    CDevicePtr dev;
    // Unlike most commands this one gives up silently on a null device, as the question needs its
    // name, address and port.
    if (!GetSelDevice(row, dev) || !dev)
        return;
    CDeviceManager* devices = CDeviceManager::GetInstance();
    CRgnUnitManager* tree = CRgnUnitManager::GetInstance();
    if (!tree)
        return;
    const QString question = QStringLiteral("确定要删除设备'%1 (%2:%3)'吗?")
                                 .arg(dev->GetDevName(), dev->GetDevIP())
                                 .arg(dev->GetDevPort());
    if (vmsgbox::Show(this, question, QString(), kQuestion) != IDOK)
        return;
    const QString devID = dev->GetDevID();
    // Every monitoring point of the device, by its key: also points of channels the device no
    // longer reports (its counts may have shrunk since they were assigned).
    std::vector<int> points;
    // The IDs are gathered before anything is deleted, so the channels are read from an unchanged
    // tree.
    std::vector<CChannelPtr> channels;
    tree->GetAllChannels(channels);
    for (const CChannelPtr& ch : channels)
        if (ch && ch->GetDevID().compare(devID, Qt::CaseInsensitive) == 0)
            points.push_back(ch->GetChanID());
    bool treeChanged = false;
    QString failure;
    for (int id : points) {
        // The first failure ends the loop. With three points and a failure at the second, the
        // first stays deleted, the third is not tried, and the device and its row remain.
        if (!tree->DelRgnUnitByID(id)) {
            failure = QStringLiteral("删除设备失败(失败原因:数据操作出错)");
            break;
        }
        treeChanged = true;
    }
    // Reached with an empty failure text only when all the points are gone, so no point is left
    // behind without its device.
    if (failure.isEmpty() && !devices->DelDeviceByID(devID))
        failure = QStringLiteral("删除设备失败(失败原因:数据操作出错)");
    // Announced after a failure too, since some points may have gone before it. A parent that is
    // not a message receiver is passed over.
    if (treeChanged) {
        if (auto* view = dynamic_cast<CMsgReceiver*>(parentWidget()))
            PostMessage(view->GetSafeHwnd(), WM_RES_CHANGED, 0, 0);
    }
    if (!failure.isEmpty()) {
        Fail(failure, "CDeviceCfgDlg::DelDevice", __LINE__);
    } else {
        const QSignalBlocker block(m_listDevice);
        m_listDevice->removeRow(row);
    }
    m_listDevice->setUpdatesEnabled(false);
    // The rows below the deleted one have moved up, so all are numbered anew from 1. Only the text
    // is set; the device ID in the same cell stays. The format pads to two places: row 0 shows a
    // space and 1.
    for (int r = 0; r < m_listDevice->rowCount(); ++r)
        if (QTableWidgetItem* item = m_listDevice->item(r, 0))
            item->setText(QString::asprintf("%2d", r + 1));
    m_listDevice->setUpdatesEnabled(true);
}

void CDeviceCfgDlg::RefreshSelDevice()
{
    int row = -1;
    CDevicePtr dev;
    if (!GetSelDevice(row, dev))
        return;
    // A login is tried only when the ID is -1; otherwise the row is just rewritten from the device
    // object.
    if (dev && dev->GetLoginID() == -1)
        dev->Login();
    UpdateDeviceItem(row);
}

// Logs the chosen device in when it is not; the failure text of the operation when there is no
// device or it stays offline, empty when it is online.
QString CDeviceCfgDlg::LoginSelDevice(const CDevicePtr& dev, const QString& strFailure)
{
    if (!dev)
        return strFailure + QStringLiteral("(失败原因:获取设备信息失败)");
    if (dev->GetLoginID() == -1)
        dev->Login();
    // Only -1 leads to a login attempt, but after it any negative ID counts as offline.
    if (dev->GetLoginID() < 0)
        return strFailure + QStringLiteral("(失败原因:设备不在线)");
    return QString();
}

void CDeviceCfgDlg::FortifyDevice()
{
    int row = -1;
    CDevicePtr dev;
    if (!GetSelDevice(row, dev))
        return;
    QString text = LoginSelDevice(dev, QStringLiteral("布防/撤防操作失败"));
    if (text.isEmpty()) {
        // Success is read from the handle, compared before and after. Going from -1 to a valid
        // handle means armed, going back to -1 means disarmed; no change means that the operation
        // failed.
        const BOOL armedBefore = dev->GetAlarmHandle() != -1;
        if (!armedBefore)
            dev->SetupAlarm();
        else
            dev->CloseAlarm();
        const BOOL armedAfter = dev->GetAlarmHandle() != -1;
        if (armedAfter != armedBefore) {
            // The arming patrol re-arms only devices the operator did not disarm.
            dev->SetOperatorDisarmed(!armedAfter);
            // The selection has not changed, so no signal will bring the button up to date.
            UpdateFortifyButton();
            UpdateDeviceItem(row);
        } else {
            text = QStringLiteral("布防/撤防操作失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
        }
    }
    if (!text.isEmpty())
        Fail(text, "CDeviceCfgDlg::FortifyDevice", __LINE__);
}

void CDeviceCfgDlg::RemoteCfgSelDevice()
{
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_REMOTE_CFG))
        return;
    int row = -1;
    CDevicePtr dev;
    if (!GetSelDevice(row, dev))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (dev) {
        if (dev->GetLoginID() == -1)
            dev->Login();
        if (dev->GetLoginID() < 0) {
            // An offline device leads to a log entry here and to no message box.
            CxLog::GetInstance().Log(QStringLiteral("设备(%1:%2)远程配置失败(失败原因:设备注册失败)")
                                         .arg(dev->GetDevIP())
                                         .arg(dev->GetDevPort()),
                                     LOG_MESSAGE, "DeviceCfgDlg", "CDeviceCfgDlg::RemoteCfgSelDevice", __LINE__);
        } else {
            ZOLT_SetRemConfigNode(255, 255, 1);
            REMOTE_CFG_WND_INFO info;
            // Fields not filled in below are zero for the library.
            std::memset(&info, 0, sizeof info);
            info.lUserID = dev->GetLoginID();
            // The name is converted to GBK and held to the size of the field.
            vtext::CopyToGbkField(info.sUserName, sizeof info.sUserName, dev->GetUserName());
            info.nReserved1 = 0;
            info.nReserved2 = 1;
            // Override cursors are stacked, so each set needs its restore. The wait cursor is
            // taken off while the configuration window has control and put back afterwards, which
            // gives the restore at the end its partner.
            QApplication::restoreOverrideCursor();
            ZOLT_PaneloraWnd(&info);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }
    // Done for a failed login as well, so that the row shows the state the attempt left.
    UpdateDeviceItem(row);
    QApplication::restoreOverrideCursor();
}

void CDeviceCfgDlg::IntelCfgSelDevice()
{
    // The device mode of the rule library window asks for the same right as its channel mode.
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_INTEL_CFG))
        return;
    int row = -1;
    CDevicePtr dev;
    if (!GetSelDevice(row, dev))
        return;
    const QString devID = GetRowDevID(row);
    dev = nullptr;   // the window finds the device itself
    CIntelCfgDlg::OpenForDevice(this, devID);
    UpdateDeviceItem(row);
}

void CDeviceCfgDlg::ImportIntelRuleCfg() { TransferIntelRuleCfg(true); }

void CDeviceCfgDlg::ExportIntelRuleCfg() { TransferIntelRuleCfg(false); }

// Import or export of the selected device's analytics rules: a face analysis server through the
// rule file dialog, a camera through its configuration file.
void CDeviceCfgDlg::TransferIntelRuleCfg(bool bImport)
{
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_INTEL_CFG))
        return;
    int row = -1;
    CDevicePtr dev;
    if (!GetSelDevice(row, dev))
        return;
    if (!dev) {
        // The same flag chooses the word in the message and the method name in the log, so the
        // entry names the command the operator used.
        Fail(QStringLiteral("%1配置失败(失败原因:%2)")
                 .arg(bImport ? QStringLiteral("导入") : QStringLiteral("导出"), QStringLiteral("获取设备信息失败")),
             bImport ? "CDeviceCfgDlg::ImportIntelRuleCfg" : "CDeviceCfgDlg::ExportIntelRuleCfg", __LINE__);
        return;
    }
    if (dev->GetDevType() == FACE_SERVER_TYPE) {
        CIntelRuleDlg dlg(this);
        dlg.SetIntelRuleParam(bImport ? CIntelRuleDlg::MODE_IMPORT : CIntelRuleDlg::MODE_EXPORT, dev->GetDevID());
        // The dialog already has the ID, so this method need not hold on to the device while the
        // modal loop runs.
        dev = nullptr;
        dlg.DoModal();
        return;
    }
    if (bImport)
        ImportIntelRuleCfg_IPC(dev);
    else
        ExportIntelRuleCfg_IPC(dev);
}

QString CDeviceCfgDlg::DefaultConfigFileName(const QString& strDevName, const QDateTime& when)
{
    // A device name is free text: the characters a path gives meaning to become '_'.
    QString name = strDevName;
    // Slash, backslash and control characters are replaced one for one: Gate/1 becomes Gate_1 and
    // keeps its length.
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("_");
    // The two-argument form fills both places in one pass, so a %2 inside a device name is left as
    // text. The time goes down to the second, which keeps successive exports apart.
    return QStringLiteral("DevCfg_%1_%2.bin").arg(name, when.toString(QStringLiteral("yyyyMMdd HHmmss")));
}

void CDeviceCfgDlg::ExportIntelRuleCfg_IPC(const CDevicePtr& pDevice)
{
    vfilechooser::Request req;
    req.save = true;
    req.initialPath = DefaultConfigFileName(pDevice->GetDevName(), QDateTime::currentDateTime());
    req.filter = QString::fromUtf8(kBinFilter);
    req.defaultSuffix = QStringLiteral("bin");
    const QString path = vfilechooser::Choose(this, req);
    // An empty path means that the operator cancelled; this is neither logged nor reported.
    if (path.isEmpty())
        return;
    // The login waits until a file was chosen, so cancelling does not touch the device.
    if (pDevice->GetLoginID() == -1)
        pDevice->Login();
    // The library takes the path in GBK. The string is a local variable because c_str() must stay
    // valid until the call returns.
    const std::string file = vtext::ToGbk(path);
    if (ZOLT_GetConfigFile(pDevice->GetLoginID(), file.c_str())) {
        vmsgbox::Show(this, QStringLiteral("导出配置文件成功"), QString(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    Fail(QStringLiteral("导出配置文件失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))),
         "CDeviceCfgDlg::ExportIntelRuleCfg_IPC", __LINE__);
}

void CDeviceCfgDlg::ImportIntelRuleCfg_IPC(const CDevicePtr& pDevice)
{
    vfilechooser::Request req;
    req.filter = QString::fromUtf8(kBinFilter);
    const QString path = vfilechooser::Choose(this, req);
    if (path.isEmpty())
        return;
    // The file goes to the device whole: only a regular file within what one request carries.
    const QString bad = CUpgradeDevDlg::CheckInputFile(path, kMaxConfigFileBytes);
    // The text returned is the reason for refusing the file, empty when there is none. It is
    // tested before the login, so a refused file leads to no contact with the device.
    if (!bad.isEmpty()) {
        Fail(QStringLiteral("导入配置文件失败(失败原因:%1)").arg(bad), "CDeviceCfgDlg::ImportIntelRuleCfg_IPC", __LINE__);
        return;
    }
    if (pDevice->GetLoginID() == -1)
        pDevice->Login();
    const std::string file = vtext::ToGbk(path);
    if (!ZOLT_SetConfigFile(pDevice->GetLoginID(), file.c_str())) {
        Fail(QStringLiteral("导入配置文件失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))),
             "CDeviceCfgDlg::ImportIntelRuleCfg_IPC", __LINE__);
        return;
    }
    // The import is already complete here. Any answer but yes leaves the new configuration on the
    // device, to take effect at a later restart.
    if (vmsgbox::Show(this, QStringLiteral("导入配置文件成功，设备需重启后才能生效，是否立即重启？"), QString(),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (ZOLT_RebootDVR(pDevice->GetLoginID())) {
        vmsgbox::Show(this, QStringLiteral("设备正在重启中，请稍后操作..."), QString(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Concerns the restart alone; the import before it has succeeded.
    Fail(QStringLiteral("重启设备失败(失败原因: %1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))),
         "CDeviceCfgDlg::ImportIntelRuleCfg_IPC", __LINE__);
}

void CDeviceCfgDlg::UpGradeDevice()
{
    int row = -1;
    CDevicePtr dev;
    if (!GetSelDevice(row, dev))
        return;
    // The upgrade dialog works with the login ID, so it opens only when this text is empty, which
    // means that the device is online.
    const QString text = LoginSelDevice(dev, QStringLiteral("远程升级失败"));
    if (text.isEmpty()) {
        CUpgradeDevDlg dlg(this);
        dlg.m_lLoginID = dev->GetLoginID();
        dlg.DoModal();
    }
    // The row is rewritten on failure too, because the login attempt may have changed the status,
    // and before Fail, so that it is up to date while the message box is open.
    UpdateDeviceItem(row);
    if (!text.isEmpty())
        Fail(text, "CDeviceCfgDlg::UpGradeDevice", __LINE__);
}
