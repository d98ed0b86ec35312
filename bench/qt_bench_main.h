#pragma once
// The main of benchmarks that paint or show windows: a Qt application
// (QApplication, or QGuiApplication for pages only) on the offscreen platform
// unless another one is asked for, English texts, then every registered
// benchmark; `beforeExit` lets a benchmark drop its windows while the
// application still lives.

#include "strings/string_table.h"

#include <QApplication>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <functional>

template <class Application = QApplication>
int RunQtBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    SelectStringTable(kLangEnglish);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}
