// Fuzz target: a device configuration file taken by the emulator's block store (files come from
// operators and other installations). A file that is taken must export and import again unchanged.
#include "blockstore.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const vemu::CDeviceSpec spec = [] {
        vemu::CDeviceSpec s;
        s.serial = "ZEV-EMU-00";
        return s;
    }();
    vemu::CBlockStore store(&spec);
    const std::vector<std::uint8_t> file(data, data + size);
    if (store.Import(file) != 0)
        return 0;
    const std::vector<std::uint8_t> again = store.Export();
    vemu::CBlockStore copy(&spec);
    if (copy.Import(again) != 0 || copy.Export() != again)
        std::abort();
    return 0;
}
