// The device editor: adds a device by address and account (typed or picked from the discovery
// dialog), logging in to learn its key, type and channels; or edits the name and remark of a
// listed device.
#pragma once
#include "ColorTitleDlg.h"
#include "Device.h"
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class CAlphaNumericEdit;
class CIntegerEdit;
class CIPAddressCtrl;

class CAddDeviceDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 140 };
    enum {
        IDC_EDT_DEV_NAME = 1055,
        IDC_EDT_DEV_PORT = 1056,
        IDC_EDT_USER_NAME = 1057,
        IDC_EDT_PASSWORD = 1058,
        IDC_EDT_REMARK = 1060,
        IDC_IP_DEV = 1061,
        IDC_STC_STAR_IP = 1062,
        IDC_STC_STAR_PORT = 1063,
        IDC_STC_STAR_USER = 1064,
        IDC_STC_STAR_PWD = 1065,
        IDC_STC_STAR_NAME = 1066,
        IDC_BTN_SHOW_ONLINE_DEV = 1275,
    };
    static constexpr int kMaxNameBytes = 32;
    static constexpr int kMaxUserBytes = 32;
    static constexpr int kMaxPasswordChars = 16;
    static constexpr int kMaxRemarkBytes = 200;

    explicit CAddDeviceDlg(QWidget* parent = nullptr);
    ~CAddDeviceDlg() override;

    // Edit mode: the listed device of that key (none: the edit does nothing).
    void SetDevice(const QString& strDevID);
    CDevicePtr GetDevice() const { return m_pDevice; }
    QString GetDevName() const { return m_strDevName; }

    void OnOK();
    void OnBnClickedBtnShowOnlineDev();
    BOOL ValidateParams();
    BOOL AddDevice();
    BOOL ModifyDevice();

    // Controls to members and back.
    void UpdateData(BOOL bSaveAndValidate);

    QString m_strDevName;
    QString m_strDevIP;
    int m_nDevPort = DEFAULT_DEV_PORT;
    QString m_strUserName = QStringLiteral("admin");
    QString m_strPassword;
    QString m_strRemark;
    BOOL m_bEditMode = FALSE;
    CDevicePtr m_pDevice;

    CAlphaNumericEdit* m_edtDevName = nullptr;
    CIPAddressCtrl* m_ipDev = nullptr;
    CIntegerEdit* m_edtDevPort = nullptr;
    CAlphaNumericEdit* m_edtUserName = nullptr;
    CAlphaNumericEdit* m_edtPassword = nullptr;
    QPlainTextEdit* m_edtRemark = nullptr;
    QPushButton* m_btnShowOnlineDev = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    void Fail(const QString& text, const char* method, int line);
    int m_nIpFields = 0;   // filled fields of the address control at the last read
    bool m_bPortTyped = true;
};
