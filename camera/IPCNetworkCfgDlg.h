// Network page (first family): automatic upload of the SD card information and the FTP upload
// (server, port, account, directory layout).
#pragma once
#include "CamCtrls.h"
#include "ChildTabDlg.h"
#include <QCheckBox>

class CIPCNetworkCfgDlg : public CChildTabDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5003;
    CIPCNetworkCfgDlg();
    ~CIPCNetworkCfgDlg() override;

    void SaveParam() override;
    // Before a save: with FTP upload on, the port must lie in 1..65535; otherwise the user is told
    // and false returned.
    bool CheckParam();

    int m_nUploadSD = 0;
    int m_nEnableFtp = 0;
    QString m_strServer;
    int m_nPort = 0;
    QString m_strUser;
    QString m_strPassword;
    int m_nDirLevel = 0;
    int m_nFirstDir = 0;
    int m_nSecondDir = 0;

    bool UpdateData(bool save);
    void OnCbnSelchangeDirLevel() { UpdateDirCtrls(); }
    void OnBnClickedEnableFtp();

protected:
    BOOL OnInitDialog() override;

private:
    void InitControls();
    void LoadParam();
    void UpdateDirCtrls();
    void EnableFtpCtrls();

    QCheckBox* m_pChkUpload = nullptr;
    QCheckBox* m_pChkFtp = nullptr;
    CIPAddressEdit* m_pEdtServer = nullptr;
    CIntegerEdit* m_pEdtPort = nullptr;
    CAlphaNumericEdit* m_pEdtUser = nullptr;
    CAlphaNumericEdit* m_pEdtPassword = nullptr;
    QComboBox* m_pCmbDirLevel = nullptr;
    QComboBox* m_pCmbFirstDir = nullptr;
    QComboBox* m_pCmbSecondDir = nullptr;
    bool m_bClamping = false;
};
