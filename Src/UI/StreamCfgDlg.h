// The live stream to take a frame from: device address, user name, password, port and channel. OK
// proves the account with a test login; the accepted values are offered again at the next opening
// during the same run of the program. The password is kept in memory only in its protected form.
#pragma once
#include "ColorTitleDlg.h"
#include <QString>

class QLineEdit;
class QPushButton;

class CStreamCfgDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 168, IDC_IP = 1147, IDC_USER = 1148, IDC_PASSWORD = 1149, IDC_PORT = 1150, IDC_CHANNEL = 1151 };
    static constexpr int kMaxPort = 65535;
    static constexpr int kMaxChannel = 64;

    explicit CStreamCfgDlg(QWidget* parent = nullptr);
    ~CStreamCfgDlg() override;

    QString GetDevIP() const { return m_strIP; }
    QString GetUserName() const { return m_strUser; }
    QString GetPassword() const { return m_strPassword; }
    int m_nPort = 8000;
    int m_nChannel = 1;

    // The address in its four fields (empty fields are empty strings).
    QLineEdit* m_pIP[4] = {};
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLineEdit* m_pChannel = nullptr;
    QPushButton* m_pOK = nullptr;

    // Reads the controls and checks them; the first failure is shown.
    BOOL ValidateParams();
    // A test login with the values; its failure is shown and logged.
    BOOL CheckStreamAvailable();
    // Button 1: both checks, then the values are kept and the dialog ends with OK.
    void OnOK();

    // The values kept for the next opening (the program's run only); tests reset them.
    static void ResetRemembered();
    static QString RememberedIP();
    static QString RememberedUser();
    // The protected form the kept password lives in (never the plain text).
    static QString RememberedPasswordRecord();

protected:
    BOOL OnInitDialog() override;

private:
    void UpdateData();

    QString m_strIP;
    QString m_strUser;
    QString m_strPassword;
};
