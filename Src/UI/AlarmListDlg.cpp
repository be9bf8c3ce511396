/*
 * Shows face-match alarms and log lines in two stacked lists, newest row on top, and passes the
 * alarm that was clicked or viewed to the owner window. Besides its texts, an alarm row holds a
 * key: the stored alarm's ID or, while the alarm waits to be written, a token marked with
 * WAITING_ROW. SetStoredAlarms later turns tokens into IDs, and opening a row reads the alarm from
 * theApp.m_ResStore by that ID. Deleting a waiting row puts its token into m_DeletedWaiting, so
 * that the alarm can be removed once it has been stored.
 */
#include "AlarmListDlg.h"
#include "SnapMatchDetailDlg.h"
#include "AlarmInfo.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "LiveSkin.h"
#include "PlaceText.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "WriteBacklog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <vplat/text.h>
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cstring>
#include <new>

namespace vlive {
// The running number of alarm rows for the whole process. It outlives a cleared list and even the
// pane, so the numbers go on instead of starting again.
int& AlarmRowCounter()
{
    static int n = 0;
    return n;
}
// Counted apart from the alarms, so a new log line does not leave a gap in the alarm numbers.
int& LogRowCounter()
{
    static int n = 0;
    return n;
}
} // namespace vlive

// ---------------------------------------------------------------------------------------------
// Alarm list control

CAlarmListCtrl::CAlarmListCtrl(QWidget* parent)
    : CListCtrlEx(parent)
{
}

CAlarmListCtrl::~CAlarmListCtrl() = default;

// Works on row 0, so it must follow the InsertItem(0) of the new row before another row is
// inserted. A token of 0 means that the alarm is already stored and its ID becomes the key;
// otherwise the marked token does and the ID is ignored. The mark keeps the two kinds apart: token
// 42 and alarm 42 are different keys.
void CAlarmListCtrl::SetNewRowID(quint32 nAlarmID, quint64 nWaitToken)
{
    if (GetItemCount() == 0)
        return;
    const quint64 key = nWaitToken ? (WAITING_ROW | nWaitToken) : nAlarmID;
    SetItemData(0, key);
    m_ReadFlags[key] = 0;
}

// A waiting row has no ID yet and gives 0, so GetWaitToken has to be asked before the result is
// used to reach the store.
int CAlarmListCtrl::GetAlarmID(int nRow) const
{
    const quint64 key = GetItemData(nRow);
    return key & WAITING_ROW ? 0 : int(quint32(key));
}

// Gives 0 for a stored row: the key WAITING_ROW | 7 yields 7, the key 42 yields 0.
quint64 CAlarmListCtrl::GetWaitToken(int nRow) const
{
    const quint64 key = GetItemData(nRow);
    return key & WAITING_ROW ? key & ~WAITING_ROW : 0;
}

// Maps wait tokens to the IDs their alarms got in the store. The scan starts at the newest row and
// stops as soon as all tokens are found; a token whose row has left the list is passed over.
void CAlarmListCtrl::SetStoredIDs(const std::unordered_map<quint64, int>& ids)
{
    std::size_t found = 0;
    for (int row = 0; row < GetItemCount() && found < ids.size(); ++row) {
        const quint64 token = GetWaitToken(row);
        const auto it = token ? ids.find(token) : ids.end();
        if (it == ids.end())
            continue;
        ++found;
        // The read flag hangs on the key, so it is fetched under the old key before that is
        // replaced. A row already read under token 7 that becomes alarm 42 stays read; without the
        // move it would turn red again.
        const int flag = GetReadFlag(row);
        m_ReadFlags.erase(GetItemData(row));
        SetItemData(row, quint32(it->second));
        m_ReadFlags[quint32(it->second)] = flag;
    }
}

void CAlarmListCtrl::DeleteRow(int nRow)
{
    if (nRow < 0 || nRow >= GetItemCount())
        return;
    // The flag goes first, because after DeleteItem the same index stands for another row or for
    // none.
    m_ReadFlags.erase(GetItemData(nRow));
    DeleteItem(nRow);
}

void CAlarmListCtrl::DeleteAllRows()
{
    if (DeleteAllItems())
        m_ReadFlags.clear();
}

int CAlarmListCtrl::GetReadFlag(int nRow) const
{
    // A key without an entry counts as unread.
    auto it = m_ReadFlags.find(GetItemData(nRow));
    return it == m_ReadFlags.end() ? 0 : it->second;
}

QColor CAlarmListCtrl::RowTextColor(int nItem) const
{
    // Black marks a row that has been read, red one that has not.
    return GetReadFlag(nItem) == 1 ? QColor(0, 0, 0) : QColor(255, 0, 0);
}

void CAlarmListCtrl::mousePressEvent(QMouseEvent* e)
{
    // The row is found by height alone, so a click in whichever column counts; -1 stands for
    // another button or the space below the last row.
    const int row = e->button() == Qt::LeftButton ? rowAt(e->position().toPoint().y()) : -1;
    if (row >= 0) {
        // The row counts as read from the press on, even if its alarm then turns out to be waiting
        // or unreadable.
        m_ReadFlags[GetItemData(row)] = 1;
        SetItemImage(row, m_nReadImage);
    }
    // The base class handles the press before the signal goes out, so that rowClicked handlers run
    // after the list's own response to the click.
    CListCtrlEx::mousePressEvent(e);
    if (row >= 0)
        emit rowClicked(row);
}

// ---------------------------------------------------------------------------------------------
// The pane

CAlarmListDlg::CAlarmListDlg(QWidget* parent)
    : QWidget(parent)
    , CMsgReceiver(this)
{
    vlive::RegisterLiveSkin();
    setProperty("templateId", int(IDD));
    // Without a parent that receives messages m_hOwner keeps its initial value, and SendSelected
    // does nothing while that is null.
    if (auto* receiver = dynamic_cast<CMsgReceiver*>(parent))
        m_hOwner = receiver->GetSafeHwnd();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(230, 230, 230));
    setPalette(pal);

    std::vector<QIcon> images;
    // Both lists share these icons: the log uses 0 to 3 for its levels, the alarm list 5 for
    // unread and 6 for read rows.
    for (int i = 0; i < 7; ++i)
        images.push_back(vlive::ListIcon(i));

    m_AlarmList = new CAlarmListCtrl(this);
    SetCtrlId(m_AlarmList, IDC_ALARM_LIST);
    m_AlarmList->SetImageList(images);
    m_AlarmList->m_nUnreadImage = 5;
    m_AlarmList->m_nReadImage = 6;
    m_AlarmList->SetGridLines(true);
    const char* alarmCols[] = {"序号", "报警时间", "报警地点", "相似度", "姓名", "性别", "籍贯", "证件类型", "证件号"};
    for (int i = 0; i < 9; ++i)
        m_AlarmList->InsertColumn(i, QString::fromUtf8(alarmCols[i]), LVCFMT_CENTER, 80);
    m_AlarmList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, which is what rowAt in PrepareMenu expects;
    // for the popup it is mapped to the screen.
    connect(m_AlarmList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PrepareMenu(pos)->popup(m_AlarmList->viewport()->mapToGlobal(pos));
    });
    connect(m_AlarmList, &CAlarmListCtrl::rowClicked, this, &CAlarmListDlg::OnAlarmClicked);
    // The first press of a double click has already gone through OnAlarmClicked, so the owner gets
    // the alarm before the detail window opens.
    connect(m_AlarmList, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowAlarmDetail(row); });

    m_LogList = new CListCtrlEx(this);
    SetCtrlId(m_LogList, IDC_LOG_LIST);
    m_LogList->SetImageList(images);
    m_LogList->SetRowHeight(24);
    m_LogList->InsertColumn(0, QStringLiteral("序号"), LVCFMT_CENTER, 80);
    m_LogList->InsertColumn(1, QStringLiteral("时间"), LVCFMT_CENTER, 160);
    m_LogList->InsertColumn(2, QStringLiteral("内容"), LVCFMT_LEFT, 400);
    // The content column reaches the list's right edge: a long message shows whole while the list
    // has the room (its own width, set in Layout, is the least it takes).
    m_LogList->GetHeaderCtrl()->setStretchLastSection(true);

    m_pBar = new CxStatic(this);
    SetCtrlId(m_pBar, IDC_BAR);
    m_pBar->SetBkBitmap(vlive::IDB_HEADER);
    m_pTabAlarm = new CButtonST(this);
    SetCtrlId(m_pTabAlarm, IDC_TAB_ALARM);
    m_pTabLog = new CButtonST(this);
    SetCtrlId(m_pTabLog, IDC_TAB_LOG);
    for (CButtonST* b : {m_pTabAlarm, m_pTabLog})
        b->setFocusPolicy(Qt::NoFocus);
    connect(m_pTabAlarm, &QPushButton::clicked, this, [this] { ShowList(0); });
    connect(m_pTabLog, &QPushButton::clicked, this, [this] { ShowList(1); });
    // Needs both lists, the bar and the tab buttons to exist, since it changes them and ends in
    // Layout.
    ShowList(0);
    Layout();
    XLOG(LOG_MESSAGE, QStringLiteral("系统启动"));
}

CAlarmListDlg::~CAlarmListDlg()
{
    DetachMessages();
}

void CAlarmListDlg::ShowList(int nList)
{
    // A value other than 1 selects the alarm list.
    m_nShowList = nList == 1 ? 1 : 0;
    m_AlarmList->setVisible(m_nShowList == 0);
    m_LogList->setVisible(m_nShowList == 1);
    m_pTabAlarm->SetBitmaps(m_nShowList == 0 ? vlive::IDB_TAB_ON : vlive::IDB_TAB_OFF, 0xFF00FF);
    m_pTabLog->SetBitmaps(m_nShowList == 1 ? vlive::IDB_TAB_ON : vlive::IDB_TAB_OFF, 0xFF00FF);
    m_pTabAlarm->SizeToContent();
    m_pTabLog->SizeToContent();
    // The captions are placed in the buttons' final size.
    m_pTabAlarm->SetCaption(QStringLiteral("报警信息"), TRUE, TRUE, 400, 90, 0xFFFFFF, 0xFFFFFF, 0, 0);
    m_pTabLog->SetCaption(QStringLiteral("系统信息"), TRUE, TRUE, 400, 90, 0xFFFFFF, 0xFFFFFF, 0, 0);
    // The second tab stands at the right edge of the first, so a new button size needs a new
    // layout.
    Layout();
}

void CAlarmListDlg::Layout()
{
    const QRect c = rect();
    const int W = c.width();
    m_pBar->setGeometry(0, c.height() - 29, W, 29);
    // A pane lower than the 29 pixel bar gives the lists no height instead of a negative one.
    const int listH = std::max(0, c.height() - 29);
    m_AlarmList->setGeometry(0, 0, W, listH);
    m_LogList->setGeometry(0, 0, W, listH);
    m_pTabAlarm->move(0, c.height() - 29);
    m_pTabLog->move(m_pTabAlarm->width(), c.height() - 29);
    m_pTabAlarm->raise();
    m_pTabLog->raise();
    // The columns are shares of a twentieth of the width. At 1000 pixels u is 50 and the nine
    // alarm columns take 19.5 shares, 975 pixels in all; the division drops the remainder, so at
    // 1019 pixels they are just as wide.
    const int u = W / 20;
    const int alarmWidths[] = {2 * u, 3 * u, 3 * u, u, 2 * u, u, 3 * u, 3 * u / 2, 3 * u};
    for (int i = 0; i < 9; ++i)
        m_AlarmList->SetColumnWidth(i, alarmWidths[i]);
    m_LogList->SetColumnWidth(0, 3 * u);
    m_LogList->SetColumnWidth(1, 5 * u);
    m_LogList->SetColumnWidth(2, 11 * u);
}

void CAlarmListDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Layout();
}

void CAlarmListDlg::AddSnapMatchAlarm(const CSnapMatchAlarmInfo* pNode)
{
    if (!pNode || pNode->m_nAlarmType != ALARM_SNAP_MATCH)
        return;
    const QString location = vplace::PlaceOf(pNode->m_strDevID, pNode->m_nChannel);
    const ZOLT_PERSON_INFO& person = pNode->m_PersonInfo;
    // Province and city are packed into one number for the name lookups, with the lowest byte left
    // 0: province 0x21 and city 0x01 give 0x210100.
    const int placeCode = (int(person.byProvince) << 16) | (int(person.byCity) << 8);
    const QString place = QStringLiteral("%1 - %2").arg(CUtilFunction::GetProvinceName(placeCode),
                                                          CUtilFunction::GetCityName(placeCode));
    // Painting is held back until the row has its texts and its key.
    m_AlarmList->setUpdatesEnabled(false);
    // The bottom row is the oldest. It leaves the list alone: its alarm stays in the store, and a
    // token it may have had is not noted as deleted.
    if (m_AlarmList->GetItemCount() > MAX_ROWS)
        m_AlarmList->DeleteRow(m_AlarmList->GetItemCount() - 1);
    // This number counts the rows shown and is not the alarm's ID; 12 appears as 00000012.
    const int n = ++vlive::AlarmRowCounter();
    m_AlarmList->InsertItem(0, QString::asprintf("%08d", n), m_AlarmList->m_nUnreadImage);
    m_AlarmList->SetItemText(0, 1, vplace::TimeText(pNode->m_dtAlarmTime));
    m_AlarmList->SetItemText(0, 2, location);
    // Three decimals, so 0.9126 is shown as 0.913.
    m_AlarmList->SetItemText(0, 3, QString::asprintf("%.03f", double(pNode->m_fSimilarity)));
    m_AlarmList->SetItemText(0, 4, vtext::FromGbkField(person.sName, sizeof person.sName));
    m_AlarmList->SetItemText(0, 5, CUtilFunction::GetSexText(person.bySex));
    m_AlarmList->SetItemText(0, 6, place);
    m_AlarmList->SetItemText(0, 7, CUtilFunction::GetCertTypeText(person.byCertificateType));
    m_AlarmList->SetItemText(0, 8, vtext::FromGbkField(person.sCertificateNumber, sizeof person.sCertificateNumber));
    m_AlarmList->SetNewRowID(quint32(pNode->m_nAlarmID), pNode->m_nWaitToken);
    m_AlarmList->setUpdatesEnabled(true);
}

// Takes the alarms that were written after a delay. With 3, 5 and 9 in m_DeletedWaiting and tokens
// 5 and 6 arriving, alarm 5 is deleted from the store, the row of 6 gets its ID, 3 is forgotten as
// older than 6, and 9 goes on waiting. If no match alarm arrives, nLast stays 0 and nothing is
// forgotten.
void CAlarmListDlg::SetStoredAlarms(const std::vector<vdb::CWrittenLate>& stored)
{
    std::unordered_map<quint64, int> ids;
    quint64 nLast = 0;
    for (const vdb::CWrittenLate& w : stored) {
        if (w.nAlarmType != ALARM_SNAP_MATCH)
            continue;
        nLast = std::max(nLast, w.nWaitToken);
        // The operator deleted its row while it waited: it goes from the store as it would have.
        if (m_DeletedWaiting.erase(w.nWaitToken))
            theApp.m_ResStore.DelSnapMatchAlarmByID(w.nRowID);
        else
            ids.emplace(w.nWaitToken, w.nRowID);
    }
    // The store gives its tokens in the order it keeps the alarms and writes them in that order:
    // a deleted row's alarm older than the last one written was given up and never comes.
    m_DeletedWaiting.erase(m_DeletedWaiting.begin(), m_DeletedWaiting.lower_bound(nLast));
    if (!ids.empty())
        m_AlarmList->SetStoredIDs(ids);
}

QString CAlarmListDlg::WaitingReason()
{
    return QStringLiteral("报警信息等待写入存储, 写入后可查看");
}

// Takes ownership of the record and deletes it, so the caller must not use it afterwards. The
// level is clamped to 0 to 3 because it serves as the icon index.
void CAlarmListDlg::AddLogRecord(CxLogRecord* pRecord)
{
    if (!pRecord)
        return;
    m_LogList->setUpdatesEnabled(false);
    const int n = ++vlive::LogRowCounter();
    m_LogList->InsertItem(0, QString::asprintf("%08d", n), std::clamp(pRecord->level, 0, 3));
    m_LogList->SetItemText(0, 1, pRecord->timeText);
    m_LogList->SetItemText(0, 2, pRecord->text);
    pRecord->Clear();
    delete pRecord;
    if (m_LogList->GetItemCount() > MAX_ROWS)
        m_LogList->DeleteItem(m_LogList->GetItemCount() - 1);
    m_LogList->setUpdatesEnabled(true);
}

// On FALSE pInfo is left as it was, because the checks come before Reset.
BOOL CAlarmListDlg::ReadStoredAlarm(int nAlarmID, CSnapMatchAlarmInfo* pInfo)
{
    CMatchAlarmRecord rec;
    if (!pInfo || !theApp.m_ResStore.GetSnapMatchAlarmByID(nAlarmID, &rec)) {
        // A record whose pictures are missing is still an alarm: the fields were read.
        if (rec.m_nAlarmID != nAlarmID || rec.m_strDevID.isEmpty())
            return FALSE;
    }
    pInfo->Reset();
    pInfo->m_nAlarmID = rec.m_nAlarmID;
    pInfo->m_strDevID = rec.m_strDevID;
    pInfo->m_nChannel = rec.m_nChannel;
    pInfo->m_dtAlarmTime = rec.m_dtAlarmTime;
    pInfo->m_fSimilarity = rec.m_fSimilarity;
    pInfo->m_nRegisterID = rec.m_nRegisterID;
    pInfo->m_nGroupNo = rec.m_nGroupNo;
    pInfo->m_byListType = rec.m_byListType;
    pInfo->m_dwSnapFacePicID = rec.m_dwSnapFacePicID;
    pInfo->m_dwBlacklistPicID = rec.m_dwBlackListPicID;
    pInfo->m_dwBlacklistID = rec.m_dwBlackListID;
    // rec and its picture buffers end with this method, so pInfo must not be left pointing into
    // them.
    pInfo->SetSnapPicture(rec.m_SnapPic.m_pData.get(), rec.m_SnapPic.m_nLength);
    pInfo->SetBlacklistPicture(rec.m_BlackListPic.m_pData.get(), rec.m_BlackListPic.m_nLength);
    ZOLT_PERSON_INFO& p = pInfo->m_PersonInfo;
    std::memset(&p, 0, sizeof p);
    p.bySex = rec.m_bySex;
    p.byCertificateType = rec.m_byCertType;
    // The sizes are those of the target fields, so the record's arrays must be at least as long.
    std::memcpy(p.sBirthDate, rec.m_szBirthDate, sizeof p.sBirthDate);
    std::memcpy(p.sName, rec.m_szName, sizeof p.sName);
    // The four place numbers are narrowed to one byte, so a value above 255 would lose its upper
    // part: 300 would become 44.
    p.byNationality = BYTE(rec.m_wPlace[0]);
    p.byProvince = BYTE(rec.m_wPlace[1]);
    p.byCity = BYTE(rec.m_wPlace[2]);
    p.byCounty = BYTE(rec.m_wPlace[3]);
    std::memcpy(p.sCertificateNumber, rec.m_szCertNumber, sizeof p.sCertificateNumber);
    return TRUE;
}

bool CAlarmListDlg::HasDetailWindow()
{
    return true;
}

// The pointer is lent for the duration of the call: callers free the alarm afterwards, so a
// receiver must copy what it wants to keep. Null tells the owner that no alarm is selected, as
// after a deletion.
void CAlarmListDlg::SendSelected(CSnapMatchAlarmInfo* pInfo)
{
    if (m_hOwner)
        SendMessage(m_hOwner, WM_ALARM_SELECTED, 0, LPARAM(pInfo));
}

void CAlarmListDlg::OnAlarmClicked(int nRow)
{
    if (nRow < 0 || nRow >= m_AlarmList->GetItemCount())
        return;
    CSnapMatchAlarmInfo* pInfo = new (std::nothrow) CSnapMatchAlarmInfo;
    if (!pInfo) {
        XLOG(LOG_EXCEPTION, QStringLiteral("切换报警图片失败（失败原因:缓冲区异常）"));
        return;
    }
    // Tested before the read, because GetAlarmID gives 0 for a waiting row and the store would be
    // asked for the wrong alarm.
    if (m_AlarmList->GetWaitToken(nRow)) {
        // A delay, not a failure: the row opens once the store has written it.
        XLOG(LOG_MESSAGE, QStringLiteral("切换报警图片失败（失败原因:%1）").arg(WaitingReason()));
        delete pInfo;
        return;
    }
    if (!ReadStoredAlarm(m_AlarmList->GetAlarmID(nRow), pInfo)) {
        XLOG(LOG_EXCEPTION, QStringLiteral("切换报警图片失败（失败原因:数据读取错误）"));
        delete pInfo;
        return;
    }
    SendSelected(pInfo);
    delete pInfo;
}

// The range check also catches -1, which the menu command passes when no row is selected.
void CAlarmListDlg::ShowAlarmDetail(int nRow)
{
    if (nRow < 0 || nRow >= m_AlarmList->GetItemCount() || !HasDetailWindow())
        return;
    std::unique_ptr<CSnapMatchAlarmInfo> pInfo(new (std::nothrow) CSnapMatchAlarmInfo);
    if (!pInfo) {
        const QString text =
            QStringLiteral("获取报警信息失败（失败原因:申请缓冲区失败 %1 Byte）").arg(int(sizeof(CSnapMatchAlarmInfo)));
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
        return;
    }
    if (m_AlarmList->GetWaitToken(nRow)) {
        vmsgbox::Show(this, QStringLiteral("获取报警信息失败(失败原因:%1)").arg(WaitingReason()));
        return;
    }
    if (!ReadStoredAlarm(m_AlarmList->GetAlarmID(nRow), pInfo.get())) {
        const QString text = QStringLiteral("获取报警信息失败(失败原因:数据读取错误)");
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
        return;
    }
    pInfo->m_strDisplayText = m_AlarmList->GetItemText(nRow, 0);
    {
        CSnapMatchDetailDlg dlg(this);
        // The pane names itself as the dialog's owner because it answers WM_GET_ADJACENT_ALARM,
        // the request for a neighbouring alarm.
        dlg.m_hOwner = GetSafeHwnd();
        dlg.m_pAlarmInfo = pInfo.get();
        dlg.DoModal();
    }
    // Sent after the dialog has closed and been destroyed. If pInfo was refilled while stepping
    // through the alarms, the owner gets the one last loaded.
    SendSelected(pInfo.get());
}

// The menu is built once and reused, while the enabled states are worked out anew for the row
// under the pointer. Off the rows all entries are disabled; details also need a selection of at
// most one row.
QMenu* CAlarmListDlg::PrepareMenu(const QPoint& viewportPos)
{
    if (!m_pMenu) {
        m_pMenu = new QMenu(this);
        m_pMenu->setObjectName(QStringLiteral("menu_%1_0").arg(int(IDR_MENU)));
        const struct {
            UINT id;
            const char* text;
        } items[] = {{ID_DELETE, "删除"}, {ID_CLEAR, "清空列表"}, {ID_DETAIL, "查看详情"}};
        for (const auto& it : items) {
            QAction* a = m_pMenu->addAction(QString::fromUtf8(it.text));
            a->setData(it.id);
            // Copied by value for the lambda, since the items array is gone by the time an entry
            // is chosen.
            const UINT id = it.id;
            connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
    const bool onRow = m_AlarmList->rowAt(viewportPos.y()) >= 0;
    for (QAction* a : m_pMenu->actions()) {
        bool enabled = onRow;
        if (a->data().toUInt() == ID_DETAIL)
            enabled = onRow && m_AlarmList->GetSelectedCount() <= 1 && HasDetailWindow();
        a->setEnabled(enabled);
    }
    return m_pMenu;
}

void CAlarmListDlg::OnCommand(UINT nID)
{
    switch (nID) {
    case ID_DELETE: {
        std::vector<int> rows = m_AlarmList->GetSelectedItems();
        // From the bottom, so that the indexes of the rows still to go stay valid.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            // A waiting alarm has no ID to delete by, so its token is kept until SetStoredAlarms
            // reports it as written. The token or ID must be read before DeleteRow removes the
            // row.
            if (const quint64 token = m_AlarmList->GetWaitToken(*it))
                m_DeletedWaiting.insert(token);
            else
                theApp.m_ResStore.DelSnapMatchAlarmByID(m_AlarmList->GetAlarmID(*it));
            m_AlarmList->DeleteRow(*it);
        }
        SendSelected(nullptr);
        break;
    }
    case ID_CLEAR:
        // The tokens are collected before the rows go, as the keys vanish with them. Clearing the
        // store does not reach an alarm written later; its token lets SetStoredAlarms delete it
        // then.
        for (int row = 0; row < m_AlarmList->GetItemCount(); ++row) {
            if (const quint64 token = m_AlarmList->GetWaitToken(row))
                m_DeletedWaiting.insert(token);
        }
        m_AlarmList->setUpdatesEnabled(false);
        m_AlarmList->DeleteAllRows();
        m_AlarmList->setUpdatesEnabled(true);
        theApp.m_ResStore.ClearSnapMatchAlarm();
        SendSelected(nullptr);
        break;
    case ID_DETAIL:
        ShowAlarmDetail(m_AlarmList->GetFirstSelectedItem());
        break;
    default:
        break;
    }
}

// Answers with 1 and a filled pInfo, with ADJACENT_ALARM_WAITING for a row not yet stored, or with
// 0 when there is nothing to give. The answer is written straight into the sender's object, which
// must stay alive during the call.
LRESULT CAlarmListDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_GET_ADJACENT_ALARM)
        return 0;
    auto* pInfo = reinterpret_cast<CSnapMatchAlarmInfo*>(lParam);
    const int count = m_AlarmList->GetItemCount();
    if (count == 0)
        return 0;
    const int cur = m_AlarmList->GetFirstSelectedItem();
    // 0 steps up to the newer row, 2 down to the older one, and another value stays. The clamp
    // stops at the ends: with five rows, a step down from row 4 gives 5 and is brought back to 4.
    // Without a selection cur is -1, and all three choices end at row 0.
    int target = wParam == 0 ? cur - 1 : wParam == 2 ? cur + 1 : cur;
    target = std::clamp(target, 0, count - 1);
    if (cur >= 0)
        m_AlarmList->SelectItem(cur, false);
    if (pInfo && m_AlarmList->GetWaitToken(target)) {
        // Chosen all the same, so that the next step goes past it.
        m_AlarmList->SelectItem(target);
        m_AlarmList->EnsureVisible(target);
        return ADJACENT_ALARM_WAITING;
    }
    if (!pInfo || !ReadStoredAlarm(m_AlarmList->GetAlarmID(target), pInfo))
        return 0;
    pInfo->m_strDisplayText = m_AlarmList->GetItemText(target, 0);
    m_AlarmList->SelectItem(target);
    m_AlarmList->EnsureVisible(target);
    return 1;
}
