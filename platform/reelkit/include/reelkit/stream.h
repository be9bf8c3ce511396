// The video stream format: one header block followed by timestamped JPEG frames (motion JPEG).
// Live streams, playback streams and record files all use it; a record file is the raw stream
// as it arrived (docs/stream-format.md). Header only, no dependencies beyond the standard library,
// so that the device emulator can produce streams with it.
//
// All integers are little-endian.
//
// Header block (32 bytes, the data of a "stream header" callback):
//   0  4  magic "VRKH"
//   4  2  version (1)
//   6  2  header length (32)
//   8  2  picture width
//  10  2  picture height
//  12  2  nominal frame rate (frames per second, 1..100)
//  14  2  stream kind (0 main stream, 1 sub stream)
//  16  8  start time, milliseconds since 1970-01-01 UTC (signed)
//  24  8  reserved, zero
//
// Frame record (24-byte head followed by the JPEG bytes):
//   0  4  magic "VRKF"
//   4  4  JPEG length in bytes (1..kMaxFrameBytes)
//   8  8  frame time, milliseconds since 1970-01-01 UTC (signed)
//  16  4  frame sequence number
//  20  4  reserved, zero
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reelkit {

constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kFrameHeadBytes = 24;
constexpr std::uint32_t kMaxFrameBytes = 16u * 1024u * 1024u;
constexpr std::uint16_t kStreamVersion = 1;

// Data types of a stream callback: 1 stream header, 2 stream data.
constexpr std::uint32_t kDataHeader = 1;
constexpr std::uint32_t kDataStream = 2;

struct StreamHeader {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t frameRate = 25;
    std::uint16_t streamKind = 0;
    std::int64_t startTimeMs = 0;
};

struct FrameRecord {
    std::int64_t timeMs = 0;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> jpeg;
};

namespace detail {
inline void Put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline void Put64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t Get64(const std::uint8_t* p)
{
    return std::uint64_t(Get32(p)) | (std::uint64_t(Get32(p + 4)) << 32);
}
} // namespace detail

// The 32-byte header block.
inline std::vector<std::uint8_t> EncodeHeader(const StreamHeader& h)
{
    std::vector<std::uint8_t> out(kHeaderBytes, 0);
    std::memcpy(out.data(), "VRKH", 4);
    detail::Put16(&out[4], kStreamVersion);
    detail::Put16(&out[6], std::uint16_t(kHeaderBytes));
    detail::Put16(&out[8], h.width);
    detail::Put16(&out[10], h.height);
    detail::Put16(&out[12], h.frameRate);
    detail::Put16(&out[14], h.streamKind);
    detail::Put64(&out[16], std::uint64_t(h.startTimeMs));
    return out;
}

// Parses a header block; false when the bytes are no header of a known version.
inline bool ParseHeader(const void* data, std::size_t len, StreamHeader* out)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!p || len < kHeaderBytes || std::memcmp(p, "VRKH", 4) != 0)
        return false;
    if (detail::Get16(p + 4) != kStreamVersion || detail::Get16(p + 6) < kHeaderBytes)
        return false;
    StreamHeader h;
    h.width = detail::Get16(p + 8);
    h.height = detail::Get16(p + 10);
    h.frameRate = detail::Get16(p + 12);
    h.streamKind = detail::Get16(p + 14);
    h.startTimeMs = std::int64_t(detail::Get64(p + 16));
    if (h.frameRate == 0 || h.frameRate > 100)
        h.frameRate = 25;
    if (out)
        *out = h;
    return true;
}

// Appends one frame record (head and JPEG bytes) to out.
inline void AppendFrame(std::vector<std::uint8_t>& out, std::int64_t timeMs, std::uint32_t sequence,
                        const void* jpeg, std::size_t len)
{
    const std::size_t at = out.size();
    out.resize(at + kFrameHeadBytes + len);
    std::uint8_t* p = out.data() + at;
    std::memcpy(p, "VRKF", 4);
    detail::Put32(p + 4, std::uint32_t(len));
    detail::Put64(p + 8, std::uint64_t(timeMs));
    detail::Put32(p + 16, sequence);
    detail::Put32(p + 20, 0);
    if (len)
        std::memcpy(p + kFrameHeadBytes, jpeg, len);
}

inline std::vector<std::uint8_t> EncodeFrame(std::int64_t timeMs, std::uint32_t sequence, const void* jpeg, std::size_t len)
{
    std::vector<std::uint8_t> out;
    out.reserve(kFrameHeadBytes + len);
    AppendFrame(out, timeMs, sequence, jpeg, len);
    return out;
}

// Reads a frame head; false when the bytes are no frame head. jpegLen gets the payload length.
inline bool ParseFrameHead(const void* data, std::size_t len, std::uint32_t* jpegLen, std::int64_t* timeMs,
                           std::uint32_t* sequence)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!p || len < kFrameHeadBytes || std::memcmp(p, "VRKF", 4) != 0)
        return false;
    const std::uint32_t n = detail::Get32(p + 4);
    if (n == 0 || n > kMaxFrameBytes)
        return false;
    if (jpegLen)
        *jpegLen = n;
    if (timeMs)
        *timeMs = std::int64_t(detail::Get64(p + 8));
    if (sequence)
        *sequence = detail::Get32(p + 16);
    return true;
}

// Whether the picture of a frame record at p (a valid frame head of picture length n, avail bytes
// at p) can be a JPEG: 1 when it begins with the start-of-image marker, 0 when it cannot (a lying
// head), -1 when the bytes that tell have not arrived yet.
inline int FramePictureCanBeJpeg(const std::uint8_t* p, std::size_t avail, std::uint32_t n)
{
    if (n < 2)
        return 0;
    if (avail < kFrameHeadBytes + 2)
        return -1;
    return p[kFrameHeadBytes] == 0xFF && p[kFrameHeadBytes + 1] == 0xD8 ? 1 : 0;
}

// Incremental parser over a byte stream cut anywhere (callback blocks, file reads). Bytes that
// fit neither a header nor a frame are skipped up to the next magic (a stream joined in the middle,
// a damaged record). A header inside the stream (a new header after a change) is reported as such.
class StreamParser {
public:
    enum class Item { None, Header, Frame };

    void Push(const void* data, std::size_t len)
    {
        Compact();
        const auto* p = static_cast<const std::uint8_t*>(data);
        if (p && len)
            m_buf.insert(m_buf.end(), p, p + len);
    }

    // Next complete item; None when more bytes are needed.
    Item Next(StreamHeader* header, FrameRecord* frame)
    {
        for (;;) {
            const std::size_t avail = m_buf.size() - m_pos;
            if (avail < 4)
                return Item::None;
            const std::uint8_t* p = m_buf.data() + m_pos;
            if (std::memcmp(p, "VRKH", 4) == 0) {
                if (avail < kHeaderBytes)
                    return Item::None;
                StreamHeader h;
                if (ParseHeader(p, avail, &h)) {
                    m_pos += detail::Get16(p + 6) <= avail ? detail::Get16(p + 6) : kHeaderBytes;
                    if (header)
                        *header = h;
                    return Item::Header;
                }
            } else if (std::memcmp(p, "VRKF", 4) == 0) {
                if (avail < kFrameHeadBytes)
                    return Item::None;
                std::uint32_t n = 0;
                std::int64_t t = 0;
                std::uint32_t seq = 0;
                // A head whose picture cannot be a JPEG is no record: it is skipped at once rather
                // than waited for (up to its length) and then dropped.
                const bool head = ParseFrameHead(p, avail, &n, &t, &seq);
                const int jpeg = head ? FramePictureCanBeJpeg(p, avail, n) : 0;
                if (jpeg < 0)
                    return Item::None;
                if (jpeg > 0) {
                    if (avail < kFrameHeadBytes + n)
                        return Item::None;
                    if (frame) {
                        frame->timeMs = t;
                        frame->sequence = seq;
                        frame->jpeg.assign(p + kFrameHeadBytes, p + kFrameHeadBytes + n);
                    }
                    m_pos += kFrameHeadBytes + n;
                    return Item::Frame;
                }
            }
            // Not at an item: skip to the next possible magic.
            ++m_pos;
            ++m_skipped;
            while (m_pos < m_buf.size() && m_buf[m_pos] != 'V') {
                ++m_pos;
                ++m_skipped;
            }
        }
    }

    std::size_t Buffered() const { return m_buf.size() - m_pos; }
    // Bytes the record at the current position needs in all (frame head and picture) when it is a
    // frame head waiting for the rest of its picture; 0 otherwise.
    std::size_t NeededForCurrent() const
    {
        const std::size_t avail = m_buf.size() - m_pos;
        std::uint32_t n = 0;
        if (avail >= kFrameHeadBytes && ParseFrameHead(m_buf.data() + m_pos, avail, &n, nullptr, nullptr) &&
            FramePictureCanBeJpeg(m_buf.data() + m_pos, avail, n) > 0)
            return kFrameHeadBytes + n;
        return 0;
    }
    std::uint64_t SkippedBytes() const { return m_skipped; }
    void Reset()
    {
        m_buf.clear();
        m_pos = 0;
    }

private:
    void Compact()
    {
        if (m_pos > 0 && (m_pos >= m_buf.size() / 2 || m_pos > 65536)) {
            m_buf.erase(m_buf.begin(), m_buf.begin() + std::ptrdiff_t(m_pos));
            m_pos = 0;
        }
    }

    std::vector<std::uint8_t> m_buf;
    std::size_t m_pos = 0;
    std::uint64_t m_skipped = 0;
};

} // namespace reelkit
