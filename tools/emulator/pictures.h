// Synthetic JPEG pictures of the emulator: scenes with one person and face pictures that differ.
#pragma once
#include "telvane.h"

#include <QPainter>

#include <cstdint>
#include <vector>

namespace vemu {

struct CScenePicture {
    std::vector<std::uint8_t> jpeg; // background picture
    ZOLT_FRECT face;                // the face in it, in fractions
};

struct CPicturePool {
    std::vector<CScenePicture> scenes;                 // about 200 KB each at 1920x1080
    std::vector<std::vector<std::uint8_t>> faces;      // about 6 KB each
    std::vector<std::vector<std::uint8_t>> registered; // registered (blacklist) pictures
};

// Draws a face (hair, skin, eyes, nose, mouth) into an area; the seed decides its looks.
void DrawFaceSeeded(QPainter& p, const QRectF& area, quint32 seed);

// The pool for a background size, drawn once per process and shared (thread-safe).
const CPicturePool& Pictures(int width, int height);

} // namespace vemu
