// Global fiducials on the representative beats and the per-lead measurements.

#include "engine/beat_delineation.h"
#include "engine/internal.h"
#include "engine/wavelet.h"

#include <algorithm>
#include <cmath>

namespace hes::detail {

namespace {

constexpr int R = kRepSamples;
constexpr std::array<int, kLeads> kIndependent = {kI, kII, kV1, kV2, kV3, kV4, kV5, kV6};
constexpr double kPi = 3.14159265358979323846;

inline int ClampR(int i) { return std::clamp(i, 0, R - 1); }

// QRS limits: the activity level of the spatial velocity above the
// isoelectric level (µV per 2 ms sample; at least kQrsNoiseFactor times the
// spread of the quiet stretch in a noisy record), the bridges over quiet gaps inside
// the complex, the walk to the foot of the slope (at most kQrsFootMax ms,
// staying kQrsFootFloor above the isoelectric level), and the windows where
// the PR and ST segments' quiet level is taken (ms from the alignment point).
constexpr double kQrsActivity = 16, kQrsNoiseFactor = 4;
constexpr double kQrsBridgeOn = 8, kQrsBridgeOff = 12;
constexpr double kQrsFootMax = 24, kQrsFootFloor = 3;
constexpr double kQrsPrFrom = 140, kQrsPrTo = 30, kQrsStFrom = 50, kQrsStTo = 220, kQrsQuietLen = 16;
constexpr double kQrsSearchAfter = 160;  // the latest QRS end searched, after the alignment point
// Lead-by-lead vote on the QRS limits: a lead is active while its own slope
// stands the tuned lead slope (µV per 2 ms sample) above its PR or ST level; the
// onset may move at most the tuned window before the spatial onset and the
// offset at most the tuned window after the spatial offset.
// T end, lead by lead: leads with a T wave of at least a given amplitude
// (80 µV), the trapezium's reference a span after the steepest descent
// (160 ms; both FiducialTuning), and the rank of the end taken from the latest (5: the fifth-latest, as outlying late ends in one or two leads are common).
constexpr double kTLowVoltageFloor = 25;  // µV, the smallest T whose end is sought
constexpr int kTMedianBelow = 7;  // the rank: FiducialTuning
constexpr double kPTrapeziumSpan = 80;  // ms before the P's half-height point
// P limits: the share of the P's height where the trapezium starts, before and
// after its peak, and how far before the peak the base of its upstroke is sought.
constexpr double kPLeftBase = 120;  // the shares: FiducialTuning
constexpr double kPIrregularConsistency = 0.8, kPIrregularAmplitude = 40;  // share of beats, µV
constexpr double kPAfterT = 60;        // ms: the P starts no sooner after the T end of the shorter intervals
constexpr double kAtrialSpikeCurvature = 100;  // µV against the mean 8 ms either side (a P has 5-30)
// P onset on the spatial velocity: each lead smoothed over kPSmooth ms; the
// onset where the velocity falls below kPShare of its peak (within
// kPVelocityAround ms of the P's peak) above the quiet level before the wave
// (kPQuietLen ms, kPNoiseFactor times its spread at least), quiet dips inside
// the wave up to kPBridge ms bridged; the walk starts at the steepest point
// within kPSide ms before the peak.
constexpr double kPSmooth = 20, kPVelocityAround = 80, kPQuietLen = 16, kPShare = 0.2, kPNoiseFactor = 3, kPBridge = 40,
                 kPSide = 60, kPBridgeOff = 20;
constexpr double kPBiphasicPart = 25;  // µV, each part of a P biphasic in V1
constexpr int kPWaveletScale = 5;       // 2^5 at 500 Hz: the P's slopes, not its noise
// The P onset lead by lead: a lead shows the P when its steepest P slope
// reaches this share of the steepest lead's (the others' P is too flat to
// place a start on).
constexpr double kPVoteLead = 0.25;
// The P onset beat by beat: a beat's P peak is sought this far (ms) around
// the representative beats' one, and must stand as high above its base as a
// P wave must on the representative beats (µV), else the beat gives no onset.
constexpr double kPBeatPeakReach = 20, kPBeatMinHeight = 25;
// QRS limits lead by lead on the wavelet transform (the scale: FiducialTuning;
// the complex's slopes, above the P's and T's): the outermost modulus maxima
// counted are those above these shares of the lead's largest, searched this
// far outside the spatial limits (ms).
constexpr double kQrsWaveletFirst = 0.06, kQrsWaveletLast = 0.09, kQrsWaveletReach = 20;



std::vector<double> Smooth(const std::vector<double>& x, int len) {
    std::vector<double> out(x.size());
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
        double s = 0;
        int c = 0;
        for (int k = i - len / 2; k <= i + len / 2; ++k)
            if (k >= 0 && k < n) s += x[k], ++c;
        out[i] = s / c;
    }
    return out;
}

// Vector magnitude of the slopes of the eight recorded leads (µV per sample).
std::vector<double> SpatialVelocity(const EngineAnalysis& a) {
    std::vector<double> sv(R, 0.0);
    for (int i = 1; i < R - 1; ++i) {
        double s = 0;
        for (int l : kIndependent) {
            double d = (a.rep[l][i + 1] - a.rep[l][i - 1]) / 2;
            s += d * d;
        }
        sv[i] = std::sqrt(s);
    }
    sv[0] = sv[1];
    sv[R - 1] = sv[R - 2];
    return Smooth(sv, 3);
}

// The first principal direction of the eight leads over [from, to]; the
// returned projection is oriented so that its largest excursion is positive.
std::vector<double> PrincipalProjection(const EngineAnalysis& a, int from, int to, std::array<double, kLeads>* dirOut = nullptr) {
    from = ClampR(from);
    to = ClampR(to);
    double cov[kLeads][kLeads] = {};
    std::array<double, kLeads> mean{};
    int n = to - from + 1;
    for (int j = 0; j < kLeads; ++j) {
        for (int i = from; i <= to; ++i) mean[j] += a.rep[kIndependent[j]][i];
        mean[j] /= std::max(1, n);
    }
    for (int i = from; i <= to; ++i)
        for (int j = 0; j < kLeads; ++j)
            for (int k = 0; k < kLeads; ++k)
                cov[j][k] += (a.rep[kIndependent[j]][i] - mean[j]) * (a.rep[kIndependent[k]][i] - mean[k]);
    std::array<double, kLeads> v;
    v.fill(1.0 / std::sqrt(double(kLeads)));
    for (int it = 0; it < 30; ++it) {
        std::array<double, kLeads> w{};
        for (int j = 0; j < kLeads; ++j)
            for (int k = 0; k < kLeads; ++k) w[j] += cov[j][k] * v[k];
        double nn = 0;
        for (double x : w) nn += x * x;
        nn = std::sqrt(nn);
        if (nn <= 0) break;
        for (int j = 0; j < kLeads; ++j) v[j] = w[j] / nn;
    }
    std::vector<double> p(R, 0.0);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < kLeads; ++j) p[i] += v[j] * a.rep[kIndependent[j]][i];
    // Orientation: the extreme within the window, measured from its ends.
    double base = 0.5 * (p[from] + p[to]);
    double hi = -1e18, lo = 1e18;
    for (int i = from; i <= to; ++i) hi = std::max(hi, p[i] - base), lo = std::min(lo, p[i] - base);
    if (-lo > hi) {
        for (double& x : p) x = -x;
        for (double& x : v) x = -x;
    }
    if (dirOut) *dirOut = v;
    return p;
}

// End of a descending wave: the point that maximises the trapezium between
// the steepest descent xm and a later reference xr.
int TrapeziumEnd(const std::vector<double>& s, int xm, int xr) {
    int best = xm;
    double bestA = -1e18;
    for (int t = xm; t <= xr; ++t) {
        double area = (s[xm] - s[t]) * (2.0 * xr - t - xm);
        if (area > bestA) bestA = area, best = t;
    }
    return best;
}
// End of a descending wave by the area indicator: the point k in xm…xr that
// maximises the area between the wave over the window before k and the
// level at k (Zhang et al., IEEE Trans Biomed Eng 2006;53:2544–52).
int AreaEnd(const std::vector<double>& s, int xm, int xr, int window) {
    std::vector<double> sum(s.size() + 1, 0.0);
    for (std::size_t i = 0; i < s.size(); ++i) sum[i + 1] = sum[i] + s[i];
    int best = xm;
    double bestA = -1e18;
    for (int k = xm; k <= xr; ++k) {
        const int from = std::max(0, k - window);
        const double area = (sum[std::size_t(k) + 1] - sum[std::size_t(from)]) - (k - from + 1) * s[std::size_t(k)];
        if (area > bestA) bestA = area, best = k;
    }
    return best;
}
// The point after the steepest descent xm where the descent has slowed to
// `share` of its steepest (s upright), up to xr: a later start for the
// trapezium, past the fast part of a T that ends in a long, slow tail.
int SlowedDescent(const std::vector<double>& s, int xm, int xr, double share) {
    const int n = static_cast<int>(s.size());
    auto slope = [&](int i) { return s[std::size_t(std::clamp(i + 1, 0, n - 1))] - s[std::size_t(std::clamp(i - 1, 0, n - 1))]; };
    const double steepest = slope(xm);
    for (int i = xm; i < xr; ++i)
        if (slope(i) > share * steepest) return i;
    return xm;
}
// The T end by the threshold method (s upright, its peak at ext, steepest
// descent at xm): the level after the T is the mean of the flattest 40 ms
// between the trapezium's end `after` and `to` (before the next P); the T
// ends where it has come back to within `share` of its height above that
// level. -1 when there is no room for the level or the wave never returns.
int LevelEnd(const std::vector<double>& s, int ext, int xm, int after, int to, double share) {
    const int w = Ms(40);
    if (to - after < w) return -1;
    double best = 1e18, level = 0;
    for (int i = after; i + w <= to; ++i) {
        const auto [lo, hi] = std::minmax_element(s.begin() + i, s.begin() + i + w);
        if (*hi - *lo < best) {
            best = *hi - *lo;
            double sum = 0;
            for (int k = i; k < i + w; ++k) sum += s[std::size_t(k)];
            level = sum / w;
        }
    }
    const double height = s[std::size_t(ext)] - level;
    if (height <= 0) return -1;
    for (int i = xm; i <= to; ++i)
        if (s[std::size_t(i)] - level <= share * height) return i;
    return -1;
}
// The rank from the latest of n lead ends that a share of the leads gives.
int SharedRank(int n, double share) { return std::clamp(static_cast<int>(std::lround(share * n)), 1, std::max(1, n)); }
// Of the sorted lead ends, the latest that at least `leads` other ends
// precede within `window` samples; -1 when none is.
int ConfirmedLatestEnd(const std::vector<int>& sorted, int window, int leads) {
    for (int k = static_cast<int>(sorted.size()) - 1; k >= leads; --k)
        if (sorted[std::size_t(k)] - sorted[std::size_t(k - leads)] <= window) return sorted[std::size_t(k)];
    return -1;
}

// Start of a rising wave: mirrored, with the reference xr before it.
int TrapeziumStart(const std::vector<double>& s, int xm, int xr) {
    int best = xm;
    double bestA = -1e18;
    for (int t = xr; t <= xm; ++t) {
        double area = (s[xm] - s[t]) * (t + xm - 2.0 * xr);
        if (area > bestA) bestA = area, best = t;
    }
    return best;
}



// Mean and spread of the spatial velocity over its quietest window of `len`
// samples within [from, to]: the isoelectric level and its noise.
void QuietLevel(const std::vector<double>& sv, int from, int to, int len, double& level, double& noise) {
    from = ClampR(from);
    to = ClampR(to);
    level = 1e18;
    noise = 0;
    for (int i = from; i + len - 1 <= to; ++i) {
        double s = 0, s2 = 0;
        for (int k = 0; k < len; ++k) s += sv[i + k], s2 += sv[i + k] * sv[i + k];
        double m = s / len;
        if (m < level) level = m, noise = std::sqrt(std::max(0.0, s2 / len - m * m));
    }
    if (level > 1e17) level = 0;
}

// QRS onset and offset on the spatial velocity of the eight recorded leads of
// the representative beats. The complex spans the samples whose velocity
// stands more than kQrsActivity above the isoelectric level, that level being
// the quietest stretch of the PR segment (onset) or the ST segment (offset);
// quiet gaps inside the complex (at R and S peaks) shorter than the bridges
// do not end it, so that a slurred terminal S or R' still counts. From the
// crossing the limit moves outwards while the velocity keeps falling, to the
// foot of the slope. A fixed activity level, rather than a fraction of the
// peak, keeps a small slurred end of a large complex inside it, as a reader
// sees it at the usual gain.
bool GlobalQrsLimits(const EngineAnalysis& a, const std::vector<double>& sv, int& on, int& off) {
    const int F = a.alignAt;
    double isoOn, noiseOn, isoOff, noiseOff;
    QuietLevel(sv, F - Ms(kQrsPrFrom), F - Ms(kQrsPrTo), Ms(kQrsQuietLen), isoOn, noiseOn);
    QuietLevel(sv, F + Ms(kQrsStFrom), F + Ms(kQrsStTo), Ms(kQrsQuietLen), isoOff, noiseOff);
    const double thOn = isoOn + std::max(kQrsActivity, kQrsNoiseFactor * noiseOn);
    const double thOff = isoOff + std::max(kQrsActivity, kQrsNoiseFactor * noiseOff);
    const int gapOn = Ms(kQrsBridgeOn), gapOff = Ms(kQrsBridgeOff);
    // Onset: back from the alignment point while the velocity, or any sample
    // within the bridge before, is above the threshold.
    int i = F;
    while (i > F - Ms(150)) {
        bool active = false;
        for (int k = 1; k <= gapOn + 1 && !active; ++k) active = sv[ClampR(i - k)] > thOn;
        if (!active) break;
        --i;
    }
    int j = F;
    while (j < F + Ms(kQrsSearchAfter)) {
        bool active = false;
        for (int k = 1; k <= gapOff + 1 && !active; ++k) active = sv[ClampR(j + k)] > thOff;
        if (!active) break;
        ++j;
    }
    // To the foot of the slope, but not into the noise of the baseline.
    const int lim = Ms(kQrsFootMax);
    for (int k = 0; k < lim && i > 1 && sv[i - 1] < sv[i] && sv[i - 1] > isoOn + kQrsFootFloor; ++k) --i;
    for (int k = 0; k < lim && j < R - 2 && sv[j + 1] < sv[j] && sv[j + 1] > isoOff + kQrsFootFloor; ++k) ++j;
    on = i;
    off = j;
    return off - on >= Ms(30);
}

// Absolute slope of one lead (µV per sample) over three samples.
std::vector<double> LeadSlope(const std::vector<double>& x) {
    std::vector<double> d(R, 0.0);
    for (int i = 1; i < R - 1; ++i) d[i] = std::abs(x[i + 1] - x[i - 1]) / 2;
    d[0] = d[1];
    d[R - 1] = d[R - 2];
    return Smooth(d, 3);
}

// Whether a lead's slope at i is the lowest from kValleyBefore before to kValleyAfter
// after it: past the QRS the slope falls, and where it rises again for that
// long the ST-T has begun, however high an ST slope keeps it.
constexpr double kValleyBefore = 4, kValleyAfter = 10;
bool SlopeValley(const std::vector<double>& d, int i) {
    for (int k = std::max(0, i - Ms(kValleyBefore)); k <= std::min(R - 1, i + Ms(kValleyAfter)); ++k)
        if (d[std::size_t(k)] < d[std::size_t(i)]) return false;
    return true;
}

// A lead's QRS end moved past the peaks its slope stopped at: at a turn of
// the lead (the direction before the quiet sample reverses after it) whose
// slope climbs back above the level thOff within the bridge, and whose
// rise from there moves the lead by at least the tuned height, the end is
// where that rise falls quiet (never past hi). A wave's peak is inside the
// complex; noise on the ST segment turns too, but travels only a few µV.
int PastQrsTurns(const std::vector<double>& x, const std::vector<double>& d, double thOff, int j, int hi, const FiducialTuning& t) {
    auto direction = [&](int i) { return x[std::size_t(std::min(R - 1, i + 1))] - x[std::size_t(std::max(0, i - 1))]; };
    for (;;) {
        int back = -1;
        for (int k = j + 1; k <= std::min(hi, j + Ms(t.qrsOffsetTurnBridge)) && back < 0; ++k)
            if (d[std::size_t(k)] > thOff) back = k;
        if (back < 0 || direction(j - 1) * direction(back) >= 0) return j;
        int end = back;
        while (end < hi && d[std::size_t(end) + 1] > thOff) ++end;
        if (std::abs(x[std::size_t(end)] - x[std::size_t(j)]) < t.qrsOffsetTurnRise) return j;
        j = end;
    }
}

// Each lead's limit as found and its size, before the limits are calibrated
// (what EngineAnalysis::qrsLeadOnsets and its neighbours report).
struct LeadLimitsSeen {
    std::array<int, kDisplayLeads> limits;
    std::array<double, kDisplayLeads> sizes;
};

bool Calibrates(const std::array<double, kDisplayLeads>& perLead, const std::array<double, 2>& bySize) {
    return bySize[0] != 0 || bySize[1] != 0 || std::any_of(perLead.begin(), perLead.end(), [](double s) { return s != 0; });
}

// Moves each lead's limit (samples; -1, no limit, stays) before the leads
// vote: by the lead's own shift and by a + b·ln(size), the size the lead's
// peak-to-peak over [from, to] (at least 10 µV, so that a flat lead's
// logarithm stays bounded). A lead whose limits run early or late against a
// reader's marks as a rule would otherwise win or lose the rank for that
// reason alone. With ownOnly a lead still at `unmoved`, the limit its
// search started from, keeps it. `seen` gets the limits as found and the
// sizes.
void CalibrateLeadLimits(const EngineAnalysis& a, const std::array<double, kDisplayLeads>& perLead, const std::array<double, 2>& bySize,
                         int from, int to, int unmoved, bool ownOnly, std::array<int, kDisplayLeads>& limits, LeadLimitsSeen* seen) {
    constexpr double kSmallestSize = 10;
    const bool calibrates = Calibrates(perLead, bySize);
    for (int l = 0; l < kDisplayLeads; ++l) {
        const auto& x = a.rep[std::size_t(l)];
        double hi = x[std::size_t(from)], lo = hi;
        for (int i = from; i <= to; ++i) hi = std::max(hi, x[std::size_t(i)]), lo = std::min(lo, x[std::size_t(i)]);
        const double size = std::max(kSmallestSize, hi - lo);
        int& limit = limits[std::size_t(l)];
        if (seen) seen->limits[std::size_t(l)] = limit, seen->sizes[std::size_t(l)] = size;
        if (limit < 0 || !calibrates || (ownOnly && limit == unmoved)) continue;
        const double ms = perLead[std::size_t(l)] + bySize[0] + bySize[1] * std::log(size);
        limit = std::clamp(limit + static_cast<int>(std::lround(ms / kMsPerSample)), 0, R - 1);
    }
}

// The leads that have a limit, as the votes take them.
std::vector<int> PresentLimits(const std::array<int, kDisplayLeads>& byLead) {
    std::vector<int> present;
    for (int v : byLead)
        if (v >= 0) present.push_back(v);
    return present;
}

// The rank-th earliest (or latest) of the leads' limits as the vote counts
// the leads (FiducialTuning::QrsLeadVote); -1 marks a lead without a limit,
// and -1 is returned where fewer than two leads count. With the limb leads
// one vote, only the most extreme of them counts, as they share electrodes.
int GroupVotedLimit(const std::array<int, kDisplayLeads>& byLead, FiducialTuning::QrsLeadVote vote, int rank, bool latest) {
    using Vote = FiducialTuning::QrsLeadVote;
    std::vector<std::pair<int, int>> limits;  // (limit, lead), the most extreme first
    for (int l = 0; l < kDisplayLeads; ++l)
        if (byLead[std::size_t(l)] >= 0 && (vote != Vote::kRecorded || l <= kII || l >= kV1))
            limits.emplace_back(latest ? -byLead[std::size_t(l)] : byLead[std::size_t(l)], l);
    std::sort(limits.begin(), limits.end());
    std::vector<int> counted;
    bool limbCounted = false;
    for (const auto& [limit, lead] : limits) {
        const bool limb = lead <= kaVF;
        if (vote == Vote::kLimbOnce && limb && limbCounted) continue;
        limbCounted = limbCounted || limb;
        counted.push_back(latest ? -limit : limit);
    }
    if (counted.size() < 2) return -1;
    return counted[std::size_t(std::clamp(rank, 1, int(counted.size())) - 1)];
}

// The QRS limits as the twelve leads vote on them, read as a cardiologist
// marks them: lead by lead, the second-earliest start and the second-latest
// end. Each lead's limit is found walking outwards from the spatial limit
// while the lead's own slope stays above its quiet level; a lead already
// quiet there keeps the spatial limit. The spatial velocity sums all leads,
// so a slurred end or a slow start that shows in a few leads only (terminal
// S in V2/V3, initial r in V1) sits below its level; the vote keeps it,
// bounded to a short window around the spatial limits so that one lead's
// ST slope or noise cannot carry the limit far.
void LeadVoteQrsLimits(const EngineAnalysis& a, const FiducialTuning& t, int& on, int& off, LeadLimitsSeen* offsSeen = nullptr) {
    const int F = a.alignAt;
    const int lo = std::max(2, on - Ms(t.qrsVoteOn)), hi = std::min(R - 3, off + Ms(t.qrsVoteOff));
    std::vector<int> ons, offs;
    for (int l = 0; l < kDisplayLeads; ++l) {
        const std::vector<double> d = LeadSlope(a.rep[l]);
        double iso, noise;
        QuietLevel(d, F - Ms(kQrsPrFrom), F - Ms(kQrsPrTo), Ms(kQrsQuietLen), iso, noise);
        const double thOn = iso + std::max(t.qrsLeadSlopeOn, kQrsNoiseFactor * noise);
        QuietLevel(d, F + Ms(kQrsStFrom), F + Ms(kQrsStTo), Ms(kQrsQuietLen), iso, noise);
        double steepest = 0;
        for (int k = on; k <= off && t.qrsOffsetSlopeShare > 0; ++k) steepest = std::max(steepest, d[std::size_t(k)]);
        const double thOff = iso + std::max({t.qrsLeadSlope, kQrsNoiseFactor * noise, t.qrsOffsetSlopeShare * (steepest - iso)});
        int i = on;
        if (d[i] > thOn)
            while (i > lo && d[i - 1] > thOn) --i;
        ons.push_back(i);
        int j = off;
        if (d[j] > thOff)
            while (j < hi && d[j + 1] > thOff && !(t.qrsOffsetValley && j > off && SlopeValley(d, j))) ++j;
        if (t.qrsOffsetTurnBridge > 0) j = PastQrsTurns(a.rep[l], d, thOff, j, hi, t);
        offs.push_back(j);
    }
    std::array<int, kDisplayLeads> onsByLead{}, offsByLead{};  // every lead pushed one of each, in lead order
    std::copy(ons.begin(), ons.end(), onsByLead.begin());
    std::copy(offs.begin(), offs.end(), offsByLead.begin());
    if (offsSeen || Calibrates(t.qrsOffLeadShift, t.qrsOffSizeShift)) {
        CalibrateLeadLimits(a, t.qrsOffLeadShift, t.qrsOffSizeShift, on, off, off, t.qrsOffShiftOwnOnly, offsByLead, offsSeen);
        offs = PresentLimits(offsByLead);
    }
    std::sort(ons.begin(), ons.end());
    std::sort(offs.begin(), offs.end());
    on = ons[1];
    off = offs[offs.size() - std::size_t(std::clamp(t.qrsOffsetRank, 1, int(offs.size())))];
    using Vote = FiducialTuning::QrsLeadVote;
    if (const int g = GroupVotedLimit(onsByLead, t.qrsOnsetLeads, 2, false); t.qrsOnsetLeads != Vote::kTwelve && g >= 0) on = g;
    if (const int g = GroupVotedLimit(offsByLead, t.qrsOffsetLeads, t.qrsOffsetRank, true); t.qrsOffsetLeads != Vote::kTwelve && g >= 0) off = g;
}

// Where the spatial velocity last stands above its activity level before the
// spatial offset: where GlobalQrsLimits' walk to the foot of the slope began.
int SpatialQrsCrossing(const EngineAnalysis& a, const std::vector<double>& sv, int off) {
    const int F = a.alignAt;
    double iso, noise;
    QuietLevel(sv, F + Ms(kQrsStFrom), F + Ms(kQrsStTo), Ms(kQrsQuietLen), iso, noise);
    const double th = iso + std::max(kQrsActivity, kQrsNoiseFactor * noise);
    int cross = off;
    while (cross > F && sv[std::size_t(cross)] <= th) --cross;
    return cross;
}

// The start of the lead vote on the offset: the spatial offset with its walk
// to the foot bounded to the tuned length, from the crossing (with the tuned
// smoothing, the crossing on the smoothed leads' velocity; never later than
// the spatial offset). A lead whose own slope goes on carries the offset
// further in the vote; the falling tail of the sum of eight leads alone,
// which no lead need show, does not.
int BoundedQrsOffsetFoot(const EngineAnalysis& a, const FiducialTuning& t, const std::vector<double>& sv, int off) {
    int cross = SpatialQrsCrossing(a, sv, off);
    if (t.qrsOffsetSmooth > 0) {
        EngineAnalysis smoothed;
        smoothed.alignAt = a.alignAt;
        for (int l : kIndependent) smoothed.rep[std::size_t(l)] = Smooth(a.rep[std::size_t(l)], Ms(t.qrsOffsetSmooth));
        const std::vector<double> svs = SpatialVelocity(smoothed);
        int onS = -1, offS = -1;
        if (GlobalQrsLimits(smoothed, svs, onS, offS)) cross = SpatialQrsCrossing(smoothed, svs, offS);
    }
    return std::min(off, cross + Ms(t.qrsOffsetFootMax));
}

// The lead vote's offset robust to one lead: the mean of the second- and
// third-latest lead ends (from the same starting limits).
int MeanRankQrsOffset(const EngineAnalysis& a, const FiducialTuning& t, int on, int off) {
    FiducialTuning second = t, third = t;
    second.qrsOffsetRank = 2, third.qrsOffsetRank = 3;
    int on2 = on, off2 = off, on3 = on, off3 = off;
    LeadVoteQrsLimits(a, second, on2, off2);
    LeadVoteQrsLimits(a, third, on3, off3);
    return (off2 + off3 + 1) / 2;
}

// The modulus of the eight recorded leads' wavelet transforms at scale 2^k:
// a wave's slope in space, whatever direction it points.
std::vector<double> WaveletModulus(const EngineAnalysis& a, int k) {
    std::vector<double> m(R, 0.0);
    for (int l : kIndependent) {
        const std::vector<double> w = WaveletScale(a.rep[l], k);
        for (int i = 0; i < R; ++i) m[std::size_t(i)] += w[std::size_t(i)] * w[std::size_t(i)];
    }
    for (double& v : m) v = std::sqrt(v);
    return m;
}

// The QRS end in space, for comparison with the lead vote. On the wavelet:
// the modulus of the eight leads' transforms at the QRS scale, whose last
// significant maximum is the complex's last steep slope in any direction,
// ends where it fades to a share of that maximum. On the velocity: where the
// spatial velocity, quiet gaps bridged, falls below a share of its peak above
// the ST level, so that the level scales with the complex. Either moves the
// spatial offset at most the vote's window later, and no earlier than the
// middle of the complex.
int SpatialQrsOffset(const EngineAnalysis& a, const FiducialTuning& t, const std::vector<double>& sv, int on, int off) {
    const int F = a.alignAt, hi = std::min(R - 2, off + Ms(t.qrsVoteOff)), lo = std::max(F, (on + off) / 2);
    int end = off;
    if (t.qrsOffsetRule == FiducialTuning::QrsOffsetRule::kSpatialWavelet) {
        const std::vector<double> m = WaveletModulus(a, t.qrsWaveletScale);
        double largest = 0;
        for (int i = on; i <= hi; ++i) largest = std::max(largest, m[std::size_t(i)]);
        int last = -1;
        for (int i = hi; i > on && last < 0; --i)
            if (m[std::size_t(i)] > kQrsWaveletLast * largest && m[std::size_t(i)] >= m[std::size_t(i - 1)] &&
                m[std::size_t(i)] >= m[std::size_t(i + 1)])
                last = i;
        if (last < 0) return off;
        end = WaveletEnd(m, last, t.qrsOffsetShare, hi);
    } else {
        double iso, noise, peak = 0;
        QuietLevel(sv, F + Ms(kQrsStFrom), F + Ms(kQrsStTo), Ms(kQrsQuietLen), iso, noise);
        for (int i = on; i <= off; ++i) peak = std::max(peak, sv[std::size_t(i)]);
        const double th = iso + std::max(t.qrsOffsetShare * (peak - iso), kQrsNoiseFactor * noise);
        const int gap = Ms(kQrsBridgeOff);
        int j = F;
        while (j < hi) {
            bool active = false;
            for (int k = 1; k <= gap + 1 && !active; ++k) active = sv[std::size_t(ClampR(j + k))] > th;
            if (!active) break;
            ++j;
        }
        end = j;
    }
    return std::clamp(end, lo, hi);
}

// The start the leads' vote gives: the rank-th earliest, or with a
// confirmation window the earliest start that another lead's start follows
// within it (the rank-th earliest when none does).
int VotedStart(std::vector<int> starts, int rank, int confirm) {
    std::sort(starts.begin(), starts.end());
    if (confirm > 0)
        for (std::size_t i = 0; i + 1 < starts.size(); ++i)
            if (starts[i + 1] - starts[i] <= confirm) return starts[i];
    return starts[std::size_t(std::clamp(rank, 1, int(starts.size())) - 1)];
}

// The share of a lead's largest QRS modulus above which a maximum counts as
// the lead's first: the published share, or, where the lead's PR segment is
// quiet, the tuned multiple of its modulus there (the quietest 16 ms of
// the stretch the spatial onset's level comes from), so that a small initial
// q or r in a lead with a large R is not passed over.
double QrsFirstShare(const EngineAnalysis& a, const FiducialTuning& t, const std::vector<double>& w, double largest) {
    if (t.qrsOnsetNoiseFirst <= 0) return kQrsWaveletFirst;
    std::vector<double> modulus(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) modulus[i] = std::abs(w[i]);
    double level, spread;
    QuietLevel(modulus, a.alignAt - Ms(kQrsPrFrom), a.alignAt - Ms(kQrsPrTo), Ms(kQrsQuietLen), level, spread);
    return std::min(kQrsWaveletFirst, t.qrsOnsetNoiseFirst * (level + 2 * spread) / largest);
}

// Whether a lead's first QRS maximum stands clear of the slopes of its PR
// segment just before the search (the P's tail, drift, noise): a lead whose
// "first slope" is no steeper than those cannot place the onset.
bool QrsFirstAbovePr(const FiducialTuning& t, const std::vector<double>& w, int first, int searchFrom, int spatialOn) {
    if (t.qrsOnsetNoiseVote <= 0) return true;
    double pr = 0;
    for (int i = std::max(1, spatialOn - Ms(60)); i < searchFrom; ++i) pr = std::max(pr, std::abs(w[std::size_t(i)]));
    return std::abs(w[std::size_t(first)]) >= t.qrsOnsetNoiseVote * pr;
}

// The QRS limits lead by lead on the wavelet transform: in each lead the
// first and last modulus maxima that stand above a share of the lead's
// largest within reach of the spatial limits, and where the slope fades
// before and after them; the second-earliest onset and the second-latest end
// of the twelve leads, as in the lead vote.
void WaveletQrsLimits(const EngineAnalysis& a, const FiducialTuning& t, int& on, int& off,
                      std::array<int, kDisplayLeads>* leadOns = nullptr, LeadLimitsSeen* onsSeen = nullptr) {
    const int reach = Ms(kQrsWaveletReach);
    const int lo = std::max(1, on - reach), hi = std::min(R - 2, off + reach);
    std::vector<int> ons, offs;
    std::array<int, kDisplayLeads> onsByLead, offsByLead;
    onsByLead.fill(-1), offsByLead.fill(-1);
    for (int l = 0; l < kDisplayLeads; ++l) {
        const std::vector<double> w = WaveletScale(a.rep[l], t.qrsWaveletScale, lo - reach, hi + reach);
        double largest = 0;
        for (int i = lo; i <= hi; ++i) largest = std::max(largest, std::abs(w[std::size_t(i)]));
        if (largest <= 0) continue;
        auto isMaximum = [&](int i, double share) {
            const double m = std::abs(w[std::size_t(i)]);
            return m > share * largest && m >= std::abs(w[std::size_t(i - 1)]) && m >= std::abs(w[std::size_t(i + 1)]);
        };
        int first = -1, last = -1;
        const double firstShare = QrsFirstShare(a, t, w, largest);
        for (int i = lo; i <= hi && first < 0; ++i)
            if (isMaximum(i, firstShare)) first = i;
        for (int i = hi; i >= lo && last < 0; --i)
            if (isMaximum(i, kQrsWaveletLast)) last = i;
        if (first < 0 || last < first) continue;
        // As in the lead vote, a lead moves a limit only outwards, and only
        // within the window around the spatial one.
        if (QrsFirstAbovePr(t, w, first, lo, on)) {
            ons.push_back(std::clamp(WaveletStart(w, first, t.qrsWaveletOn, lo - reach), on - Ms(t.qrsVoteOn), on));
            if (leadOns) (*leadOns)[std::size_t(l)] = ons.back();
            onsByLead[std::size_t(l)] = ons.back();
        }
        offs.push_back(std::clamp(WaveletEnd(w, last, t.qrsWaveletOff, hi + reach), off, off + Ms(t.qrsVoteOff)));
        offsByLead[std::size_t(l)] = offs.back();
    }
    if (onsSeen || Calibrates(t.qrsOnLeadShift, t.qrsOnSizeShift)) {
        CalibrateLeadLimits(a, t.qrsOnLeadShift, t.qrsOnSizeShift, on, off, on, t.qrsOnShiftOwnOnly, onsByLead, onsSeen);
        ons = PresentLimits(onsByLead);
        if (leadOns) *leadOns = onsByLead;
    }
    if (offs.size() < 2) return;
    std::sort(offs.begin(), offs.end());
    if (ons.size() >= 2) on = VotedStart(ons, t.qrsOnsetRank, Ms(t.qrsOnsetConfirm));
    off = offs[offs.size() - 2];
    using Vote = FiducialTuning::QrsLeadVote;
    if (const int g = GroupVotedLimit(onsByLead, t.qrsOnsetLeads, t.qrsOnsetRank, false); t.qrsOnsetLeads != Vote::kTwelve && g >= 0) on = g;
    if (const int g = GroupVotedLimit(offsByLead, t.qrsOffsetLeads, 2, true); t.qrsOffsetLeads != Vote::kTwelve && g >= 0) off = g;
}

// The end in the lead whose T stands highest above the level at the QRS
// onset, of the leads that gave one.
int LargestTLeadEnd(const EngineAnalysis& a, const std::array<std::vector<double>, kDisplayLeads>& smooth,
                    const std::array<int, kDisplayLeads>& peakAt, int levelAt) {
    int end = -1;
    double largest = -1;
    for (int l = 0; l < kDisplayLeads; ++l) {
        const auto& s = smooth[std::size_t(l)];
        const double height = std::abs(s[std::size_t(peakAt[std::size_t(l)])] - s[std::size_t(levelAt)]);
        if (a.tLeadEnds[std::size_t(l)] >= 0 && height > largest) largest = height, end = a.tLeadEnds[std::size_t(l)];
    }
    return end;
}

// The T end on all leads at once: the modulus of the eight leads' wavelet
// transforms, whose largest maximum after the T peak is the T's steepest
// return in space, and where it fades; -1 when there is none.
int SpatialWaveletTEnd(const EngineAnalysis& a, const FiducialTuning& t, int tPeak, int tLimit) {
    const std::vector<double> m = WaveletModulus(a, t.tEndWaveletScale);
    const int last = StrongestMaximum(m, tPeak, std::min(tLimit, tPeak + Ms(160)), 1);
    return last < 0 ? -1 : WaveletEnd(m, last, t.tEndWaveletShare, std::min(R - 1, tLimit + Ms(60)));
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

// P onset on the spatial velocity of the eight leads: a biphasic or notched
// P (V1's terminal negative part, a bifid P in II), whose parts point
// different ways, keeps the spatial vector moving where one lead or the
// principal lead passes through zero or sits still. The wave starts where the
// velocity, walking back from the steepest point of its upstroke with quiet
// dips bridged, no longer stands a share of its peak above the quiet level
// before the wave. -1 when the window is too short.
int SpatialPOnset(const EngineAnalysis& a, int from, int to, int pp, int* offOut = nullptr) {
    from = ClampR(from);
    to = ClampR(to);
    if (to - from < Ms(60)) return -1;
    std::array<std::vector<double>, kLeads> sm;
    for (int j = 0; j < kLeads; ++j) sm[j] = Smooth(a.rep[kIndependent[j]], Ms(kPSmooth));
    std::vector<double> v(R, 0.0);
    const int h = Ms(4);
    for (int i = std::max(h, from); i <= std::min(R - 1 - h, to); ++i) {
        double s = 0;
        for (int j = 0; j < kLeads; ++j) {
            double d = (sm[j][i + h] - sm[j][i - h]) / (2.0 * h);
            s += d * d;
        }
        v[i] = std::sqrt(s);
    }
    const int lo = std::max(from, pp - Ms(kPVelocityAround)), hi = std::min(to, pp + Ms(kPVelocityAround));
    double vmax = 0;
    for (int i = lo; i <= hi; ++i) vmax = std::max(vmax, v[i]);
    if (vmax <= 0) return -1;
    double iso = 0, noise = 0;
    if (pp - Ms(30) - from >= Ms(kPQuietLen)) QuietLevel(v, from, pp - Ms(30), Ms(kPQuietLen), iso, noise);
    const double th = iso + std::max(kPShare * (vmax - iso), kPNoiseFactor * noise);
    const int gap = Ms(kPBridge);
    int i = pp;
    for (int k = std::max(from, pp - Ms(kPSide)); k <= pp; ++k)
        if (v[k] > v[i]) i = k;
    while (i > from) {
        bool active = false;
        for (int k = 1; k <= gap + 1 && !active; ++k) active = i - k >= from && v[i - k] > th;
        if (!active) break;
        --i;
    }
    if (offOut) {
        // The end, mirrored: from the steepest point of the downstroke, the
        // level of the PR segment, dips bridged over kPBridgeOff ms.
        double isoB = 0, noiseB = 0;
        if (to - pp - Ms(30) >= Ms(kPQuietLen)) QuietLevel(v, pp + Ms(30), to, Ms(kPQuietLen), isoB, noiseB);
        const double thB = isoB + std::max(kPShare * (vmax - isoB), kPNoiseFactor * noiseB);
        int j = pp;
        for (int k = pp; k <= std::min(to, pp + Ms(kPSide)); ++k)
            if (v[k] > v[j]) j = k;
        while (j < to) {
            bool active = false;
            for (int k = 1; k <= Ms(kPBridgeOff) + 1 && !active; ++k) active = j + k <= to && v[j + k] > thB;
            if (!active) break;
            ++j;
        }
        *offOut = j;
    }
    return i;
}

// What the PR as a whole may take from each voting lead beside its bounded
// start: the start before the vote's window bounds it, and the lead's
// steepest P slope (the modulus at 2^5); -1 and 0 where the lead does not vote.
using LeadLimits = std::array<int, kDisplayLeads>;

// Every lead without a limit of its own (-1).
LeadLimits NoLeadLimits() {
    LeadLimits none;
    none.fill(-1);
    return none;
}

struct LeadPStarts {
    LeadLimits unbounded = NoLeadLimits();
    std::array<double, kDisplayLeads> slope{};
};

// The P onset voted over the twelve leads, as a cardiologist marks it lead
// by lead: in each lead that shows the P, its steepest slope within kPSide ms
// before the peak pp, and back from it to where the slope fades. The
// second-earliest of them may move the onset `pOn` earlier, by at most the
// tuned window; a slow start that shows in a few leads only is thus kept,
// and one lead's noise is not.
int LeadVotePOnset(const EngineAnalysis& a, const FiducialTuning& t, int pFrom, int pp, int pOn,
                   std::array<int, kDisplayLeads>* leadOns = nullptr, LeadPStarts* starts = nullptr, LeadLimitsSeen* onsSeen = nullptr) {
    if (t.pVoteOn <= 0) return pOn;
    const int lo = std::max(pFrom, pp - Ms(kPSide));
    std::array<std::vector<double>, kDisplayLeads> w;
    std::array<int, kDisplayLeads> steepest{};
    double largest = 0;
    for (int l = 0; l < kDisplayLeads; ++l) {
        w[std::size_t(l)] = WaveletScale(a.rep[std::size_t(l)], t.pLeadScale, pFrom, pp);
        int m = lo;
        for (int i = lo; i <= pp; ++i)
            if (std::abs(w[std::size_t(l)][std::size_t(i)]) > std::abs(w[std::size_t(l)][std::size_t(m)])) m = i;
        steepest[std::size_t(l)] = m;
        largest = std::max(largest, std::abs(w[std::size_t(l)][std::size_t(m)]));
    }
    if (largest <= 0) return pOn;
    std::vector<int> ons;
    std::array<int, kDisplayLeads> onsByLead;
    onsByLead.fill(-1);
    for (int l = 0; l < kDisplayLeads; ++l) {
        const auto& wl = w[std::size_t(l)];
        const int m = steepest[std::size_t(l)];
        if (std::abs(wl[std::size_t(m)]) < kPVoteLead * largest) continue;
        if (t.pVoteLargestLeads && l != kII && l != kIII && l != kaVF && l != kV1) continue;
        const int start = WaveletStart(wl, m, t.pLeadShare, pFrom);
        ons.push_back(std::clamp(start, pOn - Ms(t.pVoteOn), pOn));
        if (leadOns) (*leadOns)[std::size_t(l)] = ons.back();
        onsByLead[std::size_t(l)] = ons.back();
        if (starts) starts->unbounded[std::size_t(l)] = start, starts->slope[std::size_t(l)] = std::abs(wl[std::size_t(m)]);
    }
    if (onsSeen || Calibrates(t.pOnLeadShift, t.pOnSizeShift)) {
        // The P's size over its upstroke and as far past its peak.
        CalibrateLeadLimits(a, t.pOnLeadShift, t.pOnSizeShift, pOn, std::min(R - 1, 2 * pp - pOn), pOn, t.pOnShiftOwnOnly, onsByLead,
                            onsSeen);
        ons = PresentLimits(onsByLead);
        if (leadOns) *leadOns = onsByLead;
    }
    if (ons.size() < 2) return pOn;
    return VotedStart(ons, t.pVoteRank, Ms(t.pVoteConfirm));
}

// The P onset from the PR measured as a whole: the atrioventricular delay is
// one in every lead, and a lead's QRS start less its own P start cancels what
// the lead adds to both (its filtering, the reader's placing in it); the
// leads' PRs combined (by default their mean) over the leads that show both,
// taken back from the QRS onset. A robust aggregate (engine.h,
// pWholePrAggregate) keeps a lead whose P barely shows, and whose start sits
// on its noise, from pulling the mean; the weights are each lead's steepest
// P slope or its P's peak-to-peak height from its own start to the P offset
// pOff. -1 when fewer than two leads, or the tuned number, show both.
int WholePrPOnset(const EngineAnalysis& a, const FiducialTuning& t, const std::array<int, kDisplayLeads>& qrsOns,
                  const std::array<int, kDisplayLeads>& pOns, const LeadPStarts& starts, int qrsOn, int pOff) {
    using Agg = FiducialTuning::PrAggregate;
    std::vector<std::pair<double, double>> prs;  // the lead's PR (samples), its weight
    for (int l = 0; l < kDisplayLeads; ++l) {
        const std::size_t k = std::size_t(l);
        const int pStart = t.pWholePrBounded ? pOns[k] : starts.unbounded[k];
        if (qrsOns[k] < 0 || pOns[k] < 0 || pStart < 0) continue;
        double weight = 1;
        if (t.pWholePrAggregate == Agg::kSlopeWeighted) weight = starts.slope[k];
        if (t.pWholePrAggregate == Agg::kAmplitudeWeighted) {
            double hi = a.rep[k][std::size_t(pStart)], lo = hi;
            for (int i = pStart; i <= std::max(pStart, pOff); ++i)
                hi = std::max(hi, a.rep[k][std::size_t(i)]), lo = std::min(lo, a.rep[k][std::size_t(i)]);
            weight = hi - lo;
        }
        prs.emplace_back(qrsOns[k] - pStart, weight);
    }
    if (int(prs.size()) < std::max(2, t.pWholePrMinLeads)) return -1;
    std::sort(prs.begin(), prs.end());
    const std::size_t n = prs.size();
    double pr = 0;
    if (t.pWholePrAggregate == Agg::kMedian) {
        pr = n % 2 ? prs[n / 2].first : (prs[n / 2 - 1].first + prs[n / 2].first) / 2;
    } else {
        // The trimmed mean drops the shortest and the longest where three remain.
        const std::size_t drop = t.pWholePrAggregate == Agg::kTrimmed && n >= 5 ? 1 : 0;
        double sum = 0, weights = 0;
        for (std::size_t i = drop; i < n - drop; ++i) sum += prs[i].second * prs[i].first, weights += prs[i].second;
        if (weights <= 0) return -1;
        pr = sum / weights;
    }
    return qrsOn - Round(pr);
}

// The P onset by the trapezium on the P's projection p: from where the
// upstroke crosses `share` of the P's height above the lowest point within
// kPLeftBase ms before the peak pp (what precedes a P, the end of the TP
// segment, need not sit at the level of the PR segment), never past the
// valley that separates the P from what precedes it. The height goes to
// `height` when asked for.
int TrapeziumPOnset(const std::vector<double>& p, int pFrom, int pp, double share, double* height = nullptr) {
    double leftBase = p[std::size_t(pp)];
    for (int i = std::max(pFrom, pp - Ms(kPLeftBase)); i <= pp; ++i) leftBase = std::min(leftBase, p[std::size_t(i)]);
    if (height) *height = p[std::size_t(pp)] - leftBase;
    const double level = leftBase + share * (p[std::size_t(pp)] - leftBase);
    int xs = pp;
    while (xs > pFrom && p[std::size_t(xs)] > level) --xs;
    int valley = std::max(pFrom, xs - Ms(kPTrapeziumSpan));
    for (int i = valley; i <= xs; ++i)
        if (p[std::size_t(i)] < p[std::size_t(valley)]) valley = i;
    return TrapeziumStart(p, xs, std::max(valley, xs - Ms(kPTrapeziumSpan)));
}

// Pearson's correlation of two signals over [from, to]; 0 when either is flat there.
double StretchCorrelation(const std::vector<double>& x, const std::vector<double>& y, int from, int to) {
    double mx = 0, my = 0;
    const int n = to - from + 1;
    if (n < 2) return 0;
    for (int i = from; i <= to; ++i) mx += x[std::size_t(i)], my += y[std::size_t(i)];
    mx /= n, my /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = from; i <= to; ++i) {
        const double dx = x[std::size_t(i)] - mx, dy = y[std::size_t(i)] - my;
        sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

// The averaged beats whose P stretch, projected on `dir` over the leads from
// `firstLead` on (of I, II, V1-V6), correlates above 0.6 with `ref`.
int SimilarPBeats(const Leads12& leads, const EngineAnalysis& a, const std::array<double, kLeads>& dir, const std::vector<double>& ref,
                  int pFrom, int firstLead) {
    int similar = 0;
    for (const Beat& b : a.beats) {
        if (!b.averaged) continue;
        std::vector<double> seg;
        for (int i = pFrom; i < pFrom + int(ref.size()); ++i) {
            const int at = b.sample - a.alignAt + i;
            double v = 0;
            if (at >= 0 && at < kSamplesPerLead)
                for (int j = firstLead; j < kLeads; ++j) v += dir[j] * leads[kIndependent[j]][at];
            seg.push_back(v);
        }
        if (StretchCorrelation(seg, ref, 0, int(seg.size()) - 1) > 0.6) ++similar;
    }
    return similar;
}

// Limb tremor reaches the chest leads only through the central terminal,
// a third of an electrode's: a P that repeats beat by beat in the chest
// leads' part of the principal projection is a P even where the limb leads
// shake. The beats whose P stretch resembles the median's there.
int ChestPSimilarBeats(const Leads12& leads, const EngineAnalysis& a, const std::array<double, kLeads>& dir, int pFrom, int pTo) {
    constexpr int kFirstChest = 2;  // kIndependent: I, II, then V1-V6
    std::vector<double> ref;
    for (int i = pFrom; i <= pTo; ++i) {
        double v = 0;
        for (int j = kFirstChest; j < kLeads; ++j) v += dir[j] * a.rep[kIndependent[j]][i];
        ref.push_back(v);
    }
    return SimilarPBeats(leads, a, dir, ref, pFrom, kFirstChest);
}

}  // namespace

bool RepQrsLimits(const EngineAnalysis& beat, const FiducialTuning& t, int& on, int& off) {
    const std::vector<double> sv = SpatialVelocity(beat);
    double peak = 0;
    for (int i = beat.alignAt - Ms(30); i <= beat.alignAt + Ms(30); ++i) peak = std::max(peak, sv[std::size_t(i)]);
    if (peak < 2.0 || !GlobalQrsLimits(beat, sv, on, off)) return false;
    int wOn = on, wOff = off;
    WaveletQrsLimits(beat, t, wOn, wOff);
    off = BoundedQrsOffsetFoot(beat, t, sv, off);
    LeadVoteQrsLimits(beat, t, on, off);
    on = wOn;
    return true;
}

int RepPOnset(const EngineAnalysis& beat, const FiducialTuning& t, const std::array<double, kLeads>& dir, const std::vector<double>& ref,
              int pFrom, int pTo, int pp) {
    std::vector<double> p(R, 0.0);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < kLeads; ++j) p[std::size_t(i)] += dir[std::size_t(j)] * beat.rep[std::size_t(kIndependent[std::size_t(j)])][std::size_t(i)];
    p = Smooth(p, 5);
    if (t.beatPMinCorrelation > 0 && StretchCorrelation(p, ref, pFrom, pTo) <= t.beatPMinCorrelation) return -1;
    // The beat's own peak near the representative beats' one.
    const int from = std::max(pFrom + Ms(20), pp - Ms(kPBeatPeakReach)), to = std::min(pTo - Ms(24), pp + Ms(kPBeatPeakReach));
    if (to < from) return -1;
    int peak = from;
    for (int i = from; i <= to; ++i)
        if (p[std::size_t(i)] > p[std::size_t(peak)]) peak = i;
    double height = 0;
    int on = TrapeziumPOnset(p, pFrom, peak, t.pShareOn, &height);
    if (height < kPBeatMinHeight) return -1;
    const int spatialOn = t.beatPSpatial ? SpatialPOnset(beat, pFrom, pTo, peak) : -1;
    if (spatialOn >= 0) on = std::min(on, spatialOn);
    return LeadVotePOnset(beat, t, pFrom, peak, on);
}

namespace {

// A limit as the weighted mean of the engine's own estimate and its partners'
// (weights as FiducialTuning gives them, the own one keeping 1 less their
// sum), each partner first moved by its shift (ms); a partner without an
// estimate (-1) or weight leaves its share to the own estimate.
int WeightedLimit(int own, const std::array<int, 2>& partners, const std::array<double, 2>& weights, const std::array<double, 2>& shifts) {
    double sum = 0, share = 0;
    for (std::size_t k = 0; k < partners.size(); ++k)
        if (partners[k] >= 0 && weights[k] > 0) sum += weights[k] * (partners[k] + shifts[k] / kMsPerSample), share += weights[k];
    if (share <= 0) return own;
    const double ownShare = std::max(0.0, 1.0 - share);
    return Round((ownShare * own + sum) / (ownShare + share));
}

bool Blends(const std::array<double, 2>& weights) { return weights[0] > 0 || weights[1] > 0; }

// The QRS limits on and off combined with the partners the tuning names, each
// found from the spatial limits spatialOn and spatialOff as the engine finds
// its own: the onset by the leads' slope or the spatial velocity, the offset
// on the leads' wavelet, the eight leads' wavelet modulus or the spatial
// velocity's share of its peak.
void BlendQrsLimits(const EngineAnalysis& a, const FiducialTuning& t, const std::vector<double>& sv, int spatialOn, int spatialOff,
                    int& on, int& off) {
    using On = FiducialTuning::QrsOnsetEstimate;
    using Off = FiducialTuning::QrsOffsetEstimate;
    std::array<int, 2> ons{-1, -1}, offs{-1, -1};
    for (std::size_t k = 0; k < 2; ++k) {
        if (t.qrsBlendOnsetWeight[k] > 0 && t.qrsBlendOnsetWith[k] == On::kLeadSlope) {
            int o = spatialOn, f = BoundedQrsOffsetFoot(a, t, sv, spatialOff);
            LeadVoteQrsLimits(a, t, o, f);
            ons[k] = o;
        }
        if (t.qrsBlendOnsetWeight[k] > 0 && t.qrsBlendOnsetWith[k] == On::kSpatial) ons[k] = spatialOn;
        if (t.qrsBlendOffsetWeight[k] <= 0) continue;
        if (t.qrsBlendOffsetWith[k] == Off::kLeadWavelet) {
            int o = spatialOn, f = spatialOff;
            WaveletQrsLimits(a, t, o, f);
            offs[k] = f;
        } else if (t.qrsBlendOffsetWith[k] != Off::kNone) {
            const bool modulus = t.qrsBlendOffsetWith[k] == Off::kSpatialWavelet;
            FiducialTuning s = t;
            s.qrsOffsetRule = modulus ? FiducialTuning::QrsOffsetRule::kSpatialWavelet : FiducialTuning::QrsOffsetRule::kVelocityShare;
            s.qrsOffsetShare = modulus ? t.qrsBlendModulusShare : t.qrsBlendVelocityShare;
            offs[k] = SpatialQrsOffset(a, s, sv, on, spatialOff);
        }
    }
    // A shifted partner stays on its side of the alignment point.
    on = std::clamp(WeightedLimit(on, ons, t.qrsBlendOnsetWeight, t.qrsBlendOnsetShift), 1, a.alignAt);
    off = std::clamp(WeightedLimit(off, offs, t.qrsBlendOffsetWeight, t.qrsBlendOffsetShift), a.alignAt, R - 2);
}

// The P onset pOn combined with the partners the tuning names, on the P
// window pFrom…pTo with the principal projection p peaking at pp: the lead
// vote from the earlier of the trapezium's and the spatial onset (the
// engine's onset without the PR as a whole), the principal lead's wavelet
// start, the spatial velocity's onset, the trapezium alone.
int BlendPOnset(const EngineAnalysis& a, const FiducialTuning& t, const std::vector<double>& p, int pFrom, int pTo, int pp, int pOn) {
    if (!Blends(t.pBlendOnsetWeight)) return pOn;
    using Est = FiducialTuning::POnsetEstimate;
    std::array<int, 2> ons{-1, -1};
    for (std::size_t k = 0; k < 2; ++k) {
        const Est e = t.pBlendOnsetWith[k];
        if (t.pBlendOnsetWeight[k] <= 0 || e == Est::kNone) continue;
        if (e == Est::kPrincipalWavelet) {
            const std::vector<double> w = WaveletScale(p, kPWaveletScale);
            const int up = StrongestMaximum(w, pFrom, pp, 1);
            ons[k] = up < 0 ? -1 : WaveletStart(w, up, t.pWaveletOn, pFrom);
            continue;
        }
        const int spatial = SpatialPOnset(a, pFrom, pTo, pp);
        if (e == Est::kSpatial) {
            ons[k] = spatial;
            continue;
        }
        const int trapezium = TrapeziumPOnset(p, pFrom, pp, t.pShareOn);
        ons[k] = e == Est::kTrapezium ? trapezium : LeadVotePOnset(a, t, pFrom, pp, spatial >= 0 ? std::min(trapezium, spatial) : trapezium);
    }
    return std::clamp(WeightedLimit(pOn, ons, t.pBlendOnsetWeight, t.pBlendOnsetShift), pFrom, pp);
}

// The combined QRS onset `to` taken after the P wave was measured from the
// engine's own onset: a P onset that the PR as a whole placed (pFollows)
// moves with it, so that the PR stays the leads' own; the P still ends by
// the QRS onset.
void TakeCombinedQrsOnset(EngineAnalysis& a, int to, bool pFollows) {
    const int by = to - a.qrsOn;
    a.qrsOn = to;
    if (!a.pPresent) return;
    if (pFollows) a.pOn = std::max(0, a.pOn + by);
    a.pOff = std::min(a.pOff, a.qrsOn);
}

}  // namespace

int FindFiducials(const Leads12& leads, EngineAnalysis& a, const FiducialTuning& tuning) {
    const int F = a.alignAt;
    std::vector<double> sv = SpatialVelocity(a);
    double peak = 0;
    for (int i = F - Ms(30); i <= F + Ms(30); ++i) peak = std::max(peak, sv[i]);
    if (peak < 2.0) return kResultFiducialsFailed;

    int on = -1, off = -1;
    if (!GlobalQrsLimits(a, sv, on, off)) return kResultFiducialsFailed;
    // The level the T wave is measured from: the spatial onset, where all
    // leads are quiet, not the voted one, which one lead's slow start moves.
    int tLevelAt = on;
    // The leads' own QRS starts, where the onset is voted on the wavelet (for
    // the PR measured as a whole); -1 where a lead has none.
    LeadLimits qrsLeadOns = NoLeadLimits();
    const int spatialOff = off;
    a.qrsLeadOnsets.fill(-1), a.qrsLeadOffsets.fill(-1), a.pLeadOnsets.fill(-1);
    a.qrsLeadSizes.fill(0), a.pLeadSizes.fill(0);
    a.qrsLeadOnsetFrom = a.qrsLeadOffsetFrom = a.pLeadOnsetFrom = -1;
    LeadLimitsSeen qrsOnsSeen{a.qrsLeadOnsets, a.qrsLeadSizes}, qrsOffsSeen = qrsOnsSeen;
    {
        // Each limit lead by lead, from the spatial ones: on the wavelet or
        // by the lead's slope.
        int wOn = on, wOff = off;
        if (tuning.qrsOnsetByWavelet || tuning.qrsOffsetByWavelet) WaveletQrsLimits(a, tuning, wOn, wOff, &qrsLeadOns, &qrsOnsSeen);
        off = BoundedQrsOffsetFoot(a, tuning, sv, off);
        const int onVote = on, offVote = off;
        if (!tuning.qrsOnsetByWavelet || !tuning.qrsOffsetByWavelet) LeadVoteQrsLimits(a, tuning, on, off, &qrsOffsSeen);
        if (tuning.qrsOffsetMeanOfRanks) off = MeanRankQrsOffset(a, tuning, onVote, offVote);
        if (tuning.qrsOnsetByWavelet) on = wOn;
        if (tuning.qrsOffsetByWavelet) off = wOff;
        else if (tuning.qrsOffsetRule != FiducialTuning::QrsOffsetRule::kLeadVote)
            off = SpatialQrsOffset(a, tuning, sv, on, spatialOff);
        if (tuning.qrsOnsetByWavelet) a.qrsLeadOnsets = qrsOnsSeen.limits, a.qrsLeadOnsetFrom = onVote;
        a.qrsLeadOffsets = qrsOffsSeen.limits, a.qrsLeadSizes = qrsOffsSeen.sizes, a.qrsLeadOffsetFrom = offVote;
    }
    // tLevelAt is still the spatial onset here.
    int blendedOn = on;
    if (Blends(tuning.qrsBlendOnsetWeight) || Blends(tuning.qrsBlendOffsetWeight))
        BlendQrsLimits(a, tuning, sv, tLevelAt, spatialOff, blendedOn, off);
    if (tuning.qrsBlendOnsetMovesPWindow) on = blendedOn;
    const int medianBeatOn = on;  // before pacing or the beats' limits replace it
    BeatQrsLimits(leads, a, tuning, on, off);
    // A paced complex starts after the spike's artefact (the stimulus and its
    // recharge), at the first quiet point of the spatial velocity after it.
    int spikeAt = -1;
    if (a.paced && !a.spikes.empty()) {
        std::vector<double> lead;
        for (const Beat& b : a.beats) {
            if (!b.averaged) continue;
            int best = 1 << 30;
            for (int sp : a.spikes)
                if (sp <= b.sample && b.sample - sp < std::abs(best)) best = b.sample - sp;
            if (best < Ms(200)) lead.push_back(best);
        }
        if (!lead.empty()) {
            spikeAt = F - static_cast<int>(Median(lead));
            // A fused complex starts as the conducted one does.
            if (spikeAt + Ms(40) < F && !a.pacedFused) {
                int m = spikeAt + Ms(8);
                for (int i = m; i <= std::min(F - Ms(10), spikeAt + Ms(40)); ++i)
                    if (sv[i] < sv[m]) m = i;
                on = tLevelAt = m;
                qrsLeadOns = NoLeadLimits();  // the paced onset is not the leads' vote
            }
        }
    }
    a.qrsOn = on;
    a.qrsOff = off;

    // T wave: its end lead by lead by the trapezium from the steepest descent.
    double rr = a.rrMean > 0 ? a.rrMean : 1000.0;
    int tLimit = std::min(R - 2, on + Ms(std::clamp(0.72 * rr, 320.0, 680.0)));
    int tFrom = off + Ms(40);
    a.tLeadEnds.fill(-1);
    if (tLimit - tFrom > Ms(80)) {
        {
            // Lead by lead, as a reader does; a robust late rank counts, so
            // that one or two leads' stray late ends do not decide.
            std::vector<int> ends;
            std::array<std::vector<double>, kDisplayLeads> smooth;
            std::array<int, kDisplayLeads> peakAt{};
            double largest = 0;
            for (int l = 0; l < kDisplayLeads; ++l) {
                smooth[l] = Smooth(a.rep[l], 5);
                const std::vector<double>& s = smooth[l];
                int ext = tFrom;
                for (int i = tFrom; i <= tLimit - Ms(40); ++i)
                    if (std::abs(s[i] - s[tLevelAt]) > std::abs(s[ext] - s[tLevelAt])) ext = i;
                peakAt[l] = ext;
                largest = std::max(largest, std::abs(s[ext] - s[tLevelAt]));
            }
            // In a low-voltage record no T reaches the usual amplitude: the
            // leads whose T is at least half the largest then count, down to
            // a floor well above the noise of a median beat.
            const double minAmplitude = tuning.tEndMinAmplitude;
            const double minT = largest >= minAmplitude ? minAmplitude : std::max(kTLowVoltageFloor, 0.5 * largest);
            for (int l = 0; l < kDisplayLeads; ++l) {
                std::vector<double>& s = smooth[l];
                double base = s[tLevelAt];
                const int ext = peakAt[l];
                double amp = s[ext] - base;
                if (std::abs(amp) < minT) continue;
                if (tuning.tEndByWavelet) {
                    // The T's last modulus maximum is its steepest descent (an
                    // upright T) or ascent (an inverted one); it ends where the
                    // slope has faded to a share of that.
                    const std::vector<double> w = WaveletScale(a.rep[l], tuning.tEndWaveletScale);
                    const int m = StrongestMaximum(w, ext, std::min(tLimit, ext + Ms(160)), amp > 0 ? -1 : 1);
                    if (m >= 0) ends.push_back(WaveletEnd(w, m, tuning.tEndWaveletShare, std::min(R - 1, tLimit + Ms(60))));
                    if (m >= 0) a.tLeadEnds[l] = ends.back();
                    continue;
                }
                if (amp < 0)
                    for (double& v : s) v = -v;
                int m = ext;
                double st = 0;
                for (int i = ext; i <= std::min(tLimit, ext + Ms(160)); ++i) {
                    double d = s[ClampR(i + 1)] - s[ClampR(i - 1)];
                    if (d < st) st = d, m = i;
                }
                if (st >= 0) continue;
                const int span = Ms(tuning.tEndSpan);
                if (tuning.tEndFromShare > 0) m = SlowedDescent(s, m, std::min(tLimit, ext + Ms(160)), tuning.tEndFromShare);
                ends.push_back(tuning.tEndByArea ? AreaEnd(s, m, std::min(R - 1, tLimit + Ms(60)), span)
                                                 : TrapeziumEnd(s, m, std::min(R - 1, m + span)));
                if (tuning.tEndLevelShare > 0) {
                    // Before the next beat's P: its QRS onset less 240 ms (a long PR).
                    const int beforeP = std::min(R - 1, on + Ms(rr) - Ms(240));
                    const int level = LevelEnd(s, ext, m, ends.back(), beforeP, tuning.tEndLevelShare);
                    if (level >= 0) ends.back() = level;
                }
                a.tLeadEnds[l] = ends.back();
            }
            std::sort(ends.begin(), ends.end());
            if (tuning.tEndByWavelet && tuning.tEndSpatial) {
                std::vector<double> peaks;
                for (int l = 0; l < kDisplayLeads; ++l)
                    if (std::abs(smooth[l][std::size_t(peakAt[l])] - smooth[l][std::size_t(tLevelAt)]) >= minT) peaks.push_back(peakAt[l]);
                const int end = peaks.empty() ? -1 : SpatialWaveletTEnd(a, tuning, static_cast<int>(Median(peaks)), tLimit);
                if (end >= 0) {
                    a.tOff = end;
                    ends.clear();
                }
            }
            // The fifth-latest of seven or more ends; of fewer, the median
            // (a fixed rank would then fall on the earliest end).
            if (!ends.empty()) {
                const int n = static_cast<int>(ends.size());
                const int rank = tuning.tEndRankShare > 0    ? SharedRank(n, tuning.tEndRankShare)
                                 : n >= kTMedianBelow ? std::clamp(tuning.tEndRank, 1, n)
                                                      : (n + 1) / 2;
                a.tOff = ends[n - rank];
                if (tuning.tEndConfirm > 0) {
                    const int confirmed = ConfirmedLatestEnd(ends, Ms(tuning.tEndConfirm), tuning.tEndConfirmLeads);
                    if (confirmed >= 0) a.tOff = confirmed;
                }
            }
            if (tuning.tEndLargestLead && !ends.empty()) a.tOff = LargestTLeadEnd(a, smooth, peakAt, tLevelAt);
        }
    }

    bool pOnByWholePr = false;  // the P onset the QRS onset less the PR as a whole
    // P wave: principal lead before the QRS, checked beat by beat.
    int pFrom = std::max({0, on - Ms(280), on - Ms(0.45 * rr)});
    // Not into the T wave of the previous beat after the shorter intervals.
    if (a.tOff > on) {
        std::vector<double> pre;
        for (std::size_t b = 1; b < a.beats.size(); ++b)
            if (a.beats[b].averaged) pre.push_back((a.beats[b].sample - a.beats[b - 1].sample) * kMsPerSample);
        if (!pre.empty()) {
            std::sort(pre.begin(), pre.end());
            double shortRr = pre[pre.size() / 5];
            pFrom = std::max(pFrom, on - Ms(shortRr) + (a.tOff - on) + Ms(kPAfterT));
        }
    }
    int pTo = (spikeAt >= 0 ? std::min(on, spikeAt) : on) - Ms(4);
    // An atrial stimulus: a spike in the P window of the representative beats
    // (a sharp peak of curvature that no P wave has; being in the median beat
    // it sits at a steady lag before the beats). The P starts with it; its
    // artefact and recharge, up to the first quiet point of the spatial
    // velocity, are not P.
    int atrialSpikeAt = -1;
    {
        const int h = Ms(8);
        double best = kAtrialSpikeCurvature;
        for (int i = std::max(pFrom, h); i <= pTo - Ms(60); ++i)
            for (int l : kIndependent) {
                const auto& x = a.rep[l];
                double c = std::abs(x[i] - 0.5 * (x[i - h] + x[i + h]));
                if (c > best) best = c, atrialSpikeAt = i;
            }
        if (atrialSpikeAt >= 0) {
            int m = atrialSpikeAt + Ms(8);
            for (int i = m; i <= atrialSpikeAt + Ms(40); ++i)
                if (sv[i] < sv[m]) m = i;
            pFrom = m;
            // The stimulus starts where its deflection leaves the baseline:
            // back from its peak while the spatial velocity stays above a
            // tenth of the deflection's steepest.
            double steepest = 0;
            for (int i = std::max(0, atrialSpikeAt - h); i <= atrialSpikeAt + h; ++i) steepest = std::max(steepest, sv[i]);
            int start = atrialSpikeAt;
            while (start > std::max(1, atrialSpikeAt - Ms(20)) && sv[start - 1] > 0.1 * steepest) --start;
            atrialSpikeAt = start;
        }
    }
    // After a stimulus's artefact the window is shorter.
    if (pTo - pFrom > Ms(atrialSpikeAt >= 0 ? 60 : 80)) {
        std::array<double, kLeads> dir{};
        std::vector<double> p = Smooth(PrincipalProjection(a, pFrom, pTo, &dir), 5);
        // The P is a wave, rising from and returning to a level on both
        // sides; a step (the previous T's tail, drift, the atrial
        // repolarisation after it) falls on one side only. Of the two signs
        // of the projection the one whose peak stands higher on both sides wins.
        auto peakOf = [&](double sign, double& prominence) {
            int at = pFrom + Ms(20);
            for (int i = pFrom + Ms(20); i <= pTo - Ms(24); ++i)
                if (sign * p[i] > sign * p[at]) at = i;
            double left = sign * p[at], right = sign * p[at];
            for (int i = std::max(pFrom, at - Ms(kPLeftBase)); i <= at; ++i) left = std::min(left, sign * p[i]);
            for (int i = at; i <= pTo; ++i) right = std::min(right, sign * p[i]);
            prominence = std::min(sign * p[at] - left, sign * p[at] - right);
            return at;
        };
        double promUp = 0, promDown = 0;
        int pp = peakOf(1.0, promUp);
        int ppDown = peakOf(-1.0, promDown);
        if (promDown > promUp) {
            for (double& x : p) x = -x;
            for (double& x : dir) x = -x;
            pp = ppDown;
        }
        double base = std::min(*std::min_element(p.begin() + pFrom, p.begin() + pp),
                               *std::min_element(p.begin() + pp, p.begin() + pTo + 1));
        double amp = p[pp] - std::max(base, std::min(p[pFrom], p[pTo]));
        // Beat-by-beat: the P stretch of each averaged beat must resemble the
        // median's; atrial fibrillation waves do not.
        const std::vector<double> ref(p.begin() + pFrom, p.begin() + pTo + 1);
        const int counted = static_cast<int>(std::count_if(a.beats.begin(), a.beats.end(), [](const Beat& b) { return b.averaged; }));
        int similar = SimilarPBeats(leads, a, dir, ref, pFrom, 0);
        // In an irregular rhythm this decides between sinus and fibrillation.
        if (tuning.pChestConsistency && a.irregular) similar = std::max(similar, ChestPSimilarBeats(leads, a, dir, pFrom, pTo));
        bool consistent = counted > 0 && similar * 10 >= counted * 6;
        a.pConsistency = counted > 0 ? double(similar) / counted : 0.0;
        a.pAmplitude = amp;
        if (amp >= 25.0 && consistent) {
            // The trapezium starts where the wave crosses a fixed share of
            // its height, a point that neither a rounded nor a sharp P moves
            // much. Each side has its own base: what precedes a P (the end of
            // the TP segment) need not sit at the level of the PR segment.
            const double half = base + tuning.pShareOff * (p[pp] - base);
            int xm = pp;
            while (xm < pTo && p[xm] > half) ++xm;
            int pOff = TrapeziumEnd(p, xm, pTo);
            int pOn = TrapeziumPOnset(p, pFrom, pp, tuning.pShareOn);
            if (tuning.pByWavelet) {
                // The upstroke's and the downstroke's modulus maxima of the
                // principal lead, and where their slope fades.
                const std::vector<double> w = WaveletScale(p, kPWaveletScale);
                const int up = StrongestMaximum(w, pFrom, pp, 1), down = StrongestMaximum(w, pp, pTo, -1);
                if (up >= 0) pOn = WaveletStart(w, up, tuning.pWaveletOn, pFrom);
                if (down >= 0) pOff = WaveletEnd(w, down, tuning.pWaveletOff, pTo);
            }
            // The earlier of the two onsets: the trapezium misses the slow
            // start of a P whose first part is small or points another way.
            int spatialOff = -1;
            const int spatialOn = SpatialPOnset(a, pFrom, pTo, pp, &spatialOff);
            if (spatialOn >= 0) pOn = std::min(pOn, spatialOn);
            // A P biphasic in V1 (positive, then a terminal negative part of
            // the left atrium): the principal lead ends with the first part;
            // the spatial velocity sees the second to its end.
            if (spatialOn >= 0 && spatialOff > pOff) {
                const auto& v1 = a.rep[kV1];
                const double level = v1[pOn];
                double hi = 0, lo = 0;
                int hiAt = pOn, loAt = pOn;
                for (int i = pOn; i <= spatialOff; ++i) {
                    if (v1[i] - level > hi) hi = v1[i] - level, hiAt = i;
                    if (v1[i] - level < lo) lo = v1[i] - level, loAt = i;
                }
                if (hi >= kPBiphasicPart && -lo >= kPBiphasicPart && loAt > hiAt) pOff = spatialOff;
            }
            LeadLimits pLeadOns = NoLeadLimits();
            LeadPStarts pStarts;
            LeadLimitsSeen pOnsSeen{a.pLeadOnsets, a.pLeadSizes};
            a.pLeadOnsetFrom = pOn;
            pOn = LeadVotePOnset(a, tuning, pFrom, pp, pOn, &pLeadOns, &pStarts, &pOnsSeen);
            a.pLeadOnsets = pOnsSeen.limits, a.pLeadSizes = pOnsSeen.sizes;
            if (tuning.pWholePr && tuning.qrsOnsetByWavelet) {
                const int whole = WholePrPOnset(a, tuning, qrsLeadOns, pLeadOns, pStarts, on, pOff);
                if (whole >= pFrom) pOn = whole, pOnByWholePr = true;
            }
            pOn = BlendPOnset(a, tuning, p, pFrom, pTo, pp, pOn);
            pOn = BeatPOnset(leads, a, tuning, dir, p, pFrom, pTo, pp, pOn);
            if (atrialSpikeAt >= 0) pOn = atrialSpikeAt;
            // An irregular rhythm has P waves only when they are clear and
            // repeat beat by beat: the median of fibrillation waves can leave
            // a small P-like bump, which is not measured as a P.
            const bool clearInIrregular = a.pConsistency >= kPIrregularConsistency && a.pAmplitude >= kPIrregularAmplitude;
            if (pOff - pOn >= Ms(40) && pOff <= on && (!a.irregular || clearInIrregular)) {
                a.pOn = pOn;
                a.pOff = pOff;
                a.pPresent = true;
            }
        }
    }

    // A paced onset, or one the beats' limits replaced, is not combined.
    if (blendedOn != on && a.qrsOn == medianBeatOn) TakeCombinedQrsOnset(a, blendedOn, pOnByWholePr && atrialSpikeAt < 0);
    a.qrsDur = Round((a.qrsOff - a.qrsOn) * kMsPerSample);
    if (a.tOff > a.qrsOff) a.qt = Round((a.tOff - a.qrsOn) * kMsPerSample);
    if (a.pPresent) {
        a.pDur = Round((a.pOff - a.pOn) * kMsPerSample);
        a.pr = Round((a.qrsOn - a.pOn) * kMsPerSample);
    }
    return kResultOk;
}

namespace {

struct Wave {
    int from, to;  // samples, half-open
    double peak;   // signed, µV from the baseline
};

// Splits the QRS of one lead into waves at its zero crossings; waves below
// 30 µV or shorter than 6 ms merge into their neighbours.
std::vector<Wave> QrsWaves(const std::vector<double>& x, int on, int off, double base) {
    std::vector<Wave> w;
    int start = on;
    for (int i = on + 1; i <= off; ++i) {
        bool cross = i == off || ((x[i] - base) > 0) != ((x[i - 1] - base) > 0);
        if (!cross) continue;
        double pk = 0;
        for (int k = start; k < i; ++k)
            if (std::abs(x[k] - base) > std::abs(pk)) pk = x[k] - base;
        w.push_back({start, i, pk});
        start = i;
    }
    // Merge the small ones: a wave too small to count joins the neighbour of
    // larger size; neighbours of the same sign merge.
    bool changed = true;
    while (changed && w.size() > 1) {
        changed = false;
        for (std::size_t k = 0; k < w.size(); ++k) {
            bool small = std::abs(w[k].peak) < 30.0 || (w[k].to - w[k].from) < Ms(6);
            if (!small) continue;
            std::size_t into = k == 0 ? 1 : (k + 1 == w.size() ? k - 1 : (std::abs(w[k - 1].peak) > std::abs(w[k + 1].peak) ? k - 1 : k + 1));
            Wave& t = w[into];
            t.from = std::min(t.from, w[k].from);
            t.to = std::max(t.to, w[k].to);
            w.erase(w.begin() + k);
            changed = true;
            break;
        }
        for (std::size_t k = 1; k < w.size() && !changed; ++k)
            if ((w[k].peak > 0) == (w[k - 1].peak > 0)) {
                w[k - 1].to = w[k].to;
                if (std::abs(w[k].peak) > std::abs(w[k - 1].peak)) w[k - 1].peak = w[k].peak;
                w.erase(w.begin() + k);
                changed = true;
            }
    }
    if (w.size() == 1 && std::abs(w[0].peak) < 30.0) w.clear();
    return w;
}

int MsOf(int samples) { return static_cast<int>(std::lround(samples * kMsPerSample)); }

double Area(const std::vector<double>& x, int from, int to, double base) {
    double s = 0;
    for (int i = std::max(0, from); i < std::min(R, to); ++i) s += x[i] - base;
    return s * kMsPerSample;  // µV·ms
}

int AxisOf(double areaI, double areaAvf) {
    // Einthoven: the vertical component is 2·aVF/√3 when I is the horizontal one.
    if (std::abs(areaI) + std::abs(areaAvf) < 1e-6) return kNotComputed;
    double deg = std::atan2(2.0 * areaAvf / std::sqrt(3.0), areaI) * 180.0 / kPi;
    return static_cast<int>(std::lround(deg));
}

}  // namespace

int Measure(EngineAnalysis& a) {
    if (a.qrsOn < 0 || a.qrsOff <= a.qrsOn) return kResultMeasurementFailed;
    const double rr = a.rrMean;
    for (int l = 0; l < kDisplayLeads; ++l) {
        const std::vector<double>& x = a.rep[l];
        auto& v = a.lead[l];
        v.fill(kNotPresent);
        const double base = x[a.qrsOn];
        v[kLvPDur] = a.pPresent ? a.pDur : kNotPresent;
        v[kLvPR] = a.pPresent ? a.pr : kNotPresent;
        v[kLvQRSDur] = a.qrsDur;
        v[kLvQT] = a.qt > 0 ? a.qt : kNotComputed;

        std::vector<Wave> w = QrsWaves(x, a.qrsOn, a.qrsOff, base);
        int q = -1, r1 = -1, s1 = -1, r2 = -1, s2 = -1;
        for (std::size_t k = 0; k < w.size(); ++k) {
            int idx = static_cast<int>(k);
            if (w[k].peak > 0) {
                if (r1 < 0) r1 = idx;
                else if (r2 < 0) r2 = idx;
            } else {
                if (r1 < 0 && q < 0) q = idx;
                else if (r1 >= 0 && r2 < 0 && s1 < 0) s1 = idx;
                else if (r2 >= 0 && s2 < 0) s2 = idx;
            }
        }
        auto dur = [&](int k) { return k < 0 ? 0 : MsOf(w[k].to - w[k].from); };
        auto amp = [&](int k) { return k < 0 ? 0 : static_cast<int>(std::lround(w[k].peak)); };
        v[kLvQDur] = dur(q);
        v[kLvRDur] = dur(r1);
        v[kLvSDur] = dur(s1);
        v[kLvR2Dur] = dur(r2);
        v[kLvS2Dur] = dur(s2);
        v[kLvQAmp] = amp(q);
        v[kLvRAmp] = amp(r1);
        v[kLvSAmp] = amp(s1);
        v[kLvR2Amp] = amp(r2);
        v[kLvS2Amp] = amp(s2);
        double mx = -1e18, mn = 1e18;
        for (int i = a.qrsOn; i <= a.qrsOff; ++i) mx = std::max(mx, x[i] - base), mn = std::min(mn, x[i] - base);
        a.qrsPeakToPeak[l] = static_cast<int>(std::lround(mx - mn));
        int last = r2 >= 0 ? r2 : r1;
        if (last >= 0) {
            int at = w[last].from;
            for (int i = w[last].from; i < w[last].to; ++i)
                if (x[i] - base > x[at] - base) at = i;
            v[kLvIntrinsicoid] = MsOf(at - a.qrsOn);
        }
        int isoOn = 0, isoOff = 0;
        while (a.qrsOn + isoOn < a.qrsOff && std::abs(x[a.qrsOn + isoOn] - base) < 20.0) ++isoOn;
        while (a.qrsOff - isoOff > a.qrsOn && std::abs(x[a.qrsOff - isoOff] - x[a.qrsOff]) < 20.0) ++isoOff;
        v[kLvIsoOn] = MsOf(isoOn);
        v[kLvIsoOff] = MsOf(isoOff);
        v[kLvQuality] = 0;

        auto at = [&](double msAfterJ) {
            int i = ClampR(a.qrsOff + Ms(msAfterJ));
            return static_cast<int>(std::lround(x[i] - base));
        };
        a.st0[l] = at(0);
        v[kLvJAmp] = at(0);
        v[kLvST20] = at(20);
        v[kLvST60] = at(60);
        v[kLvST80] = at(80);
        v[kLvSTRR16] = at(rr / 16);
        v[kLvSTRR8] = at(rr / 8);
        v[kLvSTSlope] = static_cast<int>(std::lround((v[kLvST80] - v[kLvST20]) / 0.060));  // µV/s

        if (a.tOff > a.qrsOff) {
            int from = a.qrsOff + std::max(Ms(40), (a.tOff - a.qrsOff) / 4);
            double tp = 0, tn = 0;
            int tpAt = from, tnAt = from;
            for (int i = from; i <= a.tOff; ++i) {
                double d = x[i] - base;
                if (d > tp) tp = d, tpAt = i;
                if (d < tn) tn = d, tnAt = i;
            }
            v[kLvTPlus] = static_cast<int>(std::lround(tp));
            v[kLvTMinus] = static_cast<int>(std::lround(tn));
            bool pos = tp >= 50.0 || tp > -2 * tn, neg = tn <= -50.0 || -tn > 2 * tp;
            bool bothBig = tp >= 50.0 && tn <= -50.0 && std::min(tp, -tn) > 0.3 * std::max(tp, -tn);
            v[kLvTMorph] = bothBig ? (tpAt < tnAt ? 3 : 4) : (tp >= -tn ? (pos ? 1 : 0) : (neg ? 2 : 0));
            a.tIntegral[l] = static_cast<int>(std::lround(Area(x, a.qrsOff, a.tOff + 1, base) * 0.01));
        } else {
            v[kLvTPlus] = v[kLvTMinus] = kNotComputed;
            a.tIntegral[l] = kNotComputed;
        }
        a.qrsIntegral[l] = static_cast<int>(std::lround(Area(x, a.qrsOn, a.qrsOff + 1, base) * 0.01));
        if (a.pPresent) {
            double pb = x[a.pOn], pp = 0, pn = 0;
            int ppAt = a.pOn, pnAt = a.pOn;
            for (int i = a.pOn; i <= a.pOff; ++i) {
                double d = x[i] - pb;
                if (d > pp) pp = d, ppAt = i;
                if (d < pn) pn = d, pnAt = i;
            }
            v[kLvPPlus] = static_cast<int>(std::lround(pp));
            v[kLvPMinus] = static_cast<int>(std::lround(pn));
            bool bothBig = pp >= 20.0 && pn <= -20.0 && std::min(pp, -pn) > 0.25 * std::max(pp, -pn);
            v[kLvPMorph] = bothBig ? (ppAt < pnAt ? 3 : 4) : (pp >= -pn ? 1 : 2);
            a.pIntegral[l] = static_cast<int>(std::lround(Area(x, a.pOn, a.pOff + 1, pb) * 0.01));
        } else {
            v[kLvPPlus] = v[kLvPMinus] = kNotPresent;
            a.pIntegral[l] = kNotPresent;
        }
    }

    // Frontal axes from the net areas of I and aVF.
    auto area = [&](int l, int from, int to, double base) { return Area(a.rep[l], from, to, base); };
    // QRS: net deflection (largest positive plus largest negative), the way
    // the axis is read from a tracing; the areas serve P and T.
    auto net = [&](int l) {
        double mx = 0, mn = 0, b = a.rep[l][a.qrsOn];
        for (int i = a.qrsOn; i <= a.qrsOff; ++i) mx = std::max(mx, a.rep[l][i] - b), mn = std::min(mn, a.rep[l][i] - b);
        return mx + mn;
    };
    a.qrsAxis = AxisOf(net(kI), net(kaVF));
    if (a.tOff > a.qrsOff)
        a.tAxis = AxisOf(area(kI, a.qrsOff, a.tOff + 1, a.rep[kI][a.qrsOn]), area(kaVF, a.qrsOff, a.tOff + 1, a.rep[kaVF][a.qrsOn]));
    if (a.pPresent)
        a.pAxis = AxisOf(area(kI, a.pOn, a.pOff + 1, a.rep[kI][a.pOn]), area(kaVF, a.pOn, a.pOff + 1, a.rep[kaVF][a.pOn]));

    // QT corrections (RR in seconds, QT in ms).
    if (a.qt > 0 && rr > 0) {
        double rrs = rr / 1000.0, hr = 60.0 / rrs;
        a.qtcBazett = Round(a.qt / std::sqrt(rrs));
        a.qtcFridericia = Round(a.qt / std::cbrt(rrs));
        a.qtcFramingham = Round(a.qt + 154.0 * (1.0 - rrs));
        a.qtcHodges = Round(a.qt + 1.75 * (hr - 60.0));
        a.qtPredicted = Round(390.0 * std::sqrt(rrs));
        a.qtr = Round(100.0 * a.qt / a.qtPredicted);
    }
    a.atrialRate = a.pPresent ? a.ventRate : 0.0;
    return kResultOk;
}

}  // namespace hes::detail
