// A disk for the alarm room's rule whose files keep nothing: every write succeeds and no file maps.
// For the room's model test and its benchmark, which count what goes to disk, not its bytes.
#pragma once
#include "telvane_room.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vtest {

class CNullSpillDisk : public tvroom::ISpillDisk {
public:
    class CFile : public tvroom::ISpillFile {
    public:
        bool Write(const std::uint8_t*, std::size_t) override { return true; }
        std::uint8_t* Map() override { return nullptr; }
    };
    std::unique_ptr<tvroom::ISpillFile> Make(std::uint64_t) override { return std::make_unique<CFile>(); }
};

} // namespace vtest
