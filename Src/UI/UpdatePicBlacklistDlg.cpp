/*
 * Searches the blacklists of the chosen channels and lets the operator update a person found, with
 * the picture given to SetPicture as the preset. A query runs on a worker thread, which empties
 * the shared result cache, asks one channel's device after another and inserts the records; it
 * reaches the controls only through queued calls. Its last call, OnQueryEnd, sets up the paging
 * and reads the first page from the cache into rows whose heap copies this dialog frees.
 * m_hStopEvent asks the worker to end, and m_hEndShown says that its result is on screen, which
 * closing depends on.
 */
#include "UpdatePicBlacklistDlg.h"
#include "AddBlacklistDlg.h"
#include "Channel.h"
#include "CtrlId.h"
#include "Device.h"
#include "DeviceManager.h"
#include "ListCtrlEx.h"
#include "ProgressDlg.h"
#include "QueryBlistParamDlg.h"
#include "RgnUnit.h"
#include "RgnUnitManager.h"
#include "SearchProcThread.h"
#include "SelChansDlg.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

namespace {

constexpr DWORD kStopWaitMs = 5000;

// A person of the server as the result cache keeps it.
CBlacklistItem ItemOf(const ZOLT_BLIST_RECORD& r)
{
    // The device ID and channel index are not filled in here; FindChanBlacklist passes them to the
    // cache beside the item.
    CBlacklistItem it;
    it.RegisterID = int(r.dwRegisterID);
    it.GroupNo = int(r.dwGroupNo);
    it.Type = r.byListType;
    it.Level = r.byLevel;
    it.Sex = r.bySex;
    it.CertType = r.byCertificateType;
    // strnlen stops at the end of the field, so a date that fills it without a closing zero is not
    // read past its end.
    const QByteArray birth(r.sBirthDate, int(strnlen(r.sBirthDate, sizeof r.sBirthDate)));
    // Year times 100 plus month: "1985-07" gives 1985 * 100 + 7 = 198507. The last two characters
    // are taken as the month, and an empty field gives 0.
    it.BirthDate = birth.left(4).toInt() * 100 + birth.right(2).toInt();
    vtext::CopyGbkField(it.Name, sizeof it.Name, r.sName, strnlen(r.sName, sizeof r.sName));
    vtext::CopyGbkField(it.CertNumber, sizeof it.CertNumber, r.sCertificateNumber,
                        strnlen(r.sCertificateNumber, sizeof r.sCertificateNumber));
    vtext::CopyGbkField(it.Remark, sizeof it.Remark, r.sRemark, strnlen(r.sRemark, sizeof r.sRemark));
    // Packs four codes into one int, one byte each, with nationality on top: 1, 2, 3, 4 become
    // 0x01020304. The shifts are done unsigned because a high byte moved up by 24 would not fit a
    // signed int.
    it.NativePlace = int((unsigned(r.wNationality & 0xFF) << 24) | (unsigned(r.wProvince & 0xFF) << 16) |
                         (unsigned(r.wCity & 0xFF) << 8) | unsigned(r.wCounty & 0xFF));
    return it;
}

} // namespace

CUpdatePicBlacklistDlg::CUpdatePicBlacklistDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("更新黑名单"));
    resize(1000, 640);
}

// The worker uses members of this dialog, so it is stopped before anything is freed. The list
// holds the row items as plain numbers and cannot delete them, which leaves that to ClearRows.
CUpdatePicBlacklistDlg::~CUpdatePicBlacklistDlg()
{
    // The worker ends between two records once told; its queued reports die with this dialog.
    StopWorker(m_pThread.get(), [this] { m_hStopEvent.Set(); }, kStopWaitMs);
    ClearRows();
}

// Copies the bytes, so the caller may release its buffer afterwards. A null pointer or a length of
// zero clears the picture, and the update dialog then gets no preset.
void CUpdatePicBlacklistDlg::SetPicture(const BYTE* pData, DWORD nLen)
{
    m_Picture = pData && nLen ? QByteArray(reinterpret_cast<const char*>(pData), qsizetype(nLen)) : QByteArray();
}

// Adds to the selection, so several calls choose several channels. An unknown device or channel
// index is skipped without a message.
void CUpdatePicBlacklistDlg::SetSelChannel(const QString& strDevID, int nChanIndex)
{
    CDeviceManager* devs = CDeviceManager::GetInstance();
    CDevicePtr dev = devs ? devs->GetDeviceByID(strDevID) : CDevicePtr();
    if (!dev)
        return;
    const int id = dev->GetChanIDByIndex(strDevID, nChanIndex);
    if (id >= 0)
        m_ChanIDs.push_back(id);
}

BOOL CUpdatePicBlacklistDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // An id of 0 means that the label gets no control ID; OnSize finds such a label by its object
    // name.
    auto label = [this](int id, const QString& text) {
        auto* l = new CxStatic(this);
        if (id)
            SetCtrlId(l, id);
        l->setText(text);
        return l;
    };
    label(0, QStringLiteral("查询监控点:"))->setObjectName(QStringLiteral("chanLabel"));
    m_pChannels = new QLineEdit(this);
    SetCtrlId(m_pChannels, IDC_CHANNELS);
    m_pChannels->setReadOnly(true);
    m_pBtnChoose = new QPushButton(QStringLiteral("选择..."), this);
    SetCtrlId(m_pBtnChoose, IDC_BTN_CHOOSE);
    connect(m_pBtnChoose, &QPushButton::clicked, this, &CUpdatePicBlacklistDlg::OnBnClickedBtnChoose);

    // The condition strip without its own query and reset buttons.
    m_pCondDlg = new CQueryBlistParamDlg(this);
    SetCtrlId(m_pCondDlg, IDC_COND_AREA);
    if (m_pCondDlg->m_btnQuery)
        m_pCondDlg->m_btnQuery->hide();
    if (m_pCondDlg->m_btnReset)
        m_pCondDlg->m_btnReset->hide();

    m_pBtnQuery = new QPushButton(QStringLiteral("查询"), this);
    SetCtrlId(m_pBtnQuery, IDC_BTN_QUERY);
    connect(m_pBtnQuery, &QPushButton::clicked, this, &CUpdatePicBlacklistDlg::OnBnClickedBtnQuery);
    m_pBtnUpdate = new QPushButton(QStringLiteral("更新黑名单"), this);
    SetCtrlId(m_pBtnUpdate, IDC_BTN_UPDATE);
    // Stays off until OnQueryEnd has counted at least one record.
    m_pBtnUpdate->setEnabled(false);
    connect(m_pBtnUpdate, &QPushButton::clicked, this, &CUpdatePicBlacklistDlg::UpdateSelBlacklist);
    for (QPushButton* b : {m_pBtnChoose, m_pBtnQuery, m_pBtnUpdate})
        b->setAutoDefault(false);

    m_pList = new CListCtrlEx(this);
    SetCtrlId(m_pList, IDC_LIST);
    const char* columns[] = {"编号", "姓名", "出生年月", "性别", "证件类型", "证件号", "籍贯", "优先级"};
    for (int i = 0; i < 8; ++i)
        m_pList->InsertColumn(i, QString::fromUtf8(columns[i]));
    m_pList->SetGridLines(true);
    m_pList->SetRowHeight(24);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The disabled update button does not stop a double click in the list, so a running query is
    // checked for here too.
    connect(m_pList, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (!IsQueryRunning())
            UpdateSelBlacklist();
    });

    m_pBusy = new CBusyBar(this);
    SetCtrlId(m_pBusy, IDC_BUSY);
    m_pBusy->hide();
    m_pRecordCount = label(IDC_RECORD_COUNT, QStringLiteral("共0条记录"));
    label(IDC_PAGE_SIZE_LABEL, QStringLiteral("每页显示条数："))->setObjectName(QStringLiteral("pageSizeLabel"));
    m_pPageSize = new QComboBox(this);
    SetCtrlId(m_pPageSize, IDC_PAGE_SIZE);
    for (int n : {100, 200, 300, 400, 500, 1000, 2000})
        m_pPageSize->addItem(QString::number(n), n);
    m_pPageSize->setCurrentIndex(0);
    // A new page size starts again at page one and reads the cache, without asking the devices
    // again.
    connect(m_pPageSize, &QComboBox::activated, this, [this](int) {
        UpdatePageInfo();
        UpdateQueryResult();
    });
    m_pPager = new CPageCtrlDlg(this);
    SetCtrlId(m_pPager, IDC_PAGE_AREA);
    m_pPager->m_pNotify = this;
    OnSize();
    ShowSelChannels();
    return TRUE;
}

void CUpdatePicBlacklistDlg::OnSize()
{
    CColorTitleDlg::OnSize();
    // A size change may arrive before OnInitDialog has made the controls.
    if (!m_pList)
        return;
    const QRect c = GetClientRect();
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the edge that the
    // lower controls are measured from.
    const int L = c.left() + 8, T = c.top() + 8, R = c.right() - 8, B = c.bottom() + 1;
    findChild<CxStatic*>(QStringLiteral("chanLabel"))->setGeometry(L, T, 80, 24);
    m_pChannels->setGeometry(L + 82, T, std::max(100, R - L - 82 - 96), 24);
    m_pBtnChoose->setGeometry(R - 90, T, 90, 24);
    const int condH = 96;
    m_pCondDlg->setGeometry(L, T + 30, R - L - 100, condH);
    m_pBtnQuery->setGeometry(R - 90, T + 34, 90, 26);
    m_pBtnUpdate->setGeometry(R - 90, T + 66, 90, 26);
    const int listTop = T + 30 + condH + 6;
    m_pList->setGeometry(L, listTop, R - L, std::max(0, B - 31 - listTop));
    const int w = m_pList->width();
    // Shares of a twentieth of the list's width. At 976 pixels a share is 48.8, so the columns
    // with 1.5 and 4 get 73 and 195. The shares add up to 19.5, which leaves about 24 pixels free.
    const double widths[] = {1.5, 3, 2, 2, 4, 3, 2, 2};
    for (int i = 0; i < 8; ++i)
        m_pList->SetColumnWidth(i, std::max(10, int(w / 20.0 * widths[i])));
    const int y = B - 29;
    m_pBusy->setGeometry(L + 2, y + 8, 60, 10);
    m_pRecordCount->setGeometry(L + 66, y, 300, 27);
    findChild<CxStatic*>(QStringLiteral("pageSizeLabel"))->setGeometry(L + 370, y, 87, 27);
    m_pPageSize->setGeometry(L + 457, y + 3, 100, 20);
    m_pPager->setGeometry(R - 8 - 300, y, 300, 27);
    m_pPager->AdjustLayout();
}

// An ID without a unit is left out of the text but stays in m_ChanIDs.
void CUpdatePicBlacklistDlg::ShowSelChannels()
{
    QString text;
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    for (int id : m_ChanIDs) {
        CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(id) : CRgnUnitPtr();
        if (unit)
            text += unit->GetName() + QStringLiteral("; ");
    }
    m_pChannels->setText(text);
}

void CUpdatePicBlacklistDlg::OnBnClickedBtnChoose()
{
    CSelChansDlg dlg(this);
    dlg.SetSelChannels(m_ChanIDs);
    if (dlg.DoModal() == IDOK) {
        // Cleared only after OK, so cancelling the chooser keeps the earlier selection.
        m_ChanIDs.clear();
        dlg.GetSelChannelList(m_ChanIDs);
    }
    ShowSelChannels();
}

// The thread object outlives its run, so having one does not yet mean that a query is going on.
bool CUpdatePicBlacklistDlg::IsQueryRunning() const
{
    return m_pThread && m_pThread->IsRunning();
}

void CUpdatePicBlacklistDlg::StopQueryThread()
{
    if (!m_pThread)
        return;
    StopWorker(m_pThread.get(), [this] { m_hStopEvent.Set(); }, kStopWaitMs, [] {
        XLOG(LOG_EXCEPTION, QStringLiteral("黑名单查询线程超时未结束，等待其结束"));
    });
    // Dropped before the waiting reports are delivered, so an OnQueryEnd among them finds no
    // thread and skips its wait.
    m_pThread.reset();
    // The reports of the ended worker come in before anything of the next one.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CUpdatePicBlacklistDlg::OnBnClickedBtnQuery()
{
    if (m_ChanIDs.empty()) {
        vmsgbox::Show(this, QStringLiteral("请选择要查询的监控点"));
        return;
    }
    // The persons of the server are shown only to who may change them.
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_UPDATE_BLIST))
        return;
    // The old worker must be gone before the total and the condition are rewritten, because it
    // uses both.
    StopQueryThread();
    m_nTotal = 0;
    m_pCondDlg->GetQueryCond(&m_Cond);
    // Both events are reset before the new thread starts; a stop left over from the last query
    // would end this one at once.
    m_hStopEvent.Reset();
    m_hEndShown.Reset();
    SetRunning(true);
    m_pThread = std::make_unique<CWorkerThread>(&UpdatePicBlacklistProcThread, this, ThreadPriority::Normal);
    if (!m_pThread->Resume()) {
        // Without a running worker no OnQueryEnd will come, so the controls and m_hEndShown are
        // put back here. Otherwise AskClose would go on treating the query as unfinished.
        m_pThread.reset();
        SetRunning(false);
        m_hEndShown.Set();
    }
}

void CUpdatePicBlacklistDlg::SetRunning(bool bRunning)
{
    // While the worker fills the cache nothing may read it or change what it reads.
    m_pBtnQuery->setEnabled(!bRunning);
    m_pBtnChoose->setEnabled(!bRunning);
    m_pPageSize->setEnabled(!bRunning);
    m_pPager->setEnabled(!bRunning);
    if (bRunning) {
        // Switched off here but not on again below: OnQueryEnd decides that from the number of
        // records.
        m_pBtnUpdate->setEnabled(false);
        m_pRecordCount->setText(QStringLiteral("正在查询..."));
        m_pBusy->show();
        m_pBusy->Start();
    } else {
        m_pBusy->Stop();
        m_pBusy->hide();
    }
}

// The worker's part of a query. Clearing first means that the cache holds just this query's
// records. One transaction spans all channels, since SQLite would otherwise commit each insert
// separately.
void CUpdatePicBlacklistDlg::DoProcessBlacklistQuery()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CDeviceManager* devs = CDeviceManager::GetInstance();
    if (mgr && devs) {
        CSQLiteCache& cache = theApp.m_CacheStore;
        cache.ClearBlacklist();
        cache.BeginTransaction();
        for (int id : m_ChanIDs) {
            // A stop leaves the loop but still ends the transaction, so the records found so far
            // are kept and shown.
            if (m_hStopEvent.IsSet())
                break;
            CRgnUnitPtr unit = mgr->GetRgnUnitByID(id);
            CChannelPtr chan = unit && unit->IsChannel() ? unit->GetChannel() : CChannelPtr();
            if (!chan)
                continue;
            CDevicePtr dev = devs->GetDeviceByID(chan->GetDevID());
            if (!dev)
                continue;
            // Logs in only when there is no session yet. If that fails the ID stays negative, and
            // FindChanBlacklist returns without searching.
            if (dev->GetLoginID() < 0)
                dev->Login();
            FindChanBlacklist(dev->GetLoginID(), chan->GetDevID(), chan->GetChanIndex(), unit->GetName());
        }
        cache.EndTransaction();
    }
    // Pages, rows and buttons are the UI thread's.
    QMetaObject::invokeMethod(this, [this] { OnQueryEnd(); }, Qt::QueuedConnection);
}

void CUpdatePicBlacklistDlg::FindChanBlacklist(LONG lLoginID, const QString& strDevID, int nChanIndex,
                                               const QString& strPoint)
{
    // A copy, so that setting the channel leaves the operator's condition unchanged for the next
    // one.
    ZOLT_BLIST_FIND_COND cond = m_Cond;
    cond.lChannel = nChanIndex;
    const int32_t lFind = lLoginID < 0 ? -1 : ZOLT_FindBlackList(lLoginID, &cond);
    if (lFind == -1)
        return;
    ZOLT_BLIST_RECORD rec;
    while (!m_hStopEvent.IsSet()) {
        // Cleared for each record, so a field left unfilled cannot keep the previous person's
        // data.
        std::memset(&rec, 0, sizeof rec);
        const int32_t r = ZOLT_FindNextBlackList(lFind, &rec);
        if (r == ZOLT_FIND_SUCCESS) {
            const CBlacklistItem item = ItemOf(rec);
            if (theApp.m_CacheStore.InsertBlacklist(&item, strDevID, nChanIndex)) {
                // Counts only records that the cache took, because the paging derives its page
                // count from this total.
                const int total = ++m_nTotal;
                const QString text =
                    QStringLiteral("已查找到 %1 条记录,正在查询 '%2',请稍候...").arg(total).arg(strPoint);
                QMetaObject::invokeMethod(this, [this, text] { m_pRecordCount->setText(text); }, Qt::QueuedConnection);
            }
        } else if (r != ZOLT_FIND_WAITING) {
            break;
        }
    }
    // Reached after a stop as well as after the last record, so each opened search is closed.
    ZOLT_FindBlackListClose(lFind);
}

void CUpdatePicBlacklistDlg::OnQueryEnd()
{
    // This call was posted by the worker's last statement, so the wait is short; after it
    // IsQueryRunning gives false.
    if (m_pThread)
        m_pThread->Wait(INFINITE);
    // Must come before UpdateQueryResult, which reads the page condition set here.
    UpdatePageInfo();
    UpdateQueryResult();
    m_pRecordCount->setText(QStringLiteral("查询结束，共 %1 条记录").arg(int(m_nTotal)));
    SetRunning(false);
    m_pBtnUpdate->setEnabled(m_nTotal > 0);
    m_hEndShown.Set();
    if (m_bClosing) {
        m_bClosing = false;
        EndDialog(IDCANCEL);
    }
}

BOOL CUpdatePicBlacklistDlg::WaitWorker(DWORD ms)
{
    return !m_pThread || m_pThread->Wait(ms);
}

void CUpdatePicBlacklistDlg::UpdatePageInfo()
{
    const int nSize = m_pPageSize->currentData().toInt();
    const int total = m_nTotal;
    const int page = total > 0 ? 1 : 0;
    // Rounds up: 250 records at 100 a page give (250 + 99) / 100 = 3 pages. No records give 0
    // pages and page 0, which tells UpdateQueryResult to read nothing.
    const int count = nSize > 0 ? (total + nSize - 1) / nSize : 0;
    m_pPager->m_nPageCount = count;
    m_pPager->m_nCurPage = page;
    m_pPager->UpdatePageText();
    m_pPager->ResetPageList();
    m_PageCond.m_ChanKeys.clear();
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    for (int id : m_ChanIDs) {
        CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(id) : CRgnUnitPtr();
        CChannelPtr chan = unit && unit->IsChannel() ? unit->GetChannel() : CChannelPtr();
        if (chan)
            m_PageCond.m_ChanKeys.emplace_back(chan->GetDevID(), chan->GetChanIndex());
    }
    m_PageCond.m_nLimit = total;
    m_PageCond.m_nPageSize = nSize;
    m_PageCond.m_nPageNo = page;
}

// Only the page number changes; channels, limit and page size stay as UpdatePageInfo left them.
void CUpdatePicBlacklistDlg::OnPageChanged(int nPage)
{
    m_PageCond.m_nPageNo = nPage;
    UpdateQueryResult();
    if (QWidget* w = window())
        w->setFocus();
}

// The row's data is a CBlacklistItem pointer stored as a number. The row keeps ownership, so the
// result is valid only until ClearRows.
const CBlacklistItem* CUpdatePicBlacklistDlg::ItemAt(int nRow) const
{
    if (nRow < 0 || nRow >= m_pList->GetItemCount())
        return nullptr;
    return reinterpret_cast<const CBlacklistItem*>(m_pList->GetItemData(nRow));
}

// The items are deleted before the rows, because the rows hold the only pointers to them.
void CUpdatePicBlacklistDlg::ClearRows()
{
    if (!m_pList)
        return;
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        delete ItemAt(i);
    m_pList->DeleteAllItems();
}

void CUpdatePicBlacklistDlg::UpdateQueryResult()
{
    // Holds back repainting while up to 2000 rows are replaced.
    m_pList->setUpdatesEnabled(false);
    ClearRows();
    std::vector<CBlacklistItem*> items;
    if (m_PageCond.m_nPageNo > 0 && !theApp.m_CacheStore.GetBlacklist(m_PageCond, items)) {
        const QString text = QStringLiteral("申请黑名单数组缓冲区失败");
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
    }
    // Each item passes to its row here, so this function deletes none of them.
    for (CBlacklistItem* p : items)
        InsertBlacklistItem(p);
    m_pList->setUpdatesEnabled(true);
}

void CUpdatePicBlacklistDlg::InsertBlacklistItem(CBlacklistItem* pItem)
{
    const int row = m_pList->GetItemCount();
    // Numbers run on across pages: the first row of page 3 at 100 a page is 2 * 100 + 0 + 1 = 201.
    const int number = (m_PageCond.m_nPageNo - 1) * m_PageCond.m_nPageSize + row + 1;
    m_pList->InsertItem(row, QString::number(number));
    m_pList->SetItemData(row, reinterpret_cast<quint64>(pItem));
    RefreshBlacklistItem(row, *pItem);
}

// Fills the columns after the number, so a row can be redrawn after an edit and keep its place in
// the count.
void CUpdatePicBlacklistDlg::RefreshBlacklistItem(int nRow, const CBlacklistItem& it)
{
    m_pList->SetItemText(nRow, 1, vtext::FromGbkField(it.Name, sizeof it.Name));
    m_pList->SetItemText(nRow, 2, CUtilFunction::GetBirthDateText(it.BirthDate));
    m_pList->SetItemText(nRow, 3, CUtilFunction::GetSexText(it.Sex));
    m_pList->SetItemText(nRow, 4, CUtilFunction::GetCertTypeText(it.CertType));
    m_pList->SetItemText(nRow, 5, vtext::FromGbkField(it.CertNumber, sizeof it.CertNumber));
    m_pList->SetItemText(nRow, 6, QStringLiteral("%1 - %2").arg(CUtilFunction::GetProvinceName(it.NativePlace),
                                                               CUtilFunction::GetCityName(it.NativePlace)));
    m_pList->SetItemText(nRow, 7, CUtilFunction::GetLevelText(it.Level));
}

void CUpdatePicBlacklistDlg::UpdateSelBlacklist()
{
    const int row = m_pList->GetFirstSelectedItem();
    CBlacklistItem* item = row < 0 ? nullptr : reinterpret_cast<CBlacklistItem*>(m_pList->GetItemData(row));
    if (!item) {
        vmsgbox::Show(this, QStringLiteral("请先选择要更新的黑名单"));
        return;
    }
    CDeviceManager* devs = CDeviceManager::GetInstance();
    if (!devs)
        return;
    // Override cursors stack in Qt, so each way out from here needs its own restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString devID = vtext::FromGbkField(item->DevID, sizeof item->DevID);
    CDevicePtr dev = devs->GetDeviceByID(devID);
    if (!dev) {
        QApplication::restoreOverrideCursor();
        return;
    }
    CAddBlacklistDlg dlg(this);
    dlg.m_nUnitID = dev->GetChanIDByIndex(devID, item->ChanIndex);
    dlg.m_bEditMode = TRUE;
    // The dialog edits a copy; the row's item changes only when it closes with OK.
    dlg.m_Item = *item;
    dlg.m_bPresetPic = !m_Picture.isEmpty();
    dlg.m_PresetPic = m_Picture;
    QApplication::restoreOverrideCursor();
    if (dlg.DoModal() == IDOK) {
        *item = dlg.m_Item;
        RefreshBlacklistItem(row, *item);
    }
}

void CUpdatePicBlacklistDlg::AskClose()
{
    // Both tests are needed: the worker may have ended while its OnQueryEnd is still waiting in
    // the event queue.
    if (!IsQueryRunning() && m_hEndShown.IsSet()) {
        m_bClosing = false;
        EndDialog(IDCANCEL);
        return;
    }
    if (m_bClosing)
        return; // the end of the worker closes the dialog
    if (vmsgbox::Show(this, QStringLiteral("查询操作正在进行中，确定退出？"), QString(),
                      MB_OKCANCEL | MB_ICONQUESTION)
        != IDOK)
        return;
    m_hStopEvent.Set();
    m_bClosing = true;
}

void CUpdatePicBlacklistDlg::closeEvent(QCloseEvent* e)
{
    // The window must not close by itself, because AskClose decides and ends the dialog through
    // EndDialog.
    e->ignore();
    AskClose();
}

// Qt calls this for Escape, so that key takes the same path as the window's close button.
void CUpdatePicBlacklistDlg::reject()
{
    AskClose();
}
