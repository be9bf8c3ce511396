/*
 * Supplies the emulated device's analytics limits, its starting control block and the check on
 * control blocks a client writes. AnalyticsEntries decides which entries are in use, and both
 * defaults are built from it, so the starting block fits the default limits. The check counts the
 * entries that are on and compares them with the ability the store reports at that moment, so a
 * replaced ability takes effect at the next write.
 */
#include "analytics.h"
#include "blockstore.h"

#include "telvane.h"
#include "telvane_wire.h"

#include <algorithm>

namespace vemu {

namespace {

constexpr std::size_t kEntries = 16;     // entries of the control block, 8 bytes each from byte 4
constexpr std::size_t kAbilitySize = 44; // ability 256

bool IsAtmType(int t)
{
    for (int x : {61, 66, 67, 93, 94, 171, 172, 178})
        if (t == x)
            return true;
    return false;
}

bool IsFaceType(int t) { return t == 70 || t == 36 || t == 177; }

// The analytics type a channel of this device runs.
std::uint8_t ExpectedAnalyticsType(const CDeviceSpec& s)
{
    if (IsAtmType(s.type))
        return 5;
    switch (s.type) {
    case 110: return 6;
    case 114: return 7;
    case 115: return 8;
    default: break;
    }
    return IsFaceType(s.type) ? 9 : 3;
}

// Ability byte holding the limit of an analytics type; 0 for a type no limit counts.
int LimitByte(std::uint8_t type, bool faceCapture)
{
    // Types that share a byte share one limit: two channels of type 3 and two of type 11 count as
    // four against byte 8. Types 1 and 9 move to byte 13 on a face-capture device.
    switch (type) {
    case 1: case 9: return faceCapture ? 13 : 6;
    case 2: case 10: return 7;
    case 3: case 11: return 8;
    case 4: return 5;
    case 5: return 9;
    case 6: return 10;
    case 8: return 12;
    default: return 0;
    }
}

} // namespace

std::vector<int> AnalyticsEntries(const CDeviceSpec& spec)
{
    const int channels = spec.analogChannels > 0 ? spec.analogChannels : spec.ipChannels;
    std::vector<int> entries;
    if (spec.type == 66) {
        // With four channels the result is 0 and 2; with two, entry 2 has no channel and only 0
        // remains.
        for (int e : {0, 2})
            if (e < channels)
                entries.push_back(e);
        return entries;
    }
    // A device with 32 channels gets entries 0 to 15, as the block has no room for more.
    for (int e = 0; e < channels && e < int(kEntries); ++e)
        entries.push_back(e);
    return entries;
}

void RegisterAnalyticsDefaults()
{
    RegisterAbilityDefault(ZOLT_ABILITY_VCA_DEV, [](const CDeviceSpec& s, const std::vector<std::uint8_t>&,
                                                    std::vector<std::uint8_t>& out) {
        out.assign(kAbilitySize, 0);
        tvwire::PutU32(out.data(), kAbilitySize);
        // Fits a byte, since AnalyticsEntries returns at most 16 entries.
        const std::uint8_t n = std::uint8_t(AnalyticsEntries(s).size());
        out[4] = n;
        if (IsAtmType(s.type))
            out[9] = n;
        else if (s.type == 110)
            out[10] = n;
        else if (s.type == 115)
            out[12] = n;
        else
            out[6] = out[7] = out[8] = n;
        if (IsFaceType(s.type))
            out[13] = n;
        return true;
    });
    RegisterBlockDefault(ZOLT_GET_VCA_CTRLCFG, [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
        for (int e : AnalyticsEntries(s)) {
            std::uint8_t* entry = b.data() + 4 + 8 * e;
            entry[0] = 1;
            entry[1] = ExpectedAnalyticsType(s);
            entry[2] = 1;
        }
    });
    RegisterBlockCheck(ZOLT_GET_VCA_CTRLCFG, [](const CDeviceSpec& s, CBlockStore& store, int,
                                                const std::vector<std::uint8_t>& b) -> std::uint32_t {
        std::vector<std::uint8_t> ability;
        if (!store.Ability(ZOLT_ABILITY_VCA_DEV, {}, ability) || ability.size() < kAbilitySize)
            return 0; // a device without analytics limits takes any block
        // Byte 13 is looked at as well, so an ability put into the store can make any device type
        // count as face capture.
        const bool faceCapture = IsFaceType(s.type) || ability[13] != 0;
        int asked[kAbilitySize] = {};
        int total = 0;
        for (std::size_t e = 0; e < kEntries; ++e) {
            const std::uint8_t* entry = b.data() + 4 + 8 * e;
            if (!entry[0])
                continue;
            // Counted before the type is looked at: a type without a limit of its own, such as 7,
            // still uses up one of the channels in ability[4].
            ++total;
            if (const int limit = LimitByte(entry[1], faceCapture))
                ++asked[limit];
        }
        if (total > ability[4])
            return ZOLT_ERR_MAX_NUM;
        // Bytes 0 to 3 hold the size and byte 4 the total, so the limits per kind start at 5. With
        // ability[8] at 4, five entries of types 3 and 11 are refused.
        for (std::size_t i = 5; i < kAbilitySize; ++i)
            if (asked[i] > ability[i])
                return ZOLT_ERR_MAX_NUM;
        return 0;
    });
}

} // namespace vemu
