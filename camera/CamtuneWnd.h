// The camera settings window: the pages of the logged-in camera family in a tab control, with
// OK (save and close), Exit (close, asking first when something changed) and Apply (save, stay).
#pragma once
#include "CamTitleDlg.h"
#include "IPCCameraCfgDlg.h"
#include "IPCFlashLightCfgDlg.h"
#include "IPCNetworkCfgDlg.h"
#include "IPCOtherCfgDlg.h"
#include "IPCVideoCfgDlg.h"
#include <QPushButton>
#include <QTabWidget>

class CCamtuneWnd : public CColorTitleDlg {
    Q_OBJECT
public:
    CCamtuneWnd();
    ~CCamtuneWnd() override;

    QTabWidget m_tabCtrl;
    CIPCVideoCfgDlg m_dlgVideo;
    CIPCFlashLightCfgDlg m_dlgFlashLight;
    CIPCNetworkCfgDlg m_dlgNetwork;
    CIPCOtherCfgDlg m_dlgOther;
    CIPCCameraCfgDlg m_dlgCamera;

    BOOL InitTabPages();
    BOOL ApplyAllPages();
    void OnBnClickedApply() { ApplyAllPages(); }
    void OnBnClickedOk();
    // Exit, the Escape key and the close box.
    void reject() override;

    // Start-up and clean-up of the device library (replaceable by tests).
    static int (*s_pfnInit)();
    static int (*s_pfnCleanup)();

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;

private:
    // Copies every page of the family into the edit copies.
    void CollectPages();
    QPushButton* m_pBtnOk = nullptr;
    QPushButton* m_pBtnExit = nullptr;
    QPushButton* m_pBtnApply = nullptr;
    bool m_bLibraryStarted = false;
};
