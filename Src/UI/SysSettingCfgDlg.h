// The system settings dialog: an icon list of four pages (playback, alarm sound, local folders and
// options, the capture cameras' pictures) and the chosen page beside it. Every page loads from the
// settings when it is made; only OK writes all four back and saves the settings.
#pragma once
#include "ChildPageDlg.h"
#include "ColorTitleDlg.h"
#include <QString>
#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class CAlarmCfgDlg;
class CxStatic;

// Page 0: live play and capture parameters.
class CPlayCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 158 };
    enum { IDC_CMB_THROW_BFRAME = 1078, IDC_CMB_NET_TRANS = 1089, IDC_CHK_JPEG = 1090, IDC_CMB_RESOLUTION = 1093,
           IDC_CMB_QUALITY = 1094 };
    explicit CPlayCfgDlg(QWidget* parent = nullptr);
    void LoadParams();
    BOOL SaveParams();
    void OnBnClickedJpeg();

    int m_nThrowBFrameNum = 0;
    int m_nNetTransMode = 0;
    int m_nCapPicType = 0;
    int m_nCapPicResolution = 0;
    int m_nCapPicQuality = 0;

    QComboBox* m_cmbThrowBFrame = nullptr;
    QComboBox* m_cmbNetTrans = nullptr;
    QCheckBox* m_chkJpeg = nullptr;
    QComboBox* m_cmbResolution = nullptr;
    QComboBox* m_cmbQuality = nullptr;
};

// Page 2: local folders, start-up options and disk sizes.
class CLocalCfgDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 160 };
    enum {
        IDC_EDT_CAP_PATH = 1105, IDC_BTN_CAP_PATH = 1111,
        IDC_EDT_RECORD_PATH = 1108, IDC_BTN_RECORD_PATH = 1112,
        IDC_EDT_INTEL_PATH = 1109, IDC_BTN_INTEL_PATH = 1113,
        IDC_CHK_AUTORUN = 1347, IDC_CHK_RESUME_PLAY = 1348, IDC_CHK_NOTIFY_QUIT = 1349,
        IDC_CHK_NOTIFY_DEL_RGNUNIT = 1356, IDC_CHK_NOTIFY_DEL_DEV = 1357, IDC_CHK_NOTIFY_DEL_USER = 1358,
        IDC_CHK_NOTIFY_DEL_BLIST = 1359,
        IDC_CMB_RESERVE = 1078, IDC_CMB_MAX_REC_FILE = 1272,
    };
    explicit CLocalCfgDlg(QWidget* parent = nullptr);
    void LoadParams();
    BOOL SaveParams();
    // The folder chooser of a browse button puts its folder into the box.
    void Browse(QLineEdit* pEdit);

    QLineEdit* m_edtCapPath = nullptr;
    QLineEdit* m_edtRecordPath = nullptr;
    QLineEdit* m_edtIntelPath = nullptr;
    QCheckBox* m_chkAutoRun = nullptr;
    QCheckBox* m_chkResumePlay = nullptr;
    QCheckBox* m_chkNotifyQuit = nullptr;
    std::array<QCheckBox*, 4> m_chkNotifyDel{};
    QComboBox* m_cmbReserve = nullptr;
    QComboBox* m_cmbMaxRecFile = nullptr;
    int m_nQuitMode = 0;

private:
    // A folder that is to be taken must exist and be writable; else the operator is told.
    BOOL CheckFolder(const QString& strPath);
};

// Page 3: where the capture cameras' face and scene pictures are kept.
class CCamtuneDlg : public CChildPageDlg {
    Q_OBJECT
public:
    enum { IDD = 379 };
    enum { IDC_CHK_SAVE_FACE = 1404, IDC_EDT_FACE_PATH = 1126, IDC_BTN_FACE_PATH = 1325,
           IDC_CHK_SAVE_BACKGROUND = 1405, IDC_EDT_BACKGROUND_PATH = 1403, IDC_BTN_BACKGROUND_PATH = 1326 };
    explicit CCamtuneDlg(QWidget* parent = nullptr);
    void LoadParams();
    BOOL SaveParams();
    void UpdateBrowseButtons();

    QCheckBox* m_chkSaveFace = nullptr;
    QLineEdit* m_edtFacePath = nullptr;
    QPushButton* m_btnFacePath = nullptr;
    QCheckBox* m_chkSaveBackground = nullptr;
    QLineEdit* m_edtBackgroundPath = nullptr;
    QPushButton* m_btnBackgroundPath = nullptr;
};

class CSysSettingCfgDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 157 };
    enum { IDC_LIST_PAGES = 1086, IDC_STC_CAPTION = 1087, IDC_STC_FRAME = 1115 };
    enum { PAGE_PLAY = 0, PAGE_ALARM, PAGE_LOCAL, PAGE_CAMTUNE, PAGE_COUNT };

    explicit CSysSettingCfgDlg(QWidget* parent = nullptr);
    ~CSysSettingCfgDlg() override;

    void ShowPage(int nPage);
    void OnKeyDownPageList(int nKey);
    void OnOK();
    int GetCurPage() const { return m_nCurPage; }
    QString GetCaptionText() const;
    static QString GetPageCaption(int nPage);

    QListWidget* m_listPages = nullptr;
    CxStatic* m_stcCaption = nullptr;
    CPlayCfgDlg* m_pPlayCfgDlg = nullptr;
    CAlarmCfgDlg* m_pAlarmCfgDlg = nullptr;
    CLocalCfgDlg* m_pLocalCfgDlg = nullptr;
    CCamtuneDlg* m_pCamtuneDlg = nullptr;

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* Page(int nPage) const;
    int m_nCurPage = -1;
};
