// Pictures from files a user picks (JPEG, BMP, PNG, GIF, icons): the whole decode of outside
// bytes. What a decode takes from the budget must never be below what it really allocates: while
// it runs, the memory it allocates (the picture, every copy its reader makes, the reader's own
// arrays) may grow by no more than it took, beside a little for reading the headers of bytes it
// then refuses. The picture it gives holds its bytes in the budget while it lives and gives them
// back when it goes. The memory is followed through the address sanitizer's hooks (in the build
// without it only the budget is checked). To keep the inputs thousands a second, one decode here
// may take 4 MB at most (a million pixels at 32 bits) instead of the program's bound.
#include <vplat/picture.h>
#include "picture_p.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <cstdio>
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
    return 0;
}
