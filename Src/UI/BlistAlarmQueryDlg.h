// The match-alarm history page of the query view: monitoring points ticked in a region tree, a
// time range, a search on the face analysis server of every point into the result cache (on a
// worker behind the progress box), and the cache shown page by page.
#pragma once
#include "QueryPageDlg.h"
#include <QString>

class CButtonST;
class CListCtrlEx;
class CxStatic;
class QComboBox;
class QDateTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class CSnapMatchAlarmInfo;

class CBlistAlarmQueryDlg : public CQueryPageDlg, public CPageNotify {
    Q_OBJECT
public:
    enum {
        IDD = 172,
        IDC_TREE = 1000,
        IDC_LIST = 1165,
        IDC_TREE_TITLE = 1116,
        IDC_LIST_TITLE = 1039,
        IDC_TIME_PANEL = 1164,
        IDC_START_LABEL = 1034,
        IDC_END_LABEL = 1035,
        IDC_PAGE_STRIP = 1177,
        IDC_RECORD_COUNT = 1186,
        IDC_PAGE_SIZE_LABEL = 1187,
        IDC_BTN_QUERY = 1163,
        IDC_START_TIME = 1161,
        IDC_END_TIME = 1162,
        IDC_PAGE_SIZE = 1078,
        IDC_PAGER = 174,
    };
    enum { COL_SERIAL, COL_TIME, COL_PLACE, COL_SIMILARITY, COL_NAME, COL_SEX, COL_PLACE_OF_BIRTH, COL_CERT_TYPE, COL_CERT_NUMBER };

    CBlistAlarmQueryDlg();
    ~CBlistAlarmQueryDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;

    void OnBnClickedBtnQuery();
    // Once the worker has ended: the records found, the first page and the pager.
    void ShowQueryEnd();
    void OnPageChanged(int nPage) override;
    void OnProcessEnd() override;

    // The worker's body (run by BListAlarmQueryProcThread with the page as its parameter).
    void DoProcessBlistAlarmQuery();
    // Fills an alarm record for a result row, with both pictures fetched from the server.
    BOOL GetSnapMatchAlarmNode(const CSnapMatchAlarmItem* pItem, CSnapMatchAlarmInfo* pRecord);
    // WM_GET_ADJACENT_ALARM: nWhich 0 previous, 1 same, 2 next row; 1 when pRecord was filled.
    LRESULT OnGetAdjacentAlarm(int nWhich, CSnapMatchAlarmInfo* pRecord);

    void UpdateQueryResult();
    void SortByColumn(int nCol);

    // Controls (open to the tests as they are to the operator).
    CListCtrlEx* m_pList = nullptr;
    CButtonST* m_pBtnQuery = nullptr;

    int m_nSortColumn = -1;
    int m_bSortAscending = 1;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL bShow) override;

private:
    void InitCtrls();
    void AdjustListColumns();
    void InsertAlarmItem(CSnapMatchAlarmItem* pItem);
    void ClearRows();
    CSnapMatchAlarmItem* ItemOfRow(int nRow) const;
    void OpenDetail(int nRow);
};
