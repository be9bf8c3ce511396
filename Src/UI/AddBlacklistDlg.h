// Register one person on the blacklist of the face analysis server serving a monitoring point, or
// update a registered person: the person's data and up to 10 face pictures with their models. Faces
// are found by the server in a source picture (a file, a frame taken from a record file or a live
// stream in the embedded player, or a picture handed in by the opener) and become candidates; a
// candidate moved into the person's row gets its picture and model from the server.
#pragma once
#include "ColorTitleDlg.h"
#include "FacePicDlg.h"
#include "SQLiteCache.h"
#include <telvane.h>
#include <vplat/msgwindow.h>
#include <QByteArray>
#include <functional>
#include <QString>

class CButtonST;
class CImageArea;
class CStreamCfgDlg;
class CVideoPlayerDlg;
class CxStatic;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QScrollArea;

class CAddBlacklistDlg : public CColorTitleDlg, public CMsgReceiver {
    Q_OBJECT
public:
    enum {
        IDD = 166,
        IDC_PICTURE = 1128,
        IDC_SEL_FACE = 1131,
        IDC_LIVE_VIDEO = 1132,
        IDC_RECORD_VIDEO = 1133,
        IDC_ADD_PICTURE = 1134,
        IDC_PROVINCE = 1174,
        IDC_CITY = 1175,
        IDC_BIRTH_YEAR = 1078,
        IDC_BIRTH_MONTH = 1195,
        IDC_CERT_TYPE = 1173,
        IDC_LEVEL = 1272,
        IDC_SEX = 1346,
        IDC_NAME = 1126,
        IDC_CERT_NUMBER = 1167,
        IDC_REMARK = 1060,
    };
    static constexpr int kCandidates = 20;
    static constexpr int kPersonPictures = 10;
    static constexpr int kTextChars = 31;

    explicit CAddBlacklistDlg(QWidget* parent = nullptr);
    ~CAddBlacklistDlg() override;

    // Set by the opener before DoModal.
    int m_nUnitID = -1;
    BOOL m_bEditMode = FALSE;
    CBlacklistItem m_Item;
    BOOL m_bPresetPic = FALSE;
    QByteArray m_PresetPic;
    // Read back by the opener: TRUE after any successful registration or update.
    BOOL m_bChanged = FALSE;

    BOOL ResolveFaceImage(const BYTE* data, DWORD len, int width, int height);
    void OnBnClickedBtnSelFacePic();
    BOOL ValidateParams();
    BOOL RegisterBlackList();
    BOOL UpdateBlackList();
    BOOL LoadBlackListPicture();
    // Command 1 ("注册" / "更新").
    void OnOK();
    // Command 1134 with the chosen file (empty: the file dialog asks).
    void OnAddPicture(const QString& path = QString());
    // Command 1133 with the chosen record file (empty: the file dialog asks): the player plays it.
    void OnRecordVideo(const QString& path = QString());
    // Command 1132: the stream source dialog, then the player plays that stream.
    void OnLiveVideo();
    // Runs the stream source dialog modally (tests replace it); IDOK or IDCANCEL.
    std::function<int(CStreamCfgDlg&)> m_fnRunStreamCfg;
    // WM_VIDEO_PIC_CAPTURED: a frame of the player.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void ResetForm();

    CFacePicListDlg* m_pCandidates = nullptr;
    CFacePicListDlg* m_pPersonPics = nullptr;
    CImageArea* m_pPicture = nullptr;
    CVideoPlayerDlg* m_pPlayer = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editCertNumber = nullptr;
    QLineEdit* m_editRemark = nullptr;
    QComboBox* m_cbProvince = nullptr;
    QComboBox* m_cbCity = nullptr;
    QComboBox* m_cbBirthYear = nullptr;
    QComboBox* m_cbBirthMonth = nullptr;
    QComboBox* m_cbCertType = nullptr;
    QComboBox* m_cbLevel = nullptr;
    QComboBox* m_cbSex = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

protected:
    BOOL OnInitDialog() override;

private:
    // Login id of the unit's device (logs in when needed), -1 when any step fails; the channel.
    LONG LoginID() const;
    LONG ChannelNo() const;
    void FillCities(int nProvince);
    void UpdateCertEnable();
    void FillRecord(ZOLT_BLIST_RECORD& r) const;
    BOOL SendPerson(bool bUpdate);
    void Fail(const QString& text, const char* where);
    CButtonST* m_btnSelFace = nullptr;
    CButtonST* m_btnLive = nullptr;
    CButtonST* m_btnRecord = nullptr;
    CButtonST* m_btnAddPicture = nullptr;
};
