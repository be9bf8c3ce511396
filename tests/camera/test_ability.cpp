// The reader of a camera's ability document: what each entry fills, where the chain of groups
// stops, and how documents from a hostile camera are refused.
#include "AbilityXml.h"
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Feeds ability documents to ParseAbilityXml and list texts to ParseAbilityList, then compares the
// resulting set, flag words and return value. Most document tests start from one full text, used
// whole or with an element cut out by Without, and pass it through Parse. Because the set is
// passed by reference and may already hold values, tests plant marker values beforehand to tell a
// field that was read from one that was left alone.
const char* const kFull = R"(<?xml version="1.0"?>
<Root>
  <WhiteBalance>
    <WhiteBalanceMode><Range>0,1,2,3</Range></WhiteBalanceMode>
    <WhiteBalanceModeRGain><Min>1</Min><Max>99</Max></WhiteBalanceModeRGain>
    <WhiteBalanceModeBGain><Min>2</Min><Max>98</Max></WhiteBalanceModeBGain>
  </WhiteBalance>
  <Exposure>
    <ExposureMode><Range>0</Range></ExposureMode>
    <ExposureSet><Range>4,14</Range></ExposureSet>
    <exposureUSERSET><Min>10</Min><Max>40000</Max></exposureUSERSET>
  </Exposure>
  <IrisMode><Range>0,1</Range></IrisMode>
  <WDR>
    <WDREnabled><Range>0,1,2</Range></WDREnabled>
    <WDRContrastLevel><Min>0</Min><Max>50</Max></WDRContrastLevel>
  </WDR>
  <DayNightFilter>
    <DayNightFilterType><Range>0,1,2</Range></DayNightFilterType>
    <SwitchSchedule>
      <SwitchScheduleEnabled><Range>0,1</Range></SwitchScheduleEnabled>
      <DayToNightFilterLevel><Range>10,50,30</Range></DayToNightFilterLevel>
      <DayNightFilterTime><Min>5</Min><Max>120</Max></DayNightFilterTime>
    </SwitchSchedule>
  </DayNightFilter>
  <DigitalNoiseReduction>
    <DigitalNoiseReductionEnable><Range>0,1,2</Range></DigitalNoiseReductionEnable>
    <DigitalNoiseSpectralLevel><Min>3</Min><Max>30</Max></DigitalNoiseSpectralLevel>
    <DigitalNoiseTemporalLevel><Min>4</Min><Max>40</Max></DigitalNoiseTemporalLevel>
  </DigitalNoiseReduction>
  <PowerLineFrequencyMode><Range>0,1</Range></PowerLineFrequencyMode>
  <Mirror><Range>0,1</Range></Mirror>
</Root>)";

// The length includes the terminating NUL. The document holder lives only for this call, while the
// set keeps whatever the caller had put in it.
BOOL Parse(const std::string& text, CAMERA_ABILITY_SET& set)
{
    std::unique_ptr<TiXmlDocument> doc;
    return ParseAbilityXml(text.c_str(), text.size() + 1, doc, set);
}

// Cuts the first such element with its content, leaving the XML well formed. The closing bracket
// is part of the search, so "WhiteBalance" does not match "WhiteBalanceMode". The element must be
// present: otherwise erase gets npos and throws.
std::string Without(std::string text, const std::string& element)
{
    const auto a = text.find("<" + element + ">");
    const std::string close = "</" + element + ">";
    const auto b = text.find(close, a);
    return text.erase(a, b + close.size() - a);
}

TEST(AbilityXml, FillsEveryGroupOfAFullDocument)
{
    CAMERA_ABILITY_SET set;
    ASSERT_TRUE(Parse(kFull, set));
    EXPECT_EQ(set.whiteBalance.dwFlags, WB_MODE | WB_RGAIN | WB_BGAIN);
    EXPECT_EQ(set.whiteBalance.mode, (CAbilityList{0, 1, 2, 3}));
    EXPECT_EQ(set.whiteBalance.rGain.nMin, 1);
    EXPECT_EQ(set.whiteBalance.bGain.nMax, 98);
    EXPECT_EQ(set.exposure.dwFlags, EXP_MODE | EXP_SET | EXP_USERSET);
    EXPECT_EQ(set.exposure.set, (CAbilityList{4, 14}));
    EXPECT_EQ(set.iris.dwFlags, 1u);
    EXPECT_EQ(set.wdr.dwFlags, WDR_ENABLED | WDR_CONTRAST);
    EXPECT_EQ(set.dayNight.dwFlags, DN_TYPE | DN_SCHEDULE | DN_DAYTONIGHT | DN_DNTIME);
    // The values are deliberately out of order in the text, so this also checks that the list
    // keeps document order and is not sorted.
    EXPECT_EQ(set.dayNight.dayToNight, (CAbilityList{10, 50, 30}));
    EXPECT_EQ(set.noiseReduction.dwFlags, DNR_ENABLE | DNR_SPECTRAL | DNR_TEMPORAL);
    EXPECT_EQ(set.noiseReduction.spectral.nMax, 30);
    EXPECT_EQ(set.imageMode.dwFlags, IMG_POWERLINE | IMG_MIRROR);
    EXPECT_EQ(set.imageMode.mirror, (CAbilityList{0, 1}));
}

// A missing group is not an error: parsing still returns true, the missing group's flag word
// becomes 0, and the groups after it are not touched. Callers that reuse a set therefore see old
// values in those later groups.
TEST(AbilityXml, AMissingGroupStopsTheChainAndKeepsLaterGroups)
{
    CAMERA_ABILITY_SET set;
    ASSERT_TRUE(Parse(kFull, set));

    // Without white balance: only its flag word is cleared, everything else stays from before.
    CAMERA_ABILITY_SET second = set;
    // The full text holds 4,14 here, so a 7 that survives proves the exposure group was not read.
    second.exposure.set = {7};
    ASSERT_TRUE(Parse(Without(kFull, "WhiteBalance"), second));
    EXPECT_EQ(second.whiteBalance.dwFlags, 0u);
    EXPECT_EQ(second.whiteBalance.mode, (CAbilityList{0, 1, 2, 3})); // list as it was
    EXPECT_EQ(second.exposure.set, (CAbilityList{7}));                // not read again

    // Without the iris mode: white balance and exposure are read, the rest keeps its content.
    CAMERA_ABILITY_SET third;
    // Neither marker comes from the document, so finding both afterwards shows that the groups
    // behind the iris mode kept their content.
    third.wdr.dwFlags = 0x55;
    third.imageMode.scene = {9};
    ASSERT_TRUE(Parse(Without(kFull, "IrisMode"), third));
    EXPECT_EQ(third.exposure.set, (CAbilityList{4, 14}));
    EXPECT_EQ(third.iris.dwFlags, 0u);
    EXPECT_EQ(third.wdr.dwFlags, 0x55u);
    EXPECT_EQ(third.imageMode.scene, (CAbilityList{9}));
}

// The schedule, day-to-night and time entries are nested in the removed element, so their three
// bits go with it while the type, its sibling, is still read.
TEST(AbilityXml, SwitchScheduleMissingLeavesOnlyTheTypeBit)
{
    CAMERA_ABILITY_SET set;
    ASSERT_TRUE(Parse(Without(kFull, "SwitchSchedule"), set));
    EXPECT_EQ(set.dayNight.dwFlags, DN_TYPE);
}

TEST(AbilityXml, ListTexts)
{
    // Empty items are skipped, but an item that is not a number becomes 0 and keeps its place.
    // Values too large for an int are clamped to its limits; the lowest is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const struct {
        const char* text;
        CAbilityList want;
    } cases[] = {
        {"0,1,2", {0, 1, 2}},
        {" 3, x,4", {3, 0, 4}},
        {",,5,,6,", {5, 6}},
        {",", {}},
        {"-7,+8", {-7, 8}},
        {"99999999999,-99999999999", {2147483647, -2147483647 - 1}},
    };
    for (const auto& c : cases) {
        // The 42 must disappear even for ",", which yields an empty list, so a successful call
        // replaces the old content rather than adding to it.
        CAbilityList list{42};
        EXPECT_TRUE(ParseAbilityList(c.text, list)) << c.text;
        EXPECT_EQ(list, c.want) << c.text;
    }
    // A null text is different from an empty result: the call fails and the list stays as it was.
    CAbilityList list{42};
    EXPECT_FALSE(ParseAbilityList(nullptr, list));
    EXPECT_EQ(list, (CAbilityList{42}));
}

TEST(AbilityXml, ALongListTextIsReadUpTo255Characters)
{
    // The text ends up exactly 300 characters long and holds 150 ones, so a count of 128 can only
    // come from the cut.
    std::string text;
    while (text.size() < 300)
        text += "1,";
    CAbilityList list;
    ASSERT_TRUE(ParseAbilityList(text.c_str(), list));
    EXPECT_EQ(list.size(), 128u); // 255 characters: 128 ones and 127 commas
}

// The flag bit follows from the entry being there, even if it has no usable children. A missing
// child leaves the old value, while a child that is present but empty sets 0.
TEST(AbilityXml, EntriesWithoutTheirChildren)
{
    CAMERA_ABILITY_SET set;
    set.whiteBalance.mode = {9};
    set.whiteBalance.rGain = {7, 8};
    const std::string doc = "<R><WhiteBalance><WhiteBalanceMode/><WhiteBalanceModeRGain><Max>5</Max></WhiteBalanceModeRGain>"
                            "<WhiteBalanceModeBGain><Min></Min><Max></Max></WhiteBalanceModeBGain></WhiteBalance></R>";
    ASSERT_TRUE(Parse(doc, set));
    EXPECT_EQ(set.whiteBalance.dwFlags, WB_MODE | WB_RGAIN | WB_BGAIN);
    EXPECT_EQ(set.whiteBalance.mode, (CAbilityList{9}));   // no Range: unchanged
    EXPECT_EQ(set.whiteBalance.rGain.nMin, 7);             // no Min: unchanged
    EXPECT_EQ(set.whiteBalance.bGain.nMin, 0);             // empty texts give 0, 0
    EXPECT_EQ(set.whiteBalance.bGain.nMax, 0);
}

// A refusal must return false and also leave the set untouched, which the mirror marker checks for
// each text.
TEST(AbilityXml, RefusesWhatAHostileCameraCouldSend)
{
    std::string deep = "<R>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    std::string quotedDeep = "<R>";
    // The "/>" is inside an attribute value, so a depth count that ignored quotes would take every
    // element as closed at once and miss the 1000 levels.
    for (int i = 0; i < 1000; ++i)
        quotedDeep += "<a b=\"/>\">";
    // Apart from the document type this text is well formed, with its elements closed. Expanded,
    // &b; would be 30 letters.
    const std::string entities = "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                                 "<R><Mirror><Range>&b;</Range></Mirror></R>";
    // One byte over the cap, before Parse adds the terminator to the length.
    const std::string big(kAbilityDocMaxBytes + 1, ' ');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"deep nesting", deep},
        {"nesting hidden in quoted values", quotedDeep},
        {"document type with entities", entities},
        {"larger than the cap", big},
        {"not XML", "<R><Mirror>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        CAMERA_ABILITY_SET set;
        set.imageMode.mirror = {5};
        EXPECT_FALSE(Parse(c.text, set)) << c.name;
        EXPECT_EQ(set.imageMode.mirror, (CAbilityList{5})) << c.name;
    }
    std::unique_ptr<TiXmlDocument> doc;
    CAMERA_ABILITY_SET set;
    EXPECT_FALSE(ParseAbilityXml(nullptr, 10, doc, set));
}

TEST(AbilityXml, TextIsTakenOnlyUpToItsNulWithinTheBuffer)
{
    // A buffer without a terminator: nothing past its end is read.
    std::string text = kFull;
    // Taken before the tail is added, so the first call below ends right after the root element
    // with no NUL there.
    const std::size_t len = text.size();
    text += "<garbage";
    CAMERA_ABILITY_SET set;
    std::unique_ptr<TiXmlDocument> doc;
    EXPECT_TRUE(ParseAbilityXml(text.data(), len, doc, set));
    EXPECT_EQ(set.imageMode.powerLine, (CAbilityList{0, 1}));
    // The same memory with the tail inside the length is refused, so the success above depended on
    // the length alone. The holder is then used again after this failure.
    EXPECT_FALSE(ParseAbilityXml(text.data(), text.size(), doc, set));
    // The same holder parses a second document.
    EXPECT_TRUE(ParseAbilityXml(kFull, std::strlen(kFull), doc, set));
}

TEST(AbilityXml, NestingIsCountedAsTheParserReadsIt)
{
    // The parser ends a processing instruction at its first '>', so every level after it counts:
    // 170,000 of them (510 KB, within the read buffer) are refused, not parsed.
    std::string text = "<r><?x>";
    for (int i = 0; i < 170000; ++i)
        text += "<a>";
    // Keeps the test meaningful: at 510,007 characters the text is within the size cap, so its
    // size is not what gets it refused.
    ASSERT_LE(text.size(), kAbilityDocMaxBytes);
    CAMERA_ABILITY_SET set;
    set.imageMode.mirror = {5};
    std::unique_ptr<TiXmlDocument> doc;
    EXPECT_FALSE(ParseAbilityXml(text.c_str(), text.size() + 1, doc, set));
    EXPECT_EQ(set.imageMode.mirror, (CAbilityList{5}));
}

} // namespace
