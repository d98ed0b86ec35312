#include "dsp/display_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 500;

// Gain of a filter at one frequency: the amplitude of a 40 s sine after
// filtering, measured over its middle 20 s (away from the ends).
double Gain(const FilterBands& bands, double hz)
{
    const std::size_t n = 40 * kRate;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = float(1000 * std::sin(2 * kPi * hz * double(i) / kRate));
    DisplayFilter(bands, kRate).Apply(x, 0, n);
    float peak = 0;
    for (std::size_t i = n / 4; i < 3 * n / 4; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak / 1000.0;
}

TEST(DisplayFilter, PassesAndStopsWhereItsCornersSay)
{
    struct Case {
        FilterBands bands;
        double hz;
        double lo, hi; // expected gain range
    } cases[] = {
        {{0.5, 0, 0}, 0.05, 0.0, 0.05},   // baseline wander removed
        {{0.5, 0, 0}, 0.5, 0.6, 0.8},     // -3 dB at the corner
        {{0.5, 0, 0}, 5, 0.95, 1.05},     // ECG band kept
        {{0, 40, 0}, 10, 0.98, 1.02},
        {{0, 40, 0}, 80, 0.0, 0.02},
        {{0, 150, 0}, 60, 0.98, 1.02},
        {{0, 150, 0}, 240, 0.0, 0.02},
        {{0, 0, 50}, 50, 0.0, 0.02},
        {{0, 0, 50}, 40, 0.9, 1.02},
        {{0, 0, 60}, 60, 0.0, 0.02},
        {{0, 0, 60}, 10, 0.98, 1.02},
        {{0.5, 40, 50}, 10, 0.95, 1.05},
        {{0.5, 40, 50}, 50, 0.0, 0.02},
    };
    for (const Case& c : cases) {
        const double g = Gain(c.bands, c.hz);
        EXPECT_GE(g, c.lo) << c.bands.highPassHz << "/" << c.bands.lowPassHz << "/" << c.bands.mainsHz << " at " << c.hz;
        EXPECT_LE(g, c.hi) << c.bands.highPassHz << "/" << c.bands.lowPassHz << "/" << c.bands.mainsHz << " at " << c.hz;
    }
}

TEST(DisplayFilter, RecorderSettingsMapToTheirCorners)
{
    // 0.25 Hz isoline, 35 Hz low-pass, 60 Hz notch; an unknown value is off.
    EXPECT_LT(Gain(FilterBands{0.25, 35, 60}, 60), 0.02);
    std::vector<float> a(20 * kRate), b;
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = float(300 * std::sin(0.3 * double(i)) + 0.5 * double(i));
    b = a;
    DisplayFilter(online_sig_filters{25, 35, 60}, kRate).Apply(a, 0, a.size());
    DisplayFilter(FilterBands{0.25, 35, 60}, kRate).Apply(b, 0, b.size());
    EXPECT_EQ(a, b);
    const DisplayFilter off(online_sig_filters{7, 40, 55}, kRate);
    EXPECT_FALSE(off.Active());
}

TEST(DisplayFilter, QrsKeepsItsPlaceAndShape)
{
    // A QRS-like biphasic complex on a drifting baseline with mains hum:
    // filtered, its peak stays on the same sample and its halves stay mirror
    // images (no phase shift).
    const int n = 10 * kRate, at = 5 * kRate;
    std::vector<float> x(static_cast<std::size_t>(n));
    auto qrs = [](double t) { return 1500 * std::exp(-t * t / (2 * 0.012 * 0.012)); };
    for (int i = 0; i < n; ++i) {
        const double t = double(i - at) / kRate;
        x[std::size_t(i)] = float(qrs(t) + 400 * std::sin(2 * kPi * 0.2 * i / kRate) +
                                  100 * std::sin(2 * kPi * 50.0 * i / kRate));
    }
    DisplayFilter(FilterBands{0.5, 40, 50}, kRate).Apply(x, 0, x.size());
    const auto peak = std::max_element(x.begin() + at - 100, x.begin() + at + 100);
    EXPECT_EQ(int(peak - x.begin()), at);
    for (int k = 1; k <= 20; ++k)
        EXPECT_NEAR(x[std::size_t(at - k)], x[std::size_t(at + k)], 15.0) << k;
    EXPECT_GT(*peak, 1000.0f); // a 40 Hz low-pass keeps most of a 12 ms wide wave
}

} // namespace
