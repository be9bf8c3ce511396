// Monitoring point assignment: on the left every device channel that is no monitoring point yet,
// on the right the region tree with its points. Channels move between the two trees into the
// region chosen in the combo box; nothing is stored until OK, which creates the points that were
// added, deletes those that were removed and writes "RegionUnitTree.xml" from the right tree.
#pragma once
#include "ColorTitleDlg.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include <QString>
#include <memory>
#include <vector>

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

// One assignment of a channel to a region, as OnOK compares them.
struct CChanAssign {
    int nChanIndex = 0;
    int nParentRgnID = -1;
    QString strDevID;
    bool operator==(const CChanAssign& o) const
    {
        return nChanIndex == o.nChanIndex && nParentRgnID == o.nParentRgnID && strDevID == o.strDevID;
    }
    bool operator<(const CChanAssign& o) const
    {
        if (nChanIndex != o.nChanIndex)
            return nChanIndex < o.nChanIndex;
        if (nParentRgnID != o.nParentRgnID)
            return nParentRgnID < o.nParentRgnID;
        return strDevID < o.strDevID;
    }
};

class CMonitorNodeCfgDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 142 };
    enum {
        IDC_TREE_DEV = 1070,
        IDC_TREE_NODE = 1076,
        IDC_CMB_REGION = 1059,
        IDC_BTN_ADD = 1071,
        IDC_BTN_REMOVE = 1026,
        IDC_BTN_ADD_ALL = 1073,
        IDC_BTN_REMOVE_ALL = 1074,
    };

    explicit CMonitorNodeCfgDlg(QWidget* parent = nullptr);
    ~CMonitorNodeCfgDlg() override;

    // The region that receives added channels (the caller sets the region selected in the page).
    int m_nRegionID = -1;
    // The window that hears WM_RES_CHANGED after OK.
    HWND m_hOwner = 0;

    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedAddAll();
    void OnBnClickedRemoveAll();
    void OnSelchangeRegion();
    void OnOK();

    // The set differences OnOK stores: after minus before, before minus after.
    static void DiffAssigns(std::vector<CChanAssign> before, std::vector<CChanAssign> after,
                            std::vector<CChanAssign>& added, std::vector<CChanAssign>& removed);
    // Failures of the last OK (stored nothing for these assignments).
    int GetFailedCount() const { return m_nFailed; }

    QTreeWidget* m_treeDev = nullptr;
    QTreeWidget* m_treeNode = nullptr;
    QComboBox* m_cmbRegion = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    void InitDevTree();
    void FillDevTree();
    void InitNodeTree();
    void FillRegionCombo();
    CMonitorNodeItemData* NewItemData(int nKind, int nParentID, int nValue, const QString& strDevID);
    static CMonitorNodeItemData* ItemData(QTreeWidgetItem* pItem);
    QTreeWidgetItem* FindDevItem(const QString& strDevID) const;
    QTreeWidgetItem* FindRegionItem(int nRegionID) const;
    void RemoveFromDevTree(const QString& strDevID, int nChanIndex);
    void RemoveEmptyDevItems();
    void AddNodeToRegion(int nChanIndex, const QString& strDevID);
    void AddNodeToDevTree(const QString& strDevID, int nChanIndex);
    void AddDeviceItem(const CDevicePtr& pDevice, bool bAllChannels);
    void AddCheckedNodes();
    void RemoveCheckedNodes(QTreeWidgetItem* pParent);
    void AddAllNodes();
    void RemoveAllNodes(QTreeWidgetItem* pParent);
    void SortNodeTree();
    void SortDevTree();
    void CollectAssigns(QTreeWidgetItem* pItem, std::vector<CChanAssign>& out) const;

    std::vector<std::unique_ptr<CMonitorNodeItemData>> m_ItemData;   // owned by the dialog
    int m_nFailed = 0;
};

// Renames one monitoring point.
class CAlphaNumericEdit;

class CModifyChanNodeDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 349 };
    enum { IDC_EDT_NODE_NAME = 1126, IDC_STC_REQUIRED = 1343 };
    static constexpr int NAME_MAX_BYTES = 32;

    explicit CModifyChanNodeDlg(QWidget* parent = nullptr);
    ~CModifyChanNodeDlg() override;

    int m_nRgnUnitID = -1;
    QString m_strNodeName;
    QString GetNodeName() const { return m_strNodeName; }
    void OnOK();

    CAlphaNumericEdit* m_edtNodeName = nullptr;

protected:
    BOOL OnInitDialog() override;
};
