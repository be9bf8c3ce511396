// Page 2 of the channel window: the channel's common analytics settings. Alarm picture upload
// (kept in the channel model's rule block head and written with the rule page), what the device
// draws into its stream and snapshots (draw mode, written here), the ATM mode of an analyser's ATM
// channel, and from analytics version 3.0.0 the scene description (six behaviour keys).
#pragma once
#include "ChanPages.h"

#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;
class CIChanRuleCfgDlg;

class CIChanComCfgDlg : public CChanPage {
    Q_OBJECT
public:
    static constexpr int IDC_UPLOAD = 1128;
    static constexpr int IDC_QUALITY = 1132;
    static constexpr int IDC_RESOLUTION = 1134;
    static constexpr int IDC_LAST_ALARM = 1773;
    static constexpr int IDC_PIC_STORE = 1847;
    static constexpr int IDC_FACE_SUB = 1846;
    static constexpr int IDC_STREAM_TARGET = 1136;
    static constexpr int IDC_STREAM_RULE = 1351;
    static constexpr int IDC_PIC_TARGET = 1352;
    static constexpr int IDC_PIC_RULE = 1353;
    static constexpr int IDC_ATM_PANEL = 1484;
    static constexpr int IDC_ATM_SURROUND = 1485;
    static constexpr int IDC_SCENE = 1848;
    static constexpr int IDC_PLACE = 1776;
    // Scene keys in the order they are read and written: enable, cars at night, street lamps, place,
    // frequent activity, leaves.
    static constexpr std::uint32_t kSceneKeys[6] = {16, 17, 18, 19, 21, 14};

    explicit CIChanComCfgDlg(CIChanRuleCfgDlg* rulePage);
    BOOL CreateComCfgWnd(const CCreateWndInfo* info);
    BOOL InitComCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    void ShowComCfgWnd(bool show);
    void RefreshSceneDesc();
    void HideListEditors() {}
    BOOL SaveVcaDrawMode();
    BOOL SaveVcaMode();
    BOOL ResumeVcaDrawMode();

    void OnBnClickedPicUpload();
    void OnBnClickedSceneDescEnable();
    void OnAtmModeRadio(int id);

    const std::uint8_t* DrawMode() const { return m_drawMode; }
    int SceneValue(int i) const { return m_scene[i]; }
    int SceneBackup(int i) const { return m_sceneBak[i]; }

private:
    bool GetVcaDrawMode();
    void LayoutComCfgCtrls();
    void RefreshComCfgCtrls();
    void UpdateComCfgFromCtrls();
    bool GetSceneDesc();
    bool SaveSceneDesc();
    void ResumeSceneDesc();
    void SceneToCtrls();
    void CtrlsToScene();
    bool SceneShown() const;
    std::uint8_t* NormalHead();
    // Heads of the behaviour analyser's day rule block and of the analysis server's rule block.
    std::uint8_t* DayHead();
    std::uint8_t* ServerHead();
    std::uint8_t* CtrlEntry(bool backup);

    CIChanRuleCfgDlg* m_pRulePage;
    std::uint8_t m_drawMode[12]{};
    std::uint8_t m_drawModeBak[12]{};
    int m_scene[6] = {0, 0, 0, 33, 0, 0};
    int m_sceneBak[6] = {0, 0, 0, 33, 0, 0};
    int m_nAtmMode = 0;

    QCheckBox* m_pUpload = nullptr;
    QComboBox* m_pQuality = nullptr;
    QComboBox* m_pResolution = nullptr;
    QCheckBox* m_pLastAlarm = nullptr;
    QCheckBox* m_pPicStore = nullptr;
    QCheckBox* m_pFaceSub = nullptr;
    QCheckBox* m_pOverlay[4]{}; // stream target, stream rule, picture target, picture rule
    QButtonGroup* m_pAtmGroup = nullptr;
    QCheckBox* m_pScene = nullptr;
    QComboBox* m_pPlace = nullptr;
    QButtonGroup* m_pAnswers[4]{}; // frequent activity, leaves, cars at night, street lamps
};
