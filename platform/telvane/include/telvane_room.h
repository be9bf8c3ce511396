// The room of the alarm channels' frames, and the decisions each channel's reader takes about the
// frames its device pushes, apart from the connection: where a frame's bytes go, when the reader
// holds its device back, when a frame is lost and why. The library's reader (CDeviceLink) does
// what they say on its socket; the room's model test does it on fake connections, a fake clock and
// a fake disk. Both run this code.
//
// THE RULE
// - Memory. A frame under way keeps its bytes in memory while the memory room has them: each
//   channel may hold up to its bound (chanBytes), all of them up to theirs (allBytes), and half the
//   bound for all is kept in equal shares for the channels there are, so that a channel may always
//   fill its share whatever the others hold. Memory is taken as the bytes come (at most
//   kRoomStepBytes at once) and never waited for: a step that finds none sends the frame on to disk.
// - Disk. A frame the memory room cannot hold goes on in a temporary file of its own, unnamed and
//   readable by its owner only, with room for its whole length taken at once from the disk room
//   (its own bound for all channels, and the largest frame, 32 MiB, per channel); what it held in
//   memory goes to the file and its memory back to the room. A frame whose bytes will never fit
//   the memory room goes to disk from its first byte.
// - Waiting. Only a frame that finds room neither in memory nor on disk waits: in the disk room's
//   line, served in the order the frames asked (vplat::CFifoBudget), looking again at the memory
//   room at every step. A frame that waited so for the hold bound of its reader's waiting is read
//   past, counted and told as one the program could not keep up with: the machine has no room.
//   A frame the disk had no space for after all (whatever the bound says) waits at its place in
//   line, and no frame goes to that disk until a frame on disk gives its room back or a frame that
//   waited the hold bound asks it again before it is read past.
// - Holding back. The reader begins no frame while a whole frame of its channel waits for the
//   deliverer (the program has not taken the one before), for the hold bound of its holding at
//   most; that holding counts toward the next frame's waiting for room. So a program that falls
//   behind holds its devices back, each channel in the turn its frames became whole, and a device
//   waits for no frame longer than the hold bound, never as long as it gives a channel up for
//   (twice the hold bound). A program that takes nothing at all for the hold bound (no deliverer
//   of any channel was done with a frame: it stopped for a while) holds no device back: the
//   readers read on into the rooms, so a stop costs nothing while the rooms hold what comes.
// - Losses through the device only. A frame is otherwise lost only when its device loses it: its
//   connection ends in it, it brings no byte for the frame bound of the reader's listening, it
//   brings less than kLeastBytesPerSec a second over a minute of the reader's listening for it, or
//   its header claims more than a device may send. Listening is the time the reader waited for the
//   device's bytes, whether they came at its end or not; time in which the reader was not scheduled,
//   held its device back or waited for room is none.
//
// WHAT HOLDS, AND WHY
// - Bounded: memory within both memory bounds (every take is checked against them); disk within
//   both disk bounds (the disk room, vplat::CFifoBudget, checks every take).
// - No reader waits for memory: a memory step is taken or refused at once; a frame waits only
//   when the disk room too has no room for it.
// - Nothing locks: a frame on disk holds the room of its whole length from its start, so it needs
//   nothing more to end; a frame in memory that finds no more room goes to disk or waits; waiting
//   frames hold only memory, which whole frames (handed on by the deliverers) and frames that went
//   to disk give back, and a frame waits no longer than the hold bound.
// - An honest frame is kept whatever its pauses, while the disk room has space: pauses cost it
//   nothing (no rule looks at a pause shorter than the frame bound), and it always finds room in
//   memory or on disk.
// - A program's stop costs no capture while the rooms have space: once no deliverer has been done
//   with a frame for the hold bound, no device is held back.
// - No camera is passed over while the program takes frames: the deliverers ask the program in
//   turn, each with the frame that became whole first, and a channel's reader reads on only once
//   the deliverer took its frame (or after the hold bound); frames that wait for the disk room are
//   served in the order they asked.
// - Every loss has its cause: read past for want of room (Room), cut off by its device (Cut), or
//   longer than a device may send (TooLong).
// - A frame at the least pace or faster is never cut for its pace; one slower is cut within a
//   minute of listening and a step (tvwire::CFramePace).
// - A step costs the same however many channels there are: a memory step is a few sums; a disk
//   request costs a logarithm of the frames waiting; only a channel that comes or goes recounts
//   the shares.
#pragma once
#include "telvane_pace.h"

#include <vplat/fifobudget.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tvroom {

using Key = std::uint64_t;

// The most bytes a reader takes of the memory room at once, and reads into a file at once.
constexpr std::uint32_t kRoomStepBytes = 256u << 10;
// The largest frame a device may send, and what a channel may hold on disk.
constexpr std::uint64_t kLargestFrame = 32u << 20;

// The memory of the frames of all channels: each channel up to its bound, all of them up to
// theirs, half the bound for all in equal shares for the channels added (AddSource), the rest
// common. Taking never waits.
class CMemoryRoom {
public:
    enum class Use { Shared, OneThread };
    CMemoryRoom(std::uint64_t nPerSource, std::uint64_t nAll, Use use = Use::Shared);

    void SetBounds(std::uint64_t nPerSource, std::uint64_t nAll);
    std::uint64_t PerSourceBound() const;
    std::uint64_t AllBound() const;
    void AddSource(Key key);
    void RemoveSource(Key key);
    // n bytes for source key, now or never.
    bool Take(Key key, std::uint64_t n);
    void Give(Key key, std::uint64_t n);
    std::uint64_t Held(Key key) const;
    std::uint64_t HeldAll() const;
    std::uint64_t Share() const;

private:
    struct Source {
        std::uint64_t held = 0;
        bool added = false;
    };
    std::uint64_t OverLocked(const Source& s) const;
    void RecountLocked();

    mutable std::mutex m_mu;
    const bool m_bShared;
    std::uint64_t m_nPerSource;
    std::uint64_t m_nAll;
    std::uint64_t m_nHeld = 0;
    std::uint64_t m_nShare = 0;     // each added source's share
    std::uint64_t m_nCommon = 0;    // the room no share keeps
    std::uint64_t m_nOver = 0;      // what the sources hold beyond their shares (of the common room)
    int m_nAdded = 0;
    std::unordered_map<Key, Source> m_Sources;
};

// A file a frame goes on in. Its bytes are appended as they come and mapped for the delivery.
class ISpillFile {
public:
    virtual ~ISpillFile() = default;
    // Appends n bytes: false when the disk did not take them (no space after all, or it failed).
    virtual bool Write(const std::uint8_t* p, std::size_t n) = 0;
    // The frame's bytes (as long as the file lives), or null when they cannot be had.
    virtual std::uint8_t* Map() = 0;
};

// Where frames go on that memory cannot hold.
class ISpillDisk {
public:
    virtual ~ISpillDisk() = default;
    // A new file with room for len bytes, or null when the disk has none (or no folder to use).
    virtual std::unique_ptr<ISpillFile> Make(std::uint64_t len) = 0;
};

// The rooms of all channels: memory and disk.
struct CRooms {
    CMemoryRoom& memory;
    vplat::CFifoBudget& disk;
    ISpillDisk& files;
};

// Why a frame was lost.
enum class Loss {
    Room,    // read past: no room in memory nor on disk for the hold bound
    Cut,     // cut off by its device: its connection ended, it fell silent, or its pace was far too low
    TooLong, // its header claimed more than a device may send
};

// One alarm channel's reader: its decisions about the frames of its device (reader thread only).
class CFrameIntake {
public:
    CFrameIntake(CRooms rooms, Key key);
    ~CFrameIntake();
    CFrameIntake(const CFrameIntake&) = delete;
    CFrameIntake& operator=(const CFrameIntake&) = delete;

    // ---- Between frames
    // Whether the reader holds its device back now, before the next frame: while whole frames of
    // the channel wait for the deliverer (nWaiting), for the hold bound of the reader's holding at
    // most, so that the device waits no longer for any frame; and only while the program takes:
    // once no deliverer of any channel has been done with a frame for the hold bound (sinceDoneMs:
    // since one last was), the program has stopped for a while, and the reader reads on into the
    // rooms until one is again.
    bool HoldsBack(std::uint32_t nWaiting, std::int64_t sinceDoneMs, int holdMs);
    // The reader held its device back for ms.
    void HeldBack(int ms) { m_heldMs += ms; }

    // ---- A frame
    // A pushed frame of len payload bytes begins; mem: where its bytes go while they are kept in
    // memory (len bytes; null when the caller keeps none, as the model).
    void Begin(std::uint32_t len, std::uint8_t* mem);
    struct Step {
        enum Kind {
            Memory, // read n bytes to Memory() + Got()
            Disk,   // read n bytes to Buffer(), then Came(n) writes them to the frame's file
            Skip,   // read n bytes past
            Wait,   // no room: WaitForRoom, then ask again
        } kind = Skip;
        std::size_t n = 0;
    };
    // What to do with the ready bytes (> 0) the connection holds of the frame.
    Step Next(std::size_t ready);
    // After a Wait step: waits for the disk room's line for at most ms (0: looks only), then tells
    // how long the reader waited (the time it really waited, not counting a thread that was not
    // scheduled).
    void WaitForRoom(int ms);
    void WaitedForRoom(int ms, int holdMs);
    // n bytes of the frame came as the step said (a Disk step's in Buffer(), written to the file
    // here: a disk that fails them sends the frame on read past, for want of room).
    void Came(std::size_t n);
    // The reader listened ms for the frame's bytes (bCame: bytes came at its end): false when the
    // frame is to be cut off, its device silent for frameMs of listening or far below the least pace.
    bool Listened(int ms, bool bCame, int frameMs);

    std::uint8_t* Memory() const { return m_pMem; }
    std::uint8_t* Buffer();
    std::uint32_t Length() const { return m_len; }
    std::uint32_t Got() const { return m_got; }
    bool Whole() const { return m_got == m_len; }
    bool Kept() const { return m_where != Where::Past; }
    bool OnDisk() const { return m_where == Where::Disk; }

    // The frame is whole and kept: it holds its room (memory or disk, its length) until its
    // deliverer gives it back (GiveBack). The file of one on disk goes with it (null for one in
    // memory). The intake is then between frames.
    std::unique_ptr<ISpillFile> Hand();
    // The frame ends unkept (read past to its end, or cut off): its room goes back.
    void Drop();

    // What a frame handed on holds: given back by its deliverer once the callback is done with it.
    static void GiveBack(CRooms rooms, Key key, std::uint32_t len, bool bOnDisk);

    // ---- Reading (tests)
    int RoomWaitedMs() const { return m_roomWaitMs; }
    // What the frame under way holds of the rooms: of memory, and of the disk room (its whole length
    // once the disk room gave it, whether it went on to disk yet or not).
    std::uint64_t MemoryHeld() const { return m_memHeld; }
    std::uint64_t DiskHeld();
    // The frame asked the disk room and has not gone on to disk: it waits in line, or was given the
    // room and takes it up at its next step.
    bool Waiting() const { return m_bInLine || m_bGranted; }
    // Whether it waits in line still (not given the room yet).
    bool InLine();

private:
    enum class Where { Memory, Disk, Past };
    // Moves the frame to disk with the room the disk room gave: false when no file could be made.
    bool ToDisk();
    void ReadPast();
    // Takes what the disk room's line said of the frame's request.
    void Collect(vplat::CFifoBudget::Take t);
    // A frame in the disk room's line looks (waiting ms at most) whether it was given its room.
    void LookInLine(int ms);
    // Takes the frame's request out of the line, giving back room it was given meanwhile.
    void LeaveLine();

    CRooms m_rooms;
    const Key m_key;
    // Between frames.
    int m_heldMs = 0;              // holding since the last frame began
    int m_holdMs = 1 << 30;        // the hold bound last told
    // The frame under way.
    std::uint32_t m_len = 0;
    std::uint32_t m_got = 0;
    std::uint8_t* m_pMem = nullptr;
    Where m_where = Where::Past;
    bool m_bActive = false;
    std::uint64_t m_memHeld = 0;  // of the memory room
    bool m_bDiskHeld = false;     // the disk room's len taken
    std::unique_ptr<ISpillFile> m_file;
    std::vector<std::uint8_t> m_buffer;
    vplat::CFifoBudget::CTicket m_ticket; // in the disk room's line while the frame waits
    bool m_bInLine = false;       // the ticket waits in the line
    bool m_bGranted = false;      // the line gave the frame its disk room, not taken up yet
    int m_roomWaitMs = 0;         // the reader's waiting for room for this frame
    bool m_bHoldPassed = false;   // it waited the hold bound: the frame is read past
    bool m_bMemFits = false;      // the memory bounds could hold the whole frame
    std::size_t m_stepN = 0;      // the bytes the last step said to read
    int m_silentMs = 0;           // the reader's listening since the frame's last byte
    tvwire::CFramePace m_pace;
};

} // namespace tvroom

namespace tvroom {

// Frames that memory cannot hold, on the machine's disk: each in a file of its own, made unnamed
// (O_TMPFILE, or created and unlinked at once) and readable by its owner only, so none is left
// after a crash, in the folder given. The file's room is taken from the file system at once
// (fallocate), so a disk out of space shows when the file is made, not in the middle of a frame.
class CSpillFolder : public ISpillDisk {
public:
    // A folder of the caller's; empty: the system's folder for large temporary files (/var/tmp),
    // unless it lies in memory (tmpfs, ramfs): then none, and nothing goes to disk.
    void SetFolder(const std::string& path);
    std::string Folder() const;
    // The folder's free space now (0 without a folder).
    std::uint64_t FreeBytes() const;
    std::unique_ptr<ISpillFile> Make(std::uint64_t len) override;

    // The folder used when none is given, or empty when that one lies in memory.
    static std::string DefaultFolder();

private:
    mutable std::mutex m_mu;
    std::string m_folder;
};

// The disk room of all channels for a folder with this much free space: the smaller of 4 GiB (128
// of the largest frames, more than channels ever need at once) and a quarter of the free space, so
// that the program's own pictures, database and recordings, which may share the disk, keep the rest.
std::uint64_t DiskRoomFor(std::uint64_t freeBytes);

} // namespace tvroom
