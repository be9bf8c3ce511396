// Video panes of the live preview: COutput is one pane (a Reelkit view the device library plays a
// channel into) with its context menu; COutputGroup owns the panes, lays them out in columns and
// rows, remembers the selected one and draws the frames around them; CDivisionDlg is the small
// popup from which the operator picks 1x1 .. 4x4. ShowCamtuneForChannel opens the camera settings
// of a channel's device.
#pragma once
#include <reelkit/reelview.h>
#include <vplat/wintypes.h>
#include <QColor>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

class QMenu;
class QPainter;
class CButtonST;

// Login record of the camera settings library: 84 bytes, GBK texts each ending with a zero.
struct CAMERA_LOGIN_INFO_V {
    char sDeviceAddress[16];
    int32_t nPort;
    char sUserName[32];
    char sPassword[32];
};
static_assert(sizeof(CAMERA_LOGIN_INFO_V) == 84, "camera login record is 84 bytes");

// Zero texts, port 8000.
void CameraLoginInfoInit(CAMERA_LOGIN_INFO_V* pInfo);
// Fills the record for the device of a channel (address cut to 15, user and password to 31 bytes);
// FALSE when the channel or its device is gone.
BOOL BuildCameraLoginInfo(int nChanID, CAMERA_LOGIN_INFO_V* pInfo);

namespace vlive {
// Whether the analytics configuration window and the camera settings window can be opened here;
// their commands stay disabled while they cannot.
bool HasIntelCfgWindow();
bool HasCamtuneWindow();
// Opens the analytics configuration of a channel (modal; the caller checked the right).
void ShowIntelCfgForChannel(QWidget* parent, int nChanID);
} // namespace vlive

// Opens the camera settings window for the channel's device (modal). Needs the remote
// configuration right; nothing happens when the channel or its device is gone.
void ShowCamtuneForChannel(int nChanID);

class COutput : public CReelView {
    Q_OBJECT
public:
    enum {
        IDD = 131,
        IDR_MENU = 155,
        ID_STOP_PLAY = 32861,
        ID_CAPTURE = 32864,
        ID_RECORD = 32863,
        ID_INTEL_CFG = 32979,
        ID_CAMERA_CFG = 32976,
    };
    static constexpr QRgb kBackground = 0x2F2F2F;

    explicit COutput(QWidget* parent);
    ~COutput() override;

    virtual BOOL StartRealPlay(int nChanID);
    virtual BOOL StopRealPlay();
    virtual BOOL StartRecord();
    virtual BOOL StopRecord();
    virtual BOOL CapturePicture();
    BOOL IsRecording() const;

    int GetChanID() const { return m_nChanID; }
    // Prepares and returns the context menu as a right click would show it.
    QMenu* PrepareMenu();
    void OnCommand(UINT nID);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    int m_nIndex = 0;
    int m_nChanID = -1;
    HWND m_hParent = 0;   // receiver of the pane's notices

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void NotifyParent(UINT msg, WPARAM wParam);
    QMenu* m_pMenu = nullptr;
};

class COutputGroup {
public:
    COutputGroup();
    virtual ~COutputGroup();
    COutputGroup(const COutputGroup&) = delete;
    COutputGroup& operator=(const COutputGroup&) = delete;

    COutput* AddOutput(QWidget* pParent);
    COutput* GetOutput(int nIndex) const;
    COutput* GetSelOutput() const { return GetOutput(m_nSelOutput); }
    int GetSelIndex() const { return m_nSelOutput; }
    BOOL SetSelOutput(int nIndex);
    int GetFreeOutput() const;
    int GetOutputCount() const { return int(m_Outputs.size()); }
    void SetDivision(int nCols, int nRows, int nHGap, int nVGap);
    // Back to the saved multi-pane layout.
    void RestoreDivision();
    void LayoutOutputs();
    void DrawSelFrame(QPainter& painter) const;
    void SetArea(const QRect& rc) { m_rcArea = rc; }
    const QRect& GetArea() const { return m_rcArea; }

    int GetShowCount() const { return m_nShowCount; }
    bool IsMulti() const { return m_bMulti; }
    int GetCols() const { return m_nCols; }
    int GetRows() const { return m_nRows; }
    int GetHGap() const { return m_nHGap; }
    int GetVGap() const { return m_nVGap; }
    int GetSavedCols() const { return m_nSavedCols; }
    int GetSavedRows() const { return m_nSavedRows; }

    QColor m_clrSelFrame = QColor(0, 255, 0);
    QColor m_clrFrame = QColor(0x3B, 0x3D, 0x3F);

private:
    std::vector<COutput*> m_Outputs;
    int m_nShowCount = 0;
    int m_nSelOutput = 0;
    QRect m_rcArea;
    bool m_bMulti = true;
    int m_nCols = 2, m_nRows = 2, m_nHGap = 6, m_nVGap = 6;
    int m_nSavedCols = 2, m_nSavedRows = 2, m_nSavedHGap = 6, m_nSavedVGap = 6;
};

class CDivisionDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 145, IDC_1X1 = 1082, IDC_2X2 = 1083, IDC_3X3 = 1084, IDC_4X4 = 1085 };
    static constexpr int kWidth = 124;
    static constexpr int kHeight = 44;

    explicit CDivisionDlg(QWidget* parent);
    ~CDivisionDlg() override;

    void SetOwner(HWND hOwner) { m_hOwner = hOwner; }
    // The choice of a button: hides the popup and posts WM_DIVISION_CHANGED to the owner.
    void OnChoose(int nButtonID);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    HWND m_hOwner = 0;
};
