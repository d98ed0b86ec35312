// PDF page cost: a landscape 12-lead page at 25 mm/s with millimetre marks
// (goal: at most 400 KB, under 100 ms) and 50 such pages (goal: under 5 s and
// 20 MB). Sizes are reported as counters.

#include "formats/scp_reader.h"
#include "printing/print_manager.h"
#include "strings/string_table.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

struct Exam {
    sig_lead_group leads;
    std::unique_ptr<CEcgScpData> reader;
    ecg_scp_data record;
    ExamData exam;
    PatientData patient;

    explicit Exam(int seconds)
    {
        const int n = seconds * 500;
        leads.CreateLeads(kRecordLeads, n);
        for (int slot = 0; slot < kRecordLeads; ++slot) {
            sig_single_lead* l = leads.pLeads[std::size_t(slot)];
            // A beat-like signal with noise, so traces are not trivially flat.
            for (int i = 0; i < n; ++i) {
                const int inBeat = i % 400;
                const double qrs = inBeat < 40 ? 1200 * std::sin(inBeat * M_PI / 40) : 0;
                const double t = inBeat > 120 && inBeat < 220 ? 300 * std::sin((inBeat - 120) * M_PI / 100) : 0;
                l->pSamples[i] = int16_t(qrs + t + 15 * std::sin(i * 0.9 + slot) + slot * 3);
            }
        }
        reader = std::make_unique<CEcgScpData>(&leads);
        exam.examDate = {2024, 5, 6};
        exam.examTime = {8, 30, 0};
        exam.nExamLength = seconds * 1000;
        exam.nAmplitudeUnit = 1000;
        exam.nSamplingRate = 500;
        exam.nSamples = n;
    }
};

void WritePages(benchmark::State& state, int pages)
{
    Exam ex(pages * 11 + 2);
    PrintSignalParams p;
    p.speed = 250;
    p.amplitude = 10;
    p.canalNo = 12;
    p.autoCanals = 1;
    p.landscape = 1;
    p.onePage = pages;
    p.examLength = ex.exam.nExamLength;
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

int main(int argc, char** argv)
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
