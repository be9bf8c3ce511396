// Picture services over QImage: decode, encode, thumbnails, crop, rectangles.
#pragma once
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstddef>

namespace vpic {

// Decodes JPEG/BMP/PNG bytes; a null image when the bytes are no picture.
QImage Decode(const void* data, std::size_t len);
// Size of the picture in the bytes; false without bytes. Bytes that are no picture: true, 0 x 0.
bool GetSize(const void* data, std::size_t len, int* width, int* height);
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
