// Asks for a device's live stream: address, user name, password, port and channel. Incomplete or
// out-of-range values are refused, the account is proved by a test login, and the accepted values
// are offered again at the next opening while the program runs (they are never stored; the
// password is kept in the protected form of the device passwords).
#pragma once
#include "ColorTitleDlg.h"
#include <QString>

class CIPAddressCtrl;
class QLineEdit;
class QPushButton;

class CStreamCfgDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 168, IDC_ADDRESS = 1147, IDC_USER = 1148, IDC_PASSWORD = 1149, IDC_PORT = 1150, IDC_CHANNEL = 1151 };
    static constexpr int kMaxPort = 65535;
    static constexpr int kMaxChannel = 64;

    explicit CStreamCfgDlg(QWidget* parent = nullptr);
    ~CStreamCfgDlg() override;

    QString GetAddress() const { return m_strAddress; }
    QString GetUserName() const { return m_strUser; }
    QString GetPassword() const { return m_strPassword; }
    int m_nPort = 0;
    int m_nChannel = 0;

    // Command 1: the checks, then the test login; only both together close the dialog with OK.
    void OnOK();
    BOOL ValidateParams();
    BOOL CheckStreamAvailable();
    // The values of a fresh start of the program (empty address, "admin", 8000, channel 1).
    static void ResetKeptValues();
    // The kept password as it is kept: its protected form, never the plain text (empty: none).
    static QString KeptPasswordRecord() { return s_strLastPassword; }
    static QString KeptAddress() { return s_strLastIP; }

    CIPAddressCtrl* m_ipAddress = nullptr;
    QLineEdit* m_editUser = nullptr;
    QLineEdit* m_editPassword = nullptr;
    QLineEdit* m_editPort = nullptr;
    QLineEdit* m_editChannel = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    // Reads the controls into the members; returns the number of filled address fields.
    int UpdateData();
    QString m_strAddress;
    QString m_strUser;
    QString m_strPassword;

    static QString s_strLastIP;
    static QString s_strLastUser;
    static QString s_strLastPassword;
    static int s_nLastPort;
    static int s_nLastChannel;
};
