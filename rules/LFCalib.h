// Lead/follow linkage: the calibration block that pairs places of the lead camera's picture with
// positions of the follow dome (commands 161 / 160), the dome's track mode record, and the
// calibration file that carries one block between sites.
#pragma once
#include "RsGlobals.h"

#include <QString>
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One calibration point: a place of the lead picture (fractions, origin top left) and the follow
// dome's position block (the 8 bytes of command 293) that looks at it.
struct VcaLFPoint {
    float fX;
    float fY;
    std::uint16_t wAction;
    std::uint16_t wPan;
    std::uint16_t wTilt;
    std::uint16_t wZoom;
    std::uint8_t byRes[8];
};

constexpr int kLFMaxPoints = 6;
constexpr std::uint32_t kLFCalibSize = 156;

struct VcaLFCalib {
    std::uint32_t dwSize;       // as the device gives it (156)
    std::uint8_t byEnable;      // 1 calibration in force
    std::uint8_t byFollowChan;  // device channel of the follow dome (0..16)
    std::uint8_t byZoomCalib;   // zoom calibration request of a tracking dome
    std::uint8_t byRes1;
    std::uint8_t byPointNum;    // valid points; 0 or 4..6 when written by the linkage page
    std::uint8_t byRes2[3];
    VcaLFPoint Points[kLFMaxPoints];
};

// Track mode of a dome (24 bytes).
struct VcaTrackMode {
    std::uint8_t byRes1[4];
    std::uint8_t byTrackMode;  // 0 manual, 1 alarm-triggered, 2 steered by the lead camera
    std::uint8_t bySceneTrack; // 1 the dome tracks by scenes
    std::uint8_t byRes2[2];
    float fX;                  // a place of the lead picture the follow dome is sent to
    float fY;
    std::uint8_t byRes3[8];
};

#pragma pack(pop)

static_assert(sizeof(VcaLFPoint) == 24 && offsetof(VcaLFPoint, wAction) == 8 && offsetof(VcaLFPoint, wZoom) == 14,
              "calibration point");
static_assert(sizeof(VcaLFCalib) == kLFCalibSize && offsetof(VcaLFCalib, byPointNum) == 8 &&
                  offsetof(VcaLFCalib, Points) == 12,
              "lead/follow calibration");
static_assert(sizeof(VcaTrackMode) == 24 && offsetof(VcaTrackMode, byTrackMode) == 4 &&
                  offsetof(VcaTrackMode, fX) == 8 && offsetof(VcaTrackMode, fY) == 12,
              "track mode");

// The number of point slots that hold meaning: the count (plus a pending place), never more than
// the six slots of the block.
inline int LFUsedSlots(const VcaLFCalib& c, int pending = 0)
{
    const int n = int(c.byPointNum) + (pending ? 1 : 0);
    return n < 0 ? 0 : (n > kLFMaxPoints ? kLFMaxPoints : n);
}

// Whether a block with this point count may be written (0 or 4..6).
inline bool LFCountWritable(int count) { return count == 0 || (count >= 4 && count <= kLFMaxPoints); }

// Makes a block fit to be written: without points everything from the count on is zero and the
// calibration is off; with points it is on. False (block untouched) for a count of 1..3 or above 6.
bool LFApplyConsistency(VcaLFCalib& c);

// A block read from the device with the calibration off carries no points.
void LFClearIfDisabled(VcaLFCalib& c);

enum class LFFileResult {
    Ok,
    NoFolder,      // the folder could not be made
    OpenFailed,    // the file could not be opened (or made)
    WriteFailed,   // writing, flushing or closing failed; the old file is unchanged
    BadName,       // the device address cannot name a file
    BadSize,       // the file is not exactly one block long
    BadMark,       // the block's size word is not the block size
    BadCount,      // more than six points
    BadFollowChan, // follow channel above 16
};

// Checks the bytes of a calibration file and copies them into the block; the block is untouched
// unless the answer is Ok.
LFFileResult LFCalibFromBytes(const std::uint8_t* data, std::size_t size, VcaLFCalib& out);

// Folder of the calibration files: "LFCfg" in the program's data folder.
QString LFCalibFolder();
// Name of the file of a device address, port and lead channel: "<address>_<port>_chan<channel>".
// Empty when the address is empty or could name anything but one file of the folder.
QString LFCalibFileName(const char* address16, std::uint16_t port, int leadChannel);

// Creates every missing level of a folder path. True when the folder exists afterwards.
bool LFCreateFolderPath(const QString& path);

// Reads a calibration file (at most one byte more than a block, to see an oversize file).
LFFileResult LFReadCalibFile(const QString& path, VcaLFCalib& out);
// Writes one block through a temporary file beside the target that replaces it only when every
// byte was written, flushed and closed.
LFFileResult LFWriteCalibFile(const QString& path, const VcaLFCalib& block);
