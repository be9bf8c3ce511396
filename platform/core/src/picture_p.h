// The pixel budget of the decodes (picture.h), shared by the decodes of picture.cpp and
// jpegblocks.cpp.
#pragma once
#include "vplat/picture.h"

#include <QImage>

#include <condition_variable>
#include <list>
#include <mutex>

namespace vpic::detail {

class CPixelBudget {
public:
    static CPixelBudget& Get();

    // Takes n pixels: at once without a wait, else in turn under it. False when the wait ended.
    bool Take(long long n, CDecodeWait* wait);
    // Gives back n pixels (taken with a wait or not); n may be below 0 to take more without a
    // wait (a picture larger than its header said).
    void Give(long long n, bool waited);
    long long InUse();
    long long SetTotal(long long pixels);
    void End(CDecodeWait& wait);

private:
    bool Fits(long long n) const { return m_nInUse + n <= m_nTotal || m_nWaitedInUse == 0; }

    std::mutex m_lock;
    std::condition_variable m_turn;
    long long m_nTotal = kPixelBudget;
    long long m_nInUse = 0;
    long long m_nWaitedInUse = 0;  // the part taken by decodes given a wait
    std::list<long long> m_queue;  // the pixels of each waiting decode, in the order they came
};

// The pixels of one decode's picture, taken before it is made: given back when this goes, unless
// the picture keeps them (Keep).
class CPixelTake {
public:
    CPixelTake() = default;
    ~CPixelTake();
    CPixelTake(const CPixelTake&) = delete;
    CPixelTake& operator=(const CPixelTake&) = delete;

    // Takes n pixels as CPixelBudget::Take does (once). False when the wait ended.
    bool Take(long long n, CDecodeWait* wait);
    // The picture made, holding the pixels until its last copy is gone (as many as it has, which
    // the header may not have said); a null image stays null and holds none.
    QImage Keep(QImage picture);

private:
    long long m_nPixels = 0;
    bool m_bWaited = false;
};

} // namespace vpic::detail
