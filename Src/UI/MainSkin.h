// The bitmaps of the main window's bars and navigation buttons, drawn by the program.
#pragma once

namespace vmain {
// Registers the bitmaps once; later calls do nothing.
void RegisterMainSkin();
}
