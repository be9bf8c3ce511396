// Page 0 of the resource view: the region tree on the left (regions with their monitoring points)
// and the monitoring points of the selected node on the right. The tree control is a view of
// "RegionUnitTree.xml": filled from it and written back to it; the units themselves belong to the
// region tree manager and the resource store.
#pragma once
#include "ChildPageDlg.h"
#include "RgnUnit.h"
#include <QString>
#include <array>

class QKeyEvent;
class QMenu;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class CButtonST;
class CxStatic;

class CRgnUnitCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 139 };
    enum {
        IDC_STC_REGION = 1041,
        IDC_TREE_RGNUNIT = 1042,
        IDC_STC_MONITOR_NODE = 1194,
        IDC_LIST_MONITOR_NODE = 1190,
        IDC_BTN_ADD_REGION = 1045,
        IDC_BTN_MODIFY_REGION = 1046,
        IDC_BTN_DEL_REGION = 1047,
        IDC_BTN_CFG_MONITOR_NODE = 1191,
        IDC_BTN_MODIFY_MONITOR_NODE = 1192,
        IDC_BTN_DEL_MONITOR_NODE = 1193,
        IDC_BTN_RECORD_DVR_CFG = 1325,
    };
    // Popup menu 143: submenus by position and their commands.
    enum { IDR_MENU_POPUP = 143 };
    enum { POPUP_GLOBAL = 0, POPUP_REGION = 1, POPUP_DEVICE = 2, POPUP_CHANNEL = 3, POPUP_NODE_LIST = 4,
           POPUP_USER_LIST = 5, POPUP_COUNT = 6 };
    enum {
        ID_GLOBAL_ADD_REGION = 32818,
        ID_ADD_REGION = 32820,
        ID_CFG_MONITOR_NODE = 32821,
        ID_MODIFY_REGION = 32822,
        ID_DEL_REGION = 32823,
        ID_MODIFY_MONITOR_NODE = 32944,
        ID_DEL_MONITOR_NODE = 32830,
        ID_TREE_RECORD_DVR_CFG = 32894,
        ID_LIST_DEL_MONITOR_NODE = 32875,
        ID_LIST_DEL_ALL = 32877,
        ID_LIST_RECORD_DVR_CFG = 32895,
    };
    static constexpr int TITLE_HEIGHT = 29;
    static constexpr int TREE_WIDTH = 250;

    CRgnUnitCfgDlg();
    ~CRgnUnitCfgDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Sort order of every region tree control of the program (item data: unit ids): monitoring
    // points before regions, regions equal, points by device key then channel number.
    static int CompareRgnUnit(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
    // The key filter of the resource and view pages: TRUE (swallowed) for Enter and Escape.
    static BOOL PreTranslateMessage(QKeyEvent* pMsg);

    // Commands.
    void OnAddRegion();
    void OnModifyRegion();
    void OnDelRegion();
    void OnCfgMonitorNode();
    void OnModifyMonitorNode();
    void OnDelMonitorNode();
    void OnDelAllMonitorNodes();
    void OnTreeRecordDVRCfg();
    void OnRecordDVRCfg();
    // Right clicks at a point of the tree's or the list's viewport.
    void OnRclickTree(const QPoint& pos);
    void OnRclickList(const QPoint& pos);
    void OnSelchangedTree();
    void OnResChanged();

    // The resource view is left: the tree as shown goes to the file.
    BOOL SaveTreeOnLeave();

    QTreeWidgetItem* FindTreeItemByID(int nID) const;
    int GetItemUnitID(QTreeWidgetItem* pItem) const;
    QMenu* GetPopup(int nPos) const { return m_menuPopup[size_t(nPos)]; }
    // The list's item data (ChanIDs), row by row.
    std::vector<int> GetListUnitIDs() const;
    std::vector<int> GetSelectedListUnitIDs() const;

    CxStatic* m_stcRegion = nullptr;
    QTreeWidget* m_treeRgnUnit = nullptr;
    CxStatic* m_stcMonitorNode = nullptr;
    QTableWidget* m_listMonitorNode = nullptr;
    CButtonST* m_btnAddRegion = nullptr;
    CButtonST* m_btnModifyRegion = nullptr;
    CButtonST* m_btnDelRegion = nullptr;
    CButtonST* m_btnCfgMonitorNode = nullptr;
    CButtonST* m_btnModifyMonitorNode = nullptr;
    CButtonST* m_btnDelMonitorNode = nullptr;
    CButtonST* m_btnRecordDVRCfg = nullptr;

protected:
    BOOL OnInitDialog();
    void OnShowWindow(BOOL bShow) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void InitCtrls();
    void InitButtons();
    void InitListColumns();
    void InitMenu();
    void AdjustListColumns();
    void ReloadTree();
    QTreeWidgetItem* SelectedTreeItem() const;
    void FillMonitorNodeList(const CRgnUnitPtr& pUnit);
    void AddMonitorNodeRow(const CChannelPtr& pChannel);
    void InsertRegionItem(const CRgnUnitPtr& pUnit);
    // Deletes the subtree of the item, children before parents, from the manager, the store and
    // the control. FALSE when a unit could not be deleted (its item and its ancestors stay).
    BOOL DeleteTreeItem(QTreeWidgetItem* pItem);
    BOOL CheckRegionSelected();
    BOOL CheckMonitorNodeSelected();
    BOOL ConfirmDelRgnUnit(int nID);
    // The point a point command works on: the selected tree item when it is one, else the first
    // selected list row; -1 when none.
    int GetCommandNodeID();
    // Writes the control to the file; a refusal is shown.
    BOOL SaveTree();
    void ShowStoreFailure(const QString& text);

    std::array<QMenu*, POPUP_COUNT> m_menuPopup{};
};
