#pragma once
// Stages of the pipeline, shared between the engine's source files.

#include "engine/engine.h"

#include <array>
#include <vector>

namespace hes::detail {

inline constexpr double kMsPerSample = 1000.0 / kSampleRate;
inline constexpr int Ms(double ms) { return static_cast<int>(ms / kMsPerSample + (ms >= 0 ? 0.5 : -0.5)); }

using Lead = std::vector<double>;
using Leads12 = std::array<Lead, kDisplayLeads>;

// Signal checks and clean-up: removes the mains hum, finds pacemaker spikes.
// Returns a result code (0 when the signal can be analysed).
int PrepareSignal(Leads12& leads, const int16_t* paceInfo, EngineAnalysis& a, const FiducialTuning& tuning = {});
// QRS detection on all leads together; pacemaker spikes (samples) tell a
// paced complex from its large T wave.
std::vector<int> DetectQrs(const Leads12& leads, const std::vector<int>& spikes = {});
// Beat typing and the averaged (median) beats; returns a result code.
int TypeAndAverage(Leads12& leads, EngineAnalysis& a, const FiducialTuning& tuning = {});
// Global fiducials on the representative beats; returns a result code.
int FindFiducials(const Leads12& leads, EngineAnalysis& a, const FiducialTuning& tuning = {});
// Per-lead values, integrals, axes, intervals; returns a result code.
int Measure(EngineAnalysis& a);
// The rate (/min) of atrial activity dissociated from the QRS complexes
// (complete AV block), 0 when there is none.
double DissociatedAtrialRate(const Leads12& leads, const EngineAnalysis& a);
// Statements from the measurements; pedNorm may be null (adult criteria);
// dissociatedAtrialRate from DissociatedAtrialRate.
void Interpret(EngineAnalysis& a, const unsigned char* pedNorm, double dissociatedAtrialRate = 0.0);

double Median(std::vector<double> v);

}  // namespace hes::detail
