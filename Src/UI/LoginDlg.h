// The login dialog: a stored, enabled user with the right password becomes the current user.
#pragma once
#include "ColorTitleDlg.h"
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class CAlphaNumericEdit;
class CSxGroupBox;

class CLoginDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 307 };
    enum {
        IDC_CMB_USER = 1078,
        IDC_EDT_PASSWORD = 1126,
        IDC_CHK_AUTO_LOGIN = 1301,
        IDC_GRP_FRAME = 1308,
        IDC_BTN_LOGIN = 1302,
        IDC_BTN_CANCEL = 2,
    };

    explicit CLoginDlg(QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // Puts the names of the last four users who logged in into the combo box, most recent first.
    void FillRecentUsers();
    void OnBnClickedBtnLogin();

    QString m_strUserName;
    QString m_strPassword;
    int m_bAutoLogin = 0;

protected:
    BOOL OnInitDialog() override;

private:
    void UpdateData();

    CSxGroupBox* m_pFrame = nullptr;
    QComboBox* m_pCmbUser = nullptr;
    CAlphaNumericEdit* m_pEdtPassword = nullptr;
    QCheckBox* m_pChkAutoLogin = nullptr;
    QPushButton* m_pBtnLogin = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
};
