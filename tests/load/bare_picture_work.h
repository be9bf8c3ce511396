// The picture work of a type-70 capture with TurboJPEG alone, as a benchmark's bare loop beside
// the program's figure: CPU time of this thread, counted as the program's is.
#pragma once
#include "pictures.h"
#include <turbojpeg.h>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace loadsite {

inline double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU milliseconds (this thread's) of one type-70 capture's picture work with TurboJPEG alone, over
// the captures the emulated cameras send: every scene of their pool in turn, the face box of its
// face (three times its size, clipped as the program clips it) filled into the decoded pixels
// and the picture encoded at 4:2:0, and for every fifth capture, which comes without a face
// picture, the face's area (twice its size) encoded as well.
inline double BareCaptureCpuMs(int nWidth, int nHeight)
{
    const auto& scenes = vemu::Pictures(nWidth, nHeight).scenes;
    tjhandle dec = tjInitDecompress();
    tjhandle enc = tjInitCompress();
    std::vector<unsigned char> pixels(std::size_t(nWidth) * nHeight * 4);
    unsigned char* out = nullptr;
    unsigned long outLen = 0;
    auto* px = reinterpret_cast<std::uint32_t*>(pixels.data());
    auto fill = [&](long long x0, long long y0, long long w, long long h) {
        for (long long y = y0; y < y0 + h; ++y)
            std::fill_n(px + y * nWidth + x0, w, 0xFF00FF00u);
    };
    constexpr int kRounds = 3;
    int n = 0;
    const double t0 = ThreadCpuMs();
    for (int round = 0; round < kRounds; ++round)
        for (const vemu::CScenePicture& scene : scenes) {
            tjDecompress2(dec, scene.jpeg.data(), scene.jpeg.size(), pixels.data(), nWidth, nWidth * 4, nHeight,
                          TJPF_BGRA, 0);
            const ZOLT_FRECT& f = scene.face;
            if (n++ % 5 == 4) {
                const long long x = std::max(0LL, (long long)(nWidth * std::max(0.f, f.fX - f.fWidth * 0.5f)));
                const long long y = std::max(0LL, (long long)(nHeight * std::max(0.f, f.fY - f.fHeight * 0.5f)));
                const long long w = std::min<long long>(nWidth - x, (long long)(nWidth * f.fWidth * 2.f));
                const long long h = std::min<long long>(nHeight - y, (long long)(nHeight * f.fHeight * 2.f));
                if (w > 0 && h > 0)
                    tjCompress2(enc, pixels.data() + (std::size_t(y) * nWidth + std::size_t(x)) * 4, int(w),
                                nWidth * 4, int(h), TJPF_BGRX, &out, &outLen, TJSAMP_420, 90, 0);
            }
            const long long fw = (long long)(double(nWidth) * f.fWidth), fh = (long long)(double(nHeight) * f.fHeight);
            const long long left = std::max(5LL, (long long)(double(nWidth) * f.fX - double(fw)));
            const long long top = std::max(5LL, (long long)(double(nHeight) * f.fY - double(fh)));
            const long long right = std::min<long long>(nWidth - 1, left + 3 * fw - 1);
            const long long bottom = std::min<long long>(nHeight - 1, top + 3 * fh - 1);
            if (right - left >= 3 && bottom - top >= 3) {
                fill(left, top, right - left + 1, 2);
                fill(left, bottom - 1, right - left + 1, 2);
                fill(left, top, 2, bottom - top + 1);
                fill(right - 1, top, 2, bottom - top + 1);
            }
            tjCompress2(enc, pixels.data(), nWidth, nWidth * 4, nHeight, TJPF_BGRX, &out, &outLen, TJSAMP_420, 90, 0);
        }
    const double ms = ThreadCpuMs() - t0;
    tjFree(out);
    tjDestroy(dec);
    tjDestroy(enc);
    return n > 0 ? ms / n : 0.0;
}

} // namespace loadsite
