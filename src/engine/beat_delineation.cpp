// Wave limits beat by beat. The cardiologists mark every beat and the
// reference takes the median of their marks; the median beat blurs a limit
// that moves from beat to beat (with the respiration, a varying conduction),
// so the same rules on each beat and the median of their limits might follow
// the marks more closely. Measured held out they do not: a single beat's
// noise carries its limits outwards (engine README, Limits beat by beat), so
// the engine's defaults keep the median beat's limits and this stays a choice
// for the scorer's comparisons.

#include "engine/beat_delineation.h"

#include <algorithm>
#include <cmath>

namespace hes::detail {

namespace {

// The stretch around the alignment point that the QRS rules read (the PR
// segment's quiet level, the search windows, the ST segment's level), ms: a
// beat cut by the record's ends within it gives no limits.
constexpr double kQrsNeedBefore = 200, kQrsNeedAfter = 260;
// Before the P window the P rules read the wavelet's and the smoothing's
// reach (ms).
constexpr double kPNeedBefore = 80;

using BeatLimit = FiducialTuning::BeatLimit;

// One averaged beat's twelve leads in the frame of the representative beats.
void CopyBeat(const Leads12& leads, int start, EngineAnalysis& frame) {
    for (int l = 0; l < kDisplayLeads; ++l) {
        auto& out = frame.rep[std::size_t(l)];
        out.resize(kRepSamples);
        for (int k = 0; k < kRepSamples; ++k)
            out[std::size_t(k)] = leads[std::size_t(l)][std::size_t(std::clamp(start + k, 0, kSamplesPerLead - 1))];
    }
}

// The limit the tuning asks for from the representative beats' and the beats' ones.
int Combine(BeatLimit mode, int medianBeat, const std::vector<double>& beats, int minCount) {
    if (mode == BeatLimit::kMedianBeat || static_cast<int>(beats.size()) < std::max(1, minCount)) return medianBeat;
    const double m = Median(beats);
    return static_cast<int>(std::lround(mode == BeatLimit::kBeatMedian ? m : 0.5 * (m + medianBeat)));
}

}  // namespace

void BeatQrsLimits(const Leads12& leads, const EngineAnalysis& a, const FiducialTuning& t, int& on, int& off) {
    if (t.beatQrsOn == BeatLimit::kMedianBeat && t.beatQrsOff == BeatLimit::kMedianBeat) return;
    EngineAnalysis frame;
    frame.alignAt = a.alignAt;
    FiducialTuning beatRules = t;
    beatRules.qrsVoteOn = t.beatQrsVoteOn, beatRules.qrsVoteOff = t.beatQrsVoteOff, beatRules.qrsLeadSlope = t.beatLeadSlope;
    std::vector<double> ons, offs;
    for (const Beat& b : a.beats) {
        if (!b.averaged || b.sample - Ms(kQrsNeedBefore) < 0 || b.sample + Ms(kQrsNeedAfter) >= kSamplesPerLead) continue;
        CopyBeat(leads, b.sample - a.alignAt, frame);
        int bOn = -1, bOff = -1;
        if (!RepQrsLimits(frame, beatRules, bOn, bOff)) continue;
        ons.push_back(bOn);
        offs.push_back(bOff);
    }
    on = Combine(t.beatQrsOn, on, ons, t.beatQrsMinCount);
    off = Combine(t.beatQrsOff, off, offs, t.beatQrsMinCount);
}

int BeatPOnset(const Leads12& leads, const EngineAnalysis& a, const FiducialTuning& t, const std::array<double, kLeads>& dir,
               const std::vector<double>& p, int pFrom, int pTo, int pp, int pOn) {
    if (t.beatPOn == BeatLimit::kMedianBeat) return pOn;
    EngineAnalysis frame;
    frame.alignAt = a.alignAt;
    std::vector<double> ons;
    for (const Beat& b : a.beats) {
        const int start = b.sample - a.alignAt;
        if (!b.averaged || start + pFrom - Ms(kPNeedBefore) < 0 || start + pTo >= kSamplesPerLead) continue;
        CopyBeat(leads, start, frame);
        const int on = RepPOnset(frame, t, dir, p, pFrom, pTo, pp);
        if (on >= 0) ons.push_back(on);
    }
    return Combine(t.beatPOn, pOn, ons, t.beatPMinCount);
}

}  // namespace hes::detail
