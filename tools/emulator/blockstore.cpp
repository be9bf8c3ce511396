/*
 * Answers the emulated device's configuration blocks, abilities and behaviour keys from memory.
 * Parts of the emulator register providers and checks in one process-wide registry; each
 * CBlockStore holds the records of one device and asks the providers when a record is first
 * needed. Read and Write map a command to its block kind, validate size and channel, and then work
 * on records named by record number, channel and index. Export and Import carry records and keys
 * as one file. Registry and store have a mutex each, and neither is held while a provider or check
 * runs, so these may call back into the store.
 */
#include "blockstore.h"
#include "analytics.h"
#include "cameras.h"
#include "domes.h"

#include "telvane.h"
#include "telvane_wire.h"
#include "video.h"

#include <vplat/text.h>

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace vemu {

namespace {

using S = BlockScope;

// Every configuration block a device answers: reading command, writing command, size, scope.
const std::vector<CBlockKind> kKinds = {
    {ZOLT_GET_DEVICECFG, ZOLT_SET_DEVICECFG, sizeof(ZOLT_DEVICECFG), S::Device},
    {ZOLT_GET_TIMECFG, ZOLT_SET_TIMECFG, sizeof(ZOLT_TIME), S::Device},
    {ZOLT_GET_FTPCFG, ZOLT_SET_FTPCFG, 108, S::Device},
    {ZOLT_GET_VCA_RULECFG, ZOLT_SET_VCA_RULECFG, 3148, S::Channel},
    {ZOLT_GET_VCA_LF_CALIB, ZOLT_SET_VCA_LF_CALIB, 156, S::Channel},
    {ZOLT_GET_VCA_STREAMPLAN, ZOLT_SET_VCA_STREAMPLAN, 13892, S::Channel},
    {ZOLT_GET_VCA_CTRLCFG, ZOLT_SET_VCA_CTRLCFG, 148, S::Device},
    {ZOLT_GET_VCA_MASKREGION, ZOLT_SET_VCA_MASKREGION, 360, S::Channel},
    {ZOLT_GET_VCA_ENTERREGION, ZOLT_SET_VCA_ENTERREGION, 108, S::Channel},
    {ZOLT_GET_VCA_DAY_MASKREGION, ZOLT_SET_VCA_DAY_MASKREGION, 10084, S::Channel},
    {ZOLT_GET_VCA_DAY_ENTERREGION, ZOLT_SET_VCA_DAY_ENTERREGION, 3028, S::Channel},
    {ZOLT_GET_VCA_DAY_RULECFG, ZOLT_SET_VCA_DAY_RULECFG, 53772, S::Channel},
    {ZOLT_GET_VCA_SCENECRUISE, ZOLT_SET_VCA_SCENECRUISE, 96, S::Channel},
    {ZOLT_GET_VCA_CALIBRATION, ZOLT_SET_VCA_CALIBRATION, 260, S::Channel},
    {ZOLT_GET_VCA_COUNTREGION, ZOLT_SET_VCA_COUNTREGION, 128, S::Channel},
    {ZOLT_GET_VCA_STREAMSRC, ZOLT_SET_VCA_STREAMSRC, 492, S::Channel},
    {ZOLT_GET_VCA_SIZEFILTER, ZOLT_SET_VCA_SIZEFILTER, 36, S::Channel, false}, // starts with its on byte
    {ZOLT_GET_VCA_DOMELOCAL, ZOLT_SET_VCA_DOMELOCAL, 24, S::Channel},
    {ZOLT_GET_VCA_DOMECORE, 0, 44, S::Channel, false},
    {ZOLT_GET_PTZPOS, ZOLT_SET_PTZPOS, 8, S::AnyChannel, false},
    {ZOLT_GET_VCA_ATMFACERULE, ZOLT_SET_VCA_ATMFACERULE, 428, S::Channel},
    {ZOLT_GET_NETCFG, ZOLT_SET_NETCFG, sizeof(ZOLT_NETCFG), S::Device},
    {ZOLT_GET_PICCFG, ZOLT_SET_PICCFG, sizeof(ZOLT_PICCFG), S::Channel},
    {ZOLT_GET_COMPRESSCFG, ZOLT_SET_COMPRESSCFG, 116, S::Channel},
    {ZOLT_GET_IPPARACFG, ZOLT_SET_IPPARACFG, sizeof(ZOLT_IPPARACFG), S::Device},
    {ZOLT_GET_CAMERA_VIDEOPARAM, ZOLT_SET_CAMERA_VIDEOPARAM, 152, S::Device},
    {ZOLT_GET_CAMERA_IOOUT, ZOLT_SET_CAMERA_IOOUT, 20, S::AnyChannel},
    {ZOLT_GET_CAMERA_FLASH, ZOLT_SET_CAMERA_FLASH, 16, S::AnyChannel},
    {ZOLT_GET_CAMERA_UPLOAD, ZOLT_SET_CAMERA_UPLOAD, 76, S::Device},
    {ZOLT_GET_FACESNAPCFG, ZOLT_SET_FACESNAPCFG, 1108, S::Channel},
};

// Shared by the stores of all devices, guarded by mu. A multimap keeps entries of equal key in the
// order they were inserted, so providers for one record run in the order of registration.
struct Registry {
    std::mutex mu;
    std::multimap<std::uint32_t, BlockDefaultFn> blocks;
    std::multimap<std::uint32_t, AbilityDefaultFn> abilities;
    std::multimap<std::uint32_t, BlockCheckFn> checks;
    std::vector<BehaviorKeyDefaultFn> keys;
};
// A local static is built on first use and its construction is thread-safe, so registration does
// not depend on the order in which source files are initialised.
Registry& Reg()
{
    static Registry r;
    return r;
}

// Low byte first: 1500 is 0x05DC and is stored as DC 05. The caller makes sure that off + 1 lies
// inside the block.
void Put16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v)
{
    b[off] = std::uint8_t(v);
    b[off + 1] = std::uint8_t(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) { tvwire::PutU32(b.data() + off, v); }
// Copies the four bytes of the float as the host holds them; memcpy is used because off need not
// be aligned for a float.
void PutF(std::vector<std::uint8_t>& b, std::size_t off, float v) { std::memcpy(b.data() + off, &v, 4); }
// Copies at most width - 1 bytes and writes no terminator itself. It relies on the field being
// zero beforehand: over older, longer text the tail of that text would remain.
void PutText(std::vector<std::uint8_t>& b, std::size_t off, std::size_t width, const std::string& gbk)
{
    std::memcpy(b.data() + off, gbk.data(), std::min(width - 1, gbk.size()));
}

// A polygon covering the whole picture at `off` (count and 10 points of two floats).
void WholePicturePolygon(std::vector<std::uint8_t>& b, std::size_t off)
{
    // The count comes first, then corner i with x at off + 4 + 8i and y at off + 8 + 8i, so corner
    // 2, (1, 1), lands at off + 20 and off + 24. The six unused points keep what the block held.
    Put32(b, off, 4);
    const float pts[4][2] = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
    for (int i = 0; i < 4; ++i) {
        PutF(b, off + 4 + std::size_t(i) * 8, pts[i][0]);
        PutF(b, off + 8 + std::size_t(i) * 8, pts[i][1]);
    }
}

// Block providers receive a block that Record has zeroed and, where the kind has one, given its
// size word, so they set just the fields that differ from zero. Ability providers get an empty
// vector and build the whole answer, size word included.
void RegisterCoreDefaults()
{
    RegisterBlockDefault(ZOLT_GET_DEVICECFG, [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
        PutText(b, offsetof(ZOLT_DEVICECFG, sDVRName), 32, vtext::ToGbk(QString::fromStdString(s.name)));
        Put32(b, offsetof(ZOLT_DEVICECFG, dwDVRID), 88);
        PutText(b, offsetof(ZOLT_DEVICECFG, sSerialNumber), 48, s.serial);
        b[offsetof(ZOLT_DEVICECFG, byDVRType)] = std::uint8_t(s.type);
        b[offsetof(ZOLT_DEVICECFG, byChanNum)] = std::uint8_t(s.analogChannels);
        b[offsetof(ZOLT_DEVICECFG, byStartChan)] = std::uint8_t(s.startAnalogChannel);
        b[offsetof(ZOLT_DEVICECFG, byIPChanNum)] = std::uint8_t(s.ipChannels);
        PutText(b, offsetof(ZOLT_DEVICECFG, sSoftwareVersion), 16, s.firmwareVersion);
    });
    RegisterBlockDefault(ZOLT_GET_PICCFG, [](const CDeviceSpec&, int ch, std::vector<std::uint8_t>& b) {
        PutText(b, offsetof(ZOLT_PICCFG, sChanName), 32, "Camera " + std::to_string(ch));
        b[offsetof(ZOLT_PICCFG, byShowChanName)] = 1;
        b[offsetof(ZOLT_PICCFG, byShowTime)] = 1;
    });
    RegisterBlockDefault(ZOLT_GET_NETCFG, [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
        PutText(b, offsetof(ZOLT_NETCFG, sDeviceIP), 16, s.address);
        PutText(b, offsetof(ZOLT_NETCFG, sIPMask), 16, "255.0.0.0");
        PutText(b, offsetof(ZOLT_NETCFG, sGateway), 16, "127.0.0.1");
        std::memcpy(b.data() + offsetof(ZOLT_NETCFG, byMACAddr), s.mac.data(), 6);
        Put16(b, offsetof(ZOLT_NETCFG, wDVRPort), s.port);
        Put16(b, offsetof(ZOLT_NETCFG, wMTU), 1500);
    });
    RegisterBlockDefault(ZOLT_GET_IPPARACFG, [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
        Put32(b, offsetof(ZOLT_IPPARACFG, dwIPChanNum), std::uint32_t(s.ipChannels));
        Put32(b, offsetof(ZOLT_IPPARACFG, dwStartIPChan), std::uint32_t(s.startIpChannel));
    });
    // Lead/follow calibration of a lead/follow device: not in force, but naming the follow dome, the
    // device's channel after the lead channel (the first channel after the last one).
    RegisterBlockDefault(ZOLT_GET_VCA_LF_CALIB, [](const CDeviceSpec& s, int ch, std::vector<std::uint8_t>& b) {
        if (s.type != 62 && s.type != 65 && s.type != 68 && s.type != 175)
            return;
        const std::vector<int> channels = DeviceChannels(s);
        auto it = std::find(channels.begin(), channels.end(), ch);
        // Read has already checked the channel, but Record can be called without that check, and
        // stepping past end() below would be undefined.
        if (it == channels.end())
            return;
        // With channels 1, 2 and 3, lead channel 1 names 2 and lead channel 3 wraps round to 1. A
        // device with a single channel names that channel itself.
        ++it;
        b[5] = std::uint8_t(it != channels.end() ? *it : channels.front());
    });
    // Stream source of an analysing channel: the camera named in the scenario, else none.
    RegisterBlockDefault(ZOLT_GET_VCA_STREAMSRC, [](const CDeviceSpec& s, int ch, std::vector<std::uint8_t>& b) {
        PutText(b, 224, 16, "0.0.0.0");
        for (const CStreamSource& src : s.streamSources) {
            if (src.channel != ch)
                continue;
            std::memset(b.data() + 224, 0, 16);
            PutText(b, 224, 16, src.address);
            Put16(b, 368, src.port);
            b[370] = std::uint8_t(src.sourceChannel);
            b[372] = std::uint8_t(src.streamKind);
            PutText(b, 444, 32, src.user);
            PutText(b, 476, 16, src.password);
        }
    });
    // Face capture: three pictures per face, one every 2 frames, threshold 50; one region over the picture.
    RegisterBlockDefault(ZOLT_GET_FACESNAPCFG, [](const CDeviceSpec&, int, std::vector<std::uint8_t>& b) {
        b[4] = 3;
        b[5] = 2;
        b[6] = 50;
        b[7] = 5;
        b[8] = 3;
        b[9] = 50;
        Put16(b, 12, 2);
        Put16(b, 14, 1);
        b[16] = 1;
        Put32(b, 16 + 4, 1);      // size filter active
        Put32(b, 16 + 8, 0);      // pixel mode
        PutF(b, 16 + 20, 0.02f); // smallest face (x, y, w, h)
        PutF(b, 16 + 24, 0.02f);
        PutF(b, 16 + 28, 0.05f);
        PutF(b, 16 + 32, 0.05f);
        PutF(b, 16 + 36, 0.5f); // largest face
        WholePicturePolygon(b, 16 + 40);
    });
    // Compression: the resolution code of the main stream's picture size.
    RegisterBlockDefault(ZOLT_GET_COMPRESSCFG, [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
        // Keeps a negative code from wrapping in the byte, where -1 would become 255.
        b[5] = std::uint8_t(std::max(0, StreamResolutionCode(s.streamWidth, s.streamHeight)));
    });
    RegisterBlockDefault(ZOLT_GET_VCA_CALIBRATION, [](const CDeviceSpec&, int, std::vector<std::uint8_t>& b) {
        b[5] = 2; // line calibration, disabled
    });
    RegisterBlockDefault(ZOLT_GET_VCA_DOMECORE, [](const CDeviceSpec&, int, std::vector<std::uint8_t>& b) {
        Put16(b, 0, 32); // largest zoom (this block has no size word)
    });
    // Camera picture settings: brightness, contrast, saturation, sharpness and hue in the middle.
    RegisterBlockDefault(ZOLT_GET_CAMERA_VIDEOPARAM, [](const CDeviceSpec&, int, std::vector<std::uint8_t>& b) {
        for (std::size_t i = 4; i <= 8; ++i)
            b[i] = 50;
    });
    RegisterBlockDefault(kRecordDrawMode, [](const CDeviceSpec&, int, std::vector<std::uint8_t>& b) {
        b[4] = b[5] = 1; // targets and rules drawn into the stream
    });
    RegisterBlockDefault(kRecordVcaVersion, [](const CDeviceSpec& s, int, std::vector<std::uint8_t>& b) {
        // sscanf leaves the numbers it cannot read at these values, so "4.1" gives 4, 1, 0 and an
        // empty string 3, 0, 0.
        int major = 3, minor = 0, rev = 0;
        std::sscanf(s.analyticsVersion.c_str(), "%d.%d.%d", &major, &minor, &rev);
        // Starts again from 20 zero bytes, which also removes a size word Record may have put at
        // the front, where the major version goes. Record cuts or extends the result to the size
        // its caller asked for.
        b.assign(20, 0);
        Put16(b, 0, std::uint16_t(major));
        Put16(b, 2, std::uint16_t(minor));
        Put16(b, 4, std::uint16_t(rev));
        Put16(b, 8, 2026);
        b[10] = 3;
        b[11] = 14;
    });

    // Ability 272: event types of a channel, lead/follow tracking, calibration.
    RegisterAbilityDefault(ZOLT_ABILITY_VCA_CHAN, [](const CDeviceSpec& s, const std::vector<std::uint8_t>&,
                                                     std::vector<std::uint8_t>& out) {
        out.assign(20, 0);
        Put32(out, 0, 20);
        // Bits 0 to 8 are set for every device; the lead/follow types add bit 9, which makes
        // 0x3FF.
        std::uint32_t flags = 0x1FF;
        if (s.type == 62 || s.type == 65 || s.type == 68 || s.type == 175)
            flags |= 0x200;
        Put32(out, 4, flags);
        out[10] = s.type == 177 ? 0 : 1;
        return true;
    });
    RegisterAbilityDefault(ZOLT_ABILITY_CAMERA_IO, [](const CDeviceSpec& s, const std::vector<std::uint8_t>&,
                                                      std::vector<std::uint8_t>& out) {
        out.assign(40, 0);
        Put32(out, 0, 40);
        out[4] = std::uint8_t(s.alarmInPorts);
        out[5] = std::uint8_t(s.alarmOutPorts);
        return true;
    });
    // Camera ability document: the settings of a plain camera.
    RegisterAbilityDefault(ZOLT_ABILITY_CAMERA_DOC, [](const CDeviceSpec&, const std::vector<std::uint8_t>&,
                                                       std::vector<std::uint8_t>& out) {
        static const char kDoc[] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CameraAbility>\n"
            "<WhiteBalance><WhiteBalanceMode><Range>0,1,2</Range></WhiteBalanceMode>"
            "<WhiteBalanceRGain><Min>0</Min><Max>100</Max></WhiteBalanceRGain>"
            "<WhiteBalanceBGain><Min>0</Min><Max>100</Max></WhiteBalanceBGain></WhiteBalance>\n"
            "<Exposure><ExposureMode><Range>0,1</Range></ExposureMode><ExposureSet><Range>0,1,2</Range></ExposureSet>"
            "<exposureUSERSET><Min>1</Min><Max>40000</Max></exposureUSERSET></Exposure>\n"
            "<IrisMode><Range>0,1</Range></IrisMode>\n"
            "<PowerLineFrequencyMode><Range>0,1</Range></PowerLineFrequencyMode>\n"
            "<Mirror><Range>0,1,2</Range></Mirror>\n</CameraAbility>\n";
        out.assign(kDoc, kDoc + sizeof kDoc); // with its terminating zero
        return true;
    });

    // Behaviour keys: face score 10 and face similarity 80 on a face analysis server, else 0.
    RegisterBehaviorKeyDefault([](const CDeviceSpec&, int, std::uint32_t key, int& value) {
        if (key == 101 || key == 102) {
            value = key == 101 ? 10 : 80;
            return true;
        }
        return false;
    });
}

} // namespace

// May be called any number of times and from several threads: call_once runs the body once and
// makes other callers wait until it is done. A second run would enter each provider again, since
// the registry accepts duplicates. The order of the calls matters: for an ability the first
// provider that answers wins, while for a block later providers write over earlier ones.
void RegisterEmulatorDefaults()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // One line per part of the emulator that brings defaults of its own.
        RegisterCameraDefaults();    // cameras.cpp; first, since the core's ability answers fit any device
        RegisterDomeDefaults();      // domes.cpp
        RegisterAnalyticsDefaults(); // analytics.cpp
        RegisterCoreDefaults();
    });
}

const std::vector<CBlockKind>& BlockKinds() { return kKinds; }

// Searches the table for a reading or writing command and tells through isSet, which may be null,
// which of the two it was. The result points into the constant table and stays valid. For an
// unknown command it returns null and leaves isSet alone.
const CBlockKind* FindBlockKind(std::uint32_t command, bool* isSet)
{
    for (const auto& k : kKinds) {
        // A 0 in the table means that the block has no such command, as with the writing command
        // of ZOLT_GET_VCA_DOMECORE, so it must not match a command of 0.
        if (k.get && k.get == command) {
            if (isSet)
                *isSet = false;
            return &k;
        }
        if (k.set && k.set == command) {
            if (isSet)
                *isSet = true;
            return &k;
        }
    }
    return nullptr;
}

// Adds a provider behind those already present for the record. Record keeps the block it builds,
// so a provider registered after a store has first built that record has no effect on it there.
void RegisterBlockDefault(std::uint32_t record, BlockDefaultFn fn)
{
    std::lock_guard<std::mutex> l(Reg().mu);
    Reg().blocks.emplace(record, std::move(fn));
}

// Abilities are worked out anew at each request, so unlike a block provider a late one still
// counts, provided that no earlier one for the type answers.
void RegisterAbilityDefault(std::uint32_t type, AbilityDefaultFn fn)
{
    std::lock_guard<std::mutex> l(Reg().mu);
    Reg().abilities.emplace(type, std::move(fn));
}

// Several checks may be registered for one record; Write stores a block after each of them has
// returned 0.
void RegisterBlockCheck(std::uint32_t record, BlockCheckFn fn)
{
    std::lock_guard<std::mutex> l(Reg().mu);
    Reg().checks.emplace(record, std::move(fn));
}

// Asks the providers for the type in order of registration and stops at the first that returns
// true. False means that none answered, and out then holds nothing to rely on.
bool DefaultAbility(const CDeviceSpec& spec, std::uint32_t type, const std::vector<std::uint8_t>& in,
                    std::vector<std::uint8_t>& out)
{
    // The functions are copied out under the lock and called after it is released, so a provider
    // may use the registry itself without a deadlock.
    std::vector<AbilityDefaultFn> fns;
    {
        std::lock_guard<std::mutex> l(Reg().mu);
        auto [a, e] = Reg().abilities.equal_range(type);
        for (; a != e; ++a)
            fns.push_back(a->second);
    }
    for (auto& fn : fns) {
        // Whatever a provider wrote before declining must not reach the next one.
        out.clear();
        if (fn(spec, in, out))
            return true;
    }
    return false;
}

// For BehaviorKey the first provider that knows the key decides, so order of registration counts
// here too.
void RegisterBehaviorKeyDefault(BehaviorKeyDefaultFn fn)
{
    std::lock_guard<std::mutex> l(Reg().mu);
    Reg().keys.push_back(std::move(fn));
}

// Analog channels come first, then IP channels: two analog from 1 and two IP from 33 give 1, 2,
// 33, 34. The list is never empty, as a device without either gets channel 1, so callers may use
// front().
std::vector<int> DeviceChannels(const CDeviceSpec& spec)
{
    std::vector<int> v;
    for (int i = 0; i < spec.analogChannels; ++i)
        v.push_back(spec.startAnalogChannel + i);
    for (int i = 0; i < spec.ipChannels; ++i)
        v.push_back(spec.startIpChannel + i);
    if (v.empty())
        v.push_back(1);
    return v;
}

// Turns the channel of a request into the channel part of a record's key, and returns false for a
// channel that the kind does not accept. key is also written on a refusal, so it counts only when
// the result is true.
bool CBlockStore::ChannelKey(const CBlockKind& k, int channel, int& key) const
{
    switch (k.scope) {
    case S::Device:
        // A device-wide block ignores the channel asked for: with one fixed key, requests for
        // channels 1 and 5 reach the same record.
        key = -1;
        return true;
    case S::AnyChannel:
        key = channel;
        return channel >= 0 && channel <= 255;
    case S::Channel: {
        key = channel;
        const auto chans = DeviceChannels(*m_spec);
        return std::find(chans.begin(), chans.end(), channel) != chans.end();
    }
    }
    return false;
}

// Returns a copy of the stored record, or builds it from the providers, stores it and returns
// that. size and sizeWord matter just for building: a stored record comes back at its own length.
std::vector<std::uint8_t> CBlockStore::Record(std::uint32_t record, int channel, int index, std::uint32_t size,
                                              bool sizeWord)
{
    {
        std::lock_guard<std::mutex> l(m_mu);
        auto it = m_records.find({record, channel, index});
        if (it != m_records.end())
            return it->second;
    }
    std::vector<std::uint8_t> b(size, 0);
    if (sizeWord && size >= 4)
        Put32(b, 0, size);
    std::vector<BlockDefaultFn> fns;
    {
        std::lock_guard<std::mutex> l(Reg().mu);
        auto [a, e] = Reg().blocks.equal_range(record);
        for (; a != e; ++a)
            fns.push_back(a->second);
    }
    // Unlike abilities, each provider runs, and on the same block, so a later one can refine what
    // an earlier one set.
    for (auto& fn : fns)
        fn(*m_spec, channel, b);
    b.resize(size); // a provider cannot change the size
    std::lock_guard<std::mutex> l(m_mu);
    // The lock was open while the providers ran, so another thread may have stored this record
    // meanwhile. emplace then keeps the stored one and that is returned, so a block written in
    // between is not replaced by the default.
    return m_records.emplace(Key{record, channel, index}, std::move(b)).first->second;
}

// Replaces the record as it is: no size or channel test, no registered check, and no change to
// WriteCount. Requests from a client go through Write instead.
void CBlockStore::PutRecord(std::uint32_t record, int channel, int index, std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> l(m_mu);
    m_records[{record, channel, index}] = std::move(bytes);
}

bool CBlockStore::HasRecord(std::uint32_t record, int channel, int index) const
{
    std::lock_guard<std::mutex> l(m_mu);
    return m_records.count({record, channel, index}) != 0;
}

// Returns 0 with the block in out, or an error code with out untouched. The command is tested
// first, then the size, then the channel, so a request wrong in several ways reports the first of
// these.
std::uint32_t CBlockStore::Read(std::uint32_t command, int channel, std::uint32_t bufferSize,
                                std::vector<std::uint8_t>& out)
{
    bool isSet = false;
    const CBlockKind* k = FindBlockKind(command, &isSet);
    if (!k || isSet)
        return ZOLT_ERR_NOSUPPORT;
    // A buffer that is too small and one that is too large get different errors; just the exact
    // size is served.
    if (bufferSize < k->size)
        return ZOLT_ERR_NOENOUGH_BUF;
    if (bufferSize != k->size)
        return ZOLT_ERR_PARAMETER_ERROR;
    int key = 0;
    if (!ChannelKey(*k, channel, key))
        return ZOLT_ERR_CHANNEL_ERROR;
    if (k->get == ZOLT_GET_TIMECFG) { // the device clock runs: now plus the offset last set
        // Index 1 of the time record holds the offset in seconds as 8 bytes; the time itself is
        // worked out at each read and not stored.
        std::vector<std::uint8_t> off = Record(k->Record(), key, 1, 8);
        std::int64_t delta = 0;
        std::memcpy(&delta, off.data(), 8);
        const QDateTime t = QDateTime::currentDateTime().addSecs(delta);
        ZOLT_TIME z{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                    t.time().second()};
        out.assign(reinterpret_cast<const std::uint8_t*>(&z), reinterpret_cast<const std::uint8_t*>(&z) + sizeof z);
        return 0;
    }
    out = Record(k->Record(), key, 0, k->size, k->sizeWord);
    return 0;
}

// Returns 0 once the block is stored, or an error code with the old record still in force. data
// must hold len bytes, and len must be exactly the size of the kind, so checks can index the block
// without testing its length.
std::uint32_t CBlockStore::Write(std::uint32_t command, int channel, const std::uint8_t* data, std::size_t len)
{
    bool isSet = false;
    const CBlockKind* k = FindBlockKind(command, &isSet);
    if (!k || !isSet)
        return ZOLT_ERR_NOSUPPORT;
    if (len != k->size)
        return ZOLT_ERR_PARAMETER_ERROR;
    int key = 0;
    if (!ChannelKey(*k, channel, key))
        return ZOLT_ERR_CHANNEL_ERROR;
    if (k->set == ZOLT_SET_TIMECFG) {
        ZOLT_TIME z;
        std::memcpy(&z, data, sizeof z);
        const QDateTime t(QDate(z.dwYear, z.dwMonth, z.dwDay), QTime(z.dwHour, z.dwMinute, z.dwSecond));
        // A date such as 30 February is refused before the offset is touched.
        if (!t.isValid())
            return ZOLT_ERR_PARAMETER_ERROR;
        // Storing the difference lets the clock run on: at 12:00:00, setting 12:05:00 stores 300,
        // and a read at 12:10:00 gives 12:15:00. An earlier time gives a negative offset.
        const std::int64_t delta = QDateTime::currentDateTime().secsTo(t);
        std::vector<std::uint8_t> off(8);
        std::memcpy(off.data(), &delta, 8);
        PutRecord(k->Record(), key, 1, std::move(off));
        return 0;
    }
    std::vector<std::uint8_t> block(data, data + len);
    std::vector<BlockCheckFn> checks;
    {
        std::lock_guard<std::mutex> l(Reg().mu);
        auto [a, e] = Reg().checks.equal_range(k->Record());
        for (; a != e; ++a)
            checks.push_back(a->second);
    }
    // Runs with both mutexes free, because a check may ask the store: the one for the analytics
    // control block calls Ability, which locks m_mu. The first error ends the write with nothing
    // stored.
    for (auto& check : checks)
        if (const std::uint32_t error = check(*m_spec, *this, key, block))
            return error;
    PutRecord(k->Record(), key, 0, std::move(block));
    // Taken after PutRecord, which locks the same mutex itself; holding it across that call would
    // deadlock. Between the two, another thread can see the new block with the old count.
    std::lock_guard<std::mutex> l(m_mu);
    ++m_writes[k->Record()];
    return 0;
}

// An ability placed in the store as a record goes before the providers, so a single device can be
// given other limits than its type has. False means that neither source has an answer.
bool CBlockStore::Ability(std::uint32_t type, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)
{
    // The first two input bytes, low byte first, choose the variant: 02 01 gives 258. Shorter
    // input means variant 0.
    const int variant = in.size() >= 2 ? in[0] | in[1] << 8 : 0;
    if (HasRecord(kRecordAbilityBase + type, -1, variant)) {
        // The size of 0 is not used, as the record has just been found.
        out = Record(kRecordAbilityBase + type, -1, variant, 0);
        return true;
    }
    return DefaultAbility(*m_spec, type, in, out);
}

// Counts the blocks that Write has stored for the record; PutRecord and Import do not raise it. A
// record not written yet gives 0.
std::uint64_t CBlockStore::WriteCount(std::uint32_t record) const
{
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_writes.find(record);
    return it == m_writes.end() ? 0 : it->second;
}

// A value set with SetBehaviorKey comes first, then the first provider that knows the key, then 0.
// The value found is not stored, so Export contains just the keys that were set or imported. Key
// 102, when not set and not answered by an earlier provider, gives 80 from the core default.
int CBlockStore::BehaviorKey(int channel, std::uint32_t key)
{
    {
        std::lock_guard<std::mutex> l(m_mu);
        auto it = m_keys.find({channel, key});
        if (it != m_keys.end())
            return it->second;
    }
    std::vector<BehaviorKeyDefaultFn> fns;
    {
        std::lock_guard<std::mutex> l(Reg().mu);
        fns = Reg().keys;
    }
    int value = 0;
    for (auto& fn : fns)
        if (fn(*m_spec, channel, key, value))
            break;
    return value;
}

void CBlockStore::SetBehaviorKey(int channel, std::uint32_t key, int value)
{
    std::lock_guard<std::mutex> l(m_mu);
    m_keys[{channel, key}] = value;
}

namespace {
constexpr char kFileMagic[8] = {'D', 'e', 'v', 'C', 'f', 'g', '0', '1'};
constexpr std::size_t kModelField = 16;
constexpr std::uint32_t kFileVersion = 1;

// The first ten characters of the serial, or all of a shorter one. Export and Import both use it,
// so a file fits devices whose serials begin alike. Ten characters fit the 16-byte field with
// zeros after them.
std::string ModelOf(const std::string& serial)
{
    std::string m = serial.substr(0, std::min<std::size_t>(10, serial.size()));
    return m;
}
} // namespace

// File: magic[8], model[16], u32 version, u32 record count, u32 key count, then records
// {u32 record, i32 channel, i32 index, u32 length, bytes} and keys {i32 channel, u32 key, i32 value}.
std::vector<std::uint8_t> CBlockStore::Export() const
{
    // The head is 8 + 16 + 12 = 36 bytes. It starts as zeros, which also pads the model field. A
    // block that nobody has read or written yet has no record and so is not in the file.
    std::vector<std::uint8_t> f(sizeof kFileMagic + kModelField + 12, 0);
    std::memcpy(f.data(), kFileMagic, sizeof kFileMagic);
    const std::string model = ModelOf(m_spec->serial);
    std::memcpy(f.data() + sizeof kFileMagic, model.data(), std::min(model.size(), kModelField - 1));
    // Held until the end, so the counts in the head match the entries that follow even while other
    // threads write.
    std::lock_guard<std::mutex> l(m_mu);
    std::uint8_t* h = f.data() + sizeof kFileMagic + kModelField;
    tvwire::PutU32(h, kFileVersion);
    tvwire::PutU32(h + 4, std::uint32_t(m_records.size()));
    tvwire::PutU32(h + 8, std::uint32_t(m_keys.size()));
    for (const auto& [key, bytes] : m_records) {
        std::uint8_t r[16];
        tvwire::PutU32(r, std::get<0>(key));
        // A channel of -1, used by device-wide blocks, goes out as 0xFFFFFFFF, and the cast to int
        // in Import brings it back.
        tvwire::PutU32(r + 4, std::uint32_t(std::get<1>(key)));
        tvwire::PutU32(r + 8, std::uint32_t(std::get<2>(key)));
        tvwire::PutU32(r + 12, std::uint32_t(bytes.size()));
        f.insert(f.end(), r, r + 16);
        f.insert(f.end(), bytes.begin(), bytes.end());
    }
    for (const auto& [key, value] : m_keys) {
        std::uint8_t r[12];
        tvwire::PutU32(r, std::uint32_t(key.first));
        tvwire::PutU32(r + 4, key.second);
        tvwire::PutU32(r + 8, std::uint32_t(value));
        f.insert(f.end(), r, r + 12);
    }
    return f;
}

// Reads the whole file into local maps and changes the store after everything has proved well
// formed, so a refused file leaves it as it was. Model and version have errors of their own;
// damage to the structure gives ZOLT_ERR_NETWORK_ERRORDATA.
std::uint32_t CBlockStore::Import(const std::vector<std::uint8_t>& f)
{
    const std::size_t head = sizeof kFileMagic + kModelField + 12;
    if (f.size() < head || std::memcmp(f.data(), kFileMagic, sizeof kFileMagic) != 0)
        return ZOLT_ERR_NETWORK_ERRORDATA;
    // One byte longer than the field and zeroed, so the text is terminated even if all 16 bytes
    // are in use.
    char model[kModelField + 1] = {};
    std::memcpy(model, f.data() + sizeof kFileMagic, kModelField);
    if (ModelOf(m_spec->serial) != model)
        return ZOLT_ERR_CONFIG_MODEL;
    const std::uint8_t* h = f.data() + sizeof kFileMagic + kModelField;
    if (tvwire::GetU32(h) != kFileVersion)
        return ZOLT_ERR_CONFIG_VERSION;
    const std::uint32_t nRec = tvwire::GetU32(h + 4), nKeys = tvwire::GetU32(h + 8);
    std::map<Key, std::vector<std::uint8_t>> records;
    std::map<std::pair<int, std::uint32_t>, int> keys;
    std::size_t off = head;
    for (std::uint32_t i = 0; i < nRec; ++i) {
        // off never passes f.size(), because each step is tested before off moves on, so this
        // unsigned subtraction cannot wrap.
        if (f.size() - off < 16)
            return ZOLT_ERR_NETWORK_ERRORDATA;
        const std::uint8_t* r = f.data() + off;
        const std::uint32_t len = tvwire::GetU32(r + 12);
        // Comparing len with what is left avoids a sum that could overflow. With 20 bytes left, 4
        // remain after the record head, so a length of 5 is refused.
        if (f.size() - off - 16 < len)
            return ZOLT_ERR_NETWORK_ERRORDATA;
        records[{tvwire::GetU32(r), int(tvwire::GetU32(r + 4)), int(tvwire::GetU32(r + 8))}].assign(r + 16,
                                                                                                  r + 16 + len);
        off += 16 + len;
    }
    for (std::uint32_t i = 0; i < nKeys; ++i) {
        if (f.size() - off < 12)
            return ZOLT_ERR_NETWORK_ERRORDATA;
        const std::uint8_t* r = f.data() + off;
        keys[{int(tvwire::GetU32(r)), tvwire::GetU32(r + 4)}] = int(tvwire::GetU32(r + 8));
        off += 12;
    }
    // Bytes after the last key mean that the counts and the content disagree.
    if (off != f.size())
        return ZOLT_ERR_NETWORK_ERRORDATA;
    std::lock_guard<std::mutex> l(m_mu);
    // Merges into the store: entries in the file replace those of the same key, and records and
    // keys the file does not name stay as they are.
    for (auto& [k, v] : records)
        m_records[k] = std::move(v);
    for (auto& [k, v] : keys)
        m_keys[k] = v;
    return 0;
}

} // namespace vemu
