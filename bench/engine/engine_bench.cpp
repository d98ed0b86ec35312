// Speed of one 10-second analysis through the driver's entry point.

#include "engine/engine.h"
#include "synthetic_ecg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

void AnalyseOne(benchmark::State& state, const SyntheticShape& shape) {
    hes::AnalysisBuffers buf;
    std::vector<int16_t> frames;
    MakeSyntheticEcg(shape, frames);
    std::copy(frames.begin(), frames.end(), buf.In.pEcgSamples);
    std::memcpy(buf.In.pEcgHeader + hes::kHeaderAgeAt, " 57M", 4);
    buf.In.pPaceInfo[0] = 1;
    for (auto _ : state) {
        int code = hes::AnalyseEcg(buf.In, buf.Out);
        benchmark::DoNotOptimize(code);
    }
}

void BM_AnalyseSinus72(benchmark::State& state) { AnalyseOne(state, SyntheticShape{}); }
void BM_AnalyseTachy150(benchmark::State& state) {
    SyntheticShape s;
    s.rateBpm = 150;
    s.qtMs = 300;
    s.prMs = 130;
    AnalyseOne(state, s);
}
void BM_AnalyseFibrillation(benchmark::State& state) {
    SyntheticShape s;
    s.pWaves = false;
    s.irregular = 0.3;
    s.rateBpm = 110;
    s.qtMs = 320;
    AnalyseOne(state, s);
}

// The pipeline alone, without the driver's byte outputs.
void BM_SignalTachy150(benchmark::State& state) {
    SyntheticShape s;
    s.rateBpm = 150;
    s.qtMs = 300;
    s.prMs = 130;
    std::vector<int16_t> frames;
    MakeSyntheticEcg(s, frames);
    for (auto _ : state) {
        hes::EngineAnalysis a;
        hes::AnalyseSignal(frames.data(), {57, 1}, nullptr, nullptr, a);
        benchmark::DoNotOptimize(a.qrsOn);
    }
}

}  // namespace

BENCHMARK(BM_AnalyseSinus72)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseTachy150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseFibrillation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignalTachy150)->Unit(benchmark::kMillisecond);
