// The capture work (capturepicture.h): a JPEG decoded a band of rows at a time with libjpeg, the box
// drawn into each band, each band encoded before the next is decoded; libjpeg's errors as
// jpeglib_p.h says.
#include "vplat/capturepicture.h"
#include "vplat/jpegblocks.h"
#include "jpeglib_p.h"
#include "picture_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace vpic {

namespace {

using detail::CJpegError;

constexpr int kBandRows = 16;       // rows decoded, drawn and encoded at a time
constexpr int kQuality = 90;
// The output's first share: this many times the camera's bytes, and at least twice what the
// plainest picture takes (every block flat: 6 bits a luma block and 4 a chroma block, about a
// byte for 64 pixels) with the headers.
constexpr long long kOutputPerInput = 4;
constexpr long long kPixelsPerPlainByte = 64;
constexpr long long kHeaderBytes = 64 * 1024;

// The wait's end seen by libjpeg while it reads the scans of a multi-scan picture or the rows.
struct CStopWatch {
    jpeg_progress_mgr pub;
    CDecodeWait* wait;
};

void WatchStop(j_common_ptr cinfo)
{
    if (static_cast<CStopWatch*>(static_cast<void*>(cinfo->progress))->wait->IsEnded())
        detail::JumpBack(cinfo, detail::kJpegStopped);
}

// The encoder's output in a buffer of a fixed size: a picture that does not fit ends the work.
struct CFixedDestination {
    jpeg_destination_mgr pub;
    unsigned char* data;
    std::size_t capacity;
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<CFixedDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->data;
    d->pub.free_in_buffer = d->capacity;
}

boolean OutputFull(j_compress_ptr cinfo)
{
    detail::JumpBack(reinterpret_cast<j_common_ptr>(cinfo), detail::kJpegOutputFull);
}

void TermDestination(j_compress_ptr) {}

// What one run decodes and encodes: the columns and rows of crop, the outline's bands drawn on
// them (picture coordinates), rows of the band buffer, the output buffer.
struct CStreamPlan {
    const unsigned char* data = nullptr;
    std::size_t len = 0;
    QSize size;
    QRect crop;
    std::array<QRect, 4> bands{};
    bool bDraw = false;
    QRgb pixel = 0;
    long decoderMemory = 0;
    long encoderMemory = 0;
    QRgb* band = nullptr;  // kBandRows rows of size.width() pixels
    unsigned char* out = nullptr;
    std::size_t outCapacity = 0;
};

// libjpeg's state of a run, in the caller's frame (see jpeglib_p.h), destroyed on every road.
struct CStreamJob {
    CJpegError err;
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    CStopWatch watch;
    CFixedDestination dest;
    bool srcMade = false;
    bool dstMade = false;

    CStreamJob()
    {
        std::memset(&src, 0, sizeof src);
        std::memset(&dst, 0, sizeof dst);
        std::memset(&watch, 0, sizeof watch);
        std::memset(&dest, 0, sizeof dest);
        detail::InitError(err, false);
        src.err = &err.pub;
        dst.err = &err.pub;
    }
    ~CStreamJob()
    {
        if (dstMade)
            jpeg_destroy_compress(&dst);
        if (srcMade)
            jpeg_destroy_decompress(&src);
    }
    CStreamJob(const CStreamJob&) = delete;
    CStreamJob& operator=(const CStreamJob&) = delete;
};

// Decodes, draws and encodes as the plan says; 0, or the code of jpeglib_p.h the work ended with.
// Holds no object with a destructor: libjpeg's errors jump back into it.
int RunStream(CStreamJob* job, const CStreamPlan* plan, CDecodeWait* wait, std::size_t* outLen)
{
    switch (setjmp(job->err.jump)) {
    case 0:
        break;
    case detail::kJpegOutputFull:
        return detail::kJpegOutputFull;
    case detail::kJpegStopped:
        return detail::kJpegStopped;
    default:
        return detail::kJpegError;
    }
    jpeg_decompress_struct* src = &job->src;
    jpeg_create_decompress(src);
    job->srcMade = true;
    jpeg_mem_src(src, plan->data, static_cast<unsigned long>(plan->len));
    if (jpeg_read_header(src, TRUE) != JPEG_HEADER_OK || int(src->image_width) != plan->size.width()
        || int(src->image_height) != plan->size.height())
        return detail::kJpegError;
    if (src->jpeg_color_space != JCS_YCbCr && src->jpeg_color_space != JCS_GRAYSCALE
        && src->jpeg_color_space != JCS_RGB)
        return detail::kJpegError;
    job->watch.pub.progress_monitor = &WatchStop;
    job->watch.wait = wait;
    src->progress = &job->watch.pub;
    src->mem->max_memory_to_use = plan->decoderMemory;
    src->out_color_space = detail::kJpegPixel32;
    jpeg_start_decompress(src);
    const QRect& crop = plan->crop;
    // A face's columns with one more on each side where the picture has one: the smoothing of the
    // chroma at a decoded strip's edge would otherwise see no neighbour and differ from a whole
    // decode.
    JDIMENSION xoff = JDIMENSION(std::max(0, crop.left() - 1));
    JDIMENSION width = JDIMENSION(std::min(plan->size.width() - 1, crop.right() + 1)) - xoff + 1;
    if (width < src->output_width)
        jpeg_crop_scanline(src, &xoff, &width);
    else
        xoff = 0;
    if (crop.top() > 0 && jpeg_skip_scanlines(src, JDIMENSION(crop.top())) != JDIMENSION(crop.top()))
        return detail::kJpegError;

    jpeg_compress_struct* dst = &job->dst;
    jpeg_create_compress(dst);
    job->dstMade = true;
    job->dest.pub.init_destination = &InitDestination;
    job->dest.pub.empty_output_buffer = &OutputFull;
    job->dest.pub.term_destination = &TermDestination;
    job->dest.data = plan->out;
    job->dest.capacity = plan->outCapacity;
    dst->dest = &job->dest.pub;
    dst->image_width = JDIMENSION(crop.width());
    dst->image_height = JDIMENSION(crop.height());
    dst->input_components = 4;
    dst->in_color_space = detail::kJpegPixel32;
    jpeg_set_defaults(dst);  // YCbCr at 4:2:0, no optimised tables
    jpeg_set_quality(dst, kQuality, TRUE);
    // The fast transform, as the picture library's other encodes (TurboJPEG's below quality 96).
    dst->dct_method = JDCT_IFAST;
    dst->mem->max_memory_to_use = plan->encoderMemory;
    dst->progress = &job->watch.pub;
    jpeg_start_compress(dst, TRUE);

    const int stride = plan->size.width();
    const int skipCols = crop.left() - int(xoff);
    JSAMPROW decoded[kBandRows];
    JSAMPROW encoded[kBandRows];
    for (int i = 0; i < kBandRows; ++i) {
        decoded[i] = reinterpret_cast<JSAMPROW>(plan->band + std::size_t(i) * std::size_t(stride));
        encoded[i] = decoded[i] + std::size_t(skipCols) * 4;
    }
    for (int y = 0; y < crop.height();) {
        const int n = std::min(kBandRows, crop.height() - y);
        for (int got = 0; got < n;) {
            const JDIMENSION k = jpeg_read_scanlines(src, decoded + got, JDIMENSION(n - got));
            if (k == 0)
                return detail::kJpegError;
            got += int(k);
        }
        if (plan->bDraw) {
            const int top = crop.top() + y;
            for (const QRect& b : plan->bands) {
                const int from = std::max(b.top(), top), to = std::min(b.bottom(), top + n - 1);
                for (int row = from; row <= to; ++row)
                    std::fill_n(plan->band + std::size_t(row - top) * std::size_t(stride) + (b.left() - int(xoff)),
                                b.width(), plan->pixel);
            }
        }
        for (int put = 0; put < n;)
            put += int(jpeg_write_scanlines(dst, encoded + put, JDIMENSION(n - put)));
        y += n;
        if (!detail::CWorkSteps::Step(*wait))
            return detail::kJpegStopped;
    }
    jpeg_finish_compress(dst);
    jpeg_abort_decompress(src);
    *outLen = job->dest.capacity - job->dest.pub.free_in_buffer;
    return 0;
}

// Takes what a run of the plan allocates from the budget under the wait, allocates its band and
// output (outShare bytes) and runs it; out gets the picture. The result's work is Done, Refused
// (outFull set when only the output's share was too small) or Stopped.
CaptureWork Stream(CStreamPlan plan, const detail::CJpegFrame& frame, long long outShare, CDecodeWait& wait,
                   QByteArray& out, bool* outFull)
{
    *outFull = false;
    const long long decoder = detail::JpegDecoderBytes(frame);
    const long long encoder = detail::JpegEncoderBytes(plan.crop.width());
    const long long band = detail::PictureBytes(plan.size.width(), kBandRows, 32);
    const long long need = decoder + encoder + band + outShare;
    if (band < 0 || outShare <= 0 || !detail::Allowed(need)
        || outShare > static_cast<long long>(std::numeric_limits<std::size_t>::max() / 2))
        return CaptureWork::Refused;
    detail::CDecodeTake take;
    if (!take.Take(need, &wait))
        return CaptureWork::Stopped;
    std::vector<QRgb> rows;
    try {
        rows.resize(std::size_t(plan.size.width()) * kBandRows);
        // Not filled: only what the encoder writes is touched.
        out = QByteArray(qsizetype(outShare), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        out.clear();
        return CaptureWork::Refused;
    }
    plan.band = rows.data();
    plan.out = reinterpret_cast<unsigned char*>(out.data());
    plan.outCapacity = out.size();
    plan.decoderMemory = long(decoder);
    plan.encoderMemory = long(encoder);
    std::size_t len = 0;
    int end = 0;
    {
        CStreamJob job;
        end = RunStream(&job, &plan, &wait, &len);
    }
    if (end != 0) {
        out.clear();
        *outFull = end == detail::kJpegOutputFull;
        return end == detail::kJpegStopped ? CaptureWork::Stopped : CaptureWork::Refused;
    }
    out.truncate(qsizetype(len));
    return CaptureWork::Done;
}

// Runs the plan with the output's first share, and once more with the largest when that was too
// small (all of the first run's bytes given back before the second takes its own).
CaptureWork StreamWithShares(const CStreamPlan& plan, const detail::CJpegFrame& frame, CDecodeWait& wait,
                             QByteArray& out)
{
    const long long most = detail::JpegOutputBound(plan.crop.width(), plan.crop.height());
    if (most <= 0)
        return CaptureWork::Refused;
    const long long plain = static_cast<long long>(plan.crop.width()) * plan.crop.height() / kPixelsPerPlainByte;
    const long long first =
        std::min(most, std::max(2 * plain + kHeaderBytes, static_cast<long long>(plan.len) * kOutputPerInput));
    bool bFull = false;
    const CaptureWork work = Stream(plan, frame, first, wait, out, &bFull);
    if (!bFull || first == most)
        return work;
    return Stream(plan, frame, most, wait, out, &bFull);
}

// What the capture work finds out from the bytes before any work: whether they are a JPEG the
// work takes, its size and frame; Done when the work may go on (Stopped once the wait ended).
CCaptureResult Examine(const void* data, std::size_t len, detail::CJpegFrame& frame, const CDecodeWait& wait)
{
    CCaptureResult r;
    const auto* p = static_cast<const unsigned char*>(data);
    r.bJpeg = IsJpeg(data, len);
    if (!r.bJpeg || len > std::numeric_limits<unsigned long>::max() || !detail::ReadJpegFrame(p, len, frame))
        return r;
    r.size = QSize(frame.width, frame.height);
    // Refused: larger than any camera's picture, claiming more blocks than the bytes hold (each
    // takes at least a bit) or more scans than any encoder writes, CMYK (four components).
    if (!PictureSizeAllowed(frame.width, frame.height) || !detail::JpegWorkAllowed(frame, len)
        || (frame.components != 1 && frame.components != 3))
        return r;
    r.work = wait.IsEnded() ? CaptureWork::Stopped : CaptureWork::Done;
    return r;
}

// What the block work allocates: the scan's bytes, the places of its stuffed bytes, the spliced
// MCUs and the picture written again.
long long BlockWorkBytes(const unsigned char* p, std::size_t len)
{
    long long ff = 0;
    for (const unsigned char* at = p; (at = static_cast<const unsigned char*>(std::memchr(at, 0xFF, len - std::size_t(at - p))));
         ++at)
        ++ff;
    return 4 * static_cast<long long>(len) + 2 * ff * long(sizeof(std::size_t)) + 64 * 1024;
}

} // namespace

CCaptureResult CutCaptureFace(const void* data, std::size_t len, const CaptureArea& area, CDecodeWait& wait,
                              QByteArray& out)
{
    out.clear();
    detail::CJpegFrame frame;
    CCaptureResult r = Examine(data, len, frame, wait);
    if (r.work != CaptureWork::Done)
        return r;
    const QRect cut = ClampRect(area(r.size), r.size);
    if (cut.isEmpty()) {
        r.work = CaptureWork::Nothing;
        return r;
    }
    CStreamPlan plan;
    plan.data = static_cast<const unsigned char*>(data);
    plan.len = len;
    plan.size = r.size;
    plan.crop = cut;
    r.work = StreamWithShares(plan, frame, wait, out);
    return r;
}

CCaptureResult BoxCapture(const void* data, std::size_t len, const CaptureArea& box, const QColor& color,
                          int penWidth, CDecodeWait& wait, QByteArray& out)
{
    out.clear();
    detail::CJpegFrame frame;
    CCaptureResult r = Examine(data, len, frame, wait);
    if (r.work != CaptureWork::Done)
        return r;
    const QRect rect = box(r.size);
    const auto* p = static_cast<const unsigned char*>(data);
    // The box in the picture's blocks where that work takes it; else the picture decoded and
    // encoded again.
    const long long blockWork = BlockWorkBytes(p, len);
    if (detail::Allowed(blockWork)) {
        detail::CDecodeTake take;
        if (!take.Take(blockWork, &wait)) {
            r.work = CaptureWork::Stopped;
            return r;
        }
        std::vector<unsigned char> blocks;
        if (DrawRectInJpeg(data, len, rect, color, penWidth, blocks) == JpegBlockResult::Done) {
            out = QByteArray(reinterpret_cast<const char*>(blocks.data()), qsizetype(blocks.size()));
            return r;
        }
    }
    out.clear();
    CStreamPlan plan;
    plan.data = p;
    plan.len = len;
    plan.size = r.size;
    plan.crop = QRect(QPoint(0, 0), r.size);
    plan.bands = RectOutline(rect, r.size, penWidth);
    plan.bDraw = !plan.bands[0].isEmpty();
    plan.pixel = color.rgb() | 0xFF000000u;
    r.work = StreamWithShares(plan, frame, wait, out);
    return r;
}

} // namespace vpic
