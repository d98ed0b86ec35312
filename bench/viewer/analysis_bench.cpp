// The Analysis command on a loaded examination, from the command to the
// filled diagnostic tables (the diagnostic window is closed as soon as it
// would be shown): the 10-second input, the engine run and the results into
// the record and the tables. Example.scp of the public data, 12 leads of 10 s.

#include "platform/dialogs.h"
#include "viewer/diagnostic_form.h"
#include "viewer/review_window.h"

#include <QApplication>
#include <QDialog>
#include <benchmark/benchmark.h>

#include "qt_bench_main.h"
#include "review_window_open.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

std::filesystem::path ExampleFile()
{
    const QString data = qEnvironmentVariable("LUMBRIX_SHARED_DATA", QStringLiteral(LUMBRIX_DEFAULT_SHARED_DATA));
    return std::filesystem::path(data.toStdString()) / "ecgtoolkit" / "Example.scp";
}

void BM_AnalysisCommandToTables(benchmark::State& state)
{
    const std::filesystem::path file = ExampleFile();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("Example.scp of the public data not found (LUMBRIX_SHARED_DATA)");
        return;
    }
    auto form = OpenInReviewWindow(file);
    int tables = 0;
    SetDialogRunner([&](QDialog& d) {
        if (dynamic_cast<DiagnosticForm*>(&d) != nullptr)
            ++tables;
        return int(QDialog::Rejected);
    });
    for (auto _ : state) {
        form->m_pCurrExamData.nAnalysisPos = -1; // a fresh run every time
        form->AnalysisCommand();
    }
    SetDialogRunner(nullptr);
    if (tables != int(state.iterations()))
        state.SkipWithError("the diagnostic tables were not filled on every run");
}
BENCHMARK(BM_AnalysisCommandToTables)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
