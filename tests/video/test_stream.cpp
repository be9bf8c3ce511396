// The stream format: header block and frame records survive any cut of the byte stream.
#include "video_fixture.h"
#include <gtest/gtest.h>

using namespace reelkit;
using videotest::MakeStream;

namespace {

struct Parsed {
    std::vector<StreamHeader> headers;
    std::vector<FrameRecord> frames;
};

Parsed ParseInChunks(const std::vector<std::uint8_t>& bytes, std::size_t chunk, StreamParser& parser)
{
    Parsed out;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        parser.Push(bytes.data() + at, std::min(chunk, bytes.size() - at));
        StreamHeader h;
        FrameRecord f;
        for (;;) {
            const auto item = parser.Next(&h, &f);
            if (item == StreamParser::Item::None)
                break;
            if (item == StreamParser::Item::Header)
                out.headers.push_back(h);
            else
                out.frames.push_back(f);
        }
    }
    return out;
}

} // namespace

TEST(StreamFormat, HeaderRoundTripAndRejects)
{
    StreamHeader h;
    h.width = 704;
    h.height = 576;
    h.frameRate = 5;
    h.streamKind = 1;
    h.startTimeMs = -12345; // before 1970 still round-trips
    auto bytes = EncodeHeader(h);
    ASSERT_EQ(bytes.size(), kHeaderBytes);
    StreamHeader back;
    ASSERT_TRUE(ParseHeader(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.width, 704);
    EXPECT_EQ(back.height, 576);
    EXPECT_EQ(back.frameRate, 5);
    EXPECT_EQ(back.streamKind, 1);
    EXPECT_EQ(back.startTimeMs, -12345);

    EXPECT_FALSE(ParseHeader(bytes.data(), bytes.size() - 1, nullptr)); // short
    auto badVersion = bytes;
    badVersion[4] = 9;
    EXPECT_FALSE(ParseHeader(badVersion.data(), badVersion.size(), nullptr));
    EXPECT_FALSE(ParseHeader(nullptr, 0, nullptr));
}

TEST(StreamFormat, ParserTakesAnyChunking)
{
    const auto stream = MakeStream(32, 24, 7, 200);
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(23), std::size_t(24), std::size_t(33),
                              std::size_t(1000), stream.size()}) {
        SCOPED_TRACE(chunk);
        StreamParser parser;
        const Parsed p = ParseInChunks(stream, chunk, parser);
        ASSERT_EQ(p.headers.size(), 1u);
        EXPECT_EQ(p.headers[0].width, 32);
        ASSERT_EQ(p.frames.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(p.frames[i].sequence, std::uint32_t(i));
            EXPECT_EQ(p.frames[i].timeMs, 1700000000000 + i * 200);
            EXPECT_EQ(p.frames[i].jpeg, videotest::MakeJpeg(32, 24, i));
        }
        EXPECT_EQ(parser.SkippedBytes(), 0u);
        EXPECT_EQ(parser.Buffered(), 0u);
    }
}

TEST(StreamFormat, ParserResynchronisesAfterGarbageAndSeesNewHeader)
{
    // Joined in the middle of a frame, garbage between records, a new header after a change.
    const auto first = MakeStream(32, 24, 3, 200);
    const auto second = MakeStream(64, 48, 2, 200);
    std::vector<std::uint8_t> bytes(first.begin() + kHeaderBytes + 10, first.end()); // cut into frame 0
    const char junk[] = "VRKxVRKF\xff\xff\xff\xff garbage V";
    bytes.insert(bytes.end(), junk, junk + sizeof junk);
    bytes.insert(bytes.end(), second.begin(), second.end());

    StreamParser parser;
    const Parsed p = ParseInChunks(bytes, 5, parser);
    ASSERT_EQ(p.headers.size(), 1u);
    EXPECT_EQ(p.headers[0].width, 64);
    ASSERT_EQ(p.frames.size(), 4u); // frames 1 and 2 of the first stream, both of the second
    EXPECT_EQ(p.frames[0].sequence, 1u);
    EXPECT_EQ(p.frames[1].sequence, 2u);
    EXPECT_EQ(p.frames[2].sequence, 0u);
    EXPECT_EQ(p.frames[3].sequence, 1u);
    EXPECT_GT(parser.SkippedBytes(), 0u);
}

TEST(StreamFormat, AFrameHeadWhosePictureCannotBeAJpegIsDroppedAtOnce)
{
    // A head that claims 16 MiB (or a single byte) of picture with no start-of-image marker where
    // the picture begins: the frames after it come at once, nothing waits for the claimed bytes.
    const auto before = MakeStream(32, 24, 2, 200);
    const auto after = MakeStream(32, 24, 3, 200);
    for (std::uint32_t claimed : {kMaxFrameBytes, 1u}) {
        SCOPED_TRACE(claimed);
        std::vector<std::uint8_t> bytes = before;
        std::uint8_t head[kFrameHeadBytes] = {'V', 'R', 'K', 'F'};
        for (int i = 0; i < 4; ++i)
            head[4 + i] = std::uint8_t(claimed >> (8 * i));
        bytes.insert(bytes.end(), head, head + sizeof head);
        const char lie[] = "no picture here";
        bytes.insert(bytes.end(), lie, lie + sizeof lie);
        bytes.insert(bytes.end(), after.begin() + kHeaderBytes, after.end());
        for (std::size_t chunk : {std::size_t(5), bytes.size()}) {
            StreamParser parser;
            const Parsed p = ParseInChunks(bytes, chunk, parser);
            ASSERT_EQ(p.frames.size(), 5u) << chunk;
            EXPECT_EQ(p.frames[4].jpeg, videotest::MakeJpeg(32, 24, 2));
            EXPECT_EQ(parser.Buffered(), 0u);
            EXPECT_EQ(parser.NeededForCurrent(), 0u);
        }
    }
    // A head whose first picture bytes have not come yet is waited for.
    StreamParser parser;
    std::uint8_t head[kFrameHeadBytes + 1] = {'V', 'R', 'K', 'F', 10};
    head[kFrameHeadBytes] = 0xFF;
    parser.Push(head, sizeof head);
    EXPECT_EQ(parser.Next(nullptr, nullptr), StreamParser::Item::None);
    EXPECT_EQ(parser.Buffered(), sizeof head);
}
