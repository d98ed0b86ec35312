#pragma once
// Leads that carry no usable signal: flat (no activity), disconnected (one
// constant value, as recorders write for an electrode that is off) or
// saturated (the amplifier held at its limit). The statements that rest on
// such a lead are left out and one statement names the leads instead.

#include "engine/engine.h"

#include <array>
#include <cstdint>
#include <string>

namespace hes {

enum class LeadState : int { kUsable, kFlat, kDisconnected, kSaturated };

// Per input lead in the input's order: I, II, V1 ... V6.
struct LeadQuality {
    std::array<LeadState, kLeads> state{};
    // Bit k set for input lead k that is not usable.
    unsigned UnusableMask() const;
};

// The state of one lead of n samples of uvPerCount µV each.
LeadState AssessLead(const int16_t* samples, int n, int stride = 1, double uvPerCount = 1.0);
// The 8 leads of the engine's input (frame-interleaved, kSamplesPerLead frames).
LeadQuality AssessLeads(const int16_t* frames);

// Leaves out the statements that depend on an unusable lead, blanks the
// measurements of the leads it spoils, adds kStUnusableLeads and settles the
// summary again (never "Normal ECG" on a partial recording).
void ApplyLeadQuality(const LeadQuality& q, EngineAnalysis& a);

// " V1 V2 ..." for the leads of the mask, in input order.
std::string UnusableLeadNames(unsigned mask);

}  // namespace hes
