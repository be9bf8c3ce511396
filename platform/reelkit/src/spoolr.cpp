// Ports of the stream player: file index, stream buffer, pacing and decoding on a worker thread.
#include "internal.h"
#include "reelkit/reelview.h"
#include "reelkit/stream.h"
#include <vplat/msgwindow.h>
#include <vplat/picture.h>
#include <vplat/text.h>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace reelkit {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_viewMu;
std::map<HWND, std::weak_ptr<ViewLink>> g_views;

struct IndexEntry {
    qint64 offset = 0; // of the JPEG bytes
    quint32 length = 0;
    qint64 timeMs = 0;
    quint32 sequence = 0;
};

enum class Mode { None, File, Stream };

// Longest pause between two frames that pacing honours (a gap in a recording plays as this).
constexpr qint64 kMaxFrameGapMs = 2000;

struct Port {
    explicit Port(LONG n) : number(n), slot(std::make_shared<FrameSlot>()) { slot->port = n; }

    const LONG number;
    std::mutex mu;
    std::condition_variable cv;
    DWORD lastError = SPOOLR_NOERROR;
    Mode mode = Mode::None;

    // Local file.
    std::unique_ptr<QFile> file;
    std::vector<IndexEntry> index;
    std::size_t next = 0; // index of the next frame to show
    bool ended = false;
    HWND endWnd = 0;
    UINT endMsg = 0;
    bool endPosted = false;

    // Live stream.
    std::vector<std::uint8_t> pending; // pushed, not yet parsed
    std::size_t parsedBytes = 0;       // bytes held by the parser and the frame queue
    std::size_t bufLimit = 0;
    std::size_t needed = 0;            // the buffer grown for a frame larger than bufLimit (0: not grown)
    DWORD streamOpenMode = 0;          // 0 real time, 1 file-like pacing (kept for the caller)
    BOOL overlay = FALSE;              // overlay mode and its key colour (kept for the caller)
    DWORD overlayKey = 0;
    std::deque<FrameRecord> frames;    // parsed, not yet shown (worker only)
    // Pictures decoded into by the worker; one is shown while the next is decoded into another
    // that nobody holds any more (worker only).
    std::array<QImage, 3> pictures;
    // A frame decoded at another size than the view's surface, before it is drawn there scaled
    // (worker only).
    QImage surfaceScratch;
    StreamParser parser;               // worker only

    // Playing.
    bool playing = false;
    bool paused = false;
    int stepRequests = 0;
    int speed = 0;
    bool anchored = false;
    Clock::time_point anchorWall;
    qint64 anchorTs = 0;
    quint64 seekGen = 0;
    DWORD played = 0;

    HWND wnd = 0;
    std::shared_ptr<ViewLink> link;
    std::shared_ptr<FrameSlot> slot;

    std::thread worker;
    bool stopWorker = false;
};

std::mutex g_portMu;
std::shared_ptr<Port> g_ports[SPOOLR_MAX_PORTS];
DWORD g_noPortError = SPOOLR_NOERROR;

std::shared_ptr<Port> GetPortObj(LONG n)
{
    std::lock_guard<std::mutex> lk(g_portMu);
    if (n < 0 || n >= SPOOLR_MAX_PORTS || !g_ports[n]) {
        g_noPortError = SPOOLR_PARA_OVER;
        return nullptr;
    }
    return g_ports[n];
}

BOOL Fail(Port& p, DWORD err)
{
    p.lastError = err;
    return FALSE;
}

BOOL Ok(Port& p)
{
    p.lastError = SPOOLR_NOERROR;
    return TRUE;
}

using PortLock = std::unique_lock<std::mutex>;

// Runs fn(port, lock) with the port's lock held; `none` for an unknown port.
template <class R, class Fn>
R WithPort(LONG nPort, R none, Fn fn)
{
    const auto p = GetPortObj(nPort);
    if (!p)
        return none;
    PortLock lk(p->mu);
    return fn(*p, lk);
}

// What a call needs of the port; a port in another state refuses it with SPOOLR_ORDER_ERROR.
enum class Needs { Anything, Closed, File, Stream, Open, Playing };

bool Meets(const Port& p, Needs needs)
{
    switch (needs) {
    case Needs::Anything:
        return true;
    case Needs::Closed:
        return p.mode == Mode::None;
    case Needs::File:
        return p.mode == Mode::File;
    case Needs::Stream:
        return p.mode == Mode::Stream;
    case Needs::Open:
        return p.mode != Mode::None;
    case Needs::Playing:
        return p.playing;
    }
    return false;
}

// A call of the API on a port: FALSE for an unknown port; otherwise fn runs with the lock held and
// returns an error code (SPOOLR_NOERROR on success) that becomes the port's last error.
template <class Fn>
BOOL PortCall(LONG nPort, Needs needs, Fn fn)
{
    return WithPort(nPort, BOOL(FALSE), [&](Port& p, PortLock& lk) {
        if (!Meets(p, needs))
            return Fail(p, SPOOLR_ORDER_ERROR);
        const DWORD err = fn(p, lk);
        return err == SPOOLR_NOERROR ? Ok(p) : Fail(p, err);
    });
}

// The frame shown now at its full size (null before the first one).
QImage ShownImage(Port& p)
{
    QImage image;
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
    {
        std::lock_guard<std::mutex> lk(p.slot->mu);
        image = p.slot->image;
        jpeg = p.slot->jpeg;
    }
    if (jpeg) {
        QImage full = vpic::DecodeJpeg(jpeg->data(), jpeg->size());
        if (!full.isNull())
            return full;
    }
    return image;
}

// The size of the frame shown now (empty before the first one).
QSize ShownSize(Port& p)
{
    std::lock_guard<std::mutex> lk(p.slot->mu);
    return p.slot->sequence < 0 ? QSize() : p.slot->fullSize;
}

double SpeedFactor(int speed)
{
    return speed >= 0 ? double(1 << speed) : 1.0 / double(1 << -speed);
}

// Tells the view that a new frame waits, once until it has looked.
void NotifyView(Port& p)
{
    if (p.wnd && !p.slot->notifyPending.exchange(true))
        if (!PostMessage(p.wnd, WM_REELKIT_NEWFRAME, WPARAM(p.number), 0))
            p.slot->notifyPending = false;
}

void Publish(Port& p, QImage&& image, const QSize& fullSize, std::shared_ptr<const std::vector<std::uint8_t>> jpeg,
             qint64 sequence)
{
    {
        std::lock_guard<std::mutex> lk(p.slot->mu);
        p.slot->image = std::move(image);
        p.slot->fullSize = fullSize;
        p.slot->jpeg = std::move(jpeg);
        p.slot->sequence = sequence;
    }
    NotifyView(p);
}

void DetachView(Port& p)
{
    if (p.link) {
        std::lock_guard<std::mutex> lk(p.link->mu);
        if (p.link->slot == p.slot)
            p.link->slot.reset();
    }
    if (p.wnd)
        PostMessage(p.wnd, WM_REELKIT_NEWFRAME, WPARAM(p.number), 0);
    p.link.reset();
    p.wnd = 0;
}

// Whether a record may start at pos: the end of the file, or a header or frame magic.
bool RecordStartsAt(QFile& f, qint64 pos, qint64 size)
{
    if (pos == size)
        return true;
    f.seek(pos);
    char magic[4];
    return f.read(magic, 4) == 4 && std::memcmp(magic, "VRK", 3) == 0 && (magic[3] == 'F' || magic[3] == 'H');
}

// Whether the picture of a frame ending at `end` ends with the JPEG end marker.
bool JpegEndsAt(QFile& f, qint64 end)
{
    f.seek(end - 2);
    char eoi[2];
    return f.read(eoi, 2) == 2 && std::uint8_t(eoi[0]) == 0xFF && std::uint8_t(eoi[1]) == 0xD9;
}

// Builds the frame index of a record file: headers and frames. A record whose length field is
// damaged (its picture does not end with the JPEG end marker, and neither the end of the file nor
// another record follows it) is skipped and reading resynchronises at the next record.
bool IndexFile(QFile& f, std::vector<IndexEntry>& index)
{
    index.clear();
    char head[kHeaderBytes];
    if (f.read(head, kHeaderBytes) != qint64(kHeaderBytes) || !ParseHeader(head, kHeaderBytes, nullptr))
        return false;
    qint64 pos = detail::Get16(reinterpret_cast<const std::uint8_t*>(head) + 6);
    const qint64 size = f.size();
    while (pos + qint64(kFrameHeadBytes) <= size) {
        f.seek(pos);
        char buf[kHeaderBytes];
        const qint64 got = f.read(buf, sizeof buf);
        if (got >= qint64(kFrameHeadBytes)) {
            std::uint32_t len = 0;
            std::int64_t t = 0;
            std::uint32_t seq = 0;
            if (ParseFrameHead(buf, std::size_t(got), &len, &t, &seq)) {
                const qint64 end = pos + qint64(kFrameHeadBytes) + len;
                if (end <= size && (JpegEndsAt(f, end) || RecordStartsAt(f, end, size))) {
                    index.push_back({pos + qint64(kFrameHeadBytes), len, t, seq});
                    pos = end;
                    continue;
                }
                // Past the end or not followed by a record: a damaged length, or the last record
                // cut off by a crash (then no record follows and reading ends below).
            } else if (got >= qint64(kHeaderBytes) && ParseHeader(buf, std::size_t(got), nullptr)) {
                pos += std::max<qint64>(kHeaderBytes, detail::Get16(reinterpret_cast<const std::uint8_t*>(buf) + 6));
                continue;
            }
        }
        // Damaged: look for the next magic.
        qint64 from = pos + 1;
        qint64 found = -1;
        while (found < 0 && from < size) {
            f.seek(from);
            const QByteArray block = f.read(65536);
            if (block.size() < 3)
                break;
            const qsizetype at = block.indexOf("VRK");
            if (at >= 0)
                found = from + at;
            else
                from += block.size() - 2;
        }
        if (found < 0)
            break;
        pos = found;
    }
    return true;
}

// Worker side: takes the next frame to show. Called and returns with the lock held.
// Returns false when there is none now.
bool TakeFile(Port& p, std::unique_lock<std::mutex>& lk, FrameRecord& out)
{
    if (p.next >= p.index.size())
        return false;
    const IndexEntry e = p.index[p.next];
    const quint64 gen = p.seekGen;
    lk.unlock();
    out.jpeg.resize(e.length);
    bool ok = p.file->seek(e.offset)
        && p.file->read(reinterpret_cast<char*>(out.jpeg.data()), e.length) == qint64(e.length);
    out.timeMs = e.timeMs;
    out.sequence = e.sequence;
    lk.lock();
    if (gen != p.seekGen)
        return false; // moved meanwhile: the loop starts again from the new place
    ++p.next;
    if (!ok)
        out.jpeg.clear();
    return true;
}

bool PeekStream(Port& p, std::unique_lock<std::mutex>& lk)
{
    while (p.frames.empty()) {
        if (p.pending.empty())
            return false;
        std::vector<std::uint8_t> bytes;
        bytes.swap(p.pending);
        p.parsedBytes += bytes.size();
        lk.unlock();
        p.parser.Push(bytes.data(), bytes.size());
        FrameRecord fr;
        std::deque<FrameRecord> got;
        for (;;) {
            const auto item = p.parser.Next(nullptr, &fr);
            if (item == StreamParser::Item::None)
                break;
            if (item == StreamParser::Item::Frame)
                got.push_back(std::move(fr));
        }
        lk.lock();
        for (auto& f : got)
            p.frames.push_back(std::move(f));
        std::size_t held = p.parser.Buffered();
        for (const auto& f : p.frames)
            held += f.jpeg.size() + kFrameHeadBytes;
        p.parsedBytes = held;
        // A frame larger than the buffer: the port takes it whole (up to the format's frame limit)
        // rather than waiting for bytes it would refuse.
        const std::size_t need = p.parser.NeededForCurrent();
        p.needed = need > p.bufLimit ? need + p.bufLimit : 0;
    }
    return true;
}

qint64 NextTime(Port& p)
{
    if (p.mode == Mode::File)
        return p.index[p.next].timeMs;
    return p.frames.front().timeMs;
}

// Decodes a frame straight into the surface of the view, at its size; false when the view has
// no surface or the frame does not decode.
bool DecodeToSurface(Port& p, ViewLink& link, const FrameRecord& fr, QSize& fullSize)
{
    std::lock_guard<std::mutex> g(link.surfaceMu);
    if (!link.surfaceBits)
        return false;
    QImage target = link.SurfaceImage();
    if (!vpic::DecodeJpegToFill(fr.jpeg.data(), fr.jpeg.size(), target, p.surfaceScratch, &fullSize)) {
        link.surfaceSequence = -1; // part of a frame may have been written
        return false;
    }
    link.surfaceSequence = qint64(fr.sequence);
    link.surfaceFromSlot = false;
    return true;
}

void Show(Port& p, std::unique_lock<std::mutex>& lk, FrameRecord& fr)
{
    const quint64 gen = p.seekGen;
    const std::shared_ptr<ViewLink> link = p.link;
    // Decoded no larger than the view paints it (a view gives its size; without one, full size).
    const QSize paintSize = link ? UnpackSize(link->paintSize.load()) : QSize();
    lk.unlock();
    QImage img;
    QSize fullSize;
    std::shared_ptr<const std::vector<std::uint8_t>> kept;
    const bool direct = !fr.jpeg.empty() && link && DecodeToSurface(p, *link, fr, fullSize);
    if (direct) {
        kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(fr.jpeg));
    } else if (!fr.jpeg.empty()) {
        auto free = std::find_if(p.pictures.begin(), p.pictures.end(), [](const QImage& pic) { return pic.isNull() || pic.isDetached(); });
        QImage& target = free != p.pictures.end() ? *free : p.pictures.front();
        if (free == p.pictures.end())
            target = QImage();   // all still shown or painted: a new one
        if (vpic::DecodeJpegScaledInto(fr.jpeg.data(), fr.jpeg.size(), paintSize, target, &fullSize))
            img = target;
        if (!img.isNull() && img.size() != fullSize)
            kept = std::make_shared<const std::vector<std::uint8_t>>(std::move(fr.jpeg));
    }
    lk.lock();
    if (gen != p.seekGen || !p.playing)
        return;
    ++p.played;
    if (direct || !img.isNull())
        Publish(p, std::move(img), fullSize, std::move(kept), fr.sequence);
}

void WorkerLoop(Port* pp)
{
    Port& p = *pp;
    std::unique_lock<std::mutex> lk(p.mu);
    FrameRecord fr;
    while (!p.stopWorker) {
        const bool step = p.stepRequests > 0;
        if (!step && p.paused) {
            p.cv.wait(lk);
            continue;
        }
        if (p.mode == Mode::File) {
            if (p.next >= p.index.size()) {
                p.stepRequests = 0;
                if (!p.ended) {
                    p.ended = true;
                    if (p.endWnd && !p.endPosted) {
                        p.endPosted = true;
                        PostMessage(p.endWnd, p.endMsg, WPARAM(p.number), 0);
                    }
                }
                p.cv.wait(lk);
                continue;
            }
        } else {
            const bool have = PeekStream(p, lk);
            if (p.stopWorker)
                break;
            if (!have) {
                p.anchored = false; // live: the next frame shows as soon as it comes
                p.cv.wait_for(lk, std::chrono::milliseconds(200));
                continue;
            }
        }
        if (!step && p.anchored) {
            const qint64 gap = std::clamp<qint64>(NextTime(p) - p.anchorTs, 0, kMaxFrameGapMs);
            const auto due = p.anchorWall
                + std::chrono::microseconds(qint64(double(gap) * 1000.0 / SpeedFactor(p.speed)));
            if (Clock::now() < due) {
                p.cv.wait_until(lk, due);
                continue; // state may have changed meanwhile
            }
            p.anchorWall = Clock::now() - due > std::chrono::milliseconds(500) ? Clock::now() : due;
        } else {
            p.anchorWall = Clock::now();
        }
        if (step)
            --p.stepRequests;
        if (p.mode == Mode::File) {
            if (!TakeFile(p, lk, fr))
                continue;
        } else {
            fr = std::move(p.frames.front());
            p.frames.pop_front();
            p.parsedBytes -= std::min(p.parsedBytes, fr.jpeg.size() + kFrameHeadBytes);
        }
        p.anchorTs = fr.timeMs;
        p.anchored = true;
        Show(p, lk, fr);
    }
}

void StartWorker(Port& p)
{
    if (p.worker.joinable())
        return;
    p.stopWorker = false;
    p.worker = std::thread(WorkerLoop, &p);
}

// Called with the lock held; returns with it held.
void StopWorker(Port& p, std::unique_lock<std::mutex>& lk)
{
    if (!p.worker.joinable())
        return;
    p.stopWorker = true;
    p.cv.notify_all();
    if (p.worker.get_id() == std::this_thread::get_id()) {
        p.worker.detach(); // cannot happen through the API; never join oneself
        return;
    }
    std::thread t = std::move(p.worker);
    lk.unlock();
    t.join();
    lk.lock();
    p.stopWorker = false;
}

void StopPlaying(Port& p, std::unique_lock<std::mutex>& lk)
{
    StopWorker(p, lk);
    p.playing = false;
    p.paused = false;
    p.stepRequests = 0;
    p.speed = 0;
    p.anchored = false;
    p.next = 0;
    p.played = 0;
    p.ended = false;
    p.endPosted = false;
    ++p.seekGen;
    {
        std::lock_guard<std::mutex> g(p.slot->mu);
        p.slot->image = QImage();
        p.slot->fullSize = QSize();
        p.slot->jpeg.reset();
        p.slot->sequence = -1;
    }
    DetachView(p);
}

void CloseAll(Port& p, std::unique_lock<std::mutex>& lk)
{
    StopPlaying(p, lk);
    p.file.reset();
    p.index.clear();
    p.pending.clear();
    p.frames.clear();
    p.parser.Reset();
    p.parsedBytes = 0;
    p.endWnd = 0;
    p.endMsg = 0;
    p.mode = Mode::None;
}

BOOL GrabEncoded(LONG nPort, const char* format, BYTE* pBuf, DWORD nBufSize, DWORD* pPicSize)
{
    auto p = GetPortObj(nPort);
    if (!p)
        return FALSE;
    const QImage img = ShownImage(*p);
    std::lock_guard<std::mutex> lk(p->mu);
    if (img.isNull())
        return Fail(*p, SPOOLR_NO_PICTURE);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "JPG") == 0)
        writer.setQuality(90);
    if (!writer.write(img))
        return Fail(*p, SPOOLR_ENCODE_ERROR);
    if (pPicSize)
        *pPicSize = DWORD(bytes.size());
    if (!pBuf || DWORD(bytes.size()) > nBufSize)
        return Fail(*p, SPOOLR_BUF_TOO_SMALL);
    std::memcpy(pBuf, bytes.constData(), std::size_t(bytes.size()));
    return Ok(*p);
}

} // namespace

void RegisterView(HWND hWnd, const std::shared_ptr<ViewLink>& link)
{
    std::lock_guard<std::mutex> lk(g_viewMu);
    g_views[hWnd] = link;
}

void UnregisterView(HWND hWnd)
{
    std::lock_guard<std::mutex> lk(g_viewMu);
    g_views.erase(hWnd);
}

std::shared_ptr<ViewLink> FindView(HWND hWnd)
{
    std::lock_guard<std::mutex> lk(g_viewMu);
    auto it = g_views.find(hWnd);
    return it == g_views.end() ? nullptr : it->second.lock();
}

} // namespace reelkit

using namespace reelkit;

// Closes what the port plays, when it is of that kind.
static BOOL CloseSource(LONG nPort, Needs kind)
{
    return PortCall(nPort, kind, [](Port& p, PortLock& lk) {
        CloseAll(p, lk);
        return SPOOLR_NOERROR;
    });
}

extern "C" {

DWORD Spoolr_GetLastError(LONG nPort)
{
    return WithPort(nPort, DWORD(SPOOLR_PARA_OVER), [](Port& p, PortLock&) { return p.lastError; });
}

BOOL Spoolr_GetPort(LONG* pPort)
{
    if (!pPort)
        return FALSE;
    std::lock_guard<std::mutex> lk(g_portMu);
    for (LONG i = 0; i < SPOOLR_MAX_PORTS; ++i) {
        if (!g_ports[i]) {
            g_ports[i] = std::make_shared<Port>(i);
            *pPort = i;
            return TRUE;
        }
    }
    *pPort = -1;
    return FALSE;
}

BOOL Spoolr_FreePort(LONG nPort)
{
    auto p = GetPortObj(nPort);
    if (!p)
        return FALSE;
    {
        std::unique_lock<std::mutex> lk(p->mu);
        CloseAll(*p, lk);
    }
    std::lock_guard<std::mutex> lk(g_portMu);
    if (g_ports[nPort] == p)
        g_ports[nPort].reset();
    return TRUE;
}

BOOL Spoolr_OpenFile(LONG nPort, const char* sFileName)
{
    return PortCall(nPort, Needs::Anything, [&](Port& p, PortLock&) {
        if (!sFileName || !*sFileName)
            return SPOOLR_PARA_OVER;
        if (p.mode != Mode::None)
            return SPOOLR_ORDER_ERROR;
        auto f = std::make_unique<QFile>(vtext::FromGbk(sFileName));
        if (!f->open(QIODevice::ReadOnly))
            return SPOOLR_OPEN_FILE_ERROR;
        std::vector<IndexEntry> index;
        if (!IndexFile(*f, index))
            return SPOOLR_FILE_FORMAT_ERROR;
        p.file = std::move(f);
        p.index = std::move(index);
        p.next = 0;
        p.mode = Mode::File;
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_CloseFile(LONG nPort) { return CloseSource(nPort, Needs::File); }

BOOL Spoolr_OpenStream(LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufPoolSize)
{
    return PortCall(nPort, Needs::Closed, [&](Port& p, PortLock&) {
        if (nBufPoolSize == 0)
            return SPOOLR_PARA_OVER;
        if (!ParseHeader(pHeader, nHeaderSize, nullptr))
            return SPOOLR_FILE_FORMAT_ERROR;
        p.bufLimit = nBufPoolSize;
        p.pending.clear();
        p.frames.clear();
        p.parser.Reset();
        p.parsedBytes = 0;
        p.needed = 0;
        p.mode = Mode::Stream;
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_InputData(LONG nPort, const BYTE* pBuf, DWORD nSize)
{
    return PortCall(nPort, Needs::Stream, [&](Port& p, PortLock&) {
        if (!pBuf || nSize == 0)
            return SPOOLR_PARA_OVER;
        const std::size_t limit = std::max(p.bufLimit, p.needed);
        if (p.pending.size() + p.parsedBytes + nSize > limit) {
            // One block larger than the whole buffer is taken when nothing else is held, so that a
            // frame that does not fit is shown rather than refused for good.
            const bool alone = p.pending.empty() && p.parsedBytes == 0 && nSize <= kFrameHeadBytes + kMaxFrameBytes;
            if (!alone)
                return SPOOLR_BUF_OVER;
        }
        p.pending.insert(p.pending.end(), pBuf, pBuf + nSize);
        p.cv.notify_all();
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_CloseStream(LONG nPort) { return CloseSource(nPort, Needs::Stream); }

BOOL Spoolr_Play(LONG nPort, HWND hWnd)
{
    return PortCall(nPort, Needs::Open, [&](Port& p, PortLock&) {
        auto link = FindView(hWnd);
        if (!link)
            return SPOOLR_NO_WINDOW;
        if (link != p.link) {
            DetachView(p);
            {
                std::lock_guard<std::mutex> g(link->mu);
                link->slot = p.slot;
            }
            p.link = link;
            p.wnd = hWnd;
            p.slot->notifyPending = false;
            NotifyView(p);
        }
        p.playing = true;
        p.paused = false;
        p.stepRequests = 0;
        p.speed = 0;
        p.anchored = false;
        StartWorker(p);
        p.cv.notify_all();
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_Stop(LONG nPort)
{
    return PortCall(nPort, Needs::Anything, [](Port& p, PortLock& lk) {
        StopPlaying(p, lk);
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_Pause(LONG nPort, DWORD nPause)
{
    return PortCall(nPort, Needs::Playing, [&](Port& p, PortLock&) {
        p.paused = nPause != 0;
        p.stepRequests = 0;
        p.anchored = false;
        p.cv.notify_all();
        return SPOOLR_NOERROR;
    });
}

static BOOL ChangeSpeed(LONG nPort, int delta)
{
    return PortCall(nPort, Needs::Playing, [&](Port& p, PortLock&) {
        const int level = p.speed + delta;
        if (level > SPOOLR_MAX_SPEED || level < SPOOLR_MIN_SPEED)
            return SPOOLR_PARA_OVER;
        p.speed = level;
        // Restart the pacing from the frame shown now.
        if (p.anchored)
            p.anchorWall = Clock::now();
        p.cv.notify_all();
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_Fast(LONG nPort) { return ChangeSpeed(nPort, +1); }
BOOL Spoolr_Slow(LONG nPort) { return ChangeSpeed(nPort, -1); }

BOOL Spoolr_OneByOne(LONG nPort)
{
    return PortCall(nPort, Needs::Playing, [](Port& p, PortLock&) {
        p.paused = true;
        p.speed = 0;
        ++p.stepRequests;
        p.cv.notify_all();
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_SetPlayPos(LONG nPort, float fRelativePos)
{
    return PortCall(nPort, Needs::File, [&](Port& p, PortLock&) {
        if (!(fRelativePos >= 0.0f && fRelativePos <= 1.0f))
            return SPOOLR_PARA_OVER;
        p.next = std::min(p.index.size(), std::size_t(double(fRelativePos) * double(p.index.size()) + 0.5));
        p.ended = false;
        p.endPosted = false;
        p.anchored = false;
        ++p.seekGen;
        // A paused port shows the frame at the new place.
        p.stepRequests = p.playing && p.paused ? 1 : 0;
        p.cv.notify_all();
        return SPOOLR_NOERROR;
    });
}

float Spoolr_GetPlayPos(LONG nPort)
{
    return WithPort(nPort, 0.0f, [](Port& p, PortLock&) {
        if (p.mode != Mode::File || p.index.empty())
            return 0.0f;
        return float(double(p.next) / double(p.index.size()));
    });
}

DWORD Spoolr_GetFileFrames(LONG nPort)
{
    return WithPort(nPort, DWORD(0),
                    [](Port& p, PortLock&) { return p.mode == Mode::File ? DWORD(p.index.size()) : DWORD(0); });
}

DWORD Spoolr_GetPlayedFrames(LONG nPort)
{
    return WithPort(nPort, DWORD(0), [](Port& p, PortLock&) { return p.played; });
}

BOOL Spoolr_SetFileEndMsg(LONG nPort, HWND hWnd, UINT nMsg)
{
    return PortCall(nPort, Needs::File, [&](Port& p, PortLock&) {
        if (!hWnd || !IsWindow(hWnd))
            return SPOOLR_PARA_OVER;
        p.endWnd = hWnd;
        p.endMsg = nMsg;
        p.endPosted = false;
        p.cv.notify_all();
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_RigisterDrawFun(LONG nPort, SpoolrDrawFun fn, void* pUser)
{
    auto p = GetPortObj(nPort);
    if (!p)
        return FALSE;
    {
        std::lock_guard<std::mutex> lk(p->slot->mu);
        p->slot->draw = fn;
        p->slot->user = pUser;
    }
    std::lock_guard<std::mutex> lk(p->mu);
    NotifyView(*p);
    return Ok(*p);
}

BOOL Spoolr_RegisterDrawFun(LONG nPort, SpoolrDrawFun fn, void* pUser) { return Spoolr_RigisterDrawFun(nPort, fn, pUser); }

BOOL Spoolr_SetOverlayMode(LONG nPort, BOOL bOverlay, DWORD colorKey)
{
    return PortCall(nPort, Needs::Anything, [&](Port& p, PortLock&) {
        p.overlay = bOverlay;
        p.overlayKey = colorKey;
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_SetStreamOpenMode(LONG nPort, DWORD nMode)
{
    return PortCall(nPort, Needs::Anything, [&](Port& p, PortLock&) {
        if (nMode > 1)
            return SPOOLR_PARA_OVER;
        if (p.mode == Mode::Stream)
            return SPOOLR_ORDER_ERROR; // chosen before the stream opens
        p.streamOpenMode = nMode;
        return SPOOLR_NOERROR;
    });
}

BOOL Spoolr_GetPictureSize(LONG nPort, LONG* pWidth, LONG* pHeight)
{
    auto p = GetPortObj(nPort);
    if (!p)
        return FALSE;
    const QSize size = ShownSize(*p);
    std::lock_guard<std::mutex> lk(p->mu);
    if (size.isEmpty())
        return Fail(*p, SPOOLR_NO_PICTURE);
    if (pWidth)
        *pWidth = size.width();
    if (pHeight)
        *pHeight = size.height();
    return Ok(*p);
}

BOOL Spoolr_GetJPEG(LONG nPort, BYTE* pBuf, DWORD nBufSize, DWORD* pPicSize)
{
    return GrabEncoded(nPort, "JPG", pBuf, nBufSize, pPicSize);
}

BOOL Spoolr_GetBMP(LONG nPort, BYTE* pBuf, DWORD nBufSize, DWORD* pPicSize)
{
    return GrabEncoded(nPort, "BMP", pBuf, nBufSize, pPicSize);
}

} // extern "C"
