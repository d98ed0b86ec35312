#pragma once
// The measurement and interpretation engine of a 10-second, 8-lead resting ECG.
//
// AnalyseEcg is what the analysis driver calls with its In and Out structures.
// AnalyseSignal is the same pipeline on plain arrays with every intermediate
// result exposed, for tests, the accuracy scorer and the command-line tool.

#include "engine/hes_contract.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hes {

// Leads in display order; the engine receives the first two limb leads and the
// six chest leads and derives III, aVR, aVL and aVF.
enum DisplayLead : int { kI, kII, kIII, kaVR, kaVL, kaVF, kV1, kV2, kV3, kV4, kV5, kV6 };
inline constexpr int kDisplayLeads = 12;
inline constexpr std::array<uint8_t, kDisplayLeads> kDisplayLeadCodes = {1, 2, 61, 62, 63, 64, 3, 4, 5, 6, 7, 8};
extern const char* const kDisplayLeadNames[kDisplayLeads];

// SCP-ECG section 10 measurement order, per lead.
enum LeadValue : int {
    kLvPDur, kLvPR, kLvQRSDur, kLvQT, kLvQDur, kLvRDur, kLvSDur, kLvR2Dur, kLvS2Dur,
    kLvQAmp, kLvRAmp, kLvSAmp, kLvR2Amp, kLvS2Amp, kLvJAmp, kLvPPlus, kLvPMinus, kLvTPlus, kLvTMinus,
    kLvSTSlope, kLvPMorph, kLvTMorph, kLvIsoOn, kLvIsoOff, kLvIntrinsicoid, kLvQuality,
    kLvST20, kLvST60, kLvST80, kLvSTRR16, kLvSTRR8,
    kLeadValueCount  // 31
};

enum BeatType : int { kBeatDominant = 0, kBeatVentricular = 1, kBeatSupraventricular = 2, kBeatAberrant = 3, kBeatPaced = 4 };

struct Beat {
    int sample = 0;   // alignment point (steepest QRS slope), 500 Hz samples from the start
    int type = kBeatDominant;
    int cluster = 0;
    bool averaged = false;
};

struct PatientInfo {
    int ageYears = -1;  // -1: not given
    int sex = 0;        // 1 male, 2 female, 0 unknown
};

// Statement of the catalogue (see statements.h) with its place in the output.
struct StatementHit {
    int id = 0;
};

struct EngineAnalysis {
    int result = kResultOk;
    PatientInfo patient;

    // Signal checks.
    int spikeCount = 0;
    std::vector<int> spikes;  // samples
    bool spikesListed = false;  // the spikes came from the recorder's list
    double mainsAmplitude = 0.0;  // µV, largest over the leads

    // Rhythm.
    std::vector<Beat> beats;
    int dominantCount = 0, pvcCount = 0, pacCount = 0, aberrantCount = 0, averagedCount = 0;
    double rrMean = 0, rrSd = 0, rrMin = 0, rrMax = 0;  // ms, all beats
    double ventRate = 0, atrialRate = 0;                  // /min
    bool pPresent = false;
    double pConsistency = 0;  // share of averaged beats whose P stretch matches the median's
    double pAmplitude = 0;    // µV, on the principal P lead
    bool irregular = false;
    bool paced = false;
    bool flutterWaves = false;
    double prVariability = 0;  // ms, SD of the beat-to-beat PR estimate

    // Representative beats: 12 leads × 500 samples, µV, display order.
    int alignAt = 200;  // index of the alignment point in the beats
    std::array<std::vector<double>, kDisplayLeads> rep;

    // Global fiducials, samples from the start of the representative beat;
    // -1 when not found (P on a rhythm without P waves).
    int pOn = -1, pOff = -1, qrsOn = -1, qrsOff = -1, tOff = -1;
    int pDur = -1, pr = -1, qrsDur = -1, qt = -1;  // ms
    int qtcBazett = -1, qtcFridericia = -1, qtcFramingham = -1, qtcHodges = -1, qtPredicted = -1, qtr = -1;
    int pAxis = kNotComputed, qrsAxis = kNotComputed, tAxis = kNotComputed;

    // Per lead, section 10 order, SCP sentinels where not present.
    std::array<std::array<int, kLeadValueCount>, kDisplayLeads> lead{};
    std::array<int, kDisplayLeads> qrsIntegral{}, tIntegral{}, pIntegral{};  // µV·ms·0.01
    std::array<int, kDisplayLeads> st0{};   // ST at the J point
    std::array<int, kDisplayLeads> qrsPeakToPeak{};

    std::vector<StatementHit> statements;
    unsigned unusableLeads = 0;  // bit per input lead (I, II, V1-V6) without usable signal
    // Paced by narrow complexes that follow their spikes at one delay: paced
    // complexes fused with the conducted ones, whose QRS starts as the
    // conducted one does.
    bool pacedFused = false;
    // The largest correlation of the residual after the median beat with
    // itself one atrial cycle (170–260 ms) later, over II, V1 and aVF.
    double flutterCorrelation = 0;
    // Between dominant beats: RMSSD over the mean interval and the turning
    // point ratio of the intervals; the atrial activity (µV RMS) left between
    // the beats once each beat's median is removed.
    double rrNormalisedRmssd = 0, rrTurningPointRatio = 0;
    double atrialResidual = 0;
    bool fibrillationWaves = false;  // see FiducialTuning::afResidualMin
    // Each lead's T end before the leads are ranked (samples of the
    // representative beat; -1 where the lead's T was too small or had no end).
    std::array<int, kDisplayLeads> tLeadEnds{};
    // The atrial residual (as atrialResidual) in V1 and the largest of the
    // limb leads I, II, aVF (see FiducialTuning::afV1ShareMin).
    double atrialResidualV1 = 0, atrialResidualLimb = 0;
};

// The few choices of the wave-boundary rules that cross-validation tunes
// (engine_accuracy chooses them on training folds); the defaults are the
// engine's.
struct FiducialTuning {
    double qrsLeadSlope = 4;   // µV per 2 ms above a lead's quiet level that keeps the QRS going in the lead vote (offset)
    double qrsVoteOn = 10;     // ms the vote may move the QRS onset before the spatial one
    double qrsVoteOff = 30;    // ms the vote may move the QRS offset past the spatial one
    int tEndRank = 5;          // the T end is the rank-th latest lead end (seven or more leads)
    double tEndSpan = 160;     // ms: the trapezium's reference after the steepest descent
    double pShareOn = 0.6;     // share of the P's height where the onset trapezium starts
    double pShareOff = 0.5;    // and where the offset trapezium starts
    // The P onset voted over the twelve leads: each lead that shows the P
    // starts where its steepest P slope before the peak (wavelet scale 2^5)
    // fades to pLeadShare of itself; the second-earliest may move the onset
    // up to pVoteOn ms earlier (0: no vote).
    double pVoteOn = 20;
    double pLeadShare = 0.5;
    // A lead's QRS onset on the wavelet transform (wavelet.h) at scale
    // 2^qrsWaveletScale, where the slope before its first modulus maximum
    // fades to qrsWaveletOn of it; the second-earliest lead start is voted
    // as above.
    double qrsWaveletOn = 0.05;
    int qrsWaveletScale = 3;
    // The lead vote on the QRS offset starts where the spatial velocity
    // crosses its activity level, plus at most this much of its walk to the
    // foot of the slope (ms; 24, the whole walk, starts at the spatial
    // offset): the tail of the sum of eight leads is left to the leads' own
    // slopes.
    double qrsOffsetFootMax = 2;
    // The PR measured as a whole: the mean over the leads that show the P of
    // each lead's QRS start less its P start (both as the votes bound them),
    // the P onset then the QRS onset less that PR.
    bool pWholePr = true;
    // Pacemaker stimuli found in the signal. A stimulus falls on a quiet
    // lead (a demand pacemaker fires only when it has sensed nothing): a
    // lead votes for a spike only when its range over the spikeQuietMs
    // before the spike (up to 4 ms before it) is at most spikeQuietShare of
    // the spike's curvature (0: not checked) — a notch or a sharp turn of a
    // QRS stands on its complex's slope. A stimulus is a pulse that returns
    // or decays: a step after which the lead holds its level (each of the
    // next three sample changes at most spikeHeldShare of the step; 0: not
    // checked) is a stretch of dropped samples, not a stimulus.
    double spikeQuietMs = 40;
    double spikeQuietShare = 0.5;
    double spikeHeldShare = 0.05;
    // Spikes found in the signal make a paced rhythm when half the beats
    // are led by one and either the complexes are broad (ventricular
    // pacing) or half the beats are led at the same delay, within
    // ±pacedDelaySpread ms of the led beats' median (the stimulus triggers
    // the complex; 0: breadth only).
    double pacedDelaySpread = 6;
    // Fibrillation waves: atrial activity of at least this many µV RMS left
    // between the beats once each beat's median is removed, with irregular
    // intervals between the dominant beats, make the rhythm atrial
    // fibrillation even where a P-like wave stands before the QRS (in coarse
    // fibrillation the wave the node conducts does, at a steady delay); under
    // ventricular pacing, which makes the intervals regular, the waves alone
    // with no P wave and no regular atrial rhythm of their own. 0: off.
    // Chosen by cross-validation (src/engine/ACCURACY.md, Fibrillation waves).
    double afResidualMin = 40;
    // Fibrillation waves count only where V1's residual is at least this
    // share of the largest limb lead's (I, II, aVF): limb tremor (4-9 Hz, parkinsonian
    // 4-6 Hz) enters at the limb electrodes and reaches V1 only as a third
    // of one electrode's through the central terminal, while fibrillation
    // waves are largest in V1. 0.4: a third and a margin for V1's own
    // noise; LUDB's lowest fibrillation record found by its waves alone has
    // 0.47 (src/engine/ACCURACY.md, Tremor is not fibrillation). 0: off.
    double afV1ShareMin = 0.4;
    // In an irregular rhythm, the P waves' beat-by-beat resemblance also
    // judged on the chest leads' part of the projection alone, where limb
    // tremor arrives at a third (src/engine/ACCURACY.md, Tremor is not fibrillation).
    bool pChestConsistency = true;
};

// Runs the whole pipeline on 8 × 5000 samples (µV, 500 Hz, frame-interleaved
// like the input file) and fills the analysis.
void AnalyseSignal(const int16_t* frames, const PatientInfo& patient, const int16_t* paceInfo,
                   const unsigned char* pedNorm, EngineAnalysis& a);
void AnalyseSignal(const int16_t* frames, const PatientInfo& patient, const int16_t* paceInfo,
                   const unsigned char* pedNorm, EngineAnalysis& a, const FiducialTuning& tuning);

// The driver's entry: reads In, fills Out, returns the result code.
int AnalyseEcg(const sAnalyseInputType& In, sAnalyseOutputType& Out);

// The run behind AnalyseEcg without the byte outputs: the patient from the
// header, the pacemaker words and the norm table (none when the control values
// choose none). kResultNoAge without an age, else the analysis' result.
int AnalyseInput(const sAnalyseInputType& In, EngineAnalysis& a);

// One interpretation line: its kind (B, F, H, Q, R, S, T, Z), its text from
// the language's table (the catalogue's English where the table has none; at
// most kTextLineBytes - 3 bytes, as the lines hold it) and the statement's
// acronym. In the order the statement text delivers them: by kind, rhythm
// first, summary last.
struct StatementLine {
    char kind = 0;
    std::string text;
    std::string acronym;
};
std::vector<StatementLine> StatementLines(const EngineAnalysis& a, const int16_t* textTable);

// The patient's age and sex from the HES header; age -1 when the header holds
// no age.
PatientInfo ReadPatientInfo(const unsigned char* header);

}  // namespace hes
