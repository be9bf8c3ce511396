// Telvane video: live views and playbacks, each on its own connection with its own reader thread,
// shown through the stream player library when a window is given; device and player captures.
#include "internal.h"

#include <reelkit/spoolr.h>
#include <vplat/paths.h>
#include <vplat/picture.h>
#include <vplat/text.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <shared_mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace tvinternal;

constexpr DWORD kPortBufferBytes = 8u << 20; // frames the player holds before it refuses more

class CStream;
using StreamPtr = std::shared_ptr<CStream>;

// mu guards the maps and counters. Streams are looked up or taken out under it but opened and
// stopped after it is released, because a stop may wait for callbacks that need this lock
// themselves.
struct VideoRegistry {
    std::mutex mu;
    // Live views and playbacks are numbered separately, so one number can name one of each. That
    // is why lookups take a playback flag.
    std::int32_t nextLive = 0;
    std::int32_t nextPlayback = 0;
    std::map<std::int32_t, StreamPtr> lives;
    std::map<std::int32_t, StreamPtr> playbacks;
    std::map<std::uintptr_t, std::weak_ptr<CStream>> bySerial; // overlay trampolines find their stream here
    // Serials count up and are not handed out again, so a late draw call for a stopped stream
    // finds nothing rather than a newer stream. Starting at 1 leaves 0 for a stream not registered
    // yet.
    std::uintptr_t nextSerial = 1;
};
VideoRegistry& g_vid = *new VideoRegistry; // never destroyed: streams may still run when the process exits

void DrawTrampoline(LONG, QPainter* painter, void* user);

// One live view or playback.
class CStream : public CDeviceLink {
public:
    // Sequence 1 went on the stream start.
    CStream(bool playback, std::int32_t login, SessionTarget target)
        : CDeviceLink(2), m_playback(playback), m_login(login), m_target(std::move(target))
    {
    }

    const bool m_playback;
    const std::int32_t m_login;
    // The stream's own copy, so that a reconnect does not have to look up the login again.
    const SessionTarget m_target;
    std::int32_t m_handle = -1;
    std::uintptr_t m_serial = 0;
    // Channel, link mode and the two times are set before Open. Connect reads them again without a
    // lock when a live view reconnects, so they must not change once the stream runs.
    std::int32_t m_channel = 0;
    std::uint32_t m_linkMode = 0;
    ZOLT_TIME m_start{};
    ZOLT_TIME m_stop{};
    std::uintptr_t m_hWnd = 0;
    // -1 means there is no player port, as for a stream without a window. Atomic because the
    // reader feeds the port while other threads read or clear it.
    std::atomic<LONG> m_port{-1};
    std::atomic<bool> m_ended{false};

    // Connects, asks for the stream and starts the reader; 0 or an error code.
    std::uint32_t Open()
    {
        std::uint32_t err = 0;
        // The device accepts the stream before a player port is opened, so a refused stream takes
        // no port. Until Start receives it, the descriptor belongs to this function, which closes
        // it when the player fails.
        int fd = Connect(err);
        if (fd < 0)
            return err;
        // Without a window no port is opened; the data still goes to the callback and the newest
        // picture is still kept for captures.
        if (m_hWnd) {
            if (std::uint32_t e = OpenPort()) {
                ::close(fd);
                return e;
            }
        }
        Start(fd);
        return 0;
    }

    // Ends the reader (joined unless called on it) and frees the player port.
    void Stop()
    {
        // The reader comes first because it feeds both the data callback and the player port that
        // is freed below.
        StopReader();
        // Data callbacks that run right now (on a buried reader) end before the stop returns.
        if (!InCallback())
            std::unique_lock<std::shared_mutex> barrier(m_dataRunning);
        // The exchange gives the port to one caller, so two stops of the same stream, say from a
        // failed Launch and from StopAllStreams, do not free it twice.
        const LONG port = m_port.exchange(-1);
        if (port >= 0) {
            // The draw function is detached before the player is torn down, and the port is given
            // back last because the other calls still name it.
            Spoolr_RigisterDrawFun(port, nullptr, nullptr);
            Spoolr_Stop(port);
            Spoolr_CloseStream(port);
            Spoolr_FreePort(port);
        }
    }

    // Setting a callback also marks the header as due, so one installed in mid-stream gets the
    // stream header before its first data.
    void SetDataCallback(ZOLT_RealDataCallBack fn, void* user)
    {
        {
            std::lock_guard<std::mutex> l(m_dataMu);
            m_dataFn = fn;
            m_dataUser = user;
            m_headerDue = fn != nullptr;
        }
        // The exclusive lock waits for deliveries that hold it shared. Outside a callback, the old
        // function and its user data are no longer in use when this returns. Inside a callback the
        // thread holds the shared lock itself and would wait for itself.
        if (!InCallback())
            std::unique_lock<std::shared_mutex> barrier(m_dataRunning);
    }

    void SetDraw(ZOLT_DrawFun fn, void* user)
    {
        {
            std::lock_guard<std::mutex> l(m_drawMu);
            m_drawFn = fn;
            m_drawUser = user;
        }
        const LONG port = m_port;
        // The player gets the trampoline and the stream's serial instead of the caller's function
        // and pointer. A null function detaches drawing.
        if (port >= 0)
            Spoolr_RigisterDrawFun(port, fn ? DrawTrampoline : nullptr, reinterpret_cast<void*>(m_serial));
    }

    void Draw(QPainter* painter)
    {
        ZOLT_DrawFun fn;
        void* user;
        {
            // The pair is copied so that the function runs with the lock free and may itself call
            // SetDraw.
            std::lock_guard<std::mutex> l(m_drawMu);
            fn = m_drawFn;
            user = m_drawUser;
        }
        if (fn)
            fn(m_handle, painter, user);
    }

    std::vector<std::uint8_t> LastFrameJpeg()
    {
        // Returns a copy, as the reader replaces the picture while callers work on theirs. It is
        // empty until the first usable frame.
        std::lock_guard<std::mutex> l(m_dataMu);
        return m_lastJpeg;
    }

private:
    // A new connection that the device has turned into this stream.
    int Connect(std::uint32_t& err)
    {
        int fd = OpenDeviceSession(m_target, ConnectTimeoutMs(), err);
        if (fd < 0)
            return -1;
        std::uint8_t req[tvwire::kStreamStartSize];
        // The request holds the stream kind at 0, the channel at 4, the link mode at 8, the start
        // time from 12 and the stop time from 36, which leaves 24 bytes for the start time. A live
        // view sends both times as zeros.
        tvwire::PutU32(req, m_playback ? tvwire::kStreamPlayback : tvwire::kStreamLive);
        tvwire::PutU32(req + 4, std::uint32_t(m_channel));
        tvwire::PutU32(req + 8, m_linkMode);
        std::memcpy(req + 12, &m_start, sizeof m_start);
        std::memcpy(req + 36, &m_stop, sizeof m_stop);
        std::vector<std::uint8_t> reply;
        err = Exchange(fd, tvwire::kStreamStart, req, sizeof req, reply, NowMs() + ReplyTimeoutMs());
        if (err) {
            ::close(fd);
            return -1;
        }
        // The open descriptor passes to the caller. On the failure paths nothing is left open.
        return fd;
    }

    std::uint32_t OpenPort()
    {
        LONG port = -1;
        if (!Spoolr_GetPort(&port) || port < 0)
            return ZOLT_ERR_MAX_PLAYERPORT;
        // The real header comes with the stream; the player takes it from the data.
        std::uint8_t head[32] = {'V', 'R', 'K', 'H', 1, 0, 32, 0};
        head[12] = 25;
        if (!Spoolr_OpenStream(port, head, sizeof head, kPortBufferBytes) || !Spoolr_Play(port, HWND(m_hWnd))) {
            Spoolr_FreePort(port);
            return ZOLT_ERR_PLAYERFAILED;
        }
        // Published once the player runs. After an earlier failure m_port is still -1, and Stop
        // has nothing to free.
        m_port = port;
        return 0;
    }

    void OnPush(const tvwire::Header& h, std::uint8_t* data, std::size_t len) override
    {
        if (h.command == tvwire::kStreamPush) {
            // The first four bytes give the data type and the rest is the payload. A push with no
            // payload is dropped.
            if (len > 4)
                Deliver(tvwire::GetU32(data), data + 4, std::uint32_t(len - 4));
        } else if (h.command == tvwire::kStreamEnd) {
            m_ended = true;
        }
    }

    // A stream's waiting calls fail alike whatever broke it.
    std::uint32_t CallErrorOnLoss(std::uint32_t) const override { return ZOLT_ERR_NETWORK_RECV_ERROR; }

    void OnLost() override
    {
        // A lost playback is reported once and not reopened. For a live view the code depends on
        // whether reconnecting is enabled at the moment of the loss.
        if (m_playback) {
            PostException(ZOLT_EXCEPTION_PLAYBACK, m_login, m_handle);
            return;
        }
        PostException(ReconnectEnabled() ? ZOLT_EXCEPTION_PREVIEW_RECONNECT : ZOLT_EXCEPTION_PREVIEW, m_login, m_handle);
    }

    // A live view comes back on a new connection; a playback stays down until it is stopped.
    bool Reconnects() const override { return !m_playback; }
    // Sends the saved request again on a new connection. The player port, the callbacks and the
    // handle stay as they are across the reconnect.
    int Reopen(std::uint32_t& err) override { return Connect(err); }
    void OnReconnected() override { PostException(ZOLT_EXCEPTION_PREVIEW_RECONNECT_OK, m_login, m_handle); }

    void Deliver(std::uint32_t type, std::uint8_t* data, std::uint32_t len)
    {
        // Data of other types skips the player and goes to the callback alone.
        if (type == ZOLT_SYSHEAD || type == ZOLT_STREAMDATA) {
            const LONG port = m_port;
            if (port >= 0)
                Spoolr_InputData(port, data, len); // a full player drops the frame (live view lags)
        }
        // Taken before the callback pair is read. If it were taken after the copy, a barrier in
        // SetDataCallback could pass while this thread still held the old pair and was about to
        // call it.
        std::shared_lock<std::shared_mutex> running(m_dataRunning);
        ZOLT_RealDataCallBack fn;
        void* user;
        bool headerFirst = false;
        std::vector<std::uint8_t> header;
        {
            std::lock_guard<std::mutex> l(m_dataMu);
            // Kept for callbacks that are set after the header has gone by.
            if (type == ZOLT_SYSHEAD)
                m_header.assign(data, data + len);
            else if (type == ZOLT_STREAMDATA && len > tvwire::kHeaderSize)
                KeepJpegLocked(data, len);
            fn = m_dataFn;
            user = m_dataUser;
            // A callback set in mid-stream gets the kept header and then the frame that just came.
            // If the new data is a header itself, or none has arrived yet, nothing is put in
            // front. The flag is cleared either way.
            if (fn && m_headerDue) {
                m_headerDue = false;
                headerFirst = type != ZOLT_SYSHEAD && !m_header.empty();
                if (headerFirst)
                    header = m_header;
            }
        }
        if (!fn)
            return;
        // Marks the thread so that Stop or SetDataCallback, called from inside the callback, skips
        // its barrier. m_dataMu is already free here, so such a call does not block on it either.
        SetInCallback(true);
        if (headerFirst)
            fn(m_handle, ZOLT_SYSHEAD, header.data(), std::uint32_t(header.size()), user);
        fn(m_handle, type, data, len, user);
        SetInCallback(false);
    }

    // The newest frame's JPEG (for captures from a stream shown nowhere).
    void KeepJpegLocked(const std::uint8_t* data, std::uint32_t len)
    {
        // The length check comes first so that len - 24 below cannot wrap. In a frame of 1024
        // bytes the stated picture size may be at most 1000. A frame that fails a check leaves the
        // previous picture in place.
        if (len < 24 || std::memcmp(data, "VRKF", 4) != 0)
            return;
        const std::uint32_t n = tvwire::GetU32(data + 4);
        if (n == 0 || n > len - 24)
            return;
        m_lastJpeg.assign(data + 24, data + 24 + n);
    }

    std::shared_mutex m_dataRunning; // held shared while a data callback runs
    std::mutex m_dataMu;             // the callback pair, the header and the newest frame
    ZOLT_RealDataCallBack m_dataFn = nullptr;
    void* m_dataUser = nullptr;
    bool m_headerDue = false;
    std::vector<std::uint8_t> m_header;
    std::vector<std::uint8_t> m_lastJpeg;

    std::mutex m_drawMu;
    ZOLT_DrawFun m_drawFn = nullptr;
    void* m_drawUser = nullptr;
};

// Runs when the player draws; user carries the stream's serial. A stream that is gone gives a null
// pointer, otherwise the reference keeps it alive while it draws. The registry lock is released
// first, because the draw function may call back into the library.
void DrawTrampoline(LONG, QPainter* painter, void* user)
{
    StreamPtr s;
    {
        std::lock_guard<std::mutex> l(g_vid.mu);
        auto it = g_vid.bySerial.find(reinterpret_cast<std::uintptr_t>(user));
        if (it != g_vid.bySerial.end())
            s = it->second.lock();
    }
    if (s)
        s->Draw(painter);
}

// The stream of a handle, taken out of the registry when `take`; null (error set) when unknown.
StreamPtr Lookup(std::int32_t handle, bool playback, bool take)
{
    if (!IsInitialised())
        return nullptr;
    std::lock_guard<std::mutex> l(g_vid.mu);
    auto& map = playback ? g_vid.playbacks : g_vid.lives;
    auto it = map.find(handle);
    if (it == map.end()) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return nullptr;
    }
    StreamPtr s = it->second;
    // Removed under the same lock as the lookup, so when two threads stop one handle, one gets the
    // stream and the other a parameter error.
    if (take) {
        map.erase(it);
        g_vid.bySerial.erase(s->m_serial);
    }
    return s;
}

// Registers an opened stream and gives it its handle.
std::int32_t Register(const StreamPtr& s)
{
    std::lock_guard<std::mutex> l(g_vid.mu);
    auto& map = s->m_playback ? g_vid.playbacks : g_vid.lives;
    // Handle and serial are set before the stream becomes visible in the maps, and before its
    // reader starts and uses the handle without a lock.
    s->m_handle = NextFreeId(s->m_playback ? g_vid.nextPlayback : g_vid.nextLive, map);
    s->m_serial = g_vid.nextSerial++;
    g_vid.bySerial[s->m_serial] = s;
    map[s->m_handle] = s;
    return s->m_handle;
}

// Registers a new stream and opens it: its handle, or -1 (error set).
std::int32_t Launch(const StreamPtr& s)
{
    const std::int32_t handle = Register(s); // the reader hands its handle to the callbacks
    if (std::uint32_t e = s->Open()) {
        // Withdrawn before it is stopped, so the handle can no longer be looked up. The error is
        // set after both steps because Lookup can set one of its own.
        Lookup(handle, s->m_playback, true);
        s->Stop();
        SetLastError(e);
        return -1;
    }
    SetLastError(0);
    return handle;
}

// Takes the matching streams out of the registry without stopping them; the callers stop them once
// the lock is released. login is ignored when all is true.
std::vector<StreamPtr> TakeStreams(bool all, std::int32_t login)
{
    std::vector<StreamPtr> out;
    std::lock_guard<std::mutex> l(g_vid.mu);
    for (auto* map : {&g_vid.lives, &g_vid.playbacks}) {
        for (auto it = map->begin(); it != map->end();) {
            if (all || it->second->m_login == login) {
                out.push_back(it->second);
                // The serial is read through the iterator, so this entry must go before the map
                // entry is erased.
                g_vid.bySerial.erase(it->second->m_serial);
                it = map->erase(it);
            } else {
                ++it;
            }
        }
    }
    return out;
}

bool WriteFileGbk(const char* gbkPath, const QByteArray& bytes)
{
    // A capture shows people: the file is the user's alone.
    QFile f(vtext::FromGbk(gbkPath));
    if (!vpaths::OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A full count may just mean that the bytes reached the buffer. Closing flushes it, so the
    // error is looked at again afterwards.
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    if (ok && f.error() == QFileDevice::NoError)
        return true;
    f.remove(); // no part of a picture is left behind
    return false;
}

// Whether a device's capture is a JPEG picture (a start-of-image marker and a picture that decodes).
bool IsJpegPicture(const std::vector<std::uint8_t>& bytes)
{
    // The marker is tested first, so the decoder is not run on a reply that is no JPEG at all.
    return vpic::IsJpeg(bytes.data(), bytes.size()) && !vpic::DecodeJpeg(bytes.data(), bytes.size()).isNull();
}

// The result of a call: 1 on success, else 0 with the error kept.
int Done(std::uint32_t err)
{
    SetLastError(err);
    return err ? 0 : 1;
}

// A call on a known stream: fn returns 0 or an error code.
template <class Fn>
int OnStream(std::int32_t handle, bool playback, Fn fn)
{
    // fn runs with the registry unlocked, and the reference keeps the stream alive if another
    // thread stops it meanwhile. For an unknown handle the result is 0 with the error Lookup set.
    StreamPtr s = Lookup(handle, playback, false);
    if (!s)
        return 0;
    return Done(fn(*s));
}

int StopStream(std::int32_t handle, bool playback)
{
    // The handle is already unknown to other calls while Stop waits for the reader.
    StreamPtr s = Lookup(handle, playback, true);
    if (!s)
        return 0;
    s->Stop();
    return Done(0);
}

} // namespace

namespace tvinternal {

void StopStreamsOfLogin(std::int32_t login)
{
    for (auto& s : TakeStreams(false, login))
        s->Stop();
}

void StopAllStreams()
{
    for (auto& s : TakeStreams(true, 0))
        s->Stop();
}

} // namespace tvinternal

extern "C" {

int32_t ZOLT_RealPlay_V30(int32_t lUserID, const ZOLT_CLIENTINFO* lpClientInfo, ZOLT_RealDataCallBack fRealDataCallBack,
                          void* pUser, int)
{
    SessionTarget t;
    if (!GetLoginTarget(lUserID, t))
        return -1;
    if (!lpClientInfo) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    // Everything is set before Launch, because data can arrive as soon as Open starts the reader,
    // and a callback set later would miss the beginning.
    auto s = std::make_shared<CStream>(false, lUserID, t);
    s->m_channel = lpClientInfo->lChannel;
    s->m_linkMode = lpClientInfo->lLinkMode;
    s->m_hWnd = lpClientInfo->hPlayWnd;
    s->SetDataCallback(fRealDataCallBack, pUser);
    return Launch(s);
}

int ZOLT_StopRealPlay(int32_t lRealHandle) { return StopStream(lRealHandle, false); }

int ZOLT_SetRealDataCallBack(int32_t lRealHandle, ZOLT_RealDataCallBack fRealDataCallBack, void* pUser)
{
    return OnStream(lRealHandle, false, [&](CStream& s) {
        s.SetDataCallback(fRealDataCallBack, pUser);
        return 0u;
    });
}

int ZOLT_RigisterDrawFun(int32_t lRealHandle, ZOLT_DrawFun fDrawFun, void* pUser)
{
    return OnStream(lRealHandle, false, [&](CStream& s) {
        s.SetDraw(fDrawFun, pUser);
        return 0u;
    });
}

int ZOLT_SetPlayerBufNumber(int32_t lRealHandle, uint32_t dwBufNum)
{
    return OnStream(lRealHandle, false, [&](CStream&) -> std::uint32_t {
        return dwBufNum == 0 || dwBufNum > 50 ? ZOLT_ERR_PARAMETER_ERROR : 0;
    });
}

int ZOLT_ThrowBFrame(int32_t lRealHandle, uint32_t dwNum)
{
    return OnStream(lRealHandle, false,
                    [&](CStream&) -> std::uint32_t { return dwNum > 2 ? ZOLT_ERR_PARAMETER_ERROR : 0; });
}

int ZOLT_MakeKeyFrame(int32_t lUserID, int32_t lChannel)
{
    std::uint8_t req[4];
    tvwire::PutU32(req, std::uint32_t(lChannel));
    std::vector<std::uint8_t> reply;
    // Goes over the login's connection, so it needs no running stream on the channel.
    return Done(CallOnLogin(lUserID, tvwire::kMakeKeyFrame, req, sizeof req, reply));
}

int ZOLT_CapturePicture(int32_t lRealHandle, const char* sPicFileName)
{
    return OnStream(lRealHandle, false, [&](CStream& s) -> std::uint32_t {
        if (!sPicFileName || !*sPicFileName)
            return ZOLT_ERR_PARAMETER_ERROR;
        QByteArray bmp;
        const LONG port = s.m_port;
        DWORD size = 0;
        // The first call passes no buffer and is expected to fail while reporting the size; the
        // second fetches the picture. If that fails too, the buffer is emptied and the newest
        // received frame is used instead.
        if (port >= 0 && !Spoolr_GetBMP(port, nullptr, 0, &size) && size > 0) {
            bmp.resize(qsizetype(size));
            if (!Spoolr_GetBMP(port, reinterpret_cast<BYTE*>(bmp.data()), size, &size))
                bmp.clear();
            else
                bmp.resize(qsizetype(size));
        }
        if (bmp.isEmpty()) {
            // Not shown anywhere (or nothing shown yet): the newest frame received.
            const auto jpeg = s.LastFrameJpeg();
            const QImage img = vpic::DecodeJpeg(jpeg.data(), jpeg.size());
            if (img.isNull())
                return ZOLT_ERR_ORDER_ERROR;
            // The received JPEG is converted, so the file is a BMP whichever way the picture was
            // obtained.
            QBuffer buf(&bmp);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "BMP");
        }
        return WriteFileGbk(sPicFileName, bmp) ? 0 : ZOLT_ERR_CREATEFILE_ERROR;
    });
}

int ZOLT_CaptureJPEGPicture(int32_t lUserID, int32_t lChannel, const ZOLT_JPEGPARA* lpJpegPara, const char* sPicFileName)
{
    if (!IsInitialised())
        return 0;
    if (!lpJpegPara || !sPicFileName || !*sPicFileName)
        return Done(ZOLT_ERR_PARAMETER_ERROR);
    std::uint8_t req[8];
    tvwire::PutU32(req, std::uint32_t(lChannel));
    // Both 16-bit values go low byte first: a wPicSize of 0x0102 is sent as 02 01.
    req[4] = std::uint8_t(lpJpegPara->wPicSize);
    req[5] = std::uint8_t(lpJpegPara->wPicSize >> 8);
    req[6] = std::uint8_t(lpJpegPara->wPicQuality);
    req[7] = std::uint8_t(lpJpegPara->wPicQuality >> 8);
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = CallOnLogin(lUserID, tvwire::kCaptureJpeg, req, sizeof req, reply))
        return Done(e);
    // Whatever else the device sends is an error, and no file is made of it.
    if (!IsJpegPicture(reply))
        return Done(ZOLT_ERR_NETWORK_ERRORDATA);
    const QByteArray jpeg(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size()));
    return Done(WriteFileGbk(sPicFileName, jpeg) ? 0 : ZOLT_ERR_CREATEFILE_ERROR);
}

int ZOLT_CapturePictureBlock(int32_t lRealHandle, const char* sPicFileName, uint32_t dwTimeOut)
{
    StreamPtr s = Lookup(lRealHandle, false, false);
    if (!s)
        return 0;
    // A timeout of 0 is allowed and means one look without waiting; more than a minute is refused.
    if (!sPicFileName || !*sPicFileName || dwTimeOut > 60000)
        return Done(ZOLT_ERR_PARAMETER_ERROR);
    // The newest frame is already a JPEG: it is written as it came, once one has arrived.
    const std::int64_t deadline = NowMs() + dwTimeOut;
    std::vector<std::uint8_t> jpeg = s->LastFrameJpeg();
    // Looks again every 20 ms, so the wait can run a little over. With a timeout of 50 the looks
    // come at about 0, 20, 40 and 60 ms.
    while (jpeg.empty() && NowMs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        jpeg = s->LastFrameJpeg();
    }
    if (jpeg.empty())
        return Done(ZOLT_ERR_NETWORK_RECV_TIMEOUT);
    const QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    return Done(WriteFileGbk(sPicFileName, bytes) ? 0 : ZOLT_ERR_CREATEFILE_ERROR);
}

int ZOLT_CaptureJPEGPicture_NEW(int32_t lUserID, int32_t lChannel, const ZOLT_JPEGPARA* lpJpegPara,
                                char* sJpegPicBuffer, uint32_t dwPicSize, uint32_t* lpSizeReturned)
{
    if (!IsInitialised())
        return 0;
    if (!lpJpegPara || !sJpegPicBuffer || dwPicSize == 0)
        return Done(ZOLT_ERR_PARAMETER_ERROR);
    std::uint8_t req[8];
    tvwire::PutU32(req, std::uint32_t(lChannel));
    req[4] = std::uint8_t(lpJpegPara->wPicSize);
    req[5] = std::uint8_t(lpJpegPara->wPicSize >> 8);
    req[6] = std::uint8_t(lpJpegPara->wPicQuality);
    req[7] = std::uint8_t(lpJpegPara->wPicQuality >> 8);
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = CallOnLogin(lUserID, tvwire::kCaptureJpeg, req, sizeof req, reply))
        return Done(e);
    if (!IsJpegPicture(reply))
        return Done(ZOLT_ERR_NETWORK_ERRORDATA);
    // Checked before the copy, so a picture that does not fit leaves both the buffer and the
    // returned size untouched.
    if (reply.size() > dwPicSize)
        return Done(ZOLT_ERR_NOENOUGH_BUF);
    std::memcpy(sJpegPicBuffer, reply.data(), reply.size());
    if (lpSizeReturned)
        *lpSizeReturned = std::uint32_t(reply.size());
    return Done(0);
}

int ZOLT_PTZPreset(int32_t lRealHandle, uint32_t dwPTZPresetCmd, uint32_t dwPresetIndex)
{
    // The handle just supplies the login and channel. The command travels on the login's
    // connection, not on the one that carries the video.
    return OnStream(lRealHandle, false, [&](CStream& s) {
        std::uint8_t req[12];
        tvwire::PutU32(req, std::uint32_t(s.m_channel));
        tvwire::PutU32(req + 4, dwPTZPresetCmd);
        tvwire::PutU32(req + 8, dwPresetIndex);
        std::vector<std::uint8_t> reply;
        return CallOnLogin(s.m_login, tvwire::kPtzPreset, req, sizeof req, reply);
    });
}

int ZOLT_PTZSelZoomIn(int32_t lRealHandle, const ZOLT_POINT_FRAME* pStruPointFrame)
{
    return OnStream(lRealHandle, false, [&](CStream& s) -> std::uint32_t {
        if (!pStruPointFrame)
            return ZOLT_ERR_PARAMETER_ERROR;
        // Sized from the struct, which follows the four channel bytes exactly as it lies in
        // memory.
        std::uint8_t req[4 + sizeof(ZOLT_POINT_FRAME)];
        tvwire::PutU32(req, std::uint32_t(s.m_channel));
        std::memcpy(req + 4, pStruPointFrame, sizeof *pStruPointFrame);
        std::vector<std::uint8_t> reply;
        return CallOnLogin(s.m_login, tvwire::kPtzSelZoom, req, sizeof req, reply);
    });
}

int32_t ZOLT_PlayBackByTime(int32_t lUserID, int32_t lChannel, const ZOLT_TIME* lpStartTime, const ZOLT_TIME* lpStopTime,
                            uintptr_t hWnd)
{
    SessionTarget t;
    if (!GetLoginTarget(lUserID, t))
        return -1;
    if (!lpStartTime || !lpStopTime) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    auto s = std::make_shared<CStream>(true, lUserID, t);
    s->m_channel = lChannel;
    // The times are copied into the stream, so the caller's structs are not needed after the call.
    s->m_start = *lpStartTime;
    s->m_stop = *lpStopTime;
    s->m_hWnd = hWnd;
    return Launch(s);
}

int ZOLT_PlayBackControl(int32_t lPlayHandle, uint32_t dwControlCode, uint32_t dwInValue, uint32_t* lpOutValue)
{
    return OnStream(lPlayHandle, true, [&](CStream& s) -> std::uint32_t {
        // Refused before anything is sent, because the position has no other way back to the
        // caller.
        if (dwControlCode == ZOLT_PLAYGETPOS && !lpOutValue)
            return ZOLT_ERR_PARAMETER_ERROR;
        std::uint8_t req[8];
        tvwire::PutU32(req, dwControlCode);
        tvwire::PutU32(req + 4, dwInValue);
        std::vector<std::uint8_t> reply;
        // Sent on the playback's own connection. The player's speed is changed after the device
        // accepts, so a refused command leaves the player as it was.
        if (std::uint32_t e = s.Call(tvwire::kStreamControl, req, sizeof req, reply))
            return e;
        // The device paces the pictures; the player follows its speed so that it never holds them back.
        const LONG port = s.m_port;
        if (port >= 0) {
            if (dwControlCode == ZOLT_PLAYFAST)
                Spoolr_Fast(port);
            else if (dwControlCode == ZOLT_PLAYSLOW)
                Spoolr_Slow(port);
            else if (dwControlCode == ZOLT_PLAYNORMAL)
                Spoolr_Play(port, HWND(s.m_hWnd));
        }
        // A reply shorter than four bytes carries no value and gives 0. On an error this line is
        // not reached and the output stays unchanged.
        if (lpOutValue)
            *lpOutValue = reply.size() >= 4 ? tvwire::GetU32(reply.data()) : 0;
        return 0;
    });
}

int ZOLT_StopPlayBack(int32_t lPlayHandle) { return StopStream(lPlayHandle, true); }

int ZOLT_RefreshPlay(int32_t lPlayHandle)
{
    return OnStream(lPlayHandle, true, [](CStream&) { return 0u; });
}

} // extern "C"
