/*
 * Searches for face captures of the checked channels within a time range and shows them as
 * thumbnails, one page at a time. The query button fills m_QueryCond and starts a worker behind a
 * progress box; the worker walks the channels, copies what it finds into the local cache and
 * counts it in m_nFoundCount. Once the worker has ended, the page reads the cache back through the
 * same condition, and paging repeats only that read. The two threads meet in m_bCancel, which asks
 * the worker to stop, and m_hDoneEvent, which says it has let go of the page.
 */
#include "FaceSnapQueryDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "Device.h"
#include "DeviceManager.h"
#include "FaceHitCmd.h"
#include "ImageViewerDlg.h"
#include "PlaceText.h"
#include "QueryProcThread.h"
#include "QuerySkin.h"
#include "RgnUnitManager.h"
#include "UIMessages.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include "ThumbIcon.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/picture.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstring>

namespace {

constexpr int kFaceServerType = 177;   // device type of the face analysis server

// Each list row keeps a CFaceSnapItem pointer under this role, stored as a quintptr. Qt sees only
// a number, so removing a row does not free the object; ClearItems does that.
constexpr int kItemRole = Qt::UserRole + 1;

} // namespace

CFaceSnapQueryDlg::CFaceSnapQueryDlg()
    : CQueryPageDlg(IDD)
{
}

CFaceSnapQueryDlg::~CFaceSnapQueryDlg()
{
    // A worker the progress box stopped waiting for still uses this page: it is told to stop and
    // ends on its own.
    m_bCancel = 1;
    // The wait has no timeout, so every way out of a started query has to set the event: both
    // returns of the worker, and the button handler when no thread could be started.
    m_hDoneEvent.Wait(INFINITE);
    // The list widget frees its own rows when it is destroyed, but not the capture objects they
    // point to.
    ClearItems();
}

BOOL CFaceSnapQueryDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    vquery::RegisterQuerySkin();
    m_pPager = new CPageCtrlDlg(this);
    SetCtrlId(m_pPager, IDC_PAGER);
    m_pPager->m_pNotify = this;
    InitCtrls();
    LoadTree();
    // Comes last because the layout uses the pager, the list and the query button without checking
    // them for null; it tests only the tree.
    AdjustLayout();
    return TRUE;
}

void CFaceSnapQueryDlg::InitCtrls()
{
    InitConditionCtrls();
    // activated fires for a choice made by the user, not when code changes the index, so filling
    // the box does not reload the list.
    connect(m_pPageSize, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        UpdatePageInfo();
        UpdateQueryResult();
    });

    // Thumbnails 100 x 100 in cells of 125 x 130, captioned with the capture time.
    m_pList = new QListWidget(this);
    SetCtrlId(m_pList, IDC_LIST);
    m_pList->setViewMode(QListView::IconMode);
    m_pList->setIconSize(QSize(kThumbWidth, kThumbHeight));
    m_pList->setGridSize(QSize(125, 130));
    // The capture time under a thumbnail takes two lines (day, then time) rather than being cut.
    m_pList->setWordWrap(true);
    m_pList->setTextElideMode(Qt::ElideNone);
    m_pList->setResizeMode(QListView::Adjust);
    // Icon mode lets items be dragged freely by default; static movement keeps the thumbnails in
    // their time order on the grid.
    m_pList->setMovement(QListView::Static);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tooltip events for the rows arrive at the viewport, not at the list itself, so the filter
    // has to sit there.
    m_pList->viewport()->installEventFilter(this);
    QPalette lp = m_pList->palette();
    lp.setColor(QPalette::Base, QColor(0xF3, 0xF5, 0xF6));
    m_pList->setPalette(lp);
    connect(m_pList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ShowPicByFaceIndex(m_pList->row(item)); });
    // For a scroll area this position is in viewport coordinates, which is why it suits itemAt
    // directly and is mapped through the viewport. A click beside the thumbnails passes row -1.
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = m_pList->itemAt(pos);
        if (QMenu* menu = PrepareMenu(item ? m_pList->row(item) : -1))
            menu->popup(m_pList->viewport()->mapToGlobal(pos));
    });

    m_pBtnQuery = new CButtonST(this);
    SetCtrlId(m_pBtnQuery, IDC_BTN_QUERY);
    m_pBtnQuery->SetBitmaps(301, 0xFF00FF, 300, 0xFF00FF);
    m_pBtnQuery->SetCaption(QStringLiteral("查询"), FALSE, TRUE, 110, 110, 0, 0, 120, 3);
    m_pBtnQuery->SizeToContent();
    connect(m_pBtnQuery, &QPushButton::clicked, this, &CFaceSnapQueryDlg::OnBnClickedBtnQuery);
}

void CFaceSnapQueryDlg::AdjustLayout()
{
    // The layout may be asked for before the controls exist; the tree stands for all of them here.
    if (!m_pTree)
        return;
    const QRect rc = rect();
    // QRect's right and bottom are the last pixel inside, so 1 is added to get the outer edge: a
    // page 1000 wide has right() 999 and r 1000, leaving the list 1000 - 254 = 746.
    const int l = rc.left(), t = rc.top(), r = rc.right() + 1, b = rc.bottom() + 1;
    m_pTreeTitle->setGeometry(l, t, 250, 29);
    // A low page would give a negative height: with b at 150 and t at 0 it is 150 - 130 - 29 = -9,
    // which becomes 0.
    m_pTree->setGeometry(l, t + 29, 250, std::max(0, b - 130 - (t + 29)));
    m_pTimePanel->setGeometry(l, b - 130, 250, 130);
    m_pStartLabel->setGeometry(l + 8, b - 118, 62, 18);
    m_pEndLabel->setGeometry(l + 8, b - 88, 62, 22);
    m_pStart->move(l + 74, b - 118);
    m_pEnd->move(l + 74, b - 88);
    m_pBtnQuery->setGeometry(l + 4, b - 44, 246, 40);
    m_pListTitle->setGeometry(l + 254, t, std::max(0, r - l - 254), 29);
    m_pList->setGeometry(l + 254, t + 29, std::max(0, r - l - 254), std::max(0, b - 27 - (t + 29)));
    SortItems();
    m_pPageStrip->setGeometry(l + 254, b - 27, std::max(0, r - l - 254), 27);
    m_pRecordCount->setGeometry(l + 258, b - 27, 140, 27);
    m_pPageSizeLabel->setGeometry(l + 414, b - 27, 87, 27);
    m_pPageSize->setGeometry(l + 501, b - 24, 100, 20);
    m_pPager->setGeometry(r - 304, b - 27, 300, 27);
    m_pPager->AdjustLayout();
}

// Takes every row out, sorts the pointers and puts the same rows back, so nothing is allocated or
// freed and the capture objects stay attached. Callers must not count on the current row or the
// selection surviving this.
void CFaceSnapQueryDlg::SortItems()
{
    // Newer captures first (a stable order for equal times).
    std::vector<QListWidgetItem*> items;
    while (m_pList->count() > 0)
        items.push_back(m_pList->takeItem(0));
    std::stable_sort(items.begin(), items.end(), [](QListWidgetItem* a, QListWidgetItem* b) {
        auto* ia = reinterpret_cast<CFaceSnapItem*>(a->data(kItemRole).value<quintptr>());
        auto* ib = reinterpret_cast<CFaceSnapItem*>(b->data(kItemRole).value<quintptr>());
        return ia && ib && ia->m_dtAlarmTime > ib->m_dtAlarmTime;
    });
    for (QListWidgetItem* it : items)
        m_pList->addItem(it);
}

void CFaceSnapQueryDlg::OnShowWindow(BOOL bShow)
{
    if (bShow)
        AdjustLayout();
}

bool CFaceSnapQueryDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (m_pList && watched == m_pList->viewport() && e->type() == QEvent::ToolTip) {
        vfacehit::ShowItemTip(m_pList, e, [this](int row) { return ItemTipText(row); });
        // Reporting the event as handled keeps Qt from showing its own tooltip as well.
        return true;
    }
    return CQueryPageDlg::eventFilter(watched, e);
}

LRESULT CFaceSnapQueryDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_RES_CHANGED:
        LoadTree();
        return 0;
    case WM_GET_ADJACENT_PIC:
        // lParam is the address of a structure the handler fills in, so it must stay valid until
        // the message has been handled.
        return OnGetAdjacentPic(int(wParam), reinterpret_cast<CViewerPicInfo*>(lParam));
    default:
        return CChildPageDlg::OnMessage(msg, wParam, lParam);
    }
}

// ---- the query --------------------------------------------------------------------------------

void CFaceSnapQueryDlg::OnProcessEnd()
{
    m_pRecordCount->setText(QStringLiteral("人脸查询结束, 共 %1 项").arg(m_pList->count()));
}

void CFaceSnapQueryDlg::OnBnClickedBtnQuery()
{
    // Has to come before m_bCancel is cleared below: a stopped worker that has not yet ended would
    // see the flag at 0 and carry on searching.
    if (IsWorkerEnding()) {
        vmsgbox::Show(this, QString::fromUtf8(CWorkerEndWait::kEndingText));
        return;
    }
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_FACE_SNAP_QUERY))
        return;
    double dtStart = 0.0, dtEnd = 0.0;
    if (!GetTimeRange(dtStart, dtEnd, QStringLiteral("人脸抓拍查询失败(失败原因:开始时间大于结束时间)")))
        return;
    ResetState();
    m_nFoundCount = 0;
    m_bCancel = 0;

    const std::vector<std::pair<QString, int>> keys = GetCheckedChanKeys();
    if (keys.empty()) {
        vmsgbox::Show(this, QStringLiteral("请选择要查询的通道节点"));
        return;
    }
    m_QueryCond.m_dtStart = dtStart;
    m_QueryCond.m_dtEnd = dtEnd;
    m_QueryCond.m_ChanKeys = keys;

    // Reset before the thread starts. Done afterwards, it could wipe out the signal of a worker
    // that finished at once, and the destructor would wait forever.
    m_hDoneEvent.Reset();
    CProgressDlg dlg(this);
    dlg.m_pStateNotify = this;
    dlg.m_pfnThreadProc = &FaceSnapQueryProcThread;
    dlg.m_pThreadParam = this;
    if (dlg.DoModal() == CProgressDlg::kStartFailed) {
        // No worker exists to signal the end, so the event is set here to keep the destructor from
        // blocking.
        m_hDoneEvent.Set();
        const QString text = QStringLiteral("人脸抓拍查询失败（失败原因:创建查询线程失败)");
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
    }
    // The cache is read once the worker has ended.
    m_pEndWait->Then([this] { ShowQueryEnd(); });
}

void CFaceSnapQueryDlg::ShowQueryEnd()
{
    // The total goes into the condition first, because UpdateQueryResult hands m_QueryCond to the
    // cache when it reads the page.
    m_QueryCond.m_nLimit = m_nFoundCount;
    m_pRecordCount->setText(QStringLiteral("查询结束，共%1条记录").arg(m_nFoundCount));
    ShowEndBox(QStringLiteral("人脸抓拍查询结束,共0项纪录"));
    UpdatePageInfo();
    UpdateQueryResult();
}

// Runs on the worker thread. Captures of an analysis server are fetched record by record over the
// network; other devices are answered from the client's own store. A failing point is noted and
// the next one tried, and after a cancel the captures found so far stay in the cache.
void CFaceSnapQueryDlg::DoProcessFaceSnapQuery()
{
    CDeviceManager* pDevMgr = CDeviceManager::GetInstance();
    CRgnUnitManager* pRgnMgr = CRgnUnitManager::GetInstance();
    if (!pDevMgr || !pRgnMgr) {
        // The event must be set on this early return too, as on any return added later.
        m_hDoneEvent.Set();
        return;
    }
    CSQLiteCache& cache = theApp.m_CacheStore;
    cache.ClearFaceSnapAlarm();
    // One transaction for the run; once the cancel flag is set every search ends at its next
    // record, so it is never held past the progress box's bound.
    cache.BeginTransaction();
    // The worker's own copy of the condition: the page may build its next one while this worker
    // ends.
    const std::vector<std::pair<QString, int>> keys = m_QueryCond.m_ChanKeys;
    const double dtStart = m_QueryCond.m_dtStart;
    const double dtEnd = m_QueryCond.m_dtEnd;
    ZOLT_SNAPPIC_FIND_COND cond;
    std::memset(&cond, 0, sizeof cond);
    cond.struStartTime = CUtilFunction::OleTimeToSDKTime(dtStart);
    cond.struStopTime = CUtilFunction::OleTimeToSDKTime(dtEnd);
    // The record carries its picture inline, so one heap buffer is reused for all records of all
    // points.
    auto result = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    std::memset(result.get(), 0, sizeof(ZOLT_SNAPPIC_RESULT));
    // Counts server captures only, across all points, for the progress texts; m_nFoundCount also
    // includes the client's own. With 5 from a camera and 7 from a server, this ends at 7 and
    // m_nFoundCount at 12.
    int nStored = 0;

    for (const auto& [strDevID, nChanIndex] : keys) {
        // Once stopped no further point is logged in to or searched.
        if (m_bCancel)
            break;
        CDevicePtr pDevice = pDevMgr->GetDeviceByID(strDevID);
        if (!pDevice)
            continue;
        if (pDevice->GetDevType() != kFaceServerType) {
            // A capture camera: what the client itself stored of it.
            const QString text = QStringLiteral("正在查找设备 '%1',请稍候...").arg(pDevice->GetDevName());
            SetState(nullptr, &text);
            m_nFoundCount += theApp.m_IPCSnapStore.QuerySnapFace2CacheFile(strDevID, nChanIndex, dtStart, dtEnd);
            continue;
        }
        const CQueryPoint point = BeginPoint(*pDevice, nChanIndex);
        if (pDevice->GetLoginID() == -1)
            pDevice->Login();
        // Read again after the login attempt; an ID that is still negative means the device counts
        // as offline and is skipped.
        const LONG lLogin = pDevice->GetLoginID();
        if (lLogin < 0) {
            NoteFailure(QStringLiteral("人脸查询失败(失败原因:设备 %1不在线)").arg(pDevice->GetDevName()), point);
            continue;
        }
        cond.lChannel = nChanIndex;
        const int32_t lFind = ZOLT_FindSnapPicture(lLogin, &cond);
        if (lFind == -1) {
            NoteCallFailure(QStringLiteral("人脸查询失败(失败原因:%1)"), point);
            continue;
        }
        // A cancel may arrive while the search is being opened. The handle is already valid, so it
        // is closed before the loop head ends the run.
        if (m_bCancel) {
            ZOLT_FindSnapPicClose(lFind);
            continue;
        }
        // Every way out closes the search handle exactly once: the branches that close it also
        // break, so they never reach the cancel check at the bottom. A waiting server simply leads
        // to another round.
        for (;;) {
            const int32_t r = ZOLT_FindNextSnapPic(lFind, result.get());
            if (r == ZOLT_FIND_SUCCESS) {
                // The record holds at most its inline picture: a longer length is not believed.
                if (result->dwFacePicLen > sizeof(result->byFacePic)) {
                    XLOG(LOG_ERROR, QStringLiteral("%1 人脸抓拍信息存储失败").arg(point.name));
                } else {
                    CCapturePicRecord rec;
                    vtext::CopyToGbkField(rec.m_szDevID, sizeof rec.m_szDevID, strDevID);
                    rec.m_nChanIndex = nChanIndex;
                    // An ID above 2147483647 turns negative here, but casting back to DWORD
                    // restores it: 4000000000 is kept as -294967296.
                    rec.m_nFacePicID = int(result->dwFacePicID);
                    rec.m_dtAlarmTime = CUtilFunction::SDKTimeToOleTime(result->struSnapTime);
                    // Borrowed, not copied: the next ZOLT_FindNextSnapPic overwrites these bytes,
                    // so the insert must be finished with them when it returns.
                    rec.m_pPicData = result->byFacePic;
                    rec.m_nPicLen = int(result->dwFacePicLen);
                    // Only captures that were really stored are counted, so the totals do not
                    // include failed inserts.
                    if (cache.InsertSnapShotAlarm(&rec, strDevID, nChanIndex)) {
                        ++m_nFoundCount;
                        ++nStored;
                        const QString text = QStringLiteral("已查询到 %1 项").arg(nStored);
                        SetState(nullptr, &text);
                    } else {
                        XLOG(LOG_ERROR, QStringLiteral("%1 人脸抓拍信息存储失败").arg(point.name));
                    }
                }
            } else if (r == ZOLT_FIND_WAITING) {
                XLOG(LOG_MESSAGE, QStringLiteral("%1 - 服务器正在查找，请稍后...").arg(point.name));
                const QString text = QStringLiteral("服务器正在查找，请稍后...");
                SetState(nullptr, &text);
            } else if (r == ZOLT_FIND_EXCEPTION) {
                // The records broke off: the point was not read to its end.
                NoteCallFailure(QStringLiteral("人脸查询失败(失败原因:%1)"), point);
                ZOLT_FindSnapPicClose(lFind);
                break;
            } else {
                XLOG(LOG_MESSAGE, QStringLiteral("%1 - 人脸查询结束, 共 %2 项").arg(point.name, QString::number(nStored)));
                const QString text = QStringLiteral("人脸查询结束, 共 %1 项").arg(nStored);
                SetState(nullptr, &text);
                ZOLT_FindSnapPicClose(lFind);
                break;
            }
            if (m_bCancel) {
                ZOLT_FindSnapPicClose(lFind);
                break;
            }
        }
    }
    cache.EndTransaction();
    // Must stay the last step: the transaction is closed by now, and once the event is set the
    // destructor may go on to destroy the page.
    m_hDoneEvent.Set();
}

// ---- pages ------------------------------------------------------------------------------------

void CFaceSnapQueryDlg::OnPageChanged(int nPage)
{
    m_QueryCond.m_nPageNo = nPage;
    UpdateQueryResult();
    if (QWidget* w = window())
        w->setFocus();
}

// Returns null for an index outside the list, including -1 for no row. The object belongs to the
// page and is gone after the next ClearItems, so callers must not keep it.
CFaceSnapItem* CFaceSnapQueryDlg::ItemAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= m_pList->count())
        return nullptr;
    return reinterpret_cast<CFaceSnapItem*>(m_pList->item(nIndex)->data(kItemRole).value<quintptr>());
}

void CFaceSnapQueryDlg::ClearItems()
{
    if (!m_pList)
        return;
    // The objects are deleted before the rows are cleared, since the rows hold the only pointers
    // to them.
    for (int i = 0; i < m_pList->count(); ++i)
        delete ItemAt(i);
    m_pList->clear();
}

void CFaceSnapQueryDlg::UpdateQueryResult()
{
    m_pList->setUpdatesEnabled(false);
    ClearItems();
    std::vector<CFaceSnapItem*> items;
    // Emptied together with the rows, because m_nImageIndex of each capture is a position in this
    // list.
    m_ImageList.clear();
    // A page number of 0 leaves the list empty without asking the cache.
    if (m_QueryCond.m_nPageNo > 0
        && theApp.m_CacheStore.GetFaceSnapAlarm(m_QueryCond, items, &m_ImageList, kThumbWidth, kThumbHeight)) {
        for (CFaceSnapItem* p : items) {
            auto* item = new QListWidgetItem(vplace::TimeText(p->m_dtAlarmTime));
            // A capture without a usable thumbnail still gets its row, with the caption alone.
            if (p->m_nImageIndex >= 0 && p->m_nImageIndex < m_ImageList.size())
                item->setIcon(vthumb::ThumbIcon(QPixmap::fromImage(m_ImageList[p->m_nImageIndex])));
            // From here on the row holds the capture, and ClearItems frees it when the next page
            // is loaded.
            item->setData(kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(p)));
            // The item takes the size its thumbnail and two caption lines need (a fixed 125 x 130
            // left room for the day only); the caption starts right under the thumbnail.
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
            m_pList->addItem(item);
        }
    }
    m_pList->setUpdatesEnabled(true);
}

QString CFaceSnapQueryDlg::ItemTipText(int nIndex) const
{
    const CFaceSnapItem* p = ItemAt(nIndex);
    if (!p)
        return QString();
    const QString place = vplace::PlaceOf(p->m_strDevID, p->m_nChanIndex);
    if (place.isEmpty())
        return QString();
    return QStringLiteral("抓拍地点: %1\n抓拍时间: %2").arg(place, vplace::TimeText(p->m_dtAlarmTime)).left(255);
}

// The menu is built at the first call and reused; only the enabled state of its commands is worked
// out anew for the clicked row, with -1 for a click beside the items.
QMenu* CFaceSnapQueryDlg::PrepareMenu(int nIndex)
{
    if (!m_pMenu) {
        m_pMenu = new QMenu(this);
        m_pMenu->setObjectName(QStringLiteral("menu_%1_0").arg(int(IDR_MENU)));
        // The commands act on the current item.
        vfacehit::AddPageHitActions(m_pMenu, this, [this] { return m_pList->currentRow(); });
    }
    vfacehit::EnableHitActions(m_pMenu, m_pList, nIndex);
    return m_pMenu;
}

void CFaceSnapQueryDlg::ShowPicByFaceIndex(int nIndex)
{
    vfacehit::ShowPicture(this, GetSafeHwnd(), m_pList, nIndex);
}

void CFaceSnapQueryDlg::PlayRecordByFaceIndex(int nIndex)
{
    if (const CFaceSnapItem* p = ItemAt(nIndex))
        vfacehit::PlayRecord(this, p->m_strDevID, p->m_nChanIndex, p->m_dtAlarmTime);
}

void CFaceSnapQueryDlg::RegPicBlacklistByFaceIndex(int nIndex)
{
    if (const CFaceSnapItem* p = ItemAt(nIndex))
        vfacehit::RegPicBlacklist(this, p->m_strDevID, p->m_nChanIndex, DWORD(p->m_nFacePicID));
}

void CFaceSnapQueryDlg::UpdatePicBlacklistByFaceIndex(int nIndex)
{
    if (const CFaceSnapItem* p = ItemAt(nIndex))
        vfacehit::UpdatePicBlacklist(this, p->m_strDevID, p->m_nChanIndex, DWORD(p->m_nFacePicID));
}

// Moves the list to the previous (0) or next (2) capture, or stays for any other value, and
// describes the one it lands on. Returns 0 with nothing filled in when there is no structure or no
// row.
LRESULT CFaceSnapQueryDlg::OnGetAdjacentPic(int nWhich, CViewerPicInfo* pInfo)
{
    if (!pInfo)
        return 0;
    const int n = m_pList->count();
    // Also protects the clamp below, whose upper bound would be -1 for an empty list.
    if (n == 0)
        return 0;
    const int s = m_pList->currentRow();
    int target = nWhich == 0 ? s - 1 : nWhich == 2 ? s + 1 : s;
    // Stepping stops at the ends instead of wrapping: with 5 rows, next from row 4 gives 5 and is
    // held at 4. With no current row (-1), each direction lands on row 0.
    target = std::clamp(target, 0, n - 1);
    if (s >= 0 && s < n)
        m_pList->item(s)->setSelected(false);
    m_pList->setCurrentRow(target, QItemSelectionModel::ClearAndSelect);
    const CFaceSnapItem* p = ItemAt(target);
    pInfo->nPicID = p->m_nSnapID;
    pInfo->strDevID = p->m_strDevID;
    pInfo->nChannel = p->m_nChanIndex;
    pInfo->dtCapTime = p->m_dtAlarmTime;
    pInfo->dwServerPicID = DWORD(p->m_nFacePicID);
    pInfo->nPosition = target;
    pInfo->nCount = n;
    const QImage thumb = p->m_nImageIndex >= 0 && p->m_nImageIndex < m_ImageList.size() ? m_ImageList[p->m_nImageIndex]
                                                                                         : QImage();
    CDevicePtr pDevice = CDeviceManager::GetInstance() ? CDeviceManager::GetInstance()->GetDeviceByID(p->m_strDevID)
                                                       : CDevicePtr();
    // The thumbnail is set first as the fallback; it stays for server captures and whenever no
    // full picture can be loaded.
    pInfo->faceIcon = thumb;
    // A device that no longer exists is treated like a camera: its picture may still be in a local
    // file.
    if (!pDevice || pDevice->GetDevType() != kFaceServerType) {
        const QString file = theApp.m_CacheStore.GetSnapFacePicFileByID(p->m_nAlarmID);
        if (!file.isEmpty()) {
            const QImage full = vpic::DecodeFile(file);
            if (!full.isNull())
                pInfo->faceIcon = full;
        }
    }
    return 1;
}
