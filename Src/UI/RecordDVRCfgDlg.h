// Alarm-recording links of one monitoring point: up to four channels of recording devices, kept
// as the point's ChanRecord rows. CSelDeviceDlg picks further recording devices for the list.
#pragma once
#include "BtnST.h"
#include "ColorTitleDlg.h"
#include <QString>
#include <vector>

class QListWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class CxStatic;

class CRecordDVRCfgDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 284 };
    enum {
        IDC_LST_RECORD_DEV = 1255,
        IDC_BTN_ADD_DEV = 1256,
        IDC_BTN_DEL_DEV = 1257,
        IDC_TREE_DEV = 1254,
        IDC_STC_HINT = 1260,
        IDC_STC_COUNT = 1261,
    };
    // Upper limit for stored links, enforced when OK is pressed and not while boxes are being
    // ticked.
    static constexpr int MAX_RECORD_CHANS = 4;
    // COLORREF keeps blue in the high byte, so this is red 12, green 115, blue 194.
    static constexpr COLORREF HINT_COLOR = 0xC2730C;

    explicit CRecordDVRCfgDlg(QWidget* parent = nullptr);
    ~CRecordDVRCfgDlg() override;

    // The unit whose links are edited. Set it before the dialog runs: loading, the title and
    // saving all go by it.
    int m_nRgnUnitID = -1;

    void OnBnClickedAddDev();
    void OnBnClickedDelDev();
    void OnSelchangeDevList();
    void OnOK();
    // Channel items checked now.
    int GetCheckedCount() const;
    // The texts and colour of the count as shown.
    QString GetCountText() const;
    QColor GetCountColor() const;

    QListWidget* m_lstRecordDev = nullptr;
    QTreeWidget* m_treeDev = nullptr;
    CxStatic* m_stcHint = nullptr;
    CxStatic* m_stcCount = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    void InitDevTree();
    void LoadChanRecords();
    void InitCtrls();
    void SyncDevItemChecks();
    void UpdateCount();
    QTreeWidgetItem* FindDevItem(const QString& strDevID) const;
    QTreeWidgetItem* AddDevToTree(const QString& strDevID);
    void AddDevToList(const QString& strDevID, const QString& strName);
};

// Used in three steps: SetExcludedDevs, DoModal, then GetSelectedDevs if the result is IDOK. The
// order is fixed because both calls work on one vector.
class CSelDeviceDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 285 };
    enum { IDC_LIST_DEV = 1259 };

    explicit CSelDeviceDlg(QWidget* parent = nullptr);
    ~CSelDeviceDlg() override;

    // Has to come before DoModal, since the rows are filled once, when the dialog opens.
    void SetExcludedDevs(const std::vector<QString>& devIDs) { m_vecDevID = devIDs; }
    std::vector<QString> GetSelectedDevs() const { return m_vecDevID; }
    void OnOK();

    QTableWidget* m_listDev = nullptr;

protected:
    BOOL OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void InitListColumns();
    void FillDevList();
    void AdjustListColumns();

    // Device IDs to leave out until OnOK runs, the ticked device IDs afterwards.
    std::vector<QString> m_vecDevID;
};
