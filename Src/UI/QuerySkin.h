// Bitmaps of the query view, its pages, the pager and the progress box.
#pragma once

namespace vquery {

// Registers the bitmaps below with the skin (once per process).
void RegisterQuerySkin();

} // namespace vquery
