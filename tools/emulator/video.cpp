/*
 * Draws synthetic JPEG frames and sends them from a session thread, live at a fixed rate or as
 * playback through recorded spans. Run sends a header, then frame after frame, timed by a steady
 * clock. Control changes the playback state under m_mu and wakes Run, which acts on it at its next
 * turn. Sends happen with the lock released, so a slow connection does not block Control.
 */
#include "video.h"
#include "faceanalysis.h"
#include "telvane.h"
#include "telvane_wire.h"

#include <reelkit/stream.h>

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vemu {

namespace {

using Clock = std::chrono::steady_clock;

// Stamps live headers and frames; pacing uses the steady clock instead, so that setting the system
// clock does not disturb it.
std::int64_t WallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

std::vector<std::uint8_t> DrawVideoFrame(const std::string& device, int channel, int width, int height,
                                         std::int64_t timeMs, std::uint32_t sequence, int quality, int facePerson)
{
    QImage img(width, height, QImage::Format_RGB32);
    const int hue = (channel * 67) % 360;
    img.fill(QColor::fromHsv(hue, 90, 70));
    {
        // The painter has its own block so that it is done with the image before the image is
        // encoded.
        QPainter p(&img);
        // A marker that walks along the bottom, one step per frame.
        const int marker = std::max(8, width / 20);
        // At width 704 the marker is 35 wide and has 20 steps, so sequence 21 puts it at x = 35,
        // like sequence 1.
        const int steps = std::max(1, width / marker);
        p.fillRect(int(sequence % std::uint32_t(steps)) * marker, height - marker, marker, marker,
                   QColor::fromHsv((hue + 180) % 360, 200, 230));
        QFont f;
        f.setPixelSize(std::max(10, height / 14));
        p.setFont(f);
        p.setPen(Qt::white);
        const QString when = QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QString text = QStringLiteral("%1\n通道 %2\n%3")
                                 .arg(QString::fromStdString(device))
                                 .arg(channel)
                                 .arg(when);
        p.drawText(QRect(width / 20, height / 10, width - width / 10, height * 3 / 4), Qt::AlignLeft | Qt::AlignTop,
                   text);
        if (facePerson >= 0) {
            const QImage face = SynthFaceImage(facePerson % kSynthPersons, 0);
            p.drawImage(QPoint(width - face.width() - width / 10, (height - face.height()) / 2), face);
        }
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", quality);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::int64_t LocalTimeMs(int year, int month, int day, int hour, int minute, int second)
{
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    // Both parts are checked because Qt takes midnight for an invalid time beside a valid date.
    // Whole seconds never come out as -1 ms, so the error value is unambiguous.
    if (!d.isValid() || !t.isValid())
        return -1;
    return QDateTime(d, t).toMSecsSinceEpoch();
}

int StreamResolutionCode(int width, int height)
{
    struct Size {
        int code, w, h;
    };
    static const Size kSizes[] = {
        {0, 528, 384},   {1, 352, 288},    {2, 176, 144},   {3, 704, 576},    {4, 704, 288},
        {16, 640, 480},  {17, 1600, 1200}, {18, 800, 600},  {19, 1280, 720},  {20, 1024, 768},
        {21, 1600, 912}, {22, 1280, 1024}, {27, 1920, 1080}, {28, 2560, 1920}, {29, 1600, 304},
        {30, 2048, 1536}, {31, 2448, 2048}, {32, 2448, 1200}, {33, 2448, 800},
    };
    // The match is exact and ordered: 704 x 576 gives 3, 576 x 704 gives -1. Code 0 is a real
    // size, so a caller must test for a negative result.
    for (const Size& s : kSizes)
        if (s.w == width && s.h == height)
            return s.code;
    return -1;
}

std::int64_t ParseLocalTime(const std::string& text)
{
    const QDateTime t = QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return t.isValid() ? t.toMSecsSinceEpoch() : -1;
}

CStreamSession::CStreamSession(Params p, SendFn send, const std::atomic<bool>* mute,
                               std::atomic<std::uint64_t>* frameCounter)
    : m_p(std::move(p)), m_send(std::move(send)), m_mute(mute), m_frames(frameCounter)
{
    // Playback begins at the first recorded moment, as the window itself may start in a gap.
    if (m_p.playback && !m_p.spans.empty())
        m_position = m_p.spans.front().first;
}

CStreamSession::~CStreamSession() { Stop(); }

// To be called once: assigning to a thread that is still joinable ends the program.
void CStreamSession::Start()
{
    m_thread = std::thread([this] { Run(); });
}

// Waits for a send in progress and sends no end message. Must not be called from the send function
// or onPaused, which run on the thread being joined. A second call finds nothing to join.
void CStreamSession::Stop()
{
    {
        std::lock_guard<std::mutex> l(m_mu);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool CStreamSession::SendHeader(std::int64_t startMs)
{
    reelkit::StreamHeader h;
    h.width = std::uint16_t(m_p.width);
    h.height = std::uint16_t(m_p.height);
    h.frameRate = std::uint16_t(m_p.frameRate);
    h.streamKind = std::uint16_t(m_p.streamKind);
    h.startTimeMs = startMs;
    const auto head = reelkit::EncodeHeader(h);
    std::vector<std::uint8_t> payload(4 + head.size());
    tvwire::PutU32(payload.data(), ZOLT_SYSHEAD);
    std::memcpy(payload.data() + 4, head.data(), head.size());
    return m_send(tvwire::kStreamPush, payload);
}

// Runs without m_mu, so m_sequence must stay with the session's thread. It advances after the
// drawing, so picture and stream record use the same number.
bool CStreamSession::SendFrame(std::int64_t timeMs)
{
    const auto jpeg = DrawVideoFrame(m_p.device, m_p.channel, m_p.width, m_p.height, timeMs, m_sequence, 70,
                                     m_p.facePerson);
    std::vector<std::uint8_t> payload(4);
    tvwire::PutU32(payload.data(), ZOLT_STREAMDATA);
    reelkit::AppendFrame(payload, timeMs, m_sequence++, jpeg.data(), jpeg.size());
    if (!m_send(tvwire::kStreamPush, payload))
        return false;
    if (m_frames)
        ++*m_frames;
    return true;
}

// Relies on sorted spans with exclusive ends. At 5 frames a second with spans 0-1000 and
// 5000-6000, 400 leads to 600, but 800 leads to 5000, as 1000 is already outside the first.
std::int64_t CStreamSession::NextRecordedTime(std::int64_t t) const
{
    const std::int64_t next = t + 1000 / std::max(1, m_p.frameRate);
    for (const auto& [from, to] : m_p.spans) {
        if (next < from)
            return from; // a gap between recorded parts is skipped
        if (next < to)
            return next;
    }
    return -1;
}

void CStreamSession::Run()
{
    const auto interval = std::chrono::microseconds(1000000 / std::max(1, m_p.frameRate));
    std::unique_lock<std::mutex> l(m_mu);
    if (!m_p.playback) {
        l.unlock();
        if (!SendHeader(WallMs()))
            return;
        l.lock();
        auto due = Clock::now();
        while (!m_stop) {
            if (m_cv.wait_until(l, due, [this] { return m_stop; }))
                break;
            due += interval;
            if (Clock::now() - due > std::chrono::seconds(1))
                due = Clock::now(); // fell behind (a slow reader): no burst to catch up
            if (m_mute && *m_mute)
                continue; // a hung device sends nothing
            l.unlock();
            const bool ok = SendFrame(WallMs());
            l.lock();
            if (!ok)
                return;
        }
        return;
    }
    // Playback: nothing until the start code; then frames at the recorded pace times the speed.
    m_cv.wait(l, [this] { return m_stop || m_started; });
    if (m_stop)
        return;
    l.unlock();
    if (!SendHeader(m_position))
        return;
    l.lock();
    auto due = Clock::now();
    bool settled = false; // in a pause, and told so
    while (!m_stop && !m_ended) {
        const bool step = m_steps > 0;
        if (m_paused && !step) {
            // onPaused runs with m_mu held, so it must not call Control. settled keeps a wake-up
            // within the same pause from reporting twice; a step clears it, so the pause is
            // reported again afterwards.
            if (!settled && m_p.onPaused)
                m_p.onPaused();
            settled = true;
            m_cv.wait(l);
            // Time spent paused must not count as lag; on resuming, the next frame is due at once.
            due = Clock::now();
            continue;
        }
        settled = false;
        if (!step && Clock::now() < due) {
            m_cv.wait_until(l, due);
            continue; // the state may have changed meanwhile
        }
        if (step)
            --m_steps;
        if (m_mute && *m_mute) {
            due = Clock::now() + interval;
            continue;
        }
        const std::int64_t t = m_position;
        l.unlock();
        const bool ok = SendFrame(t);
        l.lock();
        if (!ok)
            return;
        const std::int64_t next = NextRecordedTime(t);
        if (next < 0) {
            m_ended = true;
            m_position = m_p.stopMs;
            break;
        }
        m_position = next;
        // Speed 2 gives factor 4, turning 200 ms between frames into 50; speed -1 gives 0.5 and
        // 400 ms. The recorded time between frames stays the same.
        const double factor = m_speed >= 0 ? double(1 << m_speed) : 1.0 / double(1 << -m_speed);
        // At most one normal interval of lag is carried over, so a long stall brings no long
        // burst.
        due = std::max(due, Clock::now() - interval) +
              std::chrono::microseconds(std::int64_t(double(interval.count()) / factor));
    }
    // Sent when the recording ran out or ZOLT_PLAYSTOP came, not after Stop or a failed send.
    if (m_ended && !m_stop) {
        l.unlock();
        m_send(tvwire::kStreamEnd, {});
    }
}

std::uint32_t CStreamSession::Control(std::uint32_t code, std::uint32_t, std::uint32_t& out)
{
    out = 0;
    if (!m_p.playback)
        return ZOLT_ERR_ORDER_ERROR;
    std::lock_guard<std::mutex> l(m_mu);
    switch (code) {
    case ZOLT_PLAYSTART:
        m_started = true;
        break;
    case ZOLT_PLAYSTOP:
        m_ended = true;
        break;
    case ZOLT_PLAYPAUSE:
        m_paused = true;
        m_steps = 0;
        break;
    case ZOLT_PLAYRESTART:
        m_paused = false;
        m_steps = 0;
        break;
    case ZOLT_PLAYFAST:
        // The limits keep the pace between 1/16 and 16 times; a refused change leaves the state as
        // it was.
        if (m_speed >= 4)
            return ZOLT_ERR_ORDER_ERROR;
        ++m_speed;
        break;
    case ZOLT_PLAYSLOW:
        if (m_speed <= -4)
            return ZOLT_ERR_ORDER_ERROR;
        --m_speed;
        break;
    case ZOLT_PLAYNORMAL:
        m_speed = 0;
        m_paused = false;
        m_steps = 0;
        break;
    // Calls add up: Run sends one frame for each without waiting for its due time, then settles in
    // the pause again.
    case ZOLT_PLAYFRAME:
        m_paused = true;
        m_speed = 0;
        ++m_steps;
        break;
    case ZOLT_PLAYGETPOS: {
        if (m_ended) {
            out = 100;
        } else {
            const std::int64_t span = std::max<std::int64_t>(1, m_p.stopMs - m_p.startMs);
            // With a window of 60000 ms, a position 45000 ms into it gives 75. The cap of 99 keeps
            // 100 for a playback that has ended.
            out = std::uint32_t(std::clamp<std::int64_t>((m_position - m_p.startMs) * 100 / span, 0, 99));
        }
        return 0;
    }
    default:
        return ZOLT_ERR_PARAMETER_ERROR;
    }
    m_cv.notify_all();
    return 0;
}

} // namespace vemu
