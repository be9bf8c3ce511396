// Page 4 of the channel window: lead/follow linkage. The lead camera (the bound channel) and the
// follow dome play side by side; the operator pairs up to six places of the lead picture with dome
// positions, tests the pairing by clicking the lead picture, sets the dome's home position,
// switches smart tracking, zooms the dome onto a dragged frame, and moves the calibration between
// sites as a file. Every device call uses the bound channel for the lead camera: the calibration
// block, the track mode, the lead view, its text and the file name all name the same channel.
#pragma once
#include "Buttons.h"
#include "ChanPages.h"
#include "LFCalib.h"

#include <reelkit/reelview.h>

#include <QEvent>
#include <QRect>
#include <QString>
#include <cstdint>
#include <mutex>

class QCheckBox;
class QLineEdit;
class QPainter;
class CMyList;
class CXPButton;
class CLFConfigDlg;

// A view of the page: the live picture, with the mouse handed to the page.
class CLFVideo : public CReelView {
    Q_OBJECT
public:
    CLFVideo(CLFConfigDlg* page, bool lead, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CLFConfigDlg* m_pPage;
    bool m_bLead;
};

class CLFConfigDlg : public CChanPage, public IPtzFollowCam {
    Q_OBJECT
public:
    enum { IDD = 1071, IDC_LEAD_VIEW = 1387, IDC_FOLLOW_VIEW = 1388, IDC_POINT_LIST = 1358, IDC_SET_POINT = 1389,
           IDC_CLEAR_POINT = 1390, IDC_IMPORT = 1391, IDC_EXPORT = 1392, IDC_TEST = 1414, IDC_HOME = 1399,
           IDC_ADVANCED = 1795, IDC_TRACK = 1413, IDC_MODIFY = 1386, IDC_LEAD_CHAN = 1350, IDC_FOLLOW_CHAN = 1385 };
    static constexpr int kViewWidth = 352, kViewHeight = 288;

    CLFConfigDlg();
    ~CLFConfigDlg() override;

    BOOL CreateLFWnd(const CCreateWndInfo* info);
    BOOL SetLFChanInfo(std::int32_t login, int channel, const CDeviceInfo* dev);
    BOOL InitLFCfg();
    BOOL SaveLFCfg();
    BOOL ResumeLFCfg();
    BOOL StopLFRealPlay();
    void StopRealPlay() override { StopLFRealPlay(); }
    // Leaving the page ends a running test (the dome gets its track mode back).
    void ShowPage(bool show) override;
    void PTZControlFollowCam(int command, int stop) override;

    // Operator actions.
    void OnLeadClick(QPoint pt);
    void OnBnClickedBtnSetPoint();
    void OnBnClickedBtnClearPoint();
    void OnBnClickedBtnExport();
    void OnBnClickedBtnImport();
    void OnBnClickedBtnHome();
    void OnBnClickedChkTrack();
    void OnBnClickedBtnTestCalib();
    void OnBnClickedBtnModify();
    void OnBnClickedBtnAdvanced();
    void OnFollowMouse(QEvent::Type type, Qt::MouseButtons buttons, QPoint pt);

    // State for the popups and tests.
    VcaLFCalib& WorkingCalib() { return m_struLFCalib; }
    const VcaLFCalib& SavedCalib() const { return m_struLFCalibSaved; }
    VcaTrackMode& WorkingTrackMode() { return m_struTrackMode; }
    const CDeviceLoginInfo& LoginInfo() const { return m_struLogin; }
    int LeadChannel() const { return m_nChannel; }
    int FollowChannel() const { return m_struLFCalib.byFollowChan; }
    std::int32_t LeadHandle() const { return m_lLeadHandle; }
    std::int32_t FollowHandle() const { return m_lFollowHandle; }
    bool HasPendingPoint() const { return m_bPendingPoint != 0; }
    bool IsTestRunning() const { return m_bTestRunning != 0; }
    bool IsTrackChecked() const { return m_bTrackCheck != 0; }
    QString LeadText() const { return m_strLeadChan; }
    QString FollowText() const { return m_strFollowChan; }
    // Path of this page's calibration file (empty when the address cannot name one).
    QString CalibFilePath() const;
    CLFVideo* LeadView() const { return m_pLeadView; }
    CLFVideo* FollowView() const { return m_pFollowView; }
    CMyList* PointList() const { return m_pList; }
    // The select-zoom frame (start and end, relative to the follow view) and whether a drag runs.
    QRect ZoomFrame(bool* dragging = nullptr) const;

    // The chooser changes the follow channel and restarts the follow view.
    BOOL RestartFollowView(int channel);
    void SetFollowText(int channel);

    // Overlay of the two views (run while the views paint).
    void DrawLead(QPainter& p);
    void DrawFollow(QPainter& p);

private:
    void OnInitDialog();
    BOOL GetLFCfg();
    void EnableWorkCtrls(bool enable);
    void FillPointList();
    void SetRow(int row, const QString& c1, const QString& c2, const QString& c3);
    void UpdateTestButton();
    bool EndTest(bool report);
    bool WriteCalib();
    QString ErrorText() const;

    VcaLFCalib m_struLFCalib{};
    VcaLFCalib m_struLFCalibSaved{};
    VcaTrackMode m_struTrackMode{};
    VcaTrackMode m_struTrackModeSaved{};
    std::int32_t m_lLeadHandle = -1;
    std::int32_t m_lFollowHandle = -1;
    int m_bPendingPoint = 0;
    int m_bTestRunning = 0;
    std::uint8_t m_byTestMode = 0;
    int m_bTrackCheck = 0;
    CDeviceLoginInfo m_struLogin{};
    QString m_strLeadChan;
    QString m_strFollowChan;

    mutable std::mutex m_mtxZoom;
    int m_nZoom[4] = {0, 0, 0, 0};
    bool m_bDragStarted = false;

    CLFVideo* m_pLeadView = nullptr;
    CLFVideo* m_pFollowView = nullptr;
    CMyList* m_pList = nullptr;
    QLineEdit* m_pLeadEdit = nullptr;
    QLineEdit* m_pFollowEdit = nullptr;
    QCheckBox* m_pTrack = nullptr;
    CXPButton* m_pTest = nullptr;
};
