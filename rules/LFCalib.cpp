/*
 * Prepares the 156-byte calibration block for the device and moves it to and from a file.
 * LFApplyConsistency and LFClearIfDisabled keep the enable flag and the point count in step,
 * before a write and after a read. LFReadCalibFile passes the raw bytes to LFCalibFromBytes, which
 * checks them before the caller's block changes. LFCalibFolder and LFCalibFileName give the two
 * parts of the path, and a write replaces the old file only as a whole.
 */
#include "LFCalib.h"

#include <vplat/paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>

bool LFApplyConsistency(VcaLFCalib& c)
{
    if (!LFCountWritable(c.byPointNum))
        return false;
    if (c.byPointNum == 0) {
        // Offset 8 is byPointNum, so 148 bytes go to zero while the size word, follow channel and
        // zoom request stay.
        std::memset(reinterpret_cast<std::uint8_t*>(&c) + 8, 0, kLFCalibSize - 8);
        c.byEnable = 0;
    } else {
        c.byEnable = 1;
    }
    return true;
}

void LFClearIfDisabled(VcaLFCalib& c)
{
    if (c.byEnable == 0)
        std::memset(reinterpret_cast<std::uint8_t*>(&c) + 8, 0, kLFCalibSize - 8);
}

LFFileResult LFCalibFromBytes(const std::uint8_t* data, std::size_t size, VcaLFCalib& out)
{
    if (!data || size != kLFCalibSize)
        return LFFileResult::BadSize;
    VcaLFCalib c;
    // A local copy keeps the caller's block untouched when a check below fails.
    std::memcpy(&c, data, kLFCalibSize);
    if (c.dwSize != kLFCalibSize)
        return LFFileResult::BadMark;
    if (c.byPointNum > kLFMaxPoints)
        return LFFileResult::BadCount;
    if (c.byFollowChan > 16)
        return LFFileResult::BadFollowChan;
    out = c;
    return LFFileResult::Ok;
}

QString LFCalibFolder()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("LFCfg"));
}

QString LFCalibFileName(const char* address16, std::uint16_t port, int leadChannel)
{
    if (!address16)
        return {};
    std::size_t n = 0;
    // The address field may fill all 16 bytes without a terminator.
    while (n < 16 && address16[n])
        ++n;
    const QString address = QString::fromLatin1(address16, qsizetype(n));
    if (address.isEmpty() || address.startsWith(QLatin1Char('.')) || address.contains(QLatin1String("..")))
        return {};
    // Only these characters pass, so no path separator reaches the name and no percent sign can
    // disturb the arg calls below.
    for (QChar ch : address) {
        const bool ok = (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
                        (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
                        (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || ch == QLatin1Char('.') ||
                        ch == QLatin1Char('-') || ch == QLatin1Char(':');
        if (!ok)
            return {};
    }
    return QStringLiteral("%1_%2_chan%3").arg(address).arg(port).arg(leadChannel);
}

bool LFCreateFolderPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFileInfo fi(path);
    if (fi.isDir())
        return true;
    // A device's configuration: the levels made for it are the user's alone.
    return vpaths::MakePrivateFolder(path) && QFileInfo(path).isDir();
}

LFFileResult LFReadCalibFile(const QString& path, VcaLFCalib& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return LFFileResult::OpenFailed;
    // A longer file yields 157 bytes and so fails the size check.
    const QByteArray bytes = f.read(kLFCalibSize + 1);
    f.close();
    return LFCalibFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), out);
}

LFFileResult LFWriteCalibFile(const QString& path, const VcaLFCalib& block)
{
    QSaveFile f(path);
    if (!vpaths::OpenPrivateFile(f, QIODevice::WriteOnly))
        return LFFileResult::OpenFailed;
    if (f.write(reinterpret_cast<const char*>(&block), kLFCalibSize) != qint64(kLFCalibSize)) {
        f.cancelWriting();
        return LFFileResult::WriteFailed;
    }
    // Flushes, syncs and closes the temporary file, then renames it over the target.
    if (!f.commit())
        return LFFileResult::WriteFailed;
    return LFFileResult::Ok;
}
