// Playback of the recordings linked to the monitoring point of an alarm or capture, around its
// time: up to four linked recorder channels side by side, driven together by one row of buttons
// (play/pause, stop, slow, normal speed, fast, single frame).
#pragma once
#include "ColorTitleDlg.h"
#include "Player.h"
#include <reelkit/reelview.h>
#include <vector>

class CButtonST;
class CxStatic;
class QTimer;

// One pane: the recording of one linked channel, played by the device library into it.
class CRecordOutput : public CReelView {
    Q_OBJECT
public:
    enum { IDD = 283 };
    explicit CRecordOutput(QWidget* parent, int nIndex);
    ~CRecordOutput() override;
    void SetPlayParam(const QString& strDvrID, int nDvrChan, double dtStart, double dtStop);
    // TRUE when no playback handle is left.
    BOOL StopPlay();
    QString GetSpeedText() const { return m_Player.GetSpeedText(); }
    int m_nIndex = 0;
    CPlayBackRecordFile m_Player;
signals:
    void Clicked(int nIndex);
    void DoubleClicked(int nIndex);
protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class CPlayBackRecordDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum {
        IDD = 282,
        IDC_VIDEO_AREA = 1247,
        IDC_BUTTON_STRIP = 1248,
        IDC_BTN_PLAY = 1137,
        IDC_BTN_STOP = 1138,
        IDC_BTN_FAST = 1140,
        IDC_BTN_SLOW = 1141,
        IDC_BTN_NORMAL = 1152,
        IDC_BTN_FRAME = 1142,
    };
    static constexpr int kPanes = 4;

    explicit CPlayBackRecordDlg(QWidget* parent = nullptr);
    ~CPlayBackRecordDlg() override;

    void SetAlarmSource(const QString& strDevID, int nChanIndex, double dtAlarmTime);
    // Runs the dialog; when no recording is linked to the point the box says so and the dialog
    // does not open (IDCANCEL).
    int DoModal();

    void OnPlayPause();
    void OnStop();
    void OnSlow();
    void OnFast();
    void OnNormal();
    void OnFrame();
    void StopAll();
    BOOL IsPlayEnd();
    void UpdateSpeedText();
    CRecordOutput* Pane(int n) const { return n >= 0 && n < int(m_Outputs.size()) ? m_Outputs[size_t(n)] : nullptr; }
    int GetCurPane() const { return m_nCurPane; }
    bool IsSinglePane() const { return m_bSingle; }
    const QString& GetSourceDevID() const { return m_strDevID; }
    int GetSourceChanIndex() const { return m_nChanIndex; }
    // Shown when the monitoring point of the alarm has no recording linked: nothing can play.
    static QString NoLinkText() { return QStringLiteral("录像回放失败(失败原因:该监控点未关联录像)"); }

protected:
    BOOL OnInitDialog() override;
    void OnSize() override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Gives the linked recordings to the panes; the number of panes that got one.
    int InitPlayParams();
    void AdjustLayout();
    void LayoutPanes();
    void UpdatePlayButton();
    std::vector<CRecordOutput*> PlayingPanes() const;
    void Control(int nCode, const std::function<void(CPlayBackRecordFile&)>& onSuccess);
    void OnPaneClicked(int nIndex);
    void OnPaneDoubleClicked(int nIndex);

    CxStatic* m_pVideoArea = nullptr;
    CxStatic* m_pStrip = nullptr;
    CButtonST* m_pBtnPlay = nullptr;
    CButtonST* m_pBtnStop = nullptr;
    CButtonST* m_pBtnFast = nullptr;
    CButtonST* m_pBtnSlow = nullptr;
    CButtonST* m_pBtnNormal = nullptr;
    CButtonST* m_pBtnFrame = nullptr;
    std::vector<CRecordOutput*> m_Outputs;
    int m_nCurPane = 0;
    bool m_bSingle = false;
    QTimer* m_pEndTimer = nullptr;
    QString m_strDevID;
    int m_nLinkedPanes = 0;
    int m_nChanIndex = 0;
    double m_dtAlarmTime = 0.0;
};
