// bench_room: what one step of an alarm channel's reader costs in the room (tvroom::CFrameIntake over
// the memory room and the disk room, one thread), at 16 and at 1,024 channels, beside a bare loop
// over the same work (the same frames, steps and bytes kept in counters of its own, with the same
// bounds checked), so the room's cost per step reads against the loop's.
//   Room/<channels>/<spill>   the readers' steps through the room; spill 1: the memory room is a
//                             quarter of what the frames under way need, so three in four frames go
//                             on to (fake) disk, whose line is then served too
//   Bare/<channels>/<spill>   the same frames and steps in plain counters
// A step: the next channel in turn reads up to 256 KiB of its frame (2 MiB); a frame whole is handed
// on and its room given back at once. An iteration is a step: the time per iteration is its cost.
#include "null_spill_disk.h"
#include "telvane_room.h"

#include <vplat/fifobudget.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kFrame = 2u << 20;
constexpr std::uint64_t kStep = tvroom::kRoomStepBytes;

// The memory the frames under way need: each channel's one frame, or a quarter of that with spill.
std::uint64_t MemoryFor(int channels, bool bSpill)
{
    const std::uint64_t need = std::uint64_t(channels) * kFrame * 2;
    return bSpill ? need / 4 : need;
}

void Room(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const bool bSpill = state.range(1) != 0;
    tvroom::CMemoryRoom memory(kFrame, MemoryFor(channels, bSpill), tvroom::CMemoryRoom::Use::OneThread);
    vplat::CFifoBudget disk(tvroom::kLargestFrame, std::uint64_t(channels) * kFrame, vplat::CFifoBudget::Use::OneThread);
    vtest::CNullSpillDisk files;
    const tvroom::CRooms rooms{memory, disk, files};
    std::vector<std::unique_ptr<tvroom::CFrameIntake>> readers;
    for (int c = 0; c < channels; ++c) {
        memory.AddSource(tvroom::Key(c + 1));
        readers.push_back(std::make_unique<tvroom::CFrameIntake>(rooms, tvroom::Key(c + 1)));
    }
    std::vector<bool> inFrame(std::size_t(channels), false);
    std::size_t c = 0;
    std::uint64_t kept = 0;
    for (auto _ : state) {
        tvroom::CFrameIntake& in = *readers[c];
        if (!inFrame[c]) {
            in.Begin(std::uint32_t(kFrame), nullptr);
            inFrame[c] = true;
        }
        const tvroom::CFrameIntake::Step st = in.Next(kStep);
        if (st.kind == tvroom::CFrameIntake::Step::Wait) {
            in.WaitForRoom(0);
            in.WaitedForRoom(1, 1 << 30);
        } else {
            in.Came(st.n);
        }
        if (in.Whole()) {
            const bool bOnDisk = in.OnDisk();
            kept += in.Kept() ? 1 : 0;
            in.Hand();
            tvroom::CFrameIntake::GiveBack(rooms, tvroom::Key(c + 1), std::uint32_t(kFrame), bOnDisk);
            inFrame[c] = false;
        }
        c = c + 1 == std::size_t(channels) ? 0 : c + 1;
    }
    benchmark::DoNotOptimize(kept);
}

void Bare(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const bool bSpill = state.range(1) != 0;
    const std::uint64_t memAll = MemoryFor(channels, bSpill);
    const std::uint64_t diskAll = std::uint64_t(channels) * kFrame;
    std::vector<std::uint64_t> got(std::size_t(channels), 0), mem(std::size_t(channels), 0);
    std::vector<bool> onDisk(std::size_t(channels), false);
    std::uint64_t memHeld = 0, diskHeld = 0, kept = 0;
    std::size_t c = 0;
    for (auto _ : state) {
        // The same step in plain counters: memory while it fits, else the frame's length on disk.
        if (!onDisk[c] && mem[c] + kStep <= kFrame && memHeld + kStep <= memAll) {
            mem[c] += kStep;
            memHeld += kStep;
        } else if (!onDisk[c] && diskHeld + kFrame <= diskAll) {
            onDisk[c] = true;
            diskHeld += kFrame;
            memHeld -= mem[c];
            mem[c] = 0;
        }
        got[c] += kStep;
        if (got[c] == kFrame) {
            ++kept;
            if (onDisk[c])
                diskHeld -= kFrame;
            memHeld -= mem[c];
            mem[c] = 0;
            got[c] = 0;
            onDisk[c] = false;
        }
        benchmark::DoNotOptimize(memHeld);
        c = c + 1 == std::size_t(channels) ? 0 : c + 1;
    }
    benchmark::DoNotOptimize(kept);
}

} // namespace

BENCHMARK(Room)->ArgsProduct({{16, 1024}, {0, 1}});
BENCHMARK(Bare)->ArgsProduct({{16, 1024}, {0, 1}});

BENCHMARK_MAIN();
