#include "engine/lead_quality.h"

#include "engine/statements.h"

#include <algorithm>

namespace hes {

namespace {

// A lead whose whole 10 s span less than this is flat: a real lead shows at
// least its QRS complexes well above it, even in low-voltage recordings.
constexpr int kFlatRangeUv = 20;
// Saturation: the lead sits on one extreme value of at least 5 mV for at
// least 2 % of the time.
constexpr int kSaturationUv = 5000;
constexpr double kSaturatedShare = 0.02;

constexpr const char* kInputLeadNames[kLeads] = {"I", "II", "V1", "V2", "V3", "V4", "V5", "V6"};
constexpr unsigned Bit(int inputLead) { return 1u << inputLead; }
constexpr unsigned kLimb = Bit(0) | Bit(1);
constexpr unsigned V(int n) { return Bit(1 + n); }  // V1 is input lead 2
constexpr unsigned kChest = V(1) | V(2) | V(3) | V(4) | V(5) | V(6);

// The input leads each statement reads; the limb leads III, aVR, aVL and aVF
// are derived from I and II, so a statement on any of them needs both.
struct Needs {
    int id;
    unsigned leads;
};
constexpr Needs kNeeds[] = {
    {kStCompleteRbbb, kLimb | V(1) | V(6)},
    {kStIncompleteRbbb, kLimb | V(1) | V(6)},
    {kStCompleteLbbb, kLimb | V(1) | V(5) | V(6)},
    {kStIncompleteLbbb, kLimb | V(1) | V(5) | V(6)},
    {kStLafb, kLimb},
    {kStLpfb, kLimb},
    {kStLeftAxis, kLimb},
    {kStRightAxis, kLimb},
    {kStIndeterminateAxis, kLimb},
    {kStLvh, kLimb | kChest},
    {kStLvhVoltage, kLimb | kChest},
    {kStRvh, kLimb | V(1) | V(5) | V(6)},
    {kStLae, kLimb | V(1)},
    {kStRae, kLimb | V(1)},
    {kStLowVoltage, kLimb | kChest},
    {kStQInferior, kLimb},
    {kStQAnteroseptal, V(1) | V(2) | V(3)},
    {kStQAnterior, V(3) | V(4)},
    {kStQLateral, kLimb | V(5) | V(6)},
    {kStSteInferior, kLimb},
    {kStSteAnterior, V(1) | V(2) | V(3) | V(4)},
    {kStSteLateral, kLimb | V(5) | V(6)},
    {kStStdInferior, kLimb},
    {kStStdAnterior, V(2) | V(3) | V(4)},
    {kStStdLateral, kLimb | V(5) | V(6)},
    {kStTInvInferior, kLimb},
    {kStTInvAnterior, V(2) | V(3) | V(4)},
    {kStTInvLateral, kLimb | V(5) | V(6)},
};

unsigned NeededLeads(int id)
{
    for (const Needs& n : kNeeds)
        if (n.id == id)
            return n.leads;
    return 0;
}

bool IsSummary(int id) { return id == kStNormalEcg || id == kStBorderlineEcg || id == kStAbnormalEcg; }

// Display leads spoilt by the unusable input leads.
std::array<bool, kDisplayLeads> SpoiltDisplayLeads(unsigned mask)
{
    std::array<bool, kDisplayLeads> out{};
    const bool i = mask & Bit(0), ii = mask & Bit(1);
    out[kI] = i;
    out[kII] = ii;
    out[kIII] = out[kaVR] = out[kaVL] = out[kaVF] = i || ii;
    for (int n = 1; n <= 6; ++n)
        out[kV1 + n - 1] = (mask & V(n)) != 0;
    return out;
}

}  // namespace

unsigned LeadQuality::UnusableMask() const
{
    unsigned mask = 0;
    for (int k = 0; k < kLeads; ++k)
        if (state[std::size_t(k)] != LeadState::kUsable) mask |= Bit(k);
    return mask;
}

LeadState AssessLead(const int16_t* samples, int n, int stride, double uvPerCount)
{
    if (samples == nullptr || n <= 0) return LeadState::kDisconnected;
    int lo = samples[0], hi = samples[0];
    for (int i = 1; i < n; ++i) {
        const int v = samples[i * stride];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo == hi) return LeadState::kDisconnected;
    if ((hi - lo) * uvPerCount < kFlatRangeUv) return LeadState::kFlat;
    int atLo = 0, atHi = 0;
    for (int i = 0; i < n; ++i) {
        const int v = samples[i * stride];
        atLo += v == lo;
        atHi += v == hi;
    }
    const int limit = int(kSaturatedShare * n);
    if ((hi * uvPerCount >= kSaturationUv && atHi >= limit) || (lo * uvPerCount <= -kSaturationUv && atLo >= limit))
        return LeadState::kSaturated;
    return LeadState::kUsable;
}

LeadQuality AssessLeads(const int16_t* frames)
{
    LeadQuality q;
    for (int k = 0; k < kLeads; ++k)
        q.state[std::size_t(k)] = AssessLead(frames + k, kSamplesPerLead, kLeads);
    return q;
}

void ApplyLeadQuality(const LeadQuality& q, EngineAnalysis& a)
{
    const unsigned mask = q.UnusableMask();
    if (mask == 0) return;
    std::vector<StatementHit> kept;
    int worst = 0;
    bool hadSummary = false;
    for (const StatementHit& s : a.statements) {
        if (IsSummary(s.id)) {
            hadSummary = true;
            continue;
        }
        if (NeededLeads(s.id) & mask) continue;
        if (const StatementInfo* info = FindStatement(s.id)) worst = std::max(worst, info->weight);
        kept.push_back(s);
    }
    kept.push_back({kStUnusableLeads});
    // What remains may still be abnormal, but a recording with missing leads
    // is never called normal.
    if (hadSummary && worst > 0) kept.push_back({worst == 1 ? kStBorderlineEcg : kStAbnormalEcg});
    a.statements = std::move(kept);
    a.unusableLeads = mask;

    const auto spoilt = SpoiltDisplayLeads(mask);
    for (int l = 0; l < kDisplayLeads; ++l) {
        if (!spoilt[std::size_t(l)]) continue;
        for (int k = kLvQDur; k <= kLvSTRR8; ++k)
            if (k != kLvQuality) a.lead[std::size_t(l)][std::size_t(k)] = kNotComputed;
        a.qrsIntegral[std::size_t(l)] = a.tIntegral[std::size_t(l)] = a.pIntegral[std::size_t(l)] = kNotComputed;
    }
}

std::string UnusableLeadNames(unsigned mask)
{
    std::string names;
    for (int k = 0; k < kLeads; ++k)
        if (mask & Bit(k)) (names += ' ') += kInputLeadNames[k];
    return names;
}

}  // namespace hes
