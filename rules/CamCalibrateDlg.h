// Page 8 of the channel window: camera calibration over the channel's live video. The operator
// draws measured lines (line calibration) or target boxes with height lines (indoor calibration),
// gives or leaves to the device the camera height, angle and horizon, saves, lets the device
// compute, and checks the result by drawing check lines the device measures.
#pragma once
#include "CalibRecord.h"
#include "ChanPages.h"
#include "CustomDrawDlg.h"
#include "PageLiveView.h"

#include <QEvent>
#include <QPoint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CCamCalibrateDlg;

// The video control of the page: live picture, overlay, mouse to the page.
class CCalibVideo : public CReelView {
    Q_OBJECT
public:
    CCalibVideo(QWidget* page, std::function<void(QEvent::Type, QPoint)> mouse);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void(QEvent::Type, QPoint)> m_mouse;
};

// The result of a computation: camera height, angle and horizon.
class CCamCalResultShowDlg : public CCustomDrawDlg {
    Q_OBJECT
public:
    explicit CCamCalResultShowDlg(QWidget* parent);
    void SetResult(float height, float angle, float horizon, unsigned background);
    QString LabelText(int id) const;

protected:
    bool OnInitDialog() override;

private:
    float m_fHeight = 0, m_fAngle = 0, m_fHorizon = 0;
    unsigned m_crBk = 0xCCCCCC;
};

class CCamCalibrateDlg : public CChanPage {
    Q_OBJECT
public:
    enum Tool { TOOL_NONE, TOOL_SELECT, TOOL_DELETE, TOOL_HLINE, TOOL_VLINE, TOOL_INDOOR, TOOL_COMPUTE, TOOL_VCHECK,
                TOOL_HCHECK, TOOL_PLAY };
    enum { IDC_ENABLE = 1407, IDC_VIDEO = 1220, IDC_LENGTH = 1572, IDC_PLAY = 1421, IDC_SELECT = 1417, IDC_DELETE = 1538,
           IDC_HLINE = 1418, IDC_VLINE = 1539, IDC_INDOOR = 1677, IDC_COMPUTE = 1419, IDC_VCHECK = 1540,
           IDC_HCHECK = 1420 };
    static constexpr int kVideoW = 440, kVideoH = 360;

    CCamCalibrateDlg();
    ~CCamCalibrateDlg() override;
    BOOL CreateCalibWnd(const CCreateWndInfo* info);
    BOOL InitCalibCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    void ShowCalibWnd(bool show);
    BOOL SaveLineCalibCfg(int);
    BOOL SaveIndoorCalibCfg(int);
    BOOL ResumeCalibCfg();
    void StopRealPlay() override;
    BOOL ReadCalibCfg(bool keep);

    // Channel window's hand-over: the channel's stream-source record (analysis servers).
    std::uint8_t m_byCalibMode = 2; // mirrors the working copy's mode byte
    std::uint8_t* m_pStreamSrcCfg = nullptr;
    void SetStreamSrcCfg(std::uint8_t* cfg);

    // Buttons and editing (what the tool buttons, mouse and keys do).
    void OnBnClickedChkEnable();
    void OnBnClickedBtnPlay();
    void OnBnClickedBtnCompute();
    void OnToolButton(int tool);
    void OnBnClickedDelete();
    void OnVideoMouse(QEvent::Type type, QPoint pt);
    void OnOutsideClick();
    bool OnKey(int key, Qt::KeyboardModifiers mods);
    void DrawCalibOverlay(QPainter& p);

    // State for tests and the channel window.
    const VcaCalibration& Working() const { return m_calib; }
    const VcaCalibration& Backup() const { return m_calibBak; }
    VcaCalibration& Working() { return m_calib; }
    bool IsVerifying() const { return m_bVerify; }
    int CurTool() const { return m_nTool; }
    int CurSlot() const { return m_nCurSlot; }
    int Selected() const { return m_nSelected; }
    bool IsReadOk() const { return m_bReadOk; }
    const VcaCalibLine& CheckLine(int i) const { return m_checkLines[i]; }
    const VcaIndoorCalib& CheckGroup(int i) const { return m_checkGroups[i]; }
    CPageLiveView& LiveView() { return m_live; }
    CCalibVideo* Video() const { return m_pVideo; }
    // The result box shown by the last computation (null before).
    std::function<void(CCamCalResultShowDlg&)> m_onResultBox;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void LayoutControls();
    void RefreshControls();
    void UpdateHints();
    void ValuesToControls();
    void ControlsToValues();
    void SetCurTool(int tool);
    int Mode() const { return m_calib.byMode == 3 ? 3 : 2; }
    bool AllEntered() const;
    bool Entered(int i) const;
    int Capacity() const;
    VcaCalibLine EntryLine(int i) const;
    void SetEntryLine(int i, const VcaCalibLine& l);
    bool InUse(int i) const;
    void ClearEntry(int i);
    int FreeSlot();
    int UsedCount() const;
    void UpdateCount();
    void SelectEntry(int i);
    void StartFigure(int tool);
    void Measure(int slot);
    bool HitTestLine(QPoint s, QPoint e, QPoint p) const;
    bool HitTestHorizon(int y) const;
    void ShowLength(float v);
    void OnValueEdited(int which);
    void OnLengthEdited();
    bool CheckLineCalibCfg();
    bool CheckIndoorCalibCfg();
    bool IsLineCalibChanged() const;
    bool IsIndoorCalibChanged() const;
    BOOL SaveCalib(int mode);
    void ResetEditing();
    float Horizon() const { return calib::GetF(m_calib, calib::HorizonAt(Mode())); }

    VcaCalibration m_calib{};
    VcaCalibration m_calibBak{};
    bool m_bReadOk = false;
    VcaCalibLine m_checkLines[calib::kMaxChecks]{};
    VcaIndoorCalib m_checkGroups[calib::kMaxChecks]{};

    QCheckBox* m_pEnable = nullptr;
    QComboBox* m_pSource[3]{};
    QLineEdit* m_pValue[3]{};
    QLabel* m_pHint[3]{};
    QLabel* m_pLengthLabel = nullptr;
    QLineEdit* m_pLength = nullptr;
    QLabel* m_pToolHint = nullptr;
    QLabel* m_pHintIcon = nullptr;
    QPushButton* m_pPlay = nullptr;
    QPushButton* m_pTools[10]{};
    CCalibVideo* m_pVideo = nullptr;
    CPageLiveView m_live;

    int m_nTool = TOOL_NONE;
    int m_nPrevTool = TOOL_NONE;
    int m_nCurSlot = -1;
    int m_nSelected = -1;
    bool m_bSelectAll = false;
    bool m_bNewFigure = false;
    bool m_bHorizonDrag = false;
    bool m_bVerify = false;
    int m_nHoverEnd = -1; // 0 start, 1 end of the current group's height line
    bool m_bEndDrag = false;
    bool m_bFilling = false;
};
