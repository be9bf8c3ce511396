/*
 * Plays a device's live stream in a page's video view and lets the page draw over the picture. A
 * start method chooses login and channel, and PlayOn requests the stream; after that the library's
 * callback drives the work, a header block opening a player port and data blocks feeding it. The
 * callback thread and the UI thread share port, window and retry queue under m_mu, while the
 * callback leaves handle, pause flag and logins alone. A stop ends the device stream before it
 * closes the port.
 */
#include "PageLiveView.h"
#include "ErrorText.h"
#include "Predicates.h"
#include "RsGlobals.h"
#include "StreamCfgPage.h"

#include "telvane.h"

#include <QPainter>
#include <cstring>
#include <string>

using namespace streamsrc;

namespace {

constexpr DWORD kStreamBuffer = 600000;

// A 16-byte field without a NUL yields all 16 characters and nothing past it is read, so
// unterminated fields are allowed.
std::string Field(const std::uint8_t* p, int off, std::size_t width)
{
    const char* s = reinterpret_cast<const char*>(p + off);
    return std::string(s, charlen_s(s, width));
}

} // namespace

CPageLiveView::CPageLiveView(CReelView* view, std::function<void(QPainter&)> overlay, std::function<void()> changed)
    : m_pView(view)
    , m_overlay(std::move(overlay))
    , m_changed(std::move(changed))
{
}

CPageLiveView::~CPageLiveView()
{
    // Returns at once when no handle is held. With a stream running it calls m_changed and updates
    // the view, so both have to outlive this object.
    Stop();
    // A stop refused by the device library still left nothing running here.
    std::lock_guard<std::mutex> l(m_mu);
    ClosePortLocked();
}

void CPageLiveView::Bind(std::int32_t login, int channel, std::uint32_t devType)
{
    // Stopping works through m_lRealHandle, so a running stream has to be stopped before this call
    // clears it. Port and source logins stay as they are.
    m_lLoginID = login;
    m_nChannel = channel;
    m_devType = devType;
    m_lRealHandle = -1;
    m_bPaused = false;
}

LONG CPageLiveView::Port() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_lPort;
}

std::uint64_t CPageLiveView::DroppedBlocks() const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_dropped;
}

void CPageLiveView::RealDataCallBack(std::int32_t, std::uint32_t type, std::uint8_t* buf, std::uint32_t size, void* user)
{
    auto* self = static_cast<CPageLiveView*>(user);
    if (!self)
        return;
    if (type == ZOLT_SYSHEAD)
        self->OnHeader(buf, size);
    else if (type == ZOLT_STREAMDATA && size > 0)
        self->OnData(buf, size);
}

void CPageLiveView::DrawFunCallBack(LONG, QPainter* dc, void* user)
{
    auto* self = static_cast<CPageLiveView*>(user);
    if (self && dc && self->m_overlay)
        self->m_overlay(*dc);
}

// The caller holds m_mu. The draw callback is removed first because it carries this object as its
// user pointer, and the port is freed last, once its stream is closed. Queued blocks belong to the
// old stream and must not reach the next one; m_dropped keeps counting across streams.
void CPageLiveView::ClosePortLocked()
{
    if (m_lPort < 0)
        return;
    Spoolr_RegisterDrawFun(m_lPort, nullptr, nullptr);
    Spoolr_Stop(m_lPort);
    Spoolr_CloseStream(m_lPort);
    Spoolr_FreePort(m_lPort);
    m_lPort = -1;
    m_queue.clear();
}

void CPageLiveView::OnHeader(const std::uint8_t* buf, std::uint32_t size)
{
    std::lock_guard<std::mutex> l(m_mu);
    // A header begins a new stream, so an earlier port and its waiting blocks go before a new port
    // is taken. If none is available, m_lPort stays -1 and OnData ignores what follows.
    ClosePortLocked();
    LONG port = -1;
    if (!Spoolr_GetPort(&port)) {
        m_lPort = -1;
        return;
    }
    m_lPort = port;
    Spoolr_RegisterDrawFun(port, &CPageLiveView::DrawFunCallBack, this);
    Spoolr_SetOverlayMode(port, FALSE, 0);
    Spoolr_SetStreamOpenMode(port, 0);
    // Playing needs both an opened stream and a window. Without them the port is still kept, and
    // ClosePortLocked frees it later.
    if (size > 0 && Spoolr_OpenStream(port, buf, size, kStreamBuffer) && m_hWnd)
        Spoolr_Play(port, m_hWnd);
}

void CPageLiveView::OnData(const std::uint8_t* buf, std::uint32_t size)
{
    std::lock_guard<std::mutex> l(m_mu);
    if (m_lPort < 0)
        return;
    // Blocks the player refused earlier go first, in order; this thread never waits for the player.
    while (!m_queue.empty()) {
        const auto& b = m_queue.front();
        if (!Spoolr_InputData(m_lPort, b.data(), DWORD(b.size())))
            break;
        m_queue.pop_front();
    }
    // The new block may go straight to the player only when nothing is waiting, otherwise it would
    // overtake older data.
    if (m_queue.empty() && Spoolr_InputData(m_lPort, buf, size))
        return;
    // With 32 blocks waiting, a refused new one pushes out the oldest and m_dropped grows by one,
    // so 32 remain. The block is copied because the queue keeps it after the callback returns.
    if (m_queue.size() >= kQueueBlocks) {
        m_queue.pop_front();
        ++m_dropped;
    }
    m_queue.emplace_back(buf, buf + size);
}

bool CPageLiveView::PlayOn(std::int32_t login, int channel, std::uint32_t linkMode)
{
    ZOLT_CLIENTINFO client{};
    client.lChannel = channel;
    client.lLinkMode = linkMode;
    client.hPlayWnd = 0; // the player shows the picture
    client.sMultiCastIP = m_bNullMulticast ? nullptr : "";
    {
        // The window is set before the stream is requested, since OnHeader reads it on the
        // library's thread once the header arrives.
        std::lock_guard<std::mutex> l(m_mu);
        m_hWnd = m_pView ? m_pView->GetHwnd() : 0;
    }
    m_lRealHandle = ZOLT_RealPlay_V30(login, &client, &CPageLiveView::RealDataCallBack, this, 1);
    return m_lRealHandle >= 0;
}

bool CPageLiveView::StartRealPlay()
{
    // A paused stream still has its handle, so this test has to come before IsPlaying, which would
    // report success and leave the picture frozen.
    if (IsPaused())
        return PauseRealPlay(false);
    if (IsPlaying())
        return true;
    if (!PlayOn(m_lLoginID, m_nChannel, 0)) {
        OutputDebugTrace(QStringLiteral("live view of channel %1 not started (%2)").arg(m_nChannel).arg(ZOLT_GetLastError()));
        AfxMessageBox(RsText(5));
        return false;
    }
    if (m_changed)
        m_changed();
    return true;
}

void CPageLiveView::LogoutSources()
{
    if (m_lDecSrcLogin >= 0)
        ZOLT_Logout_V30(m_lDecSrcLogin);
    if (m_lStreamSrcLogin >= 0)
        ZOLT_Logout_V30(m_lStreamSrcLogin);
    m_lDecSrcLogin = -1;
    m_lStreamSrcLogin = -1;
}

bool CPageLiveView::StartStreamSrcPlay()
{
    if (m_bStreamDevFirst && g_bStreamDevSet)
        return StartStreamDevPlay();
    if (IsPaused())
        return PauseRealPlay(false);
    if (IsPlaying())
        return true;
    // Logins left from an earlier start would be overwritten below and could no longer be given
    // back.
    LogoutSources();
    const std::uint8_t* cfg = m_pStreamSrcCfg;
    if (!cfg || Field(cfg, kDevIp, 16) == "0.0.0.0" || Field(cfg, kDevIp, 16).empty()) {
        AfxMessageBox(RsText(2222));
        return false;
    }
    const std::string ip = Field(cfg, kDevIp, 16), user = Field(cfg, kUser, 32), pw = Field(cfg, kPassword, 16);
    const std::uint16_t port = Word(cfg, kDevPort);
    CDeviceInfo info{};
    m_lStreamSrcLogin = ZOLT_Login_V30(ip.c_str(), port, user.c_str(), pw.c_str(), &info);
    if (m_lStreamSrcLogin < 0) {
        AfxMessageBox(RsText(1905));
        return false;
    }
    // A source failing from here on gives its login back before the page reports.
    auto fail = [this](const QString& text) {
        LogoutSources();
        AfxMessageBox(text);
        return false;
    };
    const QString key = QStringLiteral("%1_%2").arg(QString::fromStdString(ip)).arg(port);
    const auto kindIt = g_mapSrcKind.find(key);
    const int kind = kindIt == g_mapSrcKind.end() ? 0 : kindIt->second;
    bool ok = false;
    // For kind 1 the login above only serves to learn the decoder channel's source, unless
    // byDecoderData says g_struDecChanSrc holds it already. The stream then comes from a second
    // login.
    if (m_devType == 124 && !g_bStreamDevSet && kind == 1) {
        std::uint8_t src[kDevBlockSize]{};
        if (!g_struStreamSrcTable.byDecoderData) {
            std::uint8_t answer[ZOLT_MATRIX_DECCHAN_SIZE]{};
            // The error code is read while the argument is built, before the logout inside fail
            // could replace it.
            if (!ZOLT_MatrixGetDecChanInfo_V30(m_lStreamSrcLogin, cfg[kDevChan], answer))
                return fail(CfgResultText(int(ZOLT_GetLastError())));
            std::memcpy(src, answer + kDevBlock, sizeof src);
        } else {
            std::memcpy(src, g_struDecChanSrc, sizeof src);
        }
        // The decoder channel's own source, laid out like the stream-device block.
        const std::string sIp = Field(src, 0, 16), sUser = Field(src, 220, 32), sPw = Field(src, 252, 16);
        CDeviceInfo sInfo{};
        m_lDecSrcLogin = ZOLT_Login_V30(sIp.c_str(), Word(src, 144), sUser.c_str(), sPw.c_str(), &sInfo);
        if (m_lDecSrcLogin < 0)
            return fail(CfgResultText(int(ZOLT_GetLastError())));
        ok = PlayOn(m_lDecSrcLogin, src[146], src[148] ? ZOLT_LINKMODE_SUBSTREAM : 0);
    } else {
        ok = PlayOn(m_lStreamSrcLogin, cfg[kDevChan], 0);
    }
    if (!ok)
        return fail(RsText(1575));
    if (m_changed)
        m_changed();
    return true;
}

bool CPageLiveView::StartStreamDevPlay()
{
    if (!g_bStreamDevSet)
        return false;
    if (IsPaused())
        return PauseRealPlay(false);
    if (IsPlaying())
        return true;
    LogoutSources();
    if (g_lStreamDevLoginID < 0) {
        AfxMessageBox(RsText(1905));
        return false;
    }
    // That login belongs to the library's frame and is never logged out here.
    if (!PlayOn(g_lStreamDevLoginID, g_nStreamDevChan, 0)) {
        AfxMessageBox(RsText(1575));
        return false;
    }
    if (m_changed)
        m_changed();
    return true;
}

bool CPageLiveView::StopRealPlay()
{
    if (!IsPlaying())
        return true;
    if (m_bPaused)
        PauseRealPlay(false);
    // The lock is not held here, so a data callback in progress can take it and finish.
    ZOLT_StopRealPlay(m_lRealHandle);
    {
        std::lock_guard<std::mutex> l(m_mu);
        ClosePortLocked();
    }
    m_lRealHandle = -1;
    m_bPaused = false;
    if (m_pView)
        m_pView->update();
    if (m_changed)
        m_changed();
    return true;
}

bool CPageLiveView::StopStreamSrcPlay()
{
    if (!IsPlaying())
        return true;
    if (m_bPaused)
        PauseRealPlay(false);
    {
        // The player stops first, but the port stays open until the device stream has ended, so
        // late blocks still find it.
        std::lock_guard<std::mutex> l(m_mu);
        if (m_lPort >= 0) {
            Spoolr_RegisterDrawFun(m_lPort, nullptr, nullptr);
            Spoolr_Stop(m_lPort);
        }
    }
    const bool stopped = ZOLT_StopRealPlay(m_lRealHandle);
    // Whatever the device library says, nothing of this live view stays behind here.
    LogoutSources();
    {
        std::lock_guard<std::mutex> l(m_mu);
        ClosePortLocked();
    }
    m_lRealHandle = -1;
    m_bPaused = false;
    if (m_pView)
        m_pView->update();
    if (m_changed)
        m_changed();
    if (!stopped) {
        AfxMessageBox(RsText(1875));
        return false;
    }
    return true;
}

bool CPageLiveView::Stop()
{
    return m_devType == 124 ? StopStreamSrcPlay() : StopRealPlay();
}

bool CPageLiveView::Start()
{
    return m_devType == 124 ? StartStreamSrcPlay() : StartRealPlay();
}

bool CPageLiveView::PauseRealPlay(bool pause)
{
    std::unique_lock<std::mutex> l(m_mu);
    if (!IsPlaying() || m_lPort < 0)
        return true;
    if (pause && !m_bPaused)
        m_bPaused = Spoolr_Pause(m_lPort, 1) == TRUE;
    else if (!pause && m_bPaused) {
        Spoolr_Pause(m_lPort, 0);
        m_bPaused = false;
    }
    // The mutex is not recursive, so it is released first: a page calling Port from m_changed
    // would otherwise hang.
    l.unlock();
    if (m_changed)
        m_changed();
    return true;
}

void CPageLiveView::PlayOrPause()
{
    if (IsPlaying() && !m_bPaused) {
        PauseRealPlay(true);
        return;
    }
    // Reached when stopped or paused; the chosen start method resumes a paused stream instead of
    // opening another.
    if (m_devType != 124)
        StartRealPlay();
    else if (g_bStreamDevSet)
        StartStreamDevPlay();
    else
        StartStreamSrcPlay();
}
