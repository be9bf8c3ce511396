// Records the camera settings library exchanges with the camera, little-endian, as the device
// library carries them. Bytes named byRes belong to the camera: they are written back as read.
#pragma once
#include <telvane.h>
#include <cstddef>
#include <cstdint>

// Image parameters (read 1067, write 1068, channel -1).
struct CAMERA_VIDEO_PARAM {
    std::uint32_t dwSize;             // 0: as the camera returns it
    std::uint8_t byBrightness;        // 4: 0-100
    std::uint8_t byContrast;          // 5
    std::uint8_t bySharpness;         // 6
    std::uint8_t bySaturation;        // 7
    std::uint8_t byHue;               // 8
    std::uint8_t byRes1[3];           // 9
    std::uint8_t byGain;              // 12
    std::uint8_t byRes2[7];           // 13
    std::uint8_t byWhiteBalanceMode;  // 20: 1 auto 1, 2 auto 2, 3 automatic control
    std::uint8_t byWhiteBalanceRGain; // 21
    std::uint8_t byWhiteBalanceBGain; // 22
    std::uint8_t byRes3[9];           // 23
    std::int32_t dwExposureTime;      // 32: microseconds
    std::uint8_t byRes4[16];          // 36
    std::uint8_t byWDRMode;           // 52: 0 off, 1 on, 2 auto
    std::uint8_t byWDRLevel1;         // 53
    std::uint8_t byWDRLevel2;         // 54
    std::uint8_t byWDRContrast;       // 55
    std::uint8_t byRes5[16];          // 56
    std::uint8_t byDayNightMode;      // 72: 0 day, 1 night, 2 auto
    std::uint8_t byRes6[3];           // 73
    std::uint8_t byDayToNightLevel;   // 76
    std::uint8_t byNightToDayLevel;   // 77
    std::uint8_t byDayNightFilterTime;// 78
    std::uint8_t byRes7[29];          // 79
    std::uint8_t byDnrMode;           // 108: 0 off, 1 normal, 2 expert
    std::uint8_t byDnrLevel;          // 109: normal mode level
    std::uint8_t byDnrSpectralLevel;  // 110: expert level shown as temporal
    std::uint8_t byDnrTemporalLevel;  // 111: expert level shown as spatial
    std::uint8_t byRes8[4];           // 112
    std::uint8_t byPowerLineFrequency;// 116: anti-flicker, 0 50 Hz, 1 60 Hz (needs a restart)
    std::uint8_t byIrisMode;          // 117: 0 auto, 1 manual
    std::uint8_t byMirror;            // 118: 0 off, 1 left-right, 2 up-down, 3 centre
    std::uint8_t byRes9[32];          // 119
    std::uint8_t bySceneMode;         // 151: 0 outdoor, 1 indoor
};

// IO output of one output (read 1072, write 1073, channel = first channel + output index).
struct CAMERA_IOOUT_PARAM {
    std::uint32_t dwSize;          // 0: 20
    std::uint8_t byDefaultState;   // 4: 0 low, 1 high
    std::uint8_t byActiveState;    // 5: 0 low, 1 high, 2 pulse
    std::uint16_t wLeadTime;       // 6: microseconds
    std::uint32_t dwPulseInterval; // 8: microseconds
    std::uint32_t dwDuration;      // 12: microseconds
    std::uint8_t byFreqMultiple;   // 16: 0-15
    std::uint8_t byDutyCycle;      // 17: percent, 0-40
    std::uint8_t byRes[2];         // 18
};

// Flash light of one output (read 1074, write 1075, same channel).
struct CAMERA_FLASH_PARAM {
    std::uint32_t dwSize;        // 0: 16
    std::uint8_t byFlashMode;    // 4: 0 no flash, 1 flash
    std::uint8_t byRes1[2];      // 5
    std::uint8_t byBrightDetect; // 7: brightness detection enables the flash
    std::uint8_t byThreshold;    // 8: 0-100
    std::uint8_t byStartHour;    // 9
    std::uint8_t byStartMinute;  // 10
    std::uint8_t byEndHour;      // 11
    std::uint8_t byEndMinute;    // 12
    std::uint8_t byTimeEnable;   // 13
    std::uint8_t byRes2[2];      // 14
};

// Capture upload (read 1086 channel 0, write 1087 channel -1).
struct CAMERA_UPLOAD_PARAM {
    std::uint32_t dwSize;       // 0
    std::uint8_t byRes1[10];    // 4
    std::uint8_t byAutoUploadSD;// 14: upload the SD card information automatically
    std::uint8_t byRes2[61];    // 15
};

// FTP upload (read 134 channel -1, write 135 channel 0).
struct CAMERA_FTP_PARAM {
    std::uint32_t dwSize;         // 0
    std::uint32_t dwEnable;       // 4
    char sServer[16];             // 8: dotted IPv4
    std::uint32_t dwPort;         // 24
    char sUserName[32];           // 28
    char sPassword[16];           // 60
    std::uint32_t dwDirLevel;     // 76: 0 root, 1 one level, 2 two levels
    std::uint16_t wFirstDirMode;  // 80: 0 none, 1 device name, 2 device number, 3 device address, 5 time
    std::uint16_t wSecondDirMode; // 82: 0 none, 1 channel name, 2 channel number, 3 time
    std::uint8_t byRes[24];       // 84
};

// Camera time (write 119, channel -1): year, month, day, hour, minute, second.
using CAMERA_TIME = ZOLT_TIME;

// IO ability of a first-family camera (ability 0x300).
struct CAMERA_IO_ABILITY {
    std::uint8_t byRes1[5];
    std::uint8_t byIOOutNum; // 5: number of IO outputs
    std::uint8_t byRes2[34];
};

// Configuration commands and ability types.
constexpr std::uint32_t CAMERA_GET_VIDEOPARAM = 1067;
constexpr std::uint32_t CAMERA_SET_VIDEOPARAM = 1068;
constexpr std::uint32_t CAMERA_GET_IOOUTPARAM = 1072;
constexpr std::uint32_t CAMERA_SET_IOOUTPARAM = 1073;
constexpr std::uint32_t CAMERA_GET_FLASHPARAM = 1074;
constexpr std::uint32_t CAMERA_SET_FLASHPARAM = 1075;
constexpr std::uint32_t CAMERA_GET_UPLOADPARAM = 1086;
constexpr std::uint32_t CAMERA_SET_UPLOADPARAM = 1087;
constexpr std::uint32_t CAMERA_GET_FTPPARAM = 134;
constexpr std::uint32_t CAMERA_SET_FTPPARAM = 135;
constexpr std::uint32_t CAMERA_SET_TIME = 119;
constexpr std::uint32_t CAMERA_ABILITY_IO = 0x300;
constexpr std::uint32_t CAMERA_ABILITY_IMAGE = 5;
constexpr std::uint32_t CAMERA_ABILITY_DOC_SIZE = 0x80000; // 512 KB

static_assert(sizeof(CAMERA_VIDEO_PARAM) == 152, "video record is 152 bytes");
static_assert(offsetof(CAMERA_VIDEO_PARAM, byGain) == 12 && offsetof(CAMERA_VIDEO_PARAM, byWhiteBalanceMode) == 20 &&
              offsetof(CAMERA_VIDEO_PARAM, dwExposureTime) == 32 && offsetof(CAMERA_VIDEO_PARAM, byWDRMode) == 52 &&
              offsetof(CAMERA_VIDEO_PARAM, byDayNightMode) == 72 &&
              offsetof(CAMERA_VIDEO_PARAM, byDayToNightLevel) == 76 && offsetof(CAMERA_VIDEO_PARAM, byDnrMode) == 108 &&
              offsetof(CAMERA_VIDEO_PARAM, byPowerLineFrequency) == 116 &&
              offsetof(CAMERA_VIDEO_PARAM, byMirror) == 118 && offsetof(CAMERA_VIDEO_PARAM, bySceneMode) == 151,
              "video record layout");
static_assert(sizeof(CAMERA_IOOUT_PARAM) == 20 && offsetof(CAMERA_IOOUT_PARAM, wLeadTime) == 6 &&
              offsetof(CAMERA_IOOUT_PARAM, byFreqMultiple) == 16,
              "IO output record layout");
static_assert(sizeof(CAMERA_FLASH_PARAM) == 16 && offsetof(CAMERA_FLASH_PARAM, byBrightDetect) == 7 &&
              offsetof(CAMERA_FLASH_PARAM, byTimeEnable) == 13,
              "flash light record layout");
static_assert(sizeof(CAMERA_UPLOAD_PARAM) == 76 && offsetof(CAMERA_UPLOAD_PARAM, byAutoUploadSD) == 14,
              "upload record layout");
static_assert(sizeof(CAMERA_FTP_PARAM) == 108 && offsetof(CAMERA_FTP_PARAM, dwPort) == 24 &&
              offsetof(CAMERA_FTP_PARAM, sUserName) == 28 && offsetof(CAMERA_FTP_PARAM, sPassword) == 60 &&
              offsetof(CAMERA_FTP_PARAM, dwDirLevel) == 76 && offsetof(CAMERA_FTP_PARAM, wSecondDirMode) == 82,
              "FTP record layout");
static_assert(sizeof(CAMERA_TIME) == 24, "time record is 24 bytes");
static_assert(sizeof(CAMERA_IO_ABILITY) == 40 && offsetof(CAMERA_IO_ABILITY, byIOOutNum) == 5, "IO ability layout");
