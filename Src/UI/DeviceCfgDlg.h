// Page 1 of the resource view: every configured device in one row with its live status, and the
// tools for the selected device (add, modify, delete, refresh, arm or disarm, remote configuration,
// analytics resources, configuration or rule file import and export, firmware upgrade), each on a
// toolbar button and in the context menu. Rows hold the device key, never a device.
#pragma once
#include "ChildPageDlg.h"
#include "Device.h"
#include <QString>
#include <array>

class QMenu;
class QAction;
class QTableWidget;
class CButtonST;
class CxStatic;

class CDeviceCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 221 };
    enum {
        IDC_LIST_DEVICE = 1043,
        IDC_STC_TITLE = 1044,
        IDC_BTN_ADD_DEVICE = 1048,
        IDC_BTN_MODIFY_DEVICE = 1049,
        IDC_BTN_DEL_DEVICE = 1050,
        IDC_BTN_REMOTE_CFG = 1051,
        IDC_BTN_EXPORT_CFG = 1052,
        IDC_BTN_IMPORT_CFG = 1053,
        IDC_BTN_UPGRADE = 1054,
        IDC_BTN_INTEL_CFG = 1266,
        IDC_BTN_REFRESH = 1310,
        IDC_BTN_FORTIFY = 1312,
        IDC_STC_SEPARATOR1 = 1342,
        IDC_STC_SEPARATOR2 = 1343,
    };
    enum {
        ID_ADD_DEVICE = 32824,
        ID_MODIFY_DEVICE = 32825,
        ID_DEL_DEVICE = 32826,
        ID_REMOTE_CFG = 32827,
        ID_IMPORT_CFG = 32828,
        ID_EXPORT_CFG = 32829,
        ID_INTEL_CFG = 32904,
        ID_UPGRADE = 32906,
        ID_REFRESH = 32911,
        ID_FORTIFY = 32925,
    };
    enum { BUTTON_COUNT = 10, COLUMN_COUNT = 8 };
    static constexpr int TITLE_HEIGHT = 29;
    static constexpr UINT TIMER_DEV_STATUS = 1005;
    static constexpr int FACE_SERVER_TYPE = 177;

    CDeviceCfgDlg();
    ~CDeviceCfgDlg() override;

    BOOL Create(QWidget* pParent) override;
    void AdjustLayout() override { ResizeCtrls(); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void ResizeCtrls();
    void LoadDeviceList();
    void InsertDeviceItem(const CDevicePtr& pDevice);
    void UpdateDeviceItem(int nItem);
    void UpdateAllDeviceItems();
    void UpdateDevStatus();
    void UpdateFortifyButton();
    // Right click at a point of the list's viewport.
    void OnRClickDeviceList(const QPoint& pos);

    // Commands.
    void AddDevice();
    void ModifyDevice();
    void DelDevice();
    void RefreshSelDevice();
    void FortifyDevice();
    void RemoteCfgSelDevice();
    void IntelCfgSelDevice();
    void ImportIntelRuleCfg();
    void ExportIntelRuleCfg();
    void TransferIntelRuleCfg(bool bImport);
    QString LoginSelDevice(const CDevicePtr& dev, const QString& strFailure);
    void UpGradeDevice();
    void ExportIntelRuleCfg_IPC(const CDevicePtr& pDevice);
    void ImportIntelRuleCfg_IPC(const CDevicePtr& pDevice);

    // Row helpers.
    QString GetRowDevID(int nRow) const;
    int GetSelectedRow() const;
    int FindRow(const QString& strDevID) const;
    QMenu* GetPopup() const { return m_menuDevice; }
    QAction* GetMenuAction(UINT nID) const;
    CButtonST* GetButton(int nID) const;
    BOOL IsUpdatingStatus() const { return m_bUpdatingStatus; }

    // "DevCfg_<name>_<yyyyMMdd HHmmss>.bin" with the characters a file name cannot hold replaced.
    static QString DefaultConfigFileName(const QString& strDevName, const QDateTime& when);

    CxStatic* m_stcTitle = nullptr;
    QTableWidget* m_listDevice = nullptr;
    CxStatic* m_stcSeparator1 = nullptr;
    CxStatic* m_stcSeparator2 = nullptr;

protected:
    BOOL OnInitDialog();
    void OnShowWindow(BOOL bShow) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void InitTitle();
    void InitButtons();
    void InitListColumns();
    void InitMenu();
    void SetRowTexts(int nRow, const CDevicePtr& pDevice);
    // The selected row's listed device; shows "请先选择要进行操作的设备" when no row is selected.
    BOOL GetSelDevice(int& nRow, CDevicePtr& pDevice, BOOL bTellNoRow = TRUE);
    void Fail(const QString& text, const char* method, int line, BOOL bShow = TRUE);
    void SetFortifyLook(BOOL bArmed);

    std::array<CButtonST*, BUTTON_COUNT> m_buttons{};
    QMenu* m_menuDevice = nullptr;
    BOOL m_bUpdatingStatus = FALSE;
};
