// Rule-based interpretation of the measurements. The criteria and their
// sources are listed in README.md; the thresholds are the constants below.

#include "engine/internal.h"
#include "engine/statements.h"
#include "engine/tables.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace hes::detail {

namespace {

// The paediatric norm tables are applied once every value in them is sourced
// (page and table of the publication in data/ped_norms.txt).
constexpr bool kPaediatricNormsSourced = false;

// Complete AV block: the highest ventricular (escape) rate, /min.
constexpr double kEscapeRateMax = 60;
// Ventricular pre-excitation: PR below this (ms) with a QRS of at least this.
constexpr int kPreExcitationPr = 120, kPreExcitationQrs = 110;
// Short QT: QTc at or below this, ms (ESC 2015 ventricular arrhythmia guidelines).
constexpr int kShortQtc = 340;
// Left anterior fascicular block: the least R peak time in aVL, ms.
constexpr int kLafbRPeakTime = 45;

struct Ctx {
    const EngineAnalysis& a;
    std::vector<StatementHit>& out;
    void Add(int id) {
        for (const auto& s : out)
            if (s.id == id) return;
        out.push_back({id});
    }
    int V(int lead, int value) const { return a.lead[lead][value]; }
    int RAmp(int l) const { return std::max(V(l, kLvRAmp), V(l, kLvR2Amp)); }
    int SAmp(int l) const { return -std::min(V(l, kLvSAmp), V(l, kLvS2Amp)); }  // positive depth
    // Deepest negative deflection, a QS complex included.
    int NegAmp(int l) const { return std::max(SAmp(l), QAmp(l)); }
    int QAmp(int l) const { return -V(l, kLvQAmp); }
};

int CountLeads(std::initializer_list<int> leads, auto pred) {
    int n = 0;
    for (int l : leads) n += pred(l) ? 1 : 0;
    return n;
}

}  // namespace

void Interpret(EngineAnalysis& a, const unsigned char* pedNorm, double dissociatedAtrialRate) {
    a.statements.clear();
    Ctx c{a, a.statements};
    const bool child = a.patient.ageYears >= 0 && a.patient.ageYears < 16;
    // The paediatric norm tables are not yet verified against their published
    // source (data/ped_norms.txt): a child's ECG is not judged on them, nor on
    // adult limits, which do not hold for children. It gets its rhythm and
    // ectopic beats, and the note that paediatric criteria were not applied.
    NormLimits norm;
    if (child && kPaediatricNormsSourced) norm = PaediatricLimits(pedNorm, a.patient.ageYears * 365 + 182);
    const bool judgeByAge = !child || norm.valid;
    const bool female = a.patient.sex == 2;

    // Heart-rate limits.
    double brady = 60, tachy = 100;
    if (norm.valid) brady = norm.lower[kNpHeartRate], tachy = norm.upper[kNpHeartRate];

    // Interval between consecutive dominant beats, for sinus arrhythmia.
    double domMin = 1e9, domMax = 0;
    for (std::size_t i = 1; i < a.beats.size(); ++i)
        if (a.beats[i].type == kBeatDominant && a.beats[i - 1].type == kBeatDominant) {
            double rr = (a.beats[i].sample - a.beats[i - 1].sample) * kMsPerSample;
            domMin = std::min(domMin, rr);
            domMax = std::max(domMax, rr);
        }

    // An irregular rhythm needs clear, repeated P waves to count as sinus;
    // the median of fibrillation waves can leave a small P-like bump.
    // P waves that keep their own rhythm, apart from a slow ventricular
    // (escape) rhythm, are complete AV block; the median beat may then show a
    // smeared P of no meaning.
    const bool avBlock3 = !a.paced && dissociatedAtrialRate > 0 && a.ventRate <= kEscapeRateMax;
    const bool pWaves = !avBlock3 && a.pPresent && (!a.irregular || (a.pConsistency >= 0.8 && a.pAmplitude >= 40.0));

    // --- Rhythm
    if (a.paced) {
        // Atrial activity of its own with paced ventricles (P-synchronous
        // pacing) is still sinus rhythm.
        if (pWaves && a.pConsistency >= 0.8 && a.pAmplitude >= 40.0) c.Add(kStSinusRhythm);
        c.Add(kStPacedRhythm);
    } else if (avBlock3) {
        a.atrialRate = dissociatedAtrialRate;
        c.Add(kStAvBlock3);
    } else if (!pWaves) {
        if (a.flutterWaves && !a.irregular) c.Add(kStAtrialFlutter);
        else if (a.irregular) c.Add(kStAtrialFibrillation);
        else if (a.flutterWaves) c.Add(kStAtrialFlutter);
        else if (judgeByAge && a.ventRate > 150 && a.qrsDur < 120) c.Add(kStSvTachycardia);
        else c.Add(kStNoPWaves);
    } else {
        if (judgeByAge && a.ventRate < brady) c.Add(kStSinusBradycardia);
        else if (judgeByAge && a.ventRate > tachy) c.Add(kStSinusTachycardia);
        else c.Add(kStSinusRhythm);
        if (domMax > domMin && domMax - domMin > 160.0 && (domMax - domMin) > 0.15 * a.rrMean) c.Add(kStSinusArrhythmia);
    }
    if (a.pvcCount > 0) c.Add(kStPvc);
    if (a.pacCount > 0 && (pWaves || a.paced)) c.Add(kStPac);
    {
        int alternations = 0;
        for (std::size_t i = 1; i < a.beats.size(); ++i)
            if (a.beats[i].type == kBeatVentricular && a.beats[i - 1].type == kBeatDominant) ++alternations;
        bool strict = alternations >= 3;
        for (std::size_t i = 2; strict && i < a.beats.size(); ++i)
            if ((a.beats[i].type == kBeatVentricular) == (a.beats[i - 2].type == kBeatVentricular) &&
                (a.beats[i].type == kBeatVentricular) != (a.beats[i - 1].type == kBeatVentricular))
                continue;
            else strict = false;
        if (strict) c.Add(kStBigeminy);
    }

    if (a.paced) {
        c.Add(kStPacedNoFurther);
    } else if (!judgeByAge) {
        c.Add(kStPaediatricNotApplied);
    } else {
        // --- Conduction
        const int qrs = a.qrsDur;
        const int qrsWide = norm.valid ? norm.upper[kNpQRS] + 30 : 120;
        const int qrsLong = norm.valid ? norm.upper[kNpQRS] + 10 : 110;
        const int prLong = norm.valid ? norm.upper[kNpPR] : 200;
        if (pWaves && a.pr > prLong) c.Add(kStAvBlock1);
        if (pWaves && a.pr >= 0 && a.pr < (child ? 90 : 120)) c.Add(kStShortPr);

        // Right bundle branch block: a terminal R in V1 or V2 (rsR′ or a late
        // dominant R) and a broad S in the left lateral leads.
        auto terminalR = [&](int l) {
            return c.V(l, kLvR2Amp) >= 150 || (c.RAmp(l) > c.SAmp(l) && c.RAmp(l) >= 300 && c.V(l, kLvIntrinsicoid) >= 50);
        };
        // rSR′: a second R of at least 100 µV after an S.
        auto rsr = [&](int l) { return c.V(l, kLvR2Amp) >= 100 && c.V(l, kLvSAmp) <= -50; };
        auto wideS = [&](int l) { return c.SAmp(l) >= 50 && (c.V(l, kLvSDur) >= 40 || c.V(l, kLvSDur) > c.V(l, kLvRDur)); };
        // An rsR′ in V1 or V2 is right-sided whatever the lateral leads show.
        bool rPrime = c.V(kV1, kLvR2Amp) >= 150 || c.V(kV2, kLvR2Amp) >= 150;
        bool rbbbShape = rPrime || ((terminalR(kV1) || terminalR(kV2)) && wideS(kI) && (wideS(kV6) || wideS(kV5)));
        auto noQ = [&](int l) { return c.QAmp(l) < 100 || c.V(l, kLvQDur) < 20; };
        bool lbbbShape = !rPrime && c.NegAmp(kV1) > c.RAmp(kV1) && c.RAmp(kV6) > c.SAmp(kV6) && c.RAmp(kI) > c.SAmp(kI) &&
                         noQ(kI) && noQ(kV6) && std::min(c.V(kV5, kLvIntrinsicoid), c.V(kV6, kLvIntrinsicoid)) > 60;
        bool rbbb = false, lbbb = false;
        if (qrs >= qrsWide) {
            if (lbbbShape) c.Add(kStCompleteLbbb), lbbb = true;
            else if (rbbbShape) c.Add(kStCompleteRbbb), rbbb = true;
            else c.Add(kStIvcd);
        } else {
            // AHA/ACCF/HRS 2009: incomplete RBBB and LBBB at 110–119 ms in
            // adults, a non-specific delay above 110 ms.
            if ((rsr(kV1) || rsr(kV2)) && qrs >= (norm.valid ? norm.upper[kNpQRS] - 20 : qrsLong)) c.Add(kStIncompleteRbbb), rbbb = true;
            else if (qrs >= qrsLong && lbbbShape) c.Add(kStIncompleteLbbb);
            else if (qrs > qrsLong) c.Add(kStIvcd);
        }

        // --- Axis and fascicles
        const int axis = a.qrsAxis;
        if (axis != kNotComputed) {
            int lo = norm.valid ? norm.lower[kNpAxis] : -30;
            int hi = norm.valid ? norm.upper[kNpAxis] : 90;
            int ax = axis;
            if (norm.valid && ax < lo - 90) ax += 360;  // newborn axes above 180
            if (!norm.valid && axis <= -90) c.Add(kStIndeterminateAxis);
            else if (ax < lo) c.Add(kStLeftAxis);
            else if (ax > hi) c.Add(kStRightAxis);
            // Left anterior fascicular block: axis −45° to −90°, qR in aVL
            // with an R peak time of 45 ms or more, rS in III and aVF (a QS
            // there counts: its r may be too small), QRS < 120 ms.
            bool lafb = !child && axis <= -45 && axis >= -90 && c.RAmp(kaVL) > c.NegAmp(kaVL) &&
                        c.V(kaVL, kLvIntrinsicoid) >= kLafbRPeakTime && c.NegAmp(kIII) > c.RAmp(kIII) &&
                        c.NegAmp(kaVF) > c.RAmp(kaVF) && qrs < qrsWide;
            if (lafb) c.Add(kStLafb);
            bool lpfb = !child && axis >= 100 && axis <= 180 && c.SAmp(kI) > c.RAmp(kI) && c.RAmp(kIII) > c.SAmp(kIII) &&
                        qrs < qrsWide && !rbbb;
            if (lpfb) c.Add(kStLpfb);
        }

        // --- Hypertrophy
        const int sv1 = c.SAmp(kV1), rv5 = c.RAmp(kV5), rv6 = c.RAmp(kV6), ravl = c.RAmp(kaVL), sv3 = c.SAmp(kV3);
        bool strain = CountLeads({kI, kaVL, kV5, kV6}, [&](int l) {
                          return c.V(l, kLvTMinus) <= -100 || c.V(l, kLvST80) <= -50;
                      }) >= 2;
        if (norm.valid) {
            bool lv = rv6 > norm.upper[kNpRV6] || sv1 > norm.upper[kNpSV1];
            bool rv = c.RAmp(kV1) > norm.upper[kNpRV1] || c.SAmp(kV6) > norm.upper[kNpSV6];
            if (lv && rv) lv = rv = false, c.Add(kStLvhVoltage), c.Add(kStRvh);
            if (lv) c.Add(strain ? kStLvh : kStLvhVoltage);
            if (rv) c.Add(kStRvh);
        } else if (!lbbb) {
            int sokolowLimit = a.patient.ageYears >= 0 && a.patient.ageYears < 30 ? 4000 : 3500;
            bool sokolow = sv1 + std::max(rv5, rv6) >= sokolowLimit;
            bool cornell = ravl + sv3 > (female ? 2000 : 2800);
            bool avl = ravl >= 1100;
            bool gubner = c.RAmp(kI) + c.SAmp(kIII) >= 2500;
            if (sokolow || cornell || avl || gubner) {
                bool lae = a.pPresent && a.pDur >= 120;
                c.Add((strain || lae || qrs >= 110) ? kStLvh : kStLvhVoltage);
            }
            int rv1 = c.RAmp(kV1);
            if (!rbbb && axis != kNotComputed && axis > 90 && (rv1 >= 700 || (rv1 >= 500 && rv1 > sv1)))
                c.Add(kStRvh);
        }
        if (pWaves) {
            if (a.pDur >= 120 || (c.V(kV1, kLvPMinus) <= -100 && a.pDur >= 100)) c.Add(kStLae);
            if (c.V(kII, kLvPPlus) >= 250 || c.V(kV1, kLvPPlus) >= 150) c.Add(kStRae);
        }
        int limbMax = 0, chestMax = 0;
        for (int l : {kI, kII, kIII, kaVR, kaVL, kaVF}) limbMax = std::max(limbMax, a.qrsPeakToPeak[l]);
        for (int l : {kV1, kV2, kV3, kV4, kV5, kV6}) chestMax = std::max(chestMax, a.qrsPeakToPeak[l]);
        if (limbMax < 500 || chestMax < 1000) c.Add(kStLowVoltage);

        // --- Q waves, ST and T by territory. The Q-wave criteria have their
        // own exclusions: left bundle branch block (septal activation runs the
        // other way), ventricular pacing (not read at all, above) and
        // ventricular pre-excitation (a short PR with a widened QRS: the delta
        // wave mimics or hides Q waves). A right bundle branch block or another
        // conduction delay changes the end of the QRS, not its start, so Q
        // waves are read there. ST and T are not read with a wide QRS, whose
        // repolarisation is secondary.
        const bool wide = qrs >= qrsWide;
        const bool preExcitation = pWaves && a.pr >= 0 && a.pr < kPreExcitationPr && qrs >= kPreExcitationQrs;
        const bool qExcluded = lbbb || preExcitation;
        auto pathQ = [&](int l) {
            int qd = c.V(l, kLvQDur);
            int r = c.RAmp(l), q = c.QAmp(l);
            if (q < 50) return false;
            if (l == kV2 || l == kV3) return qd >= 20 || (r < 30 && q >= 100);
            return qd >= 40 || (qd >= 30 && q >= r / 4);
        };
        if (!qExcluded) {
            if (pathQ(kaVF) + pathQ(kII) + pathQ(kIII) >= 2 && (pathQ(kaVF) || pathQ(kII))) c.Add(kStQInferior);
            int sept = pathQ(kV1) + pathQ(kV2) + pathQ(kV3);
            if (sept >= 2 && (pathQ(kV2) || pathQ(kV3))) c.Add(kStQAnteroseptal);
            else if (pathQ(kV3) + pathQ(kV4) >= 2) c.Add(kStQAnterior);
            if (pathQ(kI) + pathQ(kaVL) + pathQ(kV5) + pathQ(kV6) >= 2) c.Add(kStQLateral);
        }
        if (!wide) {

            const bool young = a.patient.ageYears >= 0 && a.patient.ageYears < 40;
            auto steLimit = [&](int l) {
                if (l == kV2 || l == kV3) return female ? 150 : (young ? 250 : 200);
                return 100;
            };
            auto ste = [&](int l) { return c.V(l, kLvJAmp) >= steLimit(l) && c.V(l, kLvST60) >= steLimit(l) / 2; };
            auto std_ = [&](int l) { return c.V(l, kLvST60) <= -50 && c.V(l, kLvST80) <= -50 && c.V(l, kLvSTSlope) <= 300; };
            if (CountLeads({kII, kIII, kaVF}, ste) >= 2) c.Add(kStSteInferior);
            if (CountLeads({kV1, kV2, kV3, kV4}, ste) >= 2) c.Add(kStSteAnterior);
            if (CountLeads({kI, kaVL, kV5, kV6}, ste) >= 2) c.Add(kStSteLateral);
            if (CountLeads({kII, kIII, kaVF}, std_) >= 2) c.Add(kStStdInferior);
            if (CountLeads({kV2, kV3, kV4}, std_) >= 2) c.Add(kStStdAnterior);
            if (CountLeads({kI, kaVL, kV5, kV6}, std_) >= 2) c.Add(kStStdLateral);

            auto tinv = [&](int l) {
                return c.V(l, kLvTMinus) <= -100 && c.V(l, kLvTMinus) < -c.V(l, kLvTPlus) && c.RAmp(l) >= 300;
            };
            if (CountLeads({kII, kIII, kaVF}, tinv) >= 2 && (tinv(kII) || tinv(kaVF))) c.Add(kStTInvInferior);
            // Inverted T waves in V1–V3 are normal in children.
            if (!child && CountLeads({kV2, kV3, kV4}, tinv) >= 2) c.Add(kStTInvAnterior);
            if (CountLeads({kI, kaVL, kV5, kV6}, tinv) >= 2) c.Add(kStTInvLateral);

            if (a.qtcBazett > 0) {
                int limit = child ? 460 : (female ? 460 : 450);
                if (a.qtcBazett > limit) c.Add(kStLongQt);
                else if (a.qtcBazett <= kShortQtc) c.Add(kStShortQt);
            }
        }
    }

    // --- Summary
    int worst = 0;
    for (const auto& s : a.statements)
        if (const StatementInfo* info = FindStatement(s.id)) worst = std::max(worst, info->weight);
    if (child && norm.valid) c.Add(kStPaediatricNorms);
    // Without its norms a child's ECG is never called normal; its rhythm
    // findings still make it borderline or abnormal.
    if (judgeByAge || worst > 0) c.Add(worst == 0 ? kStNormalEcg : worst == 1 ? kStBorderlineEcg : kStAbnormalEcg);
}

}  // namespace hes::detail
