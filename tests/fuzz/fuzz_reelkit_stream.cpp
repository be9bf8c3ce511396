// Stream bytes from a device, cut at any place: the incremental parser, and a player port fed
// through Spoolr_OpenStream / Spoolr_InputData.
#include <reelkit/spoolr.h>
#include <reelkit/stream.h>
#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets the block size the bytes arrive in.
    const std::size_t block = std::size_t(data[0]) * 16 + 1;
    ++data;
    --size;

    reelkit::StreamParser parser;
    reelkit::StreamHeader header;
    reelkit::FrameRecord frame;
    for (std::size_t at = 0; at < size; at += block) {
        parser.Push(data + at, std::min(block, size - at));
        while (parser.Next(&header, &frame) != reelkit::StreamParser::Item::None) {
        }
    }

    LONG port = -1;
    if (!Spoolr_GetPort(&port))
        return 0;
    const std::size_t headerLen = std::min<std::size_t>(size, reelkit::kHeaderBytes);
    if (Spoolr_OpenStream(port, data, DWORD(headerLen), 1u << 20)) {
        for (std::size_t at = headerLen; at < size; at += block)
            Spoolr_InputData(port, data + at, DWORD(std::min(block, size - at)));
        Spoolr_CloseStream(port);
    }
    Spoolr_FreePort(port);
    return 0;
}
