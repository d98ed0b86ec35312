// Scores the engine against the cardiologists of LUDB: QRS detection, global
// intervals and fiducials, and statements against the diagnoses of ludb.csv.
//
//   engine_accuracy [LUDB-DIR] [--records] [--errors] [--grid] [--dump ID] [--rhythm]
//                   [--wavelet [qtp]] [--rules [qtp]] [--offset vfgrjawsmn] [--beats [qp]]
//                   [--beats-only ofp] [--onset [rnvplwamu]] [--blend [qoptrw]] [--qrs-leads [rloRLON]]
//                   [--lead-bias]
//
// The headline is five-fold cross-validation by record number: the few tuned
// choices of the wave-boundary rules (FiducialTuning) are chosen on four folds
// and scored on the fifth, so every record is scored by a rule set that never
// saw it. The engine's defaults on all records follow beside it, then the four
// QT Database records (../shared/data/qtdb-subset, .q1c marks) as a check on
// data of another origin. --wavelet puts the wavelet boundaries (wavelet.h)
// alone in place of the engine's method for the waves named (q QRS, t T end,
// p P; all when none are), --rules the earlier rules alone: the comparisons by
// which the engine's method was adopted. --offset names the QRS offset rules
// the folds may choose from (v the engine's lead vote and f its start's
// foot, g their figures in finer steps, the default "vfg"; r, j, a, w, s, m, n the alternatives compared with
// it, see TuningGroups). --beats adds
// the limits found beat by beat to the choices (q QRS onset and offset, p P
// onset; both when none are named), --beats-only takes the limits named
// beat by beat in every fold (o QRS onset, f offset, p P onset), see
// AddBeatGroups. --onset offers
// the onsets' lead-vote rules (see OnsetGroups; the PR measured as a whole,
// the engine's, always; a, m, u how it combines the leads, AddWholePrChoices).
// --blend offers boundaries combined from the engine's estimator and others
// (see AddBlendGroups) and prints each estimator's errors alone and their
// correlations (with --records record by record).
//
// --records prints one line per record, --errors the records' held-out interval and
// fiducial errors (second-earliest/latest reference) sorted by the largest,
// --grid every tuned choice's figures on all records, --dump the engine's and
// the reference's details of one record.
//
// --rhythm: the rhythm features per record, the fibrillation-wave
// threshold's grid and fold choices and the rhythm statements held out
// (PrintRhythm), then ends.
//
// --spikes: the pacemaker spikes found against LUDB's pacing labels and the
// spike rules' thresholds by record number's parity (PrintSpikes), then ends.
//
// --offset g adds the lead vote's figures in finer steps (AddFineOffsetGrid;
// in the default, --offset vf is the coarse grid alone).
// --offset t offers the offset's vote past a lead's turns (qrsOffsetTurnBridge;
// with f also from the bare crossing); --offset o the onset's vote window
// (qrsVoteOn 10, 15, 20 ms) and a lead's start at ξ 0.02, 0.03, 0.05. --one-se: each fold takes, of the
// choices within one standard error of its best, the one nearest the middle
// of the grids (OneSeChoice) instead of the best; --one-se option: the one
// without the turns.
//
// --rep-beat offers the representative beat as a trimmed mean (RepBeatGroup);
// --rep-beat SHARE scores every configuration on beats trimmed so and prints
// each fold's training cost of the settings it chose.
// --qrs-leads [rloRLON] offers the QRS limits ranked over fewer electrode
// groups to the QRS group, or imposes them (AddLeadVoteChoices).
// --tend [rlfbcs] offers the T end's rules for long, low tails to the T group
// (AddTailChoices), --fold-costs prints that group's (and the QRS group's)
// objective on each fold's training records, --tails [ID,ID…] lists the leads' T ends against their
// own marks (PrintTails) and ends.
//
// --lead-bias: each lead's own QRS onset, offset and P onset against that
// lead's own mark, by lead and by size, and which lead holds the rank
// (PrintLeadBias); then each lead's limit calibrated before the votes,
// estimated and chosen on the training folds, held out
// (CompareLeadCalibration).
//
// The default folder is $LUMBRIX_SHARED_DATA/ludb or ../shared/data/ludb.

#include "engine/engine.h"
#include "engine/statements.h"
#include "ludb_reference.h"
#include "wfdb.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Stat {
    std::vector<double> v;
    void Add(double x) {
        if (std::isfinite(x)) v.push_back(x);
    }
    double Mean() const {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? NAN : s / v.size();
    }
    double Sd() const {
        if (v.size() < 2) return NAN;
        double m = Mean(), s = 0;
        for (double x : v) s += (x - m) * (x - m);
        return std::sqrt(s / (v.size() - 1));
    }
};

// ludb.csv: quoted fields may span lines.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::ifstream f(path);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        char ch = all[i];
        if (quoted) {
            if (ch == '"' && i + 1 < all.size() && all[i + 1] == '"') field += '"', ++i;
            else if (ch == '"') quoted = false;
            else field += ch;
        } else if (ch == '"') quoted = true;
        else if (ch == ',') rows.back().push_back(field), field.clear();
        else if (ch == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else if (ch != '\r') field += ch;
    }
    if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Class {
    const char* name;
    std::function<bool(const std::string& dx)> truth;  // all diagnosis text, lower case
    std::set<int> predicted;                            // any of these statements
    int tp = 0, fp = 0, tn = 0, fn = 0;
};

bool Has(const std::string& dx, const char* s) { return dx.find(s) != std::string::npos; }
// Whether an option's letters name c.
bool Has(const std::string& letters, char c) { return letters.find(c) != std::string::npos; }

// LUDB's pacing labels; "P-synchrony" alone (record 72) is atrial-sensed
// ventricular pacing too.
bool LudbPaced(const std::string& dx) { return Has(dx, "pacing") || Has(dx, "pacemaker presence") || Has(dx, "p-synchrony"); }

}  // namespace

namespace {

constexpr int kFolds = 5;
// Folds by record number: records 1, 6, 11 … form the first, and so on.
int FoldOf(const std::string& id) { return (std::atoi(id.c_str()) + kFolds - 1) % kFolds; }

// IEC 60601-2-25 limits (|mean|, SD, ms) of P duration, PR, QRS and QT.
constexpr double kLimitMean[4] = {10, 10, 10, 25}, kLimitSd[4] = {15, 10, 10, 30};

// A record's errors against the second-earliest/latest reference: P, PR, QRS,
// QT durations, then the five fiducials; NaN where not compared.
using Errors = std::array<double, 9>;

Errors Score(const ludb::Case& c, const hes::EngineAnalysis& a) {
    const double nan = std::nan("");
    Errors e;
    e.fill(nan);
    if (a.result != hes::kResultOk) return e;
    const auto ref = ludb::Intervals(c, true);
    const bool p = a.pPresent && ref.pDur > 0;
    e[0] = p ? a.pDur - ref.pDur : nan;
    e[1] = p ? a.pr - ref.pr : nan;
    e[2] = ref.qrs > 0 ? a.qrsDur - ref.qrs : nan;
    e[3] = ref.qt > 0 && a.qt > 0 ? a.qt - ref.qt : nan;
    const auto d = ludb::FiducialDifferences(c, a, true);
    for (int k = 0; k < 5; ++k) e[std::size_t(4 + k)] = d[std::size_t(k)];
    return e;
}

// How close a set of records comes to the IEC limits on the given intervals:
// per interval the larger of its |mean| and SD as shares of their limits
// (the one nearer its limit decides), summed over the intervals.
double Cost(const std::vector<Errors>& rows, const std::vector<bool>& use, const std::vector<int>& intervals) {
    double cost = 0;
    for (int k : intervals) {
        Stat s;
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (use[r]) s.Add(rows[r][std::size_t(k)]);
        cost += std::max(std::abs(s.Mean()) / kLimitMean[k], s.Sd() / kLimitSd[k]);
    }
    return cost;
}

// The one-standard-error rule for the folds' choices (--one-se; Breiman et
// al., Classification and Regression Trees, 1984; Hastie, Tibshirani &
// Friedman, The Elements of Statistical Learning, 2nd ed., §7.10): of the
// choices whose cost lies within one standard error of the best one's, the
// most conservative. The error is the spread of the cost difference to the
// best over bootstrap resamples of the training records (paired: both
// costs on the same resample). Conservative is fixed without the data: the
// rule without the turns the offset's vote walks past, then the grid point
// nearest the middle of each tuned figure's range (the ranges of the
// grids in TuningGroups); equally near points go to the lower cost.
double CostOnSample(const std::vector<Errors>& rows, const std::vector<std::size_t>& sample, const std::vector<int>& intervals) {
    double cost = 0;
    for (int k : intervals) {
        Stat s;
        for (std::size_t r : sample) s.Add(rows[r][std::size_t(k)]);
        cost += std::max(std::abs(s.Mean()) / kLimitMean[k], s.Sd() / kLimitSd[k]);
    }
    return cost;
}

// optionOnly: conservative is only the rule without the turns (--one-se
// option), the figures' grid points all equal.
double DistanceFromGridMiddle(const hes::FiducialTuning& t, bool optionOnly) {
    if (optionOnly) return t.qrsOffsetTurnBridge > 0 ? 1 : 0;
    auto away = [](double v, double lo, double hi) { return std::abs(v - (lo + hi) / 2) / (hi - lo); };
    double d = away(t.qrsLeadSlope, 4, 6) + away(t.qrsVoteOff, 20, 30) + away(t.qrsOffsetFootMax, 0, 24) +
               away(t.qrsWaveletScale, 2, 3) + away(t.qrsWaveletOn, 0.05, 0.2) + away(t.tEndRank, 3, 6) +
               (t.tEndByArea ? away(t.tEndSpan, 60, 140) : away(t.tEndSpan, 100, 200)) + away(t.pShareOn, 0.3, 0.7) +
               away(t.pShareOff, 0.4, 0.7) + away(t.pVoteOn, 0, 20) + (t.pVoteOn > 0 ? away(t.pLeadShare, 0.35, 0.7) : 0);
    if (t.qrsOffsetTurnBridge > 0) d += 1 + away(t.qrsOffsetTurnBridge, 4, 8) + away(t.qrsOffsetTurnRise, 30, 60);
    return d;
}

std::size_t OneSeChoice(const std::vector<std::vector<Errors>>& scored, const std::vector<bool>& train, const std::vector<int>& intervals,
                        const std::vector<hes::FiducialTuning>& configs, std::size_t best, bool optionOnly) {
    std::vector<std::size_t> records;
    for (std::size_t r = 0; r < train.size(); ++r)
        if (train[r]) records.push_back(r);
    constexpr int kResamples = 200;
    std::vector<std::vector<std::size_t>> samples(kResamples, std::vector<std::size_t>(records.size()));
    std::uint32_t seed = 19;  // a fixed generator: the choice is reproducible
    for (auto& sample : samples)
        for (auto& r : sample) seed = seed * 1664525u + 1013904223u, r = records[(seed >> 8) % records.size()];
    std::vector<double> bestOn(kResamples);
    for (int b = 0; b < kResamples; ++b) bestOn[std::size_t(b)] = CostOnSample(scored[best], samples[std::size_t(b)], intervals);
    const double bestCost = Cost(scored[best], train, intervals);
    std::size_t chosen = best;
    double chosenDistance = DistanceFromGridMiddle(configs[best], optionOnly), chosenCost = bestCost;
    for (std::size_t k = 0; k < configs.size(); ++k) {
        const double cost = Cost(scored[k], train, intervals), distance = DistanceFromGridMiddle(configs[k], optionOnly);
        if (distance > chosenDistance + 1e-9 || (distance > chosenDistance - 1e-9 && cost >= chosenCost)) continue;
        Stat diff;
        for (int b = 0; b < kResamples; ++b) diff.Add(CostOnSample(scored[k], samples[std::size_t(b)], intervals) - bestOn[std::size_t(b)]);
        if (cost - bestCost <= diff.Sd()) chosen = k, chosenDistance = distance, chosenCost = cost;
    }
    return chosen;
}

// "prefix on/off" with the shares as tuned (off < 0: only one share).
std::string Shares(const std::string& prefix, double on, double off) {
    char b[48];
    if (off < 0) std::snprintf(b, sizeof b, "%.3g", on);
    else std::snprintf(b, sizeof b, "%.3g/%.3g", on, off);
    return prefix + b;
}

// One configuration per pair of shares, set by `set`.
void AddShareGrid(std::vector<hes::FiducialTuning>& configs, const hes::FiducialTuning& base, std::initializer_list<double> ons,
                  std::initializer_list<double> offs, void (*set)(hes::FiducialTuning&, double on, double off)) {
    for (double on : ons)
        for (double off : offs) {
            hes::FiducialTuning t = base;
            set(t, on, off);
            configs.push_back(t);
        }
}

// The tuned choices, in groups that act on different waves, each judged on
// the intervals it moves; the other choices keep their defaults meanwhile.
struct TuningGroup {
    const char* name;
    std::vector<int> intervals;
    std::vector<hes::FiducialTuning> configs;
    void (*apply)(const hes::FiducialTuning& from, hes::FiducialTuning& to);
    std::string (*show)(const hes::FiducialTuning&);
};

// Which boundary methods the folds may choose from, per wave (QRS, T, P):
// the engine's (the default), the earlier rules alone, or the wavelet alone.
// The engine's are the rules for the T end and the P, and for the QRS the
// onset on the wavelet with the offset by the rules.
enum class Methods { kEngine, kRules, kWavelet };
using WaveMethods = std::array<Methods, 3>;

// The defaults the groups' choices start from: the engine's, with the
// waves given to one method alone set to it, so that each group is judged
// beside the others' method.
hes::FiducialTuning BaseTuning(const WaveMethods& methods) {
    hes::FiducialTuning t;
    // A lead calibration in the engine's defaults would be estimated on all
    // records: each fold estimates its own on its training records
    // (CompareLeadCalibration).
    t.qrsOnLeadShift.fill(0), t.qrsOffLeadShift.fill(0), t.pOnLeadShift.fill(0);
    t.qrsOnSizeShift = t.qrsOffSizeShift = t.pOnSizeShift = {0, 0};
    if (methods[0] == Methods::kRules) t.qrsOnsetByWavelet = false;
    if (methods[0] == Methods::kWavelet) t.qrsOnsetByWavelet = t.qrsOffsetByWavelet = true;
    if (methods[1] == Methods::kWavelet) t.tEndByWavelet = true;
    if (methods[2] == Methods::kWavelet) t.pByWavelet = true;
    if (methods[2] != Methods::kEngine) t.pVoteOn = 0;
    return t;
}

std::vector<TuningGroup> TuningGroups(const WaveMethods& methods, const std::string& offsetRules) {
    const hes::FiducialTuning base = BaseTuning(methods);
    std::vector<TuningGroup> g(3);
    bool rules = methods[0] == Methods::kRules, wavelet = methods[0] == Methods::kWavelet, adopted = methods[0] == Methods::kEngine;
    g[0] = {"QRS lead slope onset/offset (µV/2 ms), onset/offset window (ms)", {2}, {},
            [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                t.qrsLeadSlopeOn = f.qrsLeadSlopeOn, t.qrsLeadSlope = f.qrsLeadSlope;
                t.qrsVoteOn = f.qrsVoteOn, t.qrsVoteOff = f.qrsVoteOff;
                t.qrsOnsetByWavelet = f.qrsOnsetByWavelet, t.qrsOffsetByWavelet = f.qrsOffsetByWavelet;
                t.qrsWaveletOn = f.qrsWaveletOn, t.qrsWaveletOff = f.qrsWaveletOff, t.qrsWaveletScale = f.qrsWaveletScale;
                t.qrsOffsetRule = f.qrsOffsetRule, t.qrsOffsetRank = f.qrsOffsetRank, t.qrsOffsetShare = f.qrsOffsetShare;
                t.qrsOffsetValley = f.qrsOffsetValley, t.qrsOffsetSlopeShare = f.qrsOffsetSlopeShare;
                t.qrsOffsetFootMax = f.qrsOffsetFootMax, t.qrsOffsetMeanOfRanks = f.qrsOffsetMeanOfRanks, t.qrsOffsetSmooth = f.qrsOffsetSmooth;
                t.qrsOffsetTurnBridge = f.qrsOffsetTurnBridge, t.qrsOffsetTurnRise = f.qrsOffsetTurnRise;
            },
            [](const hes::FiducialTuning& t) {
                if (t.qrsOffsetByWavelet) return Shares("wavelet ", t.qrsWaveletOn, t.qrsWaveletOff);
                char slope[16];
                std::snprintf(slope, sizeof slope, "%.3g", t.qrsLeadSlope);  // the finer grid's half steps (AddFineOffsetGrid)
                const std::string vote = std::string(slope) + ", " + std::to_string(int(t.qrsVoteOn)) + "/" +
                                         std::to_string(int(t.qrsVoteOff));
                using Rule = hes::FiducialTuning::QrsOffsetRule;
                const std::string offset = t.qrsOffsetRule == Rule::kLeadVote
                                               ? "slope " + vote + (t.qrsOffsetRank != 2 ? ", rank " + std::to_string(t.qrsOffsetRank) : "") +
                                                     (t.qrsOffsetValley ? ", valley stop" : "") +
                                                     (t.qrsOffsetSlopeShare > 0 ? Shares(", share of the lead's steepest ", t.qrsOffsetSlopeShare, -1) : "") +
                                                     ", spatial foot " + std::to_string(int(t.qrsOffsetFootMax)) + " ms" +
                                                     (t.qrsOffsetMeanOfRanks ? ", mean of 2nd/3rd" : "") +
                                                     (t.qrsOffsetSmooth > 0 ? ", crossing smoothed " + std::to_string(int(t.qrsOffsetSmooth)) + " ms" : "")
                                               : Shares(t.qrsOffsetRule == Rule::kSpatialWavelet ? "offset spatial wavelet " : "offset velocity share ",
                                                        t.qrsOffsetShare, -1) +
                                                     ", window " + std::to_string(int(t.qrsVoteOff));
                if (t.qrsOnsetByWavelet)
                    return Shares("wavelet onset 2^" + std::to_string(t.qrsWaveletScale) + " ", t.qrsWaveletOn, -1) + ", " + offset;
                return std::to_string(int(t.qrsLeadSlopeOn)) + "/" + vote;
            }};
    if (adopted) {
        // The engine's: the onset on the wavelet; the offset by the rules
        // that offsetRules names (v the lead vote, r the vote at the third-
        // latest lead, j the vote stopping at a valley of a lead's slope, a
        // the vote with a share of a lead's steepest slope, w the eight
        // leads' wavelet modulus, s the spatial velocity's share of its peak;
        // f, m and n below).
        using Rule = hes::FiducialTuning::QrsOffsetRule;
        std::vector<hes::FiducialTuning> offsets;
        for (double off : {20.0, 30.0}) {
            hes::FiducialTuning t = base;
            t.qrsVoteOff = off;
            for (int rank : {2, 3})
                if (Has(offsetRules, rank == 2 ? 'v' : 'r'))
                    for (double slope : {4.0, 5.0, 6.0}) t.qrsOffsetRank = rank, t.qrsLeadSlope = slope, offsets.push_back(t);
            t.qrsOffsetRank = 2;
            if (Has(offsetRules, 'j'))
                for (double slope : {3.0, 4.0, 5.0, 6.0}) t.qrsOffsetValley = true, t.qrsLeadSlope = slope, offsets.push_back(t);
            t.qrsOffsetValley = false;
            if (Has(offsetRules, 'a'))
                for (double slope : {3.0, 4.0, 5.0})
                    for (double share : {0.02, 0.04, 0.08}) t.qrsOffsetSlopeShare = share, t.qrsLeadSlope = slope, offsets.push_back(t);
            t.qrsOffsetSlopeShare = 0;
            // f: the vote from the spatial crossing plus at most 0, 4 or 8 ms
            // of the spatial foot; m: the mean of the second- and third-latest
            // lead ends (with f, at each of those feet too); n: with f, the
            // crossing on the eight leads smoothed over 10, 14 or 18 ms.
            for (double smooth : {0.0, 10.0, 14.0, 18.0})
                for (double foot : {0.0, 4.0, 8.0, 24.0})
                    for (bool mean : {false, true}) {
                        const bool plain = smooth == 0 && foot == base.qrsOffsetFootMax && !mean;  // the v configurations above
                        if (plain || (foot != base.qrsOffsetFootMax && !Has(offsetRules, 'f')) || (mean && (!Has(offsetRules, 'm') || smooth > 0)) ||
                            (smooth > 0 && (!Has(offsetRules, 'n') || foot == 24)))
                            continue;
                        for (double slope : {4.0, 5.0, 6.0})
                            t.qrsOffsetSmooth = smooth, t.qrsOffsetFootMax = foot, t.qrsOffsetMeanOfRanks = mean, t.qrsLeadSlope = slope,
                            offsets.push_back(t);
                    }
            t.qrsOffsetSmooth = 0, t.qrsOffsetFootMax = base.qrsOffsetFootMax, t.qrsOffsetMeanOfRanks = false;
            // t: the vote past a lead's turns (the nadir of a sharp S): the
            // slope back above the level within 4 or 8 ms, a rise of 30 or
            // 60 µV; with f also from the bare crossing (foot 0).
            if (Has(offsetRules, 't'))
                for (double foot : Has(offsetRules, 'f') ? std::vector<double>{0.0, base.qrsOffsetFootMax} : std::vector<double>{base.qrsOffsetFootMax})
                    for (double bridge : {4.0, 8.0})
                        for (double rise : {30.0, 60.0})
                            for (double slope : {4.0, 5.0, 6.0})
                                t.qrsOffsetFootMax = foot, t.qrsOffsetTurnBridge = bridge, t.qrsOffsetTurnRise = rise, t.qrsLeadSlope = slope,
                                offsets.push_back(t);
            t.qrsOffsetFootMax = base.qrsOffsetFootMax, t.qrsOffsetTurnBridge = base.qrsOffsetTurnBridge, t.qrsOffsetTurnRise = base.qrsOffsetTurnRise;
            if (Has(offsetRules, 'w'))
                for (double share : {0.05, 0.1, 0.2, 0.3}) t.qrsOffsetRule = Rule::kSpatialWavelet, t.qrsOffsetShare = share, offsets.push_back(t);
            if (Has(offsetRules, 's'))
                for (double share : {0.02, 0.04, 0.07, 0.1}) t.qrsOffsetRule = Rule::kVelocityShare, t.qrsOffsetShare = share, offsets.push_back(t);
        }
        for (int scale : {2, 3})
            for (double share : {0.05, 0.1, 0.2})
                for (hes::FiducialTuning t : offsets) {
                    t.qrsOnsetByWavelet = true, t.qrsWaveletScale = scale, t.qrsWaveletOn = share;
                    g[0].configs.push_back(t);
                }
        // o: the onset's lead vote reaching 15 or 20 ms before the spatial
        // onset, and a lead's start at ξ 0.02 or 0.03 below the published
        // 0.05 (a slow small start in the limb leads), at 2^3.
        if (Has(offsetRules, 'o'))
            for (double window : {10.0, 15.0, 20.0})
                for (double share : {0.02, 0.03, 0.05}) {
                    if (window == base.qrsVoteOn && share == base.qrsWaveletOn) continue;
                    for (hes::FiducialTuning t : offsets) {
                        t.qrsOnsetByWavelet = true, t.qrsWaveletScale = 3, t.qrsWaveletOn = share, t.qrsVoteOn = window;
                        g[0].configs.push_back(t);
                    }
                }
    }
    {
        // The turns the offset's vote walks past (t), shown after the rest.
        static std::string (*const plainShow)(const hes::FiducialTuning&) = g[0].show;
        g[0].show = [](const hes::FiducialTuning& t) {
            if (t.qrsOffsetTurnBridge <= 0) return plainShow(t);
            return plainShow(t) + ", past turns " + std::to_string(int(t.qrsOffsetTurnBridge)) + " ms/" + std::to_string(int(t.qrsOffsetTurnRise)) + " µV";
        };
    }
    if (wavelet)
        AddShareGrid(g[0].configs, base, {0.05, 0.1, 0.2}, {0.125, 0.2, 0.3}, [](hes::FiducialTuning& t, double on, double off) {
            t.qrsOnsetByWavelet = t.qrsOffsetByWavelet = true, t.qrsWaveletOn = on, t.qrsWaveletOff = off;
        });
    if (rules)
        for (double slopeOn : {2.0, 3.0, 4.0})
            for (double slope : {4.0, 5.0, 6.0})
                for (double on : {10.0, 20.0})
                    for (double off : {20.0, 30.0}) {
                        hes::FiducialTuning t = base;
                        t.qrsOnsetByWavelet = false;
                        t.qrsLeadSlopeOn = slopeOn, t.qrsLeadSlope = slope, t.qrsVoteOn = on, t.qrsVoteOff = off;
                        g[0].configs.push_back(t);
                    }
    rules = methods[1] != Methods::kWavelet, wavelet = methods[1] == Methods::kWavelet;
    g[1] = {"T end method / span or window (ms) / rank from the latest", {3}, {},
            [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                t.tEndRank = f.tEndRank, t.tEndByArea = f.tEndByArea, t.tEndSpan = f.tEndSpan;
                t.tEndByWavelet = f.tEndByWavelet, t.tEndWaveletShare = f.tEndWaveletShare, t.tEndWaveletScale = f.tEndWaveletScale;
                t.tEndSpatial = f.tEndSpatial;
            },
            [](const hes::FiducialTuning& t) {
                if (t.tEndByWavelet && t.tEndSpatial)
                    return Shares("spatial wavelet 2^" + std::to_string(t.tEndWaveletScale) + " ", t.tEndWaveletShare, -1);
                if (t.tEndByWavelet)
                    return Shares("wavelet 2^" + std::to_string(t.tEndWaveletScale) + " ", t.tEndWaveletShare, -1) + "/" +
                           std::to_string(t.tEndRank);
                return std::string(t.tEndByArea ? "area/" : "trapezium/") + std::to_string(int(t.tEndSpan)) + "/" +
                       std::to_string(t.tEndRank);
            }};
    if (wavelet)
        for (int scale : {4, 5})
            for (double share : {0.2, 0.3, 0.4, 0.5})
                for (int rank : {3, 4, 5, 6}) {
                    hes::FiducialTuning t = base;
                    t.tEndByWavelet = true, t.tEndWaveletScale = scale, t.tEndWaveletShare = share, t.tEndRank = rank;
                    g[1].configs.push_back(t);
                }
    if (wavelet)
        for (int scale : {4, 5})
            for (double share : {0.1, 0.2, 0.3, 0.4}) {
                hes::FiducialTuning t = base;
                t.tEndByWavelet = t.tEndSpatial = true, t.tEndWaveletScale = scale, t.tEndWaveletShare = share;
                g[1].configs.push_back(t);
            }
    if (rules)
        for (bool area : {false, true})
            for (double span : area ? std::vector<double>{60, 100, 140} : std::vector<double>{100, 150, 200})
                for (int rank : {3, 4, 5, 6}) {
                    hes::FiducialTuning t = base;
                    t.tEndByWavelet = false, t.tEndByArea = area, t.tEndSpan = span, t.tEndRank = rank;
                    g[1].configs.push_back(t);
                }
    rules = methods[2] != Methods::kWavelet, wavelet = methods[2] == Methods::kWavelet, adopted = methods[2] == Methods::kEngine;
    g[2] = {"P onset / offset share of its height", {0, 1}, {},
            [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                t.pShareOn = f.pShareOn, t.pShareOff = f.pShareOff;
                t.pVoteOn = f.pVoteOn, t.pLeadShare = f.pLeadShare, t.pLeadScale = f.pLeadScale;
                t.pByWavelet = f.pByWavelet, t.pWaveletOn = f.pWaveletOn, t.pWaveletOff = f.pWaveletOff;
            },
            [](const hes::FiducialTuning& t) {
                if (t.pByWavelet) return Shares("wavelet ", t.pWaveletOn, t.pWaveletOff);
                std::string shown = Shares("", t.pShareOn, t.pShareOff);
                if (t.pVoteOn > 0)
                    shown += Shares(", vote 2^" + std::to_string(t.pLeadScale) + " ", t.pLeadShare, -1) + " " +
                             std::to_string(int(t.pVoteOn)) + " ms";
                return shown;
            }};
    if (wavelet)
        AddShareGrid(g[2].configs, base, {0.3, 0.5, 0.7}, {0.5, 0.7, 0.9}, [](hes::FiducialTuning& t, double on, double off) {
            t.pByWavelet = true, t.pWaveletOn = on, t.pWaveletOff = off;
        });
    if (rules) {
        // The trapezium's shares, with the onset alone or (the engine's)
        // voted over the leads on the wavelet at the P's scale 2^5: the
        // share of a lead's steepest slope around the published 0.5, and how
        // far the vote may move the onset.
        std::vector<hes::FiducialTuning> votes(1, base);
        votes[0].pVoteOn = 0;
        for (double share : {0.35, 0.5, 0.7})
            for (double window : {10.0, 20.0}) {
                if (!adopted) break;
                hes::FiducialTuning t = base;
                t.pLeadScale = 5, t.pLeadShare = share, t.pVoteOn = window;
                votes.push_back(t);
            }
        for (const auto& v : votes)
            AddShareGrid(g[2].configs, v, {0.3, 0.4, 0.5, 0.6, 0.7}, {0.4, 0.5, 0.6, 0.7},
                         [](hes::FiducialTuning& t, double on, double off) { t.pByWavelet = false, t.pShareOn = on, t.pShareOff = off; });
    }
    return g;
}

// g: the lead vote's offset figures in finer steps around the coarse grid
// (lead slope 3.5–6.5 µV/2 ms in 0.5 steps, foot 0–8 ms in 2-ms steps and 24,
// window 20, 25, 30 ms), with the onset every fold takes (2^3, ξ 0.05), so
// that the grid's size grows by a hundred choices, not six hundred. Where the
// objective is flat between coarse points a fold's choice can flip between
// them; the points between let every fold settle where the slope turns.
void AddFineOffsetGrid(TuningGroup& g, const hes::FiducialTuning& base) {
    auto coarse = [](double v, std::initializer_list<double> points) { return std::find(points.begin(), points.end(), v) != points.end(); };
    for (double window : {20.0, 25.0, 30.0})
        for (double slope : {3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5})
            for (double foot : {0.0, 2.0, 4.0, 6.0, 8.0, 24.0}) {
                if (coarse(window, {20, 30}) && coarse(slope, {4, 5, 6}) && (coarse(foot, {0, 4, 8, 24}) || foot == base.qrsOffsetFootMax))
                    continue;  // in the coarse grid
                hes::FiducialTuning t = base;
                t.qrsOnsetByWavelet = true, t.qrsWaveletScale = 3, t.qrsWaveletOn = 0.05;
                t.qrsVoteOff = window, t.qrsLeadSlope = slope, t.qrsOffsetFootMax = foot;
                g.configs.push_back(t);
            }
}

// The T end in long, low tails (--tend [rlfbcs]), added to the T group's
// choices: r the rank a share of the leads that count (0.25–0.5), with
// leads counting from 80 or 50 µV (the fixed ranks at 50 µV too); l a lead's
// end by the threshold method, where it has come back to 5–20 % of its
// height above the level after it; f the trapezium from where the descent
// has slowed to a quarter or half of its steepest; b the end of the lead
// with the largest T; c the latest lead end that 1–3 others precede within
// 10–30 ms; s the spans between, 120–180 ms, at the fifth- and sixth-latest.
// Each at the trapezium's spans 100, 150, 160 (the engine's), 200 ms unless
// said otherwise.
std::string TailName(const hes::FiducialTuning& t) {
    std::string shown;
    if (t.tEndMinAmplitude != 80) shown += ", leads from " + std::to_string(int(t.tEndMinAmplitude)) + " µV";
    if (t.tEndRankShare > 0) shown += Shares(", rank share ", t.tEndRankShare, -1);
    if (t.tEndLevelShare > 0) shown += Shares(", level ", t.tEndLevelShare, -1);
    if (t.tEndFromShare > 0) shown += Shares(", from slowed descent ", t.tEndFromShare, -1);
    if (t.tEndLargestLead) shown += ", largest T lead";
    if (t.tEndConfirm > 0)
        shown += ", latest end " + std::to_string(t.tEndConfirmLeads) + " others precede within " + std::to_string(int(t.tEndConfirm)) + " ms";
    return shown;
}

// One choice per span, share and whole number, the last two set by `set`.
void AddTailGrid(TuningGroup& g, std::initializer_list<double> spans, std::initializer_list<double> shares, std::initializer_list<int> wholes,
                 void (*set)(hes::FiducialTuning&, double share, int whole)) {
    for (double span : spans)
        for (double share : shares)
            for (int whole : wholes) {
                hes::FiducialTuning t;
                t.tEndSpan = span;
                set(t, share, whole);
                g.configs.push_back(t);
            }
}

void AddTailChoices(TuningGroup& g, const std::string& which) {
    static void (*const plainApply)(const hes::FiducialTuning&, hes::FiducialTuning&) = g.apply;
    static std::string (*const plainShow)(const hes::FiducialTuning&) = g.show;
    g.apply = [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
        plainApply(f, t);
        t.tEndMinAmplitude = f.tEndMinAmplitude, t.tEndRankShare = f.tEndRankShare, t.tEndLevelShare = f.tEndLevelShare;
        t.tEndFromShare = f.tEndFromShare, t.tEndLargestLead = f.tEndLargestLead;
        t.tEndConfirm = f.tEndConfirm, t.tEndConfirmLeads = f.tEndConfirmLeads;
    };
    g.show = [](const hes::FiducialTuning& t) { return plainShow(t) + TailName(t); };
    const std::initializer_list<double> spans = {100, 150, 160, 200};
    if (Has(which, 'r')) {
        AddTailGrid(g, spans, {0.25, 0.33, 0.42, 0.5}, {80, 50}, [](hes::FiducialTuning& t, double share, int amplitude) {
            t.tEndRankShare = share, t.tEndMinAmplitude = amplitude;
        });
        AddTailGrid(g, spans, {50}, {3, 4, 5, 6}, [](hes::FiducialTuning& t, double amplitude, int rank) {
            t.tEndMinAmplitude = amplitude, t.tEndRank = rank;
        });
    }
    if (Has(which, 'l'))
        AddTailGrid(g, {100, 150, 160}, {0.05, 0.1, 0.15, 0.2}, {4, 5, 6}, [](hes::FiducialTuning& t, double level, int rank) {
            t.tEndLevelShare = level, t.tEndRank = rank;
        });
    if (Has(which, 'f'))
        AddTailGrid(g, spans, {0.25, 0.5}, {4, 5, 6}, [](hes::FiducialTuning& t, double from, int rank) { t.tEndFromShare = from, t.tEndRank = rank; });
    if (Has(which, 'c'))
        AddTailGrid(g, spans, {10, 20, 30}, {1, 2, 3}, [](hes::FiducialTuning& t, double window, int leads) {
            t.tEndConfirm = window, t.tEndConfirmLeads = leads;
        });
    if (Has(which, 's'))
        AddTailGrid(g, {120, 130, 140, 160, 170, 180}, {0}, {5, 6}, [](hes::FiducialTuning& t, double, int rank) { t.tEndRank = rank; });
    if (Has(which, 'b'))
        AddTailGrid(g, spans, {0, 0.05, 0.1, 0.15, 0.2}, {1}, [](hes::FiducialTuning& t, double level, int) {
            t.tEndLargestLead = true, t.tEndLevelShare = level;
        });
}

// A group's objective on each fold's training records (--fold-costs: the T
// group's, then the QRS group's): where it is flat the folds' choice can flip
// between near-equal points.
void PrintFoldCosts(const TuningGroup& g, const std::vector<std::vector<Errors>>& scored, const std::vector<ludb::Case>& cases) {
    std::printf("%s: the objective on each fold's training records (lower is better; * the fold's choice)\n", g.name);
    std::printf("  %-64s  fold 1  fold 2  fold 3  fold 4  fold 5     all\n", "choice");
    std::vector<std::size_t> best(kFolds + 1, 0);
    std::vector<std::vector<double>> cost(g.configs.size(), std::vector<double>(kFolds + 1));
    for (std::size_t k = 0; k < g.configs.size(); ++k)
        for (int fold = 0; fold <= kFolds; ++fold) {
            std::vector<bool> train(cases.size());
            for (std::size_t r = 0; r < cases.size(); ++r) train[r] = fold == kFolds || FoldOf(cases[r].id) != fold;
            cost[k][std::size_t(fold)] = Cost(scored[k], train, g.intervals);
            if (cost[k][std::size_t(fold)] < cost[best[std::size_t(fold)]][std::size_t(fold)]) best[std::size_t(fold)] = k;
        }
    for (std::size_t k = 0; k < g.configs.size(); ++k) {
        std::printf("  %-64s", g.show(g.configs[k]).c_str());
        for (int fold = 0; fold <= kFolds; ++fold)
            std::printf(" %6.4f%s", cost[k][std::size_t(fold)], best[std::size_t(fold)] == k ? "*" : " ");
        std::printf("\n");
    }
    std::printf("\n");
}

// The limits beat by beat (--beats [qp]): for the QRS (q; judged on the
// QRS) its onset and its offset, for the P (p; judged on P and PR) its
// onset, each the median beat's, the beats' median or their mean, the
// beats' only when at least 3 or 6 beats give a limit. The engine's
// defaults stay among the choices.
std::string BeatLimitName(hes::FiducialTuning::BeatLimit m) {
    using L = hes::FiducialTuning::BeatLimit;
    return m == L::kMedianBeat ? "median beat" : m == L::kBeatMedian ? "beats' median" : "mean";
}

// only names the limits that must be taken beat by beat (o QRS onset, f QRS
// offset, p P onset): the comparison held out with the median beat's.
void AddBeatGroups(std::vector<TuningGroup>& groups, const std::string& waves, const std::string& only) {
    using L = hes::FiducialTuning::BeatLimit;
    const L modes[] = {L::kMedianBeat, L::kBeatMedian, L::kMean};
    if (Has(waves, 'q') || Has(only, 'o') || Has(only, 'f')) {
        TuningGroup g = {"QRS limits per beat: onset / offset (at least N beats)", {2}, {},
                         [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                             t.beatQrsOn = f.beatQrsOn, t.beatQrsOff = f.beatQrsOff, t.beatQrsMinCount = f.beatQrsMinCount;
                             t.beatQrsVoteOn = f.beatQrsVoteOn, t.beatQrsVoteOff = f.beatQrsVoteOff, t.beatLeadSlope = f.beatLeadSlope;
                         },
                         [](const hes::FiducialTuning& t) {
                             return BeatLimitName(t.beatQrsOn) + " / " + BeatLimitName(t.beatQrsOff) + " (" +
                                    std::to_string(t.beatQrsMinCount) + "; beats' windows " + std::to_string(int(t.beatQrsVoteOn)) + "/" +
                                    std::to_string(int(t.beatQrsVoteOff)) + ", slope " + std::to_string(int(t.beatLeadSlope)) + ")";
                         }};
        // A single beat's noise carries the vote outwards: the beats' rules
        // may also take narrower windows and a higher lead slope.
        for (L on : modes)
            for (L off : modes)
                for (int count : {3, 6})
                    for (auto [wOn, wOff, slope] : {std::array<double, 3>{10, 30, 4}, {5, 10, 4}, {10, 30, 8}, {5, 10, 8}, {0, 0, 4}}) {
                        if (on == L::kMedianBeat && off == L::kMedianBeat && (count != 3 || slope != 4 || wOn != 10)) continue;
                        if ((Has(only, 'o') && on == L::kMedianBeat) || (Has(only, 'f') && off == L::kMedianBeat)) continue;
                        hes::FiducialTuning t;
                        t.beatQrsOn = on, t.beatQrsOff = off, t.beatQrsMinCount = count;
                        t.beatQrsVoteOn = wOn, t.beatQrsVoteOff = wOff, t.beatLeadSlope = slope;
                        g.configs.push_back(t);
                    }
        groups.push_back(std::move(g));
    }
    if (Has(waves, 'p') || Has(only, 'p')) {
        TuningGroup g = {"P onset per beat (at least N beats)", {0, 1}, {},
                         [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                             t.beatPOn = f.beatPOn, t.beatPMinCount = f.beatPMinCount, t.beatPSpatial = f.beatPSpatial;
                             t.beatPMinCorrelation = f.beatPMinCorrelation;
                         },
                         [](const hes::FiducialTuning& t) {
                             return BeatLimitName(t.beatPOn) + " (" + std::to_string(t.beatPMinCount) +
                                    (t.beatPSpatial ? "" : ", without the spatial onset") +
                                    (t.beatPMinCorrelation > 0 ? Shares(", beats correlating above ", t.beatPMinCorrelation, -1) : "") + ")";
                         }};
        // The beats whose P resembles the median beat's, as the P's beat-by-beat check has it (0.6).
        for (L on : modes)
            for (int count : {3, 6})
                for (bool spatial : {true, false})
                    for (double correlation : {0.0, 0.6}) {
                        if (on == L::kMedianBeat && (count != 3 || !spatial || correlation > 0)) continue;
                        if (Has(only, 'p') && on == L::kMedianBeat) continue;
                        hes::FiducialTuning t;
                        t.beatPOn = on, t.beatPMinCount = count, t.beatPSpatial = spatial, t.beatPMinCorrelation = correlation;
                        g.configs.push_back(t);
                    }
        groups.push_back(std::move(g));
    }
}

// How the PR as a whole combines the leads (--onset with a, m, u): a the
// aggregate of the leads' PRs (median, trimmed mean, weighted by each lead's
// steepest P slope or its P's height), m the leads that must show both
// starts (3, 4, 6), u each lead's P start unbounded by the vote's window;
// every combination of the dimensions named beside the engine's mean of
// two or more leads' bounded starts, which the group already holds.
std::string WholePrName(const hes::FiducialTuning& t) {
    using A = hes::FiducialTuning::PrAggregate;
    const char* agg[] = {"mean", "median", "trimmed mean", "slope-weighted mean", "height-weighted mean"};
    if (t.pWholePrAggregate == A::kMean && t.pWholePrMinLeads <= 2 && t.pWholePrBounded) return "";
    return std::string(" (") + agg[int(t.pWholePrAggregate)] + ", " + std::to_string(t.pWholePrMinLeads) + "+ leads" +
           (t.pWholePrBounded ? "" : ", unbounded") + ")";
}

void AddWholePrChoices(std::vector<hes::FiducialTuning>& configs, const hes::FiducialTuning& base, const std::string& which) {
    using A = hes::FiducialTuning::PrAggregate;
    if (!Has(which, 'a') && !Has(which, 'm') && !Has(which, 'u')) return;
    const std::vector<A> aggs = Has(which, 'a') ? std::vector<A>{A::kMean, A::kMedian, A::kTrimmed, A::kSlopeWeighted, A::kAmplitudeWeighted}
                                         : std::vector<A>{A::kMean};
    for (A agg : aggs)
        for (int leads : Has(which, 'm') ? std::vector<int>{2, 3, 4, 6} : std::vector<int>{2})
            for (bool bounded : Has(which, 'u') ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
                if (agg == A::kMean && leads == 2 && bounded) continue;
                hes::FiducialTuning t = base;
                t.pWholePr = true, t.pWholePrAggregate = agg, t.pWholePrMinLeads = leads, t.pWholePrBounded = bounded;
                configs.push_back(t);
            }
}

// The onsets' lead votes (--onset [rnvplwamu]), each a group of its own judged
// on the intervals it moves, the other groups at the engine's defaults. The
// QRS onset: r its rank (second- or third-earliest lead start, the earliest,
// or the earliest that a second lead confirms within 4 ms), n a lead's first
// maximum also above a multiple of its quiet PR-segment modulus, v a lead
// voting only when that maximum stands above the PR segment's slopes. The P
// onset: p the same ranks, l only II, III, aVF and V1 voting (where the P is
// largest), w the PR measured as a whole (the leads' mean QRS start less P
// start).
std::vector<TuningGroup> OnsetGroups(const WaveMethods& methods, const std::string& which) {
    const hes::FiducialTuning base = BaseTuning(methods);
    std::vector<TuningGroup> g;
    if (Has(which, 'r') || Has(which, 'n') || Has(which, 'v')) {
        TuningGroup q{"QRS onset vote", {1, 2, 3}, {},
                      [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                          t.qrsOnsetRank = f.qrsOnsetRank, t.qrsOnsetConfirm = f.qrsOnsetConfirm;
                          t.qrsOnsetNoiseFirst = f.qrsOnsetNoiseFirst, t.qrsOnsetNoiseVote = f.qrsOnsetNoiseVote;
                      },
                      [](const hes::FiducialTuning& t) {
                          auto r = t.qrsOnsetConfirm > 0 ? "confirmed within " + std::to_string(int(t.qrsOnsetConfirm)) + " ms"
                                                         : "rank " + std::to_string(t.qrsOnsetRank);
                          if (t.qrsOnsetNoiseFirst > 0) r += Shares(", first above PR × ", t.qrsOnsetNoiseFirst, -1);
                          if (t.qrsOnsetNoiseVote > 0) r += Shares(", votes above PR × ", t.qrsOnsetNoiseVote, -1);
                          return r;
                      }};
        for (double first : Has(which, 'n') ? std::vector<double>{0, 4, 6, 8} : std::vector<double>{0})
            for (double vote : Has(which, 'v') ? std::vector<double>{0, 2, 4} : std::vector<double>{0}) {
                hes::FiducialTuning t = base;
                t.qrsOnsetNoiseFirst = first, t.qrsOnsetNoiseVote = vote;
                for (int r : Has(which, 'r') ? std::vector<int>{1, 2, 3} : std::vector<int>{2}) t.qrsOnsetRank = r, q.configs.push_back(t);
                if (Has(which, 'r')) t.qrsOnsetRank = 2, t.qrsOnsetConfirm = 4, q.configs.push_back(t);
            }
        g.push_back(std::move(q));
    }
    if (Has(which, 'p') || Has(which, 'l') || Has(which, 'w')) {
        TuningGroup p{"P onset vote", {0, 1}, {},
                      [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                          t.pVoteRank = f.pVoteRank, t.pVoteConfirm = f.pVoteConfirm, t.pVoteLargestLeads = f.pVoteLargestLeads;
                          t.pWholePr = f.pWholePr;
                          t.pWholePrAggregate = f.pWholePrAggregate, t.pWholePrMinLeads = f.pWholePrMinLeads;
                          t.pWholePrBounded = f.pWholePrBounded;
                      },
                      [](const hes::FiducialTuning& t) {
                          auto r = t.pVoteConfirm > 0 ? "confirmed within " + std::to_string(int(t.pVoteConfirm)) + " ms"
                                                      : "rank " + std::to_string(t.pVoteRank);
                          return r + (t.pVoteLargestLeads ? ", II, III, aVF, V1" : ", all leads") + (t.pWholePr ? ", PR as a whole" : "") +
                                 (t.pWholePr ? WholePrName(t) : "");
                      }};
        for (bool whole : Has(which, 'w') ? std::vector<bool>{false, true} : std::vector<bool>{false})
            for (bool largest : Has(which, 'l') ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                hes::FiducialTuning t = base;
                t.pVoteLargestLeads = largest, t.pWholePr = whole;
                for (int r : Has(which, 'p') ? std::vector<int>{1, 2, 3} : std::vector<int>{2}) t.pVoteRank = r, p.configs.push_back(t);
                if (Has(which, 'p')) t.pVoteRank = 2, t.pVoteConfirm = 4, p.configs.push_back(t);
            }
        AddWholePrChoices(p.configs, base, which);
        g.push_back(std::move(p));
    }
    return g;
}

}  // namespace
namespace {

// Everything the scorer reports over a set of analysed records.
struct Tally {
    std::vector<Class> classes;
    Stat dP[2], dPR[2], dQRS[2], dQT[2], fid[2][5];
    // QRS duration, onset and offset (robust reference) of the records LUDB
    // calls paced [1] and the others [0].
    Stat pacedQrs[2][3];
    struct ErrorRow {
        std::string id;
        Errors e;
    };
    std::vector<ErrorRow> errorRows;
    long refBeats = 0, found = 0, extra = 0;
    std::vector<std::string> missedIn, extraIn;
    int analysed = 0, countScaled = 0;
    std::map<int, int> codes;
    // The long-QT statement against the cardiologists' QT corrected as the
    // engine corrects its own (Bazett, the record's mean RR; 450 ms, women
    // 460): LUDB's diagnoses name no QT.
    int longQt[4] = {0, 0, 0, 0};  // TP FN FP TN
    // The same where the engine reads the QT at all: QRS < 120 ms, not paced.
    int longQtRead[4] = {0, 0, 0, 0};

    void Add(const ludb::Case& c, const hes::EngineAnalysis& a, const std::string& d, bool perRecord) {
        using namespace hes;
        ++analysed;
        countScaled += c.countsAsMicrovolts;
        ++codes[a.result];
        // Detection over the annotated stretch.
        if (!c.beats.empty()) {
            long first = c.beats.front().qrsPeak - 150, last = c.beats.back().qrsPeak + 150;
            std::vector<bool> used(a.beats.size(), false);
            long missed = 0, stray = 0;
            for (const auto& b : c.beats) {
                ++refBeats;
                bool hit = false;
                for (std::size_t k = 0; k < a.beats.size() && !hit; ++k)
                    if (!used[k] && std::abs(a.beats[k].sample - b.qrsPeak) <= 50) used[k] = hit = true;
                found += hit;
                missed += !hit;
            }
            for (std::size_t k = 0; k < a.beats.size(); ++k)
                if (!used[k] && a.beats[k].sample >= first && a.beats[k].sample <= last) ++stray;
            extra += stray;
            if (missed) missedIn.push_back(c.id);
            if (stray) extraIn.push_back(c.id);
        }
        if (a.result == kResultOk) {
            for (int robust = 0; robust < 2; ++robust) {
                auto ref = ludb::Intervals(c, robust == 1);
                if (ref.pDur > 0 && a.pPresent) dP[robust].Add(a.pDur - ref.pDur);
                if (ref.pr > 0 && a.pPresent) dPR[robust].Add(a.pr - ref.pr);
                if (ref.qrs > 0) dQRS[robust].Add(a.qrsDur - ref.qrs);
                if (ref.qt > 0 && a.qt > 0) dQT[robust].Add(a.qt - ref.qt);
                auto fd = ludb::FiducialDifferences(c, a, robust == 1);
                for (int k = 0; k < 5; ++k) fid[robust][k].Add(fd[k]);
            }
            const Errors e = Score(c, a);
            const int paced = LudbPaced(d) ? 1 : 0;
            for (int k = 0; k < 3; ++k) pacedQrs[paced][k].Add(e[std::size_t(k == 0 ? 2 : 5 + k)]);
            errorRows.push_back({c.id, e});
            if (const auto ref = ludb::Intervals(c, true); ref.qt > 0 && a.rrMean > 0) {
                const bool truth = ref.qt / std::sqrt(a.rrMean / 1000.0) > (c.patient.sex == 2 ? 460 : 450);
                const bool said = std::any_of(a.statements.begin(), a.statements.end(), [](const StatementHit& h) { return h.id == kStLongQt; });
                ++longQt[truth ? (said ? 0 : 1) : (said ? 2 : 3)];
                if (a.qrsDur < 120 && !a.paced) ++longQtRead[truth ? (said ? 0 : 1) : (said ? 2 : 3)];
            }
        }
        std::set<int> st;
        for (const auto& s : a.statements) st.insert(s.id);
        for (auto& cl : classes) {
            bool t = cl.truth(d), p = false;
            for (int s : cl.predicted) p = p || st.count(s);
            (t ? (p ? cl.tp : cl.fn) : (p ? cl.fp : cl.tn))++;
        }
        if (perRecord) {
            auto ref = ludb::Intervals(c, true);
            std::printf("%6s %4d %3zu %3zu %4d %4.0f %4d %4.0f %4d %4.0f %4d %4.0f  ", c.id.c_str(), a.result, a.beats.size(),
                        c.beats.size(), a.pDur, ref.pDur, a.pr, ref.pr, a.qrsDur, ref.qrs, a.qt, ref.qt);
            for (const auto& s : a.statements)
                if (const StatementInfo* info = FindStatement(s.id)) std::printf("%s ", info->acronym);
            auto fd = ludb::FiducialDifferences(c, a, true);
            std::string flat = d;
            for (char& ch : flat)
                if (ch == '\n') ch = ';';
            std::printf(" | fid %.0f %.0f %.0f %.0f %.0f | rate %.0f axis %d P %d irr %d | %s\n", fd[0], fd[1], fd[2], fd[3], fd[4],
                        a.ventRate, a.qrsAxis, a.pPresent, a.irregular, flat.c_str());
        }
    }

    void PrintIntervals(int robust) const {
        std::printf("  P duration %6.1f ± %5.1f [%zu]   (limit ±10, 15)\n", dP[robust].Mean(), dP[robust].Sd(), dP[robust].v.size());
        std::printf("  PR         %6.1f ± %5.1f [%zu]   (limit ±10, 10)\n", dPR[robust].Mean(), dPR[robust].Sd(), dPR[robust].v.size());
        std::printf("  QRS        %6.1f ± %5.1f [%zu]   (limit ±10, 10)\n", dQRS[robust].Mean(), dQRS[robust].Sd(), dQRS[robust].v.size());
        std::printf("  QT         %6.1f ± %5.1f [%zu]   (limit ±25, 30)\n", dQT[robust].Mean(), dQT[robust].Sd(), dQT[robust].v.size());
        const char* names[5] = {"P onset", "P offset", "QRS onset", "QRS offset", "T offset"};
        const double cse[5] = {10.2, 12.7, 6.5, 11.6, 30.6};
        for (int k = 0; k < 5; ++k)
            std::printf("  %-10s %6.1f ± %5.1f [%zu]   (CSE 2σ %.1f)\n", names[k], fid[robust][k].Mean(), fid[robust][k].Sd(),
                        fid[robust][k].v.size(), cse[k]);
    }

    void PrintDetection() const {
        std::printf("QRS detection: %ld reference beats, sensitivity %.2f %%, positive predictivity %.2f %%\n", refBeats,
                    100.0 * found / std::max(1L, refBeats), 100.0 * found / std::max(1L, found + extra));
        auto list = [](const char* what, const std::vector<std::string>& ids) {
            std::printf("  records with %s: %zu", what, ids.size());
            for (const auto& id : ids) std::printf(" %s", id.c_str());
            std::printf("\n");
        };
        list("a missed beat", missedIn);
        list("a beat where the cardiologists mark none (e.g. on a T wave)", extraIn);
    }

    void PrintStatements() const {
        std::printf("  %-26s %4s %4s %4s %4s %8s %8s\n", "class", "TP", "FN", "FP", "TN", "Se %", "Sp %");
        for (const auto& cl : classes)
            std::printf("  %-26s %4d %4d %4d %4d %8.1f %8.1f\n", cl.name, cl.tp, cl.fn, cl.fp, cl.tn,
                        cl.tp + cl.fn ? 100.0 * cl.tp / (cl.tp + cl.fn) : NAN, cl.tn + cl.fp ? 100.0 * cl.tn / (cl.tn + cl.fp) : NAN);
        for (const auto& [q, note] : {std::pair{longQt, "(against the reference QT's QTc)"},
                                      std::pair{longQtRead, "(the same, QRS < 120 ms and not paced)"}})
            std::printf("  %-26s %4d %4d %4d %4d %8.1f %8.1f   %s\n", "Long QT", q[0], q[1], q[2], q[3],
                        q[0] + q[1] ? 100.0 * q[0] / (q[0] + q[1]) : NAN, q[2] + q[3] ? 100.0 * q[3] / (q[2] + q[3]) : NAN, note);
    }
};

std::vector<Class> StatementClasses() {
    using namespace hes;
    return {
        {"Sinus rhythm (any rate)", [](const std::string& d) { return Has(d, "sinus rhythm") || Has(d, "sinus brady") || Has(d, "sinus tachy") || Has(d, "sinus arrhythmia"); },
         {kStSinusRhythm, kStSinusBradycardia, kStSinusTachycardia}},
        {"Sinus bradycardia", [](const std::string& d) { return Has(d, "sinus bradycardia"); }, {kStSinusBradycardia}},
        {"Sinus tachycardia", [](const std::string& d) { return Has(d, "sinus tachycardia"); }, {kStSinusTachycardia}},
        {"Atrial fibrillation", [](const std::string& d) { return Has(d, "atrial fibrillation"); }, {kStAtrialFibrillation}},
        {"Atrial flutter", [](const std::string& d) { return Has(d, "atrial flutter"); }, {kStAtrialFlutter}},
        {"First-degree AV block", [](const std::string& d) { return Has(d, "i degree av block") && !Has(d, "iii degree"); }, {kStAvBlock1}},
        {"Third-degree AV block", [](const std::string& d) { return Has(d, "iii degree av"); }, {kStAvBlock3}},
        {"Complete RBBB", [](const std::string& d) { return Has(d, "complete right bundle") && !Has(d, "incomplete right"); }, {kStCompleteRbbb}},
        {"Incomplete RBBB", [](const std::string& d) { return Has(d, "incomplete right bundle"); }, {kStIncompleteRbbb}},
        {"Complete LBBB", [](const std::string& d) { return Has(d, "complete left bundle") && !Has(d, "incomplete left"); }, {kStCompleteLbbb}},
        {"LAFB", [](const std::string& d) { return Has(d, "left anterior hemiblock"); }, {kStLafb}},
        {"Left axis deviation", [](const std::string& d) { return Has(d, "left axis deviation"); }, {kStLeftAxis}},
        {"Right axis deviation", [](const std::string& d) { return Has(d, "right axis deviation"); }, {kStRightAxis}},
        {"LVH", [](const std::string& d) { return Has(d, "left ventricular hypertrophy"); }, {kStLvh, kStLvhVoltage}},
        {"Left atrial enlargement", [](const std::string& d) { return Has(d, "left atrial"); }, {kStLae}},
        {"PVC", [](const std::string& d) { return Has(d, "ventricular extrasystole"); }, {kStPvc}},
        {"Scar formation (Q waves)", [](const std::string& d) { return Has(d, "scar formation"); },
         {kStQInferior, kStQAnteroseptal, kStQAnterior, kStQLateral}},
        {"Pacing", [](const std::string& d) { return LudbPaced(d); }, {kStPacedRhythm}},
        {"Sinus arrhythmia", [](const std::string& d) { return Has(d, "sinus arrhythmia") || Has(d, "irregular sinus"); }, {kStSinusArrhythmia}},
        {"PAC", [](const std::string& d) { return Has(d, "atrial extrasystole"); }, {kStPac}},
    };
}

void PrintPacedSplit(const Tally& t) {
    const char* split[2] = {"not paced", "paced"};
    for (int k = 0; k < 2; ++k)
        std::printf("  %-10s duration %6.1f ± %5.1f [%zu]  onset %6.1f ± %5.1f  offset %6.1f ± %5.1f\n", split[k], t.pacedQrs[k][0].Mean(),
                    t.pacedQrs[k][0].Sd(), t.pacedQrs[k][0].v.size(), t.pacedQrs[k][1].Mean(), t.pacedQrs[k][1].Sd(), t.pacedQrs[k][2].Mean(),
                    t.pacedQrs[k][2].Sd());
}

}  // namespace

namespace {

// --rep-beat: how the representative beats combine the averaged beats sample
// by sample, offered as a group of its own: the median (the engine's), or
// the mean of the middle beats once 0.4, 0.3 or 0.25 of them are set aside
// at either end (an alpha-trimmed mean). It shapes every wave, so the folds
// choose it on all four intervals.
TuningGroup RepBeatGroup() {
    TuningGroup g = {"representative beat: share of the beats set aside at either end", {0, 1, 2, 3}, {},
                     [](const hes::FiducialTuning& f, hes::FiducialTuning& t) { t.repBeatTrim = f.repBeatTrim; },
                     [](const hes::FiducialTuning& t) {
                         return t.repBeatTrim >= 0.5 ? std::string("median") : Shares("trimmed mean ", t.repBeatTrim, -1);
                     }};
    for (double trim : {0.5, 0.4, 0.3, 0.25}) {
        hes::FiducialTuning t;
        t.repBeatTrim = trim;
        g.configs.push_back(t);
    }
    return g;
}

// --qrs-leads [rlo]: which leads the QRS limits' ranks count, offered to the
// QRS group beside every choice it has (FiducialTuning::QrsLeadVote): r the
// offset ranked over the eight recorded leads, l the twelve with the limb
// leads one vote; o, for each of those, the onset so as well (alone and with
// the offset). In capitals (R, L, O) the vote is not offered but imposed:
// every configuration of the group counts the leads so (O: onset and offset,
// N: the onset only).
void AddLeadVoteChoices(TuningGroup& g, const std::string& which) {
    using Vote = hes::FiducialTuning::QrsLeadVote;
    static void (*const plainApply)(const hes::FiducialTuning&, hes::FiducialTuning&) = g.apply;
    static std::string (*const plainShow)(const hes::FiducialTuning&) = g.show;
    g.apply = [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
        plainApply(f, t);
        t.qrsOffsetLeads = f.qrsOffsetLeads, t.qrsOnsetLeads = f.qrsOnsetLeads;
    };
    g.show = [](const hes::FiducialTuning& t) {
        auto name = [](Vote v) { return v == Vote::kRecorded ? "the eight recorded leads" : "the limb leads one vote"; };
        std::string s = plainShow(t);
        if (t.qrsOnsetLeads != Vote::kTwelve) s += std::string(", onset over ") + name(t.qrsOnsetLeads);
        if (t.qrsOffsetLeads != Vote::kTwelve) s += std::string(", offset over ") + name(t.qrsOffsetLeads);
        return s;
    };
    std::vector<std::pair<Vote, Vote>> votes;  // (onset, offset)
    for (auto [letter, v] : {std::pair{'r', Vote::kRecorded}, std::pair{'l', Vote::kLimbOnce}}) {
        if (!Has(which, letter)) continue;
        votes.emplace_back(Vote::kTwelve, v);
        if (Has(which, 'o')) votes.emplace_back(v, Vote::kTwelve), votes.emplace_back(v, v);
    }
    const std::vector<hes::FiducialTuning> twelve = g.configs;
    for (auto [letter, v] : {std::pair{'R', Vote::kRecorded}, std::pair{'L', Vote::kLimbOnce}})
        if (Has(which, letter)) votes = {{Has(which, 'O') || Has(which, 'N') ? v : Vote::kTwelve, Has(which, 'N') ? Vote::kTwelve : v}}, g.configs.clear();
    for (const auto& [on, off] : votes)
        for (hes::FiducialTuning t : twelve) t.qrsOnsetLeads = on, t.qrsOffsetLeads = off, g.configs.push_back(t);
}

}  // namespace

namespace {

// The cardiologists' P and QRS onsets lead by lead, in samples of the
// representative beat (as the engine's fiducials), one column per averaged
// beat: which leads the reference's second-earliest mark comes from.
void PrintLeadMarks(const std::string& dir, const std::string& id, const hes::EngineAnalysis& a) {
    const char* const files[hes::kDisplayLeads] = {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"};
    for (int l = 0; l < hes::kDisplayLeads; ++l) {
        std::vector<wfdb::Annotation> ann;
        std::string err;
        if (!wfdb::ReadAnnotations(dir + "/data/" + id + "." + files[l], ann, err)) continue;
        std::string qrs, p;
        for (const hes::Beat& b : a.beats) {
            if (!b.averaged) continue;
            long qrsOn = -1, pOn = -1;
            for (std::size_t i = 1; i + 1 < ann.size(); ++i)
                if (ann[i].symbol == 'N' && ann[i - 1].symbol == '(' && std::labs(ann[i].sample - b.sample) < 60) qrsOn = ann[i - 1].sample;
            for (std::size_t i = 1; i + 1 < ann.size() && qrsOn >= 0; ++i)
                if (ann[i].symbol == 'p' && ann[i - 1].symbol == '(' && ann[i + 1].sample <= qrsOn && qrsOn - ann[i + 1].sample < 200)
                    pOn = ann[i - 1].sample;
            auto at = [&](long s) {
                char text[24];
                if (s < 0) return std::string(" -");
                std::snprintf(text, sizeof text, " %ld", s - long(b.sample) + long(a.alignAt));
                return std::string(text);
            };
            qrs += at(qrsOn), p += at(pOn);
        }
        std::printf("marks %-4s QRS on%s | P on%s\n", hes::kDisplayLeadNames[l], qrs.c_str(), p.c_str());
    }
}

}  // namespace


namespace {

// Pacemaker spikes found in the signal against LUDB's pacing labels
// (--spikes): per record the spikes found, the beats a spike leads (4-140 ms
// before), whether the rhythm is read as paced and the rhythm statements;
// then the spike rules' thresholds chosen on the even-numbered records and
// reported on the odd ones, and the other way round.
struct SpikeRow {
    int spikes = 0, led = 0, beats = 0;
    bool paced = false;
    std::string rhythm;
};

SpikeRow SpikeRowOf(const ludb::Case& c, const hes::FiducialTuning& t) {
    using namespace hes;
    EngineAnalysis a;
    AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, t);
    SpikeRow r;
    r.spikes = static_cast<int>(a.spikes.size());
    r.beats = static_cast<int>(a.beats.size());
    r.paced = a.paced;
    for (const Beat& b : a.beats)
        r.led += std::any_of(a.spikes.begin(), a.spikes.end(), [&](int s) { return s < b.sample - 2 && b.sample - s < 70; });
    for (const auto& s : a.statements)
        if (const StatementInfo* info = FindStatement(s.id); info && info->kind == 'R') r.rhythm += std::string(r.rhythm.empty() ? "" : " ") + info->acronym;
    return r;
}

// Misread records weigh most; then each spike in an unpaced record and
// each beat of a paced record that no spike leads.
struct SpikeScore {
    int pacedMissed = 0, unpacedPaced = 0, falseSpikes = 0, unpacedWithSpikes = 0, unledPaced = 0;
    long Cost() const { return 100L * (pacedMissed + unpacedPaced) + falseSpikes + unledPaced; }
    void Add(const SpikeRow& r, bool labelPaced) {
        if (labelPaced) pacedMissed += !r.paced, unledPaced += r.beats - r.led;
        else unpacedPaced += r.paced, falseSpikes += r.spikes, unpacedWithSpikes += r.spikes > 0;
    }
};

void PrintSpikes(const std::vector<ludb::Case>& cases, std::map<std::string, std::string>& dx) {
    std::printf("Pacemaker spikes found in the signal (engine's defaults); led: beats with a spike 4-140 ms before\n");
    std::printf("record label  spikes led/beats paced  rhythm\n");
    SpikeScore all;
    for (const auto& c : cases) {
        const bool label = LudbPaced(dx[c.id]);
        const SpikeRow r = SpikeRowOf(c, hes::FiducialTuning{});
        all.Add(r, label);
        if (label || r.spikes || r.paced)
            std::printf("%6s %-6s %6d %4d/%-5d %5s  %s\n", c.id.c_str(), label ? "paced" : "-", r.spikes, r.led, r.beats, r.paced ? "yes" : "no",
                        r.rhythm.c_str());
    }
    std::printf("(records without a pacing label, a spike or a paced reading not listed)\n");
    auto show = [](const char* what, const SpikeScore& s) {
        std::printf("%s: paced records not read paced %d, unpaced read paced %d, spikes in unpaced records %d (in %d records), beats of paced records no spike leads %d\n",
                    what, s.pacedMissed, s.unpacedPaced, s.falseSpikes, s.unpacedWithSpikes, s.unledPaced);
    };
    show("All records, defaults", all);

    // The thresholds: the quiet window and share, the held-level share, and
    // the delay spread of the fixed-delay rule (which leaves the spikes
    // found as they are, so it is chosen after them).
    struct Choice {
        double quietMs, quietShare, heldShare, spread;
    };
    std::vector<Choice> spikeGrid;
    for (double qs : {0.0, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8})
        for (double qm : {20.0, 30.0, 40.0})
            for (double hs : {0.0, 0.02, 0.05, 0.1}) spikeGrid.push_back({qm, qs, hs, 6});
    auto tuningOf = [](const Choice& ch) {
        hes::FiducialTuning t;
        t.spikeQuietMs = ch.quietMs, t.spikeQuietShare = ch.quietShare, t.spikeHeldShare = ch.heldShare, t.pacedDelaySpread = ch.spread;
        return t;
    };
    auto rowsOf = [&](const Choice& ch) {
        std::vector<SpikeRow> rows;
        for (const auto& c : cases) rows.push_back(SpikeRowOf(c, tuningOf(ch)));
        return rows;
    };
    std::vector<std::vector<SpikeRow>> spikeRows;
    for (const auto& ch : spikeGrid) spikeRows.push_back(rowsOf(ch));
    auto scoreOn = [&](const std::vector<SpikeRow>& rows, int parity) {
        SpikeScore s;
        for (std::size_t r = 0; r < cases.size(); ++r)
            if (std::atoi(cases[r].id.c_str()) % 2 == parity) s.Add(rows[r], LudbPaced(dx[cases[r].id]));
        return s;
    };
    // Each setting is chosen on one half of the records by record number's
    // parity and reported on the other; among equally good settings the
    // lower middle one.
    auto choose = [&](const std::vector<std::vector<SpikeRow>>& rows, int train, std::string& tiedText) {
        long bestCost = -1;
        for (const auto& r : rows) bestCost = bestCost < 0 ? scoreOn(r, train).Cost() : std::min(bestCost, scoreOn(r, train).Cost());
        std::vector<std::size_t> tied;
        for (std::size_t k = 0; k < rows.size(); ++k)
            if (scoreOn(rows[k], train).Cost() == bestCost) tied.push_back(k);
        tiedText = std::to_string(tied.size()) + " of " + std::to_string(rows.size()) + " as good";
        return tied[(tied.size() - 1) / 2];
    };
    const std::vector<double> spreads = {0.0, 2.0, 4.0, 6.0, 10.0, 16.0};
    for (int spikeTrain = 1; spikeTrain >= 0; --spikeTrain) {
        const int spreadTrain = 1 - spikeTrain;
        std::string tiedSpike, tiedSpread;
        Choice ch = spikeGrid[choose(spikeRows, spikeTrain, tiedSpike)];
        std::vector<std::vector<SpikeRow>> spreadRows;
        for (double spread : spreads) {
            Choice c2 = ch;
            c2.spread = spread;
            spreadRows.push_back(rowsOf(c2));
        }
        const std::size_t k = choose(spreadRows, spreadTrain, tiedSpread);
        ch.spread = spreads[k];
        const char* name[2] = {"even", "odd"};
        std::printf("\n%sSpike rules set on the %s records (%s): quiet %.0f ms, share %.1f, held share %.2f; delay spread set on the %s records (%s): %.0f ms\n",
                    spikeTrain == 1 ? "" : "(the other way round) ", name[spikeTrain], tiedSpike.c_str(), ch.quietMs, ch.quietShare, ch.heldShare,
                    name[spreadTrain], tiedSpread.c_str(), ch.spread);
        const std::string held = std::string("  on the ") + name[spreadTrain] + " records (spike rules held out)";
        const std::string held2 = std::string("  on the ") + name[spikeTrain] + " records (delay spread held out)";
        show(held.c_str(), scoreOn(spreadRows[k], spreadTrain));
        show(held2.c_str(), scoreOn(spreadRows[k], spikeTrain));
    }
    SpikeScore before;
    hes::FiducialTuning old;
    old.spikeQuietShare = 0, old.spikeHeldShare = 0, old.pacedDelaySpread = 0;
    for (const auto& c : cases) before.Add(SpikeRowOf(c, old), LudbPaced(dx[c.id]));
    show("Without the new rules (quiet, held level, fixed delay), all records", before);

    // Where the rules move a measurement: the records whose spikes or paced
    // reading changed, their interval errors without and with the rules.
    std::printf("\nRecords the rules change, engine - reference (second-earliest/latest), ms, without -> with:\n");
    std::printf("record spikes paced    Pdur       PR      QRS       QT\n");
    for (const auto& c : cases) {
        hes::EngineAnalysis a0, a1;
        hes::AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a0, old);
        hes::AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a1);
        if (a0.spikes == a1.spikes && a0.paced == a1.paced) continue;
        const Errors e0 = Score(c, a0), e1 = Score(c, a1);
        std::printf("%6s %2zu->%-2zu %d->%d ", c.id.c_str(), a0.spikes.size(), a1.spikes.size(), a0.paced, a1.paced);
        for (int k = 0; k < 4; ++k) std::printf(" %4.0f->%-4.0f", e0[std::size_t(k)], e1[std::size_t(k)]);
        // The statements only one of the two makes.
        std::set<int> s0, s1;
        for (const auto& h : a0.statements) s0.insert(h.id);
        for (const auto& h : a1.statements) s1.insert(h.id);
        for (int id : s0)
            if (!s1.count(id)) std::printf(" -%s", hes::FindStatement(id) ? hes::FindStatement(id)->acronym : "?");
        for (int id : s1)
            if (!s0.count(id)) std::printf(" +%s", hes::FindStatement(id) ? hes::FindStatement(id)->acronym : "?");
        std::printf("\n");
    }
}

}  // namespace

namespace {

// Combined estimators (--blend [qoptrw]): a boundary the weighted mean of the
// engine's estimator and one other (weights 0.25 … 1 of the partner), or with
// t of two others (the partners' weights 0.25 … 0.75, together at most 1), a
// group of its own for each boundary named: q the QRS offset (judged on the
// QRS), o the QRS onset (on PR, QRS and QT), p the P onset (on P and PR); all
// three when none are named. Each partner is first moved onto the engine's
// level on each fold's training records (AlignBlend), r leaves it where it
// is; w lets the combined QRS onset bound the P window (by default it is
// taken after the P wave). The partners' figures not tuned here stay at the engine's (the spatial
// rules at the share their own comparison chose). Each group's first choice
// is the engine's alone.
struct BlendStudy {
    const char* boundary;
    std::size_t group;
    int error;  // index into Errors
    std::vector<std::pair<std::string, std::size_t>> alone;  // an estimator alone: its name, its choice in the group ([0] the engine's)
    // The partner in a choice's slot (its place in alone; 0 for none) and its shift (ms).
    std::size_t (*partner)(const hes::FiducialTuning&, std::size_t slot);
    void (*shift)(hes::FiducialTuning&, std::size_t slot, double ms);
    bool aligned;  // each partner moved onto the engine's level on the training records
};

template <class E>
std::string BlendName(const std::array<E, 2>& with, const std::array<double, 2>& weight, const std::array<double, 2>& shift,
                      const char* const* names) {
    std::string shown = "engine's";
    double own = 1;
    for (std::size_t k = 0; k < 2; ++k)
        if (weight[k] > 0)
            own -= weight[k], shown += Shares(" + " + std::string(names[int(with[k])]) + " × ", weight[k], -1) +
                              (shift[k] != 0 ? Shares(" (", shift[k], -1) + " ms)" : "");
    return own >= 1 ? "engine's alone" : Shares("", std::max(0.0, own), -1) + " × " + shown;
}

const char* const kOffsetNames[] = {"", "leads' wavelet", "wavelet modulus", "velocity share"};
const char* const kQrsOnNames[] = {"", "leads' slope", "spatial"};
const char* const kPOnNames[] = {"", "lead vote", "principal wavelet", "spatial", "trapezium"};

// The choices of one group: the engine's alone (base, the engine's defaults
// without this boundary's combination), each partner at each weight, with t
// each pair of partners at each pair of weights. set fills one slot.
template <class E>
void AddBlendChoices(TuningGroup& g, const hes::FiducialTuning& base, const std::vector<E>& partners, bool three,
                     void (*set)(hes::FiducialTuning&, std::size_t slot, E, double)) {
    g.configs.push_back(base);
    for (E e : partners)
        for (double w : {0.25, 0.5, 0.75, 1.0}) {
            hes::FiducialTuning t = base;
            set(t, 0, e, w);
            g.configs.push_back(t);
        }
    if (!three) return;
    for (std::size_t i = 0; i < partners.size(); ++i)
        for (std::size_t j = i + 1; j < partners.size(); ++j)
            for (double wi : {0.25, 0.5, 0.75})
                for (double wj : {0.25, 0.5, 0.75}) {
                    if (wi + wj > 1.0) continue;
                    hes::FiducialTuning t = base;
                    set(t, 0, partners[i], wi);
                    set(t, 1, partners[j], wj);
                    g.configs.push_back(t);
                }
}

// One boundary's combination: its fields in FiducialTuning (partners,
// weights, shifts) and the group and study made of them.
template <class E, std::array<E, 2> hes::FiducialTuning::*With, std::array<double, 2> hes::FiducialTuning::*Weight,
          std::array<double, 2> hes::FiducialTuning::*Shift, const char* const* Names>
struct Blend {
    using H = hes::FiducialTuning;
    static void Apply(const H& f, H& t) { t.*With = f.*With, t.*Weight = f.*Weight, t.*Shift = f.*Shift; }
    static std::string Show(const H& t) { return BlendName(t.*With, t.*Weight, t.*Shift, Names); }
    static void Set(H& t, std::size_t slot, E e, double w) { (t.*With)[slot] = e, (t.*Weight)[slot] = w; }
    static std::size_t Partner(const H& t, std::size_t k) { return (t.*Weight)[k] > 0 ? std::size_t((t.*With)[k]) : 0; }
    static void Move(H& t, std::size_t k, double ms) { (t.*Shift)[k] = ms; }

    // partners in the order of E from its first value after kNone, so that
    // each one's place in the study's list is its value.
    static BlendStudy Add(std::vector<TuningGroup>& groups, const char* name, std::vector<int> intervals, const char* boundary, int error,
                          const char* engine, const std::vector<E>& partners, bool three, bool aligned) {
        TuningGroup g{name, std::move(intervals), {}, Apply, Show};
        H base;
        base.*With = {E::kNone, E::kNone}, base.*Weight = {0, 0}, base.*Shift = {0, 0};
        AddBlendChoices<E>(g, base, partners, three, Set);
        BlendStudy st{boundary, groups.size(), error, {{engine, 0}}, Partner, Move, aligned};
        for (E e : partners)
            for (std::size_t k = 0; k < g.configs.size(); ++k)
                if ((g.configs[k].*With)[0] == e && (g.configs[k].*Weight)[0] == 1.0 && (g.configs[k].*Weight)[1] == 0)
                    st.alone.emplace_back(Names[int(e)], k);
        groups.push_back(std::move(g));
        return st;
    }
};

std::vector<BlendStudy> AddBlendGroups(std::vector<TuningGroup>& groups, const std::string& which) {
    using H = hes::FiducialTuning;
    const bool all = !Has(which, 'q') && !Has(which, 'o') && !Has(which, 'p'), three = Has(which, 't'), aligned = !Has(which, 'r');
    std::vector<BlendStudy> studies;
    if (all || Has(which, 'q')) {
        using E = H::QrsOffsetEstimate;
        studies.push_back(Blend<E, &H::qrsBlendOffsetWith, &H::qrsBlendOffsetWeight, &H::qrsBlendOffsetShift, kOffsetNames>::Add(
            groups, "QRS offset combined", {2}, "QRS offset", 7, "engine's (lead vote)", {E::kLeadWavelet, E::kSpatialWavelet, E::kVelocityShare},
            three, aligned));
    }
    if (all || Has(which, 'o')) {
        using E = H::QrsOnsetEstimate;
        studies.push_back(Blend<E, &H::qrsBlendOnsetWith, &H::qrsBlendOnsetWeight, &H::qrsBlendOnsetShift, kQrsOnNames>::Add(
            groups, "QRS onset combined", {1, 2, 3}, "QRS onset", 6, "engine's (wavelet vote)", {E::kLeadSlope, E::kSpatial}, three, aligned));
        if (Has(which, 'w')) {
            // w: the combined onset also bounds the P window.
            for (H& t : groups.back().configs) t.qrsBlendOnsetMovesPWindow = true;
            groups.back().apply = [](const H& f, H& t) {
                Blend<E, &H::qrsBlendOnsetWith, &H::qrsBlendOnsetWeight, &H::qrsBlendOnsetShift, kQrsOnNames>::Apply(f, t);
                t.qrsBlendOnsetMovesPWindow = f.qrsBlendOnsetMovesPWindow;
            };
        }
    }
    if (all || Has(which, 'p')) {
        using E = H::POnsetEstimate;
        studies.push_back(Blend<E, &H::pBlendOnsetWith, &H::pBlendOnsetWeight, &H::pBlendOnsetShift, kPOnNames>::Add(
            groups, "P onset combined", {0, 1}, "P onset", 4, "engine's (PR as a whole)",
            {E::kLeadVote, E::kPrincipalWavelet, E::kSpatial, E::kTrapezium}, three, aligned));
    }
    return studies;
}

// A combination's choices made on the training records of each fold (the
// last, kFolds, stands for all records): each partner moved by the mean
// distance between the engine's limit and the partner's alone over those
// records (the difference of their errors: the reference cancels), then
// every choice analysed again on all records. [fold][choice].
struct FoldChoices {
    std::vector<std::vector<hes::FiducialTuning>> configs;
    std::vector<std::vector<std::vector<Errors>>> rows;
};

FoldChoices AlignBlend(const BlendStudy& st, const std::vector<hes::FiducialTuning>& configs, const std::vector<std::vector<Errors>>& scored,
                       const std::vector<ludb::Case>& cases, const std::function<std::vector<Errors>(const hes::FiducialTuning&)>& score) {
    FoldChoices out;
    const std::size_t n = cases.size();
    for (int fold = 0; fold <= kFolds; ++fold) {
        std::vector<double> distance(st.alone.size(), 0.0);
        for (std::size_t e = 1; e < st.alone.size(); ++e) {
            Stat d;
            for (std::size_t r = 0; r < n; ++r)
                if (fold == kFolds || FoldOf(cases[r].id) != fold)
                    d.Add(scored[0][r][std::size_t(st.error)] - scored[st.alone[e].second][r][std::size_t(st.error)]);
            distance[e] = d.v.empty() ? 0.0 : std::round(d.Mean() * 10) / 10;
        }
        out.configs.emplace_back();
        out.rows.emplace_back();
        for (std::size_t k = 0; k < configs.size(); ++k) {
            hes::FiducialTuning t = configs[k];
            bool moved = false;
            for (std::size_t slot = 0; slot < 2; ++slot)
                if (const std::size_t e = st.partner(t, slot); e > 0 && e < distance.size()) st.shift(t, slot, distance[e]), moved = true;
            out.configs.back().push_back(t);
            out.rows.back().push_back(moved ? score(t) : scored[k]);
        }
    }
    return out;
}

// Each estimator alone on all records: its error (engine − reference, ms) per
// record, their mean ± SD, the errors' correlations over the records both
// measure, and the SD of each pair's plain mean (from the records' errors; the
// folds measure the engine's own combinations).
void PrintBlendStudy(const BlendStudy& st, const std::vector<std::vector<Errors>>& scored, const std::vector<ludb::Case>& cases, bool perRecord) {
    const std::size_t m = st.alone.size(), n = cases.size();
    auto err = [&](std::size_t est, std::size_t r) { return scored[st.alone[est].second][r][std::size_t(st.error)]; };
    std::printf("\n%s, each estimator alone, all records, engine − reference (ms):\n", st.boundary);
    if (perRecord) {
        std::printf("  record");
        for (std::size_t e = 0; e < m; ++e) std::printf(" %8.8s", st.alone[e].first.c_str());
        std::printf("\n");
        for (std::size_t r = 0; r < n; ++r) {
            std::printf("  %6s", cases[r].id.c_str());
            for (std::size_t e = 0; e < m; ++e) std::printf(" %8.0f", err(e, r));
            std::printf("\n");
        }
    }
    for (std::size_t e = 0; e < m; ++e) {
        Stat s;
        for (std::size_t r = 0; r < n; ++r) s.Add(err(e, r));
        std::printf("  %-26s %6.1f ± %5.1f [%zu]   correlation with", st.alone[e].first.c_str(), s.Mean(), s.Sd(), s.v.size());
        for (std::size_t f = 0; f < m; ++f) {
            Stat x, y;
            for (std::size_t r = 0; r < n; ++r)
                if (std::isfinite(err(e, r)) && std::isfinite(err(f, r))) x.Add(err(e, r)), y.Add(err(f, r));
            double sxy = 0;
            for (std::size_t k = 0; k < x.v.size(); ++k) sxy += (x.v[k] - x.Mean()) * (y.v[k] - y.Mean());
            std::printf(" %5.2f", x.v.size() > 2 ? sxy / (x.v.size() - 1) / (x.Sd() * y.Sd()) : NAN);
        }
        std::printf("\n");
    }
    for (std::size_t e = 0; e < m; ++e)
        for (std::size_t f = e + 1; f < m; ++f) {
            Stat s;
            for (std::size_t r = 0; r < n; ++r) s.Add(0.5 * (err(e, r) + err(f, r)));
            std::printf("  mean of %s and %s: %.1f ± %.1f\n", st.alone[e].first.c_str(), st.alone[f].first.c_str(), s.Mean(), s.Sd());
        }
}

}  // namespace

namespace {

// Rhythm features per record (--rhythm): LUDB's rhythm labels beside the
// engine's RR irregularity, its P-wave evidence, its flutter-wave
// correlation and its rhythm statements.
struct RrFeatures {
    double medChange = 0, nRmssd = 0, tpr = 0;
};

RrFeatures RrFeaturesOf(const hes::EngineAnalysis& a) {
    std::vector<double> rr;
    for (std::size_t b = 1; b < a.beats.size(); ++b) rr.push_back((a.beats[b].sample - a.beats[b - 1].sample) * 2.0);
    RrFeatures f;
    if (rr.size() < 3) return f;
    std::vector<double> d, sorted = rr;
    double mean = 0, ss = 0;
    for (double r : rr) mean += r / rr.size();
    for (std::size_t i = 1; i < rr.size(); ++i) d.push_back(std::abs(rr[i] - rr[i - 1])), ss += (rr[i] - rr[i - 1]) * (rr[i] - rr[i - 1]);
    std::sort(sorted.begin(), sorted.end());
    std::sort(d.begin(), d.end());
    f.medChange = d[d.size() / 2] / sorted[sorted.size() / 2];
    f.nRmssd = std::sqrt(ss / d.size()) / mean;
    int turns = 0;
    for (std::size_t i = 1; i + 1 < rr.size(); ++i) turns += (rr[i] - rr[i - 1]) * (rr[i + 1] - rr[i]) < 0;
    f.tpr = double(turns) / (rr.size() - 2);
    return f;
}

// The fibrillation-wave threshold (FiducialTuning::afResidualMin, µV; 0
// off) the folds choose from: on the training records the fewest records
// whose atrial fibrillation or sinus rhythm statement disagrees with LUDB,
// among equally good thresholds the lower middle one.
const std::vector<double> kAfResidualGrid = {0, 20, 25, 30, 35, 40, 45, 50, 60, 80};

struct RhythmGrid {
    std::vector<std::vector<std::set<int>>> statements;  // [threshold][record]
};

RhythmGrid RhythmGridOf(const std::vector<ludb::Case>& cases) {
    RhythmGrid g;
    for (double t : kAfResidualGrid) {
        hes::FiducialTuning cfg;
        cfg.afResidualMin = t;
        std::vector<std::set<int>> rows;
        for (const auto& c : cases) {
            hes::EngineAnalysis a;
            hes::AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, cfg);
            std::set<int> st;
            for (const auto& h : a.statements) st.insert(h.id);
            rows.push_back(std::move(st));
        }
        g.statements.push_back(std::move(rows));
    }
    return g;
}

int RhythmErrors(const std::set<int>& st, const std::string& d) {
    const bool af = Has(d, "atrial fibrillation"), sinus = Has(d, "sinus");
    const bool saysAf = st.count(hes::kStAtrialFibrillation) > 0;
    const bool saysSinus = st.count(hes::kStSinusRhythm) || st.count(hes::kStSinusBradycardia) || st.count(hes::kStSinusTachycardia);
    return (af != saysAf) + (sinus != saysSinus);
}

// The threshold's index per fold (fold kFolds: all records).
std::vector<std::size_t> RhythmChoices(const RhythmGrid& g, const std::vector<ludb::Case>& cases, std::map<std::string, std::string>& dx) {
    std::vector<std::size_t> out;
    for (int fold = 0; fold <= kFolds; ++fold) {
        std::vector<int> cost(kAfResidualGrid.size(), 0);
        for (std::size_t k = 0; k < cost.size(); ++k)
            for (std::size_t r = 0; r < cases.size(); ++r)
                if (fold == kFolds || FoldOf(cases[r].id) != fold) cost[k] += RhythmErrors(g.statements[k][r], dx[cases[r].id]);
        const int best = *std::min_element(cost.begin(), cost.end());
        std::vector<std::size_t> tied;
        for (std::size_t k = 0; k < cost.size(); ++k)
            if (cost[k] == best) tied.push_back(k);
        out.push_back(tied[(tied.size() - 1) / 2]);
    }
    return out;
}

void PrintRhythm(const std::vector<ludb::Case>& cases, std::map<std::string, std::string>& dx) {
    using namespace hes;
    std::printf("record label        beats pvc pac  medchg nrmssd  tpr  dRmssd dTpr  P  pcons  pamp pdur  pr  prseg  flut  resid    v1  limb  rhythm\n");
    for (const auto& c : cases) {
        const std::string& d = dx[c.id];
        std::string label;
        auto add = [&](bool on, const char* s) { if (on) label += s; };
        add(Has(d, "atrial fibrillation"), "AF ");
        add(Has(d, "atrial flutter"), "AFL ");
        add(Has(d, "sinus arrhythmia") || Has(d, "irregular sinus"), "SA ");
        add(Has(d, "atrial extrasystole"), "PAC ");
        add(Has(d, "ventricular extrasystole"), "PVC ");
        add(LudbPaced(d), "paced ");
        EngineAnalysis a;
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        const RrFeatures f = RrFeaturesOf(a);
        std::string rhythm;
        for (const auto& s : a.statements)
            if (const StatementInfo* info = FindStatement(s.id); info && (info->kind == 'R')) rhythm += std::string(info->acronym) + " ";
        std::printf("%6s %-12s %5zu %3d %3d  %6.3f %6.3f %4.2f  %6.3f %4.2f  %d %6.2f %5.0f %4d %4d %5d  %4.2f %5.1f %5.1f %5.1f  %s\n", c.id.c_str(), label.c_str(),
                    a.beats.size(), a.pvcCount, a.pacCount, f.medChange, f.nRmssd, f.tpr, a.rrNormalisedRmssd, a.rrTurningPointRatio, a.pPresent, a.pConsistency, a.pAmplitude, a.pDur,
                    a.pr, a.pPresent ? (a.qrsOn - a.pOff) * 2 : -1, a.flutterCorrelation, a.atrialResidual, a.atrialResidualV1, a.atrialResidualLimb, rhythm.c_str());
    }
    const RhythmGrid g = RhythmGridOf(cases);
    std::printf("\nFibrillation-wave threshold, all records: records whose AF / sinus statement disagrees with LUDB\n");
    for (std::size_t k = 0; k < kAfResidualGrid.size(); ++k) {
        int af = 0, sinus = 0;
        std::string changed;
        for (std::size_t r = 0; r < cases.size(); ++r) {
            const std::string& d = dx[cases[r].id];
            const std::set<int>& st = g.statements[k][r];
            af += Has(d, "atrial fibrillation") != (st.count(kStAtrialFibrillation) > 0);
            sinus += RhythmErrors(st, d) - (Has(d, "atrial fibrillation") != (st.count(kStAtrialFibrillation) > 0));
            if (st.count(kStAtrialFibrillation) != g.statements[0][r].count(kStAtrialFibrillation)) changed += " " + cases[r].id;
        }
        std::printf("  %4.0f µV: AF %d, sinus %d; AF read differently from off:%s\n", kAfResidualGrid[k], af, sinus, changed.c_str());
    }
    const std::vector<std::size_t> choice = RhythmChoices(g, cases, dx);
    std::printf("Chosen per fold:");
    for (int fold = 0; fold < kFolds; ++fold) std::printf(" fold %d %.0f µV;", fold + 1, kAfResidualGrid[choice[std::size_t(fold)]]);
    std::printf(" all records %.0f µV\n", kAfResidualGrid[choice[kFolds]]);
    // The rhythm statements held out: each record with its fold's threshold
    // (the boundary rules at the engine's defaults), and with the rule off.
    auto table = [&](const char* what, auto indexOf) {
        std::vector<Class> classes = StatementClasses();
        for (std::size_t r = 0; r < cases.size(); ++r) {
            const std::set<int>& st = g.statements[indexOf(r)][r];
            const std::string& d = dx[cases[r].id];
            for (auto& cl : classes) {
                bool t = cl.truth(d), p = false;
                for (int id : cl.predicted) p = p || st.count(id);
                (t ? (p ? cl.tp : cl.fn) : (p ? cl.fp : cl.tn))++;
            }
        }
        std::printf("\n%s\n", what);
        std::printf("  %-26s %4s %4s %4s %4s %8s %8s\n", "class", "TP", "FN", "FP", "TN", "Se %", "Sp %");
        for (const auto& cl : classes) {
            const std::string n = cl.name;
            if (n.rfind("Atrial", 0) != 0 && n.find("inus") == std::string::npos && n != "PAC" && n != "PVC" && n != "Pacing") continue;
            std::printf("  %-26s %4d %4d %4d %4d %8.1f %8.1f\n", cl.name, cl.tp, cl.fn, cl.fp, cl.tn, cl.tp + cl.fn ? 100.0 * cl.tp / (cl.tp + cl.fn) : NAN,
                        cl.tn + cl.fp ? 100.0 * cl.tn / (cl.tn + cl.fp) : NAN);
        }
    };
    table("Rhythm statements, fibrillation waves off:", [](std::size_t) { return std::size_t(0); });
    table("Rhythm statements, held-out folds (each fold's threshold):", [&](std::size_t r) { return choice[std::size_t(FoldOf(cases[r].id))]; });
    table("Rhythm statements, all records (the threshold chosen on all):", [&](std::size_t) { return choice[kFolds]; });
}

// The T ends lead by lead (--tails [ID,ID…]): per record, each lead's T
// amplitude over the level at the QRS onset, the engine's end in that lead
// and the cardiologists' (median over the averaged beats), both in ms after
// the engine's QRS onset, the lead's level at each as a share of its T, and
// which lead's end the rank took; then, over all records, how far the
// leads' own ends lie from their marks by the T's size.
std::array<double, hes::kDisplayLeads> LeadTMarks(const std::string& dir, const std::string& id, const hes::EngineAnalysis& a) {
    const char* const files[hes::kDisplayLeads] = {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"};
    std::array<double, hes::kDisplayLeads> marks;
    marks.fill(NAN);
    for (int l = 0; l < hes::kDisplayLeads; ++l) {
        std::vector<wfdb::Annotation> ann;
        std::string err;
        if (!wfdb::ReadAnnotations(dir + "/data/" + id + "." + files[l], ann, err)) continue;
        std::vector<double> at;
        for (const hes::Beat& b : a.beats) {
            if (!b.averaged) continue;
            long qrsOff = -1, nextOn = -1;
            for (std::size_t i = 1; i + 1 < ann.size(); ++i) {
                if (ann[i].symbol != 'N' || ann[i - 1].symbol != '(' || ann[i + 1].symbol != ')') continue;
                if (std::labs(ann[i].sample - b.sample) < 60) qrsOff = ann[i + 1].sample;
                else if (qrsOff >= 0 && nextOn < 0 && ann[i].sample > b.sample) nextOn = ann[i - 1].sample;
            }
            for (std::size_t i = 1; i + 1 < ann.size() && qrsOff >= 0; ++i)
                if (ann[i].symbol == 't' && ann[i - 1].symbol == '(' && ann[i + 1].symbol == ')' && ann[i - 1].sample >= qrsOff &&
                    ann[i - 1].sample - qrsOff < 300 && (nextOn < 0 || ann[i + 1].sample <= nextOn)) {
                    at.push_back(double(ann[i + 1].sample - b.sample + a.alignAt));
                    break;
                }
        }
        if (!at.empty()) {
            std::sort(at.begin(), at.end());
            marks[std::size_t(l)] = at[at.size() / 2];
        }
    }
    return marks;
}

void PrintTails(const std::string& dir, const std::vector<ludb::Case>& cases, const std::string& only) {
    using namespace hes;
    Stat byAmp[3];  // lead end − lead mark, by T amplitude: < 150, 150–300, > 300 µV
    // The T end error split in two: the engine's end less the same rank taken
    // of the counted leads' own marks (the end rule), and that less the
    // reference (which leads count and the rank); and the second-latest of
    // all leads' marks less the reference (how well medians of lead marks
    // stand for the beat-by-beat reference).
    Stat endRule, rankPart, marksVsRef;
    for (const auto& c : cases) {
        const bool listed = only.empty() || ("," + only + ",").find("," + c.id + ",") != std::string::npos;
        EngineAnalysis a;
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        if (a.result != kResultOk || a.tOff < 0) continue;
        const auto marks = LeadTMarks(dir, c.id, a);
        const double ms = 1000.0 / kSampleRate;
        auto rel = [&](double s) { return (s - a.qrsOn) * ms; };
        if (listed) {
            const auto d = ludb::FiducialDifferences(c, a, true);
            std::printf("record %s: RR %.0f ms, QRS on %d, engine T end %.0f ms after it, reference %+.0f ms from the engine's\n", c.id.c_str(),
                        a.rrMean, a.qrsOn, rel(a.tOff), -d[4]);
        }
        {
            const double refEnd = a.tOff - ludb::FiducialDifferences(c, a, true)[4] / ms;  // the reference, in samples
            std::vector<double> counted, every;
            int n = 0;
            for (int l = 0; l < kDisplayLeads; ++l) {
                n += a.tLeadEnds[std::size_t(l)] >= 0;
                if (std::isfinite(marks[std::size_t(l)])) {
                    every.push_back(marks[std::size_t(l)]);
                    if (a.tLeadEnds[std::size_t(l)] >= 0) counted.push_back(marks[std::size_t(l)]);
                }
            }
            std::sort(counted.begin(), counted.end());
            std::sort(every.begin(), every.end());
            const int m = static_cast<int>(counted.size());
            if (std::isfinite(refEnd) && m > 0 && every.size() >= 2) {
                const int rank = m >= 7 ? std::min(5, m) : (m + 1) / 2;
                const double oracle = counted[std::size_t(m - rank)];
                endRule.Add((a.tOff - oracle) * ms), rankPart.Add((oracle - refEnd) * ms);
                marksVsRef.Add((every[every.size() - 2] - refEnd) * ms);
                if (listed)
                    std::printf("  the same rank of the counted leads' marks %.0f ms, of %d leads; second-latest of all marks %.0f ms\n", rel(oracle), n,
                                rel(every[every.size() - 2]));
            }
        }
        if (listed) std::printf("  lead   T µV  end  mark  end-mark  level at end / mark (%% of T, from QRS onset level)  slope at end µV/10ms\n");
        for (int l = 0; l < kDisplayLeads; ++l) {
            const auto& s = a.rep[std::size_t(l)];
            const double base = s[std::size_t(a.qrsOn)];
            int ext = std::min(kRepSamples - 1, a.qrsOff + 20);
            for (int i = ext; i <= std::min(kRepSamples - 1, a.tOff + 20); ++i)
                if (std::abs(s[std::size_t(i)] - base) > std::abs(s[std::size_t(ext)] - base)) ext = i;
            const double amp = s[std::size_t(ext)] - base;
            const int end = a.tLeadEnds[std::size_t(l)];
            const double mark = marks[std::size_t(l)];
            if (end >= 0 && std::isfinite(mark))
                byAmp[std::abs(amp) < 150 ? 0 : std::abs(amp) < 300 ? 1 : 2].Add((end - mark) * ms);
            if (!listed) continue;
            auto level = [&](double at) {
                if (!std::isfinite(at) || at < 0) return std::nan("");
                return 100.0 * (s[std::size_t(std::clamp(int(at), 0, kRepSamples - 1))] - base) / amp;
            };
            const double slope = end >= 0 ? s[std::size_t(std::min(kRepSamples - 1, end + 5))] - s[std::size_t(end)] : NAN;
            std::printf("  %-4s %6.0f %5.0f %5.0f %8.0f %10.0f / %-6.0f %28.1f %s\n", kDisplayLeadNames[l], amp, end >= 0 ? rel(end) : NAN,
                        rel(mark), end >= 0 ? (end - mark) * ms : NAN, level(end), level(mark), slope, end == a.tOff ? "<- ranked" : "");
        }
    }
    const char* names[3] = {"T < 150 µV", "T 150-300 µV", "T > 300 µV"};
    std::printf("\nAll records, the T end error in parts (ms): the engine's end − the same rank of the counted leads' marks %.1f ± %.1f;\n"
                "  that rank of the marks − the reference %.1f ± %.1f; the second-latest of all leads' median marks − the reference %.1f ± %.1f [%zu]\n",
                endRule.Mean(), endRule.Sd(), rankPart.Mean(), rankPart.Sd(), marksVsRef.Mean(), marksVsRef.Sd(), endRule.v.size());
    std::printf("\nAll records, a lead's own T end − its own mark (ms), by the lead's T amplitude:\n");
    for (int k = 0; k < 3; ++k) std::printf("  %-13s %6.1f ± %5.1f [%zu]\n", names[k], byAmp[k].Mean(), byAmp[k].Sd(), byAmp[k].v.size());
}

// The leads' own limits against their own marks (--lead-bias): per lead and
// boundary (P onset, QRS onset, QRS offset) each lead's limit as found, less
// that lead's cardiologist's mark (LeadDifferences), and the calibration of
// each lead's limit before the votes (FiducialTuning::qrsOnLeadShift and its
// neighbours) estimated on the training folds: (a) each lead's median
// difference, (b) a + b·ln(size) by least squares over the leads and records.
constexpr int kBoundaries = 3;  // 0 P onset, 1 QRS onset, 2 QRS offset
const char* const kBoundaryNames[kBoundaries] = {"P onset", "QRS onset", "QRS offset"};

struct RecordLeadBias {
    bool ok = false;
    std::array<ludb::LeadMarkDifferences, kBoundaries> marks;
    std::array<std::array<double, hes::kDisplayLeads>, kBoundaries> size;
    std::array<std::set<int>, kBoundaries> engineRank;  // the leads holding the vote's rank
    // Whether the lead's limit is its own: not the one its search started from.
    std::array<std::array<bool, hes::kDisplayLeads>, kBoundaries> own{};
};

std::set<int> RankLeads(const std::array<int, hes::kDisplayLeads>& limits, bool latest) {
    std::vector<int> v;
    for (int x : limits)
        if (x >= 0) v.push_back(x);
    std::set<int> leads;
    if (v.size() < 2) return leads;
    std::sort(v.begin(), v.end());
    const int rank = latest ? v[v.size() - 2] : v[1];
    for (int l = 0; l < hes::kDisplayLeads; ++l)
        if (limits[std::size_t(l)] == rank) leads.insert(l);
    return leads;
}

RecordLeadBias LeadBiasOf(const ludb::Case& c, const hes::EngineAnalysis& a) {
    RecordLeadBias r;
    if (a.result != hes::kResultOk) return r;
    r.ok = true;
    const std::array<int, hes::kDisplayLeads>* limits[kBoundaries] = {&a.pLeadOnsets, &a.qrsLeadOnsets, &a.qrsLeadOffsets};
    const ludb::LeadBoundary which[kBoundaries] = {ludb::LeadBoundary::kPOnset, ludb::LeadBoundary::kQrsOnset, ludb::LeadBoundary::kQrsOffset};
    for (int b = 0; b < kBoundaries; ++b) {
        r.marks[std::size_t(b)] = ludb::LeadDifferences(c, a, which[b], *limits[b]);
        r.size[std::size_t(b)] = b == 0 ? a.pLeadSizes : a.qrsLeadSizes;
        r.engineRank[std::size_t(b)] = RankLeads(*limits[b], b == 2);
        const int from[kBoundaries] = {a.pLeadOnsetFrom, a.qrsLeadOnsetFrom, a.qrsLeadOffsetFrom};
        for (int l = 0; l < hes::kDisplayLeads; ++l) r.own[std::size_t(b)][std::size_t(l)] = (*limits[b])[std::size_t(l)] != from[b];
    }
    return r;
}

std::vector<RecordLeadBias> LeadBiasOf(const std::vector<ludb::Case>& cases, const hes::FiducialTuning& t) {
    std::vector<RecordLeadBias> rows;
    for (const auto& c : cases) {
        hes::EngineAnalysis a;
        hes::AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, t);
        rows.push_back(LeadBiasOf(c, a));
    }
    return rows;
}

double MedianOfValues(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintLeadBias(const std::vector<RecordLeadBias>& rows) {
    using hes::kDisplayLeads;
    std::printf("Each lead's own limit − its own mark (ms; median over a record's beats), all records, the engine's defaults:\n");
    std::printf("  %-5s", "lead");
    for (const char* b : kBoundaryNames) std::printf(" | %-27s", b);
    std::printf("\n  %-5s", "");
    for (int b = 0; b < kBoundaries; ++b) std::printf(" | %13s %6s %5s", "mean ± SD", "median", "n");
    std::printf("\n");
    for (int l = 0; l < kDisplayLeads; ++l) {
        std::printf("  %-5s", hes::kDisplayLeadNames[l]);
        for (int b = 0; b < kBoundaries; ++b) {
            Stat s;
            for (const auto& r : rows)
                if (r.ok) s.Add(r.marks[std::size_t(b)].diff[std::size_t(l)]);
            std::printf(" | %6.1f ± %5.1f %6.1f %5zu", s.Mean(), s.Sd(), MedianOfValues(s.v), s.v.size());
        }
        std::printf("\n");
    }
    // By the lead's size: peak-to-peak over the QRS, or over the P's
    // upstroke and as far past its peak.
    const double edges[kBoundaries][3] = {{50, 100, 200}, {500, 1000, 2000}, {500, 1000, 2000}};
    std::printf("\nThe same by the lead's peak-to-peak (µV), all leads pooled:\n");
    for (int b = 0; b < kBoundaries; ++b) {
        std::printf("  %-10s", kBoundaryNames[b]);
        Stat bin[4];
        for (const auto& r : rows)
            for (int l = 0; l < kDisplayLeads && r.ok; ++l) {
                const double size = r.size[std::size_t(b)][std::size_t(l)];
                const int k = size < edges[b][0] ? 0 : size < edges[b][1] ? 1 : size < edges[b][2] ? 2 : 3;
                bin[k].Add(r.marks[std::size_t(b)].diff[std::size_t(l)]);
            }
        for (int k = 0; k < 4; ++k) {
            char label[32];
            if (k == 0) std::snprintf(label, sizeof label, "< %.0f", edges[b][0]);
            else if (k == 3) std::snprintf(label, sizeof label, "≥ %.0f", edges[b][2]);
            else std::snprintf(label, sizeof label, "%.0f-%.0f", edges[b][k - 1], edges[b][k]);
            std::printf("  %s: %5.1f ± %4.1f (median %5.1f) [%zu]", label, bin[k].Mean(), bin[k].Sd(), MedianOfValues(bin[k].v), bin[k].v.size());
        }
        std::printf("\n");
    }
    // Which lead holds the rank: in the engine the leads whose limit as
    // found is the second-earliest onset (second-latest offset; for the P the
    // vote's, which the PR as a whole then replaces), in the reference the
    // lead whose mark is the beats' rank most often.
    std::printf("\nWhich lead holds the rank, records per lead (engine / reference; ties count for each lead), and how often they agree:\n");
    for (int b = 0; b < kBoundaries; ++b) {
        std::array<int, kDisplayLeads> eng{}, ref{};
        int agree = 0, counted = 0;
        for (const auto& r : rows) {
            if (!r.ok || r.engineRank[std::size_t(b)].empty() || r.marks[std::size_t(b)].beats == 0) continue;
            const auto& rr = r.marks[std::size_t(b)].referenceRank;
            const int most = *std::max_element(rr.begin(), rr.end());
            if (most == 0) continue;
            std::set<int> refLeads;
            for (int l = 0; l < kDisplayLeads; ++l)
                if (rr[std::size_t(l)] == most) refLeads.insert(l), ++ref[std::size_t(l)];
            for (int l : r.engineRank[std::size_t(b)]) ++eng[std::size_t(l)];
            ++counted;
            agree += std::any_of(refLeads.begin(), refLeads.end(), [&](int l) { return r.engineRank[std::size_t(b)].count(l) > 0; });
        }
        std::printf("  %-10s", kBoundaryNames[b]);
        for (int l = 0; l < kDisplayLeads; ++l) std::printf(" %s %d/%d", hes::kDisplayLeadNames[l], eng[std::size_t(l)], ref[std::size_t(l)]);
        std::printf("; agree in %d of %d records\n", agree, counted);
    }
}

// The calibration estimated on the training records: 0 none, 1 each lead's
// median difference, 2 a + b·ln(size) by least squares; either less the
// difference, so that the calibrated limit meets the mark on average. 3 and
// 4 the same centred: the shifts' mean over the leads (the size's constant
// at the training leads' mean ln size) taken out, so that only the leads'
// differences from each other move the rank and the boundary keeps the
// level the fold's other choices were made at. 5 and 6 the centred ones
// estimated on, and applied to, only the leads whose limit is their own
// (FiducialTuning::qrsOffShiftOwnOnly).
struct LeadCalibration {
    std::array<std::array<double, hes::kDisplayLeads>, kBoundaries> perLead{}, perLeadCentred{}, perLeadOwn{};
    std::array<std::array<double, 2>, kBoundaries> bySize{}, bySizeCentred{}, bySizeOwn{};
};

// One boundary's shifts per lead and by size, over the training records'
// leads (only those whose limit is their own with ownOnly); centred or not.
void EstimateShifts(const std::vector<RecordLeadBias>& rows, const std::vector<bool>& train, int b, bool ownOnly, bool centred,
                    std::array<double, hes::kDisplayLeads>& perLead, std::array<double, 2>& bySize) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int l = 0; l < hes::kDisplayLeads; ++l) {
        std::vector<double> d;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!train[r] || !rows[r].ok || (ownOnly && !rows[r].own[std::size_t(b)][std::size_t(l)])) continue;
            const double y = rows[r].marks[std::size_t(b)].diff[std::size_t(l)];
            if (!std::isfinite(y)) continue;
            const double x = std::log(rows[r].size[std::size_t(b)][std::size_t(l)]);
            d.push_back(y);
            n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        perLead[std::size_t(l)] = d.empty() ? 0 : -MedianOfValues(d);
    }
    if (centred) {
        double mean = 0;
        for (double v : perLead) mean += v / hes::kDisplayLeads;
        for (double& v : perLead) v -= mean;
    }
    bySize = {0, 0};
    const double det = n * sxx - sx * sx;
    if (n >= 3 && det > 0) {
        const double slope = (n * sxy - sx * sy) / det;
        bySize = {centred ? slope * sx / n : -(sy - slope * sx) / n, -slope};
    }
}

LeadCalibration EstimateLeadCalibration(const std::vector<RecordLeadBias>& rows, const std::vector<bool>& train) {
    LeadCalibration cal;
    for (int b = 0; b < kBoundaries; ++b) {
        const std::size_t k = std::size_t(b);
        EstimateShifts(rows, train, b, false, false, cal.perLead[k], cal.bySize[k]);
        EstimateShifts(rows, train, b, false, true, cal.perLeadCentred[k], cal.bySizeCentred[k]);
        EstimateShifts(rows, train, b, true, true, cal.perLeadOwn[k], cal.bySizeOwn[k]);
    }
    return cal;
}

// The tuning with calibration `kind[b]` (LeadCalibration's numbers) on
// each boundary.
hes::FiducialTuning Calibrated(hes::FiducialTuning t, const LeadCalibration& cal, const std::array<int, kBoundaries>& kind) {
    std::array<double, hes::kDisplayLeads>* perLead[kBoundaries] = {&t.pOnLeadShift, &t.qrsOnLeadShift, &t.qrsOffLeadShift};
    std::array<double, 2>* bySize[kBoundaries] = {&t.pOnSizeShift, &t.qrsOnSizeShift, &t.qrsOffSizeShift};
    bool* ownOnly[kBoundaries] = {&t.pOnShiftOwnOnly, &t.qrsOnShiftOwnOnly, &t.qrsOffShiftOwnOnly};
    for (int b = 0; b < kBoundaries; ++b) {
        perLead[b]->fill(0), *bySize[b] = {0, 0};
        *ownOnly[b] = kind[std::size_t(b)] >= 5;
        if (kind[std::size_t(b)] == 5) *perLead[b] = cal.perLeadOwn[std::size_t(b)];
        if (kind[std::size_t(b)] == 6) *bySize[b] = cal.bySizeOwn[std::size_t(b)];
        if (kind[std::size_t(b)] == 1) *perLead[b] = cal.perLead[std::size_t(b)];
        if (kind[std::size_t(b)] == 2) *bySize[b] = cal.bySize[std::size_t(b)];
        if (kind[std::size_t(b)] == 3) *perLead[b] = cal.perLeadCentred[std::size_t(b)];
        if (kind[std::size_t(b)] == 4) *bySize[b] = cal.bySizeCentred[std::size_t(b)];
    }
    return t;
}

std::string CalibrationName(const std::array<int, kBoundaries>& kind) {
    const char* names[7] = {"none", "per lead", "by size", "per lead centred", "by size centred", "per lead centred, own limits",
                            "by size centred, own limits"};
    std::string s;
    for (int b = 0; b < kBoundaries; ++b) s += std::string(b ? ", " : "") + kBoundaryNames[b] + " " + names[kind[std::size_t(b)]];
    return s;
}

void PrintCalibration(const LeadCalibration& cal) {
    for (int b = 0; b < kBoundaries; ++b) {
        std::printf("    %-10s per lead (ms):", kBoundaryNames[b]);
        for (double s : cal.perLead[std::size_t(b)]) std::printf(" %g", s);
        std::printf("; by size %.2f %+.2f·ln(µV) (centred %.2f)\n", cal.bySize[std::size_t(b)][0], cal.bySize[std::size_t(b)][1],
                    cal.bySizeCentred[std::size_t(b)][0]);
        std::printf("    %-10s own limits, centred, per lead (ms):", "");
        for (double s : cal.perLeadOwn[std::size_t(b)]) std::printf(" %.2f", s);
        std::printf("; by size %.2f %+.2f·ln(µV)\n", cal.bySizeOwn[std::size_t(b)][0], cal.bySizeOwn[std::size_t(b)][1]);
    }
}

// The folds' comparison: per fold the calibration estimated on its training
// records under the tuning the fold chose; the fold chooses, boundary after
// boundary (the QRS offset, then its onset, then the P onset, each beside
// the earlier ones' choices), none or one of the centred calibrations
// (over all leads, or only those whose limit is their own) on its training
// records (the intervals' IEC objective over P, PR, QRS and QT), and is
// scored on the held-out fold. Only the centred ones are offered: the
// fold's other choices (the slopes, shares and windows) already set each
// boundary's level against the same reference, and the objective, which
// counts a bias only once it passes the SD, would take a shift of the whole
// boundary for free. Beside it each calibration imposed on all three
// boundaries, and the centred ones on the QRS's two alone.
void CompareLeadCalibration(const std::vector<ludb::Case>& cases, const std::vector<hes::FiducialTuning>& foldTunings,
                            std::map<std::string, std::string>& dx, const std::string& dir) {
    const std::size_t n = cases.size();
    // Imposed: each calibration on all three boundaries, then the centred
    // ones on the QRS onset and offset alone.
    const std::array<int, kBoundaries> imposed[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {0, 3, 3}, {0, 4, 4}, {0, 5, 5}, {0, 0, 5}, {5, 5, 5}};
    constexpr std::size_t kImposed = std::size(imposed);
    Tally chosenHeld, chosenAll, imposedHeld[kImposed];
    for (auto* t : {&chosenHeld, &chosenAll}) t->classes = StatementClasses();
    for (auto& t : imposedHeld) t.classes = StatementClasses();
    hes::FiducialTuning allCalibrated;
    std::printf("\nThe leads' limits calibrated before the votes, estimated on the training folds; choices per fold:\n");
    for (int fold = 0; fold <= kFolds; ++fold) {
        std::vector<bool> train(n);
        for (std::size_t r = 0; r < n; ++r) train[r] = fold == kFolds || FoldOf(cases[r].id) != fold;
        const hes::FiducialTuning& base = foldTunings[std::size_t(fold)];
        const LeadCalibration cal = EstimateLeadCalibration(LeadBiasOf(cases, base), train);
        auto trainingCost = [&](const std::array<int, kBoundaries>& kind) {
            const hes::FiducialTuning cfg = Calibrated(base, cal, kind);
            std::vector<Errors> rows(n);
            for (std::size_t r = 0; r < n; ++r) {
                if (!train[r]) continue;
                hes::EngineAnalysis a;
                hes::AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a, cfg);
                rows[r] = Score(cases[r], a);
            }
            return Cost(rows, train, {0, 1, 2, 3});
        };
        std::array<int, kBoundaries> kind{0, 0, 0};
        const double uncalibrated = trainingCost(kind);
        double bestCost = uncalibrated;
        for (int b : {2, 1, 0}) {
            std::array<int, kBoundaries> tried = kind;
            for (int k : {3, 4, 5, 6}) {
                tried[std::size_t(b)] = k;
                if (const double cost = trainingCost(tried); cost < bestCost) bestCost = cost, kind[std::size_t(b)] = k;
            }
        }
        std::printf("  %s: %s (training cost %.4f, uncalibrated %.4f)\n",
                    fold == kFolds ? "all records" : ("fold " + std::to_string(fold + 1)).c_str(), CalibrationName(kind).c_str(), bestCost,
                    uncalibrated);
        PrintCalibration(cal);
        const hes::FiducialTuning chosen = Calibrated(base, cal, kind);
        for (std::size_t r = 0; r < n; ++r) {
            if (train[r] && fold != kFolds) continue;
            const auto& c = cases[r];
            hes::EngineAnalysis a;
            hes::AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, chosen);
            if (fold == kFolds) {
                chosenAll.Add(c, a, dx[c.id], false);
                continue;
            }
            chosenHeld.Add(c, a, dx[c.id], false);
            for (std::size_t k = 0; k < kImposed; ++k) {
                hes::EngineAnalysis b;
                hes::AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, b, Calibrated(base, cal, imposed[k]));
                imposedHeld[k].Add(c, b, dx[c.id], false);
            }
        }
        if (fold == kFolds) allCalibrated = chosen;
    }
    std::printf("\nHeld-out folds, each fold's calibration choice, engine − reference (second-earliest/latest), mean ± SD ms [n]:\n");
    chosenHeld.PrintIntervals(1);
    for (std::size_t k = 0; k < kImposed; ++k) {
        std::printf("\nHeld-out folds, imposed: %s\n", CalibrationName(imposed[k]).c_str());
        imposedHeld[k].PrintIntervals(1);
    }
    std::printf("\nAll records, the calibration chosen on all records (tuned on them):\n");
    chosenAll.PrintIntervals(1);
    std::string err;
    const auto q = ludb::LoadQtdbCases(dir + "/../qtdb-subset", err);
    if (!q.empty()) {
        Tally qt;
        for (const auto& c : q) {
            hes::EngineAnalysis a;
            hes::AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, allCalibrated);
            qt.Add(c, a, "", false);
        }
        std::printf("\nQT Database subset, the calibration chosen on all LUDB records (never used for a choice):\n");
        qt.PrintIntervals(1);
    }
    std::printf("\nStatements against ludb.csv, held-out folds, each fold's calibration choice:\n");
    chosenHeld.PrintStatements();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool perRecord = false, errors = false, grid = false;
    bool oneSe = false, oneSeOption = false;  // the folds choose by the one-standard-error rule
    WaveMethods methods = {Methods::kEngine, Methods::kEngine, Methods::kEngine};
    // The PR measured as a whole is the engine's choice and always offered.
    std::string dump, offsetRules = "vfg", beatWaves, beatOnly, onsetRules = "w";
    bool spikes = false;
    bool rhythm = false;  // --rhythm: the rhythm features per record
    bool repBeat = false;  // the representative beat's trim offered to the folds (--rep-beat)
    double repBeatTrim = -1;  // or every configuration's (--rep-beat SHARE; -1: the engine's)
    bool tails = false;
    // The T end's rules for long tails offered to the folds (--tend); the
    // trapezium's spans between 100 and 200 ms (s) are the engine's and always offered.
    std::string tendRules = "s";
    bool foldCosts = false;
    std::string tailIds;  // the records --tails lists lead by lead (all when empty)
    bool blend = false;
    std::string blendWaves;  // the boundaries combined (--blend)
    std::string qrsLeads;  // the QRS limits' lead votes offered (--qrs-leads)
    bool leadBias = false;  // the leads' limits against their own marks, and their calibration (--lead-bias)
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--lead-bias")) {
            leadBias = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--records")) perRecord = true;
        else if (!std::strcmp(argv[i], "--spikes")) spikes = true;
        else if (!std::strcmp(argv[i], "--rhythm")) rhythm = true;
        else if (!std::strcmp(argv[i], "--rep-beat")) {
            // --rep-beat alone: the trim a group of its own; with a share: every
            // configuration scored on beats trimmed so, the other groups chosen on them.
            if (i + 1 < argc && std::strspn(argv[i + 1], "0123456789.") == std::strlen(argv[i + 1])) repBeatTrim = std::atof(argv[++i]);
            else repBeat = true;
        }
        else if (!std::strcmp(argv[i], "--tend"))
            tendRules += i + 1 < argc && std::strspn(argv[i + 1], "rlfbcs") == std::strlen(argv[i + 1]) ? argv[++i] : "rlfbc";
        else if (!std::strcmp(argv[i], "--fold-costs")) foldCosts = true;
        else if (!std::strcmp(argv[i], "--qrs-leads"))
            qrsLeads = i + 1 < argc && std::strspn(argv[i + 1], "rloRLON") == std::strlen(argv[i + 1]) ? argv[++i] : "rl";
        else if (!std::strcmp(argv[i], "--tails")) tails = true, tailIds = i + 1 < argc && argv[i + 1][0] != '-' && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])) ? argv[++i] : "";
        else if (!std::strcmp(argv[i], "--errors")) errors = true;
        else if (!std::strcmp(argv[i], "--one-se")) {
            oneSe = true;
            if (i + 1 < argc && !std::strcmp(argv[i + 1], "option")) oneSeOption = true, ++i;
        }
        else if (!std::strcmp(argv[i], "--grid")) grid = true;
        else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) dump = argv[++i];
        else if (!std::strcmp(argv[i], "--offset") && i + 1 < argc) offsetRules = argv[++i];
        else if (!std::strcmp(argv[i], "--beats"))
            beatWaves = i + 1 < argc && std::strspn(argv[i + 1], "qp") == std::strlen(argv[i + 1]) ? argv[++i] : "qp";
        else if (!std::strcmp(argv[i], "--beats-only") && i + 1 < argc) beatOnly = argv[++i];
        else if (!std::strcmp(argv[i], "--blend"))
            blend = true, blendWaves = i + 1 < argc && std::strspn(argv[i + 1], "qoptrw") == std::strlen(argv[i + 1]) ? argv[++i] : "";
        else if (!std::strcmp(argv[i], "--onset")) onsetRules += i + 1 < argc && std::strspn(argv[i + 1], "rnvplwamu") == std::strlen(argv[i + 1]) ? argv[++i] : "rnvpl";
        else if (!std::strcmp(argv[i], "--wavelet") || !std::strcmp(argv[i], "--rules")) {
            // --wavelet / --rules [qtp]: that method alone for the waves named
            // (all three when none are), the engine's for the others.
            const Methods m = argv[i][2] == 'w' ? Methods::kWavelet : Methods::kRules;
            std::string waves = i + 1 < argc && std::strspn(argv[i + 1], "qtp") == std::strlen(argv[i + 1]) ? argv[++i] : "qtp";
            for (int k = 0; k < 3; ++k)
                if (waves.find("qtp"[k]) != std::string::npos) methods[std::size_t(k)] = m;
        }
        else dir = argv[i];
    }
    if (dir.empty()) {
        const char* env = std::getenv("LUMBRIX_SHARED_DATA");
        dir = env ? std::string(env) + "/ludb" : "../shared/data/ludb";
    }
    auto ids = ludb::RecordIds(dir);
    if (ids.empty()) {
        std::fprintf(stderr, "no LUDB records in %s\n", dir.c_str());
        return 1;
    }
    // Diagnoses by record.
    std::map<std::string, std::string> dx;
    auto rows = ReadCsv(dir + "/ludb.csv");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::string all;
        for (std::size_t k = 3; k < rows[r].size(); ++k) all += rows[r][k] + "\n";
        if (!rows[r].empty()) dx[rows[r][0]] = Lower(all);
    }
    using namespace hes;
    if (!dump.empty()) ids = {dump};
    std::vector<ludb::Case> cases;
    for (const auto& id : ids) {
        ludb::Case c;
        std::string err;
        if (!ludb::LoadCase(dir, id, c, err)) {
            std::fprintf(stderr, "%s: %s\n", id.c_str(), err.c_str());
            continue;
        }
        cases.push_back(std::move(c));
    }
    const std::size_t n = cases.size();
    if (spikes) {
        PrintSpikes(cases, dx);
        return 0;
    }
    if (rhythm) {
        PrintRhythm(cases, dx);
        return 0;
    }
    if (tails) {
        PrintTails(dir, cases, tailIds);
        return 0;
    }

    // The engine's defaults on every record (what the program ships).
    Tally all;
    all.classes = StatementClasses();
    double totalMs = 0;
    if (perRecord) std::printf("record code  beats ref  Pdur ref   PR ref   QRS ref    QT ref   statements\n");
    int axTp = 0, axFn = 0, axFp = 0, axTn = 0;
    for (const auto& c : cases) {
        EngineAnalysis a;
        auto t0 = std::chrono::steady_clock::now();
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const std::string& d = dx[c.id];
        all.Add(c, a, d, perRecord);
        const bool t = Has(d, "left axis deviation"), p = a.qrsAxis != kNotComputed && a.qrsAxis < 0;
        (t ? (p ? axTp : axFn) : (p ? axFp : axTn))++;
        if (!dump.empty()) {
            std::printf("result %d beats %zu rr %.0f rate %.0f P %d irregular %d flutter %d paced %d spikes %d\n", a.result,
                        a.beats.size(), a.rrMean, a.ventRate, a.pPresent, a.irregular, a.flutterWaves, a.paced, a.spikeCount);
            for (const auto& b : a.beats) std::printf("  beat %d type %d cluster %d avg %d\n", b.sample, b.type, b.cluster, b.averaged);
            std::printf("spikes:");
            for (int s : a.spikes) std::printf(" %d", s);
            std::printf("\n");
            std::printf("fid P %d-%d QRS %d-%d Toff %d  axis P %d QRS %d T %d\n", a.pOn, a.pOff, a.qrsOn, a.qrsOff, a.tOff,
                        a.pAxis, a.qrsAxis, a.tAxis);
            for (int l = 0; l < kDisplayLeads; ++l) {
                std::printf("%-4s", kDisplayLeadNames[l]);
                for (int k = 0; k < kLeadValueCount; ++k) std::printf(" %d", a.lead[l][k]);
                std::printf("\n");
            }
            for (const auto& b : c.beats)
                std::printf("  ref %ld P %ld-%ld QRS %ld-%ld T %ld-%ld\n", b.qrsPeak, b.on2[0], b.off2[0], b.on2[1], b.off2[1], b.on2[2], b.off2[2]);
            PrintLeadMarks(dir, c.id, a);
            std::printf("dx: %s\n", d.c_str());
            return 0;
        }
    }

    // Cross-validation: every tuned choice made on the other four folds.
    auto groups = TuningGroups(methods, offsetRules);
    if (methods[1] != Methods::kWavelet) AddTailChoices(groups[1], tendRules);
    if (methods[0] == Methods::kEngine && Has(offsetRules, 'g')) AddFineOffsetGrid(groups[0], BaseTuning(methods));
    if (!qrsLeads.empty()) AddLeadVoteChoices(groups[0], qrsLeads);
    AddBeatGroups(groups, beatWaves, beatOnly);
    for (auto& extra : OnsetGroups(methods, onsetRules)) groups.push_back(std::move(extra));
    if (repBeat) groups.push_back(RepBeatGroup());
    if (repBeatTrim >= 0)
        for (auto& g : groups)
            for (auto& cfg : g.configs) cfg.repBeatTrim = repBeatTrim;
    const std::vector<BlendStudy> blendStudies = blend ? AddBlendGroups(groups, blendWaves) : std::vector<BlendStudy>{};
    std::vector<std::vector<std::vector<Errors>>> scored(groups.size());  // [group][config][record]
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const auto& cfg : groups[g].configs) {
            std::vector<Errors> rowsOf(n);
            for (std::size_t r = 0; r < n; ++r) {
                EngineAnalysis a;
                AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a, cfg);
                rowsOf[r] = Score(cases[r], a);
            }
            scored[g].push_back(std::move(rowsOf));
        }
    if (grid) {
        // Every choice on all records, for the README's tables.
        const char* names[4] = {"P", "PR", "QRS", "QT"};
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::printf("%s, all records:\n", groups[g].name);
            for (std::size_t k = 0; k < groups[g].configs.size(); ++k) {
                std::printf("  %-18s", groups[g].show(groups[g].configs[k]).c_str());
                for (int iv : groups[g].intervals) {
                    Stat st;
                    for (const auto& e : scored[g][k]) st.Add(e[std::size_t(iv)]);
                    std::printf("  %s %6.1f ± %5.1f", names[iv], st.Mean(), st.Sd());
                }
                std::printf("\n");
            }
        }
        std::printf("\n");
    }
    if (foldCosts) PrintFoldCosts(groups[1], scored[1], cases);
    if (foldCosts && methods[0] == Methods::kEngine) PrintFoldCosts(groups[0], scored[0], cases);
    for (const auto& st : blendStudies) PrintBlendStudy(st, scored[st.group], cases, perRecord);
    // The combinations' choices per fold, their partners on the engine's level.
    std::map<std::size_t, FoldChoices> foldChoices;
    for (const auto& st : blendStudies)
        if (st.aligned)
            foldChoices[st.group] = AlignBlend(st, groups[st.group].configs, scored[st.group], cases, [&](const FiducialTuning& cfg) {
                std::vector<Errors> rowsOf(n);
                for (std::size_t r = 0; r < n; ++r) {
                    EngineAnalysis a;
                    AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a, cfg);
                    rowsOf[r] = Score(cases[r], a);
                }
                return rowsOf;
            });
    if (!blendStudies.empty()) std::printf("\n");
    // The fibrillation-wave threshold, chosen per fold on the rhythm
    // statements (RhythmChoices).
    const std::vector<std::size_t> afChoice = RhythmChoices(RhythmGridOf(cases), cases, dx);
    Tally held;
    held.classes = StatementClasses();
    std::printf("Five-fold cross-validation by record number (fold = (record − 1) mod 5); choices per fold:\n");
    // Fold kFolds stands for all records: the choice the engine's defaults
    // should hold.
    FiducialTuning allChoice;  // made on all records: the QT Database is analysed with it
    std::vector<FiducialTuning> foldTunings;  // each fold's choice, then all records' (--lead-bias)
    for (int fold = 0; fold <= kFolds; ++fold) {
        std::vector<bool> train(n);
        for (std::size_t r = 0; r < n; ++r) train[r] = fold == kFolds || FoldOf(cases[r].id) != fold;
        FiducialTuning chosen = BaseTuning(methods);
        if (repBeatTrim >= 0) chosen.repBeatTrim = repBeatTrim;
        std::string shown;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // A combination's choices depend on the fold (AlignBlend).
            const auto fc = foldChoices.find(g);
            const auto& configsOf = fc != foldChoices.end() ? fc->second.configs[std::size_t(fold)] : groups[g].configs;
            const auto& scoredOf = fc != foldChoices.end() ? fc->second.rows[std::size_t(fold)] : scored[g];
            std::size_t best = 0;
            double bestCost = INFINITY;
            for (std::size_t k = 0; k < configsOf.size(); ++k) {
                const double cost = Cost(scoredOf[k], train, groups[g].intervals);
                if (cost < bestCost) bestCost = cost, best = k;
            }
            if (oneSe) best = OneSeChoice(scoredOf, train, groups[g].intervals, configsOf, best, oneSeOption);
            groups[g].apply(configsOf[best], chosen);
            shown += std::string(g ? "; " : "") + groups[g].name + " " + groups[g].show(configsOf[best]);
        }
        chosen.afResidualMin = kAfResidualGrid[afChoice[std::size_t(fold)]];
        shown += "; fibrillation waves " + std::to_string(int(chosen.afResidualMin)) + " µV";
        foldTunings.push_back(chosen);
        if (fold == kFolds) {
            allChoice = chosen;
            std::printf("  on all records (the engine's defaults should be this): %s\n", shown.c_str());
            break;
        }
        std::printf("  fold %d: %s\n", fold + 1, shown.c_str());
        if (repBeatTrim >= 0) {
            // The chosen settings' cost on the fold's training records: the
            // trim whose settings cost least there is the fold's choice of trim
            // (one run per trim; src/engine/README.md, The records that make the QRS SD).
            std::vector<Errors> trainRows(n);
            for (std::size_t r = 0; r < n; ++r) {
                if (!train[r]) continue;
                EngineAnalysis a;
                AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a, chosen);
                trainRows[r] = Score(cases[r], a);
            }
            std::printf("  fold %d training cost, trim %.2f: %.4f\n", fold + 1, repBeatTrim, Cost(trainRows, train, {0, 1, 2, 3}));
        }
        for (std::size_t r = 0; r < n; ++r) {
            if (train[r]) continue;
            EngineAnalysis a;
            AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a, chosen);
            held.Add(cases[r], a, dx[cases[r].id], false);
        }
    }

    std::printf("\nLUDB records analysed: %d, mean analysis time %.2f ms\n", all.analysed, totalMs / std::max(1, all.analysed));
    std::printf("Records whose header gains contradict III = II − I (counts taken as µV): %d\n", all.countScaled);
    std::printf("Result codes:");
    for (auto [k, m] : all.codes) std::printf(" %d×%d", k, m);
    std::printf("\n\nHELD-OUT FOLDS, engine − reference (second-earliest onset / second-latest offset), mean ± SD ms [n]:\n");
    held.PrintIntervals(1);
    std::printf("\nAll records, the engine's defaults (tuned on them), same reference:\n");
    all.PrintIntervals(1);
    if (!qrsLeads.empty()) {
        // The choice made on all records, on all records: what the engine
        // would read with it as its defaults.
        Tally chosenAll;
        chosenAll.classes = StatementClasses();
        for (const auto& c : cases) {
            EngineAnalysis a;
            AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, allChoice);
            chosenAll.Add(c, a, dx[c.id], false);
        }
        std::printf("\nAll records, the choice made on all records:\n");
        chosenAll.PrintIntervals(1);
    }
    std::printf("\nHeld-out folds, plain earliest onset / latest offset:\n");
    held.PrintIntervals(0);
    std::printf("\nQRS by LUDB's pacing label, held-out folds, mean ± SD ms [n]:\n");
    PrintPacedSplit(held);
    std::printf("\nHeld-out folds, ");
    held.PrintDetection();

    // The QT Database: another origin, other cardiologists, one lead's marks.
    {
        std::string qdir = dir + "/../qtdb-subset", err;
        auto q = ludb::LoadQtdbCases(qdir, err);
        if (q.empty()) {
            std::printf("\nQT Database subset: no records in %s\n", qdir.c_str());
        } else {
            Tally qt;
            std::printf("\nQT Database subset (%zu windows of 10 s, the choice on all LUDB records; reference the .q1c marks), engine − reference:\n",
                        q.size());
            std::printf("  window            P dur    PR   QRS    QT   Pon  Poff QRSon QRSoff Toff\n");
            for (const auto& c : q) {
                EngineAnalysis a;
                AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, allChoice);
                qt.Add(c, a, "", false);
                const Errors e = Score(c, a);
                std::printf("  %-16s", c.id.c_str());
                for (double v : e) std::printf(" %5.0f", v);
                std::printf("\n");
            }
            qt.PrintIntervals(1);
            std::printf("  ");
            qt.PrintDetection();
        }
    }

    if (errors) {
        // Worst first by the largest absolute error of any interval or fiducial.
        auto worst = [](const Tally::ErrorRow& r) {
            double m = 0;
            for (double e : r.e)
                if (std::isfinite(e)) m = std::max(m, std::abs(e));
            return m;
        };
        auto rowsSorted = held.errorRows;
        std::sort(rowsSorted.begin(), rowsSorted.end(), [&](const auto& x, const auto& y) { return worst(x) > worst(y); });
        std::printf("\nPer-record errors, held-out folds, engine − reference (second-earliest/latest), ms, worst first:\n");
        std::printf("record   Pdur     PR    QRS     QT   Pon  Poff  QRSon QRSoff  Toff\n");
        for (const auto& r : rowsSorted) {
            std::printf("%6s", r.id.c_str());
            for (int k = 0; k < 9; ++k) std::printf(k < 4 ? " %6.0f" : " %5.0f", r.e[std::size_t(k)]);
            std::printf("\n");
        }
    }
    if (leadBias) {
        std::printf("\n");
        PrintLeadBias(LeadBiasOf(cases, FiducialTuning{}));
        CompareLeadCalibration(cases, foldTunings, dx, dir);
    }
    std::printf("\nMeasured QRS axis below 0° against LUDB's \"left axis deviation\": TP %d FN %d FP %d TN %d\n", axTp, axFn, axFp, axTn);
    std::printf("\nStatements against ludb.csv, held-out folds:\n");
    held.PrintStatements();
    std::printf("\nStatements against ludb.csv, all records (defaults):\n");
    all.PrintStatements();
    return 0;
}
