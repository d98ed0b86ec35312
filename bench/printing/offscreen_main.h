#pragma once
// The main of benchmarks that paint (pages, PDF files): an application on the
// offscreen platform unless another one is asked for, and English texts.

#include "strings/string_table.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

inline int RunOffscreenBenchmarks(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    SelectStringTable(kLangEnglish);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
