#pragma once
// Layout of the measurement vector (1 419 i16). Words 0–28 are a short header,
// 30–49 the directory (word 29 + b = position of block b, 0 for a block that
// is not filled), the blocks follow from word 50. Within a block, l is the lead
// in display order (I, II, III, aVR, aVL, aVF, V1 … V6). Words not filled
// hold 29999.

namespace hes::vec {

// Header words.
inline constexpr int kLength = 0;      // 1419
inline constexpr int kVersion = 1;     // layout version, 1
inline constexpr int kResult = 2;      // the result code of the run
inline constexpr int kLeadCount = 3;   // 12
inline constexpr int kRate = 4;        // 500, sampling rate of the positions

// Block numbers and their sizes; the positions follow in this order.
inline constexpr int kBlockGlobal = 1, kGlobalWords = 80;
inline constexpr int kBlockRhythm = 2, kRhythmWords = 125;
inline constexpr int kBlockFiducials = 3, kFiducialWords = 24;
inline constexpr int kBlockQrs = 5, kQrsWords = 132;
inline constexpr int kBlockSt = 11, kStWords = 84;
inline constexpr int kBlockAxes = 14, kAxisWords = 12;
inline constexpr int kBlockT = 15, kTWords = 132;
inline constexpr int kBlockP = 16, kPWords = 96;
inline constexpr int kBlockStatements = 19, kStatementWords = 64;
inline constexpr int kBlockLeadTable = 20, kLeadTableWords = 31 * 12;  // section 10 order, 31 per lead

// Block 1, global.
inline constexpr int kGlVentRate = 0, kGlAtrialRate = 1, kGlQrsCount = 2, kGlDominant = 3, kGlPvc = 4, kGlPac = 5,
                     kGlAberrant = 6, kGlRRMin = 7, kGlRRMax = 8, kGlRRSd = 9, kGlAveraged = 11, kGlFlags = 12,
                     kGlAge = 13, kGlSex = 14, kGlMains = 16, kGlSpikes = 17;
inline constexpr int kGlQT = 56, kGlQTPredicted = 57, kGlQTr = 58, kGlQTcBazett = 60, kGlQTcFridericia = 61,
                     kGlQTcFramingham = 62, kGlQTcHodges = 63, kGlQTc = 65, kGlRR = 72;
// Flags of kGlFlags.
inline constexpr int kFlagIrregular = 1, kFlagPWaves = 2, kFlagPaced = 4, kFlagFlutterWaves = 8;

// Block 2, rhythm: word 0 beats listed (at most 60), 1 + i sample of beat i,
// 61 + i its type (0 dominant, 1 ventricular, 2 supraventricular premature,
// 3 aberrant, 4 paced), 121 spikes found.
inline constexpr int kRhCount = 0, kRhSample = 1, kRhType = 61, kRhSpikes = 121, kRhMaxBeats = 60;

// Block 3, global fiducials (samples from the start of the representative beat)
// and intervals (ms). The driver doubles the fiducials into ms, so a missing
// wave is written as one of zero length (never a sentinel): no P gives
// P on = P off = QRS onset, no T end gives T off = QRS offset. The interval
// words of a wave not measured hold 29999 (P duration and PR without P, QT
// without a T end), never 0; a failed run writes zeros.
inline constexpr int kFiPOn = 0, kFiPOff = 1, kFiQrsOn = 2, kFiQrsOff = 3, kFiTOff = 4, kFiAlign = 5;
inline constexpr int kFiPDur = 15, kFiPR = 16, kFiQT = 18, kFiQrsDur = 20;

// Block 5, QRS per lead.
inline constexpr int kQrR2Dur = 0, kQrS2Dur = 12, kQrQDur = 24, kQrQAmp = 36, kQrRDur = 48, kQrRAmp = 60,
                     kQrR2Amp = 72, kQrSDur = 84, kQrSAmp = 96, kQrIntegral = 108, kQrPeakToPeak = 120;

// Block 11, ST per lead (µV from the QRS-onset level; slope µV/s).
inline constexpr int kStJ80 = 0, kStJ = 12, kStJ20 = 24, kStJ60 = 36, kStRR16 = 48, kStRR8 = 60, kStSlope = 72;

// Block 14, frontal axes (degrees).
inline constexpr int kAxP = 0, kAxQrs = 3, kAxT = 9;

// Block 15, T per lead.
inline constexpr int kTMorph = 0, kTPlus = 72, kTMinus = 96, kTIntegral = 120;

// Block 16, P per lead.
inline constexpr int kPMorph = 0, kPPlus = 12, kPMinus = 36, kPIntegral = 84;

// Block 19: word 0 number of statements, 1 + i the catalogue number of statement i.

}  // namespace hes::vec
