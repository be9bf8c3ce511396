// The condition strip of a blacklist search on the face analysis server: name, sex, birth year and
// month, province, city, list level, certificate type and number. Its query button asks the owner
// to search (WM_BLIST_QUERY); the owner reads the 140-byte condition with GetQueryCond.
#pragma once
#include <telvane.h>
#include <vplat/wintypes.h>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

class CQueryBlistParamDlg : public QWidget {
    Q_OBJECT
public:
    enum {
        IDD = 352,
        IDC_NAME = 1057,
        IDC_CERT_NUMBER = 1365,
        IDC_LIST_TYPE = 1078,
        IDC_SEX = 1346,
        IDC_BIRTH_YEAR = 1272,
        IDC_BIRTH_MONTH = 1363,
        IDC_PROVINCE = 1174,
        IDC_CITY = 1175,
        IDC_LEVEL = 1368,
        IDC_CERT_TYPE = 1173,
        IDC_RESET = 1325,
        IDC_QUERY = 1369,
    };
    static constexpr int kTextChars = 31;

    explicit CQueryBlistParamDlg(QWidget* parent = nullptr);
    ~CQueryBlistParamDlg() override;

    // Fills the condition from the controls (all other bytes zero); the caller sets the channel.
    void GetQueryCond(ZOLT_BLIST_FIND_COND* pCond);
    // Every condition back to "无限制" or empty.
    void ResetCond();
    // Refills the city list for a province code.
    void FillCities(int nProvince);

    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editCertNumber = nullptr;
    QComboBox* m_cbListType = nullptr;
    QComboBox* m_cbSex = nullptr;
    QComboBox* m_cbBirthYear = nullptr;
    QComboBox* m_cbBirthMonth = nullptr;
    QComboBox* m_cbProvince = nullptr;
    QComboBox* m_cbCity = nullptr;
    QComboBox* m_cbLevel = nullptr;
    QComboBox* m_cbCertType = nullptr;
    QPushButton* m_btnReset = nullptr;
    QPushButton* m_btnQuery = nullptr;

    HWND m_hOwner = 0; // gets WM_BLIST_QUERY from the query button
    QString m_strName;
    QString m_strCertNumber;

private:
    void OnInitDialog();
};
