// The review window's refill and repaint after the view changes: next page,
// time scale, amplitude and lead group, on a 1920 x 1080 window with 12 leads
// of a 2-minute examination at 500 Hz. Goal: under 16 ms each.

#include "formats/ecg_record.h"
#include "formats/scp_writer.h"
#include "viewer/display_filters.h"
#include "viewer/review_window.h"
#include "viewer/smooth_traces.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <benchmark/benchmark.h>

#include "qt_bench_main.h"
#include "review_window_open.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

constexpr int kRate = 500;
constexpr int kLengthMs = 120000;

// A beat every 0.8 s with P, QRS and T waves and some baseline wander, so that
// every column has real minimum and maximum work to do.
std::filesystem::path WriteExam()
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "lumbrix_review_bench.scp";
    const int n = kLengthMs * kRate / 1000;
    sig_lead_group group;
    group.CreateLeads(8, n);
    for (int slot = 0; slot < 8; ++slot) {
        int16_t* s = group.pLeads[std::size_t(slot)]->pSamples;
        const double gain = 0.6 + 0.1 * slot;
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            const double beat = std::fmod(t, 0.8);
            double mv = 0.05 * std::sin(2 * M_PI * 0.3 * t);
            mv += 0.15 * std::exp(-std::pow((beat - 0.10) / 0.025, 2));
            mv += 1.20 * std::exp(-std::pow((beat - 0.25) / 0.010, 2)) - 0.3 * std::exp(-std::pow((beat - 0.27) / 0.01, 2));
            mv += 0.30 * std::exp(-std::pow((beat - 0.50) / 0.050, 2));
            s[i] = int16_t(std::lround(mv * gain * 400));
        }
    }
    ExamData e;
    e.examDate = {2024, 3, 5};
    e.examTime = {10, 0, 0};
    e.nSamples = n;
    ScpFileData w(kScpWriterCapacity);
    w.AddSection0();
    w.AddSection1(nullptr, &e, 0, 0);
    w.AddSection3(8, 0, n);
    w.AddSection6(2500, 1000000 / kRate, 0, n * 2, &group, 0, 1);
    w.SaveScpFile(file);
    return file;
}

struct Window {
    std::unique_ptr<ReviewWindow> form;
    Window()
    {
        const std::filesystem::path file = WriteExam();
        form = OpenInReviewWindow(file);
        std::filesystem::remove(file);
        form->repaint();
    }
};

Window& TheWindow()
{
    static Window w;
    return w;
}

// Every benchmark starts from 25 mm/s, 10 mm/mV, 12 leads in two columns,
// position 0, with smooth traces unless told otherwise.
ReviewWindow& Reset(bool smooth = true)
{
    ReviewWindow& f = *TheWindow().form;
    f.m_smoothTraces->SetOn(smooth);
    f.comboTimeScale->setCurrentIndex(kDefaultTimeScaleIndex);
    f.comboAmplitude->setCurrentIndex(kDefaultAmplitudeIndex);
    f.SetLeadNumberData(kDefaultLeadNumberIndex);
    f.buttonBegin_Click();
    f.repaint();
    return f;
}

// One page on (back to the start at the end), repainted.
void PageOn(ReviewWindow& f)
{
    const int before = f.m_nCurrSigPos;
    f.buttonNextPage_Click();
    if (f.m_nCurrSigPos == before)
        f.buttonBegin_Click();
    f.repaint();
}

void BM_NextPage(benchmark::State& state)
{
    ReviewWindow& f = Reset(state.range(1) == 1);
    f.SetLeadNameData(int(state.range(0))); // 0 two columns, 1 one column
    for (auto _ : state)
        PageOn(f);
}
// Arguments: 0 two columns, 1 one column; 0 jagged, 1 smooth traces.
BENCHMARK(BM_NextPage)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// 50 mm/s in one column of twelve: the widest traces (three points per pixel).
void BM_NextPageFast(benchmark::State& state)
{
    ReviewWindow& f = Reset(state.range(0) == 1);
    f.SetLeadNameData(1);
    f.comboTimeScale->setCurrentIndex(4);
    for (auto _ : state)
        PageOn(f);
}
BENCHMARK(BM_NextPageFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TimeScaleChange(benchmark::State& state)
{
    ReviewWindow& f = Reset();
    for (auto _ : state) {
        f.NextTimeScale(); // all six speeds in turn, 2.5 to 100 mm/s
        f.repaint();
    }
}
BENCHMARK(BM_TimeScaleChange)->Unit(benchmark::kMillisecond);

void BM_AmplitudeChange(benchmark::State& state)
{
    ReviewWindow& f = Reset();
    for (auto _ : state) {
        f.NextAmplitude();
        f.repaint();
    }
}
BENCHMARK(BM_AmplitudeChange)->Unit(benchmark::kMillisecond);

void BM_LeadGroupChange(benchmark::State& state)
{
    ReviewWindow& f = Reset();
    for (auto _ : state) {
        f.NextLeadGroup(); // two columns <-> one column of twelve
        f.repaint();
    }
}
BENCHMARK(BM_LeadGroupChange)->Unit(benchmark::kMillisecond);

// Switching the display filters (baseline 0.5 Hz, mains, low-pass 40 Hz) on
// and off again: the whole 2-minute examination refiltered, then repainted.
void BM_DisplayFiltersOnOff(benchmark::State& state)
{
    ReviewWindow& f = Reset();
    for (auto _ : state) {
        f.m_displayFilters->SetSwitches({true, true, 40});
        f.repaint();
        f.m_displayFilters->SetSwitches({});
        f.repaint();
    }
}
BENCHMARK(BM_DisplayFiltersOnOff)->Unit(benchmark::kMillisecond);

// A repaint that reuses the points (what a caliper drag costs at most).
void BM_PlainRepaint(benchmark::State& state)
{
    ReviewWindow& f = Reset(state.range(0) == 1);
    for (auto _ : state)
        f.repaint();
}
BENCHMARK(BM_PlainRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A caliper drag: each move repaints only the union of the last five
// measurement rectangles widened by 60 pixels, reusing the points.
void BM_CaliperDrag(benchmark::State& state)
{
    ReviewWindow& f = Reset();
    f.Form1_MouseDown(QPoint(600, 500));
    QApplication::processEvents();
    int y = 500;
    for (auto _ : state) {
        y = y > 300 ? y - 4 : 500;
        f.Form1_MouseMove(QPoint(600, y));
        QApplication::processEvents();
    }
    f.Form1_MouseUp(QPoint(600, y));
}
BENCHMARK(BM_CaliperDrag)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The smooth-traces switch is a stored setting: keep it out of the user's.
    const std::filesystem::path config = std::filesystem::temp_directory_path() / "lumbrix_review_bench_config";
    std::filesystem::create_directories(config);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    return RunQtBenchmarks(argc, argv, [] { TheWindow().form.reset(); });
}
