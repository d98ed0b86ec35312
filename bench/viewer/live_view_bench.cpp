// One tick of the live sweep at 1920 x 1080 with 12 leads: the frames of one
// tick (24 at real time, 50 when catching up) folded into columns and drawn,
// and the same with the window's repaint of what changed (offscreen).

#include "viewer/live_view.h"

#include <benchmark/benchmark.h>

#include "qt_bench_main.h"

#include <QApplication>

#include <cmath>

namespace {

using Ring = device::LiveRing;

void Run(benchmark::State& state, bool repaint) {
    const int speed = static_cast<int>(state.range(0)), frames = static_cast<int>(state.range(1));
    Ring ring;
    LiveSignalView view;
    view.resize(1920, 1080);
    view.SetRing(&ring);
    view.SetLayout(12, 0, speed, 10);  // two columns of six rows
    view.show();
    QApplication::processEvents();
    int32_t pos = 0;
    int64_t written = 0, t = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < frames; ++i, ++t) {
            Ring::Frame f{};
            for (int k = 0; k < 12; ++k) f[k] = static_cast<int16_t>(1500 * std::sin(0.02 * double(t) + k));
            f[Ring::kStatusWord] = Ring::kValidSample;
            ring.WriteFrame(pos, f);
            pos = Ring::Next(pos);
        }
        written += frames;
        ring.Publish(pos, written);
        state.ResumeTiming();
        benchmark::DoNotOptimize(view.DrawTick());
        if (repaint) view.repaint();
    }
}

void BM_LiveTick(benchmark::State& state) { Run(state, false); }
void BM_LiveTickWithRepaint(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_LiveTick)->Args({250, 24})->Args({250, 50})->Args({1000, 50})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveTickWithRepaint)->Args({250, 24})->Args({1000, 50})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
