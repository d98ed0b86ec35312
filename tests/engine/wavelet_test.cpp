// The wavelet transform the wave boundaries are read on: centred (no delay
// to undo), boundaries at the corners of piecewise-linear waves, and the
// search stopping where a neighbouring wave begins.

#include "engine/wavelet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

using namespace hes::detail;

namespace {

// Zero, then a straight rise over [from, apex], a fall over [apex, to], zero.
std::vector<double> Triangle(int from, int apex, int to, double height, int n = 500) {
    std::vector<double> x(std::size_t(n), 0.0);
    for (int i = from; i <= to; ++i)
        x[std::size_t(i)] = i <= apex ? height * (i - from) / (apex - from) : height * (to - i) / (to - apex);
    return x;
}

}  // namespace

TEST(Wavelet, CentredOnASymmetricWaveAtEveryScale) {
    std::vector<double> x(500);
    for (int i = 0; i < 500; ++i) x[std::size_t(i)] = 300 * std::exp(-0.5 * std::pow((i - 250) / 30.0, 2));
    for (int k = 1; k <= kWaveletScales; ++k) {
        SCOPED_TRACE("scale 2^" + std::to_string(k));
        const auto w = WaveletScale(x, k);
        EXPECT_NEAR(w[250], 0.0, 1e-9);
        for (int d = 1; d < 120; ++d) EXPECT_NEAR(w[std::size_t(250 + d)], -w[std::size_t(250 - d)], 1e-9) << d;
        const int up = StrongestMaximum(w, 100, 250, 1), down = StrongestMaximum(w, 250, 400, -1);
        ASSERT_GE(up, 0);
        ASSERT_GE(down, 0);
        EXPECT_LT(up, 250);
        EXPECT_GT(down, 250);
        EXPECT_EQ(up + down, 500);
    }
}

TEST(Wavelet, BoundariesAtTheCornersOfAWave) {
    // Half the slope is left where the smoothing straddles a corner.
    const auto x = Triangle(120, 200, 320, 200);
    for (int k : {3, 4, 5}) {
        SCOPED_TRACE("scale 2^" + std::to_string(k));
        const auto w = WaveletScale(x, k);
        const int up = StrongestMaximum(w, 60, 200, 1), down = StrongestMaximum(w, 200, 400, -1);
        EXPECT_LE(std::abs(WaveletStart(w, up, 0.5, 0) - 120), 1);
        EXPECT_LE(std::abs(WaveletEnd(w, down, 0.5, 499) - 320), 1);
        // A lower share reaches further out, a higher one stays inside.
        EXPECT_LT(WaveletStart(w, up, 0.1, 0), 120);
        EXPECT_GT(WaveletEnd(w, down, 0.1, 499), 320);
        EXPECT_GT(WaveletEnd(w, down, 0.9, 499), down);
        EXPECT_LT(WaveletEnd(w, down, 0.9, 499), 320);
        // Never past the limit given.
        EXPECT_EQ(WaveletEnd(w, down, 0.01, 300), 300);
    }
}

TEST(Wavelet, EndStopsWhereANeighbouringWaveBegins) {
    // A fall, a short pause, then a second, slower fall: the slope's modulus
    // dips in the pause, and the end is sought no further.
    std::vector<double> x(500, 0.0);
    for (int i = 0; i < 500; ++i)
        x[std::size_t(i)] = i < 200 ? 300 : i < 250 ? 300 - 4.0 * (i - 200) : i < 266 ? 100 : i < 366 ? 100 - (i - 266) : 0;
    const auto w = WaveletScale(x, 3);
    const int down = StrongestMaximum(w, 200, 250, -1);
    const int end = WaveletEnd(w, down, 0.05, 499);
    EXPECT_GE(end, 250);
    EXPECT_LE(end, 266);
}

TEST(Wavelet, WindowedTransformIsTheFullOneInsideItsWindow) {
    // Near the ends too, where the edge values extend the signal.
    const auto x = Triangle(40, 90, 200, 500);
    for (int k = 1; k <= kWaveletScales; ++k) {
        SCOPED_TRACE("scale 2^" + std::to_string(k));
        const auto full = WaveletScale(x, k);
        for (auto [from, to] : {std::pair{0, 499}, std::pair{30, 120}, std::pair{-20, 10}, std::pair{480, 600}}) {
            const auto part = WaveletScale(x, k, from, to);
            ASSERT_EQ(part.size(), full.size());
            for (int i = 0; i < 500; ++i)
                EXPECT_EQ(part[std::size_t(i)], i >= from && i <= to ? full[std::size_t(i)] : 0.0) << i;
        }
    }
}
