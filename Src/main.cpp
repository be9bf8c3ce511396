// Entry point of the program: the application object runs everything, then shuts down.
#include "VisagioApp.h"
#include <vplat/termination.h>
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <sched.h>
#include <stop_token>
#include <thread>

namespace {

// Each alarm channel's callbacks run on a thread of their own (one per camera) and do the picture
// work of its captures. The allocator gives such threads arenas of their own, up to eight per CPU,
// and every arena keeps the freed buffers of the large pictures decoded in it for reuse: with 64
// cameras of 2560 x 1440 about 600 MB of a 750 MB peak. Arenas for twice the CPUs the program may
// run on keep the reuse (and its saving in CPU) with a fraction of that. A limit set in the
// environment (MALLOC_ARENA_MAX, GLIBC_TUNABLES) stays.
void LimitAllocatorArenas()
{
    if (std::getenv("MALLOC_ARENA_MAX") || std::getenv("GLIBC_TUNABLES"))
        return;
    cpu_set_t cpus;
    const int nCpus = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    if (nCpus > 0)
        mallopt(M_ARENA_MAX, std::max(2, 2 * nCpus));
}

// The arenas keep what the picture work frees for its reuse, but a capture's buffers differ in size
// from one capture to the next (the camera's JPEG, the boxed copy, the face cut), and the free
// pieces between the buffers still in use go on growing in number: the resident size rose by a few
// MB a minute at a steady rate while the bytes in use stayed flat. Every few seconds a thread of
// its own gives the free pages of every arena back to the system (a pass over a few hundred MB of
// arenas takes tens of milliseconds, which the window's thread does not wait for); what is still
// in use stays where it is.
constexpr auto kTrimEvery = std::chrono::seconds(10);

std::jthread TrimAllocatorEveryFewSeconds()
{
    return std::jthread([](std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        for (;;) {
            cv.wait_for(lock, stop, kTrimEvery, [] { return false; });   // only the stop wakes it early
            if (stop.stop_requested())
                return;
            malloc_trim(0);
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    LimitAllocatorArenas();
    // Under a file-size limit a write past it fails (and is handled) rather than ending the program.
    vterm::IgnoreFileSizeSignal();
    CVisagioApp::UseChineseLocale();
    QApplication app(argc, argv);
    CVisagioApp::GiveBackUserLocale();
    QApplication::setApplicationName(QStringLiteral("Visagio"));
    QApplication::setOrganizationName(QStringLiteral("Quillmar"));
    CVisagioApp::LoadQtTranslations();
    const std::jthread trimmer = TrimAllocatorEveryFewSeconds();
    theApp.InitInstance();
    return theApp.ExitInstance();
}
