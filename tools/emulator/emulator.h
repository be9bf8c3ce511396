// Device emulator: plays the cameras, recorders and face analysis servers of a scenario on loopback
// addresses, speaking the Telvane wire protocol. Usable in-process (tests, benchmarks) and from the
// visagio-emulator executable.
#pragma once
#include "telvane.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemu {

class CBlockStore;
class CFaceServer;

struct CAccount {
    std::string user;
    std::string password;
};

// A recorded part of one channel of a recorder, in local time (milliseconds since 1970).
struct CRecordSpan {
    int channel = 1;
    std::int64_t startMs = 0;
    std::int64_t stopMs = 0;
};

// The camera an analysing channel of a face analysis server takes its video from (block 187).
struct CStreamSource {
    int channel = 0;           // the server's channel
    std::string address;       // the camera
    std::uint16_t port = 8000;
    int sourceChannel = 1;
    int streamKind = 0;        // 0 main, 1 sub
    std::string user;
    std::string password;
};

// The defaults of a device's write bounds (CDeviceSpec::writeTimeoutMs, alarmWriteTimeoutMs):
// 3 s and 10 s, as a real device has them, or what the environment variable
// VISAGIO_EMULATOR_BOUNDS gives ("write=ms,alarmWrite=ms"), read at the first use.
int DefaultWriteTimeoutMs();
int DefaultAlarmWriteTimeoutMs();

// One device of a scenario (see docs/emulator-scenario.md for the JSON form).
struct CDeviceSpec {
    std::string name = "device";
    // Must lie in 127.0.0.0/8, or in 10.213.0.0/16: the address of a network namespace a links
    // bench made for the run (bench/links), which lives nowhere else.
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;            // 0: any free port (see CEmulator::Port)
    int type = 70;                     // device type byte of the device information
    std::string serial = "ZEV-EMU-000000000000";
    std::array<std::uint8_t, 6> mac{0x00, 0x40, 0x48, 0x00, 0x00, 0x01};
    std::vector<CAccount> accounts;
    int analogChannels = 1;
    int startAnalogChannel = 1;
    int ipChannels = 0;
    int startIpChannel = 33;
    int alarmInPorts = 1;
    int alarmOutPorts = 1;
    int disks = 0;
    std::array<std::uint8_t, 8> ability{};
    int faceAlarmIntervalMs = 0;  // automatic face captures per channel, 0 = only injected ones
    int matchAlarmIntervalMs = 0; // automatic blacklist matches (face analysis server), 0 = none
    int noFacePictureEvery = 5;   // every n-th generated face capture comes without face picture (0 = never)
    int pictureWidth = 1920;      // background picture size
    int pictureHeight = 1080;
    // A file whose bytes every face capture carries as its background instead of a scene (any
    // bytes, at most 64 MB: a camera that sends large, odd or damaged pictures); the face and
    // target rectangles stay the scenes'. Empty: the scenes.
    std::string backgroundFile;
    int frameRate = 5;                    // live and playback frames per second (1..100)
    int streamWidth = 704;                // main stream picture size, one of the sizes of the
    int streamHeight = 576;               // resolution codes of block 1040 (which reports its code)
    int videoFacePerson = -1;             // synthetic person whose face the video shows (-1: none)
    std::vector<CRecordSpan> recordings;  // what a playback by time can play
    // Face analysis server (type 177).
    std::string stateFile;      // blacklist library kept across restarts (empty: in memory only)
    int historyLimit = 200000;  // captures (and match alarms) the history keeps
    int historyCaptures = 0;    // captures of the synthetic persons in the history at start, one every 10 s up to then
    int historyMatchEvery = 0;  // of these, every n-th also has a match alarm (0: none)
    int blacklistPersons = 0;   // synthetic persons registered on every channel when the library is new
    int searchDelayMs = 0;      // searches have no record ready before this
    int pictureDelayMs = 0;     // picture work (a detection...) is answered no sooner after its request came
    std::string firmwareVersion = "V2.1.0 b260314";
    std::string analyticsVersion = "3.0.0"; // major.minor.revision of the analytics library
    std::vector<CStreamSource> streamSources;
    int rebootSeconds = 3;                // how long a reboot keeps the device away
    // How long an answer, a stream frame or any other frame but an alarm is written to a client
    // that does not read before the device drops the connection.
    int writeTimeoutMs = DefaultWriteTimeoutMs();
    // How long an alarm is written to a client that does not read before the device gives that
    // alarm channel up: it closes its sending side after what it had written (the client still
    // reads that) and pushes nothing more on it.
    int alarmWriteTimeoutMs = DefaultAlarmWriteTimeoutMs();
    // A device on a slow uplink: its alarms are written at most this many bytes a second, in
    // twentieths of a second (0: as fast as the client takes them).
    int alarmPaceBytesPerSec = 0;
    // A device whose alarms stop part way, as one whose uplink lost a segment and sends it again:
    // after the first half of each alarm frame's bytes it writes nothing for this many milliseconds,
    // then the rest (0: no pause). The pause is no write, so the write bounds do not count it.
    int alarmPauseMs = 0;
    // The send buffer of the device's connections (SO_SNDBUF, which the system doubles): a device
    // that keeps at most about this much unacknowledged on its link, so that across a distant link it
    // brings about that much a round trip, at once, then waits for the acknowledgements (0: the
    // system's, autotuned).
    int sendBufferBytes = 0;
};

// A reply the device sends instead of its answer to the next request (tests of malformed replies).
struct CRawReply {
    std::uint32_t onlyCommand = 0;     // answer only a request of this wire command (0: the next request)
    std::vector<std::uint8_t> payload; // the bytes after the frame header
    std::int64_t declaredLength = -1;  // the header's length field (-1: the payload's size)
    std::int32_t status = 0;
    bool headerOnly = false;           // send the header alone (then the connection stays as it is)
};

// What one pushed alarm carried, for comparison with what a client received.
struct CFaceSnapSent {
    ZOLT_FACESNAP_RESULT record{}; // picture pointers are null here
    std::vector<std::uint8_t> face;
    std::vector<std::uint8_t> background;
    int delivered = 0; // alarm channels it was written to (what reached the client: CCounters)
    int person = -1;   // the synthetic person the pictures show
};
struct CMatchSent {
    ZOLT_FACESNAP_MATCH_ALARM record{};
    std::vector<std::uint8_t> snap;
    std::vector<std::uint8_t> blacklist;
    int delivered = 0;
    int person = -1; // the synthetic person captured and named
};

struct CCounters {
    std::uint64_t connections = 0;
    std::uint64_t logins = 0;
    std::uint64_t loginFailures = 0;
    std::uint64_t requests = 0; // every request frame but heartbeats
    std::uint64_t heartbeats = 0;
    // Alarm frames (one per alarm channel) that reached a client holding the channel: its system
    // acknowledged every byte of them. A frame still on its way is not counted yet.
    std::uint64_t faceAlarms = 0;
    std::uint64_t matchAlarms = 0;
    std::uint64_t alarmBytes = 0;
    // Alarm frames written whole to an alarm channel: those that reached the client, those
    // undelivered and those still on their way.
    std::uint64_t writtenAlarms = 0;
    // Alarm frames written on a channel that ended before they reached the client: one the client
    // had closed or stopped reading when the frame came, or one that broke.
    std::uint64_t undeliveredAlarms = 0;
    // Automatic alarms (a face capture on each channel, a match) the device's schedule held that
    // it did not push: they fell due while a client held its pushes back, longer before it could
    // push them than the catch-up it allows (CCaptureSchedule::kBacklog).
    std::uint64_t skippedAlarms = 0;
    int openAlarmChannels = 0;      // alarm channels alarms are pushed on
    int openSessions = 0;
    int openStreams = 0;            // live views and playbacks
    std::uint64_t streamFrames = 0; // frames sent on all streams
    std::uint64_t playbackPauses = 0; // times a playback settled in a pause (its last frame sent)
};

// Options of an injected face capture; unset values are generated.
struct CFaceSnapOptions {
    int channel = -1;          // -1: the device's first channel
    bool withFace = true;      // false: no face picture (the client cuts it from the background)
    bool withBackground = true;
};

class CEmulator {
public:
    CEmulator();
    ~CEmulator(); // stops
    CEmulator(const CEmulator&) = delete;
    CEmulator& operator=(const CEmulator&) = delete;

    // Scenario: a JSON document {"devices": [...]} (adds its devices). False with a reason on error.
    bool LoadScenarioFile(const std::string& path, std::string* error = nullptr);
    bool LoadScenarioJson(const std::string& json, std::string* error = nullptr);
    // Adds a device before Start; returns its index or -1 (address outside 127.0.0.0/8, bad values).
    int AddDevice(const CDeviceSpec& spec, std::string* error = nullptr);

    // Binds every device and starts the server and alarm threads.
    bool Start(std::string* error = nullptr);
    void Stop();

    int DeviceCount() const;
    const CDeviceSpec& Spec(int dev) const;
    std::string Address(int dev) const;
    std::uint16_t Port(int dev) const; // the bound port (after Start)

    // Control. Injections write the alarm to every open alarm channel of the device and return what
    // was sent; they block while a client is slow to read (nothing is dropped).
    CFaceSnapSent InjectFaceSnap(int dev, const CFaceSnapOptions& opt = {});
    CMatchSent InjectMatch(int dev, int channel = -1, bool withBlacklistPicture = true);
    // A burst of n alarms; returns the alarm frames written.
    std::uint64_t InjectBurst(int dev, int n, bool match = false);
    // Offline: the listener and every connection close. Online: listening again on the same port.
    bool SetOnline(int dev, bool online);
    // Mute: connections stay open but nothing is answered or pushed (a hung device).
    void SetMute(int dev, bool mute);
    // The next request of the device (login, configuration, ...) fails with this error code.
    void FailNextCall(int dev, int errorCode);
    CCounters Counters(int dev) const;
    // Waits until pred holds for the device's counters, waking at each change of them (stream
    // frames excepted); false when it still does not hold after timeoutMs (by default a minute: a
    // guard against a hang, longer than a busy machine holds a process back).
    bool WaitCounters(int dev, const std::function<bool(const CCounters&)>& pred, int timeoutMs = 60000);
    // Direct access to a stored configuration block (command of the reading call).
    bool GetBlock(int dev, std::uint32_t getCommand, int channel, std::vector<std::uint8_t>& out) const;
    // Replaces the block of the reading command (as a client's write would).
    bool PutBlock(int dev, std::uint32_t getCommand, int channel, const std::vector<std::uint8_t>& bytes);
    // The device's answer to its next request (or next request of one command) is this raw frame.
    void SetRawReply(int dev, const CRawReply& raw);
    // Writes raw bytes (whole frames or not) to every alarm channel ("alarm") or stream connection
    // ("stream") of the device; returns the connections written to.
    int PushRaw(int dev, const std::string& where, const std::vector<std::uint8_t>& bytes);
    // A device that sends an alarm slowly: on every alarm channel of the device, the header of an
    // alarm frame of `length` payload bytes and the first `first` of them at once, then
    // `bytesPerStep` bytes every `everyMs` on a thread of the emulator's, the steps due on a steady
    // schedule from when the first bytes went (a step a slow write held back goes at once after it;
    // everyMs 0: only the bytes granted by SlowFrameStep), until the frame is whole, its channel ends
    // or the emulator stops. The payload is zeros (whole, it is no alarm record). The channels carry
    // nothing else meanwhile. Its bytes are written as an alarm's: a channel they cannot be written
    // to within alarmWriteTimeoutMs is given up (as by Push). Returns the channels it began on (0
    // while an earlier slow frame of the device is still under way, or when no alarm channel is open).
    int PushSlowFrame(int dev, std::uint32_t length, std::uint32_t first, int everyMs, std::uint32_t bytesPerStep = 1);
    // Grants the device's slow frame of everyMs 0 its next n bytes.
    void SlowFrameStep(int dev, std::uint32_t n = 1);
    // Restarts the device: every connection closes and the device listens again after `seconds`.
    void Reboot(int dev, int seconds);
    bool IsOnline(int dev) const;
    // The configuration store of a device (blockstore.h).
    CBlockStore& Blocks(int dev);
    // Discovery responder (UDP): address and port, set before Start; port 0 takes a free port, -1
    // (the default) answers no discovery. DiscoveryPort is the bound port after Start (0: none).
    void SetDiscovery(const std::string& address, int port);
    std::string DiscoveryAddress() const;
    int DiscoveryConfiguredPort() const;
    std::uint16_t DiscoveryPort() const;
    void NoteDiscoveryPort(std::uint16_t port); // by the discovery module
    // Moves a device to another address and port (and keeps its new mask in block 1000); its
    // connections close and it listens at once on the new address. False when it cannot listen there
    // (it then stays where it was).
    bool Readdress(int dev, const std::string& address, std::uint16_t port, const std::string& mask);
    // What discovery tells of a device, read at one moment: an address change moves the address,
    // port and subnet mask together.
    struct CNetView {
        std::string address, mask;
        std::uint16_t port = 0;
        bool online = false;
    };
    CNetView NetView(int dev) const;

    // The face analysis server of a type 177 device (null for other devices; after Start).
    CFaceServer* FaceServer(int dev);

    // Out-of-process control: one command line in, one answer line out (see docs/emulator-scenario.md).
    std::string ExecuteControl(const std::string& line);

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

// Packed alarm time of a local time.
std::uint32_t PackedNow();

} // namespace vemu
