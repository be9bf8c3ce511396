// The program's bitmaps by resource number. Each bitmap is drawn once on first use by the
// painter registered for its number; the key colour 0xFF00FF becomes transparent when a bitmap
// is taken with GetBitmap.
#pragma once
#include <vplat/wintypes.h>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRgb>
#include <functional>

namespace vskin {

constexpr UINT IDR_MAINFRAME = 128;   // program icon
constexpr UINT IDB_FACE_GREY = 205;   // grey silhouette, 98 x 98
constexpr UINT IDB_FACE_RED = 206;    // red silhouette, 100 x 98
constexpr UINT IDB_NO_PICTURE = 223;  // empty picture, 273 x 219
constexpr UINT IDB_SKIN = 266;        // title bar skin, 99 x 92

constexpr QRgb kKeyColor = 0xFF00FF;  // transparent colour of the program's bitmaps

// Colours of the skin.
constexpr QRgb kTitleColor = 0xFF2E3139;     // dark title band, sides and bottom
constexpr QRgb kFrameColor = 0xFF4E4C4C;     // RGB(78,76,76)
constexpr QRgb kBackground = 0xFFE6E6E6;     // RGB(230,230,230)

using Painter = std::function<QImage()>;

// Registers (or replaces) the painter of a bitmap; a cached copy is dropped.
void RegisterBitmap(UINT resId, Painter painter);
bool HasBitmap(UINT resId);
// The bitmap as drawn (opaque, key colour kept); a null image for an unknown number.
QImage GetBitmapImage(UINT resId);
// The bitmap with the key colour transparent; a null pixmap for an unknown number.
QPixmap GetBitmap(UINT resId, QRgb transparent = kKeyColor);
// A bitmap drawn with smooth edges over the key colour leaves blends of the key colour (magenta
// fringes) where an edge crosses a pixel. Such bitmaps are drawn on KeyedCanvas (transparent) and
// given back through OnKeyColor: a pixel covered at least half becomes its own colour, opaque, a
// pixel covered less the key colour.
QImage KeyedCanvas(int w, int h);
QImage OnKeyColor(const QImage& drawn, QRgb key = kKeyColor);
// Copy of image with every pixel of the key colour transparent.
QImage MakeTransparent(const QImage& image, QRgb key = kKeyColor);
// The program icon (32 x 32 and 16 x 16).
QIcon GetIcon(UINT resId = IDR_MAINFRAME);

} // namespace vskin
