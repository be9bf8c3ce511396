/*
 * Puts a video area over a strip of buttons and turns clicks into calls on one player object,
 * which is of the file kind or the live-stream kind. SetPlayFile and SetPlayStream choose the kind
 * and only remember the source; it is opened when play is pressed with nothing playing. The button
 * handlers return early without a player and, apart from capture, end in RefreshPlayButtons, which
 * derives the strip's look from the player's state. The end of a file comes back as a window
 * message and is treated like a press of stop.
 */
#include "VideoPlayerDlg.h"
#include "PlayMp4File.h"
#include "Player.h"
#include "UIMessages.h"
#include "xLog.h"
#include <reelkit/reelview.h>
#include <vplat/msgbox.h>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <new>

CVideoPlayerDlg::CVideoPlayerDlg(QWidget* parent)
    : QWidget(parent)
    , CMsgReceiver(this)
{
    m_pVideo = new CReelView(this);
    m_pVideo->SetSurfaceEnabled(true);
    m_pVideo->setProperty("ctrlId", int(IDC_VIDEO));
    // Qt fills a child widget with its palette's Window colour only when this flag is on, so the
    // black set below depends on it.
    m_pVideo->setAutoFillBackground(true);
    QPalette pal = m_pVideo->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_pVideo->setPalette(pal);
    m_pStatus = new QLabel(this);
    m_pStatus->setProperty("ctrlId", int(IDC_STATUS));
    m_pStatus->setAutoFillBackground(true);
    QPalette strip = m_pStatus->palette();
    strip.setColor(QPalette::Window, QColor(0x3C, 0x46, 0x50));
    m_pStatus->setPalette(strip);

    auto button = [this](int id, QStyle::StandardPixmap icon, const char* tip) {
        auto* b = new QToolButton(this);
        b->setProperty("ctrlId", id);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(QString::fromUtf8(tip));
        b->setAutoRaise(true);
        return b;
    };
    m_btnPlay = button(IDC_PLAY, QStyle::SP_MediaPlay, "播放");
    m_btnStop = button(IDC_STOP, QStyle::SP_MediaStop, "停止");
    m_btnSlow = button(IDC_SLOW, QStyle::SP_MediaSeekBackward, "慢放");
    // Built apart from the others because it shows the current speed as text, not an icon; white
    // keeps it readable on the dark strip.
    m_btnSpeed = new QToolButton(this);
    m_btnSpeed->setProperty("ctrlId", int(IDC_SPEED));
    m_btnSpeed->setAutoRaise(true);
    m_btnSpeed->setText(QString::fromUtf8("×1"));
    m_btnSpeed->setStyleSheet(QStringLiteral("QToolButton { color: white; }"));
    m_btnFast = button(IDC_FAST, QStyle::SP_MediaSeekForward, "快放");
    m_btnStep = button(IDC_STEP, QStyle::SP_MediaSkipForward, "单帧播放");
    m_btnCapture = button(IDC_CAPTURE, QStyle::SP_DialogSaveButton, "抓图");
    connect(m_btnPlay, &QToolButton::clicked, this, [this] { OnBnClickedBtnPlay(); });
    connect(m_btnStop, &QToolButton::clicked, this, [this] { OnBnClickedBtnStop(); });
    connect(m_btnSlow, &QToolButton::clicked, this, [this] { OnBnClickedBtnSlow(); });
    connect(m_btnSpeed, &QToolButton::clicked, this, [this] { OnBnClickedBtnSpeed(); });
    connect(m_btnFast, &QToolButton::clicked, this, [this] { OnBnClickedBtnFast(); });
    connect(m_btnStep, &QToolButton::clicked, this, [this] { OnBnClickedBtnStep(); });
    connect(m_btnCapture, &QToolButton::clicked, this, [this] { OnBnClickedBtnCapture(); });
    Layout();
}

CVideoPlayerDlg::~CVideoPlayerDlg()
{
    // Messages are detached before the player stops, since OnMessage uses the player and the
    // widgets. The child widgets still exist here: QWidget's destructor deletes them after this
    // body and after m_pPlayer is gone.
    DetachMessages();
    if (m_pPlayer)
        m_pPlayer->Stop();
}

void CVideoPlayerDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Layout();
}

// Places everything from the bottom edge up. At a height of 300 the video takes rows 0 to 272, row
// 273 stays free, the strip starts at 274 and the buttons at 276. The max keeps the video's height
// from going negative in a window lower than 27 pixels.
void CVideoPlayerDlg::Layout()
{
    const int L = 0, R = width(), B = height();
    m_pVideo->setGeometry(L, 0, R - L, std::max(0, B - 27));
    m_pStatus->setGeometry(L, B - 26, R - L, 26);
    const int y = B - 24;
    m_btnPlay->setGeometry(L, y, 24, 20);
    m_btnStop->setGeometry(L + 24, y, 24, 20);
    m_btnSlow->setGeometry(L + 48, y, 24, 20);
    m_btnSpeed->setGeometry(L + 72, y, 40, 20);
    m_btnFast->setGeometry(L + 112, y, 24, 20);
    m_btnStep->setGeometry(L + 136, y, 24, 20);
    m_btnCapture->setGeometry(R - 32, y, 24, 20);
    // The buttons are siblings of the strip, not its children, so they must be stacked above it to
    // be seen and clicked.
    for (QWidget* w : {static_cast<QWidget*>(m_btnPlay), static_cast<QWidget*>(m_btnStop),
                       static_cast<QWidget*>(m_btnSlow), static_cast<QWidget*>(m_btnSpeed),
                       static_cast<QWidget*>(m_btnFast), static_cast<QWidget*>(m_btnStep),
                       static_cast<QWidget*>(m_btnCapture)})
        w->raise();
}

void CVideoPlayerDlg::RepaintVideo() { m_pVideo->update(); }

bool CVideoPlayerDlg::CreatePlayer(bool bStream)
{
    if (m_pPlayer && bool(m_pPlayer->IsLiveStream()) == bStream) {
        m_pPlayer->Stop();
        return true;
    }
    // The old player is destroyed before its successor is made, so the two never exist together.
    // The nothrow form gives null on failure, which callers get as false.
    m_pPlayer.reset();
    if (bStream)
        m_pPlayer.reset(new (std::nothrow) CPlayStream);
    else
        m_pPlayer.reset(new (std::nothrow) CPlayMp4File);
    return m_pPlayer != nullptr;
}

void CVideoPlayerDlg::SetPlayFile(const QString& path)
{
    if (!CreatePlayer(false))
        return;
    m_strFile = path;
    m_pPlayer->Stop();
    RepaintVideo();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::SetPlayStream(const QString& address, int port, int channel, const QString& user,
                                    const QString& password)
{
    if (!CreatePlayer(true))
        return;
    m_strAddress = address;
    m_nPort = port;
    m_nChannel = channel;
    m_strUser = user;
    m_strPassword = password;
    m_pPlayer->Stop();
    RepaintVideo();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::StartPlay()
{
    // Override cursors form a stack, so this call needs exactly one matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OnBnClickedBtnPlay();
    QApplication::restoreOverrideCursor();
}

void CVideoPlayerDlg::OnBnClickedBtnPlay()
{
    if (!m_pPlayer)
        return;
    // While playing, the button resumes continuous play from single-frame mode, or else toggles
    // pause. Otherwise it opens the remembered source afresh, which is also how play works again
    // after a stop.
    if (m_pPlayer->IsPlaying()) {
        if (m_pPlayer->IsStepping())
            m_pPlayer->Play(m_pVideo->GetHwnd());
        else
            m_pPlayer->Pause(!m_pPlayer->IsPaused());
    } else {
        const bool stream = m_pPlayer->IsLiveStream();
        bool ok = false;
        if (stream) {
            ok = m_pPlayer->OpenStream(m_strAddress, WORD(m_nPort), m_nChannel, m_strUser, m_strPassword);
        } else {
            ok = m_pPlayer->OpenFile(m_strFile);
            // Registered before Play, so that the end of even a very short file is reported to
            // this window.
            m_pPlayer->SetFileEndMsg(GetSafeHwnd());
        }
        // Play stands left of the && and so runs even if opening failed; success needs both.
        ok = m_pPlayer->Play(m_pVideo->GetHwnd()) && ok;
        if (!ok) {
            const QString text = stream ? QStringLiteral("播放实时流失败,请确定网络已连接且播放通道已编码")
                                        : QStringLiteral("播放录像文件失败,请确定录像文件格式是否正确");
            CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CVideoPlayerDlg::OnBnClickedBtnPlay", __LINE__);
            // Stopped before the message box, so the failed attempt is not left open while the box
            // waits for an answer.
            m_pPlayer->Stop();
            vmsgbox::Show(this, text);
        }
    }
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnStop()
{
    if (!m_pPlayer)
        return;
    m_pPlayer->Stop();
    RepaintVideo();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnFast()
{
    if (!m_pPlayer)
        return;
    // A paused or stepping player is first put back to normal play, and the speed change is
    // applied after that.
    if (m_pPlayer->IsPaused() || m_pPlayer->IsStepping())
        m_pPlayer->NormalPlay();
    m_pPlayer->Fast();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnSlow()
{
    if (!m_pPlayer)
        return;
    if (m_pPlayer->IsPaused() || m_pPlayer->IsStepping())
        m_pPlayer->NormalPlay();
    m_pPlayer->Slow();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnStep()
{
    if (!m_pPlayer)
        return;
    m_pPlayer->OneByOne();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnSpeed()
{
    if (!m_pPlayer)
        return;
    m_pPlayer->NormalPlay();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnCapture()
{
    if (!m_pPlayer)
        return;
    BYTE* pic = nullptr;
    DWORD len = 0;
    if (!m_pPlayer->GetJPEGPicture(&pic, &len))
        return;
    // Only the direct parent is tried. If another widget lies between this player and the dialog,
    // the cast gives null and the picture is dropped.
    auto* parent = dynamic_cast<CMsgReceiver*>(parentWidget());
    if (parent && IsWindow(parent->GetSafeHwnd()))
        SendMessage(parent->GetSafeHwnd(), WM_VIDEO_PIC_CAPTURED, WPARAM(pic), LPARAM(len));
}

QString CVideoPlayerDlg::PlayButtonText() const { return m_btnPlay->toolTip(); }

void CVideoPlayerDlg::RefreshPlayButtons()
{
    if (!m_pPlayer)
        return;
    m_btnSpeed->setText(m_pPlayer->GetSpeedText());
    // The button names what a click will do: "pause" appears only during continuous play, while
    // stopped, paused and stepping states offer "play". PlayButtonText reads the tooltip set here.
    const bool showPlay = !m_pPlayer->IsPlaying() || m_pPlayer->IsPaused() || m_pPlayer->IsStepping();
    m_btnPlay->setToolTip(showPlay ? QStringLiteral("播放") : QStringLiteral("暂停"));
    m_btnPlay->setIcon(style()->standardIcon(showPlay ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    m_btnSpeed->update();
}

LRESULT CVideoPlayerDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PLAY_FILE_END) {
        if (m_pPlayer)
            m_pPlayer->Stop();
        RepaintVideo();
        RefreshPlayButtons();
        return 0;
    }
    return CMsgReceiver::OnMessage(msg, wParam, lParam);
}
