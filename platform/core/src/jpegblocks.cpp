// JPEG pictures worked on in the compressed domain (libjpeg's coefficient interface) and decoded
// in part (its scanline cropping and skipping).
//
// libjpeg reports errors by calling error_exit, which must not return: it jumps back (longjmp) to
// the function that started the work. Those functions keep every C++ object with a destructor
// outside the stretch between their setjmp and the libjpeg calls, and no C++ frame with such an
// object lies between them and libjpeg.
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

namespace vpic {

std::array<QRect, 4> RectOutline(const QRect& rect, const QSize& size, int penWidth)
{
    std::array<QRect, 4> bands{};
    const QRect r = ClampRect(rect, size);
    if (r.isEmpty())
        return bands;
    if (penWidth < 1)
        penWidth = 1;
    // The outline lies inside the rectangle.
    const int w = qMin(penWidth, qMin(r.width(), r.height()) / 2 + 1);
    bands[0] = QRect(r.left(), r.top(), r.width(), w);
    bands[1] = QRect(r.left(), r.bottom() - w + 1, r.width(), w);
    bands[2] = QRect(r.left(), r.top(), w, r.height());
    bands[3] = QRect(r.right() - w + 1, r.top(), w, r.height());
    return bands;
}

namespace {

// ---- libjpeg plumbing ------------------------------------------------------------------------

struct CJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<CJpegError*>(cinfo->err)->jump, 1);
}

// Warnings (a truncated picture, extra bytes) are not printed; the picture is taken as a whole
// decode would take it.
void OutputMessage(j_common_ptr) {}

void InitError(CJpegError& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = &ErrorExit;
    err.pub.output_message = &OutputMessage;
}

// A destination that writes into a vector, grown as needed.
struct CVectorDest {
    jpeg_destination_mgr pub;
    std::vector<unsigned char>* out;
};

bool GrowTo(std::vector<unsigned char>& v, std::size_t n)
{
    try {
        v.resize(n);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void InitDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<CVectorDest*>(cinfo->dest);
    if (d->out->size() < 4096 && !GrowTo(*d->out, 4096))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    d->pub.next_output_byte = d->out->data();
    d->pub.free_in_buffer = d->out->size();
}

boolean EmptyDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<CVectorDest*>(cinfo->dest);
    // Called when the whole buffer is full, whatever free_in_buffer says.
    const std::size_t used = d->out->size();
    if (!GrowTo(*d->out, used * 2))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    d->pub.next_output_byte = d->out->data() + used;
    d->pub.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void TermDest(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<CVectorDest*>(cinfo->dest);
    d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

// A decompressor and, for rewrites, a compressor; both destroyed with the object, on every road.
struct CJpegJob {
    CJpegError err;
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    CVectorDest dest;
    bool srcMade = false;
    bool dstMade = false;

    CJpegJob()
    {
        std::memset(&src, 0, sizeof src);
        std::memset(&dst, 0, sizeof dst);
        // One error manager for both: any error comes back to the one jump point.
        InitError(err);
        src.err = &err.pub;
        dst.err = &err.pub;
    }
    ~CJpegJob()
    {
        if (dstMade)
            jpeg_destroy_compress(&dst);
        if (srcMade)
            jpeg_destroy_decompress(&src);
    }
    CJpegJob(const CJpegJob&) = delete;
    CJpegJob& operator=(const CJpegJob&) = delete;
};

// ---- 8 x 8 transforms ------------------------------------------------------------------------

// The orthonormal 8-point DCT matrix: m[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16). JPEG's forward
// transform is F = M s M^T and its inverse s = M^T F M.
struct CDctMatrix {
    float m[8][8];
    CDctMatrix()
    {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                m[u][x] = float((u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * M_PI / 16.0));
    }
};

const CDctMatrix& Dct()
{
    static const CDctMatrix matrix;
    return matrix;
}

// Coefficients (natural order, dequantised) to samples around 0.
void InverseDct(const float coef[64], float samples[64])
{
    const auto& m = Dct().m;
    float tmp[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            float s = 0;
            for (int u = 0; u < 8; ++u)
                s += coef[v * 8 + u] * m[u][x];
            tmp[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float s = 0;
            for (int v = 0; v < 8; ++v)
                s += m[v][y] * tmp[v * 8 + x];
            samples[y * 8 + x] = s;
        }
}

void ForwardDct(const float samples[64], float coef[64])
{
    const auto& m = Dct().m;
    float tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int x = 0; x < 8; ++x)
                s += samples[y * 8 + x] * m[u][x];
            tmp[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int y = 0; y < 8; ++y)
                s += m[v][y] * tmp[y * 8 + u];
            coef[v * 8 + u] = s;
        }
}

// Draws into one block: its samples blended toward value by the outline's cover of each sample
// (0..1, cover[64]), the block's coefficients transformed and quantised again.
void DrawIntoBlock(JCOEF* block, const UINT16* quant, const float cover[64], float value)
{
    float coef[64];
    float samples[64];
    for (int i = 0; i < 64; ++i)
        coef[i] = float(block[i]) * float(quant[i]);
    InverseDct(coef, samples);
    const float level = value - 128.0f; // samples are around 0
    for (int i = 0; i < 64; ++i)
        samples[i] += cover[i] * (level - samples[i]);
    ForwardDct(samples, coef);
    for (int i = 0; i < 64; ++i) {
        // Baseline limits: DC within 11 bits of difference, AC magnitudes within 10 bits.
        const float q = std::nearbyint(coef[i] / float(quant[i]));
        block[i] = JCOEF(std::clamp(q, i == 0 ? -1024.0f : -1023.0f, 1023.0f));
    }
}

// Whether the picture is one the block rewrite handles (see the header).
bool BlockRewriteHandles(const jpeg_decompress_struct& src)
{
    if (src.progressive_mode || src.arith_code || src.data_precision != 8)
        return false;
    if (src.num_components != 3 || src.jpeg_color_space != JCS_YCbCr)
        return false;
    const jpeg_component_info* c = src.comp_info;
    if (c[0].h_samp_factor < 1 || c[0].h_samp_factor > 2 || c[0].v_samp_factor < 1 || c[0].v_samp_factor > 2)
        return false;
    for (int i = 1; i < 3; ++i)
        if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1)
            return false;
    for (int i = 0; i < 3; ++i)
        if (!c[i].quant_table && (c[i].quant_tbl_no < 0 || c[i].quant_tbl_no >= NUM_QUANT_TBLS
                                  || !src.quant_tbl_ptrs[c[i].quant_tbl_no]))
            return false;
    return true;
}

const JQUANT_TBL* QuantTable(const jpeg_decompress_struct& src, int ci)
{
    const jpeg_component_info& c = src.comp_info[ci];
    return c.quant_table ? c.quant_table : src.quant_tbl_ptrs[c.quant_tbl_no];
}

// The outline in the picture's blocks: which MCUs it touches, and per pixel of an MCU whether the
// outline covers it.
struct COutlineCover {
    std::array<QRect, 4> bands;
    int width = 0, height = 0;   // picture
    int mcuW = 0, mcuH = 0;      // pixels of an MCU
    int mcusAcross = 0, mcusDown = 0;
    std::vector<unsigned char> touched; // per MCU

    bool Covered(int x, int y) const
    {
        // Pixels beyond the picture's edge are encoded as copies of the edge's pixels.
        x = std::min(x, width - 1);
        y = std::min(y, height - 1);
        for (const QRect& b : bands)
            if (b.contains(x, y))
                return true;
        return false;
    }

    void MarkTouched()
    {
        touched.assign(std::size_t(mcusAcross) * std::size_t(mcusDown), 0);
        for (const QRect& b : bands) {
            if (b.isEmpty())
                continue;
            for (int my = b.top() / mcuH; my <= b.bottom() / mcuH && my < mcusDown; ++my)
                for (int mx = b.left() / mcuW; mx <= b.right() / mcuW && mx < mcusAcross; ++mx)
                    touched[std::size_t(my) * std::size_t(mcusAcross) + std::size_t(mx)] = 1;
        }
    }
};

// The colour in the picture's components (JFIF's YCbCr).
void ColourToYCbCr(const QColor& color, float out[3])
{
    const float r = float(color.red()), g = float(color.green()), b = float(color.blue());
    out[0] = 0.299f * r + 0.587f * g + 0.114f * b;
    out[1] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f;
    out[2] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f;
}

// Draws the outline into the coefficients of one MCU: every block of every component with a
// sample the outline covers. Blocks it does not cover keep their coefficients.
void DrawIntoMcu(jpeg_decompress_struct& src, jvirt_barray_ptr* coefs, const COutlineCover& cover, int mx, int my,
                 const float colour[3])
{
    const int hMax = src.comp_info[0].h_samp_factor;
    const int vMax = src.comp_info[0].v_samp_factor;
    // Cover of the MCU's pixels, at most 16 x 16.
    unsigned char pixel[16][16];
    const int x0 = mx * cover.mcuW, y0 = my * cover.mcuH;
    for (int j = 0; j < cover.mcuH; ++j)
        for (int i = 0; i < cover.mcuW; ++i)
            pixel[j][i] = cover.Covered(x0 + i, y0 + j) ? 1 : 0;
    for (int ci = 0; ci < 3; ++ci) {
        jpeg_component_info& comp = src.comp_info[ci];
        const int hc = comp.h_samp_factor, vc = comp.v_samp_factor;
        const int sx = hMax / hc, sy = vMax / vc; // pixels per sample
        const float perSample = 1.0f / float(sx * sy);
        JBLOCKARRAY rows = (*src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&src), coefs[ci],
                                                          JDIMENSION(my * vc), JDIMENSION(vc), TRUE);
        const UINT16* quant = QuantTable(src, ci)->quantval;
        for (int l = 0; l < vc; ++l)
            for (int k = 0; k < hc; ++k) {
                float cov[64];
                bool any = false;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        int n = 0;
                        for (int dy = 0; dy < sy; ++dy)
                            for (int dx = 0; dx < sx; ++dx)
                                n += pixel[(l * 8 + v) * sy + dy][(k * 8 + u) * sx + dx];
                        cov[v * 8 + u] = float(n) * perSample;
                        any = any || n != 0;
                    }
                if (any)
                    DrawIntoBlock(rows[l][mx * hc + k], quant, cov, colour[ci]);
            }
    }
}

// Copies the markers the decompressor kept, leaving out the two the compressor writes itself.
void CopyMarkers(jpeg_decompress_struct& src, jpeg_compress_struct& dst)
{
    for (jpeg_saved_marker_ptr m = src.marker_list; m; m = m->next) {
        const auto* d = m->data;
        if (dst.write_JFIF_header && m->marker == JPEG_APP0 && m->data_length >= 5 && d[0] == 'J' && d[1] == 'F'
            && d[2] == 'I' && d[3] == 'F' && d[4] == 0)
            continue;
        if (dst.write_Adobe_marker && m->marker == JPEG_APP0 + 14 && m->data_length >= 5 && d[0] == 'A'
            && d[1] == 'd' && d[2] == 'o' && d[3] == 'b' && d[4] == 'e')
            continue;
        jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
    }
}

} // namespace

JpegBlockResult DrawRectInJpeg(const void* data, std::size_t len, const QRect& rect, const QColor& color,
                               int penWidth, std::vector<unsigned char>& out)
{
    if (!IsJpeg(data, len) || len > std::numeric_limits<unsigned long>::max())
        return JpegBlockResult::NotHandled;
    CJpegJob job;
    COutlineCover cover;
    float colour[3];
    ColourToYCbCr(color, colour);
    // Made before the jump point: the vector's memory for the cover is taken here.
    cover.touched.reserve(std::size_t(1) << 14);
    if (setjmp(job.err.jump))
        return JpegBlockResult::NotHandled;

    jpeg_create_decompress(&job.src);
    job.srcMade = true;
    jpeg_mem_src(&job.src, static_cast<const unsigned char*>(data), static_cast<unsigned long>(len));
    jpeg_save_markers(&job.src, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&job.src, JPEG_APP0 + m, 0xFFFF);
    if (jpeg_read_header(&job.src, TRUE) != JPEG_HEADER_OK || !BlockRewriteHandles(job.src))
        return JpegBlockResult::NotHandled;
    jvirt_barray_ptr* coefs = jpeg_read_coefficients(&job.src);
    if (!coefs || !BlockRewriteHandles(job.src))
        return JpegBlockResult::NotHandled;

    cover.width = int(job.src.image_width);
    cover.height = int(job.src.image_height);
    cover.bands = RectOutline(rect, QSize(cover.width, cover.height), penWidth);
    cover.mcuW = 8 * job.src.comp_info[0].h_samp_factor;
    cover.mcuH = 8 * job.src.comp_info[0].v_samp_factor;
    cover.mcusAcross = (cover.width + cover.mcuW - 1) / cover.mcuW;
    cover.mcusDown = (cover.height + cover.mcuH - 1) / cover.mcuH;
    if (std::size_t(cover.mcusAcross) * std::size_t(cover.mcusDown) > cover.touched.capacity())
        return JpegBlockResult::NotHandled; // larger than any camera's picture: decoded whole
    cover.MarkTouched();
    for (int my = 0; my < cover.mcusDown; ++my)
        for (int mx = 0; mx < cover.mcusAcross; ++mx)
            if (cover.touched[std::size_t(my) * std::size_t(cover.mcusAcross) + std::size_t(mx)])
                DrawIntoMcu(job.src, coefs, cover, mx, my, colour);

    jpeg_create_compress(&job.dst);
    job.dstMade = true;
    job.dest.pub.init_destination = &InitDest;
    job.dest.pub.empty_output_buffer = &EmptyDest;
    job.dest.pub.term_destination = &TermDest;
    job.dest.out = &out;
    out.clear();
    if (!GrowTo(out, len + len / 4 + 4096))
        return JpegBlockResult::NotHandled;
    job.dst.dest = &job.dest.pub;
    jpeg_copy_critical_parameters(&job.src, &job.dst);
    jpeg_write_coefficients(&job.dst, coefs);
    CopyMarkers(job.src, job.dst);
    jpeg_finish_compress(&job.dst);
    jpeg_finish_decompress(&job.src);
    return JpegBlockResult::Done;
}

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kPixel32 = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kPixel32 = JCS_EXT_ARGB;
#endif

} // namespace

QImage DecodeJpegArea(const void* data, std::size_t len, const QRect& rect)
{
    if (!IsJpeg(data, len) || len > std::numeric_limits<unsigned long>::max())
        return QImage();
    CJpegJob job;
    QImage image;
    if (setjmp(job.err.jump)) {
        image = QImage();
        return image;
    }
    jpeg_create_decompress(&job.src);
    job.srcMade = true;
    jpeg_mem_src(&job.src, static_cast<const unsigned char*>(data), static_cast<unsigned long>(len));
    if (jpeg_read_header(&job.src, TRUE) != JPEG_HEADER_OK)
        return QImage();
    if (job.src.jpeg_color_space == JCS_CMYK || job.src.jpeg_color_space == JCS_YCCK)
        return QImage();
    const int W = int(job.src.image_width), H = int(job.src.image_height);
    const QRect r = ClampRect(rect, QSize(W, H));
    if (r.isEmpty())
        return QImage();
    image = QImage(r.size(), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    job.src.out_color_space = kPixel32;
    jpeg_start_decompress(&job.src);
    // One column more on each side where the picture has one: the smoothing of the chroma at a
    // decoded strip's edge would otherwise see no neighbour and differ from a whole decode.
    const int left = std::max(0, r.left() - 1);
    const int right = std::min(W - 1, r.right() + 1);
    JDIMENSION xoff = JDIMENSION(left);
    JDIMENSION width = JDIMENSION(right - left + 1);
    if (width < job.src.output_width)
        jpeg_crop_scanline(&job.src, &xoff, &width);
    else
        xoff = 0;
    if (r.top() > 0 && jpeg_skip_scanlines(&job.src, JDIMENSION(r.top())) != JDIMENSION(r.top()))
        return QImage();
    JSAMPARRAY row = (*job.src.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job.src), JPOOL_IMAGE,
                                                  job.src.output_width * 4, 1);
    const int skipCols = r.left() - int(xoff);
    for (int y = 0; y < r.height(); ++y) {
        if (jpeg_read_scanlines(&job.src, row, 1) != 1)
            return QImage();
        std::memcpy(image.scanLine(y), row[0] + std::size_t(skipCols) * 4, std::size_t(r.width()) * 4);
    }
    // The rows below are not needed.
    jpeg_abort_decompress(&job.src);
    return image;
}

} // namespace vpic
