// Video of the emulated devices: drawn frames (device, channel, time) in the stream format of
// reelkit/stream.h, live streams paced at the device's frame rate, and playback of recorded spans.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vemu {

// Picture sizes of the streams and of JPEG captures.
constexpr int kMainStreamWidth = 704; // D1
constexpr int kMainStreamHeight = 576;
constexpr int kSubStreamWidth = 352; // CIF
constexpr int kSubStreamHeight = 288;

// The resolution code of block 1040 for a main stream size; -1 when the size has none.
int StreamResolutionCode(int width, int height);

// One JPEG frame showing the device name, the channel and the time (local) with a moving marker, and
// with facePerson >= 0 that synthetic person's face on its right.
std::vector<std::uint8_t> DrawVideoFrame(const std::string& device, int channel, int width, int height,
                                         std::int64_t timeMs, std::uint32_t sequence, int quality = 70,
                                         int facePerson = -1);

// Milliseconds since 1970 of a local time "yyyy-MM-dd hh:mm:ss"; -1 when it does not parse.
std::int64_t ParseLocalTime(const std::string& text);
// Milliseconds since 1970 of the six fields of a local time; -1 when they are not a valid time.
std::int64_t LocalTimeMs(int year, int month, int day, int hour, int minute, int second);

// A live stream or a playback on one connection. Frames go out through the send function from the
// session's own thread; a failed send ends the session.
class CStreamSession {
public:
    // cmd: kStreamPush with {u32 data type, bytes} or kStreamEnd with nothing.
    using SendFn = std::function<bool(std::uint32_t cmd, const std::vector<std::uint8_t>& payload)>;

    struct Params {
        bool playback = false;
        std::string device;
        int channel = 1;
        int width = kMainStreamWidth;
        int height = kMainStreamHeight;
        int streamKind = 0; // 0 main, 1 sub
        int frameRate = 5;
        int facePerson = -1; // synthetic person shown in the frames (-1: none)
        // Playback: the asked window and the recorded parts inside it (sorted, clipped).
        std::int64_t startMs = 0;
        std::int64_t stopMs = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        // Playback: called each time it settles in a pause, every frame before it sent (any thread
        // may be told: a test waits for it instead of for a time).
        std::function<void()> onPaused;
    };

    CStreamSession(Params p, SendFn send, const std::atomic<bool>* mute, std::atomic<std::uint64_t>* frameCounter);
    ~CStreamSession();
    CStreamSession(const CStreamSession&) = delete;
    CStreamSession& operator=(const CStreamSession&) = delete;

    void Start();
    void Stop(); // joins the thread
    bool IsPlayback() const { return m_p.playback; }
    // A playback control code; 0 or an error code of the library.
    std::uint32_t Control(std::uint32_t code, std::uint32_t value, std::uint32_t& out);

private:
    void Run();
    bool SendHeader(std::int64_t startMs);
    bool SendFrame(std::int64_t timeMs);
    // Next recorded time after t (playback); -1 at the end.
    std::int64_t NextRecordedTime(std::int64_t t) const;

    const Params m_p;
    SendFn m_send;
    const std::atomic<bool>* m_mute;
    std::atomic<std::uint64_t>* m_frames;
    std::thread m_thread;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stop = false;
    // Playback state (under m_mu).
    bool m_started = false;
    bool m_paused = false;
    int m_steps = 0;
    int m_speed = 0; // -4 .. 4: 2^speed times the recorded pace
    bool m_ended = false;
    std::int64_t m_position = 0; // recorded time of the next frame
    std::uint32_t m_sequence = 0;
};

} // namespace vemu
