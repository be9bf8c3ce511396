// Wire protocol between the Telvane client library and a device (see docs/telvane-protocol.md).
// Shared by the client library and the device emulator. All integers are little-endian.
#pragma once
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>

namespace tvwire {

constexpr std::uint32_t kMagic = 0x4E564C54u; // bytes "TLVN"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 20;
constexpr std::uint32_t kMaxPayload = 32u << 20;
constexpr std::size_t kNonceSize = 32;
constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kUserField = 32;

// Frame commands. Requests carry a sequence number > 0 that the reply repeats; pushed frames carry 0.
enum Command : std::uint32_t {
    kHello = 0x0001,       // -> {} ; <- {u32 version, nonce[32]}
    kLogin = 0x0002,       // -> {user[32], digest[32]} ; <- {ZOLT_DEVICEINFO_V30 (80), u32 session}
    kLogout = 0x0003,      // -> {} ; <- {}
    kHeartbeat = 0x0004,   // -> {} ; <- {}
    kGetConfig = 0x0010,   // -> {u32 command, i32 channel, u32 size} ; <- {block (size bytes)}
    kSetConfig = 0x0011,   // -> {u32 command, i32 channel, block} ; <- {}
    kAlarmAttach = 0x0020, // -> {} ; <- {}   turns the connection into an alarm channel
    kAlarmPush = 0x0021,   // <- {u32 alarm command, u32 record size, record, pictures}  (sequence 0)
    // Video. A stream start turns the connection into a stream connection (see docs/telvane-protocol.md).
    kStreamStart = 0x0030,   // -> {u32 kind, i32 channel, u32 link mode, time start[24], time stop[24]} ; <- {}
    kStreamControl = 0x0031, // -> {u32 code, u32 value} ; <- {u32 out}
    kStreamPush = 0x0032,    // <- {u32 data type, bytes}  (sequence 0)
    kStreamEnd = 0x0033,     // <- {}  (sequence 0): a playback has sent its last frame
    kMakeKeyFrame = 0x0034,  // -> {i32 channel} ; <- {}
    kCaptureJpeg = 0x0035,   // -> {i32 channel, u16 size, u16 quality} ; <- {JPEG bytes}
    // Abilities, analytics parameters, configuration files (see docs/telvane-protocol.md).
    kGetAbility = 0x0040,     // -> {u32 type, u32 out capacity, in bytes} ; <- {answer}
    kGetVcaVersion = 0x0041,  // -> {i32 channel} ; <- {20 bytes}
    kGetDrawMode = 0x0042,    // -> {i32 channel} ; <- {12 bytes}
    kSetDrawMode = 0x0043,    // -> {i32 channel, 12 bytes} ; <- {}
    kGetBehaviorKey = 0x0044, // -> {i32 channel, u32 key} ; <- {i32 value}
    kSetBehaviorKey = 0x0045, // -> {i32 channel, u32 key, i32 value} ; <- {}
    kGetConfigFile = 0x0046,  // -> {} ; <- {file}
    kSetConfigFile = 0x0047,  // -> {file} ; <- {}
    // Upgrade and reboot.
    kUpgradeStart = 0x0050,   // -> {u32 file length, file} ; <- {} ; the connection becomes an upgrade connection
    kUpgradeState = 0x0051,   // <- {u32 state, u32 percent}  (sequence 0)
    kReboot = 0x0058,         // -> {} ; <- {} then the device closes every connection for a while
    // PTZ and calibration.
    kPtzControl = 0x0060,     // -> {i32 channel, u32 command, u32 stop, u32 speed} ; <- {}
    kPtzPreset = 0x0061,      // -> {i32 channel, u32 command, u32 preset} ; <- {}
    kPtzSelZoom = 0x0062,     // -> {i32 channel, 20-byte frame} ; <- {}
    kGetPtzRecord = 0x0063,   // -> {u32 kind, i32 channel, i32 index, u32 size} ; <- {record}
    kSetPtzRecord = 0x0064,   // -> {u32 kind, i32 channel, i32 index, record} ; <- {}
    kVerifyCalib = 0x0065,    // -> {u32 mode, i32 channel, u32 out capacity, in bytes} ; <- {answer}
    kMatrix = 0x0070,         // -> {u32 call, i32 argument, u32 size} ; <- {record}
};
// Analytics of a channel (rule library).
constexpr std::uint32_t kRestartVca = 0x0080; // -> {i32 channel} ; <- {}

// PTZ records of kGetPtzRecord / kSetPtzRecord.
enum PtzRecord : std::uint32_t {
    kPtzPositionRule = 1, // 3316 bytes, scene 1..10
    kPtzPosition = 2,     // 84 bytes, scene 1..10
    kPtzPatrolTrack = 3,  // 100 bytes, index 0
    kPtzPositionLimit = 4, // 56 bytes, scene 1..10
    kPtzPatrolLimit = 5,  // 56 bytes, scene 1..10
    kPtzTrackMode = 6,    // 24 bytes, index 0
};
// Calls of kMatrix.
enum MatrixCall : std::uint32_t { kMatrixSubSystem = 1, kMatrixDecChan = 2, kMatrixDisplay = 3, kMatrixEncodeJoint = 4 };

// Kinds of a stream start.
constexpr std::uint32_t kStreamLive = 0;
constexpr std::uint32_t kStreamPlayback = 1;
constexpr std::size_t kStreamStartSize = 12 + 24 + 24;

// The bytes of a frame received: made without being cleared first, since the frame is received
// into them straight away and nothing reads them before (a vector of the usual allocator clears
// every byte it makes, a cost paid again for each frame). A large frame (a device may send up to
// kMaxPayload) gets pages of its own, given back to the system as soon as it goes: in the heap it
// would stay with the thread that received it.
template <class T>
struct CUnclearedAlloc : std::allocator<T> {
    static constexpr std::size_t kOwnPagesBytes = 1u << 20;
    template <class U>
    struct rebind {
        using other = CUnclearedAlloc<U>;
    };
    CUnclearedAlloc() = default;
    template <class U>
    CUnclearedAlloc(const CUnclearedAlloc<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) < kOwnPagesBytes)
            return std::allocator<T>::allocate(n);
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n)
    {
        if (n * sizeof(T) < kOwnPagesBytes)
            std::allocator<T>::deallocate(p, n);
        else
            ::munmap(p, n * sizeof(T));
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using FrameBytes = std::vector<std::uint8_t, CUnclearedAlloc<std::uint8_t>>;

// Bytes of a frame that lie elsewhere (in memory of its own, or a file's mapped pages).
struct ByteSpan {
    std::uint8_t* p = nullptr;
    std::size_t n = 0;
    std::uint8_t* data() const { return p; }
    std::size_t size() const { return n; }
};

struct Header {
    std::uint32_t magic = kMagic;
    std::uint32_t length = 0; // payload bytes after the header
    std::uint32_t command = 0;
    std::uint32_t sequence = 0;
    std::int32_t status = 0; // 0 = success, else an error code of the library (ZOLT_ERR_*)
};

inline void PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline std::uint32_t GetU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void PutHeader(std::uint8_t* out, const Header& h)
{
    PutU32(out, h.magic);
    PutU32(out + 4, h.length);
    PutU32(out + 8, h.command);
    PutU32(out + 12, h.sequence);
    PutU32(out + 16, std::uint32_t(h.status));
}
// False when the magic is wrong or the payload is too large.
inline bool GetHeader(const std::uint8_t* in, Header& h)
{
    h.magic = GetU32(in);
    h.length = GetU32(in + 4);
    h.command = GetU32(in + 8);
    h.sequence = GetU32(in + 12);
    h.status = std::int32_t(GetU32(in + 16));
    return h.magic == kMagic && h.length <= kMaxPayload;
}

// A whole frame: header and payload. Without data the payload is left zeroed for the caller to fill.
inline std::vector<std::uint8_t> MakeFrame(std::uint32_t command, std::uint32_t sequence, std::int32_t status,
                                           const void* data, std::size_t len)
{
    std::vector<std::uint8_t> frame(kHeaderSize + len);
    Header h;
    h.length = std::uint32_t(len);
    h.command = command;
    h.sequence = sequence;
    h.status = status;
    PutHeader(frame.data(), h);
    if (data && len)
        std::memcpy(frame.data() + kHeaderSize, data, len);
    return frame;
}

// Login proof: HMAC-SHA256 keyed with the password over the device's nonce followed by the user field
// (32 bytes, zero-padded). The password itself never travels.
inline void LoginDigest(const std::uint8_t nonce[kNonceSize], const char userField[kUserField],
                        const std::string& password, std::uint8_t out[kDigestSize])
{
    std::uint8_t msg[kNonceSize + kUserField];
    std::memcpy(msg, nonce, kNonceSize);
    std::memcpy(msg + kNonceSize, userField, kUserField);
    unsigned int len = 0;
    HMAC(EVP_sha256(), password.data(), int(password.size()), msg, sizeof msg, out, &len);
}

// Fixed-width user field: up to 31 bytes, zero-filled.
inline void MakeUserField(const std::string& user, char out[kUserField])
{
    std::memset(out, 0, kUserField);
    std::memcpy(out, user.data(), user.size() < kUserField - 1 ? user.size() : kUserField - 1);
}

// ---------------------------------------------------------------- socket I/O
// Both ends keep their sockets non-blocking and wait with poll up to a deadline on the steady clock.

// Milliseconds of the steady clock (the time base of the deadlines below).
inline std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until the socket is ready for events; false when the deadline passed first. The socket is
// looked at once more when the deadline has passed: a caller whose thread got no CPU until after
// its deadline finds what came meanwhile instead of giving up with it waiting.
inline bool WaitFd(int fd, short events, std::int64_t deadline)
{
    for (;;) {
        const std::int64_t left = deadline - NowMs();
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, left > 0 ? int(left) : 0);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // let the following call report the error
        if (r == 0 && left <= 0)
            return false;
    }
}

enum class Io { Ok, Timeout, Failed };

// Writes all of data by the deadline. sent, when given, grows by every byte that went out, also
// those of a write it could not finish.
inline Io SendAll(int fd, const std::uint8_t* data, std::size_t len, std::int64_t deadline,
                  std::uint64_t* sent = nullptr)
{
    while (len > 0) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            len -= std::size_t(n);
            if (sent)
                *sent += std::uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFd(fd, POLLOUT, deadline))
                return Io::Timeout;
            continue;
        }
        return Io::Failed;
    }
    return Io::Ok;
}

inline Io SendAll(int fd, const std::vector<std::uint8_t>& bytes, std::int64_t deadline)
{
    return SendAll(fd, bytes.data(), bytes.size(), deadline);
}

// The longest time bound a setting may give (a day): deadlines stay far inside the clock's range.
constexpr int kMaxBoundMs = 24 * 3600 * 1000;

// Reads one bound from a setting of the form "name=ms,name=ms,..." (the environment variables
// TELVANE_BOUNDS and VISAGIO_EMULATOR_BOUNDS, see docs/telvane-protocol.md): ms is left as it is
// when the text has no such name or its value is not a whole number of 1..kMaxBoundMs.
inline void ReadBound(const char* text, const char* name, int& ms)
{
    if (!text)
        return;
    const std::size_t nameLen = std::strlen(name);
    for (const char* item = text; *item;) {
        const char* end = std::strchr(item, ',');
        const std::size_t len = end ? std::size_t(end - item) : std::strlen(item);
        if (len > nameLen + 1 && std::strncmp(item, name, nameLen) == 0 && item[nameLen] == '=') {
            long long v = 0;
            std::size_t i = nameLen + 1;
            for (; i < len && item[i] >= '0' && item[i] <= '9' && v <= kMaxBoundMs; ++i)
                v = v * 10 + (item[i] - '0');
            if (i == len && v >= 1 && v <= kMaxBoundMs)
                ms = int(v);
        }
        item += len;
        if (*item == ',')
            ++item;
    }
}

} // namespace tvwire
