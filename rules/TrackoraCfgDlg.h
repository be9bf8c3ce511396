// Page 6 of the channel window (people-counting analysers): the stream device the channel's video
// comes from, the counting region and direction line over the live video, and a manual calibration
// of person-sized boxes drawn on a still picture of the scene, which the device checks point by
// point. Three device blocks with backups: stream source, calibration (mode 1), counting region.
#pragma once
#include "CalibRecord.h"
#include "ChanPages.h"
#include "VcaRecords.h"

#include <QEvent>
#include <QImage>
#include <functional>
#include <reelkit/reelview.h>

class QCheckBox;
class QLineEdit;
class QPushButton;
class CTrackoraCfgDlg;

#pragma pack(push, 1)
struct VcaCountRegion {
    std::uint8_t byHead[4];
    std::uint8_t byEnable;
    std::uint8_t byRes[23];
    VcaPolygon Region;
    VcaLine Direction;
};
#pragma pack(pop)
static_assert(sizeof(VcaCountRegion) == 128 && offsetof(VcaCountRegion, Region) == 28 &&
                  offsetof(VcaCountRegion, Direction) == 112,
              "counting region");

// The picture frame: live video, or the still picture while calibrating or verifying.
class CTrackoraView : public CReelView {
    Q_OBJECT
public:
    explicit CTrackoraView(CTrackoraCfgDlg* page);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CTrackoraCfgDlg* m_pPage;
};

class CTrackoraCfgDlg : public CChanPage {
    Q_OBJECT
public:
    enum Tool { TOOL_NONE, TOOL_CALIB_RECT, TOOL_SELECT, TOOL_DIRECTION, TOOL_REGION_RECT, TOOL_REGION_POLYGON };
    enum { IDC_SOURCE = 1350, IDC_MODIFY = 1414, IDC_SELECT = 1510, IDC_DELETE = 1511, IDC_CALIB_RECT = 1452,
           IDC_REGION_RECT = 1472, IDC_REGION_POLYGON = 1473, IDC_DIRECTION = 1449, IDC_PLAY = 1474, IDC_PICTURE = 1453,
           IDC_MANUAL = 1407, IDC_CALIBRATE = 1462, IDC_VERIFY = 1471 };
    static constexpr int kPicW = 352, kPicH = 288, kMaxRects = 6;

    CTrackoraCfgDlg();
    ~CTrackoraCfgDlg() override;
    BOOL CreateTrackoraWnd(const CCreateWndInfo* info);
    BOOL InitTrackoraCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    BOOL SaveCalibCfg();
    BOOL ResumeCalibCfg();
    void StopRealPlay() override;
    bool StopLive();
    bool StartRealPlay();
    bool IsPlaying() const { return m_lRealHandle >= 0; }

    void OnBnClickedModifySource();
    void OnBnClickedPlay();
    void OnBnClickedCalibrate();
    void OnBnClickedVerifyCalib();
    void OnBnClickedManualCalib();
    void OnBnClickedDeleteRect();
    void SetTool(int tool);
    // Mouse in the picture frame, in its pixels.
    void OnPictureMouse(QEvent::Type type, Qt::MouseButton button, QPoint pt);
    void DrawLive(QPainter& p);
    void DrawStill(QPainter& p);

    // Tests: the opener of the stream device chooser (null: the chooser runs modally).
    std::function<int(class CSetSrcChan&)> m_runChooser;
    const VcaCalibration& Calib() const { return m_calib; }
    const VcaCountRegion& Region() const { return m_region; }
    const std::uint8_t* StreamSrc() const { return m_src; }
    bool IsCalibrating() const { return m_bCalibrating; }
    bool IsVerifying() const { return m_bVerifying; }
    const QImage& Still() const { return m_still; }
    VcaRect CalibRect(int i) const;
    int Selected() const { return m_nSelected; }
    VcaRect VerifyAnswer() const { return m_verifyAnswer; }
    CTrackoraView* Picture() const { return m_pPicture; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool ReadTrackoraCfg();
    void ShowTrackoraCfg();
    bool GrabCalibPicture();
    bool ApplyStreamSource();
    void SetCalibState(bool on);
    void SetVerifyState(bool on);
    void EndActiveTool();
    void ShowSourceText();
    void EnableForLive();
    void DisableAll();
    void SetCalibRect(int i, const VcaRect& r);
    int UsedRects() const;

    std::uint8_t m_src[492]{}, m_srcBak[492]{};
    VcaCalibration m_calib{}, m_calibBak{};
    VcaCountRegion m_region{}, m_regionBak{};
    std::int32_t m_lRealHandle = -1;
    bool m_bCalibrating = false;
    bool m_bVerifying = false;
    QImage m_still;
    int m_nTool = TOOL_NONE;
    bool m_bFirstClick = true;
    bool m_bPolygonClosed = false;
    int m_nCurRect = -1;
    int m_nSelected = -1;
    VcaPoint m_verifyPoint{};
    bool m_bPressed = false;
    VcaRect m_verifyAnswer{};
    QPoint m_mouse;

    QLineEdit* m_pSource = nullptr;
    QCheckBox* m_pManual = nullptr;
    QPushButton* m_pCalibrate = nullptr;
    QPushButton* m_pVerify = nullptr;
    QPushButton* m_pPlay = nullptr;
    QPushButton* m_pTools[6]{};
    QPushButton* m_pDelete = nullptr;
    CTrackoraView* m_pPicture = nullptr;
};
