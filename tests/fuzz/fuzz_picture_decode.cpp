// Pictures from files a user picks (JPEG, BMP, PNG, GIF, icons): the whole decode of outside
// bytes. What a decode takes from the budget must never be below what it really allocates: while
// it runs, the memory it allocates (the picture, every copy its reader makes, the reader's own
// arrays) may grow by no more than it took, beside a little for reading the headers of bytes it
// then refuses. The picture it gives holds its bytes in the budget while it lives and gives them
// back when it goes. The memory is followed through the address sanitizer's hooks (in the build
// without it only the budget is checked). To keep the inputs thousands a second, one decode here
// may take 4 MB at most (a million pixels at 32 bits) instead of the program's bound.
//
// The scans a JPEG's markers are counted to hold, and the blocks they go over, which every decode
// holds to kMaxJpegScans and kMaxJpegPasses before it decodes, must never be fewer than libjpeg
// reads: libjpeg's own reading of the picture's scans to its end is held against the count.
#include <vplat/picture.h>
#include "picture_p.h"

#include <QImage>

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_COUNTS_MEMORY 1
#endif
#endif

#ifdef FUZZ_COUNTS_MEMORY
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// What a decode may allocate beside what it takes: the look at the header before the take (a
// JPEG decompressor made anew after one that failed on a header: about 10 kB).
constexpr long long kHeaderReadingBytes = 32 * 1024;

[[noreturn]] void Fail(const char* what, long long a, long long b)
{
    std::fprintf(stderr, "fuzz_picture_decode: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

#ifdef FUZZ_COUNTS_MEMORY
// The memory allocated on the decoding thread while it decodes.
thread_local bool t_bCounting = false;
long long g_nLive = 0;
long long g_nPeak = 0;

void OnMalloc(const volatile void*, std::size_t size)
{
    if (!t_bCounting)
        return;
    g_nLive += (long long)size;
    if (g_nLive > g_nPeak)
        g_nPeak = g_nLive;
}

void OnFree(const volatile void* p)
{
    if (t_bCounting && p)
        g_nLive -= (long long)__sanitizer_get_allocated_size(const_cast<const void*>(p));
}
#endif

// The scans libjpeg reads of a picture, as a decode reads them (to its end, or to the error it
// gives up on), and the blocks they go over: every block of a scan's component, or every MCU's
// blocks of a scan of several.
struct CLibjpegScans {
    int scans = 0;
    long long blocks = 0;
};

struct CJumpError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void CountScan(const jpeg_decompress_struct& c, CLibjpegScans& read)
{
    ++read.scans;
    read.blocks += c.comps_in_scan == 1
                       ? (long long)c.cur_comp_info[0]->width_in_blocks * c.cur_comp_info[0]->height_in_blocks
                       : (long long)c.MCUs_per_row * c.MCU_rows_in_scan * c.blocks_in_MCU;
}

// Holds no object with a destructor: libjpeg's errors jump back into it.
void ReadScans(jpeg_decompress_struct* c, CJumpError* err, const std::uint8_t* data, std::size_t size,
               CLibjpegScans* read)
{
    if (setjmp(err->jump))
        return;
    jpeg_mem_src(c, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(c, TRUE) != JPEG_HEADER_OK)
        return;
    // Scan by scan, the picture's coefficients kept until its end, as a progressive decode goes.
    c->buffered_image = TRUE;
    jpeg_start_decompress(c);
    CountScan(*c, *read);
    for (;;) {
        const int r = jpeg_consume_input(c);
        if (r == JPEG_REACHED_EOI || r == JPEG_SUSPENDED)
            return;
        if (r == JPEG_REACHED_SOS)
            CountScan(*c, *read);
    }
}

CLibjpegScans LibjpegScans(const std::uint8_t* data, std::size_t size)
{
    CLibjpegScans read;
    jpeg_decompress_struct c{};
    CJumpError err;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<CJumpError*>(ci->err)->jump, 1); };
    err.pub.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&c);
    ReadScans(&c, &err, data, size, &read);
    jpeg_destroy_decompress(&c);
    return read;
}

// Holds the markers' count of a JPEG's scans against libjpeg's reading, for a picture the decodes
// would take on (its coefficients within the fuzz's bound, which keeps the reading fast).
void CheckScanCount(const std::uint8_t* data, std::size_t size)
{
    vpic::detail::CJpegFrame frame;
    if (!vpic::IsJpeg(data, size) || !vpic::detail::ReadJpegFrame(data, size, frame)
        || !vpic::detail::JpegWorkAllowed(frame, size) || !vpic::PictureSizeAllowed(frame.width, frame.height)
        || !vpic::detail::Allowed(vpic::detail::JpegDecoderBytes(frame)))
        return;
    const CLibjpegScans read = LibjpegScans(data, size);
    if (read.scans > frame.scans)
        Fail("libjpeg read more scans than the markers were counted to hold", read.scans, frame.scans);
    if (read.blocks > frame.scanBlocks)
        Fail("libjpeg's scans went over more blocks than counted", read.blocks, frame.scanBlocks);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vpic::detail::SetDecodeLimit(4LL * 1024 * 1024);
#ifdef FUZZ_COUNTS_MEMORY
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first decode of each format loads its reader and the decompressor of the thread, which
    // stay: a decode of each before any is counted.
    static const bool warm = [] {
        const char gif[] = "GIF89a\1\0\1\0\200\0\0\377\377\377\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;";
        vpic::Decode(gif, sizeof gif - 1);
        QImage grey(8, 8, QImage::Format_RGB32);
        grey.fill(0xFF808080);
        const QByteArray jpeg = vpic::EncodeJpeg(grey);
        vpic::Decode(jpeg.constData(), std::size_t(jpeg.size()));
        return true;
    }();
    (void)warm;
    auto& budget = vpic::detail::CDecodeBudget::Get();
    const long long base = budget.InUse();
    budget.ResetPeak();
#ifdef FUZZ_COUNTS_MEMORY
    g_nLive = g_nPeak = 0;
    t_bCounting = true;
#endif
    QImage picture = vpic::Decode(data, size);
#ifdef FUZZ_COUNTS_MEMORY
    t_bCounting = false;
    const long long taken = budget.Peak() - base;
    if (g_nPeak > taken + kHeaderReadingBytes)
        Fail("a decode allocated more than it took from the budget", g_nPeak, taken);
#endif
    if (!picture.isNull()) {
        if (!vpic::PictureSizeAllowed(picture.width(), picture.height()))
            Fail("a picture larger than the bound was decoded", picture.width(), picture.height());
        if (budget.InUse() - base != picture.sizeInBytes())
            Fail("the picture does not hold its bytes in the budget", budget.InUse() - base, picture.sizeInBytes());
    }
    picture = QImage();
    if (budget.InUse() != base)
        Fail("a decode kept bytes of the budget", budget.InUse(), base);
    CheckScanCount(data, size);
    return 0;
}
