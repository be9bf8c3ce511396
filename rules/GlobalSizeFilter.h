// Page 9 of the channel window: the channel-wide target-size filter (36 bytes, read with command
// 195, written with 194). In pixel size the maximum and minimum boxes are drawn over the live
// video; in actual size their width and height are typed in metres, which needs the camera's
// calibration to be on.
#pragma once
#include "CamCalibrateDlg.h"
#include "ChanPages.h"
#include "PageLiveView.h"
#include "VcaRecords.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CGlobalSizeFilter : public CChanPage {
    Q_OBJECT
public:
    enum { IDC_MODE = 1600, IDC_MAX_W = 1602, IDC_MAX_H = 1604, IDC_MIN_W = 1606, IDC_MIN_H = 1608, IDC_DRAW_MAX = 1612,
           IDC_DRAW_MIN = 1611, IDC_PLAY = 1421, IDC_VIDEO = 1220 };
    enum { TOOL_NONE = -1, TOOL_MAX = 2, TOOL_MIN = 3, TOOL_PLAYING = 5 };
    static constexpr int kVideoW = 440, kVideoH = 360;

    CGlobalSizeFilter();
    ~CGlobalSizeFilter() override;
    BOOL CreateSizeFilterWnd(const CCreateWndInfo* info);
    BOOL InitSizeFilterCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    void ShowSizeFilterWnd(bool show);
    BOOL SaveGlobalSizeFilterInfo();
    BOOL ResumeGlobalSizeFilterInfo();
    void StopRealPlay() override;
    // 2 nothing to do, 1 switched off and saved, 0 cancelled or failed.
    int DisableActualSizeFilter(bool ask);
    int SetSizeFilterModeList(int level, int index);
    void EnableSelectButtons(bool enable);
    void SetStreamSrcCfg(std::uint8_t* cfg);

    void OnCbnSelchangeFilterMode();
    void OnBnClickedBtnPlay();
    void SetDrawTool(int tool);
    void OnVideoMouse(QEvent::Type type, QPoint pt);
    void OnOutsideClick();
    void DrawOverlay(QPainter& p);

    const VcaSizeFilter& Working() const { return m_filter; }
    const VcaSizeFilter& Saved() const { return m_saved; }
    int ModeIndex() const { return m_nModeIndex; }
    bool IsReadOk() const { return m_bReadOk; }
    int CurTool() const { return m_nTool; }
    CPageLiveView& LiveView() { return m_live; }
    CCalibVideo* Video() const { return m_pVideo; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool GetGlobalSizeFilterInfo();
    bool CheckSizeFilterValue();
    bool IsCalibrationEnabled();
    void ShowPixelSizes();
    void UpdateControlStates();
    void UpdateModeControls();
    void ValuesToControls();
    void ControlsToValues();
    int ModeIndexOfRecord() const;
    void OnSizeEdited(QLineEdit* edit);
    bool PixelOn() const { return m_filter.Active && m_filter.Mode == 0; }
    bool ActualOn() const { return m_filter.Active && m_filter.Mode == 1; }
    bool Family(const std::uint32_t* types, int n) const;

    VcaSizeFilter m_filter{};
    VcaSizeFilter m_saved{};
    VcaRect m_drawMax{}, m_drawMin{}, m_drawMaxSaved{}, m_drawMinSaved{};
    bool m_bReadOk = false;
    int m_nModeIndex = 0;
    bool m_bPixelOffered = true;
    bool m_bModeAccepted = false;
    int m_nTool = TOOL_NONE;
    int m_nPrevTool = TOOL_NONE;
    bool m_bReady = false;
    bool m_bInProgress = false;
    bool m_bFilling = false;

    QComboBox* m_pMode = nullptr;
    QLineEdit* m_pSize[4]{}; // max w, max h, min w, min h
    QLabel* m_pMaxLabel = nullptr;
    QLabel* m_pMinLabel = nullptr;
    QPushButton* m_pDrawMax = nullptr;
    QPushButton* m_pDrawMin = nullptr;
    QPushButton* m_pPlay = nullptr;
    CCalibVideo* m_pVideo = nullptr;
    CPageLiveView m_live;
};

extern CGlobalSizeFilter* g_pGlobalSizeFilter;
