// What the two history pages of the query view share: the title strips, the monitoring point
// tree, the time range and the page strip with its page size list.
#pragma once
#include "ChildPageDlg.h"
#include <vector>

class CxStatic;
class QComboBox;
class QDateTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

class CQueryPageDlg : public CChildPageDlg {
    Q_OBJECT
public:
    using CChildPageDlg::CChildPageDlg;

    // Controls (open to the tests as they are to the operator).
    QTreeWidget* m_pTree = nullptr;
    QDateTimeEdit* m_pStart = nullptr;
    QDateTimeEdit* m_pEnd = nullptr;
    QComboBox* m_pPageSize = nullptr;
    CxStatic* m_pRecordCount = nullptr;

protected:
    // Builds the condition controls above; the tree's viewport reports to this page's event
    // filter. Today 00:00:00 to 23:59:59, 100 to 500 rows a page (100 chosen).
    void InitConditionCtrls();
    // The region tree with a check box on every item.
    void LoadTree();
    // The ids of the ticked monitoring points; a region is descended into whatever its own mark.
    void GetCheckedChanIDs(std::vector<int>& ids);

    CxStatic* m_pTreeTitle = nullptr;
    CxStatic* m_pListTitle = nullptr;
    CxStatic* m_pTimePanel = nullptr;
    CxStatic* m_pStartLabel = nullptr;
    CxStatic* m_pEndLabel = nullptr;
    CxStatic* m_pPageStrip = nullptr;
    CxStatic* m_pPageSizeLabel = nullptr;

private:
    void CollectChecked(QTreeWidgetItem* pItem, std::vector<int>& ids);

    enum {
        IDC_TREE = 1000,
        IDC_TREE_TITLE = 1116,
        IDC_LIST_TITLE = 1039,
        IDC_TIME_PANEL = 1164,
        IDC_START_LABEL = 1034,
        IDC_END_LABEL = 1035,
        IDC_PAGE_STRIP = 1177,
        IDC_RECORD_COUNT = 1186,
        IDC_PAGE_SIZE_LABEL = 1187,
        IDC_START_TIME = 1161,
        IDC_END_TIME = 1162,
        IDC_PAGE_SIZE = 1078,
    };
};
