// The main of the benchmarks that need widgets: an offscreen application with a home folder and a
// scratch folder of their own.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

// Runs the benchmarks; scratch points at the scratch folder while they run.
inline int RunOffscreenBenchmarks(int argc, char** argv, QTemporaryDir*& scratch)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    scratch = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scratch = nullptr;
    return 0;
}
