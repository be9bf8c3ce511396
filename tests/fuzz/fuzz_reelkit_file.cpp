// A local record file of any content opened by a player port: the index it builds, the frame
// count and seeking.
#include <reelkit/spoolr.h>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/record.mp4")).toLocal8Bit();
    if (FILE* f = std::fopen(path.constData(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    LONG port = -1;
    if (!Spoolr_GetPort(&port))
        return 0;
    if (Spoolr_OpenFile(port, path.constData())) {
        Spoolr_GetFileFrames(port);
        Spoolr_SetPlayPos(port, 0.5f);
        Spoolr_GetPlayPos(port);
        Spoolr_CloseFile(port);
    }
    Spoolr_FreePort(port);
    return 0;
}
