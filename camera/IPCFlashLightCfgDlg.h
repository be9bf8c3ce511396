// Flash light and IO output page (first family): the IO output record and the flash light record
// of one output at a time, chosen in a list.
#pragma once
#include "CamCtrls.h"
#include "ChildTabDlg.h"
#include <QCheckBox>

class CIPCFlashLightCfgDlg : public CChildTabDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5002;
    CIPCFlashLightCfgDlg();
    ~CIPCFlashLightCfgDlg() override;

    void SaveParam() override;

    // Values exchanged with the controls.
    int m_nIOOut = 0;
    int m_nDefaultState = 0;
    int m_nActiveState = 0;
    int m_nLeadTime = 0;
    int m_nPulseInterval = 0;
    int m_nDuration = 0;
    int m_nFreqMultiple = 0;
    int m_nDutyCycle = 0;
    int m_nThreshold = 0;
    int m_nFlashMode = 0;
    int m_nBrightDetect = 0;
    int m_nTimeEnable = 0;
    int m_nStartHour = 0;
    int m_nStartMinute = 0;
    int m_nEndHour = 0;
    int m_nEndMinute = 0;

    QString ToolTipText(int id) const;
    // Reads (save) or shows the values; false when an edit held no whole number.
    bool UpdateData(bool save);
    void OnCbnSelchangeIOOut();

protected:
    BOOL OnInitDialog() override;

private:
    void InitControls();
    void LoadParam();
    void LoadOutput(int k);
    void StoreOutput(int k);
    void EnableFlashTimeCtrls();
    void EnableThreshold();
    void ClampTimeEdit(CIntegerEdit* edit, int max);
    void ClampEdit(CIntegerEdit* edit, int max);

    QComboBox* m_pCmbIOOut = nullptr;
    QComboBox* m_pCmbDefault = nullptr;
    QComboBox* m_pCmbActive = nullptr;
    CIntegerEdit* m_pEdtLead = nullptr;
    CIntegerEdit* m_pEdtPulse = nullptr;
    CIntegerEdit* m_pEdtDuration = nullptr;
    QSlider* m_pSldFreq = nullptr;
    QSlider* m_pSldDuty = nullptr;
    QComboBox* m_pCmbFlashMode = nullptr;
    QComboBox* m_pCmbBrightDetect = nullptr;
    QSlider* m_pSldThreshold = nullptr;
    QCheckBox* m_pChkFlashTime = nullptr;
    CIntegerEdit* m_pEdtTime[4] = {}; // start hour, start minute, end hour, end minute
    CSpinButton* m_pSpin[4] = {};
    bool m_bClamping = false;
};
