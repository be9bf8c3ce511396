// The real program against emulated type-70 cameras: a burst is stored whole, and a program
// killed in the middle of one leaves a sound store whose rows point only at pictures that exist.
#include "program_site.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <sys/resource.h>

namespace {

TEST(ProgramUnderLoad, EveryCaptureOfABurstIsStoredWithBothPictures)
{
    constexpr int kCameras = 16;
    constexpr int kCaptures = 320;
    loadsite::CProgramSite site(kCameras);
    std::string err;
    ASSERT_TRUE(site.Prepare(&err)) << err;
    ASSERT_TRUE(site.StartProgram(&err)) << err;

    const int nSent = site.Push(kCaptures, 300.0);
    ASSERT_EQ(nSent, kCaptures);
    EXPECT_EQ(site.WaitStored(kCaptures), kCaptures);
    const loadsite::CStoreCheck c = site.CheckStore();
    EXPECT_EQ(c.integrity, "ok");
    EXPECT_EQ(c.nRows, kCaptures);
    EXPECT_EQ(c.nMissingFace, 0);
    EXPECT_EQ(c.nMissingBackground, 0);
    EXPECT_EQ(site.DroppedInLog(), 0);
    EXPECT_TRUE(site.ProgramRunning());

    // The threads' nice values, as this process started the program at its own nice: the
    // alarm channels' readers five above it (one per camera), the arming patrol two above it,
    // every other thread at it; none takes over the patrol's nice.
    const int base = getpriority(PRIO_PROCESS, 0);
    const std::map<int, int> nices = site.ThreadNices();
    ASSERT_FALSE(nices.empty());
    for (const auto& [nice, count] : nices)
        EXPECT_TRUE(nice == base || nice == base + 2 || nice == base + 5) << count << " threads at nice " << nice;
    EXPECT_EQ(nices.count(base + 5) ? nices.at(base + 5) : 0, kCameras);
    EXPECT_EQ(nices.count(base + 2) ? nices.at(base + 2) : 0, 1);
}

TEST(ProgramUnderLoad, AStoreLeftByAKilledProgramIsWholeAndPointsOnlyAtPictures)
{
    constexpr int kCameras = 4;
    loadsite::CProgramSite site(kCameras);
    std::string err;
    ASSERT_TRUE(site.Prepare(&err)) << err;
    ASSERT_TRUE(site.StartProgram(&err)) << err;

    std::atomic<bool> stop{false};
    std::thread pusher([&] { site.Push(100000, 0.0, &stop); });
    // Killed while captures are being stored.
    const int nBefore = site.WaitStored(60);
    site.Kill();
    stop = true;
    pusher.join();
    ASSERT_GE(nBefore, 60);

    const loadsite::CStoreCheck c = site.CheckStore();
    EXPECT_EQ(c.integrity, "ok");
    EXPECT_GE(c.nRows, nBefore);
    EXPECT_EQ(c.nMissingFace, 0);
    EXPECT_EQ(c.nMissingBackground, 0);

    // The program starts again on what it left and goes on storing.
    ASSERT_TRUE(site.StartProgram(&err)) << err;
    ASSERT_EQ(site.Push(8, 0.0), 8);
    EXPECT_EQ(site.WaitStored(c.nRows + 8), c.nRows + 8);
    EXPECT_EQ(site.CheckStore().nMissingFace, 0);
}

// The system asks the program to end while 16 cameras send as fast as it reads: it ends by
// itself, with its exit line, a sound store and every row's pictures. (A stop that waited for a
// moment with no capture in the device callbacks was held back for as long as the load lasted.)
TEST(ProgramUnderLoad, ASigtermUnderHeavyLoadEndsTheProgram)
{
    constexpr int kCameras = 16;
    loadsite::CProgramSite site(kCameras);
    std::string err;
    ASSERT_TRUE(site.Prepare(&err)) << err;
    ASSERT_TRUE(site.StartProgram(&err)) << err;

    std::atomic<bool> stop{false};
    std::thread pusher([&] { site.Push(1000000, 0.0, &stop); });
    const int nBefore = site.WaitStored(300);
    int nExitCode = -2;
    const auto asked = std::chrono::steady_clock::now();
    const bool bEnded = site.Terminate(60000, &nExitCode);
    // For the record only (no speed is asserted here; bench_load measures).
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    RecordProperty("exit_ms", int(took.count()));
    std::printf("stored %d before SIGTERM; ended %s after %lld ms\n", nBefore, bEnded ? "by itself" : "not", (long long)took.count());
    stop = true;
    pusher.join();
    ASSERT_GE(nBefore, 300);
    if (!bEnded)
        site.Kill();
    ASSERT_TRUE(bEnded) << "the program did not end after SIGTERM while the captures went on";
    EXPECT_EQ(nExitCode, 0);
    EXPECT_TRUE(site.LogText().contains(QStringLiteral("Visagio 客户端程序退出!")));
    const loadsite::CStoreCheck c = site.CheckStore();
    EXPECT_EQ(c.integrity, "ok");
    EXPECT_GE(c.nRows, nBefore);
    EXPECT_EQ(c.nMissingFace, 0);
    EXPECT_EQ(c.nMissingBackground, 0);
}

// Under a file-size limit smaller than one background picture, every picture write fails: the
// program goes on (it ignores SIGXFSZ; the system would otherwise end it at the first such write)
// and ends normally when asked.
TEST(ProgramUnderLoad, AFileSizeLimitDoesNotEndTheProgram)
{
    constexpr int kCameras = 4;
    constexpr int kCaptures = 40;
    loadsite::CProgramSite site(kCameras);
    site.SetFileSizeLimit(256 * 1024);
    std::string err;
    ASSERT_TRUE(site.Prepare(&err)) << err;
    ASSERT_TRUE(site.StartProgram(&err)) << err;

    EXPECT_EQ(site.Push(kCaptures, 0.0), kCaptures);
    site.WaitStored(kCaptures, 3000);
    EXPECT_EQ(site.ProgramState(), "running");
    int nExitCode = -2;
    ASSERT_TRUE(site.Terminate(60000, &nExitCode)) << site.ProgramState();
    EXPECT_EQ(nExitCode, 0);
    EXPECT_EQ(site.CheckStore().integrity, "ok");
}

} // namespace
