// Records of a channel's analytics configuration as the device library moves them: rules with
// their figures, size filters, schedules and alarm linkage, the enter and mask regions, the
// control block and the special rule blocks. Wire formats: packed, little-endian, IEEE floats;
// coordinates are fractions (0..1) of the picture, origin top left.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Eight bytes without padding, so point i of a polygon sits at byte 4 + 8 * i of the polygon
// record: point 3 begins at 28.
struct VcaPoint {
    float fX;
    float fY;
};

constexpr int kMaxPolygonPoints = 10;

// The ten slots are part of the record whatever PointNum says: 4 + 10 * 8 = 84 bytes. A loop over
// the points must stay below kMaxPolygonPoints even if a received count is larger.
struct VcaPolygon {
    std::uint32_t PointNum; // points in use; a rule region holds 3..10
    VcaPoint Points[kMaxPolygonPoints];
};

struct VcaLine {
    VcaPoint Start;
    VcaPoint End;
};

// A corner plus width and height, not two corners as in VcaLine. Both take 16 bytes, so the size
// check cannot tell when one is used for the other.
struct VcaRect {
    float fX;
    float fY;
    float fWidth;
    float fHeight;
};

struct VcaSizeFilter {
    std::uint8_t Active; // 0 off, 1 on
    std::uint8_t Mode;   // 0 pixel size, 1 actual size, 2 default mode
    std::uint8_t Res[2];
    VcaRect MinRect;
    VcaRect MaxRect;
};

struct VcaMaskRegion {
    std::uint8_t Enable;
    std::uint8_t Res[3];
    VcaPolygon Polygon;
};

// One arming period: 0:00 .. 24:00; all four zero = not in use.
struct VcaSchedTime {
    std::uint8_t StartHour;
    std::uint8_t StartMin;
    // Reaches 24 for a period that runs to midnight. Wrapping that to 0 would turn 0:00 .. 24:00
    // into four zeros, which means not in use.
    std::uint8_t EndHour;
    std::uint8_t EndMin;
};

constexpr int kAlarmOutputs = 96;
constexpr int kRecordChannels = 64;

// Linkage flags.
constexpr std::uint32_t VCA_LINK_MONITOR = 0x01;
constexpr std::uint32_t VCA_LINK_AUDIO = 0x02;
constexpr std::uint32_t VCA_LINK_CENTER = 0x04;
constexpr std::uint32_t VCA_LINK_ALARMOUT = 0x08;
constexpr std::uint32_t VCA_LINK_EMAIL = 0x10;

// Flags combines the VCA_LINK bits: monitor plus alarm output is 0x01 | 0x08 = 0x09. AlarmOut has
// one byte per output, not one bit, hence 4 + 96 = 100 bytes.
struct VcaAlarmLinkage {
    std::uint32_t Flags;
    std::uint8_t AlarmOut[kAlarmOutputs];
};

// Counts bytes, not characters, so a name in a multi-byte encoding holds fewer than 32 characters.
constexpr int kRuleNameLen = 32;
constexpr int kDays = 7;
constexpr int kPeriodsPerDay = 2;

// The offsets add up without padding: Param begins at 44, SizeFilter at 44 + 92 = 136, Sched at
// 136 + 36 = 172, Linkage at 172 + 7 * 2 * 4 = 228 and RecordChan at 228 + 100 = 328.
struct VcaRule {
    std::uint8_t Enable;
    std::uint8_t Res1[7];
    char RuleName[kRuleNameLen];
    std::uint32_t EventType;
    // A polygon uses the first 84 bytes and a line the first 16. Parameters behind the figure
    // therefore begin at rule offset 44 + 84 = 128 or 44 + 16 = 60, where VCA_RULE_DURATION and
    // VCA_RULE_DIRECTION point.
    std::uint8_t Param[92]; // event-parameter union, see the accessors below
    VcaSizeFilter SizeFilter;
    VcaSchedTime Sched[kDays][kPeriodsPerDay];
    VcaAlarmLinkage Linkage;
    std::uint8_t RecordChan[kRecordChannels];

    // The union, by event type.
    VcaLine* Line() { return reinterpret_cast<VcaLine*>(Param); }
    // Line and Polygon view the same bytes, so EventType has to decide which one is used, and
    // writing through one overwrites the other.
    VcaPolygon* Polygon() { return reinterpret_cast<VcaPolygon*>(Param); }
    // Bytes of the rule at an offset (offsets of the rule record).
    std::uint8_t* At(std::size_t offset) { return reinterpret_cast<std::uint8_t*>(this) + offset; }
};

constexpr int kMaxRules = 8;

// A 12-byte head and eight full rules: rule i begins at 12 + 392 * i, and the block is 12 + 8 *
// 392 = 3148 bytes.
struct VcaRuleCfg {
    std::uint32_t Size;
    std::uint8_t UploadPic;
    std::uint8_t UploadLast;
    std::uint8_t PicStore;
    std::uint8_t Res;
    std::uint16_t PicResolution; // 0 CIF, 1 QCIF, 2 4CIF
    std::uint16_t PicQuality;
    VcaRule Rules[kMaxRules];
};

struct VcaEnterRegion {
    std::uint32_t Size;
    std::uint8_t Enable;
    std::uint8_t Res1[3];
    VcaPolygon Polygon;
    std::uint8_t Res2[16];
};

constexpr int kMaxMaskRegions = 4;

struct MaskRegionList {
    std::uint32_t Size;
    std::uint8_t Res[4];
    VcaMaskRegion Regions[kMaxMaskRegions];
};

struct VcaCtrlInfo {
    std::uint8_t Enable;
    std::uint8_t VcaType; // 5 ATM
    std::uint8_t StreamWithVCA;
    std::uint8_t Mode; // ATM: 0 panel, 1 surround, 2 face
    std::uint8_t Res[4];
};

constexpr int kCtrlChannels = 16;

// The 16 channels share this one block, so an edit for one channel has to start from the block as
// read, or it overwrites the entries of the others.
struct VcaCtrlCfg {
    std::uint32_t Size;
    VcaCtrlInfo Ctrl[kCtrlChannels]; // channel c (1..16) at index c - 1
    std::uint8_t Res[16];
};

// Polygon stands directly at 40 here, with no parameter union, so the VCA_RULE offsets do not fit
// this record: byte 128 is PicResolution, not a duration.
struct VcaAtmFaceRule {
    std::uint32_t Size;
    std::uint8_t Enable;
    std::uint8_t FaceEvent; // 0..7
    std::uint8_t Res1;
    std::uint8_t UploadSubPic;
    char RuleName[kRuleNameLen];
    VcaPolygon Polygon;
    std::uint8_t UploadPic;
    std::uint8_t Sensitivity; // 1..7
    std::uint16_t Duration;
    std::uint16_t PicResolution;
    std::uint16_t PicQuality;
    VcaSizeFilter SizeFilter;
    VcaSchedTime Sched[kDays][kPeriodsPerDay];
    VcaAlarmLinkage Linkage;
    std::uint8_t RecordChan[kRecordChannels];
    std::uint8_t PicStore;
    std::uint8_t Res2[39];
};

struct SingleFaceSnapCfg {
    std::uint8_t Active;
    std::uint8_t Res[3];
    VcaSizeFilter SizeFilter;
    VcaPolygon Polygon;
};

struct FaceSnapCfg {
    std::uint32_t Size;
    std::uint8_t SnapTime;
    std::uint8_t SnapInterval;
    std::uint8_t SnapThreshold;
    std::uint8_t GenerateRate;
    std::uint8_t Sensitive;
    std::uint8_t Brightness;
    std::uint8_t Res1[2];
    std::uint16_t PicSize;
    std::uint16_t PicQuality;
    SingleFaceSnapCfg Rules[8];
    std::uint8_t Res2[100];
};

struct VcaPositionRule {
    std::uint32_t Size;
    std::uint8_t Enable;
    std::uint8_t Res1[3];
    char SceneName[32];
    std::uint8_t ScenePart[8]; // sent alone with command 292, first WORD 1
    std::uint8_t Res2[40];
    VcaRuleCfg RuleCfg;
    std::uint8_t Res3[80];
};

// Rule record of device type 64: the first 172 bytes as a VcaRule.
struct VcaDayRule {
    std::uint8_t Enable;
    std::uint8_t Res1[7];
    char RuleName[kRuleNameLen];
    std::uint32_t EventType;
    std::uint8_t Param[92];
    VcaSizeFilter SizeFilter;
    // Just 68 bytes follow the size filter where VcaRule has 220. Copying a whole VcaRule over a
    // VcaDayRule would write 392 bytes into 240 and damage what comes next.
    std::uint8_t Rest[68];

    VcaPolygon* Polygon() { return reinterpret_cast<VcaPolygon*>(Param); }
    VcaLine* Line() { return reinterpret_cast<VcaLine*>(Param); }
};

constexpr int kDaySegments = 4;

// Indexed by day, segment and rule: 7 * 4 * 8 = 224 rules of 240 bytes plus the 12-byte head make
// 53772 bytes.
struct VcaDayRuleCfg {
    std::uint32_t Size;
    std::uint8_t UploadPic;
    std::uint8_t Res[3];
    std::uint16_t PicResolution;
    std::uint16_t PicQuality;
    VcaDayRule Rules[kDays][kDaySegments][kMaxRules];
};

struct VcaDayEnterRegionCfg {
    std::uint32_t Size;
    VcaEnterRegion Regions[kDays][kDaySegments];
};

struct VcaDayMaskRegionCfg {
    std::uint32_t Size;
    MaskRegionList Lists[kDays][kDaySegments];
};

#pragma pack(pop)

// These checks tie the records to their wire layout: a member added or resized stops the build
// instead of shifting the later bytes exchanged with the device.
static_assert(sizeof(VcaPoint) == 8 && sizeof(VcaPolygon) == 84 && offsetof(VcaPolygon, Points) == 4, "polygon");
static_assert(sizeof(VcaLine) == 16 && sizeof(VcaRect) == 16, "line and box");
static_assert(sizeof(VcaSizeFilter) == 36 && offsetof(VcaSizeFilter, MinRect) == 4 &&
                  offsetof(VcaSizeFilter, MaxRect) == 20,
              "size filter");
static_assert(sizeof(VcaMaskRegion) == 88 && offsetof(VcaMaskRegion, Polygon) == 4, "mask region");
static_assert(sizeof(VcaSchedTime) == 4 && sizeof(VcaAlarmLinkage) == 100, "schedule and linkage");
static_assert(sizeof(VcaRule) == 392 && offsetof(VcaRule, RuleName) == 8 && offsetof(VcaRule, EventType) == 40 &&
                  offsetof(VcaRule, Param) == 44 && offsetof(VcaRule, SizeFilter) == 136 &&
                  offsetof(VcaRule, Sched) == 172 && offsetof(VcaRule, Linkage) == 228 &&
                  offsetof(VcaRule, RecordChan) == 328,
              "rule");
static_assert(sizeof(VcaRuleCfg) == 3148 && offsetof(VcaRuleCfg, UploadPic) == 4 &&
                  offsetof(VcaRuleCfg, PicStore) == 6 && offsetof(VcaRuleCfg, PicResolution) == 8 &&
                  offsetof(VcaRuleCfg, PicQuality) == 10 && offsetof(VcaRuleCfg, Rules) == 12,
              "rule block");
static_assert(sizeof(VcaEnterRegion) == 108 && offsetof(VcaEnterRegion, Enable) == 4 &&
                  offsetof(VcaEnterRegion, Polygon) == 8,
              "enter region");
static_assert(sizeof(MaskRegionList) == 360 && offsetof(MaskRegionList, Regions) == 8, "mask list");
static_assert(sizeof(VcaCtrlInfo) == 8 && sizeof(VcaCtrlCfg) == 148 && offsetof(VcaCtrlCfg, Ctrl) == 4 &&
                  offsetof(VcaCtrlCfg, Res) == 132,
              "control block");
static_assert(sizeof(VcaAtmFaceRule) == 428 && offsetof(VcaAtmFaceRule, FaceEvent) == 5 &&
                  offsetof(VcaAtmFaceRule, UploadSubPic) == 7 && offsetof(VcaAtmFaceRule, RuleName) == 8 &&
                  offsetof(VcaAtmFaceRule, Polygon) == 40 && offsetof(VcaAtmFaceRule, UploadPic) == 124 &&
                  offsetof(VcaAtmFaceRule, Sensitivity) == 125 && offsetof(VcaAtmFaceRule, Duration) == 126 &&
                  offsetof(VcaAtmFaceRule, PicResolution) == 128 && offsetof(VcaAtmFaceRule, SizeFilter) == 132 &&
                  offsetof(VcaAtmFaceRule, Sched) == 168 && offsetof(VcaAtmFaceRule, Linkage) == 224 &&
                  offsetof(VcaAtmFaceRule, RecordChan) == 324 && offsetof(VcaAtmFaceRule, PicStore) == 388,
              "ATM face rule");
static_assert(sizeof(SingleFaceSnapCfg) == 124 && offsetof(SingleFaceSnapCfg, SizeFilter) == 4 &&
                  offsetof(SingleFaceSnapCfg, Polygon) == 40,
              "single face capture rule");
static_assert(sizeof(FaceSnapCfg) == 1108 && offsetof(FaceSnapCfg, SnapTime) == 4 &&
                  offsetof(FaceSnapCfg, Brightness) == 9 && offsetof(FaceSnapCfg, PicSize) == 12 &&
                  offsetof(FaceSnapCfg, Rules) == 16 && offsetof(FaceSnapCfg, Res2) == 1008,
              "face capture settings");
static_assert(sizeof(VcaPositionRule) == 3316 && offsetof(VcaPositionRule, Enable) == 4 &&
                  offsetof(VcaPositionRule, SceneName) == 8 && offsetof(VcaPositionRule, ScenePart) == 40 &&
                  offsetof(VcaPositionRule, RuleCfg) == 88,
              "position rule");
static_assert(sizeof(VcaDayRule) == 240 && offsetof(VcaDayRule, SizeFilter) == 136, "day rule");
static_assert(sizeof(VcaDayRuleCfg) == 53772 && offsetof(VcaDayRuleCfg, Rules) == 12, "day rule block");
static_assert(sizeof(VcaDayEnterRegionCfg) == 3028 && sizeof(VcaDayMaskRegionCfg) == 10084, "day region blocks");

// Event-parameter fields of a rule at their rule offsets.
constexpr std::size_t VCA_RULE_DIRECTION = 60;  // DWORD crossing direction (type 1), WORD delay (1024)
// First byte behind a polygon, 44 + 84. A float stored here fills 128..131 and so overlaps the
// sensitivity and face kind bytes; the event type decides which reading applies.
constexpr std::size_t VCA_RULE_DURATION = 128;  // WORD delay or duration; float distance/density; face capture bytes
constexpr std::size_t VCA_RULE_SENSITIVITY = 130;
constexpr std::size_t VCA_RULE_FACE_KIND = 131;
constexpr std::size_t VCA_RULE_FASTMOVE_MODE = 133;

// Day and segment of device type 64 as one number.
inline int MakeDaySegmentId(int day, int period) { return 10 * day + period; }
// Keys stay distinct as long as the segment is below 10: day 2, segment 3 gives 23.
inline int DaySegKey(int day, int segment) { return MakeDaySegmentId(day, segment); }
