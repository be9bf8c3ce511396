// What tracking domes and lead/follow devices answer before anything was written to them: a dome
// tracks by scenes and has local tracking parameters; a lead channel has its linkage keys.
#pragma once

namespace vemu {

void RegisterDomeDefaults();

} // namespace vemu
