// Face analysis server searches through the device library against the in-process emulator:
//  - Paging: capture records (6196 bytes each, face picture inline) per second through
//    ZOLT_FindNextSnapPic, beside a raw loopback socket carrying the same bytes in the same batches.
//  - SearchByPicture: a search by a face over a history of 100,000 captures, time to the first hit
//    and to the last record, beside a bare loop comparing the probe with 100,000 descriptors.
#include "../common/offscreen_bench_main.h"
#include "emulator.h"
#include "faceanalysis.h"
#include "faceserver.h"
#include "telvane.h"

#include <QDateTime>

#include <chrono>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each benchmark here prepares its data before the timed loop, runs three iterations and reports
// averages or rates as counters. The two that go through the library each build their own Server,
// then in every iteration open a search, poll it record by record until the status is neither
// success nor waiting, and close it. The other two never touch the library and give the floor to
// compare with: one moves as many bytes through a socket, the other only compares descriptors.
QTemporaryDir* g_scratch = nullptr;
using Clock = std::chrono::steady_clock;

// Gives local calendar fields and drops the milliseconds, so both ends of a search window round
// down to a whole second. A start at 10:00:00.700 becomes 10:00:00, which still lies before the
// first capture.
ZOLT_TIME TimeOf(std::int64_t ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return ZOLT_TIME{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                     t.time().second()};
}

// Brings up an emulated device with a filled history and a logged-in session. The login comes last
// because it needs the address and port of the started emulator. The destructor logs out while emu
// is still alive, since members are destroyed only after its body has run.
struct Server {
    vemu::CEmulator emu;
    std::int32_t login = -1;
    std::int64_t start = 0;

    explicit Server(int captures)
    {
        ZOLT_Init();
        vemu::CDeviceSpec s;
        s.name = "server";
        s.type = 177;
        s.analogChannels = 0;
        s.ipChannels = 1;
        // The searches below ask for channel 33, so this number and their lChannel must change
        // together.
        s.startIpChannel = 33;
        s.pictureWidth = 640;
        s.pictureHeight = 360;
        s.accounts = {{"admin", "bench-1"}};
        emu.AddDevice(s);
        emu.Start();
        // Puts the history in the past, one second per capture, ending about now: 20,000 captures
        // start some 5 h 33 min ago.
        start = QDateTime::currentMSecsSinceEpoch() - std::int64_t(captures) * 1000;
        emu.FaceServer(0)->FillHistory(captures, start, 1000);
        login = ZOLT_Login_V30(emu.Address(0).c_str(), emu.Port(0), "admin", "bench-1", nullptr);
    }
    ~Server()
    {
        ZOLT_Logout_V30(login);
        ZOLT_Cleanup();
    }
};

void Paging(benchmark::State& state)
{
    const int n = 20000;
    Server srv(n);
    auto rec = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    std::uint64_t records = 0;
    for (auto _ : state) {
        ZOLT_SNAPPIC_FIND_COND c{};
        c.lChannel = 33;
        c.struStartTime = TimeOf(srv.start);
        c.struStopTime = TimeOf(srv.start + std::int64_t(n) * 1000);
        const std::int32_t h = ZOLT_FindSnapPicture(srv.login, &c);
        int got = 0;
        for (;;) {
            // Waiting is polled again at once, without a sleep, so no pause of the loop's own adds
            // to the measured time.
            const std::int32_t st = ZOLT_FindNextSnapPic(h, rec.get());
            if (st == ZOLT_FIND_SUCCESS)
                ++got;
            else if (st != ZOLT_FIND_WAITING)
                break;
        }
        ZOLT_FindSnapPicClose(h);
        // An error status ends the loop above just as a normal finish does, so only the count
        // shows that the whole history arrived.
        if (got != n)
            state.SkipWithError("records lost");
        records += std::uint64_t(got);
    }
    state.counters["records_per_s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] =
        benchmark::Counter(double(records) * sizeof(ZOLT_SNAPPIC_RESULT) / 1e6, benchmark::Counter::kIsRate);
}

// The same bytes over a bare loopback socket pair: 64 records a message, each read whole.
void PagingRawSocket(benchmark::State& state)
{
    const int n = 20000, batch = 64;
    const std::size_t size = sizeof(ZOLT_SNAPPIC_RESULT);
    std::uint64_t records = 0;
    for (auto _ : state) {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        std::thread writer([&] {
            std::vector<std::uint8_t> buf(size * batch, 0x5A);
            for (int sent = 0; sent < n; sent += batch) {
                // 20,000 is not a multiple of 64: after 312 full batches the last one carries 32
                // records.
                const std::size_t len = size * std::size_t(std::min(batch, n - sent));
                // A write may accept only part of the batch, so the offset moves on by what was
                // taken.
                for (std::size_t off = 0; off < len;)
                    off += std::size_t(std::max<ssize_t>(0, ::write(sv[0], buf.data() + off, len - off)));
            }
            ::close(sv[0]);
        });
        std::vector<std::uint8_t> in(size * batch);
        std::uint64_t bytes = 0;
        // Ends when the writer closes its end, which makes read return 0.
        for (;;) {
            const ssize_t r = ::read(sv[1], in.data(), in.size());
            if (r <= 0)
                break;
            bytes += std::uint64_t(r);
        }
        writer.join();
        ::close(sv[1]);
        // A read can stop in the middle of a record, so bytes are summed and divided only here:
        // 123,920,000 / 6196 = 20,000.
        records += bytes / size;
    }
    state.counters["records_per_s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

void SearchByPicture(benchmark::State& state)
{
    const int n = 100000;
    Server srv(n);
    auto rec = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    double firstMs = 0, lastMs = 0;
    std::uint64_t hits = 0, runs = 0;
    for (auto _ : state) {
        ZOLT_ADV_SNAPPIC_FIND_COND c{};
        c.lChannel = 33;
        c.struStartTime = TimeOf(srv.start);
        c.struStopTime = TimeOf(srv.start + std::int64_t(n) * 1000);
        c.bySimilarity = 75;
        c.dwMode = ZOLT_ADVFIND_BY_CAPTURE;
        // The probe is named by the id of a capture already in the history, so no picture is sent
        // with the search.
        c.uCond.struCapture.dwFacePicID = vemu::CFaceServer::kFirstFillId + 5;
        // Taken before the search is opened, so both times include the opening call.
        const auto t0 = Clock::now();
        const std::int32_t h = ZOLT_AdvanceFindSnapPicture(srv.login, &c);
        bool first = true;
        for (;;) {
            const std::int32_t st = ZOLT_FindNextSnapPic(h, rec.get());
            if (st == ZOLT_FIND_SUCCESS) {
                if (first)
                    firstMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                first = false;
                ++hits;
            } else if (st != ZOLT_FIND_WAITING) {
                break;
            }
        }
        // Read after the call that returned the closing status, so it covers slightly more than
        // the last hit, but not the close.
        lastMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ZOLT_FindSnapPicClose(h);
        ++runs;
    }
    state.counters["first_hit_ms"] = firstMs / double(runs);
    state.counters["last_hit_ms"] = lastMs / double(runs);
    state.counters["hits"] = double(hits) / double(runs);
}

// Bare comparison of one descriptor with 100,000 others (the least a search must do).
void CompareDescriptors(benchmark::State& state)
{
    const int n = 100000;
    std::vector<vemu::CFaceDescriptor> all;
    // The remainder changes on every step and the quotient only after a full round of
    // kSynthPersons, so faces alternate before variants do.
    for (int i = 0; i < 64; ++i) {
        const auto jpeg = vemu::SynthFace(i % vemu::kSynthPersons, i / vemu::kSynthPersons);
        all.push_back(vemu::DescribeFacePicture(QImage::fromData(jpeg.data(), int(jpeg.size()))));
    }
    std::uint64_t above = 0;
    for (auto _ : state) {
        // The 64 descriptors are reused in turn to reach 100,000 comparisons, which leaves picture
        // decoding out of the timing. The threshold of 75 matches bySimilarity in the search.
        for (int i = 0; i < n; ++i)
            above += vemu::Similarity(all[0], all[std::size_t(i) % all.size()]) >= 75;
    }
    // Uses the sum so that the compiler cannot drop the comparisons as dead code.
    benchmark::DoNotOptimize(above);
    state.counters["compares_per_s"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(Paging)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Wall-clock time matters here because the writing is done on a second thread, whose CPU time the
// main thread's clock would miss.
BENCHMARK(PagingRawSocket)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(SearchByPicture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CompareDescriptors)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) { return RunOffscreenBenchmarks(argc, argv, g_scratch); }
