// A lead/follow calibration file of any content: the checks of the reader and, for a file it
// accepts, the bounded use of its points.
#include "LFCalib.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VcaLFCalib block{};
    if (LFCalibFromBytes(data, size, block) == LFFileResult::Ok) {
        if (block.byPointNum > kLFMaxPoints || block.byFollowChan > 16)
            __builtin_trap();
        float sum = 0;
        for (int i = 0; i < LFUsedSlots(block, 1); ++i)
            sum += block.Points[i].fX + block.Points[i].fY;
        (void)sum;
    }
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/127.0.0.1_8000_chan1");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    VcaLFCalib fromFile{};
    const LFFileResult r = LFReadCalibFile(path, fromFile);
    if (r == LFFileResult::Ok && fromFile.byPointNum > kLFMaxPoints)
        __builtin_trap();
    return 0;
}
