// Page 2 of the main window: blacklist management. On the left the tree of regions and monitoring
// points; on the right the persons the face analysis server serving the selected point holds on its
// blacklist, read live from the server, narrowed by the condition strip; persons are deleted from
// here. Everything runs on the UI thread.
#pragma once
#include "ChildPageDlg.h"
#include <telvane.h>
#include <QString>
#include <functional>
#include <vector>

class CButtonST;
class CFastAddBlackListDlg;
class CListCtrlEx;
class CQueryBlistParamDlg;
class CxStatic;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
struct CBlacklistItem;

class CBlackListMgmtDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum {
        IDD = 165,
        IDC_TREE_LABEL = 1116,
        IDC_LIST_LABEL = 1117,
        IDC_STRIP_LABEL = 1177,
        IDC_TREE = 1000,
        IDC_LIST = 1119,
        IDC_ADD = 1120,
        IDC_EDIT = 1121,
        IDC_DELETE = 1122,
        IDC_IMPORT = 1328,
        IDC_EXPORT = 1360,
        IDC_REFRESH = 1369,
        IDC_CONDITION = 1325,
        IDC_SEPARATOR1 = 1342,
        IDC_SEPARATOR2 = 1343,
        IDC_SEPARATOR3 = 1344,
        ID_REGISTER_ONE = 32900,
        ID_REGISTER_MANY = 32899,
        ID_EDIT_BLIST = 32934,
        ID_DELETE_BLIST = 32935,
    };
    static constexpr int kStripHeight = 110;

    CBlackListMgmtDlg();
    ~CBlackListMgmtDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;

    void RefreshBlackList();
    // The persons of the unit's channel on its server (the caller owns them).
    void QueryBlackList(std::vector<CBlacklistItem*>& items, int nUnitID);
    // Login id and channel number of the selected monitoring point (logs in when needed).
    BOOL GetlSelRgnUnitInfo(LONG& lLoginID, LONG& lChannel);

    void OnCommand(UINT nID);
    void OnTreeClicked(QTreeWidgetItem* pItem);
    void OnColumnClick(int nCol);
    // The list's context menu as a right click on row nRow (-1: beside the rows) prepares it.
    QMenu* PrepareListMenu(int nRow);
    // The tree's context menu for a right click on an item.
    QMenu* PrepareTreeMenu(QTreeWidgetItem* pItem);

    // A question with a check box ("do not ask again"): returns the button and sets *pChecked.
    // Tests replace it; the program shows a CMessageBoxX.
    std::function<int(QWidget*, const QString& text, UINT style, const QString& checkText, bool* pChecked)> m_fnAskChecked;
    // Runs the bulk registration dialog modally (tests replace it).
    std::function<int(CFastAddBlackListDlg&)> m_fnRunFastAdd;

    QTreeWidget* m_Tree = nullptr;
    CListCtrlEx* m_List = nullptr;
    CQueryBlistParamDlg* m_pQueryDlg = nullptr;
    CxStatic* m_lblTree = nullptr;
    CxStatic* m_lblList = nullptr;
    CxStatic* m_lblStrip = nullptr;
    CButtonST* m_btnAdd = nullptr;
    CButtonST* m_btnEdit = nullptr;
    CButtonST* m_btnDelete = nullptr;
    CButtonST* m_btnImport = nullptr;
    CButtonST* m_btnExport = nullptr;
    CButtonST* m_btnRefresh = nullptr;
    CButtonST* m_btnCondition = nullptr;
    // Separators between the button groups (the third, before the hidden refresh button, stays
    // hidden with it).
    QLabel* m_sepEdit = nullptr;
    QLabel* m_sepFile = nullptr;
    QLabel* m_sepRefresh = nullptr;
    int m_nStripHeight = 0;
    int m_nSortColumn = -1;
    BOOL m_bAscending = TRUE;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL bShow) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnInitDialog();
    void DeleteSelected();
    void ToggleConditionStrip();
    // The unit id of the selected tree item, -1 when none.
    int SelectedUnitID() const;
    BOOL SelectedIsChannel() const;
    CBlacklistItem* ItemAt(int nRow) const;
    void ClearRows();
    QMenu* m_pListMenu = nullptr;
    QMenu* m_pTreeMenu = nullptr;
};
