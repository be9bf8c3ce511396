// Records of a tracking dome as the device library moves them: local tracking parameters, the
// camera module's zoom range, the cruise over position scenes and over preset scenes, one scene,
// the limits of a scene and a dome position. Packed, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// A dome position (commands 293 / 292): action (1 = move there), pan, tilt, zoom.
struct VcaPtzPos {
    std::uint16_t wAction;
    std::uint16_t wPan;
    std::uint16_t wTilt;
    std::uint16_t wZoom;
};

struct VcaDomeLocalParam {
    std::uint8_t byRes1[4];
    std::uint16_t wAlarmDelay;    // seconds, 1..120
    std::uint16_t wTrackDuration; // seconds, 0..300 (0 no limit)
    std::uint8_t byTrackType;     // 0 none, 1 panorama, 2 cruise (without scene tracking)
    std::uint8_t byDirPredict;
    std::uint8_t byContinuous;
    std::uint8_t byZoomCoef;      // 0..6
    std::uint8_t byMaxZoom;       // 0 no limit
    std::uint8_t byRes2[11];
};

constexpr int kDomeScenes = 10;

struct VcaSceneCruisePoint {
    std::uint8_t byScene; // 0 none, 1..10
    std::uint8_t byRes1;
    std::uint16_t wDwell; // seconds
    std::uint8_t byRes2[4];
};

struct VcaSceneCruise {
    std::uint8_t byRes1[4];
    std::uint8_t byPointNum; // number of the last point with a scene
    std::uint8_t byRes2[3];
    VcaSceneCruisePoint Points[kDomeScenes];
    std::uint8_t byRes3[8];
};

struct VcaPatrolPoint {
    std::uint16_t wDwell;
    std::uint8_t byScene;
    std::uint8_t byRes[5];
};

struct VcaPatrolTrack {
    std::uint8_t byRes1[4];
    VcaPatrolPoint Points[kDomeScenes];
    std::uint8_t byRes2[16];
};

// One scene: a preset scene, or the scene embedded at offset 4 of a position rule.
struct VcaPtzPosition {
    std::uint8_t byDefined;
    std::uint8_t byRes1[3];
    char szName[32]; // GBK, may fill the field without a terminator
    VcaPtzPos Pos;
    std::uint8_t byRes2[40];
};

struct VcaLimitAngle {
    std::uint8_t byEnable;
    std::uint8_t byRes1[3];
    VcaPtzPos Limits[4]; // up, down, left, right
    std::uint8_t byRes2[20];
};

#pragma pack(pop)

static_assert(sizeof(VcaPtzPos) == 8, "dome position");
static_assert(sizeof(VcaDomeLocalParam) == 24 && offsetof(VcaDomeLocalParam, wAlarmDelay) == 4 &&
                  offsetof(VcaDomeLocalParam, byTrackType) == 8 && offsetof(VcaDomeLocalParam, byMaxZoom) == 12,
              "dome local parameters");
static_assert(sizeof(VcaSceneCruise) == 96 && offsetof(VcaSceneCruise, Points) == 8, "scene cruise");
static_assert(sizeof(VcaPatrolTrack) == 100 && offsetof(VcaPatrolTrack, Points) == 4, "patrol track");
static_assert(sizeof(VcaPtzPosition) == 84 && offsetof(VcaPtzPosition, szName) == 4 &&
                  offsetof(VcaPtzPosition, Pos) == 36,
              "scene");
static_assert(sizeof(VcaLimitAngle) == 56 && offsetof(VcaLimitAngle, Limits) == 4, "limits");

// Where a position rule embeds its scene.
constexpr std::size_t kRuleSceneOffset = 4;
