// Picture services over QImage: decode, encode, thumbnails, crop, rectangles. JPEG is decoded to
// and encoded from 32-bit pixels (QImage::Format_RGB32) directly with TurboJPEG; BMP, PNG and GIF
// go through Qt's readers, BMP is written by Qt's writer.
#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace vpic {

// The largest picture any decode here takes, in pixels: 8192 x 8192, more than any device of the
// system sends. Every decode (TurboJPEG, Qt's readers, the work on a JPEG's blocks, the decode of
// one area, the capture work) refuses a picture whose header claims more, before it allocates
// anything for it: a picture from outside never takes more than 256 MB of pixels, whatever its
// header says.
constexpr int kMaxPictureSide = 8192;
constexpr long long kMaxPicturePixels = (long long)kMaxPictureSide * kMaxPictureSide;
// Whether a picture of width x height is within that bound (and not empty).
constexpr bool PictureSizeAllowed(long long width, long long height)
{
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// The most work a JPEG may cost. A progressive picture is read in scans, each a pass over the
// blocks of the components it names; a scan that ends every block at once takes a few bytes, and
// a picture of a few hundred kB could hold thousands of them and cost minutes. Encoders write far
// fewer: libjpeg's progressive script has 10 scans, 5.3 passes over the blocks of a 4:2:0 picture
// (6 over a grey one), and the longer scripts some encoders and tools use about twice that (20
// scans, 11 passes). The bounds leave ten times libjpeg's scans and six times its passes, yet the
// costliest picture within them (refining scans over the luma, each a look at every coefficient
// of every block) costs about what an ordinary progressive photo of its size does. Every JPEG
// decode here (TurboJPEG, Qt's reader, the area decode, the capture work) counts the scan headers
// before it allocates anything and refuses a picture with more scans, or more passes over its
// blocks, than these.
constexpr int kMaxJpegScans = 100;
constexpr int kMaxJpegPasses = 32;

// What the decodes below allocate for outside bytes (Decode, DecodeFile, DecodeJpeg,
// DecodeJpegArea and the capture work of capturepicture.h; not the decodes into a picture the
// caller keeps for its frames) shares one budget of bytes: the picture handed out at the depth its
// reader gives it, every copy made on the way, the decoder's own arrays (the coefficients of a
// multi-scan JPEG, a reader's own frame) and an encoder's output. A decode works out what it will
// allocate from the picture's own header before it allocates anything, takes that from the budget,
// gives the working part back when it is done, and keeps what its picture holds until the last
// copy of the picture is gone. A decode that would allocate more than kDecodeBudget is refused,
// whatever the budget is set to, and so is a picture whose reader makes more than was worked out.
// Two pictures of the largest size at 32 bits: the capture work of every camera (which waits for
// the budget, below) stays within 512 MB however many cameras send at once.
constexpr long long kDecodeBudget = 2 * kMaxPicturePixels * 4;

namespace detail {
class CDecodeBudget;
class CWorkSteps;
}

// The decodes given one of these (the capture work of every camera) take their bytes under this
// policy:
// - A decode goes at once when its bytes fit beside all those in use, whether or not others wait:
//   a decode that fits never waits behind one that does not.
// - One that does not fit waits on the thread that asked for it (a camera's own link: what its
//   pictures cost holds back only that camera, and the others whose pictures do not fit). The
//   first of those that wait, in arrival order, goes as soon as it fits; once no decode that went
//   in turn holds bytes any more, it goes whatever bytes the pictures of decodes without a wait
//   hold (the windows' pictures never hold it for good).
// - While one waits, the decodes that go past it (they fit) may hold a quarter of the budget
//   together; one that would pass beyond that waits until they give bytes back (it never waits for
//   the first waiting one). So a stream of small decodes cannot keep a waiting large one out for
//   good: once the decodes that went in turn are done, it fits beside the passing quarter; one too
//   large for that (over three quarters of the budget) goes beside them, the passing quarter being
//   all it may add to the budget.
// Decodes given none (windows, readers of files) never wait (a window's thread may itself keep
// pictures, and a wait for those would never end): their bytes are only counted.
class CDecodeWait {
public:
    CDecodeWait() = default;
    // No decode may be waiting under it.
    virtual ~CDecodeWait() = default;
    CDecodeWait(const CDecodeWait&) = delete;
    CDecodeWait& operator=(const CDecodeWait&) = delete;

    // Every wait under way ends, its decode giving nothing, work under way under it stops at its
    // next step (the capture work looks between bands of rows), and every later decode given this
    // refuses at once, until Open.
    void End();
    void Open();
    bool IsEnded() const { return m_bEnded.load(); }
    // Decodes waiting under it now.
    int Waiting() const;

protected:
    // Called on the waiting thread, in turn for all of them: when a decode begins to wait and
    // none was waiting, and when the last one that waits goes on (nWaited: the decodes that
    // waited since the first began, those the end refused included). They run under the lock of
    // Waiting, which they must not call.
    virtual void OnWaitsBegin() {}
    virtual void OnWaitsEnd(int nWaited) { (void)nWaited; }
    // Called on the working thread between the steps of work under way (the capture work's bands
    // of rows), before it looks whether the wait has ended.
    virtual void OnWorkStep() {}

private:
    friend class detail::CDecodeBudget;
    friend class detail::CWorkSteps;
    void BeginWait();
    void EndWait();

    std::atomic<bool> m_bEnded{false};
    mutable std::mutex m_lock;  // over the two counts, and held while the calls above run
    int m_nWaiting = 0;
    int m_nWaited = 0;
};

// Bytes the decodes hold now (their pictures still alive, work under way).
long long DecodeBytesInUse();
// Sets the budget's size in bytes (tests); returns the former one.
long long SetDecodeBudget(long long bytes);

// Decodes JPEG, BMP, PNG, GIF or icon bytes (the formats of the pictures users pick: the first
// frame of a GIF, the first entry of an icon); a null image for anything else (cursors, drawings and
// the other formats Qt reads are not taken) and when the bytes are no picture. A JPEG comes back
// as Format_RGB32 (also a grey one); the others in the format their reader gives (Qt's reader of
// that format alone, named: no other reader is tried on the bytes). An icon's entry is read by the
// reader of its own format (PNG, or BMP: its colour rows, uncompressed) at the size and depth its
// own data gives, never its directory's; an entry that does not lie whole in the bytes is refused.
// A JPEG whose header claims more blocks than its bytes can hold (at least a bit each) is refused
// by every JPEG decode here, instead of being decoded at the size it claims past the end of its
// data; so is one with more scans than kMaxJpegScans or passes over its blocks than
// kMaxJpegPasses, every picture larger than kMaxPicturePixels, and every decode that would allocate
// more than kDecodeBudget (see above: for Qt's readers, the picture at the larger of the depths its
// reader and its header give, the reader's own frame and table of rows, a few rows and its fixed
// state). Given a wait, the decode takes its turn for the budget under it (a null image when the
// wait ends).
//
// Given failure, a decode that gives a null image tells there why: memory it could not have (an
// allocation that failed: the picture's, the reader's or the decoder's own, or the bytes of a file
// read whole), or anything else (bytes that are no picture taken here, a picture refused by one of
// the bounds above, a wait that ended). A bound is no want of memory: a picture beyond it is
// refused whatever memory there is.
struct CDecodeFailure {
    bool bNoMemory = false;
    long long nBytes = 0; // with bNoMemory: the bytes the decode asked for
};
QImage Decode(const void* data, std::size_t len, CDecodeWait* wait = nullptr, CDecodeFailure* failure = nullptr);
// The picture in a file, decoded as Decode does its bytes (a JPEG or an icon read whole first, its
// bytes counted in the budget); a null image when the file cannot be read, is no regular file (a
// pipe or a device, never waited for) or holds no picture this takes.
QImage DecodeFile(const QString& path, CDecodeFailure* failure = nullptr);
// Whether the bytes start like a JPEG file.
bool IsJpeg(const void* data, std::size_t len);
// JPEG only, with TurboJPEG; a null image for anything else (CMYK included).
QImage DecodeJpeg(const void* data, std::size_t len);
// The same into image: its pixels are reused when it is a Format_RGB32 picture of the JPEG's
// size that nobody else shares, else it gets new ones (outside the budget: they are the
// caller's, for as long as it keeps them). False (image null) when the bytes are no
// JPEG TurboJPEG reads. For a decoder that keeps a few pictures and shows one at a time.
bool DecodeJpegInto(const void* data, std::size_t len, QImage& image);
// The same at the smallest of TurboJPEG's scalings (1/8 .. 1) whose picture still covers atLeast
// in both directions; the full size when atLeast is empty or no smaller scaling covers it. The
// scaling is done on the DCT blocks, so it is cheaper than a full decode and averages where a
// painter's fast scaling would drop pixels. fullSize (optional) gets the JPEG's own size.
bool DecodeJpegScaledInto(const void* data, std::size_t len, const QSize& atLeast, QImage& image,
                          QSize* fullSize = nullptr);
// Decodes a JPEG to fill target exactly, in place: its size, format (a 32-bit RGB one) and
// memory stay, so it may wrap pixels owned by someone else (a window's). Straight into target
// when one of TurboJPEG's scalings gives its size; otherwise at the smallest scaling that covers
// it into scratch, then drawn scaled. False when the bytes are no JPEG TurboJPEG reads (target
// then holds what was decoded before the error, if anything) or target is no 32-bit RGB picture.
bool DecodeJpegToFill(const void* data, std::size_t len, QImage& target, QImage& scratch, QSize* fullSize = nullptr);
// Size of the picture in the bytes (as its header says, also beyond kMaxPicturePixels); false
// without bytes. Bytes that are no picture: true, 0 x 0.
bool GetSize(const void* data, std::size_t len, int* width, int* height);
// Baseline JPEG, 4:2:0 (grey for Format_Grayscale8); quality 1..100, below 0 the default 75.
QByteArray EncodeJpeg(const QImage& image, int quality = 90);
QByteArray EncodeBmp(const QImage& image);
// Scaled to exactly w x h.
QImage Thumbnail(const QImage& image, int w, int h);
// The part of rect that lies inside an image of the given size (empty when none).
QRect ClampRect(const QRect& rect, const QSize& size);
// Copy of the clamped rectangle (null image when it is empty).
QImage Crop(const QImage& image, const QRect& rect);
// Draws the outline of the clamped rectangle with the given colour and pen width.
void DrawRect(QImage& image, const QRect& rect, const QColor& color, int penWidth = 2);

} // namespace vpic
