#pragma once
// Wave limits beat by beat: the representative beats' boundary rules run on
// every averaged beat's own twelve leads, and the beats' limits combined.

#include "engine/internal.h"

namespace hes::detail {

// The QRS limits of one beat laid out as the representative beats are
// (beat.rep, beat.alignAt): the spatial limits, the onset voted on the
// wavelet, the offset by the lead vote. False when the beat has no QRS there.
bool RepQrsLimits(const EngineAnalysis& beat, const FiducialTuning& t, int& on, int& off);

// The P onset of one beat (laid out as above) by the representative beats'
// rules: the trapezium on the beat's projection on the representative beats'
// principal P direction dir, from the beat's own peak near pp, the earlier
// onset on the spatial velocity (unless t.beatPSpatial is off), then the
// twelve leads' vote; -1 when the beat's P stands too low, or (as the
// tuning asks) when its P stretch does not resemble ref, the representative
// beats' smoothed projection. pFrom, pTo: the P window.
int RepPOnset(const EngineAnalysis& beat, const FiducialTuning& t, const std::array<double, kLeads>& dir, const std::vector<double>& ref,
              int pFrom, int pTo, int pp);

// Replaces the representative beats' QRS onset and offset (samples of the
// representative beats) by the beats' median or the mean of the two, as the
// tuning chooses; leaves them as they are by default.
void BeatQrsLimits(const Leads12& leads, const EngineAnalysis& a, const FiducialTuning& t, int& on, int& off);
// The same for the P onset pOn found on the representative beats in the
// window pFrom…pTo on their principal projection p (direction dir) with its
// peak at pp; returns the onset to use.
int BeatPOnset(const Leads12& leads, const EngineAnalysis& a, const FiducialTuning& t, const std::array<double, kLeads>& dir,
               const std::vector<double>& p, int pFrom, int pTo, int pp, int pOn);

}  // namespace hes::detail
