// The face analysis server part of an emulated device of type 177: the blacklist library (kept in a
// state file when the scenario names one), a bounded history of the captures and match alarms the
// device pushed, searches over both served page by page, face detection and search by picture.
#pragma once
#include "faceanalysis.h"
#include "telvane.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vemu {

class CFaceServer {
public:
    struct Options {
        std::vector<int> channels;
        std::string stateFile;       // empty: the blacklist lives in memory only
        int historyLimit = 200000;   // captures kept, and as many match alarms
        int searchDelayMs = 0;       // a search has no record ready before this
        // Picture work (IsPictureWork) is answered no sooner than this after its request came (the
        // work itself goes on meanwhile): a server slow to analyse a large picture.
        int pictureDelayMs = 0;
        int pictureWidth = 1920;     // scene pictures of the history
        int pictureHeight = 1080;
    };
    explicit CFaceServer(Options o);
    ~CFaceServer();
    CFaceServer(const CFaceServer&) = delete;
    CFaceServer& operator=(const CFaceServer&) = delete;

    // Opens the state file (creates it when missing) and loads the blacklist.
    bool Open(std::string* error);

    // A request of the face analysis server; false when the command is none of its own. status is 0
    // or an error code, out the reply's payload. Any thread; picture work (IsPictureWork) decodes
    // and analyses its picture without holding up the server's other requests.
    bool Handle(std::uint32_t command, const std::uint8_t* payload, std::size_t length, std::int32_t& status,
                std::vector<std::uint8_t>& out);

    // What the device pushed goes into the history (the oldest entries leave beyond the limit).
    void RecordCapture(const ZOLT_FACESNAP_RESULT& r, const std::vector<std::uint8_t>& face,
                       const std::vector<std::uint8_t>& background);
    void RecordMatch(const ZOLT_FACESNAP_MATCH_ALARM& r, const std::vector<std::uint8_t>& snap,
                     const std::vector<std::uint8_t>& blacklistPicture);

    // Adds `count` captures of the synthetic persons to the history: capture i shows person
    // i % kSynthPersons (picture i / kSynthPersons % kSynthVariants) on the channels in turn, one
    // every stepMs from startMs (local time), with ids FirstFillId() + i in order over all fills.
    // Every matchEvery-th capture also gets a match alarm (0: none), naming the listed person of its
    // channel it is like; on a channel that lists persons, a capture like none of them gets none,
    // on one that lists none, it names its synthetic person (SynthMatch). Returns the id of the
    // first.
    std::uint32_t FillHistory(int count, std::int64_t startMs, int stepMs, int matchEvery = 0);
    static constexpr std::uint32_t kFirstFillId = 0x40000001u;
    // Register id of synthetic person p in match alarms that name no person of the library.
    static constexpr std::uint32_t kSynthRegisterIdBase = 0x40000000u;

    // The person fields, similarity and registered picture of a match alarm for a captured face:
    // ListedMatch names the listed person of the channel most like the face when one is alike
    // enough (false when none is); SynthMatch names synthetic person `person` with that person's
    // registered picture.
    bool ListedMatch(int channel, const CFaceDescriptor& capture, ZOLT_FACESNAP_MATCH_ALARM& r,
                     std::vector<std::uint8_t>& picture);
    // Whether any person is listed on the channel.
    bool ListsPersons(int channel) const;
    static void SynthMatch(int person, const CFaceDescriptor& capture, ZOLT_FACESNAP_MATCH_ALARM& r,
                           std::vector<std::uint8_t>& picture);

    // Registers synthetic persons 0..count-1 (at most kSynthPersons) on every channel with their
    // first picture, once in the life of the state file (every time without one). Returns how many
    // were registered now.
    std::size_t SeedSynthPersons(int count);

    void SetSearchDelay(int ms);
    // Held, every search answers that it is still looking (the client sees "waiting"); released,
    // the searches go on where they were. A test holds a search while it changes other devices.
    void HoldSearches(bool hold);
    // Requests whose work is on a picture (detection, registration from a picture, search by a
    // face of a picture, a face's model): the emulator does them on threads of their own, off the
    // thread that serves every device, and answers when they are done.
    static bool IsPictureWork(std::uint32_t command);
    int PictureDelayMs() const;
    // Tests: held, picture work waits before it starts (what else the server does goes on);
    // released, it goes on.
    void HoldPictureWork(bool hold);
    // Picture work begun (held or not) since the start.
    std::size_t PictureRequests() const;
    // Waits until n picture jobs wait at the hold; false after timeoutMs (a hang guard).
    bool WaitPictureWorkHeld(std::size_t n, int timeoutMs = 60000);
    std::size_t CaptureCount() const;
    std::size_t MatchCount() const;
    std::size_t PersonCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

// The person block of a match alarm naming synthetic person `person` (faceanalysis.h), GBK texts.
void FillSynthPersonInfo(int person, ZOLT_PERSON_INFO& info);

} // namespace vemu
