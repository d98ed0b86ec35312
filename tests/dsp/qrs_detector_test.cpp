#include "dsp/qrs_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A beat train: one triangular QRS of 20 samples (100 ms at 200 Hz) every
// period samples, starting at offset; amplitude in detector units (5 µV).
std::vector<int> BeatTrain(int samples, int period, int amplitude = 300, int offset = 50) {
    std::vector<int> x(samples, 0);
    for (int start = offset; start + 20 < samples; start += period)
        for (int i = 0; i < 20; ++i) x[start + i] = amplitude * (i < 10 ? i : 20 - i) / 10;
    return x;
}

std::vector<int> DetectionSamples(dsp::QrsDetector& det, const std::vector<int>& x) {
    std::vector<int> at;
    for (int i = 0; i < static_cast<int>(x.size()); ++i)
        if (const int delay = det.QRSDet(x[i], i == 0)) at.push_back(i - delay);
    return at;
}

TEST(QrsDetector, FlatInputNeverDetectsAndLeavesAZeroThreshold) {
    dsp::QrsDetector det;
    EXPECT_TRUE(DetectionSamples(det, std::vector<int>(4000, 0)).empty());
    EXPECT_EQ(det.DetectionThreshold(), 0);
}

TEST(QrsDetector, SixtyPerMinuteDetectsEveryBeatAfterTheLearningPhase) {
    dsp::QrsDetector det;
    const std::vector<int> x = BeatTrain(200 * 30, 200);
    std::vector<int> detectedAt;
    std::vector<int> delays;
    for (int i = 0; i < static_cast<int>(x.size()); ++i)
        if (const int delay = det.QRSDet(x[i], i == 0)) {
            detectedAt.push_back(i);
            delays.push_back(delay);
        }
    ASSERT_FALSE(detectedAt.empty());
    EXPECT_GE(detectedAt.front(), 1600);
    for (std::size_t k = 1; k < detectedAt.size(); ++k) EXPECT_EQ(detectedAt[k] - detectedAt[k - 1], 200) << k;
    for (int d : delays) EXPECT_EQ(d, 72);
    // Beats after learning: (6000 - 1600) / 200 minus the ones still inside the delay.
    EXPECT_GE(detectedAt.size(), 20u);
    // The complex found lies on its beat (within the filters' smearing).
    for (std::size_t k = 0; k < detectedAt.size(); ++k) {
        const int complexAt = detectedAt[k] - delays[k];
        const int beatPhase = ((complexAt - 50) % 200 + 200) % 200;
        EXPECT_TRUE(beatPhase < 40 || beatPhase > 180) << complexAt;
    }
}

TEST(QrsDetector, TwoPeaksCloserThanThePreBlankingGiveOneDetection) {
    std::vector<int> x = BeatTrain(200 * 30, 200);
    const std::vector<int> echo = BeatTrain(200 * 30, 200, 450, 50 + 30);  // a larger one 150 ms later
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += echo[i];
    dsp::QrsDetector det;
    const auto at = DetectionSamples(det, x);
    ASSERT_GE(at.size(), 15u);
    for (std::size_t k = 1; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], 200);
}

TEST(QrsDetector, BaselineShiftCheckWantsBothExcursionsClose) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> values;  // (position in the window, value)
        int expected;
    } cases[] = {
        {"biphasic, 10 apart", {{5, 400}, {15, -300}}, 0},
        {"rise only", {{5, 400}}, 1},
        {"fall under an eighth of the rise", {{5, 400}, {15, -40}}, 1},
        {"extremes 30 apart", {{5, 400}, {35, -300}}, 1},
        {"extremes 29 apart", {{5, 400}, {34, -300}}, 0},
    };
    for (const auto& c : cases) {
        std::vector<int> history(dsp::QrsDetector::kHistoryLength, 0);
        const int start = 80;  // the window wraps past the end of the history
        for (auto [at, v] : c.values) history[(start + at) % history.size()] = v;
        int maxder = 0;
        EXPECT_EQ(dsp::QrsDetector::BLSCheck(history.data(), start, maxder), c.expected) << c.what;
        EXPECT_EQ(maxder, 400) << c.what;
    }
}

TEST(QrsDetector, ThresholdAndMeanUseTruncatingIntegerArithmetic) {
    EXPECT_EQ(dsp::QrsDetector::thresh(100, 20), 20 + 25);
    EXPECT_EQ(dsp::QrsDetector::thresh(7, 0), 2);
    const int v[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    EXPECT_EQ(dsp::QrsDetector::mean(v, 8), 4);
}

// A 500 Hz lead I in live units (0.5 µV) with one beat per period.
std::vector<int> LiveLeadI(int seconds, double bpm) {
    const int n = seconds * 500;
    std::vector<int> x(n, 0);
    const double period = 500 * 60.0 / bpm;
    for (double beat = 100; beat + 30 < n; beat += period)
        for (int i = -25; i <= 25; ++i) x[static_cast<int>(beat) + i] = static_cast<int>(2400 * std::exp(-i * i / 60.0));
    return x;
}

TEST(LiveHeartRate, DecimatesTwoOfFiveAndGivesTheRateOfASteadyRhythm) {
    for (double bpm : {50.0, 60.0, 75.0, 120.0, 150.0}) {
        dsp::LiveHeartRate hr;
        hr.Reset();
        int updates = 0;
        for (int v : LiveLeadI(30, bpm)) updates += hr.Step(v);
        EXPECT_GE(updates, 10) << bpm;
        EXPECT_NEAR(hr.Rate(), bpm, 1.0) << bpm;
    }
}

TEST(LiveHeartRate, FirstRateCountsFromTheStartOfTheTransmission) {
    dsp::LiveHeartRate hr;
    hr.Reset();
    const auto x = LiveLeadI(20, 60);
    int first = 0;
    for (int v : x)
        if (hr.Step(v)) {
            first = hr.Rate();
            break;
        }
    // More than eight seconds fed before the first detection: a rate under 8 per minute.
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 8);
    EXPECT_FALSE(dsp::ShowsHeartRateNumber(0));
    EXPECT_TRUE(dsp::ShowsHeartRateNumber(1));
    EXPECT_TRUE(dsp::ShowsHeartRateNumber(299));
    EXPECT_FALSE(dsp::ShowsHeartRateNumber(300));
}

}  // namespace
