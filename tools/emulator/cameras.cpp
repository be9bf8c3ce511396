/*
 * Supplies the initial block contents and ability answers of two emulated camera families, told
 * apart by the start of the device's serial. RegisterCameraDefaults hands the block functions and
 * two ability lambdas to the block store, which calls them when a record has no stored value or an
 * ability is queried. Block functions leave the block untouched for a family they don't serve,
 * while ability lambdas return false so that the next provider is asked. Per-serial overrides live
 * in one mutex-guarded object, written by the two setters and looked up by the lambdas on each
 * call, so a change affects later default answers.
 */
#include "cameras.h"
#include "blockstore.h"

#include <cstring>
#include <map>
#include <mutex>

namespace vemu {
namespace {

// Both maps are keyed by the full serial and guarded by `mu`. The bool beside a document is its
// noTerminator flag.
struct Overrides {
    std::mutex mu;
    std::map<std::string, std::pair<std::string, bool>> documents;
    std::map<std::string, int> outputs;
};
// The local static is built on first use, so the setters work even before RegisterCameraDefaults
// has run.
Overrides& Over()
{
    static Overrides o;
    return o;
}

// Bytes the camera keeps for itself get a recognisable pattern, so that a client that writes the
// record back can be checked to carry them unchanged.
void FillPattern(std::vector<std::uint8_t>& b, std::uint8_t seed)
{
    // Starts at 4 to keep the size word. Values wrap at 256: with seed 0x30, byte 4 becomes 0x30 +
    // 28 = 0x4C.
    for (std::size_t i = 4; i < b.size(); ++i)
        b[i] = std::uint8_t(seed + i * 7);
}

// Writes the low byte first whatever the host's byte order: 20000 (0x4E20) is stored as 20 4E 00
// 00. The caller must make sure that at + 4 fits in the block.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// Clears the whole field first, so no pattern bytes remain behind the text, then copies at most
// cap - 1 characters to keep a closing zero. `cap` must be at least 1, since cap - 1 would wrap at
// 0.
void PutText(std::vector<std::uint8_t>& b, std::size_t at, std::size_t cap, const char* text)
{
    std::memset(b.data() + at, 0, cap);
    std::memcpy(b.data() + at, text, std::min(cap - 1, std::strlen(text)));
}

void VideoDefault(const CDeviceSpec& spec, int, std::vector<std::uint8_t>& b)
{
    const int family = CameraFamily(spec);
    if (!family)
        return;
    // The pattern has to come first, because the known fields are then written over it and the
    // remaining bytes keep it.
    FillPattern(b, 0x30);
    // Pairs of byte offset and value. Zeros are listed too because the pattern would otherwise
    // show through: byte 116 would hold (0x30 + 116 * 7) mod 256 = 92.
    const std::pair<std::size_t, std::uint8_t> fields[] = {
        {12, 30},                                                                   // gain
        {20, 1},  {21, 40}, {22, 45},                                               // white balance
        {52, 1},  {53, 50}, {54, 40}, {55, 30},                                     // wide dynamic range
        {72, std::uint8_t(family == 2 ? 2 : 0)}, {76, 3}, {77, 4}, {78, 10},        // day/night
        {108, 1}, {109, 50}, {110, 40}, {111, 35},                                  // noise reduction
        {116, 0}, {117, 0},  {118, 0},  {151, 0},                                   // anti-flicker, iris, mirror, scene
    };
    for (const auto& [at, v] : fields)
        b[at] = v;
    Put32(b, 32, 20000); // exposure time, microseconds
}

void IOOutDefault(const CDeviceSpec& spec, int channel, std::vector<std::uint8_t>& b)
{
    if (CameraFamily(spec) != 1)
        return;
    // A negative channel, such as the -1 key of device records, counts as output 0. Several values
    // below depend on k, so that records of different outputs can be told apart.
    const int k = std::max(channel, 0);
    b[4] = 0;                                // default state: low
    b[5] = 2;                                // active state: pulse
    // Split into two bytes, low one first: output 3 gives 300 = 0x012C, stored as 2C 01.
    b[6] = std::uint8_t(100 * k);            // lead time
    b[7] = std::uint8_t((100 * k) >> 8);
    Put32(b, 8, 1000u * k);                  // pulse interval
    Put32(b, 12, 500u + k);                  // duration
    b[16] = std::uint8_t(k % 16);            // frequency multiple
    b[17] = 20;                              // duty cycle
    b[18] = 0xAB;                            // kept by the camera
    b[19] = std::uint8_t(0xC0 + k);
}

void FlashDefault(const CDeviceSpec& spec, int channel, std::vector<std::uint8_t>& b)
{
    if (CameraFamily(spec) != 1)
        return;
    const int k = std::max(channel, 0);
    b[4] = 1;                     // flash
    b[5] = 0x11;                  // kept by the camera
    b[6] = 0x22;
    b[7] = std::uint8_t(k % 2);   // brightness detection on the odd outputs
    b[8] = 60;                    // threshold
    // The window runs past midnight, so its end is earlier in the day than its start.
    b[9] = 18;                    // 18:00 ..
    b[10] = 0;
    b[11] = 6;                    // .. 06:30
    b[12] = 30;
    b[13] = std::uint8_t(k % 2);  // time window on the odd outputs
    b[14] = 0x33;
    b[15] = std::uint8_t(0x40 + k);
}

void UploadDefault(const CDeviceSpec& spec, int, std::vector<std::uint8_t>& b)
{
    if (CameraFamily(spec) != 1)
        return;
    FillPattern(b, 0x50);
    // Replaces the pattern value at this offset, which would be (0x50 + 14 * 7) mod 256 = 0xB2.
    b[14] = 1;
}

void FtpDefault(const CDeviceSpec& spec, int, std::vector<std::uint8_t>& b)
{
    if (CameraFamily(spec) != 1)
        return;
    // The fields below cover bytes 4 to 83 without a gap, so the pattern survives only from byte
    // 84 on.
    FillPattern(b, 0x70);
    Put32(b, 4, 1);
    PutText(b, 8, 16, "10.1.2.3");
    Put32(b, 24, 21);
    PutText(b, 28, 32, "ftpuser");
    PutText(b, 60, 16, "ftp12345");
    Put32(b, 76, 2);
    b[80] = 1;
    b[81] = 0;
    b[82] = 2;
    b[83] = 0;
}

} // namespace

// Returns 1 or 2 for the two known models and 0 for any other device. Up to ten leading characters
// of the serial must equal the whole model constant; a shorter or empty serial is compared as it
// is, without throwing.
int CameraFamily(const CDeviceSpec& spec)
{
    if (spec.serial.compare(0, 10, kCameraModel315) == 0)
        return 1;
    if (spec.serial.compare(0, 10, kCameraModel520) == 0)
        return 2;
    return 0;
}

// Choices are given as comma-separated lists and continuous values as Min/Max pairs. The exposure
// time set by VideoDefault, 20000, lies within the 10 to 40000 given here.
std::string DefaultCameraAbilityDocument()
{
    return "<?xml version=\"1.0\"?>\n"
           "<ImageAbility version=\"1.0\">\n"
           "  <WhiteBalance>\n"
           "    <WhiteBalanceMode><Range>1,2,3</Range></WhiteBalanceMode>\n"
           "    <WhiteBalanceModeRGain><Min>0</Min><Max>100</Max></WhiteBalanceModeRGain>\n"
           "    <WhiteBalanceModeBGain><Min>0</Min><Max>100</Max></WhiteBalanceModeBGain>\n"
           "  </WhiteBalance>\n"
           "  <Exposure>\n"
           "    <ExposureMode><Range>0,1</Range></ExposureMode>\n"
           "    <ExposureSet><Range>0,1,2,3,4,5,6,7,8,9,10,11,12,13,14</Range></ExposureSet>\n"
           "    <exposureUSERSET><Min>10</Min><Max>40000</Max></exposureUSERSET>\n"
           "  </Exposure>\n"
           "  <IrisMode><Range>0,1</Range></IrisMode>\n"
           "  <WDR>\n"
           "    <WDREnabled><Range>0,1,2</Range></WDREnabled>\n"
           "    <WDRLevel1><Min>0</Min><Max>100</Max></WDRLevel1>\n"
           "    <WDRLevel2><Min>0</Min><Max>100</Max></WDRLevel2>\n"
           "    <WDRContrastLevel><Min>0</Min><Max>100</Max></WDRContrastLevel>\n"
           "  </WDR>\n"
           "  <DayNightFilter>\n"
           "    <DayNightFilterType><Range>0,1,2</Range></DayNightFilterType>\n"
           "    <SwitchSchedule>\n"
           "      <SwitchScheduleEnabled><Range>0,1</Range></SwitchScheduleEnabled>\n"
           "      <DayToNightFilterLevel><Range>0,1,2,3,4,5,6,7</Range></DayToNightFilterLevel>\n"
           "      <NightToDayFilterLevel><Range>0,1,2,3,4,5,6,7</Range></NightToDayFilterLevel>\n"
           "      <DayNightFilterTime><Min>5</Min><Max>120</Max></DayNightFilterTime>\n"
           "      <NightDayFilterTime><Min>5</Min><Max>120</Max></NightDayFilterTime>\n"
           "    </SwitchSchedule>\n"
           "  </DayNightFilter>\n"
           "  <DigitalNoiseReduction>\n"
           "    <DigitalNoiseReductionEnable><Range>0,1,2</Range></DigitalNoiseReductionEnable>\n"
           "    <DigitalNoiseReductionLevel><Min>0</Min><Max>100</Max></DigitalNoiseReductionLevel>\n"
           "    <DigitalNoiseSpectralLevel><Min>0</Min><Max>100</Max></DigitalNoiseSpectralLevel>\n"
           "    <DigitalNoiseTemporalLevel><Min>0</Min><Max>100</Max></DigitalNoiseTemporalLevel>\n"
           "  </DigitalNoiseReduction>\n"
           "  <PowerLineFrequencyMode><Range>0,1</Range></PowerLineFrequencyMode>\n"
           "  <Mirror><Range>0,1,2,3</Range></Mirror>\n"
           "  <SceneMode><Range>0,1</Range></SceneMode>\n"
           "</ImageAbility>\n";
}

void SetCameraAbilityDocument(const std::string& serial, const std::string& xml, bool noTerminator)
{
    std::lock_guard<std::mutex> l(Over().mu);
    // Empty text removes the override and brings back the default document, so an empty document
    // can't be served this way; noTerminator is then ignored.
    if (xml.empty())
        Over().documents.erase(serial);
    else
        Over().documents[serial] = {xml, noTerminator};
}

// Replaces any earlier count for the serial. The answer carries it in one byte, so only 0 to 255
// come through unchanged.
void SetCameraIOOutputs(const std::string& serial, int outputs)
{
    std::lock_guard<std::mutex> l(Over().mu);
    Over().outputs[serial] = outputs;
}

void RegisterCameraDefaults()
{
    // Block defaults are registered under reading commands because a block kind's record key is
    // its reading command whenever it has one.
    RegisterBlockDefault(ZOLT_GET_CAMERA_VIDEOPARAM, VideoDefault);
    RegisterBlockDefault(ZOLT_GET_CAMERA_IOOUT, IOOutDefault);
    RegisterBlockDefault(ZOLT_GET_CAMERA_FLASH, FlashDefault);
    RegisterBlockDefault(ZOLT_GET_CAMERA_UPLOAD, UploadDefault);
    RegisterBlockDefault(ZOLT_GET_FTPCFG, FtpDefault);
    RegisterAbilityDefault(ZOLT_ABILITY_CAMERA_IO, [](const CDeviceSpec& spec, const std::vector<std::uint8_t>&,
                                                      std::vector<std::uint8_t>& out) {
        if (CameraFamily(spec) != 1)
            return false;
        int outputs = kCameraDefaultIOOutputs;
        {
            std::lock_guard<std::mutex> l(Over().mu);
            auto it = Over().outputs.find(spec.serial);
            if (it != Over().outputs.end())
                outputs = it->second;
        }
        // assign drops whatever the caller's buffer held; apart from the output count, the 40-byte
        // answer is zero.
        out.assign(40, 0);
        out[5] = std::uint8_t(outputs);
        return true;
    });
    RegisterAbilityDefault(ZOLT_ABILITY_CAMERA_DOC, [](const CDeviceSpec& spec, const std::vector<std::uint8_t>&,
                                                       std::vector<std::uint8_t>& out) {
        if (CameraFamily(spec) != 2)
            return false;
        std::string doc = DefaultCameraAbilityDocument();
        bool noTerminator = false;
        {
            std::lock_guard<std::mutex> l(Over().mu);
            auto it = Over().documents.find(spec.serial);
            // Copies the text and flag while the lock is held, so a concurrent setter can't change
            // or erase the entry midway. The answer is then built without the lock.
            if (it != Over().documents.end())
                std::tie(doc, noTerminator) = it->second;
        }
        out.assign(doc.begin(), doc.end());
        // The closing zero counts towards the answer's length: a document of n characters gives n
        // + 1 bytes, or n with noTerminator set.
        if (!noTerminator)
            out.push_back(0);
        return true;
    });
}

} // namespace vemu
