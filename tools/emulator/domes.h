// What tracking domes and lead/follow devices answer before anything was written to them: the
// dome's local tracking parameters and the linkage keys of a lead channel.
#pragma once

namespace vemu {

void RegisterDomeDefaults();

} // namespace vemu
