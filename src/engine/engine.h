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
    // Each lead's QRS onset (on the wavelet), QRS offset (by its slope) and
    // P onset (its start as the vote bounds it) before their calibration and
    // the leads' vote (samples of the representative beat; -1 where the lead
    // gave none), and the lead's QRS and P peak-to-peak (µV) that the
    // calibration by size reads (FiducialTuning::qrsOnLeadShift; the QRS's
    // from the spatial onset to where the offset's vote starts, the onset's
    // own reaching to the spatial offset).
    std::array<int, kDisplayLeads> qrsLeadOnsets{}, qrsLeadOffsets{}, pLeadOnsets{};
    std::array<double, kDisplayLeads> qrsLeadSizes{}, pLeadSizes{};
    // The limit each of those searches starts from (a lead quiet there keeps
    // it); -1 where not searched.
    int qrsLeadOnsetFrom = -1, qrsLeadOffsetFrom = -1, pLeadOnsetFrom = -1;
};

// The few choices of the wave-boundary rules that cross-validation tunes
// (engine_accuracy chooses them on training folds); the defaults are the
// engine's.
struct FiducialTuning {
    double qrsLeadSlope = 4;   // µV per 2 ms above a lead's quiet level that keeps the QRS going in the lead vote (offset)
    double qrsLeadSlopeOn = 4; // the same before the onset
    double qrsVoteOn = 10;     // ms the vote may move the QRS onset before the spatial one
    double qrsVoteOff = 30;    // ms the vote may move the QRS offset past the spatial one
    int tEndRank = 5;          // the T end is the rank-th latest lead end (seven or more leads)
    bool tEndByArea = false;   // a lead's T end by the area indicator instead of the trapezium
    double tEndSpan = 160;     // ms: the trapezium's reference after the steepest descent, or the area's window
    double pShareOn = 0.6;     // share of the P's height where the onset trapezium starts
    double pShareOff = 0.5;    // and where the offset trapezium starts
    // The P onset voted over the twelve leads: each lead that shows the P
    // starts where its steepest P slope before the peak (wavelet scale
    // 2^pLeadScale) fades to pLeadShare of itself; the second-earliest may
    // move the onset up to pVoteOn ms earlier (0: no vote).
    double pVoteOn = 20;
    double pLeadShare = 0.5;
    int pLeadScale = 5;
    // Boundaries on the wavelet transform (wavelet.h) instead: the share of
    // the outermost modulus maximum where a boundary lies, per wave.
    bool qrsOnsetByWavelet = true;   // a lead's QRS onset at scale 2^3 instead of by its slope, voted as above
    bool qrsOffsetByWavelet = false; // and its offset
    double qrsWaveletOn = 0.05, qrsWaveletOff = 0.125;
    int qrsWaveletScale = 3;
    // The QRS offset's rule when it is not on the per-lead wavelet: the lead
    // vote (its rank from the latest end), the end on the modulus of the
    // eight leads' transforms (share of its last maximum), or where the
    // spatial velocity falls below a share of its QRS peak.
    enum class QrsOffsetRule { kLeadVote, kSpatialWavelet, kVelocityShare };
    QrsOffsetRule qrsOffsetRule = QrsOffsetRule::kLeadVote;
    int qrsOffsetRank = 2;
    bool qrsOffsetValley = false;  // the vote: a lead's end also at a valley of its slope (the ST-T begins)
    double qrsOffsetSlopeShare = 0;  // the vote: a lead's end also below this share of its steepest QRS slope
    double qrsOffsetShare = 0.1;
    bool tEndByWavelet = false;     // a lead's T end at scale 2^tEndWaveletScale
    double tEndWaveletShare = 0.4;
    int tEndWaveletScale = 5;
    bool tEndSpatial = false;       // with the wavelet: one end on the modulus of the eight leads' transforms
    bool pByWavelet = false;        // the P's limits on its principal lead at scale 2^5
    double pWaveletOn = 0.5, pWaveletOff = 0.9;
    // The lead vote on the QRS offset starts where the spatial velocity
    // crosses its activity level, plus at most this much of its walk to the
    // foot of the slope (ms; 24, the whole walk, starts at the spatial
    // offset): the tail of the sum of eight leads is left to the leads' own
    // slopes.
    double qrsOffsetFootMax = 2;
    bool qrsOffsetMeanOfRanks = false;  // the offset the mean of the second- and third-latest lead ends
    // The crossing the bound above counts from, found on the eight leads
    // each smoothed over this many ms first (0: on the spatial velocity
    // itself): noise riding on the complex's tail keeps the unsmoothed sum
    // above its activity level.
    double qrsOffsetSmooth = 0;
    // Limits beat by beat: the rules above (QRS onset on the wavelet, QRS
    // offset by the lead vote, P onset with its vote) run on each averaged
    // beat's own twelve leads; a limit is then the representative beats'
    // (kMedianBeat), the median of the beats' when at least the given number
    // of beats gives one (kBeatMedian), or the mean of the two (kMean).
    enum class BeatLimit { kMedianBeat, kBeatMedian, kMean };
    BeatLimit beatQrsOn = BeatLimit::kMedianBeat, beatQrsOff = BeatLimit::kMedianBeat, beatPOn = BeatLimit::kMedianBeat;
    int beatQrsMinCount = 3, beatPMinCount = 3;
    // A single beat is noisier than the median of all: its QRS rules may
    // take their own vote windows (ms) and lead slope (µV per 2 ms).
    double beatQrsVoteOn = 10, beatQrsVoteOff = 30, beatLeadSlope = 4;
    // and its P onset may leave out the spatial velocity's earlier onset,
    // which a single beat's noise carries far back.
    bool beatPSpatial = true;
    // A beat gives a P onset only when its P stretch correlates above this
    // with the representative beats' (0: any beat whose P stands high enough).
    double beatPMinCorrelation = 0;
    // The QRS onset's lead vote on the wavelet: the rank-th earliest lead
    // start, or with a confirmation window (ms, > 0) the earliest start that
    // another lead's start follows within it. qrsOnsetNoiseFirst (> 0): a
    // maximum counts as a lead's first when it stands that many times above
    // the lead's quiet PR-segment modulus, even below the share of the lead's
    // largest; qrsOnsetNoiseVote (> 0): a lead votes only when its first
    // maximum stands that many times above its modulus just before the search.
    int qrsOnsetRank = 2;
    double qrsOnsetConfirm = 0;
    double qrsOnsetNoiseFirst = 0;
    double qrsOnsetNoiseVote = 0;
    // The P onset's lead vote: the same rank rules, and whether only the
    // leads where the P is largest (II, III, aVF, V1) vote.
    int pVoteRank = 2;
    double pVoteConfirm = 0;
    bool pVoteLargestLeads = false;
    // The PR measured as a whole: the mean over the leads that show the P of
    // each lead's QRS start less its P start (both as the votes bound them),
    // the P onset then the QRS onset less that PR.
    bool pWholePr = true;
    // How the PR as a whole combines the leads' PRs: their mean, median,
    // mean without the shortest and the longest (from five leads on), or a
    // mean weighted by each lead's steepest P slope or by its P's height; how
    // many leads must show both starts before it replaces the vote's onset;
    // and whether a lead's P start is the one the vote's window bounds or
    // the lead's own.
    enum class PrAggregate { kMean, kMedian, kTrimmed, kSlopeWeighted, kAmplitudeWeighted };
    PrAggregate pWholePrAggregate = PrAggregate::kMean;
    int pWholePrMinLeads = 2;
    bool pWholePrBounded = true;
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
    // Combined estimators: a limit the weighted mean of the engine's own and
    // up to two other estimators of it. Where their errors do not follow each
    // other closely the mean scatters less than either. Each weight is the
    // partner's share (0: the engine's limit alone; 1: the partner alone);
    // the engine's keeps 1 less the partners' shares.
    // QRS offset partners: the twelve leads' ends on the wavelet (scale and
    // shares as above), the end on the eight leads' wavelet modulus or on the
    // spatial velocity's share of its peak (at the shares below, which their
    // own comparison as the offset's rule chose).
    enum class QrsOffsetEstimate { kNone, kLeadWavelet, kSpatialWavelet, kVelocityShare };
    std::array<QrsOffsetEstimate, 2> qrsBlendOffsetWith{QrsOffsetEstimate::kNone, QrsOffsetEstimate::kNone};
    std::array<double, 2> qrsBlendOffsetWeight{0, 0};
    double qrsBlendModulusShare = 0.1, qrsBlendVelocityShare = 0.04;
    // QRS onset partners: the twelve leads' vote by their slope, the spatial
    // velocity's onset.
    enum class QrsOnsetEstimate { kNone, kLeadSlope, kSpatial };
    std::array<QrsOnsetEstimate, 2> qrsBlendOnsetWith{QrsOnsetEstimate::kNone, QrsOnsetEstimate::kNone};
    std::array<double, 2> qrsBlendOnsetWeight{0, 0};
    // P onset partners (before a paced atrium or the beats' limits take
    // over): the lead vote alone (without the PR as a whole), the principal
    // lead's wavelet start (pWaveletOn), the spatial velocity's onset, the
    // principal lead's trapezium.
    enum class POnsetEstimate { kNone, kLeadVote, kPrincipalWavelet, kSpatial, kTrapezium };
    std::array<POnsetEstimate, 2> pBlendOnsetWith{POnsetEstimate::kNone, POnsetEstimate::kNone};
    std::array<double, 2> pBlendOnsetWeight{0, 0};
    // What each partner's limit is moved by (ms) before the mean: the
    // estimators place a limit at different heights of the same slope, and
    // the mean distance between the partner's and the engine's limit over
    // many records (no reference marks needed) puts the partner on the
    // engine's level, so that it adds its scatter but not its bias.
    std::array<double, 2> qrsBlendOffsetShift{0, 0}, qrsBlendOnsetShift{0, 0}, pBlendOnsetShift{0, 0};
    // The combined QRS onset replaces the engine's own once the P wave has
    // been measured before that, and a P onset that the PR as a whole placed
    // moves with it (the PR stays the leads'); true: the combined onset also
    // bounds the P window, as the engine's own does otherwise.
    bool qrsBlendOnsetMovesPWindow = false;
    // The QRS offset's lead vote past a wave's peak: a lead's slope passes
    // through zero where it turns (the nadir of a sharp S), so its walk may
    // stop there although the upstroke back to the J point is still to come.
    // Where the lead turns (its direction reverses), its slope climbs back
    // above the level within qrsOffsetTurnBridge ms (0: the walk stops at
    // the first quiet sample) and the lead then travels at least
    // qrsOffsetTurnRise µV before it is quiet again, the walk goes on. Off:
    // the turns it walks past in LUDB lie after the cardiologists' lead ends
    // (README, Accuracy, The QRS end past a lead's turns).
    double qrsOffsetTurnBridge = 0;
    double qrsOffsetTurnRise = 30;
    // Fibrillation waves: atrial activity of at least this many µV RMS left
    // between the beats once each beat's median is removed, with irregular
    // intervals between the dominant beats, make the rhythm atrial
    // fibrillation even where a P-like wave stands before the QRS (in coarse
    // fibrillation the wave the node conducts does, at a steady delay); under
    // ventricular pacing, which makes the intervals regular, the waves alone
    // with no P wave and no regular atrial rhythm of their own. 0: off.
    // Chosen by cross-validation (README, Accuracy, Fibrillation waves).
    double afResidualMin = 40;
    // How the representative beats combine the averaged beats sample by
    // sample: the mean of what is left once this share of the beats is set
    // aside at either end (0.5: the median; 0.25: the mean of the middle
    // half; 0: the plain mean). The median follows one beat at each sample,
    // so the representative beat steps from beat to beat where they differ
    // by their noise; a trimmed mean is smoother and still leaves out an odd
    // beat. The median stays (README, Accuracy, The records that make the
    // QRS SD).
    double repBeatTrim = 0.5;
    // The T end in a long, low tail (README, Accuracy, The T end in long low
    // tails; all off by default). tEndMinAmplitude: the smallest T (µV) whose
    // lead counts. tEndRankShare (> 0): the rank from the latest lead end a
    // share of the leads that count, whatever their number, in place of the
    // fifth-latest (the median of fewer than seven). tEndLevelShare (> 0): a
    // lead's T ends where it has come back to within this share of its height
    // above the level after it (the quietest stretch before the next P), the
    // threshold method, in place of the trapezium. tEndFromShare (> 0): the
    // trapezium from where the descent has slowed to this share of its
    // steepest, not from the steepest point. tEndLargestLead: the T end the
    // end of the lead with the largest T, the one a reader measures.
    double tEndMinAmplitude = 80;
    double tEndRankShare = 0;
    double tEndLevelShare = 0;
    double tEndFromShare = 0;
    bool tEndLargestLead = false;
    // tEndConfirm (ms, > 0): the T end the latest lead end that at least
    // tEndConfirmLeads other leads' ends precede within that many ms (one or
    // two leads' stray late ends do not decide, however many leads count);
    // the rank above where no end is so confirmed.
    double tEndConfirm = 0;
    int tEndConfirmLeads = 2;
    // Which leads the QRS limits' ranks count. III, aVR, aVL and aVF are
    // computed from I and II, so a notch or noise at one limb electrode shows
    // in up to six of the twelve leads and can take both extreme ranks.
    // kTwelve: every lead a vote; kRecorded: only the eight recorded leads
    // (I, II, V1–V6); kLimbOnce: the twelve, but the six limb leads one vote
    // among the extreme ranks (the second-latest end then comes from a second
    // electrode). The onset's rank on the wavelet ignores qrsOnsetConfirm
    // unless it counts all twelve. Twelve stays (README, Accuracy, The QRS
    // limits voted over the recorded leads).
    enum class QrsLeadVote { kTwelve, kRecorded, kLimbOnce };
    QrsLeadVote qrsOffsetLeads = QrsLeadVote::kTwelve;
    QrsLeadVote qrsOnsetLeads = QrsLeadVote::kTwelve;
    // Fibrillation waves count only where V1's residual is at least this
    // share of the largest limb lead's (I, II, aVF): limb tremor (4-9 Hz, parkinsonian
    // 4-6 Hz) enters at the limb electrodes and reaches V1 only as a third
    // of one electrode's through the central terminal, while fibrillation
    // waves are largest in V1. 0.4: a third and a margin for V1's own
    // noise; LUDB's lowest fibrillation record found by its waves alone has
    // 0.47 (README, Accuracy, Tremor is not fibrillation). 0: off.
    double afV1ShareMin = 0.4;
    // In an irregular rhythm, the P waves' beat-by-beat resemblance also
    // judged on the chest leads' part of the projection alone, where limb
    // tremor arrives at a third (README, Accuracy, Tremor is not
    // fibrillation).
    bool pChestConsistency = true;
    // Each lead's limit moved before the leads vote on it, towards where a
    // cardiologist marks that boundary in that lead: by the lead's own shift
    // (ms, display order) and by its size, a + b·ln(peak-to-peak µV) ms. For
    // the QRS onset on the wavelet, the QRS offset by the leads' slopes and
    // the P onset's lead starts (which the PR as a whole reads too). All 0:
    // the leads' limits as found, which the engine keeps (README, Accuracy,
    // The leads' own limits against their own marks).
    std::array<double, kDisplayLeads> qrsOnLeadShift{}, qrsOffLeadShift{}, pOnLeadShift{};
    std::array<double, 2> qrsOnSizeShift{}, qrsOffSizeShift{}, pOnSizeShift{};
    // Whether only the leads whose limit is their own move: a lead already
    // quiet at the limit its search starts from keeps that limit, which says
    // nothing of where the lead itself ends or starts.
    bool qrsOnShiftOwnOnly = false, qrsOffShiftOwnOnly = false, pOnShiftOwnOnly = false;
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
