// JPEG pictures worked on in the compressed domain (the outline spliced into the Huffman-coded
// data) and decoded in part (libjpeg's scanline cropping and skipping).
//
// Both refuse a damaged picture to the whole decode rather than work on it with blocks made up:
// the splice walks through every MCU of the scan and refuses what libjpeg's decoder calls corrupt
// (a code no table has, data that ends early or goes on past the last MCU, restart markers out of
// turn); the partial decode takes libjpeg's warnings for errors.
// libjpeg's errors: jpeglib_p.h.
#include "vplat/jpegblocks.h"
#include "vplat/picture.h"
#include "jpeglib_p.h"
#include "picture_p.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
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

using detail::CJpegError;
using detail::InitError;

// A decompressor, destroyed with the object on every road.
struct CJpegJob {
    CJpegError err;
    jpeg_decompress_struct src;
    bool srcMade = false;

    CJpegJob()
    {
        std::memset(&src, 0, sizeof src);
        InitError(err);
        src.err = &err.pub;
    }
    ~CJpegJob()
    {
        if (srcMade)
            jpeg_destroy_decompress(&src);
    }
    CJpegJob(const CJpegJob&) = delete;
    CJpegJob& operator=(const CJpegJob&) = delete;
};

// ---- 8 x 8 transforms ------------------------------------------------------------------------

// The orthonormal 8-point DCT matrix: m[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16), and its
// transpose t[x][u]. JPEG's forward transform is F = M s M^T and its inverse s = M^T F M. The
// products below run along rows of 8 (the innermost loop over a row's elements), which the
// compiler turns into vector operations.
struct CDctMatrix {
    float m[8][8];
    float t[8][8];
    CDctMatrix()
    {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                m[u][x] = float((u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * M_PI / 16.0));
                t[x][u] = m[u][x];
            }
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
    float tmp[64] = {};
    // tmp = F M: row v is the sum over u of F[v][u] times row u of M.
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                tmp[v * 8 + x] += coef[v * 8 + u] * m[u][x];
    // s = M^T tmp: row y is the sum over v of M[v][y] times row v of tmp.
    for (int i = 0; i < 64; ++i)
        samples[i] = 0.0f;
    for (int y = 0; y < 8; ++y)
        for (int v = 0; v < 8; ++v)
            for (int x = 0; x < 8; ++x)
                samples[y * 8 + x] += m[v][y] * tmp[v * 8 + x];
}

void ForwardDct(const float samples[64], float coef[64])
{
    const auto& d = Dct();
    float tmp[64] = {};
    // tmp = s M^T: row y is the sum over x of s[y][x] times row x of M^T.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                tmp[y * 8 + u] += samples[y * 8 + x] * d.t[x][u];
    // F = M tmp: row v is the sum over y of M[v][y] times row y of tmp.
    for (int i = 0; i < 64; ++i)
        coef[i] = 0.0f;
    for (int v = 0; v < 8; ++v)
        for (int y = 0; y < 8; ++y)
            for (int u = 0; u < 8; ++u)
                coef[v * 8 + u] += d.m[v][y] * tmp[y * 8 + u];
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
        // Baseline limits: DC within 11 bits of difference, AC magnitudes within 10 bits; rounded
        // to the nearest step (halves away from 0).
        const float q = std::clamp(coef[i] / float(quant[i]), i == 0 ? -1024.0f : -1023.0f, 1023.0f);
        block[i] = JCOEF(q < 0.0f ? q - 0.5f : q + 0.5f);
    }
}

// Samplings handled: luma of 1 or 2 each way, the two chroma components alike, each way either as
// dense as the luma or half as dense (4:4:4, 4:2:2, 4:4:0, 4:2:0, also written with more blocks
// per MCU, as 1 x 2 for all three components).
bool SamplingHandled(int hy, int vy, int hcb, int vcb, int hcr, int vcr)
{
    if (hy < 1 || hy > 2 || vy < 1 || vy > 2 || hcb != hcr || vcb != vcr || hcb < 1 || vcb < 1)
        return false;
    if ((hcb != hy && 2 * hcb != hy) || (vcb != vy && 2 * vcb != vy))
        return false;
    return hy * vy + 2 * hcb * vcb <= 10; // the most blocks an MCU may have
}

// The outline in the picture's blocks: which MCUs it touches, and per row of an MCU the pixels the
// outline covers.
struct COutlineCover {
    std::array<QRect, 4> bands;
    int width = 0, height = 0;   // picture
    int mcuW = 0, mcuH = 0;      // pixels of an MCU
    int mcusAcross = 0, mcusDown = 0;
    std::vector<int> touched; // MCUs the outline touches, by index in raster order, ascending

    // Sets row[i] to 1 for each of the n pixels from (x0, y) on that the outline covers (the
    // bands lie inside the picture: none past its edges).
    void CoverRow(int x0, int y, int n, unsigned char* row) const
    {
        for (const QRect& b : bands) {
            if (b.isEmpty() || y < b.top() || y > b.bottom())
                continue;
            const int from = std::max(b.left(), x0);
            const int to = std::min(b.right(), x0 + n - 1);
            if (from <= to)
                std::memset(row + (from - x0), 1, std::size_t(to - from + 1));
        }
    }

    void MarkTouched()
    {
        touched.clear();
        for (const QRect& b : bands) {
            if (b.isEmpty())
                continue;
            for (int my = b.top() / mcuH; my <= b.bottom() / mcuH && my < mcusDown; ++my)
                for (int mx = b.left() / mcuW; mx <= b.right() / mcuW && mx < mcusAcross; ++mx)
                    touched.push_back(my * mcusAcross + mx);
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    }
};

// Whether a picture claims more blocks than its bytes can hold: every block takes at least two
// bits (a DC code and an end code). Such a picture is cut short; the whole decode takes it.
bool PastItsData(long long nMcus, int nBlocksPerMcu, std::size_t nBytes)
{
    return nMcus * nBlocksPerMcu > static_cast<long long>(nBytes) * 4;
}

// The colour in the picture's components (JFIF's YCbCr).
void ColourToYCbCr(const QColor& color, float out[3])
{
    const float r = float(color.red()), g = float(color.green()), b = float(color.blue());
    out[0] = 0.299f * r + 0.587f * g + 0.114f * b;
    out[1] = -0.168736f * r - 0.331264f * g + 0.5f * b + 128.0f;
    out[2] = 0.5f * r - 0.418688f * g - 0.081312f * b + 128.0f;
}

// The cover of a block's samples, each sample SX x SY pixels of the MCU's cover (pixel), the
// block's first at (px0, py0), all inside the picture.
template <int SX, int SY>
void BlockCover(const unsigned char (*pixel)[16], int px0, int py0, float cov[64])
{
    constexpr float kPerSample = 1.0f / float(SX * SY);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            int n = 0;
            for (int dy = 0; dy < SY; ++dy)
                for (int dx = 0; dx < SX; ++dx)
                    n += pixel[py0 + v * SY + dy][px0 + u * SX + dx];
            cov[v * 8 + u] = float(n) * kPerSample;
        }
}

// The outline's cover of each block of one MCU that it covers at all: each(ci, k, l, cover) for
// block k across and l down of component ci, cover[64] the share of each sample the outline
// covers (0..1). hSamp and vSamp: the components' sampling (the first component's is the MCU's).
// The rows and columns of an MCU past the picture's edges are padding no decoder shows: they are
// not drawn on. A sample is covered by the share of its pixels inside the picture that the outline
// covers, so a chroma sample on the edge takes the colour as fully as one inside.
template <class Each>
void ForEachCoveredBlock(const int hSamp[3], const int vSamp[3], const COutlineCover& cover, int mx, int my,
                         Each&& each)
{
    const int hMax = hSamp[0];
    const int vMax = vSamp[0];
    // Cover of the MCU's pixels, at most 16 x 16; the MCU's pixels inside the picture.
    unsigned char pixel[16][16] = {};
    const int x0 = mx * cover.mcuW, y0 = my * cover.mcuH;
    const int insideW = std::min(cover.mcuW, cover.width - x0), insideH = std::min(cover.mcuH, cover.height - y0);
    for (int j = 0; j < insideH; ++j)
        cover.CoverRow(x0, y0 + j, insideW, pixel[j]);
    for (int ci = 0; ci < 3; ++ci) {
        const int hc = hSamp[ci], vc = vSamp[ci];
        const int sx = hMax / hc, sy = vMax / vc; // pixels per sample
        for (int l = 0; l < vc; ++l)
            for (int k = 0; k < hc; ++k) {
                // The block's pixels inside the picture; none covered: it stays as it is.
                const QRect area = QRect(x0 + k * 8 * sx, y0 + l * 8 * sy, 8 * sx, 8 * sy)
                    & QRect(x0, y0, insideW, insideH);
                bool any = false;
                for (const QRect& b : cover.bands)
                    any = any || (!b.isEmpty() && b.intersects(area));
                if (!any)
                    continue;
                float cov[64];
                const int px0 = k * 8 * sx, py0 = l * 8 * sy;
                if (px0 + 8 * sx <= insideW && py0 + 8 * sy <= insideH) {
                    // All of the block's pixels inside the picture (the usual case).
                    if (sx == 1 && sy == 1)
                        BlockCover<1, 1>(pixel, px0, py0, cov);
                    else if (sx == 2 && sy == 1)
                        BlockCover<2, 1>(pixel, px0, py0, cov);
                    else if (sx == 1)
                        BlockCover<1, 2>(pixel, px0, py0, cov);
                    else
                        BlockCover<2, 2>(pixel, px0, py0, cov);
                } else {
                    for (int v = 0; v < 8; ++v)
                        for (int u = 0; u < 8; ++u) {
                            const int px = px0 + u * sx, py = py0 + v * sy;
                            int n = 0, inside = 0;
                            for (int dy = 0; dy < sy && py + dy < insideH; ++dy)
                                for (int dx = 0; dx < sx && px + dx < insideW; ++dx) {
                                    n += pixel[py + dy][px + dx];
                                    ++inside;
                                }
                            cov[v * 8 + u] = inside ? float(n) / float(inside) : 0.0f;
                        }
                }
                each(ci, k, l, cov);
            }
    }
}

// Draws the outline into the coefficients of one MCU: every block of every component with a
// sample the outline covers (ForEachCoveredBlock); blocks it does not cover keep their
// coefficients. block(ci, k, l) gives block k across and l down of component ci in the MCU;
// quant[ci] its quantisation table (natural order).
template <class BlockOf>
void DrawIntoMcuBlocks(const int hSamp[3], const int vSamp[3], const UINT16* const quant[3], BlockOf&& block,
                       const COutlineCover& cover, int mx, int my, const float colour[3])
{
    ForEachCoveredBlock(hSamp, vSamp, cover, mx, my, [&](int ci, int k, int l, const float* cov) {
        DrawIntoBlock(block(ci, k, l), quant[ci], cov, colour[ci]);
    });
}

// ---- the outline spliced into the entropy-coded data -------------------------------------------
//
// A baseline picture with one interleaved scan (what capture cameras send) is not passed through
// libjpeg: its Huffman-coded data is walked through code by code, without storing the
// coefficients of MCUs that stay. Each touched MCU is decoded, drawn into and coded again with the
// picture's own Huffman tables, and so is the MCU after each run of touched ones (its DC
// differences refer to the changed blocks); every other MCU's bits, and all after the MCU after
// the last touched one, are copied bit for bit. Where the coded MCUs leave the copied bits at
// another place in their bytes, the last one coded gets runs of 16 zeros before the end of some
// of its blocks (they decode to nothing: a decoder moves 16 positions on and then reads the end
// of the block), so that the rest is copied byte by byte; where the blocks leave no room, it is
// copied shifted. With restart markers, each interval the outline touches is spliced so on its own
// (its DC predictions start at 0) and padded to its byte, and every other interval is copied as it
// is. The rows and columns of the last MCUs past the picture's edges are not drawn on: no decoder
// shows them, and drawn, they would take values the tables may not code.
//
// Tables made for a picture hold only the codes its blocks use: a drawn block's value they do not
// code is moved to the nearest one they do (the DC so that its differences to the blocks before
// and after it code too). Whether they code the outline at all is judged from the tables before
// the walk. Values beyond a baseline picture's range refuse the picture.

// Zigzag position to natural (row-major) position.
constexpr unsigned char kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    // positions past the end, for runs that overshoot in a corrupt block (never written)
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

constexpr int kFastBits = 11;
constexpr int kSkipBits = 13;
static_assert(4 * kSkipBits <= 56, "four skip look-ups must fit in the bits a refill leaves at hand");
// What a baseline picture of 8-bit samples holds: DC differences of up to 11 bits, AC values of up
// to 10. A camera's own tables may code more; such a picture is refused (see DecodeBlock).
constexpr int kMaxDcBits = 11;
constexpr int kMaxAcBits = 10;

struct CHuffTable {
    bool present = false;
    bool lookups = false;               // fast and skip made (BuildLookups)
    std::uint16_t fast[1 << kFastBits]; // (length << 8) | symbol; 0 for longer codes
    union {
        // For skipping AC codes, by the next kSkipBits bits: the codes with their value bits that
        // they hold whole, read one after the other (see SkipEntry); 0 when not even the first
        // fits.
        std::uint32_t skip[1 << kSkipBits];
        // For reading a DC code with its value bits, by the next kSkipBits bits: (value bits << 8)
        // | bits of both, 0 when they do not hold both.
        std::uint16_t dcSkip[1 << kSkipBits];
    };
    std::int32_t maxCode[18];           // largest code of each length, -1 when none
    std::int32_t valOffset[18];
    std::uint8_t counts[16];            // codes of each length, as the DHT gives them
    int nSymbols = 0;
    std::uint8_t values[256];
    std::uint16_t code[256];            // for coding: code and length of each symbol (0: none)
    std::uint8_t size[256];
    // For an AC table: after a run of r & 15 zeros, the largest size at or below s (1..10) that
    // has a code, and the smallest at or above s (at least 1); 0 when none.
    std::int8_t below[16][kMaxAcBits + 1];
    std::int8_t above[16][kMaxAcBits + 1];

    // From a DHT's counts of codes per length and its symbols; false when they make no code.
    // What coding and the checks of what the table codes need; the look-ups for reading come
    // with BuildLookups, once the picture is taken.
    // A table the same as the one built before (a camera sends the same tables with every
    // picture) keeps what was made for it, look-ups included.
    bool Build(const std::uint8_t dhtCounts[16], const std::uint8_t* symbols, int n)
    {
        if (lookups && nSymbols == n && std::memcmp(counts, dhtCounts, sizeof counts) == 0
            && std::memcmp(values, symbols, std::size_t(n)) == 0) {
            present = true;
            return true;
        }
        lookups = false;
        std::memset(size, 0, sizeof size);
        std::memcpy(counts, dhtCounts, sizeof counts);
        std::memcpy(values, symbols, std::size_t(n));
        nSymbols = n;
        int k = 0;
        std::int32_t c = 0;
        for (int len = 1; len <= 16; ++len) {
            const int nLen = counts[len - 1];
            valOffset[len] = k - c;
            for (int i = 0; i < nLen; ++i, ++k, ++c) {
                if (c >= (1 << len) - 1)
                    return false; // more codes than the length has (the all-ones code is not used)
                const std::uint8_t sym = symbols[k];
                code[sym] = std::uint16_t(c);
                size[sym] = std::uint8_t(len);
            }
            maxCode[len] = nLen ? c - 1 : -1;
            // The all-ones code of a length is not used: a code must stay below it.
            if (c >= (1 << len))
                return false;
            c <<= 1;
        }
        maxCode[17] = std::numeric_limits<std::int32_t>::max();
        for (int r = 0; r < 16; ++r) {
            int low = 0;
            for (int s = 0; s <= kMaxAcBits; ++s) {
                if (s > 0 && size[(r << 4) | s])
                    low = s;
                below[r][s] = std::int8_t(low);
            }
            int high = 0;
            for (int s = kMaxAcBits; s >= 0; --s) {
                if (s > 0 && size[(r << 4) | s])
                    high = s;
                above[r][s] = std::int8_t(high);
            }
        }
        present = true;
        lookups = false;
        return true;
    }

    // The look-ups for reading codes (made only for a picture the splice takes, and kept while
    // the next pictures bring the same table: they cost more than the rest of the header); the
    // skip table for an AC table, dcSkip for a DC table.
    void BuildLookups(bool ac)
    {
        if (lookups)
            return;
        std::memset(fast, 0, sizeof fast);
        if (!ac)
            std::memset(dcSkip, 0, sizeof dcSkip);
        // For an AC table, first the look-up of one code with its value bits by the next
        // kSkipBits bits, as (positions advanced << 8) | bits taken (the end of a block advances
        // 64), 0 when they do not hold it whole or its value has more than 10 bits (the slow
        // road refuses those).
        std::uint16_t one[1 << kSkipBits];
        if (ac)
            std::memset(one, 0, sizeof one);
        int k = 0;
        std::int32_t c = 0;
        for (int len = 1; len <= 16; ++len, c <<= 1)
            for (int i = 0; i < counts[len - 1]; ++i, ++k, ++c) {
                const std::uint8_t sym = values[k];
                if (len <= kFastBits) {
                    const int shift = kFastBits - len;
                    for (int j = 0; j < (1 << shift); ++j)
                        fast[(c << shift) | j] = std::uint16_t((len << 8) | sym);
                }
                const int r = sym >> 4, sz = sym & 15;
                if (!ac && len + sym <= kSkipBits && sym <= kMaxDcBits) {
                    const int shift = kSkipBits - len;
                    std::fill_n(dcSkip + (c << shift), 1 << shift, std::uint16_t((sym << 8) | (len + sym)));
                }
                if (ac && len + sz <= kSkipBits && sz <= kMaxAcBits) {
                    const int advance = sz ? r + 1 : (r == 15 ? 16 : 64);
                    const int shift = kSkipBits - len;
                    std::fill_n(one + (c << shift), 1 << shift, std::uint16_t((advance << 8) | (len + sz)));
                }
            }
        if (ac) {
            // Then as many codes as the bits hold whole, each read where the one before ends
            // (the bits past those known read as zeros, so a code is taken only when it lies
            // within them), up to the end of the block.
            constexpr int kMask = (1 << kSkipBits) - 1;
            for (int i = 0; i <= kMask; ++i) {
                const std::uint16_t first = one[i];
                if (!first) {
                    skip[i] = 0;
                    continue;
                }
                int pos = 0, all = 0;
                bool end = false;
                for (;;) {
                    const std::uint16_t e = one[(i << pos) & kMask];
                    const int bits = e & 0xFF, advance = e >> 8;
                    if (!e || bits > kSkipBits - pos)
                        break;
                    if (advance == 64) {
                        pos += bits;
                        end = true;
                        break;
                    }
                    if (all + advance > 62)
                        break;
                    all += advance;
                    pos += bits;
                }
                skip[i] = SkipEntry(first & 0xFF, first >> 8, pos, all, end);
            }
        }
        lookups = true;
    }

    // An entry of the skip table: bits 0..5 the bits of all its codes with their values, 6..12
    // the positions they advance (the end of the block not counted), 13 whether the last of them
    // ends the block; bits 16..21 the bits of its first code, 22..28 the positions that one
    // advances (64: it ends the block). All of them are taken where they end before the block's
    // last position; otherwise only the first. (The bits taken lie lowest: a shift takes them as
    // they are.)
    static std::uint32_t SkipEntry(int firstBits, int firstAdvance, int allBits, int allAdvance, bool end)
    {
        return std::uint32_t(allBits) | std::uint32_t(allAdvance) << 6 | std::uint32_t(end) << 13
            | std::uint32_t(firstBits) << 16 | std::uint32_t(firstAdvance) << 22;
    }
};

struct CSpliceComponent {
    int id = 0;
    int h = 1, v = 1;
    int tq = 0;
    int dcTable = 0, acTable = 0;
};

// What the splice needs of the picture's markers.
struct CSpliceHeader {
    int width = 0, height = 0;
    CSpliceComponent comp[3];     // in the scan's order
    UINT16 quant[4][64];          // natural order
    bool quantPresent[4] = {};
    CHuffTable dc[4], ac[4];
    int restartInterval = 0;      // MCUs; 0 without restart markers
    std::size_t scanStart = 0;    // first byte of the entropy-coded data
    std::size_t scanEnd = 0;      // the marker that ends it
};

inline int Be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

// Whether an application segment (marker 0xE0 .. 0xEF, its n bytes at seg) is one libjpeg reads
// without a warning and one that leaves the picture YCbCr: JFIF of a version it knows, Adobe with
// the YCbCr transform (0 means R, G, B; one beyond 1 is unknown, which it warns of).
bool AppSegmentTaken(int marker, const unsigned char* seg, int n)
{
    if (marker == 0xE0)
        return !(n >= 14 && std::memcmp(seg, "JFIF", 5) == 0 && seg[5] != 1 && seg[5] != 2);
    if (marker == 0xEE)
        return !(n >= 12 && std::memcmp(seg, "Adobe", 5) == 0 && seg[11] != 1);
    return true;
}

// Reads the markers up to the scan; false for anything the splice does not take, and for segments
// libjpeg refuses (lengths other than their contents, DC symbols beyond 15).
bool ParseSpliceHeader(const unsigned char* p, std::size_t len, CSpliceHeader& h)
{
    std::size_t pos = 2;
    bool frame = false;
    int frameIds[3] = {};
    int frameH[3] = {}, frameV[3] = {}, frameTq[3] = {};
    for (;;) {
        // Fill bytes before a marker are allowed.
        while (pos < len && p[pos] == 0xFF && pos + 1 < len && p[pos + 1] == 0xFF)
            ++pos;
        if (pos + 4 > len || p[pos] != 0xFF)
            return false;
        const int marker = p[pos + 1];
        const int segLen = Be16(p + pos + 2);
        if (segLen < 2 || pos + 2 + std::size_t(segLen) > len)
            return false;
        const unsigned char* seg = p + pos + 4;
        const int n = segLen - 2;
        if (marker == 0xC0 || marker == 0xC1) {
            if (frame || n < 6 || seg[0] != 8)
                return false;
            h.height = Be16(seg + 1);
            h.width = Be16(seg + 3);
            if (seg[5] != 3 || n != 6 + 9 || h.width <= 0 || h.height <= 0)
                return false;
            for (int i = 0; i < 3; ++i) {
                frameIds[i] = seg[6 + 3 * i];
                frameH[i] = seg[7 + 3 * i] >> 4;
                frameV[i] = seg[7 + 3 * i] & 15;
                frameTq[i] = seg[8 + 3 * i];
                if (frameTq[i] > 3)
                    return false;
            }
            // R, G, B component ids mean an RGB picture.
            if (!SamplingHandled(frameH[0], frameV[0], frameH[1], frameV[1], frameH[2], frameV[2]))
                return false;
            if (frameIds[0] == 'R' && frameIds[1] == 'G' && frameIds[2] == 'B')
                return false;
            frame = true;
        } else if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) {
            return false; // progressive, lossless, arithmetic-coded
        } else if (marker == 0xC4) {
            int i = 0;
            while (i < n) {
                if (i + 17 > n)
                    return false;
                const int tc = seg[i] >> 4, th = seg[i] & 15;
                if (tc > 1 || th > 3)
                    return false;
                int total = 0;
                for (int j = 0; j < 16; ++j)
                    total += seg[i + 1 + j];
                if (total > 256 || i + 17 + total > n)
                    return false;
                // A DC table's symbols are sizes of at most 15 bits: libjpeg refuses the picture
                // for any other.
                for (int j = 0; tc == 0 && j < total; ++j)
                    if (seg[i + 17 + j] > 15)
                        return false;
                CHuffTable& t = tc == 0 ? h.dc[th] : h.ac[th];
                if (!t.Build(seg + i + 1, seg + i + 17, total))
                    return false;
                i += 17 + total;
            }
        } else if (marker == 0xDB) {
            int i = 0;
            while (i < n) {
                const int pq = seg[i] >> 4, tq = seg[i] & 15;
                if (pq > 1 || tq > 3 || i + 1 + 64 * (pq + 1) > n)
                    return false;
                for (int k = 0; k < 64; ++k) {
                    const int q = pq ? Be16(seg + i + 1 + 2 * k) : seg[i + 1 + k];
                    if (q == 0)
                        return false;
                    h.quant[tq][kNatural[k]] = UINT16(q);
                }
                h.quantPresent[tq] = true;
                i += 1 + 64 * (pq + 1);
            }
        } else if (marker == 0xDD) {
            if (n != 2)
                return false;
            h.restartInterval = Be16(seg);
        } else if (marker == 0xE0 || marker == 0xEE) {
            if (!AppSegmentTaken(marker, seg, n))
                return false;
        } else if (marker == 0xDA) {
            if (!frame || n != 1 + 6 + 3 || seg[0] != 3)
                return false;
            for (int i = 0; i < 3; ++i) {
                const int id = seg[1 + 2 * i];
                int f = 0;
                while (f < 3 && frameIds[f] != id)
                    ++f;
                if (f == 3)
                    return false;
                // The scan must take the components in the frame's order (the MCU's block order).
                if (f != i)
                    return false;
                CSpliceComponent& c = h.comp[i];
                c.id = id;
                c.h = frameH[f];
                c.v = frameV[f];
                c.tq = frameTq[f];
                c.dcTable = seg[2 + 2 * i] >> 4;
                c.acTable = seg[2 + 2 * i] & 15;
                if (c.dcTable > 3 || c.acTable > 3 || !h.dc[c.dcTable].present || !h.ac[c.acTable].present
                    || !h.quantPresent[c.tq])
                    return false;
            }
            if (seg[7] != 0 || seg[8] != 63 || seg[9] != 0)
                return false;
            h.scanStart = pos + 2 + std::size_t(segLen);
            return true;
        } else if (!(marker >= 0xE0 && marker <= 0xEF) && marker != 0xFE && marker != 0xDC) {
            // Besides the segments above, only application segments, comments and a line count
            // may come before the scan: libjpeg refuses a picture with a marker it does not know,
            // and a start or end of picture or a restart marker here is damage.
            return false;
        }
        pos += 2 + std::size_t(segLen);
    }
}

// Whether what follows the scan, from its first marker on (pos: the marker's second byte), is
// what libjpeg reads there without a warning: comments and application segments, each marker
// after fill bytes or none, then the end of the picture. Anything else (other markers, bytes
// between segments, a segment past the end) refuses the picture.
bool EndsCleanly(const unsigned char* p, std::size_t len, std::size_t pos)
{
    for (;;) {
        const int marker = p[pos];
        if (marker == 0xD9)
            return true;
        if (!(marker >= 0xE0 && marker <= 0xEF) && marker != 0xFE)
            return false;
        if (pos + 3 > len)
            return false;
        const std::size_t segLen = std::size_t(Be16(p + pos + 1));
        if (segLen < 2 || pos + 1 + segLen > len || !AppSegmentTaken(marker, p + pos + 3, int(segLen) - 2))
            return false;
        pos += 1 + segLen;
        if (pos >= len || p[pos] != 0xFF)
            return false;
        while (pos < len && p[pos] == 0xFF)
            ++pos;
        if (pos >= len)
            return false;
    }
}

// Zero bytes after the unstuffed scan: whole words are read at any bit, and an MCU is checked
// against the end of its data once it is read, by then at most ten blocks of 64 codes with their
// bits (27 at most each) further on.
constexpr std::size_t kReadPadding = 4096;

// A restart interval of the scan: where it begins and ends in the unstuffed data and in the
// picture's bytes (up to the marker after it).
struct CInterval {
    std::size_t begin = 0, end = 0;
    std::size_t stuffedBegin = 0, stuffedEnd = 0;
};

// The scan's data without its stuffed zero bytes, padded with kReadPadding zero bytes,
// its restart intervals (one without restart markers) and where its 0xFF bytes lie in it (ffAt,
// ascending: each was followed by a stuffed zero byte in the picture). False when the bytes end before the
// marker that ends the scan, when a restart marker comes out of turn or in a picture without a
// restart interval (libjpeg's decoder calls all of these corrupt data), for fill bytes before a
// stuffed zero byte, and when another marker than the picture's end ends the scan.
bool Unstuff(const unsigned char* p, std::size_t len, CSpliceHeader& h, std::vector<unsigned char>& out,
             std::vector<CInterval>& intervals, std::vector<std::size_t>& ffAt)
{
    out.clear();
    intervals.clear();
    ffAt.clear();
    out.reserve(len - h.scanStart + kReadPadding);
    std::size_t pos = h.scanStart;
    CInterval cur;
    cur.stuffedBegin = pos;
    for (;;) {
        const void* ff = std::memchr(p + pos, 0xFF, len - pos);
        if (!ff)
            return false;
        const std::size_t at = std::size_t(static_cast<const unsigned char*>(ff) - p);
        out.insert(out.end(), p + pos, p + at);
        std::size_t next = at + 1;
        while (next < len && p[next] == 0xFF)
            ++next;
        if (next >= len)
            return false;
        if (p[next] == 0x00) {
            // Fill bytes may come before a marker only: libjpeg's fast decoder reads 0xFF 0xFF
            // 0x00 otherwise than its careful one.
            if (next != at + 1)
                return false;
            ffAt.push_back(out.size());
            out.push_back(0xFF);
            pos = next + 1;
            continue;
        }
        cur.end = out.size();
        cur.stuffedEnd = at;
        intervals.push_back(cur);
        if (p[next] >= 0xD0 && p[next] <= 0xD7) {
            if (h.restartInterval == 0 || p[next] != 0xD0 + (intervals.size() - 1) % 8)
                return false;
            pos = next + 1;
            cur = CInterval();
            cur.begin = out.size();
            cur.stuffedBegin = pos;
            continue;
        }
        // The scan ends at the end of the picture, or at comments and application segments
        // before it, which libjpeg reads there.
        if (!EndsCleanly(p, len, next))
            return false;
        h.scanEnd = at;
        break;
    }
    out.resize(out.size() + kReadPadding, 0);
    return true;
}

// Reads bits of the unstuffed scan at any bit position.
struct CBitSource {
    const unsigned char* data;
    std::uint64_t Peek(std::uint64_t bit) const
    {
        std::uint64_t w;
        std::memcpy(&w, data + (bit >> 3), 8);
        w = __builtin_bswap64(w);
        return w << (bit & 7);
    }
};

inline int Extend(int value, int bits) { return value < (1 << (bits - 1)) ? value - (1 << bits) + 1 : value; }

// Decodes one symbol of the table at the top of bits; its length in len, -1 when no code fits.
inline int DecodeSymbol(const CHuffTable& t, std::uint64_t bits, int& len)
{
    const std::uint16_t e = t.fast[bits >> (64 - kFastBits)];
    if (e) {
        len = e >> 8;
        return e & 0xFF;
    }
    for (int l = kFastBits + 1; l <= 16; ++l) {
        const std::int32_t c = std::int32_t(bits >> (64 - l));
        if (c <= t.maxCode[l]) {
            len = l;
            return t.values[c + t.valOffset[l]];
        }
    }
    return -1;
}

// Reads the unstuffed scan code by code, with at least 56 bits at hand after each Refill.
struct CBitReader {
    const unsigned char* data;
    const unsigned char* next; // the first byte not yet counted in n
    std::uint64_t buf = 0;     // the bits at hand, first bit at the top
    int n = 0;

    explicit CBitReader(const unsigned char* d) : data(d), next(d) {}
    // Tops the bits at hand up with whole bytes, without a branch: a word is read at next and laid
    // under the n bits at hand. The bits below the bytes counted are the data's next bits too, so
    // laying the next word over them again changes nothing.
    void Refill()
    {
        std::uint64_t w;
        std::memcpy(&w, next, 8);
        buf |= __builtin_bswap64(w) >> n;
        next += (63 - n) >> 3;
        n |= 56;
    }
    void Skip(int k)
    {
        buf <<= k;
        n -= k;
    }
    std::uint64_t Pos() const { return std::uint64_t(next - data) * 8 - std::uint64_t(n); }
};

// Walks over one block, keeping only the DC (with keepDc; otherwise nothing). False as for
// DecodeBlock.
template <bool keepDc = true>
[[gnu::always_inline]] inline bool SkipBlock(CBitReader& in, const CHuffTable& dc, const CHuffTable& ac, int& pred)
{
    in.Refill();
    int len = 0;
    if (const std::uint16_t d = dc.dcSkip[in.buf >> (64 - kSkipBits)]) {
        const int s = d >> 8;
        if (keepDc && s)
            pred += Extend(int((in.buf << ((d & 63) - s)) >> (64 - s)), s);
        in.Skip(d & 63);
    } else {
        const int s = DecodeSymbol(dc, in.buf, len);
        if (s < 0 || s > kMaxDcBits)
            return false;
        if (keepDc && s)
            pred += Extend(int((in.buf << len) >> (64 - s)), s);
        in.Skip(len + s);
    }
    // The DC code and its bits take at most 27 bits: the first AC look-up needs no refill (in a
    // smooth picture it is often the end of the block).
    static_assert(56 - 16 - kMaxDcBits >= kSkipBits);
    int k = 1;
    // One look-up takes the codes with their value bits that the next kSkipBits bits hold whole,
    // or, where they would end at the block's last position or past it, only the first of them.
    auto take = [&](std::uint32_t e) {
        const int all = int(e >> 6) & 127;
        if (k + all <= 63) [[likely]] {
            in.Skip(int(e & 63));
            k = e & (1u << 13) ? 64 : k + all;
        } else {
            in.Skip(int(e >> 16) & 63);
            k += int(e >> 22) & 127;
        }
    };
    if (const std::uint32_t e = ac.skip[in.buf >> (64 - kSkipBits)])
        take(e);
    while (k < 64) {
        in.Refill();
        // Most codes with their value bits lie whole in one look-up of kSkipBits bits: four
        // look-ups fit in the bits at hand.
        std::uint32_t e = ac.skip[in.buf >> (64 - kSkipBits)];
        if (e) {
            for (int n = 1;; ++n) {
                take(e);
                if (k >= 64 || n == 4 || !(e = ac.skip[in.buf >> (64 - kSkipBits)]))
                    break;
            }
            continue;
        }
        const int rs = DecodeSymbol(ac, in.buf, len);
        if (rs < 0)
            return false;
        const int r = rs >> 4, size = rs & 15;
        if (size == 0) {
            in.Skip(len);
            if (r != 15)
                break;
            k += 16;
            continue;
        }
        if (size > kMaxAcBits)
            return false;
        in.Skip(len + size);
        k += r + 1;
    }
    return true;
}

// Decodes one block into coef, its coefficients in natural order. pred: the DC of the
// component's last block. Runs past the block's end stop it, as in libjpeg. False for data that
// is no block (a code no table has) and for values beyond a baseline picture's range, which the
// libjpeg road could not write again either.
bool DecodeBlock(CBitReader& in, const CHuffTable& dc, const CHuffTable& ac, int& pred, JCOEF* coef)
{
    in.Refill();
    int len = 0;
    const int s = DecodeSymbol(dc, in.buf, len);
    if (s < 0 || s > kMaxDcBits)
        return false;
    int diff = 0;
    if (s)
        diff = Extend(int((in.buf << len) >> (64 - s)), s);
    in.Skip(len + s);
    pred += diff;
    std::memset(coef, 0, 64 * sizeof(JCOEF));
    coef[0] = JCOEF(pred);
    for (int k = 1; k < 64;) {
        in.Refill();
        const int rs = DecodeSymbol(ac, in.buf, len);
        if (rs < 0)
            return false;
        const int r = rs >> 4, size = rs & 15;
        if (size == 0) {
            in.Skip(len);
            if (r != 15)
                break; // end of block
            k += 16;
            continue;
        }
        if (size > kMaxAcBits)
            return false;
        k += r;
        coef[kNatural[k]] = JCOEF(Extend(int((in.buf << len) >> (64 - size)), size));
        in.Skip(len + size);
        ++k;
    }
    return true;
}

// Writes the spliced scan, unstuffed.
class CBitSink {
public:
    explicit CBitSink(std::vector<unsigned char>& out) : m_out(out) { m_out.clear(); }
    void Put(std::uint32_t value, int n) // n <= 32
    {
        if (n == 0)
            return;
        m_acc = (m_acc << n) | (value & ((std::uint64_t(1) << n) - 1));
        m_n += n;
        while (m_n >= 8) {
            m_n -= 8;
            m_out.push_back(static_cast<unsigned char>(m_acc >> m_n));
        }
    }
    // Copies n bits of the source from bit on.
    void Copy(const CBitSource& src, std::uint64_t bit, std::uint64_t n)
    {
        // Up to the source's next byte boundary bit by bit, then byte after byte.
        const int head = int((8 - (bit & 7)) & 7);
        if (std::uint64_t(head) >= n) {
            if (n)
                Put(std::uint32_t(src.Peek(bit) >> (64 - n)), int(n));
            return;
        }
        if (head)
            Put(std::uint32_t(src.Peek(bit) >> (64 - head)), head);
        bit += std::uint64_t(head);
        n -= std::uint64_t(head);
        const std::size_t bytes = std::size_t(n >> 3);
        if (bytes) {
            const unsigned char* in = src.data + (bit >> 3);
            const std::size_t at = m_out.size();
            m_out.resize(at + bytes);
            unsigned char* o = m_out.data() + at;
            if (m_n == 0) {
                std::memcpy(o, in, bytes);
            } else {
                std::uint32_t acc = std::uint32_t(m_acc & 0xFF);
                for (std::size_t i = 0; i < bytes; ++i) {
                    acc = (acc << 8) | in[i];
                    o[i] = static_cast<unsigned char>(acc >> m_n);
                }
                m_acc = acc;
            }
        }
        bit += std::uint64_t(bytes) * 8;
        n -= std::uint64_t(bytes) * 8;
        if (n)
            Put(std::uint32_t(src.Peek(bit) >> (64 - n)), int(n));
    }
    // Pads the last byte with one bits.
    void Finish()
    {
        if (m_n)
            Put((1u << (8 - m_n)) - 1, 8 - m_n);
    }
    struct CMark {
        std::size_t size;
        std::uint64_t acc;
        int n;
    };
    CMark Mark() const { return {m_out.size(), m_acc, m_n}; }
    // Starts again empty, once what it holds (whole bytes) is taken.
    void Clear()
    {
        m_out.clear();
        m_acc = 0;
        m_n = 0;
    }
    void Rewind(const CMark& mark)
    {
        m_out.resize(mark.size);
        m_acc = mark.acc;
        m_n = mark.n;
    }
    bool EndsInFF() const { return !m_out.empty() && m_out.back() == 0xFF; }
    std::uint64_t Bits() const { return std::uint64_t(m_out.size()) * 8 + std::uint64_t(m_n); }
private:
    std::vector<unsigned char>& m_out;
    std::uint64_t m_acc = 0;
    int m_n = 0;
};

inline int BitLength(int v)
{
    v = v < 0 ? -v : v;
    return v ? 32 - __builtin_clz(unsigned(v)) : 0;
}

// Whether the block's AC values code with the table as they are.
bool AcCodable(const JCOEF* coef, const CHuffTable& ac)
{
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int v = coef[kNatural[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        const int size = BitLength(v);
        if ((run > 15 && !ac.size[0xF0]) || size > kMaxAcBits || !ac.size[((run & 15) << 4) | size])
            return false;
        run = 0;
    }
    return run == 0 || ac.size[0x00];
}

// Moves the block's AC values to the nearest ones the table codes, nearest in the squared error
// of the dequantised values over the block: a search over the zigzag positions up to the block's
// last value, with the run of zeros before each as its state (a value ends the run, with a code
// for its size after that run). With a code for 16 zeros, a run of r zeros codes as r % 16 after
// as many of those codes, so runs count modulo 16; without one, a run past 15 takes no value
// after it. A block ending in zeros needs the end code. Of the sizes coded after a run, only the
// nearest at or below and at or above a value's own can be nearest. False when the table codes
// no such block; error gets the squared error added (in the samples' units: the transform keeps
// sums of squares).
bool FitAcToTable(JCOEF* coef, const UINT16* quant, const CHuffTable& ac, std::int64_t& error)
{
    int last = 0;
    for (int k = 63; k > 0 && !last; --k)
        if (coef[kNatural[k]] != 0)
            last = k;
    constexpr int kTail = 16; // a run past 15 without a code for 16 zeros
    // Squared errors in whole numbers: a value's error times its step is below 2^18.
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max() / 2;
    std::int64_t cost[kTail + 1], next[kTail + 1];
    std::int8_t back[64][kTail + 1]; // per position and state: the state before it
    std::int16_t chosen[64][kTail + 1]; // ... and the value taken there
    std::fill(cost, cost + kTail + 1, kNone);
    cost[0] = 0;
    const bool zrl = ac.size[0xF0] != 0;
    bool endsInZeros = false; // state 0 after the last position came from 16 zeros
    for (int k = 1; k <= last; ++k) {
        std::fill(next, next + kTail + 1, kNone);
        const int v = coef[kNatural[k]];
        const std::int64_t q = quant[kNatural[k]];
        const std::int64_t zeroCost = std::int64_t(v) * q * std::int64_t(v) * q;
        const int mag = v < 0 ? -v : v, sign = v < 0 ? -1 : 1;
        const int own = std::min(BitLength(v), kMaxAcBits);
        bool zerosToZero = false;
        for (int r = 0; r <= kTail; ++r) {
            if (cost[r] >= kNone)
                continue;
            const int z = r == kTail ? kTail : r < 15 ? r + 1 : (zrl ? 0 : kTail);
            if (cost[r] + zeroCost < next[z]) {
                next[z] = cost[r] + zeroCost;
                back[k][z] = std::int8_t(r);
                chosen[k][z] = 0;
                if (z == 0)
                    zerosToZero = true;
            }
            if (r == kTail)
                continue;
            for (const int size : {int(ac.below[r][own]), int(ac.above[r][own])}) {
                if (size <= 0)
                    continue;
                const int m = mag < (1 << (size - 1)) ? 1 << (size - 1) : std::min(mag, (1 << size) - 1);
                const std::int64_t e = std::int64_t(mag - m) * q;
                if (cost[r] + e * e < next[0]) {
                    next[0] = cost[r] + e * e;
                    back[k][0] = std::int8_t(r);
                    chosen[k][0] = std::int16_t(sign * m);
                    zerosToZero = false;
                }
            }
        }
        std::copy(next, next + kTail + 1, cost);
        endsInZeros = zerosToZero;
    }
    // After the last value: zeros to the end of the block, which need the end code, unless a value
    // stands at the block's last position.
    int state = -1;
    std::int64_t best = kNone;
    for (int r = 0; r <= kTail; ++r)
        if (cost[r] < best && (ac.size[0x00] || (r == 0 && last == 63 && !endsInZeros))) {
            best = cost[r];
            state = r;
        }
    if (state < 0)
        return false;
    error += best;
    for (int k = last; k > 0; --k) {
        coef[kNatural[k]] = JCOEF(chosen[k][state]);
        state = back[k][state];
    }
    return true;
}

// The DC value nearest dc whose difference from pred the table codes and, with next (the DC of
// the component's next block, which stays as it is), whose difference to next it codes too;
// false when there is none.
bool NearestCodableDc(int& dc, int pred, const int* next, const CHuffTable& t)
{
    auto codable = [&](int d) {
        const int in = BitLength(d - pred);
        if (in > kMaxDcBits || !t.size[in])
            return false;
        if (!next)
            return true;
        const int out = BitLength(*next - d);
        return out <= kMaxDcBits && t.size[out];
    };
    for (int delta = 0; delta < 2048; ++delta)
        for (const int d : {dc - delta, dc + delta})
            if (d >= -2048 && d < 2048 && codable(d)) {
                dc = d;
                return true;
            }
    return false;
}

// Whether a drawn block whose values were moved to the nearest the tables code, with the squared
// error given, stays near enough: within 16 times the quantisation's expected error (the sum of
// the steps' squares over 12), or within 256 (two levels a sample, in the root mean square), a
// quarter of what the whole road's encode at quality 90 loses in a luma block (about 960; the
// floor matters for the fine steps of qualities near 100, whose own error is tiny).
bool FitCloseEnough(std::int64_t error, const UINT16* quant)
{
    if (error <= 256)
        return true;
    std::int64_t noise = 0;
    for (int i = 0; i < 64; ++i)
        noise += std::int64_t(quant[i]) * quant[i];
    return 3 * error <= 4 * noise; // error <= 16 * noise / 12
}

// Codes one block with the tables; false when a table lacks a symbol the block needs. With quant
// (a block drawn into, with its quantisation table), values the picture's tables do not code
// (tables made for a picture hold only the codes its blocks use) are first moved, in the block
// itself, to the nearest they code: the DC so that its difference from the last block and, given
// nextDc, to the next block code; the AC values as FitAcToTable does. When that moves the block's
// samples far further than its quantisation does (FitCloseEnough: tables made for a smooth
// picture of high quality code few of the values a sharp line takes), false as well: the box
// would show it, and the whole decode, box and encode does better.
bool EncodeBlock(CBitSink& sink, JCOEF* coef, const CHuffTable& dc, const CHuffTable& ac, int& pred,
                 int extraZrl = 0, const UINT16* quant = nullptr, const int* nextDc = nullptr)
{
    if (quant) {
        int d = coef[0];
        const int in = BitLength(d - pred);
        const int out = nextDc ? BitLength(*nextDc - d) : 0;
        std::int64_t error = 0;
        if (in > kMaxDcBits || !dc.size[in] || (nextDc && (out > kMaxDcBits || !dc.size[out]))) {
            if (!NearestCodableDc(d, pred, nextDc, dc))
                return false;
            error = std::int64_t(d - coef[0]) * quant[0] * std::int64_t(d - coef[0]) * quant[0];
            coef[0] = JCOEF(d);
        }
        if (!AcCodable(coef, ac) && !FitAcToTable(coef, quant, ac, error))
            return false;
        if (!FitCloseEnough(error, quant))
            return false;
    }
    const int diff = coef[0] - pred;
    const int s = BitLength(diff);
    if (s > kMaxDcBits || !dc.size[s])
        return false;
    pred = coef[0];
    sink.Put(dc.code[s], dc.size[s]);
    sink.Put(std::uint32_t(diff < 0 ? diff - 1 : diff), s);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int v = coef[kNatural[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            if (!ac.size[0xF0])
                return false;
            sink.Put(ac.code[0xF0], ac.size[0xF0]);
            run -= 16;
        }
        const int size = BitLength(v);
        if (size > kMaxAcBits || !ac.size[(run << 4) | size])
            return false;
        const int sym = (run << 4) | size;
        sink.Put(ac.code[sym], ac.size[sym]);
        sink.Put(std::uint32_t(v < 0 ? v - 1 : v), size);
        run = 0;
    }
    if (run > 0) {
        // Extra runs of 16 zeros before the end of the block change nothing a decoder reads
        // (each must leave a position for the end code).
        for (int i = 0; i < extraZrl; ++i)
            sink.Put(ac.code[0xF0], ac.size[0xF0]);
        if (!ac.size[0x00])
            return false;
        sink.Put(ac.code[0x00], ac.size[0x00]);
    }
    return true;
}

// How many runs of 16 zeros can go before the end code of a block: the position after them
// must still be inside the block.
int ZrlRoom(const JCOEF* coef, const CHuffTable& ac)
{
    if (!ac.size[0xF0] || !ac.size[0x00])
        return 0;
    int last = 0;
    for (int k = 63; k > 0; --k)
        if (coef[kNatural[k]] != 0) {
            last = k;
            break;
        }
    if (last == 63)
        return 0;
    return std::max(0, (62 - last) / 16);
}

// Scratch of a thread's splices, kept for the next picture while it holds at most this.
constexpr std::size_t kKeptScratchBytes = 4 * 1024 * 1024;
struct CSpliceScratch {
    CSpliceHeader header;
    std::vector<unsigned char> scan;
    std::vector<CInterval> intervals;
    std::vector<std::size_t> ffAt;
    std::vector<unsigned char> spliced;
};

// A thread's scratch holds the header's tables (about 300 KB). It is made at the thread's first
// splice: a thread-local object would be laid out and cleared in the storage every thread of the
// process gets at its start, for the many threads that never splice as well.
thread_local std::unique_ptr<CSpliceScratch> t_scratch;

// Not inlined: the compiler would look the thread-local address up again at every use. Throws
// std::bad_alloc when there is no memory for the scratch.
[[gnu::noinline]] CSpliceScratch& ThreadScratch()
{
    if (!t_scratch)
        t_scratch.reset(new CSpliceScratch);
    return *t_scratch;
}

// Appends the coded data stuffed again (a zero byte after each 0xFF).
void AppendStuffed(std::vector<unsigned char>& out, const std::vector<unsigned char>& coded)
{
    const unsigned char* q = coded.data();
    const unsigned char* end = q + coded.size();
    while (q < end) {
        const void* ff = std::memchr(q, 0xFF, std::size_t(end - q));
        const unsigned char* stop = ff ? static_cast<const unsigned char*>(ff) : end;
        out.insert(out.end(), q, stop);
        if (!ff)
            break;
        out.push_back(0xFF);
        out.push_back(0x00);
        q = stop + 1;
    }
}

// The MCUs of one picture as the splice decodes, draws into and codes them again.
class CMcuCoder {
public:
    CMcuCoder(const CSpliceHeader& h, const COutlineCover& cover, const float colour[3])
        : m_h(h), m_cover(cover), m_colour(colour)
    {
        for (int ci = 0; ci < 3; ++ci) {
            m_hSamp[ci] = h.comp[ci].h;
            m_vSamp[ci] = h.comp[ci].v;
            m_quant[ci] = h.quant[h.comp[ci].tq];
            for (int b = 0; b < h.comp[ci].h * h.comp[ci].v; ++b, ++m_nBlocks) {
                m_compOf[m_nBlocks] = ci;
                m_dcOf[m_nBlocks] = &h.dc[h.comp[ci].dcTable];
                m_acOf[m_nBlocks] = &h.ac[h.comp[ci].acTable];
            }
        }
    }

    // Reads the next MCU, its blocks kept with store (those of the MCU stored last stay
    // otherwise); false for a damaged picture (also when the MCU ends past limit, the bits of its
    // data).
    bool Read(CBitReader& in, int pred[3], bool store, std::uint64_t limit)
    {
        if (!store) {
            // Worked on in a copy of its own, which the compiler keeps in registers; the MCU's
            // end is checked once (an MCU reads well inside the padding: kReadPadding).
            CBitReader r = in;
            for (int b = 0; b < m_nBlocks; ++b)
                if (!SkipBlock(r, *m_dcOf[b], *m_acOf[b], pred[m_compOf[b]]))
                    return false;
            in = r;
            return in.Pos() <= limit;
        }
        for (int ci = 0; ci < 3; ++ci) {
            const CSpliceComponent& c = m_h.comp[ci];
            for (int b = 0; b < c.h * c.v; ++b) {
                if (!DecodeBlock(in, m_h.dc[c.dcTable], m_h.ac[c.acTable], pred[ci], m_blocks[ci][b])
                    || in.Pos() > limit)
                    return false;
            }
        }
        std::memset(m_drawn, 0, sizeof m_drawn);
        return true;
    }

    // Walks over the next MCU, keeping nothing (its DCs are not needed after it); false as Read.
    bool Pass(CBitReader& in, std::uint64_t limit)
    {
        int unused = 0;
        CBitReader r = in;
        for (int b = 0; b < m_nBlocks; ++b)
            if (!SkipBlock<false>(r, *m_dcOf[b], *m_acOf[b], unused))
                return false;
        in = r;
        return in.Pos() <= limit;
    }

    // Draws the outline into the MCU read last, MCU number m of the picture.
    void Draw(int m)
    {
        DrawIntoMcuBlocks(
            m_hSamp, m_vSamp, m_quant,
            [&](int ci, int k, int l) -> JCOEF* {
                m_drawn[ci][l * m_hSamp[ci] + k] = true;
                return m_blocks[ci][l * m_hSamp[ci] + k];
            },
            m_cover, m % m_cover.mcusAcross, m / m_cover.mcusAcross, m_colour);
    }

    // Codes the MCU read last, with extra[ci][b] runs of 16 zeros before the end of each block;
    // false when the picture's tables lack a code it needs. nextDc: the DC of each component's
    // first block in the next MCU, when that is coded after this one.
    bool Code(CBitSink& sink, int encPred[3], const int* nextDc, const int (*extra)[4] = nullptr)
    {
        for (int ci = 0; ci < 3; ++ci) {
            const CSpliceComponent& c = m_h.comp[ci];
            const int n = c.h * c.v;
            for (int b = 0; b < n; ++b) {
                // The DC of the block after this one in the component, when it keeps it.
                int nextValue = 0;
                const int* next = nullptr;
                if (b + 1 < n) {
                    if (!m_drawn[ci][b + 1]) {
                        nextValue = m_blocks[ci][b + 1][0];
                        next = &nextValue;
                    }
                } else if (nextDc) {
                    next = nextDc + ci;
                }
                if (!EncodeBlock(sink, m_blocks[ci][b], m_h.dc[c.dcTable], m_h.ac[c.acTable], encPred[ci],
                                 extra ? extra[ci][b] : 0, m_drawn[ci][b] ? m_quant[ci] : nullptr, next))
                    return false;
            }
        }
        return true;
    }

    // The DC of each component's first block in the MCU that in (with the predictions pred) is at,
    // without moving in; false for a damaged picture (as Read).
    bool PeekFirstDcs(CBitReader in, const int pred[3], std::uint64_t limit, int firstDc[3]) const
    {
        int p[3] = {pred[0], pred[1], pred[2]};
        for (int ci = 0; ci < 3; ++ci) {
            const CSpliceComponent& c = m_h.comp[ci];
            for (int b = 0; b < c.h * c.v; ++b) {
                if (!SkipBlock(in, m_h.dc[c.dcTable], m_h.ac[c.acTable], p[ci]) || in.Pos() > limit)
                    return false;
                if (b == 0)
                    firstDc[ci] = p[ci];
            }
        }
        return true;
    }

    // The fewest runs of 16 zeros before the ends of the MCU's blocks (where they leave room)
    // whose bits come to need modulo 8; false when none do.
    bool ZrlsFor(int need, int extra[3][4]) const
    {
        struct CPlace {
            int ci, b, room, bits;
        } places[6];
        int nPlaces = 0; // the first six blocks with room are enough to choose from
        for (int ci = 0; ci < 3; ++ci) {
            const CSpliceComponent& c = m_h.comp[ci];
            for (int b = 0; b < c.h * c.v; ++b) {
                const int room = ZrlRoom(m_blocks[ci][b], m_h.ac[c.acTable]);
                if (room > 0 && nPlaces < 6)
                    places[nPlaces++] = {ci, b, room, m_h.ac[c.acTable].size[0xF0]};
            }
        }
        // At most 4^6 tries.
        int bestCount = -1;
        int tryCount[6] = {};
        for (;;) {
            int bits = 0, count = 0;
            for (int i = 0; i < nPlaces; ++i) {
                bits += tryCount[i] * places[i].bits;
                count += tryCount[i];
            }
            if ((bits & 7) == need && (bestCount < 0 || count < bestCount)) {
                bestCount = count;
                std::memset(extra, 0, sizeof(int) * 12);
                for (int i = 0; i < nPlaces; ++i)
                    extra[places[i].ci][places[i].b] = tryCount[i];
            }
            int i = 0;
            while (i < nPlaces && ++tryCount[i] > places[i].room)
                tryCount[i++] = 0;
            if (i == nPlaces)
                break;
        }
        return bestCount >= 0;
    }

private:
    const CSpliceHeader& m_h;
    const COutlineCover& m_cover;
    const float* m_colour;
    int m_hSamp[3], m_vSamp[3];
    const UINT16* m_quant[3];
    // The MCU's blocks in their order: component and tables of each.
    int m_nBlocks = 0;
    int m_compOf[10];
    const CHuffTable* m_dcOf[10];
    const CHuffTable* m_acOf[10];
    JCOEF m_blocks[3][4][64];
    bool m_drawn[3][4] = {};
};

// Where the bytes of a restart interval's unstuffed data lie in the picture's bytes.
struct CStuffing {
    const unsigned char* p;                // the picture
    const CInterval& iv;
    const std::vector<std::size_t>& ffAt;  // as Unstuff gives it

    // The picture's bytes of unstuffed bytes from .. to - 1 (offsets in the whole scan's data).
    const unsigned char* At(std::size_t u) const
    {
        const auto from = std::lower_bound(ffAt.begin(), ffAt.end(), iv.begin);
        const auto to = std::lower_bound(from, ffAt.end(), u);
        return p + iv.stuffedBegin + (u - iv.begin) + std::size_t(to - from);
    }
    void Append(std::vector<unsigned char>& out, std::size_t from, std::size_t to) const
    {
        if (from < to)
            out.insert(out.end(), At(from), At(to));
    }
};

// One run of MCUs whose DC predictions start at 0 (the whole scan without restart markers, or one
// restart interval iv): MCUs first .. last - 1, with at least one touched, from the unstuffed
// data scan. Walked through code by code; the touched MCUs (from touched[next] on) and the one
// after each run of them are coded again, every other MCU's bits copied, and all after the MCU
// after the last touched one only walked through (a picture damaged there is refused, and so is
// one with data after the run's last MCU) and copied. Appended to out as the picture holds it
// (stuffed): the whole bytes before the first MCU coded and, where the coded MCUs leave the rest
// at its place in its bytes, the whole bytes after them are the picture's own; what lies between
// is written through sink. False for a damaged picture or one whose tables do not code what is
// drawn.
bool SpliceRun(const CStuffing& stuffing, const unsigned char* scan, int first, int last,
               const std::vector<int>& touched, std::size_t& next, CMcuCoder& coder,
               std::vector<unsigned char>& sinkBytes, std::vector<unsigned char>& out)
{
    const CInterval& iv = stuffing.iv;
    const unsigned char* data = scan + iv.begin;
    const std::uint64_t limit = std::uint64_t(iv.end - iv.begin) * 8;
    const CBitSource src{data};
    CBitSink sink(sinkBytes);
    int pred[3] = {0, 0, 0};    // DC of each component's last block as the camera coded it
    int encPred[3] = {0, 0, 0}; // ... as this splice codes it
    CBitReader in(data);
    std::uint64_t copyFrom = 0; // the bits before are in out or the sink
    bool anyCoded = false;
    CBitSink::CMark lastCoded{}; // the sink before the last MCU coded, and the predictions then
    int lastCodedPred[3] = {0, 0, 0};
    bool prevTouched = false, prevCoded = false;
    int lastTouched = -1;
    for (std::size_t i = next; i < touched.size() && touched[i] < last; ++i)
        lastTouched = touched[i];
    const int walked = std::min(lastTouched + 2, last);
    // Brings the sink to the bit of its byte that copyFrom has in the data: the last MCU coded is
    // coded again with runs of 16 zeros before the end of some blocks, whose lengths make up the
    // difference, where the blocks leave room (they decode to nothing: a decoder moves 16
    // positions on and then reads the end of the block). Then the bits from copyFrom on keep
    // their place in their bytes (aligned), unless the blocks leave no room. False where the
    // tables fail the MCU coded again (as Code).
    auto align = [&](bool& aligned) -> bool {
        const int need = int((copyFrom - sink.Bits()) & 7);
        int extra[3][4] = {};
        aligned = need == 0;
        if (aligned || !coder.ZrlsFor(need, extra))
            return true;
        sink.Rewind(lastCoded);
        std::copy(lastCodedPred, lastCodedPred + 3, encPred);
        aligned = true;
        return coder.Code(sink, encPred, nullptr, extra);
    };
    // Up to a whole byte of the data at copyFrom, where the sink is at the same bit of its byte:
    // what the sink holds goes to out and the sink starts again there (its bits then count from
    // a whole byte of the data, as before).
    auto flushAtByte = [&](std::uint64_t upTo) {
        const std::uint64_t head = (8 - (copyFrom & 7)) & 7;
        if (upTo - copyFrom <= head)
            return false;
        sink.Copy(src, copyFrom, head);
        copyFrom += head;
        AppendStuffed(out, sinkBytes);
        sink.Clear();
        return true;
    };
    // Between two MCUs coded, so many bytes at least are taken from the picture as they are.
    constexpr std::uint64_t kTakenBits = 32 * 8;
    for (int m = first; m < walked; ++m) {
        const bool isTouched = next < touched.size() && touched[next] == m;
        if (isTouched)
            ++next;
        const bool code = isTouched || prevTouched;
        prevTouched = isTouched;
        const std::uint64_t start = in.Pos();
        if (code) {
            // The whole bytes before the first MCU coded, and those between two MCUs coded when
            // the sink can be brought to their place in their bytes, are the picture's own.
            if (!anyCoded) {
                stuffing.Append(out, iv.begin, iv.begin + std::size_t(start >> 3));
                copyFrom = start & ~std::uint64_t(7);
                anyCoded = true;
            } else if (start - copyFrom >= kTakenBits) {
                bool aligned = false;
                if (!align(aligned))
                    return false;
                if (aligned && flushAtByte(start)) {
                    stuffing.Append(out, iv.begin + std::size_t(copyFrom >> 3), iv.begin + std::size_t(start >> 3));
                    copyFrom = start & ~std::uint64_t(7);
                }
            }
        }
        if (!prevCoded)
            std::copy(pred, pred + 3, encPred);
        if (!coder.Read(in, pred, code, limit))
            return false;
        if (code) {
            sink.Copy(src, copyFrom, start - copyFrom);
            // A touched MCU's drawn blocks take DCs whose differences to the next MCU's blocks
            // the tables code.
            int nextDc[3];
            const bool peeked = isTouched && m + 1 < last;
            if (isTouched)
                coder.Draw(m);
            if (peeked && !coder.PeekFirstDcs(in, pred, limit, nextDc))
                return false;
            lastCoded = sink.Mark();
            std::copy(encPred, encPred + 3, lastCodedPred);
            if (!coder.Code(sink, encPred, peeked ? nextDc : nullptr))
                return false;
            copyFrom = in.Pos();
        }
        prevCoded = code;
    }
    for (int m = walked; m < last; ++m)
        if (!coder.Pass(in, limit))
            return false;
    const std::uint64_t endBits = in.Pos();
    if (limit - endBits >= 8)
        return false;
    // The rest after the last MCU coded: its whole bytes are the picture's own where the sink can
    // be brought to their place in their bytes (the last byte with the camera's padding);
    // otherwise it is copied shifted.
    bool aligned = false;
    if (!align(aligned))
        return false;
    if (aligned && flushAtByte(endBits)) {
        stuffing.Append(out, iv.begin + std::size_t(copyFrom >> 3), iv.end);
        return true;
    }
    sink.Copy(src, copyFrom, endBits - copyFrom);
    sink.Finish();
    AppendStuffed(out, sinkBytes);
    return true;
}

// Walks through a run of MCUs without keeping anything; false for a damaged picture, and for
// data after its last MCU.
bool PassRun(const unsigned char* data, std::uint64_t limit, int first, int last, CMcuCoder& coder)
{
    CBitReader in(data);
    for (int m = first; m < last; ++m)
        if (!coder.Pass(in, limit))
            return false;
    return limit - in.Pos() < 8;
}

// A scan without restart markers: one run (see SpliceRun).
bool SpliceScan(const unsigned char* p, std::size_t len, const CSpliceHeader& h, const COutlineCover& cover,
                int nMcus, CMcuCoder& coder, CSpliceScratch& scratch, std::vector<unsigned char>& out)
{
    const CInterval& scan = scratch.intervals.front();
    if (cover.touched.empty()) {
        if (!PassRun(scratch.scan.data(), std::uint64_t(scan.end) * 8, 0, nMcus, coder))
            return false;
        out.assign(p, p + len);
        return true;
    }
    // The picture's bytes up to its scan, the spliced scan, and its end.
    out.clear();
    out.reserve(len + 4096);
    out.insert(out.end(), p, p + h.scanStart);
    std::size_t next = 0;
    if (!SpliceRun(CStuffing{p, scan, scratch.ffAt}, scratch.scan.data(), 0, nMcus, cover.touched, next, coder,
                   scratch.spliced, out))
        return false;
    out.insert(out.end(), p + h.scanEnd, p + len);
    return true;
}

// A scan with restart markers: an interval without a touched MCU is walked through (a damaged one
// refuses the picture) and copied as it is; one with a touched MCU is spliced as a run of its own
// (see SpliceRun), padded to its byte and followed by its restart marker.
bool SpliceIntervals(const unsigned char* p, std::size_t len, const CSpliceHeader& h, const COutlineCover& cover,
                     int nMcus, CMcuCoder& coder, CSpliceScratch& scratch, std::vector<unsigned char>& out)
{
    const int R = h.restartInterval;
    out.clear();
    out.reserve(len + 4096);
    out.insert(out.end(), p, p + h.scanStart);
    std::size_t next = 0;
    for (std::size_t i = 0; i < scratch.intervals.size(); ++i) {
        const CInterval& iv = scratch.intervals[i];
        const int first = int(i) * R, last = std::min(nMcus, first + R);
        if (next < cover.touched.size() && cover.touched[next] < last) {
            if (!SpliceRun(CStuffing{p, iv, scratch.ffAt}, scratch.scan.data(), first, last, cover.touched, next,
                           coder, scratch.spliced, out))
                return false;
        } else {
            if (!PassRun(scratch.scan.data() + iv.begin, std::uint64_t(iv.end - iv.begin) * 8, first, last, coder))
                return false;
            out.insert(out.end(), p + iv.stuffedBegin, p + iv.stuffedEnd);
        }
        if (i + 1 < scratch.intervals.size()) {
            out.push_back(0xFF);
            out.push_back(static_cast<unsigned char>(0xD0 + i % 8));
        }
    }
    out.insert(out.end(), p + h.scanEnd, p + len);
    return true;
}

// Whether the scan's tables code every value a drawn block may take (standard tables do; tables
// made for a picture often do not, and drawn values are then fitted to them).
bool TablesComplete(const CSpliceHeader& h)
{
    for (const CSpliceComponent& c : h.comp) {
        const CHuffTable& dc = h.dc[c.dcTable];
        const CHuffTable& ac = h.ac[c.acTable];
        for (int s = 0; s <= kMaxDcBits; ++s)
            if (!dc.size[s])
                return false;
        if (!ac.size[0x00] || !ac.size[0xF0])
            return false;
        for (int r = 0; r < 16; ++r)
            for (int s = 1; s <= kMaxAcBits; ++s)
                if (!ac.size[(r << 4) | s])
                    return false;
    }
    return true;
}

// Whether the picture's own tables code the outline at all, found from the tables before the walk
// through the scan: the outline drawn as the splice draws it, block by block, over a flat block
// of a level a scene commonly shows against the colour (neutral grey, or 64 from the colour where
// that lies nearer) must take AC values the tables code, or come near enough to ones they code
// (as EncodeBlock judges a drawn block). Tables made for a smooth picture of high quality code few
// of the values a sharp line takes; the splice would refuse such a picture only at the first drawn
// block, after the walk through the scan up to it, and it would then cost that walk and the whole
// decode. The real blocks carry the scene besides: one this passes may still be refused there.
bool TablesCodeTheOutline(const CSpliceHeader& h, const COutlineCover& cover, const float colour[3])
{
    int hSamp[3], vSamp[3];
    for (int ci = 0; ci < 3; ++ci) {
        hSamp[ci] = h.comp[ci].h;
        vSamp[ci] = h.comp[ci].v;
    }
    // The covers probed already (most blocks along a band are covered alike).
    struct CProbed {
        int ci;
        float cov[64];
    };
    constexpr int kMaxProbed = 64;
    CProbed probed[kMaxProbed];
    int nProbed = 0;
    bool codes = true;
    auto probe = [&](int ci, int, int, const float* cov) {
        if (!codes)
            return;
        for (int i = 0; i < nProbed; ++i)
            if (probed[i].ci == ci && std::memcmp(probed[i].cov, cov, sizeof probed[i].cov) == 0)
                return;
        if (nProbed < kMaxProbed) {
            probed[nProbed].ci = ci;
            std::memcpy(probed[nProbed++].cov, cov, sizeof probed[0].cov);
        }
        const UINT16* quant = h.quant[h.comp[ci].tq];
        float level = 128.0f;
        if (std::fabs(colour[ci] - level) < 64.0f)
            level = colour[ci] + (colour[ci] < 128.0f ? 64.0f : -64.0f);
        JCOEF block[64] = {};
        block[0] = JCOEF(std::nearbyint(8.0f * (level - 128.0f) / float(quant[0]))); // a flat block's DC
        DrawIntoBlock(block, quant, cov, colour[ci]);
        std::int64_t error = 0;
        const CHuffTable& ac = h.ac[h.comp[ci].acTable];
        codes = (AcCodable(block, ac) || FitAcToTable(block, quant, ac, error)) && FitCloseEnough(error, quant);
    };
    for (const int m : cover.touched) {
        ForEachCoveredBlock(hSamp, vSamp, cover, m % cover.mcusAcross, m / cover.mcusAcross, probe);
        if (!codes)
            return false;
    }
    return true;
}

// The splice; false (out unspecified) for a picture it does not take, damaged or not.
bool SpliceRectIntoJpeg(const unsigned char* p, std::size_t len, const QRect& rect, const float colour[3],
                        int penWidth, std::vector<unsigned char>& out)
{
    CSpliceScratch& scratch = ThreadScratch();
    CSpliceHeader& h = scratch.header;
    // Only what says which tables are there is cleared: the tables themselves are large.
    for (int i = 0; i < 4; ++i) {
        h.quantPresent[i] = false;
        h.dc[i].present = false;
        h.ac[i].present = false;
    }
    h.restartInterval = 0;
    if (!ParseSpliceHeader(p, len, h) || !PictureSizeAllowed(h.width, h.height))
        return false;

    COutlineCover cover;
    cover.width = h.width;
    cover.height = h.height;
    cover.bands = RectOutline(rect, QSize(h.width, h.height), penWidth);
    cover.mcuW = 8 * h.comp[0].h;
    cover.mcuH = 8 * h.comp[0].v;
    cover.mcusAcross = (cover.width + cover.mcuW - 1) / cover.mcuW;
    cover.mcusDown = (cover.height + cover.mcuH - 1) / cover.mcuH;
    const int nMcus = cover.mcusAcross * cover.mcusDown;
    const int R = h.restartInterval > 0 ? h.restartInterval : nMcus;
    cover.MarkTouched();
    // Found out from the header alone, before the scan is copied: a box that makes too many of
    // the picture's MCUs to be coded again would cost more than the whole decode, box and encode.
    // The walk through the scan costs up to about 0.6 of that, leaving 0.4; a touched MCU costs
    // about 5 of the whole decode's MCUs, 12 when drawn values must be fitted to the picture's
    // tables, and another MCU coded again (the one after a run of touched ones in its restart
    // interval) 1.
    const long long touched = static_cast<long long>(cover.touched.size());
    long long coded = 0;
    for (std::size_t i = 0; i < cover.touched.size(); ++i) {
        const int m = cover.touched[i];
        const bool runEnds = i + 1 == cover.touched.size() || cover.touched[i + 1] != m + 1;
        coded += 1 + (runEnds && m + 1 < nMcus && (m + 1) % R != 0 ? 1 : 0);
    }
    const bool complete = TablesComplete(h);
    const long long perTouched = complete ? 5 : 12;
    if (5 * (perTouched * touched + (coded - touched)) > 2LL * nMcus)
        return false;
    if (!complete && !TablesCodeTheOutline(h, cover, colour))
        return false;

    if (!Unstuff(p, len, h, scratch.scan, scratch.intervals, scratch.ffAt))
        return false;
    const int blocksPerMcu = h.comp[0].h * h.comp[0].v + 2 * h.comp[1].h * h.comp[1].v;
    if (PastItsData(nMcus, blocksPerMcu, scratch.intervals.back().end))
        return false;
    // As many intervals as the restart interval makes of the MCUs: fewer means data missing,
    // more means data after the last MCU.
    if (scratch.intervals.size() != std::size_t((nMcus + R - 1) / R))
        return false;
    for (const CSpliceComponent& c : h.comp) {
        h.dc[c.dcTable].BuildLookups(false);
        h.ac[c.acTable].BuildLookups(true);
    }
    CMcuCoder coder(h, cover, colour);
    return scratch.intervals.size() == 1 ? SpliceScan(p, len, h, cover, nMcus, coder, scratch, out)
                                         : SpliceIntervals(p, len, h, cover, nMcus, coder, scratch, out);
}

} // namespace

JpegBlockResult DrawRectInJpeg(const void* data, std::size_t len, const QRect& rect, const QColor& color,
                               int penWidth, std::vector<unsigned char>& out)
{
    if (!IsJpeg(data, len))
        return JpegBlockResult::NotHandled;
    float colour[3];
    ColourToYCbCr(color, colour);
    bool bDone = false;
    try {
        bDone = SpliceRectIntoJpeg(static_cast<const unsigned char*>(data), len, rect, colour, penWidth, out);
    } catch (const std::bad_alloc&) {
    }
    // The thread keeps its scratch for the next picture only while it stays as small as a
    // camera's: a large picture's copies go with it.
    CSpliceScratch* scratch = t_scratch.get();
    if (scratch && scratch->scan.capacity() + scratch->spliced.capacity() + scratch->ffAt.capacity() * sizeof(std::size_t)
        > kKeptScratchBytes) {
        std::vector<unsigned char>().swap(scratch->scan);
        std::vector<unsigned char>().swap(scratch->spliced);
        std::vector<std::size_t>().swap(scratch->ffAt);
        std::vector<CInterval>().swap(scratch->intervals);
    }
    return bDone ? JpegBlockResult::Done : JpegBlockResult::NotHandled;
}

QImage DecodeJpegArea(const void* data, std::size_t len, const QRect& rect, CDecodeWait* wait)
{
    if (!IsJpeg(data, len) || len > std::numeric_limits<unsigned long>::max())
        return QImage();
    const auto* p = static_cast<const unsigned char*>(data);
    // Refused before libjpeg reads anything: a picture claiming more blocks than its bytes hold
    // (every block takes at least a bit) or costing more scans than any encoder writes, as by the
    // whole decode.
    detail::CJpegFrame frame;
    if (!detail::ReadJpegFrame(p, len, frame) || !detail::JpegWorkAllowed(frame, len))
        return QImage();
    CJpegJob job;
    QImage image;
    detail::CDecodeTake take;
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
    if (!PictureSizeAllowed(W, H))
        return QImage();
    const QRect r = ClampRect(rect, QSize(W, H));
    if (r.isEmpty() || W != frame.width || H != frame.height)
        return QImage();
    // The area's pixels and the decoder's own (all the coefficients of a multi-scan picture),
    // libjpeg held to the latter.
    const long long decoder = detail::JpegDecoderBytes(frame);
    const long long need = detail::PictureBytes(r.width(), r.height(), 32) + decoder;
    if (!detail::Allowed(need) || !take.Take(need, wait))
        return QImage();
    image = QImage(r.size(), QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    job.src.mem->max_memory_to_use = long(decoder);
    job.src.out_color_space = detail::kJpegPixel32;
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
    return take.Keep(std::move(image));
}

} // namespace vpic
