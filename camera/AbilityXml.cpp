/*
 * Turns a camera's ability document into a CAMERA_ABILITY_SET. ParseAbilityXml checks the raw
 * text, parses it within bounds and passes the root to ReadAbilityElements, which runs one reader
 * per group. Most readers find their group element and describe its entries to ReadEntries as
 * tables of name, bit and destination. A set bit means that the entry's element was found, not
 * that its value could be read. Readers clear only their flag words, so lists and ranges of an
 * earlier document stay until overwritten; Reset the set before using it for another camera.
 */
#include "AbilityXml.h"
#include <tinyxml.h>
#include <vplat/xmlbound.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// Default target of ParseAbilityXml: a call that names no set writes here.
CAMERA_ABILITY_SET g_struAbilitySet;

namespace {

// The first child of parent named name that is an element (other nodes of that name are skipped).
const TiXmlElement* FirstChildElement(const TiXmlNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    // TinyXML matches the name against a node's value, which for text or a comment is its content,
    // so a text reading "Range" would match too; ToElement sorts those out.
    for (const TiXmlNode* n = parent->FirstChild(name); n; n = n->NextSibling(name))
        if (const TiXmlElement* e = n->ToElement())
            return e;
    return nullptr;
}

// The C library's decimal conversion (leading blanks and a sign, stops at the first other
// character, 0 without digits), kept within 32 bits.
int ToInt(const char* text)
{
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    // Where long is wider than int, a plain cast would wrap: 3000000000 becomes 2147483647 here
    // instead of a negative number.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

// The integer of an element's first child when that is text, else 0.
int ElementInt(const TiXmlElement* e)
{
    // Only the first child counts: 100 as the element's text gives 100, but a comment before the
    // number gives 0. Callers can't tell that from a real 0.
    const TiXmlNode* first = e->FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text && text->Value() ? ToInt(text->Value()) : 0;
}

// One row of a reader's table. The pointer aims into the caller's ability struct and is used only
// during the ReadEntries call.
struct ListEntry {
    const char* name;
    DWORD bit;
    CAbilityList* list;
};
struct RangeEntry {
    const char* name;
    DWORD bit;
    CAbilityRange* range;
};

// Reads the entries of one group element: each found entry sets its bit and is read.
void ReadEntries(const TiXmlElement* group, DWORD& flags, std::initializer_list<ListEntry> lists,
                 std::initializer_list<RangeEntry> ranges)
{
    for (const ListEntry& l : lists)
        if (const TiXmlElement* e = FirstChildElement(group, l.name)) {
            // Set before the read and whatever its result: an entry without a usable "Range" has
            // its bit set and its list unchanged.
            flags |= l.bit;
            ReadAbilityRange(e, *l.list);
        }
    for (const RangeEntry& r : ranges)
        if (const TiXmlElement* e = FirstChildElement(group, r.name)) {
            flags |= r.bit;
            ReadAbilityMinMax(e, *r.range);
        }
}

// Flags are cleared before the lookup, so a missing group leaves 0. FALSE means only that the
// group is missing; absent entries still give TRUE. With the mode and the blue gain present,
// dwFlags is 0x01 | 0x04 = 0x05.
BOOL ReadWhiteBalanceAbility(const TiXmlElement* root, CWhiteBalanceAbility& a)
{
    a.dwFlags = 0;
    const TiXmlElement* g = FirstChildElement(root, "WhiteBalance");
    if (!g)
        return FALSE;
    ReadEntries(g, a.dwFlags, {{"WhiteBalanceMode", WB_MODE, &a.mode}},
                {{"WhiteBalanceModeRGain", WB_RGAIN, &a.rGain}, {"WhiteBalanceModeBGain", WB_BGAIN, &a.bGain}});
    return TRUE;
}

BOOL ReadExposureAbility(const TiXmlElement* root, CExposureAbility& a)
{
    a.dwFlags = 0;
    const TiXmlElement* g = FirstChildElement(root, "Exposure");
    if (!g)
        return FALSE;
    ReadEntries(g, a.dwFlags, {{"ExposureMode", EXP_MODE, &a.mode}, {"ExposureSet", EXP_SET, &a.set}},
                {{"exposureUSERSET", EXP_USERSET, &a.userSet}});
    return TRUE;
}

// "IrisMode" is itself the entry and has no group around it, so it is read directly and not
// through ReadEntries.
BOOL ReadIrisModeAbility(const TiXmlElement* root, CIrisAbility& a)
{
    a.dwFlags = 0;
    const TiXmlElement* e = FirstChildElement(root, "IrisMode");
    if (!e)
        return FALSE;
    a.dwFlags = 1;
    ReadAbilityRange(e, a.mode);
    return TRUE;
}

BOOL ReadWdrAbility(const TiXmlElement* root, CWdrAbility& a)
{
    a.dwFlags = 0;
    const TiXmlElement* g = FirstChildElement(root, "WDR");
    if (!g)
        return FALSE;
    ReadEntries(g, a.dwFlags, {{"WDREnabled", WDR_ENABLED, &a.enabled}},
                {{"WDRLevel1", WDR_LEVEL1, &a.level1},
                 {"WDRLevel2", WDR_LEVEL2, &a.level2},
                 {"WDRContrastLevel", WDR_CONTRAST, &a.contrast}});
    return TRUE;
}

BOOL ReadDayNightFilterAbility(const TiXmlElement* root, CDayNightAbility& a)
{
    a.dwFlags = 0;
    const TiXmlElement* g = FirstChildElement(root, "DayNightFilter");
    if (!g)
        return FALSE;
    ReadEntries(g, a.dwFlags, {{"DayNightFilterType", DN_TYPE, &a.type}}, {});
    // The schedule is optional and nested one level deeper. Its bits go into the same flag word,
    // which works because ReadEntries only adds bits and the DN_ values don't overlap.
    if (const TiXmlElement* s = FirstChildElement(g, "SwitchSchedule"))
        ReadEntries(s, a.dwFlags,
                    {{"SwitchScheduleEnabled", DN_SCHEDULE, &a.scheduleEnabled},
                     {"DayToNightFilterLevel", DN_DAYTONIGHT, &a.dayToNight},
                     {"NightToDayFilterLevel", DN_NIGHTTODAY, &a.nightToDay}},
                    {{"DayNightFilterTime", DN_DNTIME, &a.dayNightTime},
                     {"NightDayFilterTime", DN_NDTIME, &a.nightDayTime}});
    return TRUE;
}

BOOL ReadNoiseReductionAbility(const TiXmlElement* root, CNoiseReductionAbility& a)
{
    a.dwFlags = 0;
    const TiXmlElement* g = FirstChildElement(root, "DigitalNoiseReduction");
    if (!g)
        return FALSE;
    ReadEntries(g, a.dwFlags, {{"DigitalNoiseReductionEnable", DNR_ENABLE, &a.enable}},
                {{"DigitalNoiseReductionLevel", DNR_LEVEL, &a.level},
                 {"DigitalNoiseSpectralLevel", DNR_SPECTRAL, &a.spectral},
                 {"DigitalNoiseTemporalLevel", DNR_TEMPORAL, &a.temporal}});
    return TRUE;
}

// These entries sit directly under the root, so there is no group to miss and the result is always
// TRUE.
BOOL ReadImageModeAbility(const TiXmlElement* root, CImageModeAbility& a)
{
    a.dwFlags = 0;
    ReadEntries(root, a.dwFlags,
                {{"PowerLineFrequencyMode", IMG_POWERLINE, &a.powerLine},
                 {"Mirror", IMG_MIRROR, &a.mirror},
                 {"SceneMode", IMG_SCENE, &a.scene}},
                {});
    return TRUE;
}

bool StartsWith(const char* s, std::size_t n, std::size_t at, const char* prefix)
{
    const std::size_t pl = std::strlen(prefix);
    // The length test comes first, so memcmp stays within the n bytes: at 3 of 5, "<!--" would
    // need 7 and gives false.
    return at + pl <= n && std::memcmp(s + at, prefix, pl) == 0;
}

} // namespace

// "1,,3" gives 1 and 3, and "2,x" gives 2 and 0. An empty text empties the list and is TRUE; a
// null one leaves the list as it was.
BOOL ParseAbilityList(const char* text, CAbilityList& list)
{
    if (!text)
        return FALSE;
    list.clear();
    // The text is read up to 255 characters; a longer one is cut there.
    char buf[kAbilityListMaxChars + 1];
    std::size_t len = 0;
    // The text is copied because the split below writes terminators into it. A number that crosses
    // the limit is read from the digits before the cut.
    while (len < kAbilityListMaxChars && text[len])
        ++len;
    std::memcpy(buf, text, len);
    buf[len] = 0;
    std::size_t i = 0;
    while (i < len) {
        if (buf[i] == ',') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < len && buf[j] != ',')
            ++j;
        // Ends the token for ToInt. For the last token j equals len, so this rewrites the
        // terminator already there.
        buf[j] = 0;
        list.push_back(ToInt(buf + i));
        i = j + 1;
    }
    return TRUE;
}

// A missing "Range", an empty one or one that doesn't begin with text ends up as a null text, so
// the result is FALSE and list keeps its contents.
BOOL ReadAbilityRange(const TiXmlElement* entry, CAbilityList& list)
{
    const TiXmlElement* range = FirstChildElement(entry, "Range");
    const TiXmlNode* first = range ? range->FirstChild() : nullptr;
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return ParseAbilityList(text ? text->Value() : nullptr, list);
}

BOOL ReadAbilityMinMax(const TiXmlElement* entry, CAbilityRange& range)
{
    const TiXmlElement* max = FirstChildElement(entry, "Max");
    const TiXmlElement* min = FirstChildElement(entry, "Min");
    // Both are required before either is written, so range is never half updated. Their order is
    // not checked.
    if (!max || !min)
        return FALSE;
    range.nMax = ElementInt(max);
    range.nMin = ElementInt(min);
    return TRUE;
}

BOOL ReadAbilityElements(const TiXmlElement* root, CAMERA_ABILITY_SET& set)
{
    if (!root)
        return FALSE;
    // The order decides what is lost: without "WDR", the day/night, noise reduction and image mode
    // groups are not read even if present, and keep what set held before.
    return ReadWhiteBalanceAbility(root, set.whiteBalance) && ReadExposureAbility(root, set.exposure) &&
           ReadIrisModeAbility(root, set.iris) && ReadWdrAbility(root, set.wdr) &&
           ReadDayNightFilterAbility(root, set.dayNight) && ReadNoiseReductionAbility(root, set.noiseReduction) &&
           ReadImageModeAbility(root, set.imageMode);
}

BOOL ParseAbilityXml(const char* text, std::size_t len, std::unique_ptr<TiXmlDocument>& holder,
                     CAMERA_ABILITY_SET& set)
{
    if (!text)
        return FALSE;
    // Looks at no more than len bytes, so the text need not end in a NUL. A text of exactly the
    // cap passes the next check.
    const std::size_t n = strnlen(text, len);
    if (n > kAbilityDocMaxBytes)
        return FALSE;
    // No document type declarations: nothing in a camera's document is defined by one, and no
    // entity is expanded.
    const char* s = text;
    // Refuses every "<!" except the openings of a comment and of CDATA, in either letter case and
    // also inside a comment. Writing the bound as i + 2 <= n avoids n - 2, which would wrap for
    // texts shorter than two bytes.
    for (std::size_t i = 0; i + 2 <= n; ++i)
        if (s[i] == '<' && s[i + 1] == '!' && !StartsWith(s, n, i, "<!--") && !StartsWith(s, n, i, "<![CDATA["))
            return FALSE;
    if (!holder)
        holder = std::make_unique<TiXmlDocument>();
    // The document is 8-bit text of the camera's code page: no byte is taken as UTF-8.
    if (vxml::ParseBounded(*holder, s, n, kAbilityDocMaxDepth) != vxml::ParseResult::Ok)
        return FALSE;
    const TiXmlElement* root = holder->RootElement();
    // The result is not passed on: TRUE from here means that the document parsed. Which entries it
    // had is told by the flag words.
    ReadAbilityElements(root, set);
    return TRUE;
}
