/*
 * Searches match alarms on face analysis servers for the ticked points and a time range, and shows
 * them page by page with a detail view. The query button fills m_QueryCond and starts a worker,
 * which writes the records it finds into theApp.m_CacheStore and counts them in m_nFoundCount.
 * Once the worker has ended, the page reads rows back from the cache, and each row owns its alarm
 * item through its item data. The worker and the page share m_QueryCond, m_nFoundCount, m_bCancel
 * and m_hDoneEvent; the event must be reset before a worker starts and set when it is done.
 */
#include "BlistAlarmQueryDlg.h"
#include "AlarmInfo.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "Device.h"
#include "DeviceManager.h"
#include "ListCtrlEx.h"
#include "PlaceText.h"
#include "QueryProcThread.h"
#include "QuerySkin.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "SnapMatchDetailDlg.h"
#include "UIMessages.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kFaceServerType = 177;   // device type of the face analysis server

constexpr int kPicBufSize = 6400;   // the server's face pictures never exceed this

} // namespace

CBlistAlarmQueryDlg::CBlistAlarmQueryDlg()
    : CQueryPageDlg(IDD)
{
}

CBlistAlarmQueryDlg::~CBlistAlarmQueryDlg()
{
    // A worker the progress box stopped waiting for still uses this page: it is told to stop and
    // ends on its own.
    m_bCancel = 1;
    // The members the worker uses are destroyed after this destructor, so it must not go on before
    // the event is set. The wait can last as long as the device call in progress, because the
    // cancel flag is read only between points and between records.
    m_hDoneEvent.Wait(INFINITE);
    // The list does not know that its item data are heap objects, so they are freed here.
    ClearRows();
}

BOOL CBlistAlarmQueryDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    vquery::RegisterQuerySkin();
    m_pPager = new CPageCtrlDlg(this);
    SetCtrlId(m_pPager, IDC_PAGER);
    m_pPager->m_pNotify = this;
    InitCtrls();
    LoadTree();
    // Comes last because it positions the pager and the list as well as the tree, and so needs all
    // of them to exist.
    AdjustLayout();
    return TRUE;
}

void CBlistAlarmQueryDlg::InitCtrls()
{
    InitConditionCtrls();
    // Qt emits activated only for a choice made by the user, not for an index set by code, so
    // filling the box triggers no reload.
    connect(m_pPageSize, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        // The page data are refreshed before the reload, because UpdateQueryResult takes the page
        // from m_QueryCond.
        UpdatePageInfo();
        UpdateQueryResult();
    });

    m_pList = new CListCtrlEx(this);
    SetCtrlId(m_pList, IDC_LIST);
    // The order must match the COL_ enum, since cells are filled and sorted by those indexes. The
    // width of 80 given below is only a start value that AdjustListColumns replaces.
    const char* columns[] = {"序号", "报警时间", "报警地点", "相似度", "姓名", "性别", "籍贯", "证件类型", "证件号"};
    for (int i = 0; i < int(std::size(columns)); ++i)
        m_pList->InsertColumn(i, QString::fromUtf8(columns[i]), LVCFMT_CENTER, 80);
    m_pList->m_nRowPeriod = 5;
    connect(m_pList, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OpenDetail(row); });
    connect(m_pList->horizontalHeader(), &QHeaderView::sectionClicked, this, &CBlistAlarmQueryDlg::SortByColumn);

    m_pBtnQuery = new CButtonST(this);
    SetCtrlId(m_pBtnQuery, IDC_BTN_QUERY);
    m_pBtnQuery->SetBitmaps(301, 0xFF00FF, 300, 0xFF00FF);
    m_pBtnQuery->SetCaption(QStringLiteral("查询"), FALSE, TRUE, 110, 110, 0, 0, 120, 3);
    m_pBtnQuery->SizeToContent();
    connect(m_pBtnQuery, &QPushButton::clicked, this, &CBlistAlarmQueryDlg::OnBnClickedBtnQuery);
}

void CBlistAlarmQueryDlg::AdjustLayout()
{
    // Covers a layout request that arrives before the controls exist. Only the tree is tested, so
    // the other controls must have been made by the time a layout runs with a tree.
    if (!m_pTree)
        return;
    const QRect rc = rect();
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the outer edge:
    // 800 pixels from 0 give right() 799 and r 800.
    const int l = rc.left(), t = rc.top(), r = rc.right() + 1, b = rc.bottom() + 1;
    m_pTreeTitle->setGeometry(l, t, 250, 29);
    // The tree fills what the 29 pixel title and the 130 pixel time panel leave: a height of 600
    // gives 600 - 130 - 29 = 441. The max keeps the height from going negative in a very small
    // window.
    m_pTree->setGeometry(l, t + 29, 250, std::max(0, b - 130 - (t + 29)));
    m_pTimePanel->setGeometry(l, b - 130, 250, 130);
    m_pStartLabel->setGeometry(l + 8, b - 118, 62, 18);
    m_pEndLabel->setGeometry(l + 8, b - 88, 62, 22);
    m_pStart->move(l + 74, b - 118);
    m_pEnd->move(l + 74, b - 88);
    m_pBtnQuery->setGeometry(l + 4, b - 44, 246, 40);

    // 254 is the 250 pixel tree column plus a gap of 4.
    m_pListTitle->setGeometry(l + 254, t, std::max(0, r - l - 254), 29);
    m_pList->setGeometry(l + 254, t + 29, std::max(0, r - l - 254), std::max(0, b - 27 - (t + 29)));
    AdjustListColumns();

    m_pPageStrip->setGeometry(l + 254, b - 27, std::max(0, r - l - 254), 27);
    m_pRecordCount->setGeometry(l + 258, b - 27, 140, 27);
    m_pPageSizeLabel->setGeometry(l + 414, b - 27, 87, 27);
    m_pPageSize->setGeometry(l + 501, b - 24, 100, 20);
    m_pPager->setGeometry(r - 304, b - 27, 300, 27);
    m_pPager->AdjustLayout();
}

void CBlistAlarmQueryDlg::AdjustListColumns()
{
    // One unit is a twentieth of the list's width and at least 1. A page 1254 wide gives u = 50,
    // and the columns add up to 19.5 units, or 975 of the 1000 pixels, so they fit without
    // sideways scrolling.
    const int u = std::max(1, (width() - 254) / 20);
    const int widths[] = {2 * u, 3 * u, 3 * u, u, 2 * u, u, 3 * u, 3 * u / 2, 3 * u};
    m_pList->setUpdatesEnabled(false);
    for (int i = 0; i < int(std::size(widths)); ++i)
        m_pList->SetColumnWidth(i, widths[i] & 0xFFFF);
    m_pList->setUpdatesEnabled(true);
}

void CBlistAlarmQueryDlg::OnShowWindow(BOOL bShow)
{
    if (bShow)
        AdjustLayout();
}

LRESULT CBlistAlarmQueryDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_RES_CHANGED:
        LoadTree();
        return 0;
    // The sender passes its own record in lParam; it is filled in place, and the result 1 tells
    // that it was.
    case WM_GET_ADJACENT_ALARM:
        return OnGetAdjacentAlarm(int(wParam), reinterpret_cast<CSnapMatchAlarmInfo*>(lParam));
    default:
        return CChildPageDlg::OnMessage(msg, wParam, lParam);
    }
}

// ---- the query --------------------------------------------------------------------------------

void CBlistAlarmQueryDlg::OnBnClickedBtnQuery()
{
    // A cancelled worker may still be running. A new query would clear m_bCancel and overwrite the
    // condition under it, so it is refused until that worker has ended.
    if (IsWorkerEnding()) {
        vmsgbox::Show(this, QString::fromUtf8(CWorkerEndWait::kEndingText));
        return;
    }
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_BLIST_ALARM_QUERY))
        return;
    double dtStart = 0.0, dtEnd = 0.0;
    if (!GetTimeRange(dtStart, dtEnd, QStringLiteral("黑名单报警信息查询失败(失败原因:开始时间大于结束时间)")))
        return;
    ResetState();
    m_nFoundCount = 0;
    m_bCancel = 0;

    // The ticks are read here on the page's own thread; the worker gets them through m_QueryCond
    // and does not touch the tree.
    const std::vector<std::pair<QString, int>> keys = GetCheckedChanKeys();
    m_QueryCond.m_dtStart = dtStart;
    m_QueryCond.m_dtEnd = dtEnd;
    m_QueryCond.m_ChanKeys = keys;
    if (keys.empty()) {
        vmsgbox::Show(this, QStringLiteral("请选择要查询的通道节点"));
        return;
    }

    // Must precede DoModal, which starts the worker: a reset made later could wipe out the signal
    // of a worker that finishes quickly.
    m_hDoneEvent.Reset();
    CProgressDlg dlg(this);
    dlg.m_pStateNotify = this;
    dlg.m_pfnThreadProc = &BListAlarmQueryProcThread;
    dlg.m_pThreadParam = this;
    if (dlg.DoModal() == CProgressDlg::kStartFailed) {
        // No worker exists to set the event in this case, and without it the destructor would wait
        // forever.
        m_hDoneEvent.Set();
        const QString text = QStringLiteral("黑名单报警信息查询失败(失败原因:创建查询线程失败)");
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
    }
    // The cache is read once the worker has ended.
    m_pEndWait->Then([this] { ShowQueryEnd(); });
}

void CBlistAlarmQueryDlg::ShowQueryEnd()
{
    // The number of stored records becomes the limit of the condition before the pager and the
    // list are refreshed from it.
    m_QueryCond.m_nLimit = m_nFoundCount;
    m_pRecordCount->setText(QStringLiteral("查询结束,共%1条记录").arg(m_nFoundCount));
    UpdatePageInfo();
    UpdateQueryResult();
    ShowEndBox(QStringLiteral("黑名单报警信息查询结束，共0项纪录"));
}

void CBlistAlarmQueryDlg::OnProcessEnd()
{
    m_pRecordCount->setText(QStringLiteral("黑名单报警查询结束, 共 %1 项").arg(m_pList->GetItemCount()));
}

// Runs on the worker thread. It takes the points one after another, logs in where needed, opens a
// search, and copies its records into the cache. A point that fails is noted and skipped, so the
// others are still searched.
void CBlistAlarmQueryDlg::DoProcessBlistAlarmQuery()
{
    CDeviceManager* pDevMgr = CDeviceManager::GetInstance();
    CRgnUnitManager* pRgnMgr = CRgnUnitManager::GetInstance();
    if (!pDevMgr || !pRgnMgr) {
        // This early exit has to set the event too, as the destructor waits for it without a time
        // limit.
        m_hDoneEvent.Set();
        return;
    }
    CSQLiteCache& cache = theApp.m_CacheStore;
    // Emptied once per query, before the first point, so that the results of all points gather in
    // it and none of an earlier query remain.
    cache.ClearSnapMatchAlarm();

    // The worker's own copy of the points: the page may build its next condition while this
    // worker ends.
    const std::vector<std::pair<QString, int>> keys = m_QueryCond.m_ChanKeys;
    // Shared by all searches: the time range is set once here, and only the channel changes from
    // point to point.
    ZOLT_FACE_MATCH_FIND_COND cond;
    std::memset(&cond, 0, sizeof cond);
    cond.struStartTime = CUtilFunction::OleTimeToSDKTime(m_QueryCond.m_dtStart);
    cond.struStopTime = CUtilFunction::OleTimeToSDKTime(m_QueryCond.m_dtEnd);
    ZOLT_FACE_MATCH_ALARM rec;
    std::memset(&rec, 0, sizeof rec);
    // Counts over the whole query and is not reset per point: after 3 records from one point and 2
    // from the next, the status line says 5.
    int nStored = 0;

    for (const auto& [strDevID, nChanIndex] : keys) {
        // Once stopped no further point is logged in to or searched.
        if (m_bCancel)
            break;
        CDevicePtr pDevice = pDevMgr->GetDeviceByID(strDevID);
        if (!pDevice)
            continue;
        if (pDevice->GetDevType() != kFaceServerType) {
            // A capture camera keeps no match alarms: it is not searched, which is no failure of
            // the query, so it is only said in the box's line and logged.
            const QString text = QStringLiteral("%1:%2 非人脸分析仪设备，查询失败").arg(pDevice->GetDevIP()).arg(pDevice->GetDevPort());
            SetState(nullptr, &text);
            XLOG(LOG_MESSAGE, text);
            continue;
        }
        const CQueryPoint point = BeginPoint(*pDevice, nChanIndex);
        // Only -1 leads to a login attempt. The ID is read again afterwards, and any value still
        // below zero counts as offline.
        if (pDevice->GetLoginID() == -1)
            pDevice->Login();
        const LONG lLogin = pDevice->GetLoginID();
        if (lLogin < 0) {
            NoteFailure(QStringLiteral("黑名单报警查询失败(失败原因:设备 %1不在线)").arg(pDevice->GetDevName()), point);
            continue;
        }
        cond.lChannel = nChanIndex;
        const int32_t lFind = ZOLT_FindFaceMatchAlarm(lLogin, &cond);
        // A search that did not open has neither a transaction nor a handle to close, so the loop
        // goes on before either cleanup call is needed.
        if (lFind == -1) {
            NoteCallFailure(QStringLiteral("黑名单报警查询失败(失败原因:%1)"), point);
            continue;
        }
        // One transaction per point; none is held across the progress box's bound, as the
        // search of a point ends at the next record once the cancel flag is set.
        cache.BeginTransaction();
        while (!m_bCancel) {
            // Each call yields one result: a record is stored, a waiting reply leads to another
            // call, and any other value ends the point.
            const int32_t r = ZOLT_FindNextFaceMatchAlarm(lFind, &rec);
            if (r == ZOLT_FIND_SUCCESS) {
                CMatchAlarmRecord a;
                a.m_dtAlarmTime = CUtilFunction::PackedTimeToOleTime(rec.dwAbsTime);
                a.m_strDevID = strDevID;
                a.m_nChannel = nChanIndex;
                a.m_fSimilarity = rec.fSimilarity;
                a.m_dwSnapFacePicID = rec.dwSnapFacePicID;
                // The register number is kept both as the register ID and as the blacklist ID; the
                // picture request in GetSnapMatchAlarmNode sends a blacklist ID.
                a.m_nRegisterID = int(rec.dwRegisterID);
                a.m_dwBlackListID = rec.dwRegisterID;
                a.m_nGroupNo = int(rec.dwGroupNo);
                a.m_byListType = rec.byListType;
                a.m_dwBlackListPicID = rec.dwBlackListPicID;
                const ZOLT_PERSON_INFO& p = rec.struPerson;
                a.m_bySex = p.bySex;
                a.m_byCertType = p.byCertificateType;
                // Sized by the record's array here and by the SDK's array when
                // GetSnapMatchAlarmNode copies back, so the two must have equal sizes or one of
                // the copies reads too far. The same holds for the name and the certificate
                // number.
                std::memcpy(a.m_szBirthDate, p.sBirthDate, sizeof a.m_szBirthDate);
                std::memcpy(a.m_szName, p.sName, sizeof a.m_szName);
                // The order of nationality, province, city and county is a fixed agreement with
                // GetSnapMatchAlarmNode, which reads the four slots back by index.
                a.m_wPlace[0] = p.byNationality;
                a.m_wPlace[1] = p.byProvince;
                a.m_wPlace[2] = p.byCity;
                a.m_wPlace[3] = p.byCounty;
                std::memcpy(a.m_szCertNumber, p.sCertificateNumber, sizeof a.m_szCertNumber);
                // Only a record that was stored is counted, so m_nFoundCount matches the inserts
                // that succeeded. A failed insert is logged and the search goes on.
                if (cache.InsertSnapMatchAlarm(&a, strDevID, nChanIndex)) {
                    ++m_nFoundCount;
                    ++nStored;
                    const QString text = QStringLiteral("已查询到 %1 项").arg(nStored);
                    SetState(nullptr, &text);
                } else {
                    XLOG(LOG_ERROR, QStringLiteral("%1 黑名单报警信息存储失败").arg(point.name));
                }
            } else if (r == ZOLT_FIND_WAITING) {
                XLOG(LOG_MESSAGE, QStringLiteral("%1 - 服务器正在查找，请稍后...").arg(point.name));
                const QString text = QStringLiteral("服务器正在查找，请稍后...");
                SetState(nullptr, &text);
            } else if (r == ZOLT_FIND_EXCEPTION) {
                // The records broke off: the point was not read to its end.
                NoteCallFailure(QStringLiteral("黑名单报警查询失败(失败原因:%1)"), point);
                break;
            } else {
                XLOG(LOG_MESSAGE, QStringLiteral("%1 - 黑名单报警查询结束, 共 %2 项").arg(point.name, QString::number(nStored)));
                const QString text = QStringLiteral("黑名单报警查询结束, 共 %1 项").arg(nStored);
                SetState(nullptr, &text);
                break;
            }
        }
        // Reached from the normal end, the exception and a cancel alike, so that every search that
        // was opened gets its transaction ended and its handle closed.
        cache.EndTransaction();
        ZOLT_FindFaceMatchAlarmClose(lFind);
    }
    // Has to stay the last statement: the destructor may continue as soon as the event is set, so
    // no member may be touched after it.
    m_hDoneEvent.Set();
}

// ---- pages ------------------------------------------------------------------------------------

void CBlistAlarmQueryDlg::OnPageChanged(int nPage)
{
    // Pages count from 1; with 0 UpdateQueryResult leaves the list empty.
    m_QueryCond.m_nPageNo = nPage;
    UpdateQueryResult();
}

void CBlistAlarmQueryDlg::ClearRows()
{
    // The destructor also calls this for a page whose Create never got as far as making the list.
    if (!m_pList)
        return;
    // The items can be reached only through the rows, so they are deleted before the rows go.
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        delete ItemOfRow(i);
    m_pList->DeleteAllItems();
}

CSnapMatchAlarmItem* CBlistAlarmQueryDlg::ItemOfRow(int nRow) const
{
    // Callers may pass a row that does not exist; GetSnapMatchAlarmNode then gets null and returns
    // FALSE.
    if (nRow < 0 || nRow >= m_pList->GetItemCount())
        return nullptr;
    return reinterpret_cast<CSnapMatchAlarmItem*>(m_pList->GetItemData(nRow));
}

void CBlistAlarmQueryDlg::UpdateQueryResult()
{
    m_pList->setUpdatesEnabled(false);
    ClearRows();
    std::vector<CSnapMatchAlarmItem*> items;
    // The cache hands out heap items, and InsertAlarmItem passes each one to its row, which keeps
    // it until ClearRows.
    if (m_QueryCond.m_nPageNo > 0 && theApp.m_CacheStore.GetSnapMatchAlarm(m_QueryCond, items)) {
        for (CSnapMatchAlarmItem* p : items)
            InsertAlarmItem(p);
    }
    m_pList->setUpdatesEnabled(true);
}

void CBlistAlarmQueryDlg::InsertAlarmItem(CSnapMatchAlarmItem* pItem)
{
    const int row = m_pList->GetItemCount();
    // Numbers run on across pages: with 50 rows a page, the first row of page 2 gets (2 - 1) * 50
    // + 0 + 1 = 51, shown as 00000051.
    const int serial = (m_QueryCond.m_nPageNo - 1) * m_QueryCond.m_nPageSize + row + 1;
    m_pList->InsertItem(row, QStringLiteral("%1").arg(serial, 8, 10, QLatin1Char('0')));
    m_pList->SetItemText(row, COL_TIME, vplace::TimeText(pItem->m_dtAlarmTime));
    m_pList->SetItemText(row, COL_PLACE, vplace::PlaceOf(pItem->m_strDevID, pItem->m_nChanIndex));
    m_pList->SetItemText(row, COL_SIMILARITY, QString::asprintf("%.03f", double(pItem->m_fSimilarity)));
    m_pList->SetItemText(row, COL_NAME, pItem->m_strName);
    m_pList->SetItemText(row, COL_SEX, CUtilFunction::GetSexText(pItem->m_bySex));
    m_pList->SetItemText(row, COL_PLACE_OF_BIRTH,
                         QStringLiteral("%1 - %2")
                             .arg(CUtilFunction::GetProvinceName(pItem->m_nNativePlace),
                                  CUtilFunction::GetCityName(pItem->m_nNativePlace)));
    m_pList->SetItemText(row, COL_CERT_TYPE, CUtilFunction::GetCertTypeText(pItem->m_byCertificateType));
    m_pList->SetItemText(row, COL_CERT_NUMBER, pItem->m_strCertificateNumber);
    // From here the row owns the item.
    m_pList->SetItemData(row, reinterpret_cast<quint64>(pItem));
}

// Sorts the rows on display, not the cache. A second click on the same column reverses the order,
// and another column starts ascending. Rows are copied out with their texts and item pointers,
// sorted, and put back.
void CBlistAlarmQueryDlg::SortByColumn(int nCol)
{
    if (nCol == m_nSortColumn) {
        m_bSortAscending = !m_bSortAscending;
    } else {
        m_nSortColumn = nCol;
        m_bSortAscending = 1;
    }
    const int n = m_pList->GetItemCount();
    struct Row {
        CSnapMatchAlarmItem* item;
        QStringList texts;
    };
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
        Row r{ItemOfRow(i), {}};
        for (int c = 0; c < m_pList->GetColumnCount(); ++c)
            r.texts << m_pList->GetItemText(i, c);
        rows.push_back(r);
    }
    // Earlier (smaller) first; swapped when descending. The serial column has no key.
    auto less = [nCol](const Row& a, const Row& b) {
        // Time and similarity compare the stored values; the other columns compare the text shown.
        // Serial treats all rows as equal, so the stable sort leaves them where they are.
        switch (nCol) {
        case COL_TIME: return a.item->m_dtAlarmTime < b.item->m_dtAlarmTime;
        case COL_SIMILARITY: return a.item->m_fSimilarity < b.item->m_fSimilarity;
        case COL_SERIAL: return false;
        default: return a.texts.value(nCol) < b.texts.value(nCol);
        }
    };
    // Descending swaps the arguments instead of reversing the result, so rows with equal keys keep
    // their order in both directions.
    if (m_bSortAscending)
        std::stable_sort(rows.begin(), rows.end(), less);
    else
        std::stable_sort(rows.begin(), rows.end(), [&less](const Row& a, const Row& b) { return less(b, a); });
    m_pList->setUpdatesEnabled(false);
    // Not ClearRows: the items are still held in rows and are attached to the new rows below, so
    // deleting them would leave dangling pointers.
    m_pList->DeleteAllItems();
    for (int i = 0; i < int(rows.size()); ++i) {
        // The serial text moves with its row and is not numbered afresh.
        m_pList->InsertItem(i, rows[i].texts.value(0));
        for (int c = 1; c < rows[i].texts.size(); ++c)
            m_pList->SetItemText(i, c, rows[i].texts[c]);
        m_pList->SetItemData(i, reinterpret_cast<quint64>(rows[i].item));
    }
    m_pList->setUpdatesEnabled(true);
}

// ---- the detail -------------------------------------------------------------------------------

BOOL CBlistAlarmQueryDlg::GetSnapMatchAlarmNode(const CSnapMatchAlarmItem* pItem, CSnapMatchAlarmInfo* pRecord)
{
    if (!pItem || !pRecord)
        return FALSE;
    // Stays empty as long as all goes well. Each failure from here on writes its cause and falls
    // through to the single log entry and message box at the end.
    QString reason;
    CDevicePtr pDevice = CDeviceManager::GetInstance() ? CDeviceManager::GetInstance()->GetDeviceByID(pItem->m_strDevID)
                                                       : CDevicePtr();
    CMatchAlarmRecord rec;
    if (!pDevice) {
        reason = QStringLiteral("获取设备信息错误");
    } else {
        if (pDevice->GetLoginID() == -1)
            pDevice->Login();
        if (pDevice->GetLoginID() < 0)
            reason = QStringLiteral("设备不在线");
        else if (!theApp.m_CacheStore.GetSnapMatchAlarmByID(pItem->m_nAlarmID, &rec))
            reason = QStringLiteral("读取报警信息错误");
    }
    if (reason.isEmpty()) {
        // The nothrow form gives null when memory runs out, which becomes a reason like the others
        // instead of an exception.
        std::unique_ptr<BYTE[]> snap(new (std::nothrow) BYTE[kPicBufSize]);
        std::unique_ptr<BYTE[]> listed(new (std::nothrow) BYTE[kPicBufSize]);
        if (!snap || !listed) {
            reason = QStringLiteral("分配缓冲区发生错误");
        } else {
            ZOLT_FACE_MATCH_PIC_COND pc;
            std::memset(&pc, 0, sizeof pc);
            pc.dwSize = sizeof pc;
            pc.dwSnapFacePicID = pItem->m_dwSnapFacePicID;
            pc.dwBlackListID = pItem->m_dwBlackListID;
            pc.dwBlackListPicID = pItem->m_dwBlackListPicID;
            ZOLT_FACE_MATCH_PIC pic;
            std::memset(&pic, 0, sizeof pic);
            // The lengths go in as the buffer capacities and are read after the call as the
            // picture sizes, which is why they are checked against 6400 before use.
            pic.dwSnapPicLen = kPicBufSize;
            pic.dwBlackListPicLen = kPicBufSize;
            pic.pSnapPicBuffer = snap.get();
            pic.pBlackListPicBuffer = listed.get();
            if (!ZOLT_GetFaceMatchPic(pDevice->GetLoginID(), &pc, &pic)) {
                reason = QStringLiteral("查找报警图片错误，%1").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
            } else if (pic.dwSnapPicLen > kPicBufSize || pic.dwBlackListPicLen > kPicBufSize) {
                // Never more than the buffers hold.
                reason = QStringLiteral("查找报警图片错误，%1").arg(QStringLiteral("图片长度超出缓冲区"));
            } else {
                // The caller's record is written only from here on, after every check has passed,
                // so a failed fetch leaves it as it was.
                pRecord->m_nAlarmID = rec.m_nAlarmID;
                pRecord->m_strDevID = rec.m_strDevID;
                pRecord->m_nChannel = rec.m_nChannel;
                pRecord->m_dtAlarmTime = rec.m_dtAlarmTime;
                pRecord->m_fSimilarity = rec.m_fSimilarity;
                pRecord->m_nRegisterID = rec.m_nRegisterID;
                pRecord->m_nGroupNo = rec.m_nGroupNo;
                pRecord->m_byListType = rec.m_byListType;
                pRecord->m_dwSnapFacePicID = rec.m_dwSnapFacePicID;
                pRecord->m_dwBlacklistPicID = rec.m_dwBlackListPicID;
                pRecord->m_dwBlacklistID = rec.m_dwBlackListID;
                ZOLT_PERSON_INFO& p = pRecord->m_PersonInfo;
                std::memset(&p, 0, sizeof p);
                p.bySex = rec.m_bySex;
                p.byCertificateType = rec.m_byCertType;
                std::memcpy(p.sBirthDate, rec.m_szBirthDate, sizeof p.sBirthDate);
                std::memcpy(p.sName, rec.m_szName, sizeof p.sName);
                p.byNationality = BYTE(rec.m_wPlace[0]);
                p.byProvince = BYTE(rec.m_wPlace[1]);
                p.byCity = BYTE(rec.m_wPlace[2]);
                p.byCounty = BYTE(rec.m_wPlace[3]);
                std::memcpy(p.sCertificateNumber, rec.m_szCertNumber, sizeof p.sCertificateNumber);
                // Both buffers are freed when this method returns, so the pointers passed here are
                // valid only during these calls.
                pRecord->SetSnapPicture(snap.get(), pic.dwSnapPicLen);
                pRecord->SetBlacklistPicture(listed.get(), pic.dwBlackListPicLen);
                return TRUE;
            }
        }
    }
    const QString text = QStringLiteral("查看报警详情失败(失败原因:%1)").arg(reason);
    XLOG(LOG_EXCEPTION, text);
    vmsgbox::Show(this, text);
    return FALSE;
}

LRESULT CBlistAlarmQueryDlg::OnGetAdjacentAlarm(int nWhich, CSnapMatchAlarmInfo* pRecord)
{
    const int n = m_pList->GetItemCount();
    const int s = m_pList->GetFirstSelectedItem();
    int target = nWhich == 0 ? s - 1 : nWhich == 2 ? s + 1 : s;
    // At either end the same row is taken again: with 10 rows, next from row 9 gives 10, clamped
    // to 9, and previous from row 0 gives -1, clamped to 0. An empty list gives 0, which the test
    // of n below catches.
    target = std::clamp(target, 0, std::max(0, n - 1));
    if (s >= 0)
        m_pList->SelectItem(s, false);
    if (n == 0 || !GetSnapMatchAlarmNode(ItemOfRow(target), pRecord))
        return 0;
    // The serial text exists only in the list, so it is added here rather than by
    // GetSnapMatchAlarmNode.
    pRecord->m_strDisplayText = m_pList->GetItemText(target, COL_SERIAL);
    m_pList->SelectItem(target);
    m_pList->EnsureVisible(target);
    return 1;
}

void CBlistAlarmQueryDlg::OpenDetail(int nRow)
{
    std::unique_ptr<CSnapMatchAlarmInfo> pInfo(new (std::nothrow) CSnapMatchAlarmInfo);
    if (!pInfo) {
        vmsgbox::Show(this, QStringLiteral("分配缓冲区失败"));
        return;
    }
    // The cause has already been shown to the operator by the call itself.
    if (!GetSnapMatchAlarmNode(ItemOfRow(nRow), pInfo.get()))
        return;
    pInfo->m_strDisplayText = m_pList->GetItemText(nRow, COL_SERIAL);
    // The selection is the position from which OnGetAdjacentAlarm counts to the previous or next
    // row.
    m_pList->SelectItem(nRow);
    CSnapMatchDetailDlg dlg(this);
    dlg.m_hOwner = GetSafeHwnd();
    // Ownership stays with pInfo, which outlives the modal dialog.
    dlg.m_pAlarmInfo = pInfo.get();
    dlg.DoModal();
}
