// The first-start registration dialog: creates the first super user and logs it in.
#pragma once
#include "ColorTitleDlg.h"
#include <QString>

class QPushButton;
class CAlphaNumericEdit;
class CSxGroupBox;

class CRegisterDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 308 };
    enum {
        IDC_EDT_USER = 1057,
        IDC_EDT_PASSWORD = 1058,
        IDC_EDT_CONFIRM = 1292,
        IDC_GRP_FRAME = 1309,
        IDC_BTN_REGISTER = 1305,
        IDC_BTN_CANCEL = 2,
    };

    explicit CRegisterDlg(QWidget* parent = nullptr);
    ~CRegisterDlg() override;

    // Trims the name and the password in place and checks the three inputs; each refusal is shown
    // and logged.
    BOOL ValidateParams();
    void OnBnClickedBtnRegister();

    QString m_strUserName;
    QString m_strPassword;
    QString m_strConfirm;

protected:
    BOOL OnInitDialog() override;

private:
    void UpdateData();
    void Refuse(const QString& text);

    CSxGroupBox* m_pFrame = nullptr;
    CAlphaNumericEdit* m_pEdtUser = nullptr;
    CAlphaNumericEdit* m_pEdtPassword = nullptr;
    CAlphaNumericEdit* m_pEdtConfirm = nullptr;
    QPushButton* m_pBtnRegister = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
};
