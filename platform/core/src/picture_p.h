// The decodes' budget of bytes (picture.h), shared by the decodes of picture.cpp, jpegblocks.cpp
// and capturepicture.cpp, and what a JPEG's decode allocates besides its picture.
#pragma once
#include "vplat/picture.h"

#include <QImage>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

namespace vpic::detail {

// How a decode's bytes were taken: without a wait (only counted), under a wait in turn, or under
// a wait past decodes that waited.
enum class TakeKind { Counted, InTurn, Passing };

class CDecodeBudget {
public:
    static CDecodeBudget& Get();

    // Takes n bytes: without a wait at once, else under the policy of CDecodeWait (picture.h).
    // False, nothing taken, when the wait ended.
    bool Take(long long n, CDecodeWait* wait, TakeKind* kind);
    // Gives back n bytes taken as kind.
    void Give(long long n, TakeKind kind);
    long long InUse();
    // The most in use at once since the last ResetPeak (the fuzz target holds it against what
    // the decodes allocate).
    long long Peak();
    void ResetPeak();
    long long SetTotal(long long bytes);
    void End(CDecodeWait& wait);

private:
    // Under m_lock.
    bool Fits(long long n) const { return m_nInUse + n <= m_nTotal; }
    long long PassLimit() const { return m_nTotal / 4; }
    bool MayPass(long long n) const { return Fits(n) && m_nPassing + n <= PassLimit(); }
    bool FirstMayGo(long long n) const;

    std::mutex m_lock;
    std::condition_variable m_turn;
    long long m_nTotal = kDecodeBudget;
    long long m_nInUse = 0;     // all of it, decodes without a wait included
    long long m_nPeak = 0;      // the most m_nInUse was since ResetPeak
    long long m_nInTurn = 0;    // taken in turn under a wait
    long long m_nPassing = 0;   // taken under a wait past decodes that waited
    std::list<long long> m_queue; // the bytes of each waiting decode, in the order they came
};

// The bytes of one decode, taken before it allocates anything: given back when this goes, but
// for what the picture made keeps (Keep).
class CDecodeTake {
public:
    CDecodeTake() = default;
    ~CDecodeTake();
    CDecodeTake(const CDecodeTake&) = delete;
    CDecodeTake& operator=(const CDecodeTake&) = delete;

    // Takes n bytes as CDecodeBudget::Take does (once). False when the wait ended. A decode that
    // would need more than kDecodeBudget must not ask (see Allowed).
    bool Take(long long n, CDecodeWait* wait);
    // Gives back what was taken, at once.
    void GiveBack();
    // The picture made, holding its bytes (QImage::sizeInBytes) until its last copy is gone; the
    // rest goes back with this. A null image stays null; a picture larger than what was taken for
    // it (its reader made more than its header said) is dropped: a null image.
    QImage Keep(QImage picture);
    long long Taken() const { return m_nBytes; }

private:
    long long m_nBytes = 0;
    TakeKind m_kind = TakeKind::Counted;
};

// The steps of work under a wait: the wait's hook is called, then its end looked at.
class CWorkSteps {
public:
    // False when the wait has ended.
    static bool Step(CDecodeWait& wait)
    {
        wait.OnWorkStep();
        return !wait.IsEnded();
    }
};

// The most one decode may take: kDecodeBudget, unless set lower (the fuzz target keeps its
// pictures small so); returns the former one.
long long DecodeLimit();
long long SetDecodeLimit(long long bytes);
// Whether a decode that needs n bytes may be made at all.
inline bool Allowed(long long n)
{
    return n >= 0 && n <= DecodeLimit();
}

// The bytes a picture of w x h takes at the given bits a pixel (rows padded to 32 bits, as QImage
// pads them); -1 beyond what a QImage holds.
long long PictureBytes(long long w, long long h, int bitsPerPixel);

// What a JPEG's frame and scan headers say, read from its markers.
struct CJpegFrame {
    int width = 0;
    int height = 0;
    int components = 0;
    int ids[4] = {-1, -1, -1, -1};
    int hSamp[4] = {1, 1, 1, 1};
    int vSamp[4] = {1, 1, 1, 1};
    long long componentBlocks[4] = {0, 0, 0, 0};
    bool multiScan = false;     // progressive, or a first scan without every component
    long long blocks = 0;       // every component's blocks
    // The scan headers up to the picture's end (counted up to one past kMaxJpegScans), and the
    // blocks they go over together: never fewer than libjpeg reads and decodes, whatever the bytes.
    int scans = 0;
    long long scanBlocks = 0;
};
// False when the markers hold no frame header followed by a scan header.
bool ReadJpegFrame(const unsigned char* p, std::size_t len, CJpegFrame& frame);
// Whether a decode of the picture in len bytes with that frame costs no more than a picture of
// its size from any encoder: no more blocks than its bytes can hold (every block of a scan that
// is Huffman-coded takes at least one bit), at most kMaxJpegScans scans and kMaxJpegPasses passes
// over its blocks. Every JPEG decode here refuses one that does not, before it allocates anything.
bool JpegWorkAllowed(const CJpegFrame& frame, std::size_t len);
// What libjpeg allocates for a decode of the frame beside its output: the coefficients of every
// block of a multi-scan picture (kept whole until the last scan is read), rows of samples for the
// width (a sequential picture needs only those), and tables of row pointers for the height (the
// output's rows a whole decode hands libjpeg, and the coefficients' rows of blocks).
long long JpegDecoderBytes(const CJpegFrame& frame);
// What libjpeg allocates for an encode of a picture of that width beside its output.
long long JpegEncoderBytes(int width);
// The largest a JPEG of w x h at 4:2:0 can be, headers included (-1: beyond any buffer).
long long JpegOutputBound(int w, int h);

} // namespace vpic::detail
