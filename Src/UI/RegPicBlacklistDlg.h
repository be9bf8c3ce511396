// Registers a person in the blacklist of face analysis servers from the scene picture of a capture:
// the server finds the faces of the picture, the operator moves up to 10 of them (each with its face
// model) into the person's pictures, fills in the person's data, ticks the monitoring points and
// confirms; the person is added on every ticked point.
#pragma once
#include "ColorTitleDlg.h"
#include "FacePicDlg.h"
#include <telvane.h>
#include <QByteArray>
#include <QString>
#include <vector>

class CImageArea;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

class CRegPicBlacklistDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum {
        IDD = 376,
        IDC_TREE = 1000,
        IDC_NAME = 1057,
        IDC_SEX = 1346,
        IDC_BIRTH_YEAR = 1272,
        IDC_BIRTH_MONTH = 1363,
        IDC_PROVINCE = 1174,
        IDC_CITY = 1175,
        IDC_LEVEL = 1368,
        IDC_CERT_TYPE = 1173,
        IDC_CERT_NUMBER = 1365,
        IDC_REMARK = 1060,
        IDC_LIST_TYPE = 1078,
        IDC_PICTURE = 1388,
        IDC_CANDIDATE_PAGER = 204,
        IDC_PERSON_PAGER = 205,
        IDC_BTN_SEL_FACE = 1131,
    };
    static constexpr int kCandidates = 20;
    static constexpr int kPersonPictures = 10;
    static constexpr int kTextChars = 31;

    explicit CRegPicBlacklistDlg(QWidget* parent = nullptr);
    ~CRegPicBlacklistDlg() override;

    // Set by the opener before DoModal: the capture's scene picture (copied) and its source.
    void SetPicture(const BYTE* pData, DWORD nLen);
    void SetPicSource(const QString& strDevID, int nChanIndex);

    BOOL ResolveFaceImage(const BYTE* pData, DWORD nLen);
    void OnBnClickedBtnSelFacePic();
    BOOL ValidateParams();
    void GetCheckedChanIDs(std::vector<int>& ids) const;
    BOOL RegisterToChannel(LONG lLoginID, int nChanIndex, const QString& strPoint);
    // Button 1: registers on every ticked point; the dialog stays open after a refusal.
    void OnBnClickedOk();
    // Login id of the device with the capture's DevID (logs in when needed); -1 without one.
    LONG GetLoginID() const;

    QTreeWidget* m_pTree = nullptr;
    CImageArea* m_pPicture = nullptr;
    CFacePicListDlg* m_pCandidates = nullptr;
    CFacePicListDlg* m_pPersonPics = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editCertNumber = nullptr;
    QLineEdit* m_editRemark = nullptr;
    QComboBox* m_cbSex = nullptr;
    QComboBox* m_cbBirthYear = nullptr;
    QComboBox* m_cbBirthMonth = nullptr;
    QComboBox* m_cbProvince = nullptr;
    QComboBox* m_cbCity = nullptr;
    QComboBox* m_cbLevel = nullptr;
    QComboBox* m_cbCertType = nullptr;
    QComboBox* m_cbListType = nullptr;
    QPushButton* m_btnSelFace = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FillCityCombo();
    void CheckSourceChannel();
    void FillRecord(ZOLT_BLIST_RECORD& r) const;
    void Fail(const QString& text);
    void CollectChecked(QTreeWidgetItem* pItem, std::vector<int>& ids) const;

    QByteArray m_Picture;
    QString m_strDevID;
    int m_nChanIndex = -1;
};
