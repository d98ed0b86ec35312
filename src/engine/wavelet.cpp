// The quadratic spline dyadic wavelet transform and boundary search on it.

#include "engine/wavelet.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace hes::detail {

namespace {

// Low-pass h = [1 3 3 1] / 8 and high-pass g = 2 [1 −1] of the quadratic
// spline wavelet; scale 2^k is h, h↑2, …, h↑2^(k−2) followed by g↑2^(k−1)
// (each filter with 2^j − 1 zeros between its taps). Their product is even
// in length, half a sample off centre; a last [1 1] / 2 centres it.
std::vector<double> EquivalentFilter(int k) {
    std::vector<double> f = {1.0};
    auto convolveUp = [&f](const std::vector<double>& taps, int step) {
        std::vector<double> out(f.size() + (taps.size() - 1) * static_cast<std::size_t>(step), 0.0);
        for (std::size_t i = 0; i < f.size(); ++i)
            for (std::size_t t = 0; t < taps.size(); ++t) out[i + t * static_cast<std::size_t>(step)] += f[i] * taps[t];
        f = std::move(out);
    };
    for (int j = 0; j + 1 < k; ++j) convolveUp({0.125, 0.375, 0.375, 0.125}, 1 << j);
    convolveUp({2.0, -2.0}, 1 << (k - 1));
    convolveUp({0.5, 0.5}, 1);
    return f;
}

const std::vector<double>& Filter(int k) {
    static const std::array<std::vector<double>, kWaveletScales> filters = [] {
        std::array<std::vector<double>, kWaveletScales> fs;
        for (int s = 1; s <= kWaveletScales; ++s) fs[std::size_t(s - 1)] = EquivalentFilter(s);
        return fs;
    }();
    return filters[std::size_t(std::clamp(k, 1, kWaveletScales) - 1)];
}

}  // namespace

std::vector<double> WaveletScale(const std::vector<double>& x, int k) {
    return WaveletScale(x, k, 0, static_cast<int>(x.size()) - 1);
}

std::vector<double> WaveletScale(const std::vector<double>& x, int k, int from, int to) {
    const std::vector<double>& f = Filter(k);
    const int n = static_cast<int>(x.size()), len = static_cast<int>(f.size()), c = (len - 1) / 2;
    std::vector<double> w(x.size(), 0.0);
    if (n == 0) return w;
    // w[i] = Σ f[t] x[i + c − t]: a rising signal gives a positive transform;
    // the ends are extended by their edge values.
    for (int i = std::max(from, 0); i <= std::min(to, n - 1); ++i) {
        double s = 0;
        for (int t = 0; t < len; ++t) s += f[std::size_t(t)] * x[std::size_t(std::clamp(i + c - t, 0, n - 1))];
        w[std::size_t(i)] = s;
    }
    return w;
}

namespace {
// How much the modulus must rise again to count as a neighbouring wave: a
// straight stretch of a wave has a flat modulus, which rounding ripples.
constexpr double kRiseAgain = 1e-6;
}  // namespace

int WaveletEnd(const std::vector<double>& w, int m, double share, int to) {
    const int last = std::min(to, static_cast<int>(w.size()) - 1);
    const double th = share * std::abs(w[std::size_t(m)]), rise = kRiseAgain * std::abs(w[std::size_t(m)]);
    int i = m;
    while (i < last) {
        const double here = std::abs(w[std::size_t(i)]), next = std::abs(w[std::size_t(i + 1)]);
        if (here <= th || (i > m && next > here + rise)) break;
        ++i;
    }
    return i;
}

int WaveletStart(const std::vector<double>& w, int m, double share, int from) {
    const int first = std::max(from, 0);
    const double th = share * std::abs(w[std::size_t(m)]), rise = kRiseAgain * std::abs(w[std::size_t(m)]);
    int i = m;
    while (i > first) {
        const double here = std::abs(w[std::size_t(i)]), prev = std::abs(w[std::size_t(i - 1)]);
        if (here <= th || (i < m && prev > here + rise)) break;
        --i;
    }
    return i;
}

int StrongestMaximum(const std::vector<double>& w, int from, int to, int sign) {
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(w.size()) - 1);
    int best = -1;
    for (int i = from; i <= to; ++i)
        if (sign * w[std::size_t(i)] > 0 && (best < 0 || sign * w[std::size_t(i)] > sign * w[std::size_t(best)])) best = i;
    return best;
}

}  // namespace hes::detail
