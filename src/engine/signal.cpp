// Signal checks, QRS detection, beat typing and the median beats.

#include "engine/internal.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace hes::detail {

namespace {

constexpr int N = kSamplesPerLead;
constexpr std::array<int, kLeads> kIndependent = {kI, kII, kV1, kV2, kV3, kV4, kV5, kV6};
constexpr double kPi = 3.14159265358979323846;

inline int Clamp(int i) { return std::clamp(i, 0, N - 1); }

}  // namespace

// Moving average of `len` samples, centred.
Lead MovingAverage(const Lead& x, int len) {
    Lead out(x.size());
    std::vector<double> prefix(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) prefix[i + 1] = prefix[i] + x[i];
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; ++i) {
        int lo = std::max(0, i - len / 2), hi = std::min(n, i - len / 2 + len);
        out[i] = (prefix[hi] - prefix[lo]) / std::max(1, hi - lo);
    }
    return out;
}

namespace {

// The cosine and sine of a mains frequency's phase at every sample of a
// record: the same for every lead and record, so computed once.
struct MainsPhase {
    explicit MainsPhase(double freq) : cos(N), sin(N) {
        for (int n = 0; n < N; ++n) {
            const double ph = 2 * kPi * freq * n / kSampleRate;
            cos[std::size_t(n)] = std::cos(ph), sin[std::size_t(n)] = std::sin(ph);
        }
    }
    std::vector<double> cos, sin;
};

// Removes a sinusoid of the phase's frequency, fitted per second so that a
// slow drift of the mains frequency or phase is followed. Returns the largest
// amplitude found.
double RemoveHum(Lead& x, const MainsPhase& phase) {
    double largest = 0.0;
    for (int start = 0; start + kSampleRate <= N; start += kSampleRate) {
        double c = 0, s = 0, mean = 0;
        for (int i = 0; i < kSampleRate; ++i) mean += x[start + i];
        mean /= kSampleRate;
        for (int i = 0; i < kSampleRate; ++i) {
            c += (x[start + i] - mean) * phase.cos[std::size_t(start + i)];
            s += (x[start + i] - mean) * phase.sin[std::size_t(start + i)];
        }
        c *= 2.0 / kSampleRate;
        s *= 2.0 / kSampleRate;
        double amp = std::hypot(c, s);
        largest = std::max(largest, amp);
        if (amp < 8.0) continue;  // below that it is the ECG's own spectrum
        for (int i = 0; i < kSampleRate; ++i)
            x[start + i] -= c * phase.cos[std::size_t(start + i)] + s * phase.sin[std::size_t(start + i)];
    }
    return largest;
}

// Curvature (µV against the mean of the samples 4 ms either side) from which a
// narrow peak may be a pacemaker spike.
constexpr double kSpikeCurvature = 200;
constexpr double kPacedMinWidth = 110;  // ms, QRS width of the dominant beats
constexpr double kPacedAvDelayMax = 300;  // ms, the longest atrial-to-ventricular stimulus delay taken for one
constexpr double kPrematureShare = 0.85;  // of the median RR: an interval this short ends in a premature beat
// Median successive RR change, share of the median RR: above the first the
// rhythm is chaotic; at most the second between its cycles (premature pairs
// merged) it is regular.
constexpr double kChaoticChange = 0.10, kRegularChange = 0.05;
// Dissociated atrial activity: QRS stretch blanked in the residual (ms before
// and after the alignment point), the smallest P (µV) and its height against
// the residual's typical level, the shortest atrial cycle (ms), the tolerance
// of the cycle, how much shorter than the RR it must be, how far the P to QRS
// intervals must spread (share of the RR) and the gap (ms) that makes two of
// them distinct.
constexpr double kAvQrsBlankBefore = 60, kAvQrsBlankAfter = 100;
constexpr double kAvMinP = 30, kAvPOverTypical = 4, kAvMinCycle = 300, kAvCycleTolerance = 0.12;
constexpr double kAvAtrialFaster = 0.85, kAvPrSpread = 0.4, kAvPrDistinct = 40;

// Whether a lead's narrow peak of curvature c at i has a stimulus' setting:
// the lead quiet before it, and no held level after its step (see
// FiducialTuning).
bool StimulusSetting(const Lead& x, int i, double c, const FiducialTuning& t) {
    if (t.spikeQuietShare > 0) {
        const int lo = std::max(0, i - Ms(t.spikeQuietMs)), hi = i - Ms(4);
        if (lo <= hi) {
            auto [mn, mx] = std::minmax_element(x.begin() + lo, x.begin() + hi + 1);
            if (*mx - *mn > t.spikeQuietShare * c) return false;
        }
    }
    if (t.spikeHeldShare > 0) {
        int step = i - 1;
        for (int j = i; j <= i + 2; ++j)
            if (std::abs(x[j] - x[j - 1]) > std::abs(x[step] - x[step - 1])) step = j;
        const double jump = std::abs(x[step] - x[step - 1]);
        bool held = true;
        for (int m = 0; m < 3 && held; ++m) held = std::abs(x[step + m + 1] - x[step + m]) <= t.spikeHeldShare * jump;
        if (held) return false;
    }
    return true;
}

// Pacemaker spikes: a narrow peak of curvature that stands far above its
// neighbourhood in at least two leads (or very high in one).
std::vector<int> FindSpikes(const Leads12& leads, const FiducialTuning& tuning) {
    std::vector<int> votes(N, 0);
    std::vector<double> c(N, 0.0);
    for (int l : kIndependent) {
        const Lead& x = leads[l];
        for (int i = 2; i < N - 2; ++i) c[i] = x[i] - 0.5 * (x[i - 2] + x[i + 2]);
        for (int i = 14; i < N - 14; ++i) {
            double v = std::abs(c[i]);
            if (v < kSpikeCurvature) continue;
            if (v < std::abs(c[i - 1]) || v < std::abs(c[i + 1])) continue;
            double around = 0.0;
            for (int k = 5; k <= 14; ++k) around = std::max({around, std::abs(c[i - k]), std::abs(c[i + k])});
            if (v < 3.0 * around) continue;
            // The corners of a clipped (saturated) trace are not spikes.
            bool clipped = false;
            for (int k = -3; k <= 3; ++k) clipped = clipped || std::abs(x[i + k]) >= 32000.0;
            if (clipped) continue;
            if (!StimulusSetting(x, i, v, tuning)) continue;
            votes[i] += v > 2.5 * kSpikeCurvature ? 2 : 1;
        }
    }
    std::vector<int> spikes;
    for (int i = 0; i < N; ++i) {
        int v = 0;
        for (int k = std::max(0, i - 2); k <= std::min(N - 1, i + 2); ++k) v += votes[k];
        if (v >= 2 && (spikes.empty() || i - spikes.back() > Ms(20))) spikes.push_back(i);
    }
    return spikes;
}

void BlankSpike(Lead& x, int at) {
    int lo = Clamp(at - 4), hi = Clamp(at + 5);
    for (int i = lo + 1; i < hi; ++i) x[i] = x[lo] + (x[hi] - x[lo]) * (i - lo) / double(hi - lo);
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += a[i] * b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
    }
    if (saa <= 0 || sbb <= 0) return 0.0;
    return sab / std::sqrt(saa * sbb);
}

// The QRS window of a beat over the eight recorded leads, for typing.
constexpr int kTypeBefore = 20, kTypeAfter = 30;
std::vector<double> TypingVector(const Leads12& leads, int at) {
    std::vector<double> v;
    v.reserve(kLeads * (kTypeBefore + kTypeAfter + 1));
    for (int l : kIndependent)
        for (int k = -kTypeBefore; k <= kTypeAfter; ++k) v.push_back(leads[l][Clamp(at + k)]);
    return v;
}

// Spatial velocity (sum of absolute slopes of the recorded leads) at i.
double SpatialVelocity(const Leads12& leads, int i) {
    double s = 0;
    for (int l : kIndependent) s += std::abs(leads[l][Clamp(i + 1)] - leads[l][Clamp(i - 1)]);
    return s;
}

// QRS width of one beat: the span over which the spatial velocity stays above
// a fraction of its peak, in ms.
double BeatWidth(const Leads12& leads, int at) {
    double peak = 0;
    std::vector<double> sv;
    for (int k = -40; k <= 60; ++k) {
        sv.push_back(SpatialVelocity(leads, at + k));
        peak = std::max(peak, sv.back());
    }
    int first = -1, last = -1;
    for (int k = 0; k < static_cast<int>(sv.size()); ++k)
        if (sv[k] > 0.15 * peak) {
            if (first < 0) first = k;
            last = k;
        }
    return first < 0 ? 0.0 : (last - first) * kMsPerSample;
}

}  // namespace

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    double m = v[mid];
    if (v.size() % 2 == 0) m = 0.5 * (m + *std::max_element(v.begin(), v.begin() + mid));
    return m;
}

int PrepareSignal(Leads12& leads, const int16_t* paceInfo, EngineAnalysis& a, const FiducialTuning& tuning) {
    // A lead is flat when it hardly moves; a record whose leads are all flat
    // has no complexes.
    int flat = 0;
    for (int l : kIndependent) {
        auto [mn, mx] = std::minmax_element(leads[l].begin(), leads[l].end());
        if (*mx - *mn < 40.0) ++flat;
    }
    if (flat == kLeads) return kResultTooFewComplexes;

    static const MainsPhase kMains50(50.0), kMains60(60.0);
    int humLeads = 0;
    for (int l : kIndependent) {
        double hum = std::max(RemoveHum(leads[l], kMains50), RemoveHum(leads[l], kMains60));
        a.mainsAmplitude = std::max(a.mainsAmplitude, hum);
        if (hum > 1500.0) ++humLeads;
    }
    if (humLeads >= 2) return kResultMainsNoise;

    // Spikes listed by the recorder count first; spikes seen in the signal
    // otherwise.
    std::vector<int> listed;
    int listedCount = 0;
    if (paceInfo && paceInfo[kPaceStateWord] == 2) {
        listedCount = std::max<int>(0, paceInfo[kPaceCountWord]);
        for (int i = 0; i < std::min(listedCount, kPaceListMax); ++i) {
            int ms = paceInfo[kPaceTimeWord + i];
            if (ms >= 0 && ms < N * 2) listed.push_back(ms / 2);
        }
    }
    a.spikes = listed.empty() ? FindSpikes(leads, tuning) : listed;
    a.spikesListed = !listed.empty();
    a.spikeCount = std::max<int>(listedCount, static_cast<int>(a.spikes.size()));
    if (a.spikeCount > 30) return kResultTooManySpikes;
    for (int s : a.spikes)
        for (int l : kIndependent) BlankSpike(leads[l], s);

    // Derived limb leads (Einthoven and Goldberger).
    for (int i = 0; i < N; ++i) {
        double I = leads[kI][i], II = leads[kII][i];
        leads[kIII][i] = II - I;
        leads[kaVR][i] = -(I + II) / 2;
        leads[kaVL][i] = I - II / 2;
        leads[kaVF][i] = II - I / 2;
    }
    return kResultOk;
}

std::vector<int> DetectQrs(const Leads12& leads, const std::vector<int>& spikes) {
    // Band-limited slope per lead (a 20 ms average nulls 50 Hz; the 16 ms
    // difference passes the QRS band), each lead scaled by its own typical
    // slope so that one noisy or huge lead does not decide alone.
    std::vector<double> D(N, 0.0);
    int used = 0;
    for (int l : kIndependent) {
        Lead m = MovingAverage(leads[l], 10);
        std::vector<double> d(N);
        for (int i = 0; i < N; ++i) d[i] = std::abs(m[Clamp(i + 4)] - m[Clamp(i - 4)]);
        std::vector<double> sorted = d;
        std::nth_element(sorted.begin(), sorted.begin() + N * 98 / 100, sorted.end());
        double scale = sorted[N * 98 / 100];
        if (scale < 4.0) continue;  // flat or disconnected
        ++used;
        for (int i = 0; i < N; ++i) D[i] += std::min(d[i] / scale, 4.0);
    }
    if (used == 0) return {};
    Lead E = MovingAverage(D, 15);

    // Candidates: local maxima, strongest first, at least 200 ms apart.
    std::vector<int> cand;
    for (int i = 1; i < N - 1; ++i)
        if (E[i] >= E[i - 1] && E[i] > E[i + 1]) cand.push_back(i);
    std::sort(cand.begin(), cand.end(), [&](int p, int q) { return E[p] > E[q]; });
    std::vector<int> peaks;
    for (int c : cand) {
        bool near = false;
        for (int p : peaks)
            if (std::abs(p - c) < Ms(200)) {
                near = true;
                break;
            }
        if (!near) peaks.push_back(c);
    }
    if (peaks.empty()) return {};
    double top = E[peaks.front()];
    std::vector<double> strong;
    for (int p : peaks)
        if (E[p] >= 0.3 * top) strong.push_back(E[p]);
    double ref = Median(strong);
    std::vector<int> beats;
    for (int p : peaks)
        if (E[p] >= 0.4 * ref) beats.push_back(p);
    std::sort(beats.begin(), beats.end());

    // A small deflection soon after a beat is its T wave, not a new beat.
    std::vector<int> kept;
    for (int b : beats) {
        if (!kept.empty() && b - kept.back() < Ms(360) && E[b] < 0.55 * E[kept.back()]) continue;
        kept.push_back(b);
    }
    // A paced complex is broad and slow, and its T wave can rival it in
    // slope: a deflection without a spike of its own, soon after a complex
    // that a spike led, is that complex's T wave.
    if (spikes.size() >= 3) {
        auto led = [&](int b) {
            for (int s : spikes)
                if (s <= b && b - s <= Ms(200)) return true;
            return false;
        };
        int ledCount = 0;
        for (int b : kept) ledCount += led(b);
        std::vector<int> out;
        const int n = static_cast<int>(kept.size());
        for (int b : kept) {
            bool soon = !out.empty() && b - out.back() < Ms(450) && !led(b);
            // In a paced rhythm (most complexes led by a spike) any such
            // deflection; where spikes are fewer, only a weaker one after a
            // paced complex.
            if (soon && (ledCount * 2 >= n || (ledCount * 3 >= n && led(out.back()) && E[b] < E[out.back()]))) continue;
            out.push_back(b);
        }
        // A pacemaker that sensed a complex does not stimulate the ventricles
        // a moment later: in a paced rhythm, a deflection without a spike of
        // its own shortly before a spike-led complex is the atrial activity
        // (or an unseen atrial stimulus) that the ventricular stimulus follows.
        if (ledCount * 2 >= n) {
            std::vector<int> ventricular;
            for (std::size_t i = 0; i < out.size(); ++i)
                if (led(out[i]) || i + 1 == out.size() || !led(out[i + 1]) || out[i + 1] - out[i] >= Ms(kPacedAvDelayMax))
                    ventricular.push_back(out[i]);
            out.swap(ventricular);
        }
        kept.swap(out);
    }
    // Search back in gaps much longer than the usual interval.
    if (kept.size() >= 3) {
        std::vector<double> rr;
        for (std::size_t i = 1; i < kept.size(); ++i) rr.push_back(kept[i] - kept[i - 1]);
        double med = Median(rr);
        std::vector<int> added;
        for (std::size_t i = 1; i < kept.size(); ++i) {
            if (kept[i] - kept[i - 1] < 1.6 * med) continue;
            int best = -1;
            for (int p : peaks)
                if (p > kept[i - 1] + Ms(250) && p < kept[i] - Ms(250) && E[p] >= 0.2 * ref &&
                    (best < 0 || E[p] > E[best]))
                    best = p;
            if (best >= 0) added.push_back(best);
        }
        kept.insert(kept.end(), added.begin(), added.end());
        std::sort(kept.begin(), kept.end());
    }
    // Alignment point: the steepest spatial slope near the detection.
    std::vector<int> fid;
    for (int b : kept) {
        int best = b;
        double bv = -1;
        for (int k = Clamp(b - Ms(40)); k <= Clamp(b + Ms(40)); ++k) {
            double v = SpatialVelocity(leads, k);
            if (v > bv) {
                bv = v;
                best = k;
            }
        }
        if (fid.empty() || best - fid.back() >= Ms(150)) fid.push_back(best);
    }
    return fid;
}

namespace {

// Whether at least half the beats follow a spike at one delay: the spike
// 4-140 ms before the beat, the delay within ±spreadMs of the median of
// those delays (0 ms: never).
bool LedAtFixedDelay(const std::vector<Beat>& beats, const std::vector<int>& spikes, double spreadMs) {
    if (spreadMs <= 0 || beats.empty()) return false;
    std::vector<double> delays;
    for (const Beat& beat : beats)
        for (int s : spikes)
            if (s < beat.sample - Ms(4) && beat.sample - s < Ms(140)) {
                delays.push_back(beat.sample - s);
                break;
            }
    const double median = Median(delays);
    int fixed = 0;
    for (double d : delays) fixed += std::abs(d - median) * kMsPerSample <= spreadMs;
    return fixed * 2 >= static_cast<int>(beats.size());
}

}  // namespace

int TypeAndAverage(Leads12& leads, EngineAnalysis& a, const FiducialTuning& tuning) {
    std::vector<int> fid = DetectQrs(leads, a.spikes);
    if (fid.size() < 3) return kResultTooFewComplexes;

    // Baseline: a knot in the flattest 20 ms before each QRS (the PR
    // segment), straight lines between the knots.
    std::vector<int> knotAt;
    std::vector<std::array<double, kDisplayLeads>> knotVal;
    for (int f : fid) {
        int best = -1;
        double bestRange = 1e18;
        for (int s = f - Ms(160); s <= f - Ms(50) - Ms(20); s += 2) {
            if (s < 0 || s + Ms(20) >= N) continue;
            double range = 0;
            for (int l : kIndependent) {
                auto [mn, mx] = std::minmax_element(leads[l].begin() + s, leads[l].begin() + s + Ms(20));
                range += *mx - *mn;
            }
            if (range < bestRange) {
                bestRange = range;
                best = s;
            }
        }
        if (best < 0) continue;
        std::array<double, kDisplayLeads> v{};
        for (int l = 0; l < kDisplayLeads; ++l) {
            double s = 0;
            for (int k = 0; k < Ms(20); ++k) s += leads[l][best + k];
            v[l] = s / Ms(20);
        }
        knotAt.push_back(best + Ms(10));
        knotVal.push_back(v);
    }
    if (knotAt.empty()) return kResultAveragingFailed;
    // Straight lines between the knots (a cubic through them followed the
    // wander better but moved the T ends of real records more than it helped).
    for (int l = 0; l < kDisplayLeads; ++l) {
        std::size_t k = 0;
        for (int i = 0; i < N; ++i) {
            while (k + 1 < knotAt.size() && knotAt[k + 1] <= i) ++k;
            double base;
            if (i <= knotAt.front()) base = knotVal.front()[l];
            else if (k + 1 >= knotAt.size()) base = knotVal.back()[l];
            else {
                double t = double(i - knotAt[k]) / (knotAt[k + 1] - knotAt[k]);
                base = knotVal[k][l] * (1 - t) + knotVal[k + 1][l] * t;
            }
            leads[l][i] -= base;
        }
    }

    // Typing: beats that share the QRS shape form a cluster.
    const int nb = static_cast<int>(fid.size());
    std::vector<std::vector<double>> vec(nb);
    std::vector<double> width(nb);
    for (int b = 0; b < nb; ++b) {
        vec[b] = TypingVector(leads, fid[b]);
        width[b] = BeatWidth(leads, fid[b]);
    }
    struct Cluster {
        std::vector<double> sum;
        std::vector<int> members;
    };
    std::vector<Cluster> clusters;
    std::vector<int> clusterOf(nb, -1);
    auto norm = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x * x;
        return std::sqrt(s);
    };
    for (int b = 0; b < nb; ++b) {
        int best = -1;
        double bestR = 0;
        for (std::size_t c = 0; c < clusters.size(); ++c) {
            std::vector<double> mean = clusters[c].sum;
            for (double& x : mean) x /= clusters[c].members.size();
            double r = Correlation(vec[b], mean);
            double ratio = norm(vec[b]) / std::max(1e-9, norm(mean));
            if (r >= 0.88 && ratio > 0.6 && ratio < 1.65 && r > bestR) {
                bestR = r;
                best = static_cast<int>(c);
            }
        }
        if (best < 0) {
            clusters.push_back({vec[b], {}});
            best = static_cast<int>(clusters.size()) - 1;
        } else {
            for (std::size_t i = 0; i < vec[b].size(); ++i) clusters[best].sum[i] += vec[b][i];
        }
        clusters[best].members.push_back(b);
        clusterOf[b] = best;
    }
    auto clusterWidth = [&](const Cluster& c) {
        std::vector<double> w;
        for (int m : c.members) w.push_back(width[m]);
        return Median(w);
    };
    int dom = 0;
    for (std::size_t c = 1; c < clusters.size(); ++c) {
        std::size_t n1 = clusters[c].members.size(), n0 = clusters[dom].members.size();
        if (n1 > n0 || (n1 == n0 && clusterWidth(clusters[c]) < clusterWidth(clusters[dom]))) dom = static_cast<int>(c);
    }
    if (clusters[dom].members.size() < 2) return kResultNoDominantType;
    double domWidth = clusterWidth(clusters[dom]);

    // Rhythm regularity from successive interval changes: a few premature
    // beats hardly move the median change, atrial fibrillation does.
    std::vector<double> rr, drr;
    for (int b = 1; b < nb; ++b) rr.push_back((fid[b] - fid[b - 1]) * kMsPerSample);
    double medRR = Median(rr);
    for (std::size_t i = 1; i < rr.size(); ++i) drr.push_back(std::abs(rr[i] - rr[i - 1]));
    bool chaotic = !drr.empty() && Median(drr) > kChaoticChange * medRR;
    // Premature beats come in pairs of intervals, a short one and the longer
    // one after it; beats every third or fourth cycle make every other change
    // large. Such a rhythm is regular after all when its cycles, a pair taken
    // as one, hardly change; fibrillation stays chaotic so. Premature: short
    // against the median and against the interval before (sinus arrhythmia
    // shortens the cycle gradually).
    if (chaotic) {
        auto premature = [&](std::size_t i) {
            return rr[i] < kPrematureShare * medRR && (i == 0 || rr[i] < kPrematureShare * rr[i - 1]);
        };
        // Cycles: a pair counts as one cycle of its mean interval (in a
        // bigeminy every interval belongs to a pair).
        std::vector<double> cycles;
        for (std::size_t i = 0; i < rr.size(); ++i)
            if (i + 1 < rr.size() && premature(i) && rr[i + 1] > 1.05 * rr[i]) {
                cycles.push_back(0.5 * (rr[i] + rr[i + 1]));
                ++i;
            } else {
                cycles.push_back(rr[i]);
            }
        std::vector<double> nn;
        for (std::size_t i = 1; i < cycles.size(); ++i) nn.push_back(std::abs(cycles[i] - cycles[i - 1]));
        if (nn.size() >= 3 && Median(nn) <= kRegularChange * medRR) chaotic = false;
    }

    std::vector<double> domTemplate = clusters[dom].sum;
    for (double& x : domTemplate) x /= clusters[dom].members.size();
    a.beats.assign(nb, Beat{});
    for (int b = 0; b < nb; ++b) {
        Beat& beat = a.beats[b];
        beat.sample = fid[b];
        beat.cluster = clusterOf[b];
        double prev = b > 0 ? rr[b - 1] : medRR;
        double next = b + 1 < nb ? rr[b] : medRR;
        bool early = !chaotic && b > 0 && prev < kPrematureShare * medRR;
        if (clusterOf[b] == dom) {
            // A premature atrial beat: early after a dominant beat, sooner than
            // the cycle before, and followed by a longer interval.
            bool afterDominant = b > 0 && clusterOf[b - 1] == dom;
            bool sudden = b < 2 || prev < kPrematureShare * rr[b - 2];
            beat.type = (early && sudden && afterDominant && next > prev * 1.05) ? kBeatSupraventricular : kBeatDominant;
        } else {
            // Another shape: ventricular when early (interpolated beats have no
            // compensatory pause), or wide or far from the dominant shape.
            bool wide = width[b] >= std::max(domWidth + 24.0, 110.0);
            bool alien = Correlation(vec[b], domTemplate) < 0.5;
            // In a regular rhythm a ventricular beat comes early; in a chaotic
            // one its shape must tell.
            beat.type = (chaotic ? (wide || alien) : early) ? kBeatVentricular : kBeatAberrant;
            if (!wide && !alien && early && clusterWidth(clusters[clusterOf[b]]) < domWidth + 10.0)
                beat.type = kBeatSupraventricular;
            // A beat cut by the start or end of the record cannot be judged.
            if (fid[b] < Ms(100) || fid[b] > N - Ms(150)) beat.type = kBeatAberrant;
        }
    }

    // Paced beats: a spike shortly before the QRS.
    int pacedBeats = 0;
    for (Beat& beat : a.beats)
        for (int s : a.spikes)
            if (s < beat.sample - Ms(4) && beat.sample - s < Ms(140)) {
                if (beat.type == kBeatDominant || beat.type == kBeatVentricular) beat.type = kBeatPaced, ++pacedBeats;
                break;
            }
    // Spikes found in the signal only count for a paced rhythm when the
    // complexes they lead are broad, as ventricular pacing makes them, or
    // follow them at one delay, as a stimulus triggers its complex (a
    // paced complex fused with the conducted one can be narrow).
    bool listedSpikes = a.spikesListed;
    const bool broad = listedSpikes || domWidth >= kPacedMinWidth;
    a.paced = pacedBeats * 2 >= nb && (broad || LedAtFixedDelay(a.beats, a.spikes, tuning.pacedDelaySpread));
    a.pacedFused = a.paced && !broad;
    // A stray spike before a beat of an unpaced record says nothing.
    if (!a.paced)
        for (int b = 0; b < nb; ++b)
            if (a.beats[b].type == kBeatPaced) a.beats[b].type = clusterOf[b] == dom ? kBeatDominant : kBeatVentricular;

    // Averaged beats: the dominant (or paced dominant) type, realigned on the
    // cluster mean by cross-correlation.
    std::vector<double> templ = clusters[dom].sum;
    for (double& x : templ) x /= clusters[dom].members.size();
    std::vector<int> use;
    for (int b = 0; b < nb; ++b) {
        Beat& beat = a.beats[b];
        bool ok = beat.type == kBeatDominant || (a.paced && beat.type == kBeatPaced && clusterOf[b] == dom);
        if (!ok) continue;
        int bestLag = 0;
        double bestR = -2;
        for (int lag = -4; lag <= 4; ++lag) {
            double r = Correlation(TypingVector(leads, beat.sample + lag), templ);
            if (r > bestR) {
                bestR = r;
                bestLag = lag;
            }
        }
        beat.sample += bestLag;
        if (beat.sample - a.alignAt < -Ms(100) || beat.sample - a.alignAt + kRepSamples > N + Ms(200)) continue;
        beat.averaged = true;
        use.push_back(b);
    }
    if (use.empty()) return kResultAveragingFailed;

    for (const Beat& b : a.beats) {
        a.dominantCount += b.type == kBeatDominant || b.type == kBeatPaced;
        a.pvcCount += b.type == kBeatVentricular;
        a.pacCount += b.type == kBeatSupraventricular;
        a.aberrantCount += b.type == kBeatAberrant;
    }
    a.averagedCount = static_cast<int>(use.size());

    std::vector<double> col;
    for (int l = 0; l < kDisplayLeads; ++l) {
        a.rep[l].assign(kRepSamples, 0.0);
        for (int k = 0; k < kRepSamples; ++k) {
            col.clear();
            for (int b : use) {
                int i = a.beats[b].sample - a.alignAt + k;
                if (i >= 0 && i < N) col.push_back(leads[l][i]);
            }
            a.rep[l][k] = col.empty() ? 0.0 : Median(col);
        }
    }

    // Rhythm figures over all beats.
    double sum = std::accumulate(rr.begin(), rr.end(), 0.0);
    a.rrMean = sum / rr.size();
    double var = 0;
    for (double r : rr) var += (r - a.rrMean) * (r - a.rrMean);
    a.rrSd = std::sqrt(var / rr.size());
    a.rrMin = *std::min_element(rr.begin(), rr.end());
    a.rrMax = *std::max_element(rr.begin(), rr.end());
    a.ventRate = 60000.0 / a.rrMean;
    a.irregular = chaotic;

    // Flutter waves: the residual after removing the median beat repeats at
    // an atrial cycle of 170–260 ms in II or V1.
    for (int l : {static_cast<int>(kII), static_cast<int>(kV1), static_cast<int>(kaVF)}) {
        // Residual: the nearest beat's median removed, its QRS blanked.
        Lead res(N, 0.0);
        std::size_t nb0 = 0;
        for (int i = 0; i < N; ++i) {
            while (nb0 + 1 < a.beats.size() &&
                   std::abs(a.beats[nb0 + 1].sample - i) < std::abs(a.beats[nb0].sample - i))
                ++nb0;
            int k = i - a.beats[nb0].sample + a.alignAt;
            if (k < 0 || k >= kRepSamples) continue;
            if (k >= a.alignAt - Ms(60) && k <= a.alignAt + Ms(100)) continue;
            res[i] = leads[l][i] - a.rep[l][k];
        }
        double e0 = 0;
        for (double v : res) e0 += v * v;
        if (e0 <= 0 || std::sqrt(e0 / N) < 30.0) continue;
        double bestR = 0;
        for (int lag = Ms(170); lag <= Ms(260); ++lag) {
            double s = 0, e1 = 0, e2 = 0;
            for (int i = 0; i + lag < N; ++i) {
                s += res[i] * res[i + lag];
                e1 += res[i] * res[i];
                e2 += res[i + lag] * res[i + lag];
            }
            double r = s / std::sqrt(std::max(1e-9, e1 * e2));
            if (r > bestR) bestR = r;
        }
        a.flutterCorrelation = std::max(a.flutterCorrelation, bestR);
        if (bestR > 0.55) a.flutterWaves = true;
    }
    return kResultOk;
}

// Atrial activity that keeps its own rhythm apart from the QRS complexes
// (complete AV block): P waves found in the residual after each beat's
// median QRS-T is removed, at a regular atrial cycle shorter than the
// ventricular one, with P-to-QRS intervals that scatter over the cycle.
// Returns the atrial rate (/min), or 0 when no such activity is found.
// The nearest beat's median removed from one lead, then its atrial band: a
// 20-ms average (noise, mains) less a 240-ms average (wander). Beyond the
// representative beat's span lies the isoelectric stretch of a slow rhythm,
// kept as it is; by a beat that was not averaged nothing is removed and the
// sample stays 0. `blank` (when given) marks those samples and the QRS
// stretches, where a P or a fibrillation wave cannot be told.
Lead AtrialBand(const Leads12& leads, const EngineAnalysis& a, int l, std::vector<char>* blank) {
    Lead res(N, 0.0);
    if (blank) blank->assign(N, 0);
    std::size_t nb = 0;
    for (int i = 0; i < N; ++i) {
        while (nb + 1 < a.beats.size() && std::abs(a.beats[nb + 1].sample - i) < std::abs(a.beats[nb].sample - i)) ++nb;
        const int k = i - a.beats[nb].sample + a.alignAt;
        if (k < 0 || k >= kRepSamples) {
            res[i] = leads[l][i];
            continue;
        }
        if (!a.beats[nb].averaged) {
            if (blank) (*blank)[i] = 1;
            continue;
        }
        if (blank && k >= a.alignAt - Ms(kAvQrsBlankBefore) && k <= a.alignAt + Ms(kAvQrsBlankAfter)) (*blank)[i] = 1;
        res[i] = leads[l][i] - a.rep[l][k];
    }
    const Lead fast = MovingAverage(res, Ms(20)), slow = MovingAverage(res, Ms(240));
    for (int i = 0; i < N; ++i) res[i] = fast[i] - slow[i];
    return res;
}

double DissociatedAtrialRate(const Leads12& leads, const EngineAnalysis& a) {
    if (a.beats.size() < 4 || a.irregular) return 0.0;
    const double rrMs = a.rrMean;
    double best = 0.0;
    for (int l : {static_cast<int>(kII), static_cast<int>(kV1), static_cast<int>(kaVF)}) {
        std::vector<char> blank;
        const Lead x = AtrialBand(leads, a, l, &blank);
        std::vector<double> mags;
        for (int i = 0; i < N; ++i)
            if (!blank[i]) mags.push_back(std::abs(x[i]));
        if (mags.size() < static_cast<std::size_t>(N / 3)) continue;
        for (int sign : {1, -1}) {
            std::vector<double> m2 = mags;
            double typical = Median(m2);
            const double thr = std::max(kAvMinP, kAvPOverTypical * typical);
            // Peaks above the threshold, at least kAvMinCycle apart, strongest first.
            std::vector<int> cand;
            for (int i = 1; i < N - 1; ++i)
                if (!blank[i] && sign * x[i] >= thr && sign * x[i] >= sign * x[i - 1] && sign * x[i] > sign * x[i + 1])
                    cand.push_back(i);
            std::sort(cand.begin(), cand.end(), [&](int p, int q) { return sign * x[p] > sign * x[q]; });
            std::vector<int> pk;
            for (int c : cand) {
                bool near = false;
                for (int p : pk) near = near || std::abs(p - c) < Ms(kAvMinCycle);
                if (!near) pk.push_back(c);
            }
            std::sort(pk.begin(), pk.end());
            if (pk.size() < 5) continue;
            std::vector<double> pp;
            for (std::size_t i = 1; i < pk.size(); ++i) pp.push_back((pk[i] - pk[i - 1]) * kMsPerSample);
            std::vector<double> sorted = pp;
            std::sort(sorted.begin(), sorted.end());
            double cycle = sorted[sorted.size() / 4];  // hidden P waves only lengthen intervals
            int fits = 0;
            for (double d : pp) {
                double r = d / cycle;
                double nearest = std::max(1.0, std::round(r));
                if (nearest <= 3 && std::abs(r - nearest) <= kAvCycleTolerance * nearest) ++fits;
            }
            // P-to-next-QRS intervals: fixed in any conducted rhythm, spread in dissociation.
            std::vector<double> pr;
            for (int p : pk)
                for (const Beat& b : a.beats)
                    if (b.sample > p) {
                        pr.push_back((b.sample - p) * kMsPerSample);
                        break;
                    }
            double prMin = 1e9, prMax = 0;
            for (double v : pr) prMin = std::min(prMin, v), prMax = std::max(prMax, v);
            bool regular = fits * 10 >= static_cast<int>(pp.size()) * 8;
            bool faster = cycle < kAvAtrialFaster * rrMs && cycle >= kAvMinCycle;
            // ... and take many values, not the two or three of a fixed ratio.
            std::sort(pr.begin(), pr.end());
            int distinct = pr.empty() ? 0 : 1;
            for (std::size_t i = 1; i < pr.size(); ++i) distinct += pr[i] - pr[i - 1] >= kAvPrDistinct;
            bool spread = !pr.empty() && prMax - prMin >= kAvPrSpread * rrMs && distinct >= 4;
            if (regular && faster && spread) best = std::max(best, 60000.0 / cycle);
        }
    }
    return best;
}

}  // namespace hes::detail
