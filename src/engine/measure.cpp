// Global fiducials on the representative beats and the per-lead measurements.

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
// T end, lead by lead: leads with a T wave of at least kTMinAmplitude, the
// trapezium's reference a span after the steepest descent (160 ms;
// FiducialTuning), and the rank of the end taken from the latest (5: the
// fifth-latest, as outlying late ends in one or two leads are common).
constexpr double kTMinAmplitude = 80;     // µV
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
// The P onset lead by lead: each lead's slope at wavelet scale 2^5 (at 500
// Hz the P's slopes, not its noise); a lead shows the P when its steepest P
// slope reaches kPVoteLead of the steepest lead's (the others' P is too flat
// to place a start on).
constexpr int kPWaveletScale = 5;
constexpr double kPVoteLead = 0.25;
// QRS onset lead by lead on the wavelet transform (the scale: FiducialTuning;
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

// The QRS offset as the twelve leads vote on it, read as a cardiologist
// marks it: lead by lead, the second-latest end. Each lead's end is found
// walking on from `off` while the lead's own slope stays the tuned lead
// slope above its quiet ST level; a lead already quiet there keeps `off`.
// The spatial velocity sums all leads, so a slurred end that shows in a few
// leads only (terminal S in V2/V3) sits below its level; the vote keeps it,
// bounded to a short window after `off` so that one lead's ST slope or
// noise cannot carry the end far.
int LeadVoteQrsOffset(const EngineAnalysis& a, const FiducialTuning& t, int off) {
    const int F = a.alignAt;
    const int hi = std::min(R - 3, off + Ms(t.qrsVoteOff));
    std::vector<int> offs;
    for (int l = 0; l < kDisplayLeads; ++l) {
        const std::vector<double> d = LeadSlope(a.rep[l]);
        double iso, noise;
        QuietLevel(d, F + Ms(kQrsStFrom), F + Ms(kQrsStTo), Ms(kQrsQuietLen), iso, noise);
        const double thOff = iso + std::max(t.qrsLeadSlope, kQrsNoiseFactor * noise);
        int j = off;
        if (d[j] > thOff)
            while (j < hi && d[j + 1] > thOff) ++j;
        offs.push_back(j);
    }
    std::sort(offs.begin(), offs.end());
    return offs[offs.size() - 2];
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
// to the foot bounded to the tuned length from the crossing (never later
// than the spatial offset). A lead whose own slope goes on carries the
// offset further in the vote; the falling tail of the sum of eight leads
// alone, which no lead need show, does not.
int BoundedQrsOffsetFoot(const EngineAnalysis& a, const FiducialTuning& t, const std::vector<double>& sv, int off) {
    return std::min(off, SpatialQrsCrossing(a, sv, off) + Ms(t.qrsOffsetFootMax));
}

// What a vote leaves per lead: each lead's own limit, -1 where it has none.
using LeadLimits = std::array<int, kDisplayLeads>;

// Every lead without a limit of its own (-1).
LeadLimits NoLeadLimits() {
    LeadLimits none;
    none.fill(-1);
    return none;
}

// The QRS onset lead by lead on the wavelet transform: in each lead the
// first modulus maximum that stands above a share of the lead's largest
// within reach of the spatial limits on…off, and where the slope fades
// before it; the second-earliest start of the twelve leads, as a
// cardiologist marks it (the spatial onset where fewer than two leads give
// one). A lead counts only where it also has a last maximum, after its
// first. Each lead's start goes to leadOns.
int WaveletQrsOnset(const EngineAnalysis& a, const FiducialTuning& t, int on, int off, LeadLimits& leadOns) {
    const int reach = Ms(kQrsWaveletReach);
    const int lo = std::max(1, on - reach), hi = std::min(R - 2, off + reach);
    std::vector<int> ons;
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
        for (int i = lo; i <= hi && first < 0; ++i)
            if (isMaximum(i, kQrsWaveletFirst)) first = i;
        for (int i = hi; i >= lo && last < 0; --i)
            if (isMaximum(i, kQrsWaveletLast)) last = i;
        if (first < 0 || last < first) continue;
        // As in the offset's vote, a lead moves the onset only outwards, and
        // only within the window before the spatial one.
        ons.push_back(std::clamp(WaveletStart(w, first, t.qrsWaveletOn, lo - reach), on - Ms(t.qrsVoteOn), on));
        leadOns[std::size_t(l)] = ons.back();
    }
    if (ons.size() < 2) return on;
    std::sort(ons.begin(), ons.end());
    return ons[1];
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

// The P onset voted over the twelve leads, as a cardiologist marks it lead
// by lead: in each lead that shows the P, its steepest slope within kPSide ms
// before the peak pp, and back from it to where the slope fades. The
// second-earliest of them may move the onset `pOn` earlier, by at most the
// tuned window; a slow start that shows in a few leads only is thus kept,
// and one lead's noise is not. Each voting lead's start goes to leadOns.
int LeadVotePOnset(const EngineAnalysis& a, const FiducialTuning& t, int pFrom, int pp, int pOn, LeadLimits& leadOns) {
    if (t.pVoteOn <= 0) return pOn;
    const int lo = std::max(pFrom, pp - Ms(kPSide));
    std::array<std::vector<double>, kDisplayLeads> w;
    std::array<int, kDisplayLeads> steepest{};
    double largest = 0;
    for (int l = 0; l < kDisplayLeads; ++l) {
        w[std::size_t(l)] = WaveletScale(a.rep[std::size_t(l)], kPWaveletScale, pFrom, pp);
        int m = lo;
        for (int i = lo; i <= pp; ++i)
            if (std::abs(w[std::size_t(l)][std::size_t(i)]) > std::abs(w[std::size_t(l)][std::size_t(m)])) m = i;
        steepest[std::size_t(l)] = m;
        largest = std::max(largest, std::abs(w[std::size_t(l)][std::size_t(m)]));
    }
    if (largest <= 0) return pOn;
    std::vector<int> ons;
    for (int l = 0; l < kDisplayLeads; ++l) {
        const auto& wl = w[std::size_t(l)];
        const int m = steepest[std::size_t(l)];
        if (std::abs(wl[std::size_t(m)]) < kPVoteLead * largest) continue;
        ons.push_back(std::clamp(WaveletStart(wl, m, t.pLeadShare, pFrom), pOn - Ms(t.pVoteOn), pOn));
        leadOns[std::size_t(l)] = ons.back();
    }
    if (ons.size() < 2) return pOn;
    std::sort(ons.begin(), ons.end());
    return ons[1];
}

// The P onset from the PR measured as a whole: the atrioventricular delay is
// one in every lead, and a lead's QRS start less its own P start cancels what
// the lead adds to both (its filtering, the reader's placing in it); the
// mean of the leads' PRs over the leads that show both, taken back from the
// QRS onset. -1 when fewer than two leads show both.
int WholePrPOnset(const LeadLimits& qrsOns, const LeadLimits& pOns, int qrsOn) {
    int sum = 0, leads = 0;  // samples
    for (std::size_t k = 0; k < qrsOns.size(); ++k)
        if (qrsOns[k] >= 0 && pOns[k] >= 0) sum += qrsOns[k] - pOns[k], ++leads;
    if (leads < 2) return -1;
    return qrsOn - Round(double(sum) / leads);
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
    // The leads' own QRS starts on the wavelet (for the PR measured as a
    // whole); -1 where a lead has none.
    LeadLimits qrsLeadOns = NoLeadLimits();
    // Each limit lead by lead, from the spatial ones: the onset on the
    // wavelet, the offset by the leads' slopes.
    const int leadOn = WaveletQrsOnset(a, tuning, on, off, qrsLeadOns);
    off = LeadVoteQrsOffset(a, tuning, BoundedQrsOffsetFoot(a, tuning, sv, off));
    on = leadOn;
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
            const double minT = largest >= kTMinAmplitude ? kTMinAmplitude : std::max(kTLowVoltageFloor, 0.5 * largest);
            for (int l = 0; l < kDisplayLeads; ++l) {
                std::vector<double>& s = smooth[l];
                double base = s[tLevelAt];
                const int ext = peakAt[l];
                double amp = s[ext] - base;
                if (std::abs(amp) < minT) continue;
                if (amp < 0)
                    for (double& v : s) v = -v;
                int m = ext;
                double st = 0;
                for (int i = ext; i <= std::min(tLimit, ext + Ms(160)); ++i) {
                    double d = s[ClampR(i + 1)] - s[ClampR(i - 1)];
                    if (d < st) st = d, m = i;
                }
                if (st >= 0) continue;
                ends.push_back(TrapeziumEnd(s, m, std::min(R - 1, m + Ms(tuning.tEndSpan))));
                a.tLeadEnds[l] = ends.back();
            }
            std::sort(ends.begin(), ends.end());
            // The fifth-latest of seven or more ends; of fewer, the median
            // (a fixed rank would then fall on the earliest end).
            if (!ends.empty()) {
                const int n = static_cast<int>(ends.size());
                const int rank = n >= kTMedianBelow ? std::clamp(tuning.tEndRank, 1, n) : (n + 1) / 2;
                a.tOff = ends[n - rank];
            }
        }
    }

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
            pOn = LeadVotePOnset(a, tuning, pFrom, pp, pOn, pLeadOns);
            if (tuning.pWholePr) {
                const int whole = WholePrPOnset(qrsLeadOns, pLeadOns, on);
                if (whole >= pFrom) pOn = whole;
            }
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
