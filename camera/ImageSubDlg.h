// The five image sub-pages of the CCD page: white balance, exposure (with iris), wide dynamic
// range, day/night switching and digital noise reduction. Each offers what the camera's ability
// document declared: its option boxes list only the values the camera listed, its sliders span
// the camera's ranges (kept within the byte the record holds), and a control whose capability is
// missing is disabled or hidden.
#pragma once
#include "AbilityXml.h"
#include "CamCtrls.h"
#include <vplat/wintypes.h>
#include <QWidget>

class CImageSubDlg : public QWidget {
    Q_OBJECT
public:
    explicit CImageSubDlg(UINT nIDTemplate);
    UINT GetTemplateId() const { return m_nIDTemplate; }
    // Makes the sub-page window as a child of parent and runs its start-up.
    virtual BOOL Create(QWidget* parent);
    bool IsCreated() const { return m_bCreated; }
    DWORD Flags() const { return m_dwFlags; }
    // Tool-tip text of a slider: its position.
    QString ToolTipText(int id) const;

protected:
    virtual void BuildControls() = 0;
    virtual void InitControls() = 0;
    virtual void LoadParam() = 0;
    virtual DWORD GroupFlags() const = 0;
    QSlider* AddSliderRow(int sliderId, int labelId, const char* label, int row, QLabel** labelOut = nullptr);
    QComboBox* AddComboRow(int id, const char* label, int row);
    // Sets a slider's range from a capability range, kept within a byte.
    static void SetByteRange(QSlider* s, int lo, int hi);
    DWORD m_dwFlags = 0;

private:
    UINT m_nIDTemplate;
    bool m_bCreated = false;
};

class CWhiteBalanceDlg : public CImageSubDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5011;
    CWhiteBalanceDlg() : CImageSubDlg(IDD) {}
    int m_nMode = 0;
    int m_nRGain = 0;
    int m_nBGain = 0;
    // Host's save step: byte 20 from the mode, 21 and 22 from the gain sliders.
    void StoreParam();
    QComboBox* m_pCmbMode = nullptr;
    QSlider* m_pSldR = nullptr;
    QSlider* m_pSldB = nullptr;
    QLabel* m_pLblR = nullptr;
    QLabel* m_pLblB = nullptr;

protected:
    void BuildControls() override;
    void InitControls() override;
    void LoadParam() override;
    DWORD GroupFlags() const override { return g_struAbilitySet.whiteBalance.dwFlags; }
};

class CExposureDlg : public CImageSubDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5012;
    CExposureDlg() : CImageSubDlg(IDD) {}
    void SaveParam();
    int m_nUserTime = 0;
    QComboBox* m_pCmbTime = nullptr;
    QComboBox* m_pCmbIris = nullptr;
    CIntegerEdit* m_pEdtUser = nullptr;
    QLabel* m_pLblRange = nullptr;
    DWORD m_dwIrisFlags = 0;
    int m_nMin = 0, m_nMax = 0;

protected:
    void BuildControls() override;
    void InitControls() override;
    void LoadParam() override;
    DWORD GroupFlags() const override { return g_struAbilitySet.exposure.dwFlags; }

private:
    void ShowUserCtrls();
    void OnEnChangeUserTime();
    bool m_bClamping = false;
};

class CWDRDlg : public CImageSubDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5013;
    CWDRDlg() : CImageSubDlg(IDD) {}
    void StoreParam();
    QComboBox* m_pCmbMode = nullptr;
    QSlider* m_pSld[3] = {}; // level 1, level 2, contrast
    QLabel* m_pLbl[3] = {};

protected:
    void BuildControls() override;
    void InitControls() override;
    void LoadParam() override;
    DWORD GroupFlags() const override { return g_struAbilitySet.wdr.dwFlags; }

private:
    void ApplyModeCondition();
};

class CDayNightFilterDlg : public CImageSubDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5014;
    CDayNightFilterDlg() : CImageSubDlg(IDD) {}
    void StoreParam();
    QComboBox* m_pCmbMode = nullptr;
    QSlider* m_pSld[3] = {}; // day to night, night to day, filter time

protected:
    void BuildControls() override;
    void InitControls() override;
    void LoadParam() override;
    DWORD GroupFlags() const override { return g_struAbilitySet.dayNight.dwFlags; }
};

class CNoiseReductionDlg : public CImageSubDlg {
    Q_OBJECT
public:
    static constexpr UINT IDD = 5015;
    CNoiseReductionDlg() : CImageSubDlg(IDD) {}
    void StoreParam();
    QComboBox* m_pCmbMode = nullptr;
    QSlider* m_pSld[3] = {}; // level (normal), spectral (shown as temporal), temporal (shown as spatial)

protected:
    void BuildControls() override;
    void InitControls() override;
    void LoadParam() override;
    DWORD GroupFlags() const override { return g_struAbilitySet.noiseReduction.dwFlags; }

private:
    void ApplyModeCondition();
};
