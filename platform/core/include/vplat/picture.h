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
#include <cstddef>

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

// Decodes JPEG/BMP/PNG bytes; a null image when the bytes are no picture. A JPEG comes back as
// Format_RGB32 (also a grey one). A JPEG whose header claims more blocks than its bytes can hold
// (at least a bit each) is refused by every JPEG decode here, instead of being decoded at the size
// it claims past the end of its data; so is every picture larger than kMaxPicturePixels.
QImage Decode(const void* data, std::size_t len);
// The picture in a file, decoded as Decode does its bytes (a JPEG with TurboJPEG, other formats
// with Qt's readers, bounded alike); a null image when the file cannot be read or holds no
// picture this takes.
QImage DecodeFile(const QString& path);
// Whether the bytes start like a JPEG file.
bool IsJpeg(const void* data, std::size_t len);
// JPEG only, with TurboJPEG; a null image for anything else (CMYK included).
QImage DecodeJpeg(const void* data, std::size_t len);
// The same into image: its pixels are reused when it is a Format_RGB32 picture of the JPEG's
// size that nobody else shares, else it gets new ones. False (image null) when the bytes are no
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
