// Picture services over QImage.
#include "vplat/picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPen>

#include <limits>

namespace vpic {

QImage Decode(const void* data, std::size_t len)
{
    if (!data || len == 0 || len > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return QImage();
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(len));
    return QImage::fromData(bytes);
}

bool GetSize(const void* data, std::size_t len, int* width, int* height)
{
    if (width) *width = 0;
    if (height) *height = 0;
    if (!data || len == 0)
        return false;
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(len));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (width) *width = size.width();
        if (height) *height = size.height();
    }
    return true;
}

namespace {

QByteArray Encode(const QImage& image, const char* format, int quality)
{
    QByteArray out;
    if (image.isNull())
        return out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return QByteArray();
    return out;
}

} // namespace

QByteArray EncodeJpeg(const QImage& image, int quality)
{
    return Encode(image, "JPEG", quality);
}

QByteArray EncodeBmp(const QImage& image)
{
    return Encode(image, "BMP", -1);
}

QImage Thumbnail(const QImage& image, int w, int h)
{
    if (image.isNull() || w <= 0 || h <= 0)
        return QImage();
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QRect ClampRect(const QRect& rect, const QSize& size)
{
    const QRect r = rect.normalized() & QRect(QPoint(0, 0), size);
    return r.isEmpty() ? QRect() : r;
}

QImage Crop(const QImage& image, const QRect& rect)
{
    const QRect r = ClampRect(rect, image.size());
    if (image.isNull() || r.isEmpty())
        return QImage();
    return image.copy(r);
}

void DrawRect(QImage& image, const QRect& rect, const QColor& color, int penWidth)
{
    const QRect r = ClampRect(rect, image.size());
    if (image.isNull() || r.isEmpty())
        return;
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB)
        image = image.convertToFormat(QImage::Format_RGB32);
    if (penWidth < 1)
        penWidth = 1;
    QPainter painter(&image);
    // The outline lies inside the rectangle.
    const int w = qMin(penWidth, qMin(r.width(), r.height()) / 2 + 1);
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), color);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), color);
    painter.fillRect(QRect(r.left(), r.top(), w, r.height()), color);
    painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), color);
}

} // namespace vpic
