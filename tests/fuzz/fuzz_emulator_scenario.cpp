// An emulator scenario file of any content.
#include "emulator.h"
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vemu::CEmulator emu;
    std::string error;
    emu.LoadScenarioJson(std::string(reinterpret_cast<const char*>(data), size), &error);
    return 0;
}
