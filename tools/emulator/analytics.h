// The analytics a device runs and how much of it: the channels it analyses, its limit per kind of
// analytics (ability 256), the control block it starts with (165: its analytics channels on, with the
// analytics type of the device) and the check of a control block a client writes (164): a block that
// asks for more channels of a kind than the device's limit, or more channels in all than it
// analyses, is refused with error 46 (maximum count reached) and not stored.
//
// A device analyses its analog channels, one without any its IP channels, at most 16 (the entries
// of the control block). A device of type 66 analyses its first and third channel (entries 0 and 2).
// Every limit of the kinds the device runs is the number of channels it analyses, the other limits
// are 0:
//   - ATM devices (61, 66, 67, 93, 94, 171, 172, 178): ATM channels, all modes together (byte 9);
//   - people counter (110): byte 10; judicial analyser (115): byte 12;
//   - any other device: basic, advanced and full behaviour (bytes 6, 7, 8); on a face-capture device
//     (70, 36, 177) these read face capture, face recognition and both, and byte 13, the number of
//     its face-capture channels, also marks it as one.
// A limit a test or scenario puts in place of the ability (store record kRecordAbilityBase + 256)
// is the one the check holds to.
#pragma once
#include "emulator.h"

#include <vector>

namespace vemu {

// Control block entries of the channels the device analyses, in channel order.
std::vector<int> AnalyticsEntries(const CDeviceSpec& spec);

// Registers ability 256, the default of block 165 and the check of block 164.
void RegisterAnalyticsDefaults();

} // namespace vemu
