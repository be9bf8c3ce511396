// The camera calibration block of an analytics channel (260 bytes, read with command 183, written
// with 182): line calibration (mode 2, up to 8 measured lines) or indoor calibration (mode 3, up to
// 5 target boxes with their height lines), and the camera height, angle and horizon, each given or
// left to the device. The editing copy keeps the horizon in percent; on the wire it is a fraction.
#pragma once
#include "VcaRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)

struct VcaCalibLine {
    std::uint8_t byType; // 1 horizontal (a distance on the ground), 0 vertical (a height)
    std::uint8_t byRes[3];
    VcaPoint Start;
    VcaPoint End;
    float fLength; // metres, 0 = not given
};

struct VcaIndoorCalib {
    VcaRect Box;
    VcaCalibLine Line; // head to foot of the target in the box
};

struct VcaCalibration {
    std::uint32_t dwSize;
    std::uint8_t byEnable;
    std::uint8_t byMode; // 1 people counting, 2 lines, 3 indoor
    std::uint8_t byRes[2];
    std::uint8_t byUnion[252];
};

#pragma pack(pop)

static_assert(sizeof(VcaCalibLine) == 24 && offsetof(VcaCalibLine, Start) == 4 && offsetof(VcaCalibLine, fLength) == 20,
              "calibration line");
static_assert(sizeof(VcaIndoorCalib) == 40 && offsetof(VcaIndoorCalib, Line) == 16, "indoor group");
static_assert(sizeof(VcaCalibration) == 260 && offsetof(VcaCalibration, byUnion) == 8, "calibration block");

namespace calib {

constexpr int kSize = 260;
constexpr int kMaxLines = 8, kMaxGroups = 5, kMaxChecks = 20;
constexpr int kCount = 8, kEntries = 12;
// Places of the camera values by mode: sources (three bytes), height, angle, horizon.
constexpr int kLineSources = 204, kLineHeight = 212, kLineAngle = 216, kLineHorizon = 220;
constexpr int kIndoorSources = 212, kIndoorHeight = 220, kIndoorAngle = 224, kIndoorHorizon = 228;

inline float GetF(const VcaCalibration& c, int off)
{
    float f;
    std::memcpy(&f, reinterpret_cast<const std::uint8_t*>(&c) + off, 4);
    return f;
}
inline void SetF(VcaCalibration& c, int off, float f) { std::memcpy(reinterpret_cast<std::uint8_t*>(&c) + off, &f, 4); }
inline std::uint8_t* Bytes(VcaCalibration& c) { return reinterpret_cast<std::uint8_t*>(&c); }
inline const std::uint8_t* Bytes(const VcaCalibration& c) { return reinterpret_cast<const std::uint8_t*>(&c); }

inline std::uint32_t Count(const VcaCalibration& c)
{
    std::uint32_t n;
    std::memcpy(&n, Bytes(c) + kCount, 4);
    return n;
}
inline void SetCount(VcaCalibration& c, std::uint32_t n) { std::memcpy(Bytes(c) + kCount, &n, 4); }

inline VcaCalibLine Line(const VcaCalibration& c, int i)
{
    VcaCalibLine l;
    std::memcpy(&l, Bytes(c) + kEntries + 24 * i, 24);
    return l;
}
inline void SetLine(VcaCalibration& c, int i, const VcaCalibLine& l) { std::memcpy(Bytes(c) + kEntries + 24 * i, &l, 24); }
inline VcaIndoorCalib Group(const VcaCalibration& c, int i)
{
    VcaIndoorCalib g;
    std::memcpy(&g, Bytes(c) + kEntries + 40 * i, 40);
    return g;
}
inline void SetGroup(VcaCalibration& c, int i, const VcaIndoorCalib& g) { std::memcpy(Bytes(c) + kEntries + 40 * i, &g, 40); }

// Places of the camera values of a mode (3 indoor, else lines).
inline int SourcesAt(int mode) { return mode == 3 ? kIndoorSources : kLineSources; }
inline int HeightAt(int mode) { return mode == 3 ? kIndoorHeight : kLineHeight; }
inline int AngleAt(int mode) { return mode == 3 ? kIndoorAngle : kLineAngle; }
inline int HorizonAt(int mode) { return mode == 3 ? kIndoorHorizon : kLineHorizon; }

// The ATM device types calibrate indoors; their horizon and sources stand at the indoor places.
bool IsIndoorType(std::uint32_t devType);

// After a successful read: the horizon of the device type's places becomes percent.
void ToPercent(VcaCalibration& c, std::uint32_t devType);
// The wire form of an editing copy for a save of `mode` (2 lines, 3 indoor): the mode byte, the
// horizon as a fraction, vertical lines running downwards. The editing copy itself is not touched.
VcaCalibration ToWire(const VcaCalibration& edit, int mode);
// Orders the end points of the vertical lines of a copy in place (start above end).
void OrderEndPoints(VcaCalibration& c, int mode);

// Reads the block (command 183) into `out` (percent form); false with the device error in `error`.
bool Read(std::int32_t login, int channel, std::uint32_t devType, VcaCalibration& out, std::uint32_t& error);
// Writes the wire form of `edit` for `mode` (command 182); the editing copy keeps its percent and
// gets its vertical lines ordered as sent.
bool Write(std::int32_t login, int channel, VcaCalibration& edit, int mode, std::uint32_t& error);

} // namespace calib
