#pragma once
// The statement catalogue: each statement's number (its entry in the text
// tables), its line kind, its SCP-ECG acronym and its weight for the summary.

#include <cstdint>

namespace hes {

enum StatementId : int {
    // Rhythm (kind R)
    kStSinusRhythm = 1,
    kStSinusBradycardia = 2,
    kStSinusTachycardia = 3,
    kStSinusArrhythmia = 4,
    kStAtrialFibrillation = 5,
    kStAtrialFlutter = 6,
    kStPacedRhythm = 7,
    kStPvc = 8,
    kStPac = 9,
    kStSvTachycardia = 10,
    kStBigeminy = 11,
    kStNoPWaves = 12,
    // Conduction (kind B)
    kStAvBlock1 = 20,
    kStAvBlock3 = 21,
    kStCompleteRbbb = 22,
    kStIncompleteRbbb = 23,
    kStCompleteLbbb = 24,
    kStIncompleteLbbb = 25,
    kStLafb = 26,
    kStLpfb = 27,
    kStIvcd = 28,
    kStShortPr = 29,
    // Frontal axis (kind F)
    kStLeftAxis = 30,
    kStRightAxis = 31,
    kStIndeterminateAxis = 32,
    // Hypertrophy (kind H)
    kStLvh = 40,
    kStLvhVoltage = 41,
    kStRvh = 42,
    kStLae = 43,
    kStRae = 44,
    kStLowVoltage = 45,
    // Q waves (kind Q)
    kStQInferior = 50,
    kStQAnteroseptal = 51,
    kStQAnterior = 52,
    kStQLateral = 53,
    // ST segment (kind S)
    kStSteInferior = 60,
    kStSteAnterior = 61,
    kStSteLateral = 62,
    kStStdInferior = 64,
    kStStdAnterior = 65,
    kStStdLateral = 66,
    // T waves and QT (kind T)
    kStTInvInferior = 70,
    kStTInvAnterior = 71,
    kStTInvLateral = 72,
    kStLongQt = 73,
    kStShortQt = 74,
    // Summary (kind Z)
    kStNormalEcg = 90,
    kStBorderlineEcg = 91,
    kStAbnormalEcg = 92,
    kStNoInterpretation = 95,
    kStPaediatricNorms = 96,
    kStPacedNoFurther = 97,
    kStPaediatricNotApplied = 98,
    kStUnusableLeads = 99,
};

// Weight for the summary: 0 normal finding, 1 borderline, 2 abnormal, -1 the
// statement is itself a summary or a note.
struct StatementInfo {
    int id;
    char kind;
    const char* acronym;
    int weight;
    const char* english;  // fallback text when the language table lacks the entry
};

const StatementInfo* FindStatement(int id);
const StatementInfo* StatementCatalogue(int& count);

}  // namespace hes
