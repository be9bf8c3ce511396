// The bottom-right pane of the live preview: the match-alarm list (one row per blacklist match
// received since start, newest first, unread rows red) and the message list (the program's log
// records as they arrive), one at a time behind two tab buttons.
#pragma once
#include "ListCtrlEx.h"
#include <vplat/msgwindow.h>
#include <QWidget>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

class CButtonST;
class CSnapMatchAlarmInfo;
namespace vdb {
struct CWrittenLate;
}
class CxStatic;
class QMenu;
struct CxLogRecord;

class CAlarmListCtrl : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CAlarmListCtrl(QWidget* parent = nullptr);
    ~CAlarmListCtrl() override;

    // A row's item data is the key of its alarm: its id in the resource store, or, while the
    // store keeps the alarm for a later write, its wait token marked with WAITING_ROW (no id is
    // that large), so that rows of different alarms never share a key.
    static constexpr quint64 WAITING_ROW = quint64(1) << 63;

    // The newest row shows the alarm with this id, or, with a wait token, one still to be stored.
    void SetNewRowID(quint32 nAlarmID, quint64 nWaitToken = 0);
    // The row's alarm id in the store: 0 while it waits to be stored (or was not stored).
    int GetAlarmID(int nRow) const;
    // The token of the row's alarm while it waits to be stored; 0 otherwise.
    quint64 GetWaitToken(int nRow) const;
    // The rows of the alarms kept under these tokens take their ids (token -> id), read or not as
    // before.
    void SetStoredIDs(const std::unordered_map<quint64, int>& ids);
    void DeleteRow(int nRow);
    void DeleteAllRows();
    // 0 unread, 1 read; a row without an entry is unread.
    int GetReadFlag(int nRow) const;
    int ReadFlagCount() const { return int(m_ReadFlags.size()); }

    QColor RowTextColor(int nItem) const override;

    int m_nUnreadImage = -1;
    int m_nReadImage = -1;

signals:
    // A left click on a row, after the row was marked read and selected.
    void rowClicked(int nRow);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::map<quint64, int> m_ReadFlags;
};

class CAlarmListDlg : public QWidget, public CMsgReceiver {
    Q_OBJECT
public:
    enum {
        IDD = 133,
        IDC_ALARM_LIST = 1199,
        IDC_LOG_LIST = 1200,
        IDC_TAB_ALARM = 1201,
        IDC_TAB_LOG = 1202,
        IDC_BAR = 1203,
        IDR_MENU = 281,
        ID_DELETE = 32886,
        ID_CLEAR = 32887,
        ID_DETAIL = 32888,
    };
    static constexpr int MAX_ROWS = 20000;

    explicit CAlarmListDlg(QWidget* parent = nullptr);
    ~CAlarmListDlg() override;

    // Notices (WM_ALARM_SELECTED) go to the owner.
    void SetOwner(HWND hOwner) { m_hOwner = hOwner; }

    void AddSnapMatchAlarm(const CSnapMatchAlarmInfo* pNode);
    // Alarms the store wrote late (WM_ALARMS_STORED): their rows take their ids; an alarm whose row
    // was deleted while it waited is deleted from the store.
    void SetStoredAlarms(const std::vector<vdb::CWrittenLate>& stored);
    void AddLogRecord(CxLogRecord* pRecord);
    void ShowAlarmDetail(int nRow);
    void ShowList(int nList);
    void Layout();

    // Context menu of the alarm list for a click at a viewport point, prepared as a right click
    // would show it.
    QMenu* PrepareMenu(const QPoint& viewportPos);
    void OnCommand(UINT nID);
    void OnAlarmClicked(int nRow);

    CAlarmListCtrl* GetAlarmList() const { return m_AlarmList; }
    CListCtrlEx* GetLogList() const { return m_LogList; }
    int GetShownList() const { return m_nShowList; }

    // Reads a stored match alarm into a node-like record; FALSE when it is not there.
    static BOOL ReadStoredAlarm(int nAlarmID, CSnapMatchAlarmInfo* pInfo);
    // Why a row's alarm cannot be opened while it waits to be stored.
    static QString WaitingReason();
    // Whether the alarm detail window exists here (its command stays disabled until it does).
    static bool HasDetailWindow();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void SendSelected(CSnapMatchAlarmInfo* pInfo);

    CAlarmListCtrl* m_AlarmList = nullptr;
    CListCtrlEx* m_LogList = nullptr;
    CxStatic* m_pBar = nullptr;
    CButtonST* m_pTabAlarm = nullptr;
    CButtonST* m_pTabLog = nullptr;
    QMenu* m_pMenu = nullptr;
    int m_nShowList = 0;
    HWND m_hOwner = 0;
    // Tokens of alarms whose rows were deleted while they waited to be stored: deleted from the
    // store once written.
    std::set<quint64> m_DeletedWaiting;
};

// Row counters of both lists: from program start, never reset.
namespace vlive {
int& AlarmRowCounter();
int& LogRowCounter();
} // namespace vlive
