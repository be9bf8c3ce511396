// Configuration blocks of an emulated device: an opaque store per device and channel.
//
// Every block kind has a fixed size, a reading and a writing command (both map to one record) and a
// scope (one record per device, or one per channel). A read returns what was last written; the first
// read of a record returns its default: zeros with the size word set, then whatever the registered
// default providers fill in. Bytes the device does not know are kept as they were written.
//
// Other parts of the emulator (camera families, analytics, ...) register their defaults from their own
// files with RegisterBlockDefault / RegisterAbilityDefault / RegisterBehaviorKeyDefault, and the checks
// of written blocks with RegisterBlockCheck, in a registration function listed in
// RegisterEmulatorDefaults (blockstore.cpp).
#pragma once
#include "emulator.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace vemu {

enum class BlockScope {
    Device,     // one record; the channel of the call is not looked at
    Channel,    // one record per channel of the device (error 4 for other channels)
    AnyChannel, // one record per channel number 0..255 (input/output numbers, not video channels)
};

struct CBlockKind {
    std::uint32_t get; // reading command (0: write only)
    std::uint32_t set; // writing command (0: read only)
    std::uint32_t size;
    BlockScope scope;
    bool sizeWord = true; // the block starts with its size (not the dome blocks)
    std::uint32_t Record() const { return get ? get : set; } // the key of the stored record
};

// Block kinds by command (reading or writing); null when unknown. `isSet` tells which one matched.
const CBlockKind* FindBlockKind(std::uint32_t command, bool* isSet = nullptr);
// Every kind (for documentation checks and tests).
const std::vector<CBlockKind>& BlockKinds();

// Records the emulator keeps besides the configuration commands, in the same store.
constexpr std::uint32_t kRecordDrawMode = 0x7F000001u;    // 12 bytes per channel
constexpr std::uint32_t kRecordVcaVersion = 0x7F000002u;  // 20 bytes per channel
constexpr std::uint32_t kRecordPtzBase = 0x7F000100u;     // + PTZ record kind; index = scene
constexpr std::uint32_t kRecordAbilityBase = 0x7E000000u; // + ability type; index = first input word
constexpr std::uint32_t kRecordMatrixBase = 0x7D000000u;  // + matrix call; index = its argument (decoders)

// Fills a default record: `block` arrives zeroed with the size word set. Providers registered for one
// record run in registration order.
using BlockDefaultFn = std::function<void(const CDeviceSpec& spec, int channel, std::vector<std::uint8_t>& block)>;
void RegisterBlockDefault(std::uint32_t record, BlockDefaultFn fn);

// The answer of a device ability query of `type` with the input bytes; false when the provider does
// not answer this device (the next one is asked; none answering gives "not supported").
using AbilityDefaultFn =
    std::function<bool(const CDeviceSpec& spec, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out)>;
void RegisterAbilityDefault(std::uint32_t type, AbilityDefaultFn fn);
// Asks the providers of `type` in turn; false when none answers.
bool DefaultAbility(const CDeviceSpec& spec, std::uint32_t type, const std::vector<std::uint8_t>& in,
                    std::vector<std::uint8_t>& out);

// Checks a block a client writes before the device takes it: 0 takes it, an error code refuses it
// (the device answers with that code and keeps what it had). Checks of one record run in
// registration order; the first refusal answers.
using BlockCheckFn = std::function<std::uint32_t(const CDeviceSpec& spec, CBlockStore& store, int channel,
                                                 const std::vector<std::uint8_t>& block)>;
void RegisterBlockCheck(std::uint32_t record, BlockCheckFn fn);

// Default of a behaviour parameter key; false when the provider has none for it.
using BehaviorKeyDefaultFn = std::function<bool(const CDeviceSpec& spec, int channel, std::uint32_t key, int& value)>;
void RegisterBehaviorKeyDefault(BehaviorKeyDefaultFn fn);

// Runs every registration function once (the emulator calls it when it is created).
void RegisterEmulatorDefaults();

// Channel numbers of a device: analog channels, then IP channels.
std::vector<int> DeviceChannels(const CDeviceSpec& spec);

// The store of one device. Thread-safe.
class CBlockStore {
public:
    explicit CBlockStore(const CDeviceSpec* spec) : m_spec(spec) {}

    // A configuration block by command. 0 or an error code: 23 unknown or not readable, 43 buffer smaller
    // than the block, 17 buffer larger, 4 channel not of the device.
    std::uint32_t Read(std::uint32_t command, int channel, std::uint32_t bufferSize, std::vector<std::uint8_t>& out);
    // 23 unknown or not writable, 17 wrong size, 4 channel not of the device, or the error of a
    // registered check that refuses the block.
    std::uint32_t Write(std::uint32_t command, int channel, const std::uint8_t* data, std::size_t len);

    // Records by key (record, channel, index) without size checks; a missing record gets its default
    // from the providers of `record` over `size` zeroed bytes with the size word set.
    std::vector<std::uint8_t> Record(std::uint32_t record, int channel, int index, std::uint32_t size,
                                     bool sizeWord = true);
    void PutRecord(std::uint32_t record, int channel, int index, std::vector<std::uint8_t> bytes);
    bool HasRecord(std::uint32_t record, int channel, int index) const;
    // How often a record kind was written by clients (any channel).
    std::uint64_t WriteCount(std::uint32_t record) const;

    // The device's answer to an ability query of `type`: the record put at kRecordAbilityBase + type
    // (channel -1, index = the input's first 16-bit word) when there is one, else the defaults; false
    // when neither answers.
    bool Ability(std::uint32_t type, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out);

    // Behaviour parameter keys.
    int BehaviorKey(int channel, std::uint32_t key);
    void SetBehaviorKey(int channel, std::uint32_t key, int value);

    // The whole store as one file (configuration export) and back. Import checks the file's device
    // model and version: 80 another model, 82 another version, 11 a damaged file.
    std::vector<std::uint8_t> Export() const;
    std::uint32_t Import(const std::vector<std::uint8_t>& file);

    // The stored channel key of a block kind (Device: -1); false when the channel is not allowed.
    bool ChannelKey(const CBlockKind& k, int channel, int& key) const;

private:
    using Key = std::tuple<std::uint32_t, int, int>;
    const CDeviceSpec* m_spec;
    mutable std::mutex m_mu;
    std::map<Key, std::vector<std::uint8_t>> m_records;
    std::map<std::pair<int, std::uint32_t>, int> m_keys;
    std::map<std::uint32_t, std::uint64_t> m_writes;
};

} // namespace vemu
