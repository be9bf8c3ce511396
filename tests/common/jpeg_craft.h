// Crafted JPEG pictures for the tests and benchmarks of the JPEG block work.
#pragma once
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace jpegcraft {

struct CCustomErr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The picture rewritten with Huffman tables that code every symbol (DC differences and AC values
// of up to 15 bits), as a camera's own tables may, with coefficients beyond what a baseline
// picture of 8-bit samples holds in the first row of luma blocks, far from the boxes drawn on it:
// AC values of 11 and 14 bits and DC differences of 12 bits.
inline std::vector<unsigned char> WithCoefficientsBeyondRange(const std::vector<unsigned char>& jpeg, int restartInterval)
{
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    CCustomErr err;
    src.err = jpeg_std_error(&err.pub);
    dst.err = &err.pub;
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<CCustomErr*>(c->err)->jump, 1); };
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
        std::free(buf);
        return {};
    }
    jpeg_mem_src(&src, jpeg.data(), jpeg.size());
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&src);
    JBLOCKARRAY row = (*src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&src), arrays[0], 0, 1, TRUE);
    row[0][1][1] = 1500;   // 11 bits
    row[0][2][8] = -9000;  // 14 bits
    row[0][3][0] = 1800;   // DC differences of 12 bits on both sides
    row[0][4][0] = -1800;
    jpeg_mem_dest(&dst, &buf, &len);
    jpeg_copy_critical_parameters(&src, &dst);
    for (int t = 0; t < 2; ++t) {
        JHUFF_TBL* dc = dst.dc_huff_tbl_ptrs[t];
        JHUFF_TBL* ac = dst.ac_huff_tbl_ptrs[t];
        std::memset(dc->bits, 0, sizeof dc->bits);
        std::memset(ac->bits, 0, sizeof ac->bits);
        dc->bits[5] = 16; // 16 codes of 5 bits: sizes 0..15
        for (int i = 0; i < 16; ++i)
            dc->huffval[i] = UINT8(i);
        int n = 0;
        ac->huffval[n++] = 0x00;
        ac->huffval[n++] = 0xF0;
        for (int r = 0; r < 16; ++r)
            for (int size = 1; size < 16; ++size)
                ac->huffval[n++] = UINT8(r << 4 | size);
        ac->bits[8] = UINT8(n); // 242 codes of 8 bits
    }
    dst.restart_interval = unsigned(restartInterval);
    jpeg_write_coefficients(&dst, arrays);
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    std::vector<unsigned char> out(buf, buf + len);
    std::free(buf);
    return out;
}

// How LibjpegEncode writes a picture.
struct CEncoding {
    int hLuma = 2, vLuma = 2;     // luma sampling
    int hChroma = 1, vChroma = 1; // sampling of both chroma components
    int quality = 90;             // libjpeg's quality scaling of its standard tables
    // One quantisation table for all three components instead (natural order), as some encoders
    // write; nullptr for libjpeg's tables at quality.
    const unsigned* quant = nullptr;
    unsigned restartMcus = 0;     // restart markers every so many MCUs (0: none)
    bool optimize = false;        // Huffman tables made for the picture
    bool progressive = false;     // libjpeg's progressive scans
    // A progressive script of the caller's instead (components by their index); empty: none.
    std::vector<jpeg_scan_info> script;
    J_COLOR_SPACE space = JCS_YCbCr; // JCS_GRAYSCALE: one component; JCS_CMYK: the pixels' bytes as C, M, Y, K
};

// Rows of 32-bit BGRX pixels, each given by row(y) (valid until the next call), written with
// libjpeg as e says: a large picture need not be in memory whole.
inline std::vector<unsigned char> LibjpegEncodeRows(int width, int height,
                                                    const std::function<const unsigned char*(int y)>& row,
                                                    const CEncoding& e)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 4;
    c.in_color_space = e.space == JCS_CMYK ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, e.space);
    jpeg_set_quality(&c, e.quality, TRUE);
    if (e.quant) {
        jpeg_add_quant_table(&c, 0, e.quant, 100, TRUE);
        for (int ci = 0; ci < 3; ++ci)
            c.comp_info[ci].quant_tbl_no = 0;
    }
    if (e.space == JCS_YCbCr) {
        c.comp_info[0].h_samp_factor = e.hLuma;
        c.comp_info[0].v_samp_factor = e.vLuma;
        for (int ci = 1; ci < 3; ++ci) {
            c.comp_info[ci].h_samp_factor = e.hChroma;
            c.comp_info[ci].v_samp_factor = e.vChroma;
        }
    }
    c.restart_interval = e.restartMcus;
    c.optimize_coding = e.optimize ? TRUE : FALSE;
    if (e.progressive)
        jpeg_simple_progression(&c);
    if (!e.script.empty()) {
        c.scan_info = e.script.data();
        c.num_scans = int(e.script.size());
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW next = const_cast<JSAMPROW>(row(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &next, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> bytes(buf, buf + len);
    std::free(buf);
    return bytes;
}

// Rows of 32-bit BGRX pixels in memory written with libjpeg as e says.
inline std::vector<unsigned char> LibjpegEncode(const unsigned char* bgrx, int width, int height, int stride,
                                                const CEncoding& e)
{
    return LibjpegEncodeRows(
        width, height, [&](int y) { return bgrx + std::size_t(y) * std::size_t(stride); }, e);
}

// Rows of 32-bit BGRX pixels written with libjpeg: luma sampled hLuma x vLuma (chroma 1 x 1),
// restart markers every restartMcus MCUs (0: none), tables made for the picture when optimize.
inline std::vector<unsigned char> LibjpegEncode(const unsigned char* bgrx, int width, int height, int stride, int hLuma,
                                                int vLuma, int quality, unsigned restartMcus, bool optimize)
{
    CEncoding e;
    e.hLuma = hLuma;
    e.vLuma = vLuma;
    e.quality = quality;
    e.restartMcus = restartMcus;
    e.optimize = optimize;
    return LibjpegEncode(bgrx, width, height, stride, e);
}

// As ffmpeg's MJPEG encoder writes a picture at -q:v q: its 4:2:2 as luma 2 x 2 over chroma 1 x 2
// (4:2:0 as luma 2 x 2 over chroma 1 x 1), one quantisation table for all components (the MPEG-1
// intra matrix times q / 8, the DC step 8) and Huffman tables made for the picture.
inline std::vector<unsigned char> FfmpegLikeEncode(const unsigned char* bgrx, int width, int height, int stride,
                                                   bool yuv422, int q)
{
    static const unsigned kIntra[64] = {
        8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
        34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
        35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    unsigned table[64];
    for (int i = 0; i < 64; ++i) {
        const unsigned v = kIntra[i] * unsigned(q) / 8u;
        table[i] = i == 0 ? 8u : (v < 1u ? 1u : v);
    }
    CEncoding e;
    e.hLuma = 2;
    e.vLuma = 2;
    e.vChroma = yuv422 ? 2 : 1;
    e.quant = table;
    e.optimize = true;
    return LibjpegEncode(bgrx, width, height, stride, e);
}

// The start of a JPEG of width x height pixels up to its first scan: a quantisation table of
// ones, the frame of the given marker (luma 2 x 2, chroma 1 x 1; grey: the luma alone, 1 x 1), a
// DC table coding only a difference of 0 and an AC table coding only acSymbol, each with the
// one-bit code 0.
inline std::vector<unsigned char> OneCodeJpegHeader(unsigned char sof, int width, int height, bool grey,
                                                    unsigned char acSymbol)
{
    std::vector<unsigned char> b = {0xFF, 0xD8};
    auto put16 = [&b](int v) {
        b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v & 0xFF));
    };
    b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xFF, sof, 0x00, static_cast<unsigned char>(grey ? 0x0B : 0x11), 0x08});
    put16(height);
    put16(width);
    if (grey)
        b.insert(b.end(), {0x01, 0x01, 0x11, 0x00});
    else
        b.insert(b.end(), {0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00});
    b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x26});
    for (const unsigned char tableClass : {0x00, 0x10}) {
        b.push_back(tableClass);
        b.push_back(1);
        b.insert(b.end(), 15, 0);
        b.push_back(tableClass ? acSymbol : 0x00);
    }
    return b;
}

// A valid baseline JPEG of width x height pixels (three components, 4:2:0; one when grey) whose
// every block is flat grey, coded with Huffman tables of one code each: two bits a block, so that
// its bytes hold the blocks its header claims (about 1.5 MB at 16384 x 16384, 256 kB grey at
// 8192 x 8192). Any decoder reads it whole.
inline std::vector<unsigned char> FlatJpeg(int width, int height, bool grey = false)
{
    // A DC table coding only a difference of 0 and an AC table coding only the end of a block.
    std::vector<unsigned char> b = OneCodeJpegHeader(0xC0, width, height, grey, 0x00);
    if (grey)
        b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    else
        b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00});
    // Six blocks an MCU of 16 x 16 pixels (grey: one of 8 x 8), each a 0 for its DC and a 0 for
    // its end; the last byte padded with ones.
    const int mcuSide = grey ? 8 : 16;
    const long long mcus = (static_cast<long long>(width) + mcuSide - 1) / mcuSide
                           * ((static_cast<long long>(height) + mcuSide - 1) / mcuSide);
    const long long bits = mcus * (grey ? 2 : 12);
    b.insert(b.end(), std::size_t(bits / 8), 0x00);
    if (bits % 8)
        b.push_back(static_cast<unsigned char>((1 << (8 - bits % 8)) - 1));
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A longer progressive script than libjpeg's 10 scans, as some tools write for the web: the DC in
// three steps, the luma's AC in eight bands refined three times, each chroma's AC refined twice;
// 20 scans, 11.3 passes over the blocks of a 4:2:0 picture. For three components.
inline std::vector<jpeg_scan_info> LongProgressiveScript()
{
    std::vector<jpeg_scan_info> s;
    auto scan = [&s](std::initializer_list<int> comps, int ss, int se, int ah, int al) {
        jpeg_scan_info i{};
        i.comps_in_scan = int(comps.size());
        int n = 0;
        for (int c : comps)
            i.component_index[n++] = c;
        i.Ss = ss;
        i.Se = se;
        i.Ah = ah;
        i.Al = al;
        s.push_back(i);
    };
    scan({0, 1, 2}, 0, 0, 0, 2);
    const int bands[][2] = {{1, 2}, {3, 5}, {6, 9}, {10, 14}, {15, 20}, {21, 27}, {28, 35}, {36, 63}};
    for (const auto& b : bands)
        scan({0}, b[0], b[1], 0, 3);
    scan({1}, 1, 63, 0, 2);
    scan({2}, 1, 63, 0, 2);
    scan({0, 1, 2}, 0, 0, 2, 1);
    scan({0}, 1, 63, 3, 2);
    scan({1}, 1, 63, 2, 1);
    scan({2}, 1, 63, 2, 1);
    scan({0}, 1, 63, 2, 1);
    scan({0, 1, 2}, 0, 0, 1, 0);
    scan({1}, 1, 63, 1, 0);
    scan({2}, 1, 63, 1, 0);
    scan({0}, 1, 63, 1, 0);
    return s;
}

// Bits written into a JPEG's coded data, a 0 byte stuffed after each 0xFF.
class CCodedBits {
public:
    explicit CCodedBits(std::vector<unsigned char>& out) : m_out(out) {}
    void Put(unsigned bits, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            m_acc = m_acc << 1 | ((bits >> i) & 1u);
            if (++m_n == 8) {
                m_out.push_back(static_cast<unsigned char>(m_acc));
                if (m_acc == 0xFF)
                    m_out.push_back(0x00);
                m_acc = 0;
                m_n = 0;
            }
        }
    }
    // The last byte padded with ones.
    void Flush()
    {
        while (m_n != 0)
            Put(1, 1);
    }

private:
    std::vector<unsigned char>& m_out;
    unsigned m_acc = 0;
    int m_n = 0;
};

// A valid progressive JPEG of width x height flat grey pixels (4:2:0, or one component when grey)
// whose scans cost far more than their bytes: a DC scan over every component, one bit a block,
// then acScans scans of the AC coefficients of one component (its index; the luma's by default),
// each ending all of that component's blocks at once with runs of ends of band (two bytes for
// 32767 blocks). libjpeg reads every scan over every block of its component, without a warning.
// With refine, the AC scans after the first refine the bits the one before left (libjpeg warns
// of the progression and goes on), at a higher cost a block: its decoder looks at every
// coefficient of the band in every block.
inline std::vector<unsigned char> ManyScanJpeg(int width, int height, int acScans, int component = 0,
                                               bool grey = false, bool refine = false)
{
    // A DC table coding only a difference of 0 and an AC table coding only a run of 16384 to
    // 32767 ends of band (the run's size in 14 bits after it).
    std::vector<unsigned char> b = OneCodeJpegHeader(0xC2, width, height, grey, 0xE0);
    const long long lumaAcross = (width + 7) / 8, lumaDown = (height + 7) / 8;
    if (grey)
        b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
    else
        b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00});
    {
        CCodedBits dc(b);
        const long long blocks = grey ? lumaAcross * lumaDown : (width + 15LL) / 16 * ((height + 15LL) / 16) * 6;
        for (long long i = 0; i < blocks; ++i)
            dc.Put(0, 1);
        dc.Flush();
    }
    // A scan of one component goes over its own blocks, not whole MCUs.
    const long long blocks =
        component == 0 ? lumaAcross * lumaDown : ((width + 1) / 2 + 7LL) / 8 * (((height + 1) / 2 + 7LL) / 8);
    for (int s = 0; s < acScans; ++s) {
        const unsigned char approximation = !refine ? 0x00 : s == 0 ? 0x01 : 0x10;
        b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, static_cast<unsigned char>(component + 1), 0x00, 0x01, 0x3F,
                           approximation});
        CCodedBits ac(b);
        for (long long left = blocks; left > 0; left -= 32767)
            ac.Put(0x3FFF, 15);
        ac.Flush();
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

} // namespace jpegcraft
