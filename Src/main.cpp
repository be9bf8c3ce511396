// Entry point of the program: the application object runs everything, then shuts down.
#include "VisagioApp.h"
#include <vplat/termination.h>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <sched.h>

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
// MB a minute at a steady rate while the bytes in use stayed flat. Every few seconds the free
// pages of every arena are given back to the system; what is still in use stays where it is.
constexpr int kTrimEveryMs = 10000;

void TrimAllocatorEveryFewSeconds(QObject* owner)
{
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
    timer->start(kTrimEveryMs);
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
    TrimAllocatorEveryFewSeconds(&app);
    theApp.InitInstance();
    return theApp.ExitInstance();
}
