// Pixels of figures whose coordinates come from outside (a device's or a file's fractions of the
// picture times a size in pixels).
#pragma once

namespace vpic {

// Far enough beyond any picture to draw nothing on it, and far enough inside int that the drawing's
// own arithmetic on a coordinate (offsets, widths, sums) cannot overflow.
constexpr int kMaxPixel = 1 << 24;

// A computed coordinate as a pixel: truncated toward zero like a conversion to int, 0 for what is
// no number, and at most kMaxPixel either side of 0 (converting a value beyond int's range is
// undefined).
constexpr int PixelOf(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(kMaxPixel))
        return kMaxPixel;
    if (v <= -double(kMaxPixel))
        return -kMaxPixel;
    return int(v);
}

} // namespace vpic
