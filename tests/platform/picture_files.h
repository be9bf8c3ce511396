// Picture bytes and files for the tests of the picture services.
#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include "icon_craft.h"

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

// The picture in the given format as Qt's writer writes it (PNG of a 16-bit picture: 16 bits a
// sample).
inline QByteArray Written(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// An icon file of one entry whose directory says 256 x 256 pixels, holding the given PNG.
inline QByteArray IconHolding(const QByteArray& png)
{
    return iconcraft::IconOf(png);
}

// A GIF of one white pixel on a logical screen of width x height, which Qt's reader makes a
// picture of the screen's size of.
inline QByteArray GifOnScreen(int width, int height)
{
    QByteArray gif("GIF89a", 6);
    gif += char(width & 0xFF);
    gif += char(width >> 8);
    gif += char(height & 0xFF);
    gif += char(height >> 8);
    // A global table of two colours, white and black; the pixel: colour 0 at (0, 0), 1 x 1.
    gif += QByteArray("\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00", 9);
    gif += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    gif += QByteArray("\x02\x02\x44\x01\x00\x3B", 6);
    return gif;
}

// The process's peak resident size in kB since the last ResetPeakResident (the kernel's high-water
// mark); 0 when it cannot be read.
inline long PeakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

inline bool ResetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Writes the bytes to the file; false when it cannot.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace pictest
