// JPEG pictures from cameras: the face box drawn into their blocks, a face's area decoded, the
// whole picture decoded, and the capture work (the face cut and the boxed picture, made a band of
// rows at a time). The first eight bytes give the rectangle (x, y, width, height, 16 bits
// each, little-endian); the rest is the picture. A picture the box was drawn into must decode
// without damage where the camera's decoded so, at its size, with every pixel more than 16 pixels
// from the outline as the camera's (the changed MCUs and the chroma smoothing beside them lie
// nearer; the padding past the picture's edges is not shown). No decode may give a picture
// larger than the bound every decode keeps. What the capture work makes decodes at the size it
// was made for; what it refuses it leaves empty; and it gives back every byte it took.
#include <vplat/capturepicture.h>
#include <vplat/jpegblocks.h>
#include <vplat/picture.h>
#include <QColor>
#include <turbojpeg.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// TurboJPEG's whole decode; false when it fails or meets damaged data.
bool DecodeClean(tjhandle tj, const unsigned char* p, std::size_t len, int& w, int& h, std::vector<unsigned char>& px)
{
    int ss = 0, cs = 0;
    if (tjDecompressHeader3(tj, p, static_cast<unsigned long>(len), &w, &h, &ss, &cs) != 0)
        return false;
    px.resize(std::size_t(w) * std::size_t(h) * 4);
    return tjDecompress2(tj, p, static_cast<unsigned long>(len), px.data(), w, w * 4, h, TJPF_BGRX, 0) == 0;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_jpeg_blocks: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    auto u16 = [data](int i) { return int(data[i]) | (int(data[i + 1]) << 8); };
    const QRect rect(u16(0), u16(2), u16(4), u16(6));
    data += 8;
    size -= 8;
    std::vector<unsigned char> out;
    if (vpic::DrawRectInJpeg(data, size, rect, QColor(0, 255, 0), 2, out) == vpic::JpegBlockResult::Done) {
        static tjhandle tj = tjInitDecompress();
        static std::vector<unsigned char> before, after;
        int w = 0, h = 0, w2 = 0, h2 = 0;
        if (!DecodeClean(tj, data, size, w, h, before))
            Fail("a picture that does not decode cleanly was boxed");
        if (!DecodeClean(tj, out.data(), out.size(), w2, h2, after))
            Fail("the boxed picture does not decode cleanly");
        if (w2 != w || h2 != h)
            Fail("the boxed picture changed its size");
        const auto bands = vpic::RectOutline(rect, QSize(w, h), 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool near = false;
                for (const QRect& b : bands)
                    near = near
                        || (!b.isEmpty() && x >= b.left() - 16 && x <= b.right() + 16 && y >= b.top() - 16
                            && y <= b.bottom() + 16);
                const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
                if (!near && std::memcmp(&before[i], &after[i], 3) != 0)
                    Fail("a pixel away from the box changed");
            }
    }
    const QImage area = vpic::DecodeJpegArea(data, size, rect);
    if (!area.isNull() && (area.width() > rect.width() || area.height() > rect.height()))
        Fail("the area decode gave more than the area");
    const QImage whole = vpic::Decode(data, size);
    if (!whole.isNull() && !vpic::PictureSizeAllowed(whole.width(), whole.height()))
        Fail("a picture larger than the bound was decoded");

    static vpic::CDecodeWait wait;
    const long long base = vpic::DecodeBytesInUse();
    QByteArray made;
    const auto at = [&rect](const QSize&) { return rect; };
    for (int cut = 0; cut < 2; ++cut) {
        const vpic::CCaptureResult r = cut ? vpic::CutCaptureFace(data, size, at, wait, made)
                                           : vpic::BoxCapture(data, size, at, QColor(0, 255, 0), 2, wait, made);
        if (r.work != vpic::CaptureWork::Done) {
            if (!made.isEmpty())
                Fail("the capture work left bytes of a picture it did not make");
            continue;
        }
        const QSize want = cut ? vpic::ClampRect(rect, r.size).size() : r.size;
        if (vpic::Decode(made.constData(), std::size_t(made.size())).size() != want)
            Fail("what the capture work made does not decode at its size");
    }
    if (vpic::DecodeBytesInUse() != base)
        Fail("the capture work kept bytes of the budget");
    return 0;
}
