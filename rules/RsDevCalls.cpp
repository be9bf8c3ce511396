/*
 * Forwards calls to the device library one to one, with arguments and results passed through
 * unchanged, so that callers can do without the library's own header.
 */
#include "RsDevCalls.h"
#include "telvane.h"

namespace rsdev {

int GetDeviceAbility(std::int32_t login, std::uint32_t type, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize)
{
    return ZOLT_GetDeviceAbility(login, type, in, inSize, out, outSize);
}

int GetVCAVersion(std::int32_t login, std::int32_t channel, void* version)
{
    // The caller's buffer must really be a ZOLT_VCA_VERSION, as the cast cannot check it.
    return ZOLT_GetVCAVersion(login, channel, static_cast<ZOLT_VCA_VERSION*>(version));
}

int PTZControlWithSpeed(std::int32_t login, std::int32_t channel, std::uint32_t command, std::uint32_t stop,
                        std::uint32_t speed)
{
    return ZOLT_PTZControlWithSpeed_Other(login, channel, command, stop, speed);
}

int MatrixGetSubSystemInfo(std::int32_t login, void* info)
{
    return ZOLT_MatrixGetSubSystemInfo_V40(login, info);
}

int RestartLib(std::int32_t login, std::int32_t channel)
{
    return QUORV_RestartLib(login, channel);
}

std::uint32_t LastError()
{
    // Ask directly after the failed call, before another one replaces the value.
    return ZOLT_GetLastError();
}

} // namespace rsdev
