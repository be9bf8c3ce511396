// Adds a local user or modifies one (password, level, state); the dialog stores the user itself
// and closes with IDOK only when that worked.
#pragma once
#include "ColorTitleDlg.h"
#include "User.h"

class QComboBox;
class QLineEdit;
class CAlphaNumericEdit;

class CAddUserDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 306 };
    enum {
        IDC_EDT_USER = 1057,
        IDC_EDT_PASSWORD = 1058,
        IDC_EDT_CONFIRM = 1292,
        IDC_CMB_LEVEL = 1078,
        IDC_CMB_STATE = 1272,
    };
    static constexpr int NAME_MAX_BYTES = 16;
    static constexpr int PASSWORD_MAX_CHARS = 16;

    explicit CAddUserDlg(QWidget* parent = nullptr);
    ~CAddUserDlg() override;

    // Modify mode: the dialog starts from this user (its stored password is kept unless a new
    // one is typed).
    void SetUser(const CUser& user);
    // The user as the dialog stores it.
    void BuildUser(CUser& user) const;
    void OnOK();

    QString m_strUserName;
    QString m_strPassword;
    QString m_strConfirm;
    int m_nLevel = 0;
    int m_nState = 0;
    int m_nPriviledge = 0;
    BOOL m_bModify = FALSE;

    CAlphaNumericEdit* m_edtUserName = nullptr;
    QLineEdit* m_edtPassword = nullptr;
    QLineEdit* m_edtConfirm = nullptr;
    QComboBox* m_cmbLevel = nullptr;
    QComboBox* m_cmbState = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    void InitCtrls();
    void InitModifyMode();
    BOOL ValidateParams();
    BOOL AddUser();
    BOOL ModifyUser();
    void Fail(const QString& text, const char* method, int line);

    CUser m_User;   // modify mode: the user as it was
    BOOL m_bKeepPassword = FALSE;
};
