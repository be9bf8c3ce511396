// Page 7 of the channel window: the intelligent tracking of a PTZ dome. Whether tracking is on, the
// tracking type (by scenes, panorama, none) and mode, the tracking parameters, ten scenes with a
// cruise over them and limits per scene (the grid, VcaTrackGrid.cpp), a zoom calibration, and a
// live view with PTZ buttons. While the page is in use the dome's tracking is held off; the
// wanted state goes back to the dome when the page is left, rebound or torn down.
#pragma once
#include "ChanPages.h"
#include "LFCalib.h"
#include "PtzRecords.h"
#include "VcaRecords.h"

#include <QComboBox>
#include <QString>
#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class CReelView;
class CVcaTrackDlg;

extern CVcaTrackDlg* g_pVcaTrackDlg;

// The 32-byte scene name of a scene or position rule (GBK, may fill the field) as text, and back.
QString SceneName(const char* field32);
void SetSceneName(char* field32, const QString& name);

// The tracking-type list: while it is dropped down a timer shows a hint for the item under the
// mouse.
class CTrackTypeCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;

signals:
    void PopupShown(bool shown);
};

class CVcaTrackDlg : public CChanPage {
    Q_OBJECT
public:
    enum { IDD = 1113, IDC_ENABLE = 1407, IDC_DIR_PREDICT = 1620, IDC_CONTINUOUS = 1621, IDC_TRACK_TYPE = 1545,
           IDC_TRACK_MODE = 1546, IDC_ALARM_DELAY = 1350, IDC_DURATION = 1351, IDC_MAX_ZOOM = 1676,
           IDC_COEF_LIST = 1562, IDC_COEF_SLIDER = 1544, IDC_SPEED = 1557, IDC_VIEW = 1542, IDC_ZOOM_CALIB = 1543,
           IDC_HINT = 1633, IDC_TAB_SCENES = 1552, IDC_TAB_CRUISE = 1553, IDC_SET_SCENE = 1301,
           IDC_GET_SCENE = 1302, IDC_LIMIT_CAPTION = 1661 };
    // Grid columns 1..5.
    enum { COL_NUMBER = 1, COL_NAME = 2, COL_CRUISE = 3, COL_DWELL = 4, COL_LIMIT = 5 };
    // Limit set and get buttons: up, down, left, right.
    static constexpr int kLimitSet[4] = {1666, 1511, 1669, 1671};
    static constexpr int kLimitGet[4] = {1667, 1668, 1670, 1672};

    CVcaTrackDlg();
    ~CVcaTrackDlg() override;

    BOOL CreateTrackWnd(const CCreateWndInfo* info);
    BOOL InitTrackCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    BOOL SaveTrackCfg();
    BOOL ResumeTrackCfg(int refresh);
    // At tear-down: the wanted tracking state back to the dome.
    void SavePendingTrackCalib();
    // Leaving the page or the binding: the same, now, reporting a failure. TRUE when nothing is
    // held back any more.
    BOOL RestorePendingTracking();
    void StartRealPlay();
    void StopRealPlay() override;
    bool IsRealPlaying() const { return m_bRealPlay; }
    bool CheckTrackTypeSaved();
    void ShowPage(bool show) override;

    // Operator actions of the page.
    void OnTrackTypeChanged(int index);
    void OnTrackModeChanged(int index);
    void OnBnClickedZoomCalib();
    void OnNumberEdit(QLineEdit* edit);
    void OnHintTimer();

    // The grid (scenes, cruise, limits).
    void OnTabScenes();
    void OnTabCruise();
    void OnCellClicked(int row, int column);
    void OnNameEdited(int row);
    void OnCruiseChosen(int row);
    void OnDwellEdited(int row);
    void OnBnClickedSetScene();
    void OnBnClickedGetScene();
    void OnBnClickedSetLimit(int which);
    void OnBnClickedGetLimit(int which);
    void UpdateLimitSection(int row);
    BOOL SaveLimitFlags();

    // State for tests.
    bool IsSceneTracking() const { return m_struTrackMode.bySceneTrack == 1; }
    bool IsPending() const { return m_byPending != 0; }
    bool IsScenesTab() const { return m_bScenesTab; }
    int CurrentRow() const { return m_nCurRow; }
    int LimitFlag(int row) const { return m_nPosLimit[row]; }
    const VcaLFCalib& Calib() const { return m_struLFCalib; }
    const VcaTrackMode& TrackMode() const { return m_struTrackMode; }
    const VcaDomeLocalParam& LocalParam() const { return m_struLocal; }
    const VcaSceneCruise& SceneCruise() const { return m_struSceneCruise; }
    const VcaPatrolTrack& PatrolTrack() const { return m_struPatrol; }
    const VcaPtzPosition& PositionScene(int i) const { return m_struPosScene[i]; }
    const VcaPtzPosition& PresetScene(int i) const { return m_struPreset[i]; }
    int MaxZoom() const { return m_nMaxZoom; }
    CReelView* View() const { return m_pView; }
    QLineEdit* NameEdit(int row) const { return m_pNameEdit[row]; }
    QLineEdit* DwellEdit(int row) const { return m_pDwellEdit[row]; }
    QComboBox* CruiseCombo(int row) const { return m_pCruise[row]; }
    QLabel* NameLabel(int row) const { return m_pNameLabel[row]; }
    QLabel* CruiseLabel(int row) const { return m_pCruiseLabel[row]; }
    QLabel* DwellLabel(int row) const { return m_pDwellLabel[row]; }

    // Zoom coefficient code of a slider position and back.
    static int CoefOfSlider(int pos);
    static int SliderOfCoef(int code);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    void CreateGrid();
    BOOL ReadTrackCfg();
    BOOL SuspendTracking();
    void LayoutControls();
    void FillTrackPage();
    void PushValues();
    void TakeValues();
    BOOL CheckNumberFields();
    BOOL CollectCruiseRows();
    void FillRows(bool refillLists);
    void ShowTabColumns();
    void ResetGridState();
    void PaintRow(int row);
    QWidget* Cell(int row, int column) const;
    QWidget* Editor(int row, int column) const;
    void ShowCell(int row, int column, bool editing);
    VcaPtzPosition& ActiveScene(int row);
    void ApplyTrackTypeEnabling(int index);
    QString DeviceErrorText() const;
    QString ColorSheet(int brushIndex) const;

    // Device records and their saved copies.
    VcaLFCalib m_struLFCalib{}, m_struLFCalibSaved{};
    VcaTrackMode m_struTrackMode{}, m_struTrackModeSaved{};
    VcaDomeLocalParam m_struLocal{}, m_struLocalSaved{};
    VcaPatrolTrack m_struPatrol{}, m_struPatrolSaved{};
    VcaSceneCruise m_struSceneCruise{}, m_struSceneCruiseSaved{};
    std::array<VcaPtzPosition, kDomeScenes> m_struPreset{}, m_struPresetSaved{};
    std::array<VcaPositionRule, kDomeScenes> m_struRule{}, m_struRuleSaved{};
    std::array<VcaPtzPosition, kDomeScenes> m_struPosScene{}, m_struPosSceneSaved{};
    std::array<VcaLimitAngle, kDomeScenes> m_struLimit{};
    VcaPtzPos m_struCurPos{};
    int m_nMaxZoom = 0;
    int m_nPosLimit[kDomeScenes] = {}, m_nPosLimitSaved[kDomeScenes] = {};
    int m_nPatrolLimit[kDomeScenes] = {}, m_nPatrolLimitSaved[kDomeScenes] = {};
    CDeviceLoginInfo m_struLogin{};

    // Grid state.
    bool m_bScenesTab = true;
    bool m_bLimitSection = true;
    int m_nCurRow = 0, m_nCurCol = 0, m_nPrevRow = 0, m_nPrevCol = 0;

    std::uint8_t m_byPending = 0;
    std::int32_t m_lRealHandle = -1;
    bool m_bRealPlay = false;
    bool m_bFilling = false;
    bool m_bCreated = false;
    int m_W = 720, m_H = 620, m_L = 4;

    QCheckBox* m_pEnable = nullptr;
    QCheckBox* m_pDirPredict = nullptr;
    QCheckBox* m_pContinuous = nullptr;
    CTrackTypeCombo* m_pTrackType = nullptr;
    QComboBox* m_pTrackMode = nullptr;
    QComboBox* m_pCoefList = nullptr;
    QLineEdit* m_pAlarmDelay = nullptr;
    QLineEdit* m_pDuration = nullptr;
    QLineEdit* m_pMaxZoom = nullptr;
    QSlider* m_pCoef = nullptr;
    QSlider* m_pSpeed = nullptr;
    QLabel* m_pHint = nullptr;
    QTimer* m_pHintTimer = nullptr;
    CReelView* m_pView = nullptr;
    QPushButton* m_pTabScenes = nullptr;
    QPushButton* m_pTabCruise = nullptr;
    std::array<QLabel*, kDomeScenes> m_pNumber{}, m_pNameLabel{}, m_pCruiseLabel{}, m_pDwellLabel{};
    std::array<QLineEdit*, kDomeScenes> m_pNameEdit{}, m_pDwellEdit{};
    std::array<QComboBox*, kDomeScenes> m_pCruise{};
    std::array<QPushButton*, kDomeScenes> m_pLimitCheck{};
};
