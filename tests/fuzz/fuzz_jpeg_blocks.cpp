// JPEG pictures from cameras: the face box drawn into their blocks and a face's area decoded.
// The first eight bytes give the rectangle (x, y, width, height, 16 bits each, little-endian);
// the rest is the picture.
#include <vplat/jpegblocks.h>
#include <QColor>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    auto u16 = [data](int i) { return int(data[i]) | (int(data[i + 1]) << 8); };
    const QRect rect(u16(0), u16(2), u16(4), u16(6));
    data += 8;
    size -= 8;
    std::vector<unsigned char> out;
    vpic::DrawRectInJpeg(data, size, rect, QColor(0, 255, 0), 2, out);
    vpic::DecodeJpegArea(data, size, rect);
    return 0;
}
