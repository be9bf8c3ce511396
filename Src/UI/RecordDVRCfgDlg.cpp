/*
 * Lets the user tick the recording channels linked to one monitoring point and stores the ticked
 * set. The device list and the channel tree hold the same devices, matched by the device ID kept
 * under Qt::UserRole, and the channel boxes of the tree are the working state that is counted and
 * saved. Opening the dialog loads the stored links into both controls; adding and removing devices
 * changes only the controls, and OnOK alone writes to the store. The caller sets m_nRgnUnitID
 * before running the dialog. CSelDeviceDlg receives the devices to leave out and gives back the
 * ticked ones through the same vector.
 */
#include "RecordDVRCfgDlg.h"
#include "DevCheckTree.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Used by the hint and by the refusal in OnOK, so both quote the same limit.
QString LimitText()
{
    return QStringLiteral("单一监控点最多支持 %1 路关联录像").arg(CRecordDVRCfgDlg::MAX_RECORD_CHANS);
}

} // namespace

CRecordDVRCfgDlg::CRecordDVRCfgDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("录像关联"));
    resize(520, 430);
    // Read after resize, because the positions below are all worked out from the client area.
    const QRect rc = GetClientRect();
    const int x = rc.left(), y = rc.top(), w = rc.width(), h = rc.height();

    auto* lbl = new QLabel(QStringLiteral("录像设备:"), this);
    lbl->setGeometry(x + 12, y + 8, 160, 22);
    m_lstRecordDev = new QListWidget(this);
    SetCtrlId(m_lstRecordDev, IDC_LST_RECORD_DEV);
    m_lstRecordDev->setGeometry(x + 12, y + 32, 180, h - 130);
    connect(m_lstRecordDev, &QListWidget::currentRowChanged, this, [this] { OnSelchangeDevList(); });
    auto* add = new QPushButton(QStringLiteral("新增..."), this);
    SetCtrlId(add, IDC_BTN_ADD_DEV);
    add->setAutoDefault(false);
    add->setGeometry(x + 12, y + h - 92, 86, 26);
    connect(add, &QPushButton::clicked, this, &CRecordDVRCfgDlg::OnBnClickedAddDev);
    auto* del = new QPushButton(QStringLiteral("删除"), this);
    SetCtrlId(del, IDC_BTN_DEL_DEV);
    del->setAutoDefault(false);
    del->setGeometry(x + 106, y + h - 92, 86, 26);
    connect(del, &QPushButton::clicked, this, &CRecordDVRCfgDlg::OnBnClickedDelDev);

    auto* grp = new QGroupBox(QStringLiteral("待选录像通道:"), this);
    grp->setGeometry(x + 204, y + 8, w - 216, h - 100);
    m_treeDev = new QTreeWidget(grp);
    SetCtrlId(m_treeDev, IDC_TREE_DEV);
    // Relative to the group box, not the dialog: the box is w - 216 by h - 100, which leaves 6
    // pixels at either side, 20 above for the title and 10 below.
    m_treeDev->setGeometry(6, 20, w - 228, h - 130);

    m_stcHint = new CxStatic(this);
    SetCtrlId(m_stcHint, IDC_STC_HINT);
    m_stcHint->setGeometry(x + 12, y + h - 62, w - 24, 20);
    m_stcCount = new CxStatic(this);
    SetCtrlId(m_stcCount, IDC_STC_COUNT);
    m_stcCount->setGeometry(x + 12, y + h - 40, 200, 20);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(x + w - 190, y + h - 36, 80, 26);
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setGeometry(x + w - 100, y + h - 36, 80, 26);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CRecordDVRCfgDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

CRecordDVRCfgDlg::~CRecordDVRCfgDlg() = default;

// The order matters: the tree is set up before LoadChanRecords fills it, and InitCtrls comes last
// because the boxes are ticked with signals blocked, so the device boxes and the count have to be
// brought up to date afterwards.
BOOL CRecordDVRCfgDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    InitDevTree();
    LoadChanRecords();
    InitCtrls();
    return TRUE;
}

void CRecordDVRCfgDlg::InitDevTree()
{
    vdevtree::SetupCheckTree(m_treeDev, true);
    // The count follows every box that changes (after the propagation of a click too).
    connect(m_treeDev, &QTreeWidget::itemChanged, this, [this] { UpdateCount(); });
}

// Linear search over the top-level items, ignoring the case of the ID. Gives null when the device
// is not in the tree; the item found stays owned by the tree.
QTreeWidgetItem* CRecordDVRCfgDlg::FindDevItem(const QString& strDevID) const
{
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_treeDev->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString().compare(strDevID, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

// Gives null for an ID the device manager does not know. It does not look for an existing item:
// LoadChanRecords searches first, and OnBnClickedAddDev excludes the devices already listed.
QTreeWidgetItem* CRecordDVRCfgDlg::AddDevToTree(const QString& strDevID)
{
    CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(strDevID);
    if (!device)
        return nullptr;
    // Holds back the widget's own signals, so building the item starts no recount; the model still
    // updates the view.
    const QSignalBlocker block(m_treeDev);
    QTreeWidgetItem* devItem = vdevtree::NewDeviceItem(device, true);
    m_treeDev->addTopLevelItem(devItem);
    return devItem;
}

void CRecordDVRCfgDlg::AddDevToList(const QString& strDevID, const QString& strName)
{
    auto* entry = new QListWidgetItem(strName);
    entry->setData(Qt::UserRole, strDevID);
    m_lstRecordDev->addItem(entry);
}

// Does nothing unless the unit is a channel. A device enters the list and tree with its first
// record, and later records find it there: (A,1), (A,3), (B,0) give two devices, with channels 1
// and 3 of A and channel 0 of B ticked.
void CRecordDVRCfgDlg::LoadChanRecords()
{
    if (CRgnUnitManager::GetInstance()->GetRgnUnitType(m_nRgnUnitID) != RGNUNIT_CHANNEL)
        return;
    std::list<CChanRecordInfo> records;
    theApp.m_ResStore.GetChanRecord(m_nRgnUnitID, records);
    int taken = 0;
    for (const CChanRecordInfo& rec : records) {
        // Records pass while taken is 0 to 3; the fifth ends the loop.
        if (taken++ >= MAX_RECORD_CHANS)
            break;
        QTreeWidgetItem* devItem = FindDevItem(rec.m_strDevID);
        if (!devItem) {
            CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(rec.m_strDevID);
            if (!device)
                continue;   // a recording device that is gone shows nothing
            AddDevToList(rec.m_strDevID, device->GetDevName());
            devItem = AddDevToTree(rec.m_strDevID);
        }
        if (!devItem)
            continue;
        // Without this, each ticked box would start a recount. The device's own box is left to
        // SyncDevItemChecks.
        const QSignalBlocker block(m_treeDev);
        for (int c = 0; c < devItem->childCount(); ++c) {
            if (devItem->child(c)->data(0, Qt::UserRole).toInt() == rec.m_nChanIndex)
                devItem->child(c)->setCheckState(0, Qt::Checked);
        }
    }
}

// A device box is ticked only if the device has channels and all of them are ticked: 4 of 4 gives
// a tick, 3 of 4 or no channels at all gives none. The inner loop stops at the first unticked
// channel.
void CRecordDVRCfgDlg::SyncDevItemChecks()
{
    const QSignalBlocker block(m_treeDev);
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* devItem = m_treeDev->topLevelItem(i);
        bool all = devItem->childCount() > 0;
        for (int c = 0; c < devItem->childCount() && all; ++c)
            all = devItem->child(c)->checkState(0) == Qt::Checked;
        devItem->setCheckState(0, all ? Qt::Checked : Qt::Unchecked);
    }
}

void CRecordDVRCfgDlg::InitCtrls()
{
    // The plain title from the constructor stays when the unit is unknown or is not a channel.
    if (CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(m_nRgnUnitID); unit && unit->IsChannel())
        setWindowTitle(QStringLiteral("录像关联 - %1").arg(unit->GetName()));
    m_stcHint->setText(QStringLiteral("提示:") + LimitText());
    m_stcHint->SetTextColor(ColorFromRef(HINT_COLOR));
    SyncDevItemChecks();
    UpdateCount();
}

// Counts channel boxes only. A device whose four channels are ticked adds 4, although its own box
// is ticked too.
int CRecordDVRCfgDlg::GetCheckedCount() const
{
    int n = 0;
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* devItem = m_treeDev->topLevelItem(i);
        for (int c = 0; c < devItem->childCount(); ++c) {
            if (devItem->child(c)->checkState(0) == Qt::Checked)
                ++n;
        }
    }
    return n;
}

void CRecordDVRCfgDlg::UpdateCount()
{
    const int n = GetCheckedCount();
    m_stcCount->setText(QStringLiteral("已关联 %1 路录像").arg(n));
    // Going over the limit is allowed while choosing: 4 keeps the hint colour, 5 turns red, and
    // OnOK refuses to store it.
    m_stcCount->SetTextColor(n > MAX_RECORD_CHANS ? QColor(255, 0, 0) : ColorFromRef(HINT_COLOR));
}

QString CRecordDVRCfgDlg::GetCountText() const
{
    return m_stcCount->text();
}

QColor CRecordDVRCfgDlg::GetCountColor() const
{
    return m_stcCount->GetTextColor();
}

// Passes the listed devices as exclusions, so a device cannot be added to the list and tree twice.
void CRecordDVRCfgDlg::OnBnClickedAddDev()
{
    std::vector<QString> listed;
    for (int i = 0; i < m_lstRecordDev->count(); ++i)
        listed.push_back(m_lstRecordDev->item(i)->data(Qt::UserRole).toString());
    CSelDeviceDlg dlg(this);
    dlg.SetExcludedDevs(listed);
    // The selection may be read only after IDOK; on cancel the dialog's vector still holds the
    // exclusions.
    if (dlg.DoModal() != IDOK)
        return;
    for (const QString& devID : dlg.GetSelectedDevs()) {
        CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(devID);
        if (!device)
            continue;
        AddDevToList(devID, device->GetDevName());
        AddDevToTree(devID);
    }
}

// Removes the device from both controls; the stored links stay untouched until OnOK. With no
// current row there is nothing to do.
void CRecordDVRCfgDlg::OnBnClickedDelDev()
{
    const int row = m_lstRecordDev->currentRow();
    if (row < 0)
        return;
    // takeItem hands the entry over to the caller, so it is deleted here, after its ID has been
    // read.
    QListWidgetItem* entry = m_lstRecordDev->takeItem(row);
    const QString devID = entry->data(Qt::UserRole).toString();
    delete entry;
    // The device's checked channels go with it.
    const QSignalBlocker block(m_treeDev);
    // Deleting the item also detaches it and its channel items from the tree; a null result is
    // harmless to delete.
    delete FindDevItem(devID);
}

// Folds all devices and opens the chosen one. Painting is off in between so the steps do not
// flicker, and any exit added after that point has to switch it on again.
void CRecordDVRCfgDlg::OnSelchangeDevList()
{
    QListWidgetItem* entry = m_lstRecordDev->currentItem();
    if (!entry)
        return;
    m_treeDev->setUpdatesEnabled(false);
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i)
        m_treeDev->topLevelItem(i)->setExpanded(false);
    if (QTreeWidgetItem* devItem = FindDevItem(entry->data(Qt::UserRole).toString())) {
        devItem->setExpanded(true);
        m_treeDev->scrollToItem(devItem);
    }
    m_treeDev->setUpdatesEnabled(true);
}

// Collects the ticked channels as device ID and channel index. Too many channels or a failed write
// leave the dialog open with the ticks kept, so the user can correct the choice or try again.
void CRecordDVRCfgDlg::OnOK()
{
    std::list<CChanRecordInfo> records;
    for (int i = 0; i < m_treeDev->topLevelItemCount(); ++i) {
        QTreeWidgetItem* devItem = m_treeDev->topLevelItem(i);
        for (int c = 0; c < devItem->childCount(); ++c) {
            if (devItem->child(c)->checkState(0) == Qt::Checked)
                records.push_back({devItem->data(0, Qt::UserRole).toString(), devItem->child(c)->data(0, Qt::UserRole).toInt()});
        }
    }
    if (records.size() > size_t(MAX_RECORD_CHANS)) {
        vmsgbox::Show(this, LimitText());
        return;
    }
    // The type test comes first, so nothing is written for a unit that is not a channel and the
    // dialog just closes. An empty set is passed on as well.
    if (CRgnUnitManager::GetInstance()->GetRgnUnitType(m_nRgnUnitID) == RGNUNIT_CHANNEL
        && !theApp.m_ResStore.UpdateChanRecord(m_nRgnUnitID, records)) {
        // The old links stay as they were.
        const QString text = QStringLiteral("录像关联失败(失败原因:数据操作出错)");
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CRecordDVRCfgDlg::OnOK", __LINE__);
        vmsgbox::Show(this, text);
        return;
    }
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------------------------
// CSelDeviceDlg

namespace {

// Header texts and relative widths. The order has to match the texts array in FillDevList, which
// fills the cells by column index; the units add up to 19.
const struct {
    const char* title;
    int units;
} kSelColumns[] = {
    {"编号", 2}, {"设备名称", 3}, {"IP地址", 3}, {"端口", 2}, {"模拟通道数", 2}, {"IP通道数", 2}, {"设备类型", 5},
};

} // namespace

CSelDeviceDlg::CSelDeviceDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("待选择设备"));
    resize(640, 400);
    const QRect rc = GetClientRect();
    m_listDev = new QTableWidget(this);
    SetCtrlId(m_listDev, IDC_LIST_DEV);
    m_listDev->setGeometry(rc.left() + 8, rc.top() + 8, rc.width() - 16, rc.height() - 56);
    m_listDev->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listDev->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listDev->verticalHeader()->hide();
    m_listDev->setShowGrid(true);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(ok, IDOK);
    ok->setGeometry(rc.right() - 190, rc.bottom() - 36, 80, 26);
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(cancel, IDCANCEL);
    cancel->setGeometry(rc.right() - 100, rc.bottom() - 36, 80, 26);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CSelDeviceDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

CSelDeviceDlg::~CSelDeviceDlg() = default;

// The columns must exist before the rows are filled and before AdjustListColumns can size them.
BOOL CSelDeviceDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    InitListColumns();
    FillDevList();
    AdjustListColumns();
    return TRUE;
}

void CSelDeviceDlg::InitListColumns()
{
    m_listDev->setColumnCount(int(std::size(kSelColumns)));
    QStringList titles;
    for (const auto& c : kSelColumns)
        titles << QString::fromUtf8(c.title);
    m_listDev->setHorizontalHeaderLabels(titles);
    m_listDev->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

// Lists each device whose ID is not in m_vecDevID. The number in the first column counts the rows
// shown: with five devices and two excluded it runs from 1 to 3.
void CSelDeviceDlg::FillDevList()
{
    m_listDev->setRowCount(0);
    for (const CDevicePtr& device : CDeviceManager::GetInstance()->GetAllDevices()) {
        const QString devID = device->GetDevID();
        if (std::find(m_vecDevID.begin(), m_vecDevID.end(), devID) != m_vecDevID.end())
            continue;
        const int row = m_listDev->rowCount();
        m_listDev->insertRow(row);
        const QString texts[] = {
            QString::number(row + 1),
            device->GetDevName(),
            device->GetDevIP(),
            QString::number(device->GetDevPort()),
            QString::number(device->GetAnalogChanNum()),
            QString::number(device->GetIpChanNum()),
            CUtilFunction::GetDevTypeText(device->GetDevType()),
        };
        for (int c = 0; c < int(std::size(texts)); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignCenter);
            m_listDev->setItem(row, c, item);
        }
        QTableWidgetItem* first = m_listDev->item(row, 0);
        // The first cell carries both the ID and the check box; OnOK reads them from here.
        first->setData(Qt::UserRole, devID);
        first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
        first->setCheckState(Qt::Unchecked);
    }
}

void CSelDeviceDlg::AdjustListColumns()
{
    // A twentieth of the client width per unit. At a width of 640 a unit is 32, the name column 96
    // and all columns together 608, which fits the list's 624.
    const int u = GetClientRect().width() / 20;
    for (int c = 0; c < int(std::size(kSelColumns)); ++c)
        m_listDev->setColumnWidth(c, kSelColumns[c].units * u);
}

void CSelDeviceDlg::resizeEvent(QResizeEvent* e)
{
    CColorTitleDlg::resizeEvent(e);
    // A resize can arrive before OnInitDialog has created the columns.
    if (m_listDev && m_listDev->columnCount() > 0)
        AdjustListColumns();
}

// Replaces the exclusions with the ticked devices. Ticking none still closes with IDOK, and the
// caller then gets an empty vector and adds nothing.
void CSelDeviceDlg::OnOK()
{
    m_vecDevID.clear();
    for (int row = 0; row < m_listDev->rowCount(); ++row) {
        QTableWidgetItem* first = m_listDev->item(row, 0);
        if (first && first->checkState() == Qt::Checked)
            m_vecDevID.push_back(first->data(Qt::UserRole).toString());
    }
    EndDialog(IDOK);
}
