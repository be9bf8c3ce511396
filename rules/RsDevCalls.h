// Device library calls of the rule library beyond sessions and configuration blocks (thin forwards).
#pragma once
#include <cstdint>

namespace rsdev {
int GetDeviceAbility(std::int32_t login, std::uint32_t type, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize);
int GetVCAVersion(std::int32_t login, std::int32_t channel, void* version20);
int PTZControlWithSpeed(std::int32_t login, std::int32_t channel, std::uint32_t command, std::uint32_t stop,
                        std::uint32_t speed);
int MatrixGetSubSystemInfo(std::int32_t login, void* info87852);
int RestartLib(std::int32_t login, std::int32_t channel);
// Last error of the calling thread.
std::uint32_t LastError();
} // namespace rsdev
