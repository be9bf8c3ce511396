#include "domes.h"
#include "blockstore.h"

#include "telvane.h"
#include "telvane_wire.h"

namespace vemu {

namespace {

bool IsDome(int type) { return type == 40 || type == 42 || type == 43; }
bool IsLeadFollow(int type) { return type == 62 || type == 65 || type == 68 || type == 175; }

} // namespace

void RegisterDomeDefaults()
{
    // A dome tracks by scenes.
    RegisterBlockDefault(kRecordPtzBase + tvwire::kPtzTrackMode,
                         [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
                             if (IsDome(s.type) && b.size() > 5)
                                 b[5] = 1;
                         });
    // Panorama tracking, alarm delay 5 s, tracking for at most 60 s.
    RegisterBlockDefault(ZOLT_GET_VCA_DOMELOCAL, [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
        if (!IsDome(s.type))
            return;
        b[4] = 5;
        b[6] = 60;
        b[8] = 1;
    });
    // Linkage keys of a lead channel: time threshold 2, no time limit, target in the middle.
    RegisterBehaviorKeyDefault([](const CDeviceSpec& s, int, std::uint32_t key, int& value) {
        if (!IsLeadFollow(s.type) || key < 23 || key > 26)
            return false;
        value = key == 24 ? 0 : 2;
        return true;
    });
}

} // namespace vemu
