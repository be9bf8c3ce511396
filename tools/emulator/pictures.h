// Synthetic JPEG pictures of the emulator: scenes with one person and face pictures, all of the
// synthetic persons of faceanalysis.h, within the sizes the client's buffers take.
#pragma once
#include "telvane.h"

#include <QPainter>

#include <cstdint>
#include <vector>

namespace vemu {

struct CScenePicture {
    std::vector<std::uint8_t> jpeg; // background picture
    ZOLT_FRECT face;                // the face in it, in fractions
    int person = 0;                 // the synthetic person it shows
};

struct CPicturePool {
    // Scene i shows synthetic person i (530 to 544 kB each at 1920x1080: see
    // docs/emulator-scenario.md).
    std::vector<CScenePicture> scenes;
    // Face pictures (at most 6144 bytes): entry i shows person i % kSynthPersons, picture
    // i / kSynthPersons of that person.
    std::vector<std::vector<std::uint8_t>> faces;
    // Registered (blacklist) picture of person i (at most 6144 bytes).
    std::vector<std::vector<std::uint8_t>> registered;
};

// Draws a face (hair, skin, eyes, nose, mouth) into an area; the seed decides its looks.
void DrawFaceSeeded(QPainter& p, const QRectF& area, quint32 seed);

// The pool for a background size, drawn once per process and shared (thread-safe).
const CPicturePool& Pictures(int width, int height);

} // namespace vemu
