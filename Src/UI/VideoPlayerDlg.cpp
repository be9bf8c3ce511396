#include "VideoPlayerDlg.h"
#include "BtnST.h"
#include "CtrlId.h"
#include "PlayMp4File.h"
#include "Player.h"
#include "QuerySkin.h"
#include "xLog.h"
#include "xStatic.h"
#include <reelkit/reelview.h>
#include <vplat/msgbox.h>
#include <QApplication>
#include <QCursor>

CVideoPlayerDlg::CVideoPlayerDlg(QWidget* parent)
    : QWidget(parent)
    , CMsgReceiver(this)
{
    vquery::RegisterQuerySkin();
    m_pVideo = new CReelView(this);
    SetCtrlId(m_pVideo, IDC_VIDEO);
    m_pVideo->setAutoFillBackground(true);
    QPalette pal = m_pVideo->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_pVideo->setPalette(pal);
    m_pStatus = new CxStatic(this);
    SetCtrlId(m_pStatus, IDC_STATUS);
    m_pStatus->SetBkBitmap(258);

    const struct {
        CButtonST** button;
        int id;
        UINT normal, hot;
        const char* tip;
        void (CVideoPlayerDlg::*action)();
    } buttons[] = {
        {&m_pBtnPlay, IDC_BTN_PLAY, 244, 245, "播放", &CVideoPlayerDlg::OnBnClickedBtnPlay},
        {&m_pBtnStop, IDC_BTN_STOP, 250, 251, "停止", &CVideoPlayerDlg::OnBnClickedBtnStop},
        {&m_pBtnSlow, IDC_BTN_SLOW, 248, 249, "慢放", &CVideoPlayerDlg::OnBnClickedBtnSlow},
        {&m_pBtnSpeed, IDC_BTN_SPEED, 258, 258, "", &CVideoPlayerDlg::OnBnClickedBtnSpeed},
        {&m_pBtnFast, IDC_BTN_FAST, 246, 247, "快放", &CVideoPlayerDlg::OnBnClickedBtnFast},
        {&m_pBtnStep, IDC_BTN_STEP, 256, 257, "单帧播放", &CVideoPlayerDlg::OnBnClickedBtnStep},
        {&m_pBtnCapture, IDC_BTN_CAPTURE, 258, 258, "抓图", &CVideoPlayerDlg::OnBnClickedBtnCapture},
    };
    for (const auto& b : buttons) {
        auto* button = new CButtonST(this);
        SetCtrlId(button, b.id);
        button->setFocusPolicy(Qt::NoFocus);
        button->SetBitmaps(b.hot, 0xFF00FF, b.normal, 0xFF00FF);
        if (*b.tip)
            button->SetTooltipText(QString::fromUtf8(b.tip));
        button->resize(24, 20);
        connect(button, &QPushButton::clicked, this, b.action);
        *b.button = button;
    }
    m_strPlayTip = QStringLiteral("播放");
    m_pBtnSpeed->SetCaption(CPlayVideo::SpeedText(0), TRUE, TRUE, 110, 90, 0xFFFFFF, 0xFFFFFF, 0, 0);
    m_pBtnCapture->SetCaption(QStringLiteral("抓图"), TRUE, TRUE, 110, 90, 0xFFFFFF, 0xFFFFFF, 0, 0);
    Layout();
}

CVideoPlayerDlg::~CVideoPlayerDlg()
{
    DetachMessages();
    if (m_pPlayer)
        m_pPlayer->Stop();
}

void CVideoPlayerDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Layout();
}

void CVideoPlayerDlg::Layout()
{
    const int L = 0, R = width(), B = height();
    m_pVideo->setGeometry(L, 0, R - L, std::max(0, B - 27));
    m_pStatus->setGeometry(L, B - 26, R - L, 26);
    const int y = B - 24;
    m_pBtnPlay->setGeometry(L, y, 24, 20);
    m_pBtnStop->setGeometry(L + 24, y, 24, 20);
    m_pBtnSlow->setGeometry(L + 48, y, 24, 20);
    m_pBtnSpeed->setGeometry(L + 72, y, 40, 20);
    m_pBtnFast->setGeometry(L + 112, y, 24, 20);
    m_pBtnStep->setGeometry(L + 136, y, 24, 20);
    m_pBtnCapture->setGeometry(R - 40, y, 36, 20);
    for (QWidget* w : {static_cast<QWidget*>(m_pBtnPlay), static_cast<QWidget*>(m_pBtnStop),
                       static_cast<QWidget*>(m_pBtnSlow), static_cast<QWidget*>(m_pBtnSpeed),
                       static_cast<QWidget*>(m_pBtnFast), static_cast<QWidget*>(m_pBtnStep),
                       static_cast<QWidget*>(m_pBtnCapture)})
        w->raise();
}

void CVideoPlayerDlg::CreatePlayer(bool bStream)
{
    if (m_pPlayer && bool(m_pPlayer->IsLiveStream()) == bStream) {
        m_pPlayer->Stop();
        return;
    }
    if (m_pPlayer)
        m_pPlayer->Stop();
    m_pPlayer.reset();
    if (bStream)
        m_pPlayer = std::make_unique<CPlayStream>();
    else
        m_pPlayer = std::make_unique<CPlayMp4File>();
}

void CVideoPlayerDlg::SetPlayFile(const QString& path)
{
    CreatePlayer(false);
    m_strFile = path;
    m_pVideo->update();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::SetPlayStream(const QString& address, int port, int channel, const QString& user,
                                    const QString& password)
{
    CreatePlayer(true);
    m_strAddress = address;
    m_nPort = port;
    m_nChannel = channel;
    m_strUser = user;
    m_strPassword = password;
    m_pVideo->update();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::StartPlay()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OnBnClickedBtnPlay();
    QApplication::restoreOverrideCursor();
}

void CVideoPlayerDlg::OnBnClickedBtnPlay()
{
    if (!m_pPlayer)
        return;
    if (m_pPlayer->IsPlaying()) {
        if (m_pPlayer->IsStepping())
            m_pPlayer->Play(m_pVideo->GetHwnd());
        else
            m_pPlayer->Pause(!m_pPlayer->IsPaused());
    } else {
        const bool stream = m_pPlayer->IsLiveStream();
        BOOL ok = FALSE;
        if (stream) {
            ok = m_pPlayer->OpenStream(m_strAddress, WORD(m_nPort), m_nChannel, m_strUser, m_strPassword);
        } else {
            ok = m_pPlayer->OpenFile(m_strFile);
            if (ok)
                m_pPlayer->SetFileEndMsg(GetSafeHwnd());
        }
        ok = ok && m_pPlayer->Play(m_pVideo->GetHwnd());
        if (!ok) {
            const QString text = stream ? QStringLiteral("播放实时流失败,请确定网络已连接且播放通道已编码")
                                        : QStringLiteral("播放录像文件失败,请确定录像文件格式是否正确");
            XLOG(LOG_EXCEPTION, text);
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
    m_pVideo->update();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnFast()
{
    if (!m_pPlayer)
        return;
    if (m_pPlayer->IsPaused() || m_pPlayer->IsStepping())
        m_pPlayer->Play(m_pVideo->GetHwnd());
    m_pPlayer->Fast();
    RefreshPlayButtons();
}

void CVideoPlayerDlg::OnBnClickedBtnSlow()
{
    if (!m_pPlayer)
        return;
    if (m_pPlayer->IsPaused() || m_pPlayer->IsStepping())
        m_pPlayer->Play(m_pVideo->GetHwnd());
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
    DWORD size = 0;
    if (m_pPlayer->GetJPEGPicture(&pic, &size) && pic && size > 0)
        emit PictureCaptured(pic, size);
}

void CVideoPlayerDlg::RefreshPlayButtons()
{
    const bool showPlay = !m_pPlayer || !m_pPlayer->IsPlaying() || m_pPlayer->IsPaused() || m_pPlayer->IsStepping();
    m_strPlayTip = showPlay ? QStringLiteral("播放") : QStringLiteral("暂停");
    if (showPlay)
        m_pBtnPlay->SetBitmaps(245, 0xFF00FF, 244, 0xFF00FF);
    else
        m_pBtnPlay->SetBitmaps(253, 0xFF00FF, 252, 0xFF00FF);
    m_pBtnPlay->SetTooltipText(m_strPlayTip);
    m_pBtnSpeed->SetCaption(m_pPlayer ? m_pPlayer->GetSpeedText() : CPlayVideo::SpeedText(0), TRUE, TRUE, 110, 90,
                            0xFFFFFF, 0xFFFFFF, 0, 0);
    m_pBtnSpeed->update();
}

LRESULT CVideoPlayerDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PLAY_FILE_END) {
        if (m_pPlayer)
            m_pPlayer->Stop();
        m_pVideo->update();
        RefreshPlayButtons();
        return 0;
    }
    return CMsgReceiver::OnMessage(msg, wParam, lParam);
}
