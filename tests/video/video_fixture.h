// Helpers of the video tests: small JPEG frames, streams and record files, waits on the UI loop.
#pragma once
#include "../common/wait_for.h"
#include <reelkit/stream.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <cstdint>
#include <functional>
#include <vector>

namespace videotest {

// A JPEG of w x h whose colour tells the frame number apart.
inline std::vector<std::uint8_t> MakeJpeg(int w, int h, int n)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((n * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 80);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<std::uint8_t> Header(int w, int h, int fps = 25)
{
    reelkit::StreamHeader hd;
    hd.width = std::uint16_t(w);
    hd.height = std::uint16_t(h);
    hd.frameRate = std::uint16_t(fps);
    hd.startTimeMs = 1700000000000;
    return reelkit::EncodeHeader(hd);
}

// Header and frames 0..count-1, intervalMs apart.
inline std::vector<std::uint8_t> MakeStream(int w, int h, int count, int intervalMs)
{
    std::vector<std::uint8_t> out = Header(w, h, intervalMs > 0 ? 1000 / intervalMs : 25);
    for (int i = 0; i < count; ++i) {
        const auto jpeg = MakeJpeg(w, h, i);
        reelkit::AppendFrame(out, 1700000000000 + std::int64_t(i) * intervalMs, std::uint32_t(i), jpeg.data(), jpeg.size());
    }
    return out;
}

inline bool WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly)
        && f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the UI loop until pred holds or timeoutMs passed (the bound of a wait, not a speed target).
using vtest::WaitFor;

} // namespace videotest
