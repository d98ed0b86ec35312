// PDF page cost: a landscape 12-lead page at 25 mm/s with millimetre marks
// (goal: at most 400 KB, under 100 ms) and 50 such pages (goal: under 5 s and
// 20 MB). Sizes are reported as counters.

#include "printing/bench_exam.h"
#include "qt_bench_main.h"
#include "printing/print_manager.h"
#include "strings/string_table.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

void WritePages(benchmark::State& state, int pages)
{
    BenchExam ex(pages * 11 + 2);
    const PrintSignalParams p = BenchPages(pages, ex);
    const auto path = std::filesystem::temp_directory_path() / "lumbrix_printing_bench.pdf";
    CPrintManager pm;
    for (auto _ : state)
        pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, path.string(), nullptr, &ex.patient, ex.reader.get());
    state.counters["pdf_kb"] = double(std::filesystem::file_size(path)) / 1024.0;
    state.counters["pages"] = pages;
    std::filesystem::remove(path);
}

void BM_LandscapePage(benchmark::State& state) { WritePages(state, 1); }
void BM_FiftyPages(benchmark::State& state) { WritePages(state, 50); }

} // namespace

BENCHMARK(BM_LandscapePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftyPages)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) { return RunQtBenchmarks<QGuiApplication>(argc, argv); }
