// The small player embedded in other dialogs: a local record file or a device channel's live
// stream, with play, pause, stop, speed, single frame and capture. A capture goes to the parent
// window as WM_VIDEO_PIC_CAPTURED (sent, wParam the JPEG bytes owned by the player, lParam their
// length); the parent copies them.
#pragma once
#include <vplat/msgwindow.h>
#include <vplat/wintypes.h>
#include <QString>
#include <QWidget>
#include <memory>

class CPlayVideo;
class CReelView;
class QLabel;
class QToolButton;

class CVideoPlayerDlg : public QWidget, public CMsgReceiver {
    Q_OBJECT
public:
    enum {
        IDD = 167,
        IDC_VIDEO = 1144,
        IDC_STATUS = 1145,
        IDC_PLAY = 1137,
        IDC_STOP = 1138,
        IDC_SLOW = 1141,
        IDC_SPEED = 1152,
        IDC_FAST = 1140,
        IDC_STEP = 1142,
        IDC_CAPTURE = 1143,
    };

    explicit CVideoPlayerDlg(QWidget* parent);
    ~CVideoPlayerDlg() override;

    void SetPlayFile(const QString& path);
    void SetPlayStream(const QString& address, int port, int channel, const QString& user, const QString& password);
    // The play button's action under the wait cursor.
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
    // The play button's tooltip: "播放" or "暂停".
    QString PlayButtonText() const;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CReelView* m_pVideo = nullptr;
    QLabel* m_pStatus = nullptr;
    QToolButton* m_btnPlay = nullptr;
    QToolButton* m_btnStop = nullptr;
    QToolButton* m_btnSlow = nullptr;
    QToolButton* m_btnSpeed = nullptr;
    QToolButton* m_btnFast = nullptr;
    QToolButton* m_btnStep = nullptr;
    QToolButton* m_btnCapture = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Keeps a player of the wanted kind (stopped) or makes a new one; false without a player.
    bool CreatePlayer(bool bStream);
    void Layout();
    void RepaintVideo();
    std::unique_ptr<CPlayVideo> m_pPlayer;
    QString m_strFile;
    QString m_strAddress;
    QString m_strUser;
    QString m_strPassword;
    int m_nPort = 0;
    int m_nChannel = 0;
};
