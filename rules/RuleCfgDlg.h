// The rule page of the channel window: the eight rules of the channel over its live video. It
// owns the channel model, shows the live picture with the rules drawn over it, turns mouse input
// in the picture into figure edits, and offers the rule list and the drawing tools.
#pragma once
#include "ChanIntelCfg.h"
#include "ChanPages.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <reelkit/reelview.h>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class CIChanRuleCfgDlg;
class CAlarmLinkageDlg;
class CTips;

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
    enum { IDD = 1004, IDC_VIDEO = 1220, IDC_PLAY = 1239, IDC_RULE_NAME = 1218, IDC_RULE_LIST = 1221, IDC_AREA = 1215,
           IDC_LINKAGE = 1217, IDC_COPY_LABEL = 1211, IDC_COPY_TARGET = 1213, IDC_COPY = 1214 };
    // Tool buttons by tool number 1..11.
    static constexpr int kToolIds[12] = {0, 1224, 1222, 1226, 1228, 1229, 1231, 1233, 1235, 1237, 1486, 1414};

    CIChanRuleCfgDlg();
    ~CIChanRuleCfgDlg() override;

    BOOL CreateRuleWnd(const CCreateWndInfo* info);
    BOOL InitRuleCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    void ShowRulePage(bool show);
    BOOL SaveRuleCfg();
    BOOL ResumeRuleCfg(int refresh);
    void StopRealPlay() override;
    void StopPreview() {}
    // Dome positions: whether an enabled position rule exists; the operator's answer on leaving.
    bool FillPositionCombo() { return true; }
    bool OnCbnSelchangePosition() { return true; }
    void SetDomeMode(bool on) { m_bDomeMode = on; }
    bool IsDomeMode() const { return m_bDomeMode; }
    void GetVcaDrawModeCfg() {}
    void SetVcaDrawModeCfg() {}
    // 0 refused, 1 changed, 2 nothing to do.
    int CheckActualSizeRules() { return 2; }
    // The tips window of connection tests, made on first use.
    CTips* GetTips();
    std::uint8_t* StreamSrcCfg() { return m_model ? m_model->m_streamSrc : m_streamSrcNone; }
    std::uint8_t* SavedStreamSrcCfg() { return m_model ? m_model->m_streamSrcBak : m_streamSrcNone; }

    CBaseChanIntelCfg* GetChanIntelCfg() const { return m_model.get(); }
    bool IsRealPlaying() const { return m_lRealHandle >= 0; }
    int GetCurRule() const { return m_nCurRule; }
    int GetCurTool() const { return m_nCurTool; }
    CRuleVideo* Video() const { return m_pVideo; }

    // The panels' messages.
    void OnDrawTypeChosen(int tool);
    void OnRuleRowChanged(int rule);
    // Mouse in the video, in pixels of the video.
    void OnVideoMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pt);
    // Draws the model's rules (draw callback of the live view).
    void DrawRules(QPainter& p);
    bool StartRealPlay();
    // Area-and-properties mode (true) or linkage mode.
    void OnBnClickedArea();
    void OnBnClickedLinkage();
    bool IsAreaMode() const { return m_bAreaMode; }
    CAlarmLinkageDlg* LinkagePanel() const { return m_pLinkage; }
    // Copies the current rule (without its name) to every other rule (target 0) or to rule n - 1.
    void OnBnClickedCopyRule();
    // Writes the linkage panel into its rule; true when the panel is hidden or the rule is off.
    bool StoreLinkage();

protected:
    void OnFullWindowTimer();
    void FillRuleList();
    void ShowCurRule();
    void OnRuleListEdited(int row, int column);

private:
    std::unique_ptr<CBaseChanIntelCfg> m_model;
    CRuleVideo* m_pVideo = nullptr;
    QTableWidget* m_pRuleList = nullptr;
    QLabel* m_pRuleName = nullptr;
    QPushButton* m_pPlay = nullptr;
    QPushButton* m_pTools[12]{};
    QPushButton* m_pArea = nullptr;
    QPushButton* m_pLinkageBtn = nullptr;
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
    bool m_bFilling = false;
    std::uint8_t m_streamSrcNone[492]{};
    CTips* m_pTips = nullptr;
};

extern CIChanRuleCfgDlg* g_pRuleCfgDlg;
