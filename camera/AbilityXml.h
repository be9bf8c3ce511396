// The image capabilities of a second-family camera, read from its ability document (XML text of
// ability type 5), and the reader of that document. The document comes from the camera: it is
// parsed only within a size cap, without document type declarations (no entities), with a bound
// on element nesting, and every list text is bounded.
#pragma once
#include <vplat/wintypes.h>
#include <cstddef>
#include <memory>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

using CAbilityList = std::vector<int>;

struct CAbilityRange {
    int nMin = 0;
    int nMax = 0;
};

// Found-flags of each group.
constexpr DWORD WB_MODE = 0x01, WB_RGAIN = 0x02, WB_BGAIN = 0x04;
constexpr DWORD EXP_MODE = 0x01, EXP_SET = 0x02, EXP_USERSET = 0x04;
constexpr DWORD WDR_ENABLED = 0x01, WDR_LEVEL1 = 0x02, WDR_LEVEL2 = 0x04, WDR_CONTRAST = 0x08;
constexpr DWORD DN_TYPE = 0x01, DN_SCHEDULE = 0x02, DN_DAYTONIGHT = 0x04, DN_NIGHTTODAY = 0x08, DN_DNTIME = 0x10,
                DN_NDTIME = 0x20;
constexpr DWORD DNR_ENABLE = 0x01, DNR_LEVEL = 0x02, DNR_SPECTRAL = 0x04, DNR_TEMPORAL = 0x08;
constexpr DWORD IMG_POWERLINE = 0x01, IMG_MIRROR = 0x02, IMG_SCENE = 0x04;

struct CWhiteBalanceAbility {
    DWORD dwFlags = 0;
    CAbilityList mode;
    CAbilityRange rGain, bGain;
};
struct CExposureAbility {
    DWORD dwFlags = 0;
    CAbilityList mode, set;
    CAbilityRange userSet;
};
struct CIrisAbility {
    DWORD dwFlags = 0; // 1 when "IrisMode" was found
    CAbilityList mode;
};
struct CWdrAbility {
    DWORD dwFlags = 0;
    CAbilityList enabled;
    CAbilityRange level1, level2, contrast;
};
struct CDayNightAbility {
    DWORD dwFlags = 0;
    CAbilityList type, scheduleEnabled, dayToNight, nightToDay;
    CAbilityRange dayNightTime, nightDayTime;
};
struct CNoiseReductionAbility {
    DWORD dwFlags = 0;
    CAbilityList enable;
    CAbilityRange level, spectral, temporal;
};
struct CImageModeAbility {
    DWORD dwFlags = 0;
    CAbilityList powerLine, mirror, scene;
};

struct CAMERA_ABILITY_SET {
    CWhiteBalanceAbility whiteBalance;
    CExposureAbility exposure;
    CIrisAbility iris;
    CWdrAbility wdr;
    CDayNightAbility dayNight;
    CNoiseReductionAbility noiseReduction;
    CImageModeAbility imageMode;

    // Every list empty, every range 0, 0, every flag word 0.
    void Reset() { *this = CAMERA_ABILITY_SET(); }
};

// The library's capability tables (one camera at a time).
extern CAMERA_ABILITY_SET g_struAbilitySet;

// Limits on a document from a camera.
constexpr std::size_t kAbilityDocMaxBytes = 0x80000; // the read buffer
constexpr int kAbilityDocMaxDepth = 32;               // element nesting
constexpr std::size_t kAbilityListMaxChars = 255;     // a "Range" text is read up to this length

// Parses len bytes of text (up to the first NUL within them) into a document kept in holder (an
// earlier document there is replaced) and fills set from its root element. FALSE when there is no
// text, it is larger than the cap, declares a document type, nests too deep or does not parse;
// set is then untouched.
BOOL ParseAbilityXml(const char* text, std::size_t len, std::unique_ptr<TiXmlDocument>& holder,
                     CAMERA_ABILITY_SET& set = g_struAbilitySet);
// Runs the group readers in their fixed order, stopping at the first whose group is missing.
BOOL ReadAbilityElements(const TiXmlElement* root, CAMERA_ABILITY_SET& set);
// Splits a comma-separated text into integers (runs of commas give no token). FALSE without text.
BOOL ParseAbilityList(const char* text, CAbilityList& list);
// Reads the "Range" child of an entry into list.
BOOL ReadAbilityRange(const TiXmlElement* entry, CAbilityList& list);
// Reads the "Min" and "Max" children of an entry into range.
BOOL ReadAbilityMinMax(const TiXmlElement* entry, CAbilityRange& range);
