// Each statement on measurements built to sit just inside and just outside its
// thresholds, through the interpretation stage alone.

#include "engine/internal.h"
#include "engine/statements.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace hes;

namespace {

// A normal adult ECG's measurements: sinus rhythm 70/min, PR 160, QRS 90,
// QTc 410, axis +45, R 800 µV with a small S in every lead, upright T.
EngineAnalysis NormalAdult() {
    EngineAnalysis a;
    a.patient = {50, 1};
    for (int i = 0; i < 12; ++i) a.beats.push_back({500 + i * 428, kBeatDominant, 0, true});
    a.dominantCount = a.averagedCount = 12;
    a.rrMean = 857, a.ventRate = 70, a.atrialRate = 70;
    a.pPresent = true, a.pConsistency = 1, a.pAmplitude = 100;
    a.pDur = 100, a.pr = 160, a.qrsDur = 90, a.qt = 380, a.qtcBazett = 410;
    a.qrsAxis = 45, a.pAxis = 50, a.tAxis = 40;
    for (int l = 0; l < kDisplayLeads; ++l) {
        auto& v = a.lead[l];
        v.fill(0);
        v[kLvQDur] = 0, v[kLvQAmp] = 0;
        v[kLvRDur] = 50, v[kLvRAmp] = 800;
        v[kLvSDur] = 30, v[kLvSAmp] = -200;
        v[kLvR2Amp] = 0, v[kLvS2Amp] = 0;
        v[kLvPPlus] = 100, v[kLvPMinus] = 0;
        v[kLvTPlus] = 300, v[kLvTMinus] = 0;
        v[kLvIntrinsicoid] = 35;
        v[kLvSTSlope] = 1000;
        a.qrsPeakToPeak[l] = 1000;
    }
    return a;
}

std::set<int> Statements(EngineAnalysis a) {
    detail::Interpret(a, nullptr);
    std::set<int> s;
    for (const auto& h : a.statements) s.insert(h.id);
    return s;
}

struct Edge {
    const char* name;
    int statement;
    std::function<void(EngineAnalysis&)> inside, outside;
};

void InferiorQ(EngineAnalysis& a, int qDur, int qAmp) {
    for (int l : {kII, kaVF}) a.lead[l][kLvQDur] = qDur, a.lead[l][kLvQAmp] = -qAmp;
}

// A complete left bundle branch block: QS in V1, broad monophasic R without
// Q in I and V6, late R peak in V5/V6.
void Lbbb(EngineAnalysis& a) {
    a.qrsDur = 140;
    a.lead[kV1][kLvRAmp] = 100, a.lead[kV1][kLvSAmp] = -1200;
    for (int l : {kI, kV5, kV6}) a.lead[l][kLvSAmp] = 0, a.lead[l][kLvIntrinsicoid] = 80;
}

}  // namespace

TEST(EngineCriteria, NormalMeasurementsReadNormal) {
    const auto s = Statements(NormalAdult());
    EXPECT_TRUE(s.count(kStSinusRhythm));
    EXPECT_TRUE(s.count(kStNormalEcg)) << s.size();
    EXPECT_EQ(s.size(), 2u);
}

// Inside must give the statement, outside must not; both start from the
// normal measurements above.
TEST(EngineCriteria, EachStatementAtItsThresholds) {
    const std::vector<Edge> edges = {
        {"sinus bradycardia < 60/min", kStSinusBradycardia, [](auto& a) { a.ventRate = 59.9; }, [](auto& a) { a.ventRate = 60; }},
        {"sinus tachycardia > 100/min", kStSinusTachycardia, [](auto& a) { a.ventRate = 100.1; }, [](auto& a) { a.ventRate = 100; }},
        {"first-degree AV block PR > 200", kStAvBlock1, [](auto& a) { a.pr = 201; }, [](auto& a) { a.pr = 200; }},
        {"short PR < 120", kStShortPr, [](auto& a) { a.pr = 119; }, [](auto& a) { a.pr = 120; }},
        {"complete RBBB at QRS 120", kStCompleteRbbb,
         [](auto& a) { a.qrsDur = 120, a.lead[kV1][kLvR2Amp] = 400, a.lead[kV1][kLvSAmp] = -300; },
         [](auto& a) { a.qrsDur = 119, a.lead[kV1][kLvR2Amp] = 400, a.lead[kV1][kLvSAmp] = -300; }},
        {"incomplete RBBB from QRS 110", kStIncompleteRbbb,
         [](auto& a) { a.qrsDur = 110, a.lead[kV1][kLvR2Amp] = 100, a.lead[kV1][kLvSAmp] = -300; },
         [](auto& a) { a.qrsDur = 109, a.lead[kV1][kLvR2Amp] = 100, a.lead[kV1][kLvSAmp] = -300; }},
        {"complete LBBB R peak time > 60 in V5 and V6", kStCompleteLbbb, [](auto& a) { Lbbb(a), a.lead[kV6][kLvIntrinsicoid] = 61; },
         [](auto& a) { Lbbb(a), a.lead[kV6][kLvIntrinsicoid] = 60; }},
        {"IVCD above QRS 110", kStIvcd, [](auto& a) { a.qrsDur = 111; }, [](auto& a) { a.qrsDur = 110; }},
        {"left axis deviation < -30", kStLeftAxis, [](auto& a) { a.qrsAxis = -31; }, [](auto& a) { a.qrsAxis = -30; }},
        {"right axis deviation > 90", kStRightAxis, [](auto& a) { a.qrsAxis = 91; }, [](auto& a) { a.qrsAxis = 90; }},
        {"LAFB at -45", kStLafb,
         [](auto& a) { a.qrsAxis = -45, a.lead[kaVL][kLvIntrinsicoid] = 45, a.lead[kIII][kLvSAmp] = a.lead[kaVF][kLvSAmp] = -1000; },
         [](auto& a) { a.qrsAxis = -44, a.lead[kaVL][kLvIntrinsicoid] = 45, a.lead[kIII][kLvSAmp] = a.lead[kaVF][kLvSAmp] = -1000; }},
        {"LAFB R peak time in aVL 45 ms", kStLafb,
         [](auto& a) { a.qrsAxis = -60, a.lead[kaVL][kLvIntrinsicoid] = 45, a.lead[kIII][kLvSAmp] = a.lead[kaVF][kLvSAmp] = -1000; },
         [](auto& a) { a.qrsAxis = -60, a.lead[kaVL][kLvIntrinsicoid] = 44, a.lead[kIII][kLvSAmp] = a.lead[kaVF][kLvSAmp] = -1000; }},
        {"incomplete LBBB at QRS 110", kStIncompleteLbbb, [](auto& a) { Lbbb(a), a.qrsDur = 110; }, [](auto& a) { Lbbb(a), a.qrsDur = 109; }},
        {"Sokolow-Lyon 3.5 mV", kStLvhVoltage,
         [](auto& a) { a.lead[kV1][kLvSAmp] = -1700, a.lead[kV5][kLvRAmp] = 1800; },
         [](auto& a) { a.lead[kV1][kLvSAmp] = -1700, a.lead[kV5][kLvRAmp] = 1799; }},
        {"Sokolow-Lyon 4.0 mV under 30 years", kStLvhVoltage,
         [](auto& a) { a.patient.ageYears = 29, a.lead[kV1][kLvSAmp] = -2000, a.lead[kV5][kLvRAmp] = 2000; },
         [](auto& a) { a.patient.ageYears = 29, a.lead[kV1][kLvSAmp] = -2000, a.lead[kV5][kLvRAmp] = 1999; }},
        {"Cornell men > 2.8 mV", kStLvhVoltage,
         [](auto& a) { a.lead[kaVL][kLvRAmp] = 1000, a.lead[kV3][kLvSAmp] = -1801; },
         [](auto& a) { a.lead[kaVL][kLvRAmp] = 1000, a.lead[kV3][kLvSAmp] = -1800; }},
        {"Cornell women > 2.0 mV", kStLvhVoltage,
         [](auto& a) { a.patient.sex = 2, a.lead[kaVL][kLvRAmp] = 1000, a.lead[kV3][kLvSAmp] = -1001; },
         [](auto& a) { a.patient.sex = 2, a.lead[kaVL][kLvRAmp] = 1000, a.lead[kV3][kLvSAmp] = -1000; }},
        {"LVH with strain", kStLvh,
         [](auto& a) { a.lead[kV1][kLvSAmp] = -2000, a.lead[kV5][kLvRAmp] = 2000, a.lead[kV5][kLvTMinus] = a.lead[kV6][kLvTMinus] = -100; },
         [](auto& a) { a.lead[kV1][kLvSAmp] = -2000, a.lead[kV5][kLvRAmp] = 2000, a.lead[kV5][kLvTMinus] = a.lead[kV6][kLvTMinus] = -99; }},
        {"left atrial enlargement P >= 120", kStLae, [](auto& a) { a.pDur = 120; }, [](auto& a) { a.pDur = 119; }},
        {"right atrial enlargement P II >= 250", kStRae, [](auto& a) { a.lead[kII][kLvPPlus] = 250; }, [](auto& a) { a.lead[kII][kLvPPlus] = 249; }},
        {"low voltage limb < 0.5 mV", kStLowVoltage,
         [](auto& a) { for (int l : {kI, kII, kIII, kaVR, kaVL, kaVF}) a.qrsPeakToPeak[l] = 499; },
         [](auto& a) { for (int l : {kI, kII, kIII, kaVR, kaVL, kaVF}) a.qrsPeakToPeak[l] = 499; a.qrsPeakToPeak[kII] = 500; }},
        {"inferior Q >= 40 ms", kStQInferior, [](auto& a) { InferiorQ(a, 40, 60); }, [](auto& a) { InferiorQ(a, 38, 60); }},
        {"inferior Q >= 30 ms and 1/4 R", kStQInferior, [](auto& a) { InferiorQ(a, 30, 200); }, [](auto& a) { InferiorQ(a, 30, 199); }},
        {"anteroseptal Q >= 20 ms in V2, V3", kStQAnteroseptal,
         [](auto& a) { for (int l : {kV2, kV3}) a.lead[l][kLvQDur] = 20, a.lead[l][kLvQAmp] = -100; },
         [](auto& a) { for (int l : {kV2, kV3}) a.lead[l][kLvQDur] = 18, a.lead[l][kLvQAmp] = -100; }},
        {"inferior Q read with a wide QRS that is no LBBB", kStQInferior, [](auto& a) { a.qrsDur = 130, InferiorQ(a, 40, 200); },
         [](auto& a) { Lbbb(a), InferiorQ(a, 40, 200); }},
        {"inferior Q not read under pre-excitation", kStQInferior,
         [](auto& a) { a.pr = 120, a.qrsDur = 116, InferiorQ(a, 40, 200); },
         [](auto& a) { a.pr = 110, a.qrsDur = 116, InferiorQ(a, 40, 200); }},
        {"ST elevation V2-V3 men >= 40 y: 200 µV", kStSteAnterior,
         [](auto& a) { for (int l : {kV2, kV3}) a.lead[l][kLvJAmp] = 200, a.lead[l][kLvST60] = 100; },
         [](auto& a) { for (int l : {kV2, kV3}) a.lead[l][kLvJAmp] = 199, a.lead[l][kLvST60] = 100; }},
        {"ST elevation V2-V3 women: 150 µV", kStSteAnterior,
         [](auto& a) { a.patient.sex = 2; for (int l : {kV2, kV3}) a.lead[l][kLvJAmp] = 150, a.lead[l][kLvST60] = 75; },
         [](auto& a) { a.patient.sex = 2; for (int l : {kV2, kV3}) a.lead[l][kLvJAmp] = 149, a.lead[l][kLvST60] = 75; }},
        {"ST depression lateral -50 µV", kStStdLateral,
         [](auto& a) { for (int l : {kV5, kV6}) a.lead[l][kLvST60] = a.lead[l][kLvST80] = -50, a.lead[l][kLvSTSlope] = 0; },
         [](auto& a) { for (int l : {kV5, kV6}) a.lead[l][kLvST60] = a.lead[l][kLvST80] = -49, a.lead[l][kLvSTSlope] = 0; }},
        {"T inversion lateral -100 µV", kStTInvLateral,
         [](auto& a) { for (int l : {kV5, kV6}) a.lead[l][kLvTMinus] = -100, a.lead[l][kLvTPlus] = 20; },
         [](auto& a) { for (int l : {kV5, kV6}) a.lead[l][kLvTMinus] = -99, a.lead[l][kLvTPlus] = 20; }},
        {"long QT men > 450", kStLongQt, [](auto& a) { a.qtcBazett = 451; }, [](auto& a) { a.qtcBazett = 450; }},
        {"long QT women > 460", kStLongQt, [](auto& a) { a.patient.sex = 2, a.qtcBazett = 461; },
         [](auto& a) { a.patient.sex = 2, a.qtcBazett = 460; }},
        {"short QT <= 340", kStShortQt, [](auto& a) { a.qtcBazett = 340; }, [](auto& a) { a.qtcBazett = 341; }},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.name);
        EngineAnalysis in = NormalAdult(), out = NormalAdult();
        e.inside(in);
        e.outside(out);
        EXPECT_TRUE(Statements(in).count(e.statement)) << "inside";
        EXPECT_FALSE(Statements(out).count(e.statement)) << "outside";
    }
}

// Without a paediatric norm table a child gets no age-dependent judgement,
// only its rhythm and the note (the table's own limits: paediatric_test.cpp).
TEST(EngineCriteria, ChildrenAreNotJudgedOnUnsourcedNorms) {
    EngineAnalysis kid = NormalAdult();
    kid.patient.ageYears = 8;
    kid.ventRate = 110, kid.pr = 210, kid.qrsAxis = 120, kid.qtcBazett = 470;
    kid.lead[kV1][kLvRAmp] = 1900;
    EXPECT_EQ(Statements(kid), (std::set<int>{kStSinusRhythm, kStPaediatricNotApplied}));

    kid.pPresent = false, kid.irregular = true;
    const auto af = Statements(kid);
    EXPECT_TRUE(af.count(kStAtrialFibrillation) && af.count(kStAbnormalEcg) && af.count(kStPaediatricNotApplied));

    EngineAnalysis adult = NormalAdult();
    adult.patient.ageYears = 16;
    EXPECT_FALSE(Statements(adult).count(kStPaediatricNotApplied));
}
