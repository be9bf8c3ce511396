// The entry editor of the bulk registration list: the operator types or corrects one person's data
// and the picture file to register. It checks the entry and hands it back; it talks to no device.
#pragma once
#include "BlacklistInfo.h"
#include <vplat/wintypes.h>
#include <QDialog>
#include <QString>

class CAlphaNumericEdit;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class CBlacklistInfoDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDD = 360,
        IDC_NAME = 1126,
        IDC_CERT_NUMBER = 1371,
        IDC_REMARK = 1060,
        IDC_PICTURE = 1373,
        IDC_BIRTH_YEAR = 1272,
        IDC_BIRTH_MONTH = 1363,
        IDC_SEX = 1346,
        IDC_PROVINCE = 1174,
        IDC_CITY = 1175,
        IDC_CERT_TYPE = 1375,
        IDC_LEVEL = 1368,
    };
    static constexpr int kTextChars = 31;
    static constexpr int kPathChars = 259;

    explicit CBlacklistInfoDlg(QWidget* parent = nullptr);
    ~CBlacklistInfoDlg() override;

    // Set by the opener for an edit (with the entry in m_Result) before DoModal.
    BOOL m_bEditMode = FALSE;
    // The entry: the one to edit on the way in, the checked one after IDOK.
    CBlacklistInfo m_Result;

    int DoModal();
    void EnsureInitDialog();
    BOOL ValidateParams();
    // Command 1: validation, then the result entry, then IDOK.
    void OnOK();
    // The browse button: a file dialog for the picture (tests set the path directly).
    void OnBrowsePicture();

    CAlphaNumericEdit* m_editName = nullptr;
    CAlphaNumericEdit* m_editCertNumber = nullptr;
    CAlphaNumericEdit* m_editRemark = nullptr;
    QLineEdit* m_editPicture = nullptr;
    QToolButton* m_btnBrowse = nullptr;
    QComboBox* m_cbBirthYear = nullptr;
    QComboBox* m_cbBirthMonth = nullptr;
    QComboBox* m_cbSex = nullptr;
    QComboBox* m_cbProvince = nullptr;
    QComboBox* m_cbCity = nullptr;
    QComboBox* m_cbCertType = nullptr;
    QComboBox* m_cbLevel = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

private:
    void OnInitDialog();
    void FillCities(int nProvince);
    void UpdateCertEnable();
    bool m_bInited = false;
};
