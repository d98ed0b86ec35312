// The engine: its contract with the driver, its measurements on synthetic
// ECGs with known intervals and on cardiologist-annotated LUDB records, and
// its result codes on signals that cannot be analysed.

#include "engine/engine.h"
#include "engine/measurement_vector.h"
#include "engine/statements.h"
#include "engine/tables.h"
#include "engine_files.h"
#include "engine_fuzz.h"
#include "ludb_reference.h"
#include "statement_ids.h"
#include "synthetic_ecg.h"

#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>

using namespace hes;

namespace {

// A complete right bundle branch block: a wide complex with a slurred end.
SyntheticShape WideRbbbShape() {
    SyntheticShape wide;
    wide.qrsMs = 140;
    wide.rbbb = true;
    wide.qtMs = 440;
    return wide;
}

EngineAnalysis Analyse(const SyntheticShape& shape, PatientInfo patient = {50, 1}) {
    std::vector<int16_t> frames;
    MakeSyntheticEcg(shape, frames);
    EngineAnalysis a;
    AnalyseSignal(frames.data(), patient, nullptr, nullptr, a);
    return a;
}

// Built frames analysed with the given tuning (a man of 50).
EngineAnalysis AnalyseFrames(const std::vector<int16_t>& frames, const FiducialTuning& t) {
    EngineAnalysis a;
    AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
    EXPECT_EQ(a.result, kResultOk);
    return a;
}

void SetAge(unsigned char* header, const char* age3, char sex) {
    std::memcpy(header + kHeaderAgeAt, age3, 3);
    header[kHeaderSexAt] = static_cast<unsigned char>(sex);
}

int16_t Word(const unsigned char* p, std::size_t at) { return static_cast<int16_t>(p[at] | (p[at + 1] << 8)); }

// An LUDB record analysed with the engine's defaults.
testing::AssertionResult AnalyseLudb(const std::filesystem::path& dir, const std::string& id, ludb::Case& c, EngineAnalysis& a) {
    std::string e;
    if (!ludb::LoadCase(dir, id, c, e)) return testing::AssertionFailure() << e;
    AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
    if (a.result != kResultOk) return testing::AssertionFailure() << "result " << a.result;
    return testing::AssertionSuccess();
}

}  // namespace

// Intervals of synthetic ECGs whose wave boundaries are known exactly, with
// baseline wander and noise, at several rates and morphologies.
TEST(EngineMeasurement, SyntheticIntervalsWithinTolerance) {
    struct Case {
        const char* name;
        SyntheticShape shape;
    };
    SyntheticShape slow;
    slow.rateBpm = 52;
    slow.qtMs = 440;
    SyntheticShape fast;
    fast.rateBpm = 115;
    fast.prMs = 140;
    fast.pDurMs = 90;
    fast.qtMs = 320;
    SyntheticShape longPr;
    longPr.prMs = 260;
    SyntheticShape hum;
    hum.humUv = 300;
    SyntheticShape wide;
    wide.qrsMs = 140;
    wide.rbbb = true;
    wide.qtMs = 440;
    // A P biphasic in V1 (left atrial part negative): its end is the end of
    // the negative part, not the zero crossing between the two.
    SyntheticShape biphasic;
    biphasic.biphasicV1P = true;
    biphasic.pDurMs = 120;
    const Case cases[] = {{"normal", SyntheticShape{}}, {"slow", slow}, {"fast", fast}, {"long PR", longPr}, {"50 Hz hum", hum}, {"RBBB", wide},
                          {"biphasic P in V1", biphasic}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineAnalysis a = Analyse(c.shape);
        ASSERT_EQ(a.result, kResultOk);
        ASSERT_TRUE(a.pPresent);
        // The QRS onset lies where the slope on the wavelet has faded to a
        // twentieth, which at the sharp corner of these piecewise-linear
        // complexes is up to 8 ms before it (half the wavelet's support);
        // real complexes start gradually (LudbFiducialsWithinCseTolerances).
        // The P onset is taken back from the QRS onset by the leads' own PRs,
        // so the leads whose QRS start these corners put early move it too
        // (up to 6 ms: the P reads 2-6 ms longer than by the P's vote alone).
        EXPECT_NEAR(a.pr, c.shape.prMs, 20);
        EXPECT_NEAR(a.pDur, c.shape.pDurMs, 25);
        EXPECT_NEAR(a.qrsDur, c.shape.qrsMs, 20);
        EXPECT_NEAR(a.qt, c.shape.qtMs, 30);
        EXPECT_NEAR(a.ventRate, c.shape.rateBpm, 2);
        EXPECT_EQ(a.pvcCount, 0);
        // Frontal QRS axis of the model: I 590 µV·ms-ish, aVF positive; between 0 and 90.
        EXPECT_GT(a.qrsAxis, 0);
        EXPECT_LT(a.qrsAxis, 90);
    }
}

// The QRS offset rules the scorer compares with the lead vote (the engine's)
// end a normal and a wide, slurred complex near its known end.
TEST(EngineMeasurement, EveryQrsOffsetRuleEndsTheSyntheticComplex) {
    using Rule = FiducialTuning::QrsOffsetRule;
    const SyntheticShape wide = WideRbbbShape();
    struct Variant {
        const char* name;
        Rule rule;
        int rank;
        bool valley;
        double share, slopeShare;
    };
    const Variant variants[] = {{"lead vote", Rule::kLeadVote, 2, false, 0, 0},
                                {"third-latest lead", Rule::kLeadVote, 3, false, 0, 0},
                                {"vote with the valley stop", Rule::kLeadVote, 2, true, 0, 0},
                                {"vote with a share of the lead's steepest slope", Rule::kLeadVote, 2, false, 0, 0.04},
                                {"spatial wavelet", Rule::kSpatialWavelet, 2, false, 0.1, 0},
                                {"velocity share", Rule::kVelocityShare, 2, false, 0.04, 0}};
    for (const SyntheticShape& shape : {SyntheticShape{}, wide})
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(v.name) + (shape.rbbb ? ", RBBB" : ", normal"));
            FiducialTuning t;
            t.qrsOffsetRule = v.rule, t.qrsOffsetRank = v.rank, t.qrsOffsetValley = v.valley, t.qrsOffsetShare = v.share;
            t.qrsOffsetSlopeShare = v.slopeShare;
            std::vector<int16_t> frames;
            MakeSyntheticEcg(shape, frames);
            EngineAnalysis a;
            AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
            ASSERT_EQ(a.result, kResultOk);
            EXPECT_NEAR(a.qrsDur, shape.qrsMs, 20);
            EXPECT_NEAR(a.qt, shape.qtMs, 30);
        }
}

// The QRS offset's vote from a bounded walk to the spatial foot (the
// engine's), from the crossing on smoothed leads, and at the mean of two
// ranks ends both complexes near their known ends, never after the vote from
// the whole foot, and leaves the onset alone.
TEST(EngineMeasurement, BoundedFootAndMeanRankOffsetsEndTheSyntheticComplex) {
    struct Variant {
        const char* name;
        double footMax, smooth;
        bool meanOfRanks;
    };
    const Variant variants[] = {{"crossing only", 0, 0, false},
                                {"foot 2 ms (the engine's)", 2, 0, false},
                                {"foot 4 ms", 4, 0, false},
                                {"foot 4 ms from the smoothed crossing", 4, 14, false},
                                {"whole foot, mean of the second and third", 24, 0, true}};
    for (const SyntheticShape& shape : {SyntheticShape{}, WideRbbbShape()})
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(v.name) + (shape.rbbb ? ", RBBB" : ", normal"));
            FiducialTuning t;
            t.qrsOffsetFootMax = v.footMax, t.qrsOffsetSmooth = v.smooth, t.qrsOffsetMeanOfRanks = v.meanOfRanks;
            std::vector<int16_t> frames;
            MakeSyntheticEcg(shape, frames);
            // The vote from the spatial offset itself (the whole foot), second-latest lead.
            FiducialTuning whole;
            whole.qrsOffsetFootMax = 24;
            EngineAnalysis a, plain;
            AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
            AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, plain, whole);
            ASSERT_EQ(a.result, kResultOk);
            EXPECT_NEAR(a.qrsDur, shape.qrsMs, 20);
            EXPECT_EQ(a.qrsOn, plain.qrsOn) << "the offset's rules leave the onset";
            // Each starts the vote no later, or takes a rank no later, than that.
            EXPECT_LE(a.qrsOff, plain.qrsOff);
        }
}

// The T end rules the folds may take for long, low tails (off by default),
// on built ECGs at a normal and a slow rate. Each leaves the QRS alone and
// reports one lead's own end; those that do not reach for the latest leads
// end the T near its known end (the latest leads' ends run 35-45 ms late
// on these noisy T waves, which a confirmation by two others within 20 ms
// does not avoid); a share of the leads takes
// that rank of the leads' own ends; the threshold method ends a lead no
// earlier at a lower share; the trapezium from the slowed descent ends each
// lead no earlier than from the steepest point (on these T waves, which stop
// abruptly, 40-60 ms after their end: why it is not the engine's).
TEST(EngineMeasurement, EveryTailRuleEndsTheSyntheticT) {
    struct Variant {
        const char* name;
        void (*set)(FiducialTuning&);
        bool nearEnd;
    };
    const Variant variants[] = {
        {"rank half of the leads, from 50 µV", [](FiducialTuning& t) { t.tEndRankShare = 0.5, t.tEndMinAmplitude = 50; }, true},
        {"threshold 5 %", [](FiducialTuning& t) { t.tEndLevelShare = 0.05; }, true},
        {"threshold 20 %", [](FiducialTuning& t) { t.tEndLevelShare = 0.2; }, true},
        {"largest T lead", [](FiducialTuning& t) { t.tEndLargestLead = true; }, true},
        {"latest end two others confirm within 20 ms", [](FiducialTuning& t) { t.tEndConfirm = 20, t.tEndConfirmLeads = 2; }, false},
    };
    SyntheticShape slow;
    slow.rateBpm = 52, slow.qtMs = 440;
    for (const SyntheticShape& shape : {SyntheticShape{}, slow}) {
        SCOPED_TRACE(shape.rateBpm < 60 ? "slow" : "normal");
        std::vector<int16_t> frames;
        MakeSyntheticEcg(shape, frames);
        auto analyse = [&](const FiducialTuning& t) {
            EngineAnalysis a;
            AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
            EXPECT_EQ(a.result, kResultOk);
            return a;
        };
        const EngineAnalysis plain = analyse({});
        EXPECT_NE(std::find(plain.tLeadEnds.begin(), plain.tLeadEnds.end(), plain.tOff), plain.tLeadEnds.end());
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.name);
            FiducialTuning t;
            v.set(t);
            const EngineAnalysis a = analyse(t);
            if (v.nearEnd) {
                EXPECT_NEAR(a.qt, shape.qtMs, 30);
            }
            EXPECT_NE(std::find(a.tLeadEnds.begin(), a.tLeadEnds.end(), a.tOff), a.tLeadEnds.end());
            EXPECT_EQ(a.qrsOn, plain.qrsOn);
            EXPECT_EQ(a.qrsOff, plain.qrsOff);
        }
        FiducialTuning quarter;
        quarter.tEndRankShare = 0.25;
        const EngineAnalysis q = analyse(quarter);
        std::vector<int> ends;
        for (int e : q.tLeadEnds)
            if (e >= 0) ends.push_back(e);
        std::sort(ends.begin(), ends.end());
        ASSERT_GE(ends.size(), 8u);
        EXPECT_EQ(q.tOff, ends[ends.size() - std::size_t(std::lround(0.25 * double(ends.size())))]);
        FiducialTuning low, high, slowed;
        low.tEndLevelShare = 0.05, high.tEndLevelShare = 0.2, slowed.tEndFromShare = 0.25;
        const EngineAnalysis a5 = analyse(low), a20 = analyse(high), from = analyse(slowed);
        for (int l = 0; l < kDisplayLeads; ++l) {
            SCOPED_TRACE(kDisplayLeadNames[l]);
            const std::size_t k = std::size_t(l);
            EXPECT_EQ(a5.tLeadEnds[k] < 0, a20.tLeadEnds[k] < 0);
            EXPECT_GE(a5.tLeadEnds[k], a20.tLeadEnds[k]);
            EXPECT_GE(from.tLeadEnds[k], plain.tLeadEnds[k]);
        }
    }
}

// Limits beat by beat: on a record of identical beats every beat is its own
// median beat, so each choice (the beats' median, the mean) must give the
// representative beats' limits; a beat placed in the wrong frame or a window
// cut short would move them. With noise each beat's limits scatter, but their
// median stays on the complex. A beat's P onset is its vote's, without the
// PR measured as a whole, so the median beat's is compared without it too.
TEST(EngineMeasurement, LimitsBeatByBeatAgreeWithTheMedianBeat) {
    using L = FiducialTuning::BeatLimit;
    SyntheticShape clean;
    clean.noiseUv = 0, clean.wanderUv = 0;
    SyntheticShape noisy;
    FiducialTuning voteOnly;
    voteOnly.pWholePr = false;
    for (const SyntheticShape& shape : {clean, noisy}) {
        std::vector<int16_t> frames;
        MakeSyntheticEcg(shape, frames);
        EngineAnalysis m;
        AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, m, voteOnly);
        ASSERT_EQ(m.result, kResultOk);
        ASSERT_TRUE(m.pPresent);
        for (L mode : {L::kBeatMedian, L::kMean}) {
            SCOPED_TRACE(std::string(mode == L::kMean ? "mean" : "beats' median") + (shape.noiseUv > 0 ? ", noisy" : ", clean"));
            FiducialTuning t = voteOnly;
            t.beatQrsOn = t.beatQrsOff = t.beatPOn = mode;
            EngineAnalysis a;
            AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
            ASSERT_EQ(a.result, kResultOk);
            ASSERT_TRUE(a.pPresent);
            const int tolerance = shape.noiseUv > 0 ? 4 : 0;  // samples
            EXPECT_NEAR(a.qrsOn, m.qrsOn, tolerance);
            EXPECT_NEAR(a.qrsOff, m.qrsOff, tolerance);
            EXPECT_NEAR(a.pOn, m.pOn, tolerance);
            EXPECT_NEAR(a.qrsDur, shape.qrsMs, 20);
            EXPECT_NEAR(a.pr, shape.prMs, 20);
        }
    }
}

// The representative beat as a trimmed mean of the beats (a choice for the
// scorer's comparisons; the median by default). Beats alike but for their
// place between two samples give the beat itself, as the median does. With
// noise the median follows one beat at each sample and steps from beat to
// beat; the mean of the middle beats steps less, the less so the more beats
// it keeps, and the built complex keeps its limits.
TEST(EngineMeasurement, TrimmedRepresentativeBeatIsSmootherThanTheMedian) {
    SyntheticShape clean;
    clean.noiseUv = 0, clean.wanderUv = 0;
    SyntheticShape noisy = clean;
    noisy.noiseUv = 20;
    std::vector<int16_t> cleanFrames, noisyFrames;
    MakeSyntheticEcg(clean, cleanFrames);
    MakeSyntheticEcg(noisy, noisyFrames);
    EngineAnalysis truth, median;
    AnalyseSignal(cleanFrames.data(), {50, 1}, nullptr, nullptr, truth);
    AnalyseSignal(noisyFrames.data(), {50, 1}, nullptr, nullptr, median);
    ASSERT_EQ(truth.result, kResultOk);
    ASSERT_EQ(median.result, kResultOk);
    // Sum of squared sample-to-sample steps of what the noise left in the
    // eight recorded leads' beats.
    auto roughness = [&](const EngineAnalysis& a) {
        double r = 0;
        for (int l : {kI, kII, kV1, kV2, kV3, kV4, kV5, kV6}) {
            const auto& x = a.rep[std::size_t(l)];
            const auto& y = truth.rep[std::size_t(l)];
            for (std::size_t k = 1; k < x.size(); ++k) r += std::pow((x[k] - y[k]) - (x[k - 1] - y[k - 1]), 2);
        }
        return r;
    };
    // The fewer beats set aside, the less noise is left.
    double rougher = roughness(median);
    for (double trim : {0.4, 0.25, 0.0}) {
        SCOPED_TRACE(trim);
        FiducialTuning t;
        t.repBeatTrim = trim;
        EngineAnalysis a, fromClean;
        AnalyseSignal(cleanFrames.data(), {50, 1}, nullptr, nullptr, fromClean, t);
        AnalyseSignal(noisyFrames.data(), {50, 1}, nullptr, nullptr, a, t);
        ASSERT_EQ(fromClean.result, kResultOk);
        ASSERT_EQ(a.result, kResultOk);
        for (int l = 0; l < kDisplayLeads; ++l)
            for (int k = 0; k < kRepSamples; k += 5)
                ASSERT_NEAR(fromClean.rep[std::size_t(l)][std::size_t(k)], truth.rep[std::size_t(l)][std::size_t(k)], 5.0) << l << " " << k;
        EXPECT_NEAR(fromClean.qrsOn, truth.qrsOn, 1);
        EXPECT_NEAR(fromClean.qrsOff, truth.qrsOff, 1);
        EXPECT_EQ(a.averagedCount, median.averagedCount);
        EXPECT_LT(roughness(a), 0.95 * rougher);
        rougher = roughness(a);
        EXPECT_NEAR(a.qrsDur, noisy.qrsMs, 14);
    }
}

// The onset votes the scorer compares with the engine's (--onset) keep the
// built P and QRS where the engine's defaults put them, within the votes'
// windows (10 ms per onset; the PR measured as a whole can add the QRS
// window to the P's), a biphasic P in V1 and a fast rhythm included: a rule
// that escaped its window or took a PR with the wrong sign would move them
// further or lose the P.
TEST(EngineMeasurement, EveryOnsetVoteRuleStaysWithinTheVotesWindows) {
    struct Variant {
        const char* name;
        void (*set)(FiducialTuning&);
    };
    const Variant variants[] = {
        {"QRS earliest lead", [](FiducialTuning& t) { t.qrsOnsetRank = 1; }},
        {"QRS third-earliest lead", [](FiducialTuning& t) { t.qrsOnsetRank = 3; }},
        {"QRS earliest confirmed within 4 ms", [](FiducialTuning& t) { t.qrsOnsetConfirm = 4; }},
        {"QRS first maximum above the PR segment's modulus", [](FiducialTuning& t) { t.qrsOnsetNoiseFirst = 4; }},
        {"QRS leads above the PR segment's slopes", [](FiducialTuning& t) { t.qrsOnsetNoiseVote = 4; }},
        {"P earliest lead", [](FiducialTuning& t) { t.pVoteRank = 1; }},
        {"P third-earliest lead", [](FiducialTuning& t) { t.pVoteRank = 3; }},
        {"P earliest confirmed within 4 ms", [](FiducialTuning& t) { t.pVoteConfirm = 4; }},
        {"P from II, III, aVF, V1", [](FiducialTuning& t) { t.pVoteLargestLeads = true; }},
        {"P onset by the vote alone, not the PR as a whole", [](FiducialTuning& t) { t.pWholePr = false; }},
        {"PR as a whole, the leads' median", [](FiducialTuning& t) { t.pWholePrAggregate = FiducialTuning::PrAggregate::kMedian; }},
        {"PR as a whole, trimmed mean", [](FiducialTuning& t) { t.pWholePrAggregate = FiducialTuning::PrAggregate::kTrimmed; }},
        {"PR as a whole, weighted by P slope", [](FiducialTuning& t) { t.pWholePrAggregate = FiducialTuning::PrAggregate::kSlopeWeighted; }},
        {"PR as a whole, weighted by P height", [](FiducialTuning& t) { t.pWholePrAggregate = FiducialTuning::PrAggregate::kAmplitudeWeighted; }},
        {"PR as a whole from six leads", [](FiducialTuning& t) { t.pWholePrMinLeads = 6; }},
        {"PR as a whole, P starts unbounded", [](FiducialTuning& t) { t.pWholePrBounded = false; }},
    };
    SyntheticShape biphasic, fast;
    biphasic.biphasicV1P = true;
    fast.rateBpm = 110, fast.prMs = 140, fast.qtMs = 320;
    for (const SyntheticShape& shape : {SyntheticShape{}, biphasic, fast}) {
        std::vector<int16_t> frames;
        MakeSyntheticEcg(shape, frames);
        EngineAnalysis d;
        AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, d);
        ASSERT_TRUE(d.pPresent);
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(v.name) + ", " + std::to_string(int(shape.rateBpm)) + "/min" + (shape.biphasicV1P ? ", biphasic P" : ""));
            FiducialTuning t;
            v.set(t);
            EngineAnalysis a;
            AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
            ASSERT_EQ(a.result, kResultOk);
            ASSERT_TRUE(a.pPresent);
            // Samples of 2 ms: the QRS window 10 ms, the P's with the QRS's 20.
            EXPECT_NEAR(a.qrsOn, d.qrsOn, 5);
            EXPECT_NEAR(a.pOn, d.pOn, 10);
            EXPECT_NEAR(a.pOff, d.pOff, 5);  // the P window ends at the QRS onset
            EXPECT_EQ(a.qrsOff, d.qrsOff);
            EXPECT_NEAR(a.pr, shape.prMs, 20);
        }
    }
}

// A boundary combined from the engine's estimator and one or two others
// (engine_accuracy --blend) lies between the estimators' own boundaries on
// built ECGs, and each partner alone still finds the built wave: a weight
// applied the wrong way round, a partner found from the wrong starting limit
// or a combination that also moved another boundary would break that. The
// estimators are compared from a tuning without any combination, whatever
// the defaults hold.
TEST(EngineMeasurement, CombinedBoundariesStayWithinTheirEstimators) {
    using Off = FiducialTuning::QrsOffsetEstimate;
    using On = FiducialTuning::QrsOnsetEstimate;
    using P = FiducialTuning::POnsetEstimate;
    struct Variant {
        const char* name;
        void (*set)(FiducialTuning&, std::size_t slot, double weight);
        int EngineAnalysis::*limit;
    };
    const Variant variants[] = {
        {"QRS offset, leads' wavelet", [](FiducialTuning& t, std::size_t k, double w) { t.qrsBlendOffsetWith[k] = Off::kLeadWavelet, t.qrsBlendOffsetWeight[k] = w; }, &EngineAnalysis::qrsOff},
        {"QRS offset, wavelet modulus", [](FiducialTuning& t, std::size_t k, double w) { t.qrsBlendOffsetWith[k] = Off::kSpatialWavelet, t.qrsBlendOffsetWeight[k] = w; }, &EngineAnalysis::qrsOff},
        {"QRS offset, velocity share", [](FiducialTuning& t, std::size_t k, double w) { t.qrsBlendOffsetWith[k] = Off::kVelocityShare, t.qrsBlendOffsetWeight[k] = w; }, &EngineAnalysis::qrsOff},
        {"QRS onset, leads' slope", [](FiducialTuning& t, std::size_t k, double w) { t.qrsBlendOnsetWith[k] = On::kLeadSlope, t.qrsBlendOnsetWeight[k] = w; }, &EngineAnalysis::qrsOn},
        {"QRS onset, spatial", [](FiducialTuning& t, std::size_t k, double w) { t.qrsBlendOnsetWith[k] = On::kSpatial, t.qrsBlendOnsetWeight[k] = w; }, &EngineAnalysis::qrsOn},
        {"P onset, lead vote", [](FiducialTuning& t, std::size_t k, double w) { t.pBlendOnsetWith[k] = P::kLeadVote, t.pBlendOnsetWeight[k] = w; }, &EngineAnalysis::pOn},
        {"P onset, principal wavelet", [](FiducialTuning& t, std::size_t k, double w) { t.pBlendOnsetWith[k] = P::kPrincipalWavelet, t.pBlendOnsetWeight[k] = w; }, &EngineAnalysis::pOn},
        {"P onset, spatial", [](FiducialTuning& t, std::size_t k, double w) { t.pBlendOnsetWith[k] = P::kSpatial, t.pBlendOnsetWeight[k] = w; }, &EngineAnalysis::pOn},
        {"P onset, trapezium", [](FiducialTuning& t, std::size_t k, double w) { t.pBlendOnsetWith[k] = P::kTrapezium, t.pBlendOnsetWeight[k] = w; }, &EngineAnalysis::pOn},
    };
    SyntheticShape biphasic;
    biphasic.biphasicV1P = true;
    for (const SyntheticShape& shape : {SyntheticShape{}, WideRbbbShape(), biphasic}) {
        std::vector<int16_t> frames;
        MakeSyntheticEcg(shape, frames);
        FiducialTuning plain;
        plain.qrsBlendOffsetWeight = plain.qrsBlendOnsetWeight = plain.pBlendOnsetWeight = {0, 0};
        plain.qrsBlendOffsetShift = plain.qrsBlendOnsetShift = plain.pBlendOnsetShift = {0, 0};
        EngineAnalysis own;
        AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, own, plain);
        ASSERT_TRUE(own.pPresent);
        auto run = [&](const FiducialTuning& t) {
            EngineAnalysis a;
            AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
            EXPECT_EQ(a.result, kResultOk);
            EXPECT_TRUE(a.pPresent);
            return a;
        };
        for (std::size_t i = 0; i < std::size(variants); ++i) {
            const Variant& v = variants[i];
            SCOPED_TRACE(std::string(v.name) + (shape.rbbb ? ", RBBB" : shape.biphasicV1P ? ", biphasic P" : ", normal"));
            FiducialTuning alone = plain, half = plain;
            v.set(alone, 0, 1.0);
            v.set(half, 0, 0.5);
            const EngineAnalysis a = run(alone), h = run(half);
            const int lo = std::min(own.*v.limit, a.*v.limit), hi = std::max(own.*v.limit, a.*v.limit);
            EXPECT_GE(h.*v.limit, lo);
            EXPECT_LE(h.*v.limit, hi);
            EXPECT_NEAR(a.qrsDur, shape.qrsMs, 20);
            EXPECT_NEAR(a.pr, shape.prMs, 20);
            // The QRS offset's partners leave the onsets alone, the onsets' the offset.
            if (v.limit == &EngineAnalysis::qrsOff) {
                EXPECT_EQ(h.qrsOn, own.qrsOn);
                EXPECT_EQ(h.pOn, own.pOn);
            } else {
                EXPECT_EQ(h.qrsOff, own.qrsOff);
            }
            // Three estimators: the engine's and two partners of the same limit, a quarter each.
            const Variant* other = i + 1 < std::size(variants) && variants[i + 1].limit == v.limit ? &variants[i + 1] : nullptr;
            if (!other) continue;
            FiducialTuning otherAlone = plain, three = plain;
            other->set(otherAlone, 0, 1.0);
            v.set(three, 0, 0.25);
            other->set(three, 1, 0.25);
            const int b = run(otherAlone).*v.limit, m = run(three).*v.limit;
            EXPECT_GE(m, std::min(lo, b));
            EXPECT_LE(m, std::max(hi, b));
        }
    }
}

// What the statements say about the same synthetic ECGs.
TEST(EngineInterpretation, SyntheticStatements) {
    SyntheticShape normal;
    auto s = Ids(Analyse(normal));
    EXPECT_TRUE(s.count(kStSinusRhythm));
    EXPECT_TRUE(s.count(kStNormalEcg) || s.count(kStBorderlineEcg));

    SyntheticShape slow;
    slow.rateBpm = 48;
    slow.qtMs = 440;
    EXPECT_TRUE(Ids(Analyse(slow)).count(kStSinusBradycardia));

    SyntheticShape longPr;
    longPr.prMs = 260;
    auto l = Ids(Analyse(longPr));
    EXPECT_TRUE(l.count(kStAvBlock1));
    EXPECT_TRUE(l.count(kStAbnormalEcg) || l.count(kStBorderlineEcg));

    SyntheticShape af;
    af.pWaves = false;
    af.irregular = 0.3;
    af.rateBpm = 90;
    auto f = Ids(Analyse(af));
    EXPECT_TRUE(f.count(kStAtrialFibrillation));
    EXPECT_FALSE(f.count(kStSinusRhythm));

    // Premature atrial beats every third or fourth beat make every other RR
    // change large; the rhythm is still sinus with premature beats, not
    // fibrillation.
    for (int every : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "a premature atrial beat every " << every);
        SyntheticShape pacs;
        pacs.prematureEvery = every;
        pacs.prMs = 150;
        EngineAnalysis pa = Analyse(pacs);
        auto p = Ids(pa);
        EXPECT_FALSE(pa.irregular);
        EXPECT_FALSE(p.count(kStAtrialFibrillation));
        EXPECT_TRUE(p.count(kStSinusRhythm));
        EXPECT_TRUE(p.count(kStPac));
        EXPECT_GE(pa.pacCount, 2);
    }

    SyntheticShape wide;
    wide.qrsMs = 140;
    wide.rbbb = true;
    wide.qtMs = 440;
    EXPECT_TRUE(Ids(Analyse(wide)).count(kStCompleteRbbb));

    // Complete AV block: P waves at their own rate, broad escape complexes;
    // conducted P waves at a slow rate and a 2:1 block are not complete block.
    struct Block {
        double ventricular, atrial;
        bool complete;
    };
    for (const Block& k : {Block{38, 72, true}, Block{50, 80, true}, Block{44, 80, true}, Block{40, 80, false}, Block{45, 0, false}}) {
        SCOPED_TRACE(testing::Message() << k.ventricular << "/min, P " << k.atrial << "/min");
        SyntheticShape block;
        block.rateBpm = k.ventricular;
        block.atrialRateBpm = k.atrial;
        block.qrsMs = 110;
        block.qtMs = 450;
        EngineAnalysis ab = Analyse(block);
        auto b = Ids(ab);
        EXPECT_EQ(b.count(kStAvBlock3) > 0, k.complete);
        if (k.complete) {
            EXPECT_FALSE(b.count(kStSinusRhythm) || b.count(kStSinusBradycardia) || b.count(kStAvBlock1));
            EXPECT_NEAR(ab.atrialRate, k.atrial, 3);
        }
    }

    // Left anterior fascicular block: axis near −60°, qR in aVL, rS in III.
    SyntheticShape lafb;
    lafb.lafb = true;
    EngineAnalysis la = Analyse(lafb);
    EXPECT_LE(la.qrsAxis, -45);
    EXPECT_TRUE(Ids(la).count(kStLafb));
    EXPECT_TRUE(Ids(la).count(kStLeftAxis));

    // A child of two at 130/min; an adult at that rate is tachycardic.
    SyntheticShape child;
    child.rateBpm = 130;
    child.qtMs = 280;
    child.prMs = 120;
    child.pDurMs = 70;
    child.qrsMs = 70;
    auto norms = ReadAll(BinDir() / "ped02_98.bin");
    if (norms.size() == kPedNormBytes) {
        std::vector<int16_t> frames;
        MakeSyntheticEcg(child, frames);
        EngineAnalysis kid, adult;
        AnalyseSignal(frames.data(), {2, 2}, nullptr, norms.data(), kid);
        AnalyseSignal(frames.data(), {40, 2}, nullptr, norms.data(), adult);
        // The girl of two is judged on her age's sourced limits (130/min is
        // within them); what has no sourced limit is noted, and she is never
        // called normal.
        const auto k = Ids(kid);
        EXPECT_EQ(k, (std::set<int>{kStSinusRhythm, kStPaediatricNorms, kStPaediatricNotApplied}));
        EXPECT_TRUE(Ids(adult).count(kStSinusTachycardia));
        EXPECT_FALSE(Ids(adult).count(kStPaediatricNotApplied));
    } else {
        ADD_FAILURE() << "ped02_98.bin not generated in " << BinDir();
    }
}

// Signals that cannot be analysed give their stage's code, never a success.
TEST(EngineResultCodes, UnanalysableSignals) {
    std::vector<int16_t> frames(kSamplesPerLead * kLeads, 0);
    EngineAnalysis a;
    AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a);
    EXPECT_EQ(a.result, kResultTooFewComplexes) << "flat line";
    ASSERT_EQ(a.statements.size(), 1u);
    EXPECT_EQ(a.statements[0].id, kStNoInterpretation);

    std::mt19937 rng(7);
    std::normal_distribution<double> g(0, 300);
    for (auto& v : frames) v = static_cast<int16_t>(std::lround(g(rng)));
    AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a);
    EXPECT_NE(a.result, kResultOk) << "white noise";

    SyntheticShape one;
    one.beats = 1;
    std::vector<int16_t> single;
    MakeSyntheticEcg(one, single);
    AnalyseSignal(single.data(), {50, 1}, nullptr, nullptr, a);
    EXPECT_EQ(a.result, kResultTooFewComplexes) << "one beat";

    SyntheticShape hum;
    hum.humUv = 2500;
    std::vector<int16_t> humFrames;
    MakeSyntheticEcg(hum, humFrames);
    AnalyseSignal(humFrames.data(), {50, 1}, nullptr, nullptr, a);
    EXPECT_EQ(a.result, kResultMainsNoise) << "strong 50 Hz";

    // The recorder lists 45 spikes.
    std::vector<int16_t> normal;
    MakeSyntheticEcg(SyntheticShape{}, normal);
    int16_t pace[kPaceWords] = {};
    pace[kPaceStateWord] = 2;
    pace[kPaceCountWord] = 45;
    for (int i = 0; i < kPaceListMax; ++i) pace[kPaceTimeWord + i] = static_cast<int16_t>(100 + 240 * i), pace[kPaceFlagWord + i] = 1;
    AnalyseSignal(normal.data(), {50, 1}, pace, nullptr, a);
    EXPECT_EQ(a.result, kResultTooManySpikes);
}

// Hard but analysable signals give a sound analysis.
TEST(EngineResultCodes, DifficultSignalsAnalysedSoundly) {
    struct Case {
        const char* name;
        SyntheticShape shape;
        double rate;
    };
    SyntheticShape fast;
    fast.rateBpm = 250;
    fast.prMs = 90;
    fast.pDurMs = 50;
    fast.qrsMs = 70;
    fast.qtMs = 200;
    fast.pWaves = false;
    SyntheticShape big;
    big.gain = 12;  // R of 18 mV saturates the 16-bit range in V5
    for (const Case& c : {Case{"250/min", fast, 250}, Case{"saturated", big, 72}}) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> frames;
        MakeSyntheticEcg(c.shape, frames);
        EngineAnalysis a;
        AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a);
        ASSERT_EQ(a.result, kResultOk);
        EXPECT_NEAR(a.ventRate, c.rate, 5);
    }
    // A disconnected chest lead (all zeros) does not stop the analysis.
    std::vector<int16_t> frames;
    MakeSyntheticEcg(SyntheticShape{}, frames);
    for (int i = 0; i < kSamplesPerLead; ++i) frames[i * kLeads + 5] = 0;
    EngineAnalysis a;
    AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a);
    ASSERT_EQ(a.result, kResultOk);
    EXPECT_NEAR(a.qrsDur, 90, 14);
    // Random input of any kind never crashes and never reports an
    // impossible measurement as a success.
    std::mt19937 rng(11);
    for (int round = 0; round < 6; ++round) {
        std::uniform_int_distribution<int> d(-32768, 32767);
        for (auto& v : frames) v = static_cast<int16_t>(round % 2 ? d(rng) : d(rng) / 64);
        AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a);
        if (a.result == kResultOk) {
            EXPECT_GE(a.qrsOff, a.qrsOn);
        }
    }
}

// The driver's view: In and Out as the driver fills and reads them.
TEST(EngineContract, OutputsAsTheDriverReadsThem) {
    AnalysisBuffers buf;
    std::vector<int16_t> frames;
    MakeSyntheticEcg(SyntheticShape{}, frames);
    std::copy(frames.begin(), frames.end(), buf.In.pEcgSamples);
    auto english = ReadAll(BinDir() / "english.bin");
    ASSERT_EQ(english.size(), kTextTableWords * 2) << "english.bin in " << BinDir();
    std::memcpy(buf.In.pTextTable, english.data(), english.size());
    buf.In.pPaceInfo[0] = 1;
    buf.In.pPaceInfo[2] = 1;
    buf.In.pCtrlAnalysis[7] = 2;

    // No age in the header: nothing is delivered.
    std::memset(buf.Out.pTextResult, 0xAB, kTextResultBytes);
    EXPECT_EQ(AnalyseEcg(buf.In, buf.Out), kResultNoAge);
    EXPECT_EQ(buf.Out.pTextResult[0], 0xAB);

    SetAge(buf.In.pEcgHeader, " 57", 'M');
    ASSERT_EQ(AnalyseEcg(buf.In, buf.Out), kResultOk);

    // Statement lines: kind, blank, text, NUL, acronym.
    const unsigned char* line = buf.Out.pTextResult;
    EXPECT_EQ(line[0], 'R');
    EXPECT_STREQ(reinterpret_cast<const char*>(line + 2), "Sinus rhythm");
    EXPECT_STREQ(reinterpret_cast<const char*>(line + 2 + std::strlen("Sinus rhythm") + 1), "SR");
    int statements = 0;
    char lastKind = 0;
    for (int i = 0; i < kTextLines; ++i) {
        char kind = static_cast<char>(buf.Out.pTextResult[i * kTextLineBytes]);
        if (kind == 0) continue;
        ++statements;
        EXPECT_NE(std::string("BFHQRSTZ").find(kind), std::string::npos);
        lastKind = kind;
    }
    EXPECT_EQ(lastKind, 'Z');  // the summary closes the list

    // Measurement vector through its directory.
    const int16_t* v = buf.Out.pMeasVector;
    auto block = [&](int b) { return v + BlockPosition(v, b); };
    for (int b : {1, 3, 5, 11, 14, 15, 16}) EXPECT_GE(BlockPosition(v, b), 50) << "block " << b;
    EXPECT_EQ(BlockPosition(v, 4), 0);
    const int16_t* b3 = block(3);
    EXPECT_NEAR((b3[3] - b3[2]) * 2, b3[20], 2);      // QRS offset − onset = QRS duration
    EXPECT_NEAR((b3[2] - b3[0]) * 2, b3[16], 2);      // PR from the fiducials
    EXPECT_NEAR(b3[20], 90, 14);
    EXPECT_NEAR(block(1)[72], 60000 / 72, 15);         // RR
    EXPECT_GT(block(1)[65], 300);                      // QTc
    EXPECT_GT(block(5)[60 + kV5], 1000);               // R amplitude V5 of the model: 1500 µV
    EXPECT_LT(block(5)[96 + kV1], -700);               // S amplitude V1: −1100 µV
    EXPECT_GT(block(15)[72 + kII], 200);               // T+ in II: 350 µV
    EXPECT_GT(block(16)[12 + kII], 80);                // P+ in II: 130 µV
    const int16_t* b14 = block(14);
    EXPECT_GT(b14[3], 0);
    EXPECT_LT(b14[3], 90);
    EXPECT_EQ(block(19)[0], statements);

    // Representative beats.
    const unsigned char* rep = buf.Out.pRepCycles;
    EXPECT_EQ(Word(rep, kRepInfoAvmAt), 1000);
    EXPECT_EQ(Word(rep, kRepInfoIntervalAt), 2000);
    EXPECT_EQ(Word(rep, kRepInfoSamplesAt), 500);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(rep[kRepInfoLeadCodesAt + j], kDisplayLeadCodes[j]);
    // The R peak of V5 (beat 10) in the interleaved samples stands near the
    // model's 1500 µV.
    int peak = 0;
    for (int f = 0; f < kRepSamples; ++f) peak = std::max<int>(peak, Word(rep, kRepSamplesAt + 2 * (f * 12 + kV5)));
    EXPECT_NEAR(peak, 1500, 150);
}

// Without P waves the fiducial words stay meaningful after the driver doubles
// them: a zero-length P at the QRS onset, never a sentinel.
TEST(EngineContract, MissingPWrittenAsZeroLengthAndNotComputed) {
    AnalysisBuffers buf;
    SyntheticShape af;
    af.pWaves = false;
    af.irregular = 0.3;
    af.rateBpm = 90;
    std::vector<int16_t> frames;
    MakeSyntheticEcg(af, frames);
    std::copy(frames.begin(), frames.end(), buf.In.pEcgSamples);
    SetAge(buf.In.pEcgHeader, " 70", 'F');
    ASSERT_EQ(AnalyseEcg(buf.In, buf.Out), kResultOk);
    const int16_t* v = buf.Out.pMeasVector;
    const int16_t* b3 = v + BlockPosition(v, 3);
    EXPECT_EQ(b3[0], b3[2]);
    EXPECT_EQ(b3[1], b3[2]);
    // Not measured is "not computed", never 0; the QT of fibrillation is measured.
    EXPECT_EQ(b3[15], kNotComputed);
    EXPECT_EQ(b3[16], kNotComputed);
    EXPECT_GT(b3[18], 250);
    EXPECT_LT(b3[18], 600);
    const int16_t* b16 = v + BlockPosition(v, 16);
    EXPECT_EQ(b16[12 + kII], kNotPresent);  // the per-lead P keeps its sentinel
}

// Every statement has a text in each language table, in the table's code page.
TEST(EngineTables, EveryStatementInEveryLanguage) {
    int count = 0;
    const StatementInfo* cat = StatementCatalogue(count);
    for (const char* file : {"english.bin", "polish.bin", "french.bin", "italy.bin", "german.bin", "spain.bin"}) {
        SCOPED_TRACE(file);
        auto bytes = ReadAll(BinDir() / file);
        ASSERT_EQ(bytes.size(), kTextTableWords * 2);
        std::vector<int16_t> table(kTextTableWords);
        std::memcpy(table.data(), bytes.data(), bytes.size());
        for (int i = 0; i < count; ++i) {
            std::string t = StatementText(table.data(), cat[i].id);
            EXPECT_FALSE(t.empty()) << "statement " << cat[i].id;
            EXPECT_LE(t.size(), 71u);
        }
    }
    auto pl = ReadAll(BinDir() / "polish.bin");
    std::vector<int16_t> table(kTextTableWords);
    std::memcpy(table.data(), pl.data(), pl.size());
    // "Migotanie przedsionków": ó is 0xF3 in ISO 8859-2.
    EXPECT_EQ(StatementText(table.data(), kStAtrialFibrillation), "Migotanie przedsionk\xF3w");
    // A table of another layout gives no text rather than garbage.
    table[0] = 0;
    EXPECT_TRUE(StatementText(table.data(), kStSinusRhythm).empty());
}

// Cardiologists' boundaries on the first LUDB records: the median error of
// each global fiducial stays within twice the CSE inter-observer tolerance
// (the engine's QRS onset runs about 7 ms after this reference, see README),
// and no beat is missed.
TEST(EngineAccuracy, LudbFiducialsWithinCseTolerances) {
    REQUIRE_SHARED_DATA(data);
    const auto dir = data / "ludb";
    auto ids = ludb::RecordIds(dir);
    ASSERT_GE(ids.size(), 12u);
    std::vector<double> err[5];
    int refBeats = 0, found = 0;
    for (std::size_t r = 0; r < 12; ++r) {
        ludb::Case c;
        std::string e;
        ASSERT_TRUE(ludb::LoadCase(dir, ids[r], c, e)) << e;
        EngineAnalysis a;
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        ASSERT_EQ(a.result, kResultOk) << "record " << ids[r];
        for (const auto& b : c.beats) {
            ++refBeats;
            for (const auto& m : a.beats)
                if (std::abs(m.sample - b.qrsPeak) <= 50) {
                    ++found;
                    break;
                }
        }
        auto d = ludb::FiducialDifferences(c, a, true);
        for (int k = 0; k < 5; ++k)
            if (std::isfinite(d[k])) err[k].push_back(std::abs(d[k]));
    }
    EXPECT_EQ(found, refBeats);
    const double cse[5] = {10.2, 12.7, 6.5, 11.6, 30.6};
    const char* names[5] = {"P onset", "P offset", "QRS onset", "QRS offset", "T offset"};
    for (int k = 0; k < 5; ++k) {
        ASSERT_GE(err[k].size(), 8u) << names[k];
        std::nth_element(err[k].begin(), err[k].begin() + err[k].size() / 2, err[k].end());
        EXPECT_LE(err[k][err[k].size() / 2], 2 * cse[k]) << names[k];
    }
}

// LUDB records the engine once got wrong: a ventricular-paced record whose
// large T waves were taken for beats, a complete AV block with a broad escape
// rhythm, and complete right bundle branch blocks whose slurred terminal
// parts were cut short of the QRS.
TEST(EngineAccuracy, LudbPacedBlockedAndBundleBranchRecords) {
    REQUIRE_SHARED_DATA(data);
    const auto dir = data / "ludb";
    auto load = [&](const char* id, ludb::Case& c, EngineAnalysis& a) {
        std::string e;
        if (!ludb::LoadCase(dir, id, c, e)) return false;
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        return a.result == kResultOk;
    };
    ludb::Case c;
    EngineAnalysis a;
    ASSERT_TRUE(load("74", c, a));
    EXPECT_TRUE(a.paced);
    long first = c.beats.front().qrsPeak - 150, last = c.beats.back().qrsPeak + 150;
    int inside = 0;
    for (const Beat& b : a.beats) inside += b.sample >= first && b.sample <= last;
    EXPECT_EQ(inside, static_cast<int>(c.beats.size())) << "one detection per paced complex";

    ASSERT_TRUE(load("90", c, a));
    EXPECT_TRUE(Ids(a).count(kStAvBlock3));

    double sum = 0;
    for (const char* id : {"10", "108", "116"}) {
        ASSERT_TRUE(load(id, c, a)) << id;
        EXPECT_TRUE(Ids(a).count(kStCompleteRbbb)) << id;
        sum += std::abs(a.qrsDur - ludb::Intervals(c, true).qrs);
    }
    EXPECT_LE(sum / 3, 20.0) << "mean QRS error of the right bundle branch blocks, ms";
}

// LUDB records whose QRS end is a slow slur in a few leads (a terminal S
// running into the ST segment in V2/V3; a slow paced complex), which the
// spatial velocity alone ended 25-35 ms short of the cardiologists' marks;
// the lead-by-lead vote keeps them.
TEST(EngineAccuracy, LudbSlurredQrsEndsKept) {
    REQUIRE_SHARED_DATA(data);
    const auto dir = data / "ludb";
    for (const char* id : {"3", "93", "101"}) {
        SCOPED_TRACE(id);
        ludb::Case c;
        EngineAnalysis a;
        ASSERT_TRUE(AnalyseLudb(dir, id, c, a));
        // The duration also carries the onset's error (10 ms late in 3,
        // whose S ends read 7 ms later while a false spike at their sharp
        // turn was blanked); the offset is what the vote keeps.
        EXPECT_LE(std::abs(a.qrsDur - ludb::Intervals(c, true).qrs), 24.0) << "QRS duration, ms";
        EXPECT_LE(std::abs(ludb::FiducialDifferences(c, a, true)[3]), 11.6) << "QRS offset, ms";
    }
}

// A LUDB record whose eight leads' summed slope falls slowly after the
// cardiologists' lead-by-lead ends: the vote from the spatial offset's whole
// foot ended the QRS 16 ms after the marks; from the crossing plus 2 ms of
// the foot, each lead's own slope decides.
TEST(EngineAccuracy, LudbQrsEndNotCarriedByTheSpatialTail) {
    REQUIRE_SHARED_DATA(data);
    ludb::Case c;
    std::string e;
    ASSERT_TRUE(ludb::LoadCase(data / "ludb", "45", c, e)) << e;
    FiducialTuning whole;
    whole.qrsOffsetFootMax = 24;
    EngineAnalysis a, fromFoot;
    AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
    AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, fromFoot, whole);
    ASSERT_EQ(a.result, kResultOk);
    EXPECT_LE(std::abs(ludb::FiducialDifferences(c, a, true)[3]), 8.0) << "QRS offset, ms";
    EXPECT_GT(ludb::FiducialDifferences(c, fromFoot, true)[3], 12.0) << "QRS offset from the whole foot, ms";
}

// The offset's vote past a lead's turns (a choice of the folds, off by
// default): a lead whose slope falls quiet where it turns and climbs again
// walks on. It only ever moves a lead's end later and leaves the onset
// alone; on built complexes it stays near the known end. In LUDB record 3
// the plain vote ends 10 ms before the marks and the turns take it there,
// but through lead III, whose walk past its turn ends 18 ms after its own
// mark: the kind of move that keeps the rule out of the defaults.
TEST(EngineAccuracy, QrsOffsetVotePastTurns) {
    for (const SyntheticShape& shape : {SyntheticShape{}, WideRbbbShape()})
        for (double bridge : {4.0, 8.0})
            for (double rise : {30.0, 60.0}) {
                SCOPED_TRACE(std::to_string(bridge) + " ms, " + std::to_string(rise) + " µV" + (shape.rbbb ? ", RBBB" : ", normal"));
                FiducialTuning t;
                t.qrsOffsetTurnBridge = bridge, t.qrsOffsetTurnRise = rise;
                std::vector<int16_t> frames;
                MakeSyntheticEcg(shape, frames);
                EngineAnalysis a, plain;
                AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
                AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, plain);
                ASSERT_EQ(a.result, kResultOk);
                EXPECT_NEAR(a.qrsDur, shape.qrsMs, 20);
                EXPECT_EQ(a.qrsOn, plain.qrsOn);
                EXPECT_GE(a.qrsOff, plain.qrsOff);
            }
    REQUIRE_SHARED_DATA(data);
    ludb::Case c;
    std::string e;
    ASSERT_TRUE(ludb::LoadCase(data / "ludb", "3", c, e)) << e;
    FiducialTuning turns;
    turns.qrsOffsetTurnBridge = 8, turns.qrsOffsetTurnRise = 30;
    EngineAnalysis a, plain;
    AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, turns);
    AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, plain);
    ASSERT_EQ(a.result, kResultOk);
    EXPECT_LE(ludb::FiducialDifferences(c, plain, true)[3], -8.0) << "QRS offset of the plain vote, ms";
    EXPECT_LE(std::abs(ludb::FiducialDifferences(c, a, true)[3]), 4.0) << "QRS offset past the turns, ms";
}

// A notch at the left-arm electrode just after every complex shows in I and
// in the four leads computed with it (III, aVR, aVL, aVF): five of twelve
// leads, so the second-latest of twelve ends lies on it. Ranked over the
// eight recorded leads, or with the limb leads one vote, the end is the
// clean complex's again; the onset is left alone.
TEST(EngineMeasurement, LimbElectrodeNotchTakesOneVoteOfTheQrsOffset) {
    const SyntheticShape shape;
    std::vector<int16_t> clean;
    const std::vector<int> onsets = MakeSyntheticEcg(shape, clean);
    std::vector<int16_t> notched = clean;
    const int width = 6;  // samples, 12 ms
    for (int on : onsets)
        for (int k = 0; k <= width; ++k) {
            const int at = on + int(shape.qrsMs / 2) + 3 + k;  // from 6 ms after the complex
            if (at < kSamplesPerLead) notched[std::size_t(at) * kLeads] += int16_t(std::lround(60 * std::sin(3.14159265 * k / width)));
        }
    using Vote = FiducialTuning::QrsLeadVote;
    auto analyse = [](const std::vector<int16_t>& frames, Vote vote) {
        FiducialTuning t;
        t.qrsOffsetLeads = vote;
        EngineAnalysis a;
        AnalyseSignal(frames.data(), {50, 1}, nullptr, nullptr, a, t);
        EXPECT_EQ(a.result, kResultOk);
        return a;
    };
    const EngineAnalysis twelveClean = analyse(clean, Vote::kTwelve), twelve = analyse(notched, Vote::kTwelve);
    EXPECT_GE(twelve.qrsOff - twelveClean.qrsOff, 4) << "samples: twelve leads end on the notch";
    for (Vote vote : {Vote::kRecorded, Vote::kLimbOnce}) {
        SCOPED_TRACE(vote == Vote::kRecorded ? "eight recorded leads" : "limb leads one vote");
        const EngineAnalysis a = analyse(notched, vote), plain = analyse(clean, vote);
        EXPECT_NEAR(a.qrsOff, twelveClean.qrsOff, 1);
        EXPECT_NEAR(plain.qrsOff, twelveClean.qrsOff, 1);
        EXPECT_EQ(a.qrsOn, twelve.qrsOn);
    }
}

// Each lead's limit moves by its calibration before the leads vote: a shift
// every lead shares moves the voted limit by as much, the limits as found
// (reported for the scorer) stay, and the PR measured as a whole reads the
// calibrated lead starts, so an earlier QRS onset shortens the PR.
TEST(EngineMeasurement, LeadCalibrationMovesTheLeadsLimitsBeforeTheVote) {
    const SyntheticShape shape;
    std::vector<int16_t> frames;
    MakeSyntheticEcg(shape, frames);
    auto analyse = [&](const FiducialTuning& t) {
        const EngineAnalysis a = AnalyseFrames(frames, t);
        EXPECT_TRUE(a.pPresent);
        return a;
    };
    const EngineAnalysis plain = analyse(FiducialTuning{});
    EXPECT_EQ(std::count(plain.qrsLeadOffsets.begin(), plain.qrsLeadOffsets.end(), plain.qrsLeadOffsetFrom), kDisplayLeads);
    for (const auto* leads : {&plain.qrsLeadOnsets, &plain.qrsLeadOffsets, &plain.pLeadOnsets})
        EXPECT_GE(std::count_if(leads->begin(), leads->end(), [](int v) { return v >= 0; }), 2);
    struct Case {
        const char* what;
        std::function<void(FiducialTuning&)> set;
        int qrsOn, qrsOff, pOn;  // samples the fiducials move
    };
    const Case cases[] = {
        {"QRS offsets 20 ms later", [](FiducialTuning& t) { t.qrsOffLeadShift.fill(20); }, 0, 10, 0},
        {"QRS offsets 20 ms later by size's constant", [](FiducialTuning& t) { t.qrsOffSizeShift = {20, 0}; }, 0, 10, 0},
        // Every built lead is quiet where the offset's walk starts: no
        // lead's end is its own, so none moves.
        {"QRS offsets 20 ms later, own limits only", [](FiducialTuning& t) { t.qrsOffLeadShift.fill(20), t.qrsOffShiftOwnOnly = true; }, 0, 0, 0},
        {"QRS onsets 10 ms earlier", [](FiducialTuning& t) { t.qrsOnLeadShift.fill(-10); }, -5, 0, 0},
        {"P onsets 10 ms earlier", [](FiducialTuning& t) { t.pOnLeadShift.fill(-10); }, 0, 0, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FiducialTuning t;
        c.set(t);
        const EngineAnalysis a = analyse(t);
        EXPECT_EQ(a.qrsOn - plain.qrsOn, c.qrsOn);
        EXPECT_EQ(a.qrsOff - plain.qrsOff, c.qrsOff);
        EXPECT_EQ(a.pOn - plain.pOn, c.pOn);
        EXPECT_EQ(a.pr - plain.pr, 2 * (c.qrsOn - c.pOn)) << "ms";
        EXPECT_EQ(a.qrsLeadOnsets, plain.qrsLeadOnsets);
        EXPECT_EQ(a.qrsLeadOffsets, plain.qrsLeadOffsets);
        EXPECT_EQ(a.pLeadOnsets, plain.pLeadOnsets);
    }
    // By size alone, b·ln(peak-to-peak): each lead later by its own amount,
    // the voted offset by one of them.
    FiducialTuning t;
    t.qrsOffSizeShift = {0, 4};
    const EngineAnalysis a = analyse(t);
    const auto [small, large] = std::minmax_element(plain.qrsLeadSizes.begin(), plain.qrsLeadSizes.end());
    EXPECT_GT(*large, 4 * *small) << "the built leads differ in size";
    EXPECT_GE(a.qrsOff - plain.qrsOff, std::lround(4 * std::log(*small) / 2));
    EXPECT_LE(a.qrsOff - plain.qrsOff, std::lround(4 * std::log(*large) / 2));
    EXPECT_EQ(a.qrsOn, plain.qrsOn);
}

// LUDB records whose P waves the engine once measured short or missed: P
// waves biphasic in V1 whose negative part the principal lead left out, and
// premature atrial beats every few cycles taken for atrial fibrillation.
TEST(EngineAccuracy, LudbBiphasicPAndPrematureAtrialBeats) {
    REQUIRE_SHARED_DATA(data);
    const auto dir = data / "ludb";
    for (const char* id : {"106", "107"}) {
        SCOPED_TRACE(id);
        ludb::Case c;
        EngineAnalysis a;
        ASSERT_TRUE(AnalyseLudb(dir, id, c, a));
        ASSERT_TRUE(a.pPresent);
        auto d = ludb::FiducialDifferences(c, a, true);
        EXPECT_LE(std::abs(d[1]), 12.7) << "P offset, ms";
        EXPECT_LE(std::abs(a.pDur - ludb::Intervals(c, true).pDur), 15.0) << "P duration, ms";
    }
    for (const char* id : {"108", "132"}) {
        SCOPED_TRACE(id);
        ludb::Case c;
        EngineAnalysis a;
        ASSERT_TRUE(AnalyseLudb(dir, id, c, a));
        auto s = Ids(a);
        EXPECT_FALSE(s.count(kStAtrialFibrillation));
        EXPECT_TRUE(s.count(kStPac));
        EXPECT_TRUE(a.pPresent);
    }
}

// LUDB records whose P starts slowly in a few leads only: the principal lead
// put the onset 14-16 ms after the cardiologists' second-earliest mark; the
// leads' own starts bring it within the CSE tolerance.
TEST(EngineAccuracy, LudbSlowPStartsKept) {
    REQUIRE_SHARED_DATA(data);
    const auto dir = data / "ludb";
    for (const char* id : {"31", "146", "186", "199"}) {
        SCOPED_TRACE(id);
        ludb::Case c;
        EngineAnalysis a;
        ASSERT_TRUE(AnalyseLudb(dir, id, c, a));
        ASSERT_TRUE(a.pPresent);
        EXPECT_LE(std::abs(ludb::FiducialDifferences(c, a, true)[0]), 10.2) << "P onset, ms";
    }
}

// The fuzz entry on seeds made here (synthetic ECGs with bytes flipped,
// random bytes) and on the files of tests/engine/fuzz_corpus, if any.
TEST(EngineFuzz, ReplaySeedsAndCorpus) {
    std::mt19937 rng(3);
    std::vector<int16_t> frames;
    MakeSyntheticEcg(SyntheticShape{}, frames);
    std::vector<uint8_t> base(4 + 2 * kPaceWords, 0);
    std::memcpy(base.data(), " 45M", 4);
    base.insert(base.end(), reinterpret_cast<uint8_t*>(frames.data()),
                reinterpret_cast<uint8_t*>(frames.data()) + frames.size() * 2);
    for (int round = 0; round < 12; ++round) {
        std::vector<uint8_t> in = base;
        std::uniform_int_distribution<std::size_t> pos(0, in.size() - 1);
        for (int k = 0; k < (round + 1) * 200; ++k) in[pos(rng)] = static_cast<uint8_t>(rng());
        if (round % 3 == 2) in.resize(100 + round * 37);  // short inputs repeat
        FuzzEngineOnce(in.data(), in.size());
    }
    FuzzEngineOnce(nullptr, 0);
    const char* src = std::getenv("LUMBRIX_SOURCE_DIR");
    std::filesystem::path corpus = std::filesystem::path(src ? src : ENGINE_TEST_SOURCE_DIR) / "tests/engine/fuzz_corpus";
    if (std::filesystem::is_directory(corpus))
        for (const auto& e : std::filesystem::directory_iterator(corpus)) {
            auto bytes = ReadAll(e.path());
            FuzzEngineOnce(bytes.data(), bytes.size());
        }
}

// The per-lead Q, R, S, R′, S′ values of every shared LUDB record agree with
// each other: the waves fit in the lead's QRS, each has its sign, and a wave
// has a duration exactly when it has an amplitude.
TEST(EngineAccuracy, LudbPerLeadWavesConsistent) {
    REQUIRE_SHARED_DATA(data);
    const auto dir = data / "ludb";
    const auto ids = ludb::RecordIds(dir);
    ASSERT_GE(ids.size(), 100u);
    for (const auto& id : ids) {
        ludb::Case c;
        std::string e;
        ASSERT_TRUE(ludb::LoadCase(dir, id, c, e)) << e;
        EngineAnalysis a;
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        ASSERT_EQ(a.result, kResultOk) << id;
        for (int l = 0; l < kDisplayLeads; ++l) {
            SCOPED_TRACE("record " + id + " lead " + kDisplayLeadNames[l]);
            const auto& v = a.lead[l];
            const int dur[5] = {v[kLvQDur], v[kLvRDur], v[kLvSDur], v[kLvR2Dur], v[kLvS2Dur]};
            const int amp[5] = {v[kLvQAmp], v[kLvRAmp], v[kLvSAmp], v[kLvR2Amp], v[kLvS2Amp]};
            const int sign[5] = {-1, 1, -1, 1, -1};
            int sum = 0;
            for (int w = 0; w < 5; ++w) {
                EXPECT_GE(dur[w], 0) << w;
                EXPECT_GE(amp[w] * sign[w], 0) << w;
                EXPECT_EQ(dur[w] == 0, amp[w] == 0) << w;
                sum += dur[w];
            }
            EXPECT_GT(sum, 0);
            EXPECT_LE(sum, v[kLvQRSDur]);
            EXPECT_LE(v[kLvQRSDur], a.qrsDur);
        }
    }
}

// The reference pairs each lead's T and P marks with that lead's QRS: in a
// fast rhythm a lead that left one beat's T unmarked has the next beat's T
// within reach, which must not become this beat's end (LUDB 38, fibrillation
// at 109/min, once gave QT 218 ms too long).
TEST(EngineAccuracy, LudbReferenceWavesBelongToTheirBeat) {
    REQUIRE_SHARED_DATA(data);
    const auto dir = data / "ludb";
    for (const auto& id : ludb::RecordIds(dir)) {
        ludb::Case c;
        std::string e;
        ASSERT_TRUE(ludb::LoadCase(dir, id, c, e)) << e;
        for (std::size_t b = 0; b + 1 < c.beats.size(); ++b) {
            const auto &beat = c.beats[b], &next = c.beats[b + 1];
            SCOPED_TRACE("record " + id + " beat at " + std::to_string(beat.qrsPeak));
            if (beat.leadsWith[2] > 0) {
                EXPECT_LT(beat.off1[2], next.qrsPeak);
            }
            if (next.leadsWith[0] > 0) {
                EXPECT_GT(next.on1[0], beat.qrsPeak);
            }
        }
    }
}

// Dual-chamber pacing (LUDB 45): the atrial activity before a ventricular
// stimulus is not a beat; every complex found is one the cardiologists mark.
TEST(EngineAccuracy, LudbAtrialActivityBeforeAVentricularStimulusIsNoBeat) {
    REQUIRE_SHARED_DATA(data);
    ludb::Case c;
    std::string e;
    ASSERT_TRUE(ludb::LoadCase(data / "ludb", "45", c, e)) << e;
    EngineAnalysis a;
    AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
    ASSERT_EQ(a.result, kResultOk);
    EXPECT_TRUE(a.paced);
    ASSERT_FALSE(c.beats.empty());
    for (const Beat& b : a.beats) {
        if (b.sample < c.beats.front().qrsPeak - 150 || b.sample > c.beats.back().qrsPeak + 150) continue;
        EXPECT_TRUE(std::any_of(c.beats.begin(), c.beats.end(), [&](const ludb::RefBeat& r) { return std::abs(r.qrsPeak - b.sample) <= 50; }))
            << "beat at sample " << b.sample;
    }
}
