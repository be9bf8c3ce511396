// Picture bytes and files for the tests of the picture services.
#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

namespace pictest {

// A valid PNG of width x height one-bit pixels, black but for the pixel at (1, 1): a few tens of
// kB even for 16384 x 16384 pixels, which Qt's reader would decode whole.
inline QByteArray MonoPng(int width, int height)
{
    QImage mono(width, height, QImage::Format_Mono);
    mono.fill(0);
    mono.setPixel(1, 1, 1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    mono.save(&buffer, "PNG");
    return png;
}

// Writes the bytes to the file; false when it cannot.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace pictest
