#include "engine/statements.h"

#include <iterator>

namespace hes {

namespace {
// Acronyms follow the SCP-ECG statement list as PTB-XL publishes it; LAD, RAD,
// AXIND, SPR, SQT, BORD, ABNL, NOINT, PED, PACEX and LEADX are our own where that list has none.
const StatementInfo kCatalogue[] = {
    {kStSinusRhythm, 'R', "SR", 0, "Sinus rhythm"},
    {kStSinusBradycardia, 'R', "SBRAD", 1, "Sinus bradycardia"},
    {kStSinusTachycardia, 'R', "STACH", 1, "Sinus tachycardia"},
    {kStSinusArrhythmia, 'R', "SARRH", 0, "Sinus arrhythmia"},
    {kStAtrialFibrillation, 'R', "AFIB", 2, "Atrial fibrillation"},
    {kStAtrialFlutter, 'R', "AFLT", 2, "Atrial flutter"},
    {kStPacedRhythm, 'R', "PACE", 2, "Paced rhythm"},
    {kStPvc, 'R', "PVC", 1, "Premature ventricular complexes"},
    {kStPac, 'R', "PAC", 1, "Premature atrial complexes"},
    {kStSvTachycardia, 'R', "SVTAC", 2, "Supraventricular tachycardia"},
    {kStBigeminy, 'R', "BIGU", 2, "Ventricular bigeminy"},
    {kStNoPWaves, 'R', "SVARR", 2, "Supraventricular rhythm without visible P waves"},
    {kStAvBlock1, 'B', "1AVB", 1, "First-degree AV block"},
    {kStAvBlock3, 'B', "3AVB", 2, "Third-degree (complete) AV block"},
    {kStCompleteRbbb, 'B', "CRBBB", 2, "Complete right bundle branch block"},
    {kStIncompleteRbbb, 'B', "IRBBB", 1, "Incomplete right bundle branch block"},
    {kStCompleteLbbb, 'B', "CLBBB", 2, "Complete left bundle branch block"},
    {kStIncompleteLbbb, 'B', "ILBBB", 2, "Incomplete left bundle branch block"},
    {kStLafb, 'B', "LAFB", 2, "Left anterior fascicular block"},
    {kStLpfb, 'B', "LPFB", 2, "Left posterior fascicular block"},
    {kStIvcd, 'B', "IVCD", 2, "Non-specific intraventricular conduction delay"},
    {kStShortPr, 'B', "SPR", 1, "Short PR interval"},
    {kStLeftAxis, 'F', "LAD", 1, "Left axis deviation"},
    {kStRightAxis, 'F', "RAD", 1, "Right axis deviation"},
    {kStIndeterminateAxis, 'F', "AXIND", 1, "Indeterminate (northwest) axis"},
    {kStLvh, 'H', "LVH", 2, "Left ventricular hypertrophy"},
    {kStLvhVoltage, 'H', "VCLVH", 1, "Voltage criteria for left ventricular hypertrophy"},
    {kStRvh, 'H', "RVH", 2, "Right ventricular hypertrophy"},
    {kStLae, 'H', "LAO/LAE", 1, "Left atrial enlargement"},
    {kStRae, 'H', "RAO/RAE", 1, "Right atrial enlargement"},
    {kStLowVoltage, 'H', "LVOLT", 1, "Low QRS voltage"},
    {kStQInferior, 'Q', "IMI", 2, "Q waves inferior, possible old inferior infarction"},
    {kStQAnteroseptal, 'Q', "ASMI", 2, "Q waves anteroseptal, possible old anteroseptal infarction"},
    {kStQAnterior, 'Q', "AMI", 2, "Q waves anterior, possible old anterior infarction"},
    {kStQLateral, 'Q', "LMI", 2, "Q waves lateral, possible old lateral infarction"},
    {kStSteInferior, 'S', "STE_", 2, "ST elevation, inferior leads"},
    {kStSteAnterior, 'S', "STE_", 2, "ST elevation, anterior leads"},
    {kStSteLateral, 'S', "STE_", 2, "ST elevation, lateral leads"},
    {kStStdInferior, 'S', "STD_", 2, "ST depression, inferior leads"},
    {kStStdAnterior, 'S', "STD_", 2, "ST depression, anterior leads"},
    {kStStdLateral, 'S', "STD_", 2, "ST depression, lateral leads"},
    {kStTInvInferior, 'T', "INVT", 1, "T wave inversion, inferior leads"},
    {kStTInvAnterior, 'T', "INVT", 1, "T wave inversion, anterior leads"},
    {kStTInvLateral, 'T', "INVT", 1, "T wave inversion, lateral leads"},
    {kStLongQt, 'T', "LNGQT", 2, "Prolonged QT interval"},
    {kStShortQt, 'T', "SQT", 1, "Short QT interval"},
    {kStNormalEcg, 'Z', "NORM", -1, "Normal ECG"},
    {kStBorderlineEcg, 'Z', "BORD", -1, "Borderline ECG"},
    {kStAbnormalEcg, 'Z', "ABNL", -1, "Abnormal ECG"},
    {kStNoInterpretation, 'Z', "NOINT", -1, "Technical problem: the ECG cannot be interpreted"},
    {kStPaediatricNorms, 'Z', "PED", -1, "Interpreted against paediatric norms"},
    {kStPacedNoFurther, 'Z', "PACEX", -1, "Paced ECG: no further interpretation of QRS and ST-T"},
    {kStPaediatricNotApplied, 'Z', "PEDX", -1, "Paediatric criteria not applied"},
    {kStUnusableLeads, 'Z', "LEADX", -1, "Unusable leads (flat, saturated, off):"},
};
}  // namespace

const StatementInfo* FindStatement(int id) {
    for (const auto& s : kCatalogue)
        if (s.id == id) return &s;
    return nullptr;
}

const StatementInfo* StatementCatalogue(int& count) {
    count = static_cast<int>(std::size(kCatalogue));
    return kCatalogue;
}

}  // namespace hes
