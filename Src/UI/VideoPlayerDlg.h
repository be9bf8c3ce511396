// The small player embedded in other dialogs: a local record file or a device channel's live
// stream, with play/pause, stop, slower, normal speed, faster, single frame and capture. A captured
// frame (JPEG) goes to the window that holds the player (PictureCaptured, delivered at once).
#pragma once
#include <vplat/msgwindow.h>
#include <vplat/wintypes.h>
#include <QString>
#include <QWidget>
#include <memory>

class CButtonST;
class CPlayVideo;
class CReelView;
class CxStatic;

class CVideoPlayerDlg : public QWidget, public CMsgReceiver {
    Q_OBJECT
public:
    enum {
        IDD = 167,
        IDC_VIDEO = 1144,
        IDC_STATUS = 1145,
        IDC_BTN_PLAY = 1137,
        IDC_BTN_STOP = 1138,
        IDC_BTN_SLOW = 1141,
        IDC_BTN_SPEED = 1152,
        IDC_BTN_FAST = 1140,
        IDC_BTN_STEP = 1142,
        IDC_BTN_CAPTURE = 1143,
    };

    explicit CVideoPlayerDlg(QWidget* parent = nullptr);
    ~CVideoPlayerDlg() override;

    void SetPlayFile(const QString& path);
    void SetPlayStream(const QString& address, int port, int channel, const QString& user, const QString& password);
    void StartPlay();

    void OnBnClickedBtnPlay();
    void OnBnClickedBtnStop();
    void OnBnClickedBtnFast();
    void OnBnClickedBtnSlow();
    void OnBnClickedBtnStep();
    void OnBnClickedBtnSpeed();
    void OnBnClickedBtnCapture();
    void RefreshPlayButtons();

    CPlayVideo* GetPlayer() const { return m_pPlayer.get(); }
    CReelView* GetVideoView() const { return m_pVideo; }
    // The play button's tooltip now ("播放" or "暂停").
    QString PlayButtonText() const { return m_strPlayTip; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

signals:
    // A frame as JPEG; the bytes are the player's and valid until its next capture.
    void PictureCaptured(const BYTE* pData, DWORD nLen);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void CreatePlayer(bool bStream);
    void Layout();

    std::unique_ptr<CPlayVideo> m_pPlayer;
    CReelView* m_pVideo = nullptr;
    CxStatic* m_pStatus = nullptr;
    CButtonST* m_pBtnPlay = nullptr;
    CButtonST* m_pBtnStop = nullptr;
    CButtonST* m_pBtnSlow = nullptr;
    CButtonST* m_pBtnSpeed = nullptr;
    CButtonST* m_pBtnFast = nullptr;
    CButtonST* m_pBtnStep = nullptr;
    CButtonST* m_pBtnCapture = nullptr;
    QString m_strPlayTip;

    QString m_strFile;
    QString m_strAddress;
    QString m_strUser;
    QString m_strPassword;
    int m_nPort = 0;
    int m_nChannel = 0;
};
