// Pacemaker stimuli found in the signal: each rule that tells a stimulus from
// the ECG's own sharp turns at its edges on built ECGs, and the LUDB records
// whose QRS notches and dropped samples were taken for spikes or whose paced
// rhythm was missed.

#include "engine/engine.h"
#include "engine/statements.h"
#include "ludb_reference.h"
#include "synthetic_ecg.h"

#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace hes;

namespace {

// Slots of the frames: I, II, V1 … V6.
constexpr int kSlotV2 = 3, kSlotV3 = 4, kSlotV4 = 5, kSlotV5 = 6;

// 72/min without wander or noise: between the first T end (690 ms) and the
// next P (973 ms) every lead is exactly at zero.
constexpr int kQuietAt = 430;  // sample, 860 ms

std::vector<int16_t> QuietEcg(SyntheticShape s = {}) {
    s.wanderUv = 0;
    s.noiseUv = 0;
    std::vector<int16_t> frames;
    MakeSyntheticEcg(s, frames);
    return frames;
}

void Add(std::vector<int16_t>& frames, int slot, int sample, double uv) {
    int16_t& v = frames[static_cast<std::size_t>(sample) * kLeads + slot];
    v = static_cast<int16_t>(v + uv);
}

// A spike is placed at the first sample whose ±2 samples hold two votes,
// which for a one-sample pulse can be 4 samples before it (its side lobes'
// curvature is half its own).
bool SpikeNear(const EngineAnalysis& a, int at) {
    return std::any_of(a.spikes.begin(), a.spikes.end(), [&](int s) { return std::abs(s - at) <= 4; });
}

EngineAnalysis Analyse(const std::vector<int16_t>& frames) {
    EngineAnalysis a;
    AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a);
    return a;
}

}  // namespace

// A stimulus falls on a quiet lead: a 600 µV pulse (curvature 600) in V3 and
// V4 after a rise of the lead that ends `rampEnd` samples before it. Within
// the 40 ms before the pulse the lead may move by half the pulse's
// curvature, 300 µV; a rise that ends before that window is not seen.
TEST(EnginePacemaker, StimulusOnlyOnAQuietLead) {
    struct Row {
        int rampEnd, rampSamples;
        double rampUv;
        bool found;
    } rows[] = {
        {2, 18, 280, true},    // a slow rise over the window, below half the curvature
        {2, 18, 320, false},   // just above: the pulse stands on a slope
        {21, 5, 500, true},    // a steep rise just before the window
        {16, 5, 500, false},   // its last 400 µV inside the window
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("rise of " + std::to_string(int(r.rampUv)) + " µV ending " + std::to_string(r.rampEnd) + " samples before");
        auto frames = QuietEcg();
        for (int slot : {kSlotV3, kSlotV4}) {
            const int from = kQuietAt - r.rampEnd - r.rampSamples;
            for (int i = from; i < kQuietAt + 20; ++i)
                Add(frames, slot, i, i >= kQuietAt - r.rampEnd ? r.rampUv : r.rampUv * (i - from) / r.rampSamples);
            // back to zero slowly, before the next P wave
            for (int i = kQuietAt + 20; i < kQuietAt + 50; ++i) Add(frames, slot, i, r.rampUv * (kQuietAt + 50 - i) / 30.0);
            Add(frames, slot, kQuietAt, 600);
        }
        const EngineAnalysis a = Analyse(frames);
        EXPECT_EQ(SpikeNear(a, kQuietAt), r.found) << a.spikes.size() << " spikes, the first at " << (a.spikes.empty() ? -1 : a.spikes[0]);
    }
}

// A stimulus returns or decays; a step to a level the lead then holds (as a
// stretch of dropped samples leaves) is none. A 1 200 µV step in V3 and V4
// that falls back by `fall` µV per sample: three changes after the step
// each at most 5 % of it (60 µV) make it held.
TEST(EnginePacemaker, StepToAHeldLevelIsNoStimulus) {
    struct Row {
        double fall;
        bool found;
    } rows[] = {{40, false}, {80, true}};  // either side of 60, beyond the ±10 µV the hum filter adds here
    for (const Row& r : rows) {
        SCOPED_TRACE("falling back by " + std::to_string(int(r.fall)) + " µV per sample");
        auto frames = QuietEcg();
        for (int slot : {kSlotV3, kSlotV4})
            for (int i = kQuietAt; i < kQuietAt + 40; ++i) Add(frames, slot, i, 1200 - r.fall * std::min(i - kQuietAt, 30));
        const EngineAnalysis a = Analyse(frames);
        EXPECT_EQ(SpikeNear(a, kQuietAt), r.found) << a.spikes.size() << " spikes, the first at " << (a.spikes.empty() ? -1 : a.spikes[0]);
    }
}

// Narrow complexes led by a stimulus (a paced complex fused with the
// conducted one) are a paced rhythm when half the beats follow their spike at
// one delay, within ±6 ms of the median: delays cycling 30 − d, 30, 30 + d ms.
TEST(EnginePacemaker, NarrowComplexesPacedWhenTheyFollowTheStimulusAtOneDelay) {
    struct Row {
        int spreadMs;
        bool paced;
    } rows[] = {{0, true}, {6, true}, {8, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE("delays 30 ± " + std::to_string(r.spreadMs) + " ms");
        SyntheticShape s;
        s.pWaves = false;
        std::vector<int16_t> frames;
        s.wanderUv = 0;
        s.noiseUv = 0;
        const std::vector<int> onsets = MakeSyntheticEcg(s, frames);
        for (std::size_t b = 0; b < onsets.size(); ++b) {
            const int delayMs = 30 + (static_cast<int>(b % 3) - 1) * r.spreadMs;
            for (int slot : {kSlotV2, kSlotV3, kSlotV4, kSlotV5}) Add(frames, slot, onsets[b] - delayMs / 2, 800);
        }
        const EngineAnalysis a = Analyse(frames);
        ASSERT_EQ(a.result, kResultOk);
        EXPECT_EQ(a.spikes.size(), onsets.size());
        EXPECT_LT(a.qrsDur, 110) << "narrow complexes";
        EXPECT_EQ(a.paced, r.paced);
        const bool statement = std::any_of(a.statements.begin(), a.statements.end(), [](const StatementHit& h) { return h.id == kStPacedRhythm; });
        EXPECT_EQ(statement, r.paced);
    }
}

// LUDB: the sharp end of a deep S wave (3, 20) and samples dropped inside the
// QRS (109) were taken for spikes; the P-synchronous paced record 72 (narrow,
// fused complexes) was not read as paced. The paced records keep their
// reading; record 90, whose bipolar stimuli mostly do not show at 500 Hz,
// is not paced in the signal.
TEST(EnginePacemaker, LudbSpikesAndPacedRhythms) {
    REQUIRE_SHARED_DATA(data);
    struct Row {
        const char* id;
        bool paced;
    } rows[] = {{"3", false}, {"20", false}, {"109", false}, {"72", true}, {"8", true},
                {"45", true}, {"74", true},  {"93", true},   {"104", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("record ") + r.id);
        ludb::Case c;
        std::string e;
        ASSERT_TRUE(ludb::LoadCase(data / "ludb", r.id, c, e)) << e;
        EngineAnalysis a;
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        ASSERT_EQ(a.result, kResultOk);
        EXPECT_EQ(a.paced, r.paced);
        const bool statement = std::any_of(a.statements.begin(), a.statements.end(), [](const StatementHit& h) { return h.id == kStPacedRhythm; });
        EXPECT_EQ(statement, r.paced);
        if (!r.paced) {
            EXPECT_TRUE(a.spikes.empty()) << a.spikes.size() << " spikes";
            for (const Beat& b : a.beats) EXPECT_NE(b.type, kBeatPaced) << "beat at " << b.sample;
        }
    }
}
