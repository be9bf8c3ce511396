// The rule page of the channel window: the eight rules of the channel over its live video. It
// owns the channel model, shows the live picture with the rules drawn over it, turns mouse input
// in the picture into figure edits, and offers the rule list and the drawing tools.
#pragma once
#include "ChanIntelCfg.h"
#include "ChanPages.h"
#include "RsDevCalls.h"
#include "ShowDrawBtnDlg.h"
#include "ShowRuleDlg.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <reelkit/reelview.h>

class QComboBox;
class QLabel;
class QPushButton;
class CIChanRuleCfgDlg;
class CAlarmLinkageDlg;
class CGradualStatic;
class CXPButton;
class CClickWatch;
class CDlgFaceDetect;
class CShowRuleParamDlg;
class CTips;
class QLineEdit;

constexpr unsigned WM_DRAW_TYPE_CHOSEN = 2229;
constexpr unsigned WM_RULE_PARAM_CHANGED = 2230;
constexpr unsigned WM_RULE_ROW_CHANGED = 2231;

// The video control of the rule page: live picture, figures drawn over it, mouse to the page.
class CRuleVideo : public CReelView {
    Q_OBJECT
public:
    explicit CRuleVideo(CIChanRuleCfgDlg* page, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CIChanRuleCfgDlg* m_pPage;
};

class CIChanRuleCfgDlg : public CChanPage {
    Q_OBJECT
public:
    enum { IDD = 1004, IDC_VIDEO = 1220, IDC_PLAY = 1239, IDC_RULE_NAME = 1218, IDC_AREA = 1215,
           IDC_LINKAGE = 1217, IDC_COPY_LABEL = 1211, IDC_COPY_TARGET = 1213, IDC_COPY = 1214,
           IDC_AREA_CAPTION = 1219, IDC_PARAM_CAPTION = 1240 };
    // Tool buttons by tool number 1..11.
    static constexpr const int* kToolIds = CShowDrawBtnDlg::kToolIds;
    // Pixels between a mode button's caption and its frame where the captions set the buttons'
    // width (the linkage caption has as much in its 90 pixels at a 12-pixel CJK font).
    static constexpr int kModeCaptionAir = 4;

    CIChanRuleCfgDlg();
    ~CIChanRuleCfgDlg() override;

    BOOL CreateRuleWnd(const CCreateWndInfo* info);
    BOOL InitRuleCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    void ShowRulePage(bool show);
    BOOL SaveRuleCfg();
    BOOL ResumeRuleCfg(int refresh);
    void StopRealPlay() override;
    // Stops the live view of a stream source and logs out of the source devices.
    void StopPreview();
    // Dome positions: fills the position list (false when a read fails or no position is
    // enabled); switching position (false when the operator keeps the unsaved one).
    bool FillPositionCombo();
    bool OnCbnSelchangePosition();
    bool LoadPositionRule(int positionId);
    void SetDomeMode(bool on) { m_bDomeMode = on; }
    bool IsDomeMode() const { return m_bDomeMode; }
    bool IsPositionSwitchRefused() const { return m_bPositionRefused; }
    QComboBox* PositionCombo() const { return m_pPosition; }
    // The dome's own overlay of rules: read, switched off for the preview, and given back.
    bool GetVcaDrawModeCfg();
    bool SetVcaDrawModeCfg();
    bool RestoreVcaDrawModeCfg();
    bool OverlayChanged() const;
    // Weekly rule sets of a behaviour analyser (type 64).
    int GetDaySegmentId() const;
    void OnWeekPeriodChanged(bool dayChanged);
    void FillPeriodCombo(int day, bool withCopyTargets);
    void OnCbnSelchangeCopyDay();
    void OnBnClickedCopyPeriod();
    void ShowStreamSrcInfo(int day, int period);
    QComboBox* WeekdayCombo() const { return m_pWeekday; }
    QComboBox* PeriodCombo() const { return m_pPeriod; }
    QComboBox* CopyDayCombo() const { return m_pCopyDay; }
    QComboBox* CopyPeriodCombo() const { return m_pCopyPeriod; }
    // Live view of an analysis server's stream source (types 64 and 124).
    bool StartSourcePreview();
    bool StartStreamDevPreview();
    void OnBnClickedPlay();
    CShowRuleParamDlg* ParamPanel() const { return m_pParam; }
    CDlgFaceDetect* FacePanel() const { return m_pFace; }
    // Rule i of the set the page edits (the day set of the current weekday and period on type
    // 64): its first byte, or null. FullRule is null for the 240-byte day rules.
    std::uint8_t* RuleBytes(int i) const;
    VcaRule* FullRule(int i) const;
    // 0 refused, 1 changed, 2 nothing to do.
    int CheckActualSizeRules();
    // The analytics mode of an ATM channel changed: every rule starts again (armed all day).
    void ResetRulesForMode(std::uint8_t mode);
    // The tips window of connection tests, made on first use.
    CTips* GetTips();
    std::uint8_t* StreamSrcCfg() { return m_model ? m_model->m_streamSrc : m_streamSrcNone; }
    std::uint8_t* SavedStreamSrcCfg() { return m_model ? m_model->m_streamSrcBak : m_streamSrcNone; }

    CBaseChanIntelCfg* GetChanIntelCfg() const { return m_model.get(); }
    bool IsRealPlaying() const { return m_lRealHandle >= 0; }
    int GetCurRule() const { return m_nCurRule; }
    int GetCurTool() const { return m_nCurTool; }
    int GetPressedTool() const { return m_nPressedTool; }
    CRuleVideo* Video() const { return m_pVideo; }
    CShowRuleDlg* RuleList() const { return m_pRuleList; }
    CShowDrawBtnDlg* DrawBtnPanel() const { return m_pDrawBtn; }
    // The video area in page coordinates (the video control less its right and bottom pixel).
    QRect VideoArea() const { return m_rcVideo; }
    // True while a click anywhere outside the video ends the drawing in progress.
    bool IsWatchingClicks() const { return m_pVideoHook != nullptr; }
    // The analytics type of the bound channel is ATM (5).
    bool IsAtmChannel() const;
    void GetLoginChannel(std::int32_t* loginId, int* channel) const;

    // The panels' messages. lParam 1 ends the drawing begun with the tool instead of starting it.
    void OnDrawTypeChosen(int tool, int lParam = 0);
    // WM_RULE_ROW_CHANGED as posted by the rule list: wParam 1 a row was selected, 2 a row's rule
    // type or event changed; lParam the row.
    void OnRuleRowMessage(int what, int row);
    void OnRuleRowChanged(int rule);
    // Mouse in the video, in pixels of the video.
    void OnVideoMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pt);
    // A left click on the page at a point in page coordinates ((-1, -1): a click elsewhere in the
    // program while drawing).
    void OnPageLButtonDown(QPoint pt);
    // Ends the drawing in progress: the pressed tool ends its figure and is released.
    void CancelDrawing();
    // Draws the model's rules (draw callback of the live view).
    void DrawRules(QPainter& p);
    // The page's own live view of the bound channel.
    bool StartPreview();
    // Shows what the mode and the device type call for; startVideo starts (area mode) or stops
    // (linkage mode) the live view.
    void RefreshPage(bool startVideo);
    // Area-and-properties mode (true) or linkage mode.
    void OnBnClickedArea();
    void OnBnClickedLinkage();
    bool IsAreaMode() const { return m_bAreaMode; }
    CAlarmLinkageDlg* LinkagePanel() const { return m_pLinkage; }
    // Copies the current rule (without its name) to every other rule (target 0) or to rule n - 1.
    void OnBnClickedCopyRule();
    // Writes the linkage panel into its rule; true when the panel is hidden or the rule is off.
    bool StoreLinkage();

signals:
    // The page handled a posted WM_RULE_ROW_CHANGED.
    void RuleRowMessage(int what, int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void OnFullWindowTimer();
    void OnRuleParamChanged(int what, int value);
    void ShowCurRuleParam();
    // Places every control by the page's size (fractions of the page) and the device type.
    void LayoutCtrls();
    void SetVideoArea();
    // Reads the channel's blocks into the model and fills the page; false when the read fails.
    bool LoadChannelCfg();
    bool IsFaceMode() const;
    bool IsServer() const { return m_dwDevType == 64 || m_dwDevType == 124; }
    void FillRuleList();
    void ShowCurRule();
    void InstallVideoHook();
    void RemoveVideoHook();

private:
    std::unique_ptr<CBaseChanIntelCfg> m_model;
    CRuleVideo* m_pVideo = nullptr;
    QRect m_rcVideo;
    CShowRuleDlg* m_pRuleList = nullptr;
    CShowDrawBtnDlg* m_pDrawBtn = nullptr;
    CClickWatch* m_pVideoHook = nullptr;
    int m_nPressedTool = 0;
    QLabel* m_pRuleName = nullptr;
    // Caption bars over the tools and video ("区域设置") and over the parameter panel ("属性").
    CGradualStatic* m_pAreaCaption = nullptr;
    CGradualStatic* m_pParamCaption = nullptr;
    QLabel* m_pCopyLabel = nullptr;
    QPushButton* m_pPlay = nullptr;
    CXPButton* m_pArea = nullptr;
    CXPButton* m_pLinkageBtn = nullptr;
    CAlarmLinkageDlg* m_pLinkage = nullptr;
    QComboBox* m_pCopyTarget = nullptr;
    QPushButton* m_pCopy = nullptr;
    bool m_bAreaMode = true;
    void ShowAreaCtrls();
    QTimer m_fullTimer;
    int m_nFullStep = 0;
    std::int32_t m_lRealHandle = -1;
    int m_nCurRule = 0;
    int m_nCurTool = 0;
    bool m_bDomeMode = false;
    bool m_bPositionRefused = false;
    int m_nLastPosition = -1;
    std::uint32_t m_dwDevType = 0;
    int m_nWeekday = 0;
    int m_nPeriod = 0;
    int m_nMaskSel = 0;
    std::int32_t m_lSrcLogin = -1;
    std::int32_t m_lSrcLogin2 = -1;
    ZOLT_VCA_DRAW_MODE m_drawModeRead{}, m_drawModeCur{};
    std::uint8_t m_domeCtrlRead[148]{}, m_domeCtrlCur[148]{};
    bool m_bOverlayRead = false;
    CShowRuleParamDlg* m_pParam = nullptr;
    CDlgFaceDetect* m_pFace = nullptr;
    QComboBox* m_pWeekday = nullptr;
    QComboBox* m_pPeriod = nullptr;
    QComboBox* m_pCopyDay = nullptr;
    QComboBox* m_pCopyPeriod = nullptr;
    QPushButton* m_pCopyPeriodBtn = nullptr;
    QLineEdit* m_pSrcAddress = nullptr;
    QLineEdit* m_pSrcChannel = nullptr;
    QComboBox* m_pPosition = nullptr;
    QList<QWidget*> m_weekCtrls;
    QList<QWidget*> m_domeCtrls;
    std::uint8_t m_streamSrcNone[492]{};
    CTips* m_pTips = nullptr;
};

extern CIChanRuleCfgDlg* g_pRuleCfgDlg;
