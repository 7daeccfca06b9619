#pragma once
#include <QGuiApplication>

#include <benchmark/benchmark.h>

// Runs the benchmarks inside a GUI application for those that draw text, which needs the font
// database. The application lives on this stack frame, not in a static: taken down from the exit
// handlers it went after what its pool threads and the platform's GL context still used, and the
// process ended with SIGSEGV after printing its figures.
inline int runGuiBenchmarks(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
