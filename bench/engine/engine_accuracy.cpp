// Scores the engine against the cardiologists of LUDB: QRS detection, global
// intervals and fiducials, and statements against the diagnoses of ludb.csv.
//
//   engine_accuracy [LUDB-DIR] [--records] [--errors] [--grid] [--fold-costs] [--dump ID]
//                   [--rhythm] [--spikes] [--tails [ID,ID…]]
//
// The headline is five-fold cross-validation by record number: the few tuned
// choices of the wave-boundary rules (FiducialTuning) are chosen on four folds
// and scored on the fifth, so every record is scored by a rule set that never
// saw it (TuningGroups has the grids). The engine's defaults on all records
// follow beside it, then the four QT Database records
// (../shared/data/qtdb-subset, .q1c marks) as a check on data of another
// origin.
//
// --records prints one line per record, --errors the records' held-out interval and
// fiducial errors (second-earliest/latest reference) sorted by the largest,
// --grid every tuned choice's figures on all records, --fold-costs the T
// group's and the QRS group's objective on each fold's training records,
// --dump the engine's and the reference's details of one record.
//
// --rhythm: the rhythm features per record, the fibrillation-wave
// threshold's grid and fold choices and the rhythm statements held out
// (PrintRhythm), then ends.
//
// --spikes: the pacemaker spikes found against LUDB's pacing labels and the
// spike rules' thresholds by record number's parity (PrintSpikes), then ends.
//
// --tails [ID,ID…] lists the leads' T ends against their own marks
// (PrintTails) and ends.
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


// "prefix on/off" with the shares as tuned (off < 0: only one share).
std::string Shares(const std::string& prefix, double on, double off) {
    char b[48];
    if (off < 0) std::snprintf(b, sizeof b, "%.3g", on);
    else std::snprintf(b, sizeof b, "%.3g/%.3g", on, off);
    return prefix + b;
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

// The QRS group's lead vote on the offset in finer steps around the coarse
// grid (lead slope 3.5–6.5 µV/2 ms in 0.5 steps, foot 0–8 ms in 2-ms steps
// and 24, window 20, 25, 30 ms), with the onset every fold takes (2^3, ξ
// 0.05), so that the grid's size grows by a hundred choices, not six
// hundred. Where the objective is flat between coarse points a fold's choice
// can flip between them; the points between let every fold settle where the
// slope turns.
void AddFineOffsetGrid(TuningGroup& g) {
    const hes::FiducialTuning base;
    auto coarse = [](double v, std::initializer_list<double> points) { return std::find(points.begin(), points.end(), v) != points.end(); };
    for (double window : {20.0, 25.0, 30.0})
        for (double slope : {3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5})
            for (double foot : {0.0, 2.0, 4.0, 6.0, 8.0, 24.0}) {
                if (coarse(window, {20, 30}) && coarse(slope, {4, 5, 6}) && (coarse(foot, {0, 4, 8, 24}) || foot == base.qrsOffsetFootMax))
                    continue;  // in the coarse grid
                hes::FiducialTuning t = base;
                t.qrsWaveletScale = 3, t.qrsWaveletOn = 0.05;
                t.qrsVoteOff = window, t.qrsLeadSlope = slope, t.qrsOffsetFootMax = foot;
                g.configs.push_back(t);
            }
}

// The groups: the QRS limits (judged on the QRS), the T end (on the QT), the
// P's trapezium and lead vote (on P and PR), and whether the P onset comes
// from the PR measured as a whole (on P and PR).
std::vector<TuningGroup> TuningGroups() {
    const hes::FiducialTuning base;
    std::vector<TuningGroup> g(4);
    g[0] = {"QRS lead slope onset/offset (µV/2 ms), onset/offset window (ms)", {2}, {},
            [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                t.qrsLeadSlope = f.qrsLeadSlope, t.qrsVoteOn = f.qrsVoteOn, t.qrsVoteOff = f.qrsVoteOff;
                t.qrsWaveletOn = f.qrsWaveletOn, t.qrsWaveletScale = f.qrsWaveletScale, t.qrsOffsetFootMax = f.qrsOffsetFootMax;
            },
            [](const hes::FiducialTuning& t) {
                char slope[16];
                std::snprintf(slope, sizeof slope, "%.3g", t.qrsLeadSlope);  // the finer grid's half steps
                return Shares("wavelet onset 2^" + std::to_string(t.qrsWaveletScale) + " ", t.qrsWaveletOn, -1) + ", slope " + slope + ", " +
                       std::to_string(int(t.qrsVoteOn)) + "/" + std::to_string(int(t.qrsVoteOff)) + ", spatial foot " +
                       std::to_string(int(t.qrsOffsetFootMax)) + " ms";
            }};
    // The onset on the wavelet at 2^2 or 2^3 and a lead's start at ξ 0.05,
    // 0.1, 0.2; the offset's vote window 20 or 30 ms, lead slope 4, 5, 6 and
    // the walk to the spatial foot the engine's (2 ms), 0, 4, 8 or 24 ms.
    std::vector<hes::FiducialTuning> offsets;
    for (double off : {20.0, 30.0}) {
        hes::FiducialTuning t = base;
        t.qrsVoteOff = off;
        for (double foot : {base.qrsOffsetFootMax, 0.0, 4.0, 8.0, 24.0})
            for (double slope : {4.0, 5.0, 6.0}) t.qrsOffsetFootMax = foot, t.qrsLeadSlope = slope, offsets.push_back(t);
    }
    for (int scale : {2, 3})
        for (double share : {0.05, 0.1, 0.2})
            for (hes::FiducialTuning t : offsets) {
                t.qrsWaveletScale = scale, t.qrsWaveletOn = share;
                g[0].configs.push_back(t);
            }
    AddFineOffsetGrid(g[0]);
    g[1] = {"T end method / span or window (ms) / rank from the latest", {3}, {},
            [](const hes::FiducialTuning& f, hes::FiducialTuning& t) { t.tEndRank = f.tEndRank, t.tEndSpan = f.tEndSpan; },
            [](const hes::FiducialTuning& t) { return "trapezium/" + std::to_string(int(t.tEndSpan)) + "/" + std::to_string(t.tEndRank); }};
    // The trapezium's span 100, 150, 200 ms at the third- to sixth-latest
    // lead end, then the spans between (120–180 ms) at the fifth- and
    // sixth-latest.
    auto addT = [&](std::initializer_list<double> spans, std::initializer_list<int> ranks) {
        for (double span : spans)
            for (int rank : ranks) {
                hes::FiducialTuning t = base;
                t.tEndSpan = span, t.tEndRank = rank;
                g[1].configs.push_back(t);
            }
    };
    addT({100, 150, 200}, {3, 4, 5, 6});
    addT({120, 130, 140, 160, 170, 180}, {5, 6});
    g[2] = {"P onset / offset share of its height", {0, 1}, {},
            [](const hes::FiducialTuning& f, hes::FiducialTuning& t) {
                t.pShareOn = f.pShareOn, t.pShareOff = f.pShareOff, t.pVoteOn = f.pVoteOn, t.pLeadShare = f.pLeadShare;
            },
            [](const hes::FiducialTuning& t) {
                std::string shown = Shares("", t.pShareOn, t.pShareOff);
                if (t.pVoteOn > 0) shown += Shares(", vote 2^5 ", t.pLeadShare, -1) + " " + std::to_string(int(t.pVoteOn)) + " ms";
                return shown;
            }};
    // The trapezium's shares, with the onset alone or (the engine's) voted
    // over the leads on the wavelet at the P's scale 2^5: the share of a
    // lead's steepest slope around the published 0.5, and how far the vote
    // may move the onset.
    std::vector<hes::FiducialTuning> votes(1, base);
    votes[0].pVoteOn = 0;
    for (double share : {0.35, 0.5, 0.7})
        for (double window : {10.0, 20.0}) {
            hes::FiducialTuning t = base;
            t.pLeadShare = share, t.pVoteOn = window;
            votes.push_back(t);
        }
    for (const auto& v : votes)
        for (double on : {0.3, 0.4, 0.5, 0.6, 0.7})
            for (double off : {0.4, 0.5, 0.6, 0.7}) {
                hes::FiducialTuning t = v;
                t.pShareOn = on, t.pShareOff = off;
                g[2].configs.push_back(t);
            }
    g[3] = {"P onset vote", {0, 1}, {},
            [](const hes::FiducialTuning& f, hes::FiducialTuning& t) { t.pWholePr = f.pWholePr; },
            [](const hes::FiducialTuning& t) { return std::string("rank 2, all leads") + (t.pWholePr ? ", PR as a whole" : ""); }};
    for (bool whole : {false, true}) {
        hes::FiducialTuning t = base;
        t.pWholePr = whole;
        g[3].configs.push_back(t);
    }
    return g;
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

}  // namespace

int main(int argc, char** argv) {
    std::string dir, dump, tailIds;  // tailIds: the records --tails lists lead by lead (all when empty)
    bool perRecord = false, errors = false, grid = false, foldCosts = false, spikes = false, rhythm = false, tails = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--records")) perRecord = true;
        else if (!std::strcmp(argv[i], "--spikes")) spikes = true;
        else if (!std::strcmp(argv[i], "--rhythm")) rhythm = true;
        else if (!std::strcmp(argv[i], "--fold-costs")) foldCosts = true;
        else if (!std::strcmp(argv[i], "--tails")) tails = true, tailIds = i + 1 < argc && argv[i + 1][0] != '-' && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])) ? argv[++i] : "";
        else if (!std::strcmp(argv[i], "--errors")) errors = true;
        else if (!std::strcmp(argv[i], "--grid")) grid = true;
        else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) dump = argv[++i];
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
    auto groups = TuningGroups();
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
    if (foldCosts) PrintFoldCosts(groups[1], scored[1], cases), PrintFoldCosts(groups[0], scored[0], cases);
    // The fibrillation-wave threshold, chosen per fold on the rhythm
    // statements (RhythmChoices).
    const std::vector<std::size_t> afChoice = RhythmChoices(RhythmGridOf(cases), cases, dx);
    Tally held;
    held.classes = StatementClasses();
    std::printf("Five-fold cross-validation by record number (fold = (record − 1) mod 5); choices per fold:\n");
    // Fold kFolds stands for all records: the choice the engine's defaults
    // should hold.
    FiducialTuning allChoice;  // made on all records: the QT Database is analysed with it
    for (int fold = 0; fold <= kFolds; ++fold) {
        std::vector<bool> train(n);
        for (std::size_t r = 0; r < n; ++r) train[r] = fold == kFolds || FoldOf(cases[r].id) != fold;
        FiducialTuning chosen;
        std::string shown;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::size_t best = 0;
            double bestCost = INFINITY;
            for (std::size_t k = 0; k < groups[g].configs.size(); ++k) {
                const double cost = Cost(scored[g][k], train, groups[g].intervals);
                if (cost < bestCost) bestCost = cost, best = k;
            }
            groups[g].apply(groups[g].configs[best], chosen);
            shown += std::string(g ? "; " : "") + groups[g].name + " " + groups[g].show(groups[g].configs[best]);
        }
        chosen.afResidualMin = kAfResidualGrid[afChoice[std::size_t(fold)]];
        shown += "; fibrillation waves " + std::to_string(int(chosen.afResidualMin)) + " µV";
        if (fold == kFolds) {
            allChoice = chosen;
            std::printf("  on all records (the engine's defaults should be this): %s\n", shown.c_str());
            break;
        }
        std::printf("  fold %d: %s\n", fold + 1, shown.c_str());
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
    std::printf("\nMeasured QRS axis below 0° against LUDB's \"left axis deviation\": TP %d FN %d FP %d TN %d\n", axTp, axFn, axFp, axTn);
    std::printf("\nStatements against ludb.csv, held-out folds:\n");
    held.PrintStatements();
    std::printf("\nStatements against ludb.csv, all records (defaults):\n");
    all.PrintStatements();
    return 0;
}
