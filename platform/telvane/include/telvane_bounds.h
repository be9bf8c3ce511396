// The bounds of the device library's connections: how long it waits for a device before it gives a
// call up or counts the device as gone, and how many bytes of alarms its alarm channels hold.
//
// Each time bound starts at the library's default below. The environment variable TELVANE_BOUNDS, read
// the first time the library needs a bound, sets any of them for the whole process:
//     TELVANE_BOUNDS=connect=60000,reply=60000,frame=60000,silence=60000,hold=60000
// (milliseconds, 1 to a day; a name it does not list keeps its default, a value that is not such a
// number is ignored). ZOLT_SetConnectTime and SetBounds change them later.
#pragma once
#include "telvane.h"

#include <cstdint>
#include <string>

namespace telvane {

struct CBounds {
    // Connecting to a device and the exchange that opens a connection (greeting, login, and the
    // alarm attach of an alarm channel): ZOLT_ERR_NETWORK_FAIL_CONNECT or _RECV_TIMEOUT past it.
    int connectMs = 3000;
    // A request written and its answer received: ZOLT_ERR_NETWORK_RECV_TIMEOUT past it.
    int replyMs = 5000;
    // The rest of a frame the device has begun to send: the connection is lost when a stretch this
    // long of the reader's waiting for it brings no byte. A frame whose bytes keep coming is read
    // however slowly they come.
    int frameMs = 5000;
    // A connection on which nothing arrived for this long, with nothing waiting to be read and no
    // request waiting for its answer: the device is gone (the connection is lost; heartbeats go out
    // after each second without sending). A request is judged by replyMs alone, whether or not the
    // device answers heartbeats while it works on it; the silence counted meanwhile is judged once
    // no request waits.
    int silenceMs = 3000;
    // An alarm channel holds its device back while an alarm it read waits for the message callback
    // (the callback is on the one before), but no longer than this while the callback takes none of
    // its alarms; and an alarm that finds room neither in memory (CBacklogBounds) nor on disk
    // (SetSpillFolder) for this long of its reader's waiting is read past and discarded. Its
    // device, which gives a channel up that it cannot send on for its own send bound (ten seconds
    // as a rule), never waits that long.
    int holdMs = 5000;
};
// A caller built against this header passes and takes the structure by its size: it keeps its
// size and layout while the library's version stays (a new bound goes apart).
static_assert(sizeof(CBounds) == 20, "the bounds are five 32-bit fields");

// The bounds in force.
ZOLT_API CBounds GetBounds();
// Sets every bound (each kept within 1 ms and a day). A call or an opening under way keeps the
// bound it began with; the readers of open connections judge frames and silence by the new ones
// from their next check.
ZOLT_API void SetBounds(const CBounds& bounds);

// The byte bounds of the alarm channels' backlogs in memory (telvane.h, ZOLT_SetupAlarmChan_V30):
// what one channel may hold and what all of them may hold. A channel holds a camera's captures of a
// few MB, the one its callback is on and the next; a longer frame goes on to disk from its first
// byte, so a device that stalls or trickles in a large frame keeps no memory for it.
struct CBacklogBounds {
    std::uint32_t chanBytes = 8u << 20;
    std::uint32_t allBytes = 64u << 20;
};
static_assert(sizeof(CBacklogBounds) == 8, "the backlog bounds are two 32-bit fields");
ZOLT_API CBacklogBounds GetBacklogBounds();
// Sets both (tests); what the backlogs hold stays.
ZOLT_API void SetBacklogBounds(const CBacklogBounds& bounds);

// Where the alarm channels keep the alarms their backlog bounds cannot hold in memory: each in a
// temporary file of its own, unnamed and readable by the owner only (none is left after a crash),
// in this folder (a path in the file system's encoding); null or empty: the system's folder for
// large temporary files (/var/tmp), unless it lies in memory, when nothing goes to disk. The disk
// room of all channels becomes the smaller of 4 GiB and a quarter of the folder's free space now
// (the rest is left to whatever else the disk holds), and no channel holds more than the largest
// alarm a device may send there. False, with nothing changed, when the path is no folder this
// process may write in.
ZOLT_API bool SetSpillFolder(const char* path);
// The folder in use (empty: none).
ZOLT_API std::string GetSpillFolder();
// The disk room of all channels in bytes (tests; 0: nothing goes to disk), and what it is now.
ZOLT_API void SetSpillBound(std::uint64_t allBytes);
ZOLT_API std::uint64_t GetSpillBound();

} // namespace telvane
