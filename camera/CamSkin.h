// The library's own pictures: title-bar skin 5009 (99 x 92, the same layout as the program's
// skin) and the four tab icons 5005-5008, drawn once on first use.
#pragma once
#include <vplat/wintypes.h>
#include <QIcon>
#include <QImage>

namespace camskin {

QImage GetBitmap(UINT resId); // a null image for an unknown number
QIcon GetIcon(UINT resId);    // 20 x 20 icon; a null icon for an unknown number

} // namespace camskin
