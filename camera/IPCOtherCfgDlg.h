// Other page: sets the camera's clock to a chosen date and time and, on second-family cameras,
// chooses the anti-flicker frequency, the mirror mode and the scene mode.
#pragma once
#include "CamCtrls.h"
#include "ChildTabDlg.h"
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QTime>
#include <QTimeEdit>

class CIPCOtherCfgDlg : public CChildTabDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5004;
    CIPCOtherCfgDlg();
    ~CIPCOtherCfgDlg() override;

    void SaveParam() override;

    QDate m_date; // taken when the page object is made
    QTime m_time;
    int m_nSetTime = 0;
    int m_nAntiFlicker = 0;
    int m_nMirror = 0;
    int m_nScene = 0;
    DWORD m_dwImageModeFlags = 0;

    void UpdateData(bool save);

protected:
    BOOL OnInitDialog() override;

private:
    void InitControls();
    void LoadParam();

    QCheckBox* m_pChkSetTime = nullptr;
    QDateEdit* m_pDate = nullptr;
    QTimeEdit* m_pTime = nullptr;
    QGroupBox* m_pGrpImage = nullptr;
    QComboBox* m_pCmb[3] = {};  // anti-flicker, mirror, scene
    QLabel* m_pLbl[3] = {};
};
