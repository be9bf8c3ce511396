// The discovery dialog: lists the devices that answer on the local network through the discovery
// library (loaded by absolute path when the dialog opens), lets the operator change a found
// device's address, mask and port with its administrator password, and hands the chosen address
// and port back to the device editor. Reports arrive on the library's thread and are posted here.
#pragma once
#include "ColorTitleDlg.h"
#include <vplat/msgwindow.h>
#include <QString>
#include <memory>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableWidget;
class CIntegerEdit;
class CIPAddressCtrl;

// One report of the discovery library, owned by whoever holds it (the posted message, then a row).
struct CScanorDevInfo {
    QString strText;
    QString strSerialNo;
    QString strMAC;
    QString strIP;
    QString strSubnetMask;
    QString strSoftVersion;
    QString strDspVersion;
    QString strStartTime;
    int nDevType = 0;
    int nPort = 0;
    int nChanNum = 0;
    int nNinth = 0;
    int nKind = 0;
};

class CScanorDlg : public CColorTitleDlg, public CMsgReceiver {
    Q_OBJECT
public:
    enum { IDD = 302 };
    enum {
        IDC_EDT_SERIAL_NO = 1126,
        IDC_IP_DEV = 1147,
        IDC_EDT_PORT = 1150,
        IDC_LIST_DEVICE = 1259,
        IDC_BTN_CANCEL_MODIFY = 1266,
        IDC_EDT_SOFT_VERSION = 1277,
        IDC_IP_MASK = 1279,
        IDC_EDT_MAC = 1281,
        IDC_EDT_ADMIN_PWD = 1282,
        IDC_BTN_MODIFY = 1283,
        IDC_BTN_SAVE = 1284,
        IDC_BTN_SELECT = 1296,
        IDC_BTN_REFRESH_LIST = 1297,
    };
    enum { COL_COUNT = 11 };

    explicit CScanorDlg(QWidget* parent = nullptr);
    ~CScanorDlg() override;

    // Absolute path of the discovery library (default: beside the program).
    static void SetLibraryPath(const QString& path);
    static QString LibraryPath();
    // The open dialog's window (0 when none): the library's callback posts to it.
    static HWND ScanorWnd();

    QString GetSelDevIP() const { return m_strIP; }
    // Type name from "DeviceType.ini" (section Type), "未知" when missing.
    static QString GetDevTypeName(int nType);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDeviceDiscovered(CScanorDevInfo* pInfo);
    int FindDevItem(const CScanorDevInfo& info) const;
    void UpdateDevItem(int nItem, CScanorDevInfo* pInfo);
    void OnClickDevList(int nRow);
    void UpdateCtrlState();
    void OnBnClickedBtnModify();
    void OnBnClickedBtnCancel();
    void OnBnClickedBtnSave();
    void OnBnClickedBtnRefreshList();
    void OnBnClickedBtnSelect() { EndDialog(IDOK); }
    BOOL ValidateParams();
    // The row's report (null for no such row).
    const CScanorDevInfo* RowInfo(int nRow) const;
    BOOL IsLibraryLoaded() const { return m_hLib != nullptr; }

    QString m_strSerialNo;
    QString m_strSoftVersion;
    QString m_strIP;
    QString m_strSubnetMask;
    QString m_strMAC;
    QString m_strAdminPwd;
    int m_nPort = 0;
    BOOL m_bModifying = FALSE;

    QTableWidget* m_listDevice = nullptr;
    QLineEdit* m_edtSerialNo = nullptr;
    QLineEdit* m_edtSoftVersion = nullptr;
    CIPAddressCtrl* m_ipDev = nullptr;
    CIPAddressCtrl* m_ipMask = nullptr;
    QLineEdit* m_edtMAC = nullptr;
    QLineEdit* m_edtAdminPwd = nullptr;
    CIntegerEdit* m_edtPort = nullptr;
    QPushButton* m_btnModify = nullptr;
    QPushButton* m_btnCancelModify = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnRefresh = nullptr;
    QPushButton* m_btnSelect = nullptr;

protected:
    BOOL OnInitDialog() override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    BOOL InitScanorModuleFuncs();
    void FreeLibrary();
    void InitCtrlState();
    void UpdateData(BOOL bSaveAndValidate);
    void SetRowTexts(int nRow, const CScanorDevInfo& info, bool bWithPort);
    void ClearList();
    void OnDestroy();

    using StartFn = int (*)(void (*)(const char*, const char*, const char*, const char*, const char*, int, int, int,
                                     int, const char*, const char*, const char*, int));
    using StopFn = int (*)();
    using UpdateIpFn = int (*)(const char*, const char*, const char*, const char*, const char*);
    void* m_hLib = nullptr;
    StartFn m_pfnStart = nullptr;
    StopFn m_pfnStop = nullptr;
    void* m_pfnSendInquiry = nullptr;
    void* m_pfnConfigLoad = nullptr;
    UpdateIpFn m_pfnSendUpdateIp = nullptr;
    void* m_pfnSysInfo = nullptr;
    void* m_pfnGetAdapNum = nullptr;
    void* m_pfnSendSetUserPasswd = nullptr;
    std::vector<std::unique_ptr<CScanorDevInfo>> m_rowInfo;   // one per row, in row order
    int m_nAdded = 0;   // rows added so far: the next row's number
    int m_nIpFields = 0;
    int m_nMaskFields = 0;
    bool m_bDestroyed = false;
};
