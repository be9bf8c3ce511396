// Picture services over QImage: decode, encode, thumbnails, crop, rectangles. JPEG is decoded to
// and encoded from 32-bit pixels (QImage::Format_RGB32) directly with TurboJPEG; other formats go
// through Qt's readers and writers.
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
// system sends. Every decode (TurboJPEG, Qt's readers, the work on a JPEG's blocks and the decode
// of one area) refuses a picture whose header claims more, before it allocates anything for it:
// a picture from outside never takes more than 256 MB of pixels, whatever its header says.
constexpr int kMaxPictureSide = 8192;
constexpr long long kMaxPicturePixels = (long long)kMaxPictureSide * kMaxPictureSide;
// Whether a picture of width x height is within that bound (and not empty).
constexpr bool PictureSizeAllowed(long long width, long long height)
{
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// The pictures the decodes below make of outside bytes (Decode, DecodeFile, DecodeJpeg and
// DecodeJpegArea; not the decodes into a picture the caller keeps for its frames) share one
// budget of pixels: a decode takes its picture's pixels from it before it allocates them, and
// they go back when the last copy of that picture is gone. Two pictures of the largest size: the
// bound keeps one picture within 256 MB of pixels, the budget keeps the pictures of the decodes
// that wait for it (below: every camera's captures) within 512 MB together, however many cameras
// send at once, while one of them can be encoded as the next is decoded.
constexpr long long kPixelBudget = 2 * kMaxPicturePixels;

namespace detail {
class CPixelBudget;
}

// The decodes given one of these (the captures of every camera) wait for their turn when their
// pixels do not fit into what is left of the budget: in the order they came, a later one never
// going before one that waits, so a large picture is not starved by a stream of small ones. A
// waiting decode goes once its pixels fit beside those in use, or as soon as no other decode
// given a wait holds pixels: a picture larger than the budget is decoded alone, and pictures that
// windows keep (counted, see below) never hold the waits for ever. The wait is on the decoding
// thread (a camera's own link). Decodes given none never wait (a window's thread may itself keep
// pictures, and a wait for those would never end): their pixels are only counted.
class CDecodeWait {
public:
    CDecodeWait() = default;
    // No decode may be waiting under it.
    virtual ~CDecodeWait() = default;
    CDecodeWait(const CDecodeWait&) = delete;
    CDecodeWait& operator=(const CDecodeWait&) = delete;

    // Every wait under way ends, its decode giving no picture, and every later decode given this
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

private:
    friend class detail::CPixelBudget;
    void BeginWait();
    void EndWait();

    std::atomic<bool> m_bEnded{false};
    mutable std::mutex m_lock;  // over the two counts, and held while the calls above run
    int m_nWaiting = 0;
    int m_nWaited = 0;
};

// Pixels of the pictures the decodes made that are still alive.
long long PixelsInUse();
// Sets the budget's size (tests); returns the former one.
long long SetPixelBudget(long long pixels);

// Decodes JPEG/BMP/PNG bytes; a null image when the bytes are no picture. A JPEG comes back as
// Format_RGB32 (also a grey one). A JPEG whose header claims more blocks than its bytes can hold
// (at least a bit each) is refused by every JPEG decode here, instead of being decoded at the size
// it claims past the end of its data; so is every picture larger than kMaxPicturePixels. Given a
// wait, the decode takes its turn for the budget under it (a null image when the wait ends).
QImage Decode(const void* data, std::size_t len, CDecodeWait* wait = nullptr);
// The picture in a file, decoded as Decode does its bytes (a JPEG with TurboJPEG, other formats
// with Qt's readers, bounded alike); a null image when the file cannot be read or holds no
// picture this takes.
QImage DecodeFile(const QString& path);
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
