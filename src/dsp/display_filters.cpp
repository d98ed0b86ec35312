#include "dsp/display_filters.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// x - (moving average of length m applied twice), both centred, with the
// edge samples repeated outwards.
void IsolineFilter(std::vector<float>& x, int m)
{
    const std::ptrdiff_t n = std::ptrdiff_t(x.size());
    if (n == 0 || m <= 1)
        return;
    const std::ptrdiff_t h = m / 2;
    std::vector<float> a(x.size()), b(x.size());
    auto movingAverage = [n, h, m](const std::vector<float>& in, std::vector<float>& out) {
        auto at = [&](std::ptrdiff_t i) { return double(in[std::size_t(std::clamp<std::ptrdiff_t>(i, 0, n - 1))]); };
        double sum = 0;
        for (std::ptrdiff_t k = -h; k <= h; ++k)
            sum += at(k);
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            out[std::size_t(i)] = float(sum / m);
            sum += at(i + h + 1) - at(i - h);
        }
    };
    movingAverage(x, a);
    movingAverage(a, b);
    for (std::ptrdiff_t i = 0; i < n; ++i)
        x[std::size_t(i)] -= b[std::size_t(i)];
}

} // namespace

namespace {

FilterBands BandsOf(const online_sig_filters& s)
{
    FilterBands b;
    if (s.nIsolineFilter == 5 || s.nIsolineFilter == 12 || s.nIsolineFilter == 25)
        b.highPassHz = s.nIsolineFilter / 100.0;
    if (s.nLowPassFilter == 25 || s.nLowPassFilter == 35 || s.nLowPassFilter == 150)
        b.lowPassHz = s.nLowPassFilter;
    if (s.nMainsFilter == 50 || s.nMainsFilter == 60)
        b.mainsHz = s.nMainsFilter;
    return b;
}

} // namespace

DisplayFilter::DisplayFilter(const online_sig_filters& s, int rate) : DisplayFilter(BandsOf(s), rate) {}

DisplayFilter::DisplayFilter(const FilterBands& s, int rate) : m_rate(rate > 0 ? rate : 500)
{
    // Isoline: 1 - (triangular kernel) reaches -3 dB where a moving average
    // of length m is at 0.541, i.e. m = 0.573 * rate / cut-off.
    if (s.highPassHz > 0 && s.highPassHz < m_rate / 2.0)
        m_hpLen = int(std::lround(0.573 * m_rate / s.highPassHz)) | 1;
    // Low-pass: Hamming-windowed sinc, about 3.3 / transition width long.
    if (s.lowPassHz > 0 && s.lowPassHz < m_rate / 2.0) {
        const double fc = s.lowPassHz;
        const double width = std::max(fc * 0.4, 5.0);
        const int taps = int(std::ceil(3.3 * m_rate / width)) | 1;
        const int mid = taps / 2;
        m_lowPass.resize(std::size_t(taps));
        double sum = 0;
        for (int i = 0; i < taps; ++i) {
            const double t = i - mid;
            const double sinc = t == 0 ? 2 * fc / m_rate : std::sin(2 * kPi * fc * t / m_rate) / (kPi * t);
            const double w = 0.54 - 0.46 * std::cos(2 * kPi * i / (taps - 1));
            m_lowPass[std::size_t(i)] = float(sinc * w);
            sum += sinc * w;
        }
        for (auto& c : m_lowPass)
            c = float(c / sum);
    }
    // Mains: a notch biquad (Q 10) run forward and backward.
    if (s.mainsHz > 0 && s.mainsHz < m_rate / 2) {
        const double w0 = 2 * kPi * s.mainsHz / m_rate;
        const double alpha = std::sin(w0) / (2 * 10.0);
        const double a0 = 1 + alpha;
        m_b0 = 1 / a0;
        m_b1 = -2 * std::cos(w0) / a0;
        m_b2 = 1 / a0;
        m_a1 = -2 * std::cos(w0) / a0;
        m_a2 = (1 - alpha) / a0;
        m_notch = true;
        // The transient of a start mid-recording decays by the pole radius
        // per sample; wait until it is below a millionth.
        const double r = std::sqrt(m_a2);
        m_notchSettle = int(std::ceil(std::log(1e-6) / std::log(r)));
    }
    const int lpHalf = int(m_lowPass.size() / 2);
    m_margin = lpHalf + m_notchSettle + (m_hpLen > 0 ? m_hpLen - 1 : 0);
}

void DisplayFilter::Apply(std::vector<float>& x, std::size_t from, std::size_t count) const
{
    if (x.empty())
        return;
    if (m_hpLen > 0)
        IsolineFilter(x, m_hpLen);
    if (m_notch) {
        auto pass = [this](float* p, std::ptrdiff_t n, std::ptrdiff_t step) {
            // Start in the steady state of a constant input equal to the first sample.
            const double c = p[0];
            double z2 = (m_b2 - m_a2) * c;
            double z1 = (m_b1 - m_a1) * c + z2;
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const double in = p[i * step];
                const double y = m_b0 * in + z1;
                z1 = m_b1 * in - m_a1 * y + z2;
                z2 = m_b2 * in - m_a2 * y;
                p[i * step] = float(y);
            }
        };
        const std::ptrdiff_t n = std::ptrdiff_t(x.size());
        pass(x.data(), n, 1);
        pass(x.data() + n - 1, n, -1);
    }
    if (!m_lowPass.empty()) {
        const std::ptrdiff_t n = std::ptrdiff_t(x.size());
        const std::ptrdiff_t half = std::ptrdiff_t(m_lowPass.size() / 2);
        const std::ptrdiff_t lo = std::ptrdiff_t(std::min(from, x.size()));
        const std::ptrdiff_t hi = std::ptrdiff_t(std::min(from + count, x.size()));
        std::vector<float> out(std::size_t(hi - lo));
        for (std::ptrdiff_t i = lo; i < hi; ++i) {
            double acc = 0;
            if (i - half >= 0 && i + half < n) {
                const float* p = x.data() + (i - half);
                for (std::size_t k = 0; k < m_lowPass.size(); ++k)
                    acc += double(m_lowPass[k] * p[k]);
            } else {
                for (std::ptrdiff_t k = -half; k <= half; ++k)
                    acc += double(m_lowPass[std::size_t(k + half)]) * x[std::size_t(std::clamp<std::ptrdiff_t>(i + k, 0, n - 1))];
            }
            out[std::size_t(i - lo)] = float(acc);
        }
        std::copy(out.begin(), out.end(), x.begin() + lo);
    }
}
