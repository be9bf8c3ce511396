// The region editor: adds a region to the region tree, or edits the name and remark of one. The
// dialog itself creates or updates the region in the region tree manager and the resource store
// and closes with IDOK only when that worked.
#pragma once
#include "ColorTitleDlg.h"
#include "RgnUnit.h"
#include <QString>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class CAlphaNumericEdit;

class CAddRegionDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 141 };
    enum {
        IDC_CMB_PARENT_REGION = 1066,
        IDC_EDT_REGION_NAME = 1067,
        IDC_STC_REQUIRED = 1069,
        IDC_EDT_REGION_REMARK = 1060,
    };
    static constexpr int NAME_MAX_BYTES = 32;
    static constexpr int REMARK_MAX_BYTES = 200;

    explicit CAddRegionDlg(QWidget* parent = nullptr);
    ~CAddRegionDlg() override;

    // Modify mode preparation: only a region unit with its region fills the members.
    void SetRgnUnit(const CRgnUnitPtr& pUnit);
    QString GetRegionName() const { return m_strRegionName; }

    void OnOK();
    BOOL ValidateParams();
    BOOL AddRegion();
    BOOL ModifyRegion();

    QString m_strRegionName;
    QString m_strRegionRemark;
    int m_nParentRgnID = -1;
    BOOL m_bModify = FALSE;
    int m_nRegionID = -1;
    QString m_strOldName;

    QComboBox* m_cmbParentRegion = nullptr;
    CAlphaNumericEdit* m_edtRegionName = nullptr;
    QPlainTextEdit* m_edtRegionRemark = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    void FillParentRegionCombo();
    void InitCtrls();
    void UpdateData(BOOL bSaveAndValidate);
    void Fail(const QString& text, const char* method, int line);
};
