// The folds, the tuned grids and the choices made on them.

#include "accuracy_folds.h"

#include "engine/statements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace accuracy {

namespace {

// IEC 60601-2-25 limits (|mean|, SD, ms) of P duration, PR, QRS and QT.
constexpr double kLimitMean[4] = {10, 10, 10, 25}, kLimitSd[4] = {15, 10, 10, 30};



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

}  // namespace

int FoldOf(const std::string& id) { return (std::atoi(id.c_str()) + kFolds - 1) % kFolds; }

std::vector<bool> TrainingRecords(const std::vector<ludb::Case>& cases, int fold) {
    std::vector<bool> train(cases.size());
    for (std::size_t r = 0; r < cases.size(); ++r) train[r] = fold == kFolds || FoldOf(cases[r].id) != fold;
    return train;
}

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

std::string Shares(const std::string& prefix, double on, double off) {
    char b[48];
    if (off < 0) std::snprintf(b, sizeof b, "%.3g", on);
    else std::snprintf(b, sizeof b, "%.3g/%.3g", on, off);
    return prefix + b;
}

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

GridErrors ScoreGrids(const std::vector<TuningGroup>& groups, const std::vector<ludb::Case>& cases) {
    GridErrors scored(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const auto& cfg : groups[g].configs) {
            std::vector<Errors> rowsOf(cases.size());
            for (std::size_t r = 0; r < cases.size(); ++r) {
                hes::EngineAnalysis a;
                hes::AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a, cfg);
                rowsOf[r] = Score(cases[r], a);
            }
            scored[g].push_back(std::move(rowsOf));
        }
    return scored;
}

void PrintFoldCosts(const TuningGroup& g, const std::vector<std::vector<Errors>>& scored, const std::vector<ludb::Case>& cases) {
    std::printf("%s: the objective on each fold's training records (lower is better; * the fold's choice)\n", g.name);
    std::printf("  %-64s  fold 1  fold 2  fold 3  fold 4  fold 5     all\n", "choice");
    std::vector<std::size_t> best(kFolds + 1, 0);
    std::vector<std::vector<double>> cost(g.configs.size(), std::vector<double>(kFolds + 1));
    for (std::size_t k = 0; k < g.configs.size(); ++k)
        for (int fold = 0; fold <= kFolds; ++fold) {
            cost[k][std::size_t(fold)] = Cost(scored[k], TrainingRecords(cases, fold), g.intervals);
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

const std::vector<double> kAfResidualGrid = {0, 20, 25, 30, 35, 40, 45, 50, 60, 80};

RhythmGrid RhythmGridOf(const std::vector<ludb::Case>& cases) {
    hes::FiducialTuning off, lowest;
    off.afResidualMin = 0;
    lowest.afResidualMin = *std::min_element(kAfResidualGrid.begin() + 1, kAfResidualGrid.end());
    const double engine = hes::FiducialTuning{}.afResidualMin;
    auto statementsOf = [](const hes::EngineAnalysis& a) {
        std::set<int> st;
        for (const auto& h : a.statements) st.insert(h.id);
        return st;
    };
    RhythmGrid g;
    g.statements.assign(kAfResidualGrid.size(), std::vector<std::set<int>>(cases.size()));
    for (std::size_t r = 0; r < cases.size(); ++r) {
        hes::EngineAnalysis a0, a1;
        hes::AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a0, off);
        hes::AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a1, lowest);
        // The waves count at threshold t where they do at the lowest and the residual reaches t.
        auto counts = [&](double t) { return t > 0 && a1.fibrillationWaves && a1.atrialResidual >= t; };
        const std::set<int> s0 = statementsOf(a0), s1 = statementsOf(a1);
        for (std::size_t k = 0; k < kAfResidualGrid.size(); ++k) g.statements[k][r] = counts(kAfResidualGrid[k]) ? s1 : s0;
        g.defaults.push_back(counts(engine) ? std::move(a1) : std::move(a0));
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

std::vector<FoldChoice> ChooseOnFolds(const std::vector<TuningGroup>& groups, const GridErrors& scored, const std::vector<ludb::Case>& cases,
                                      const std::vector<std::size_t>& afChoice) {
    std::vector<FoldChoice> out;
    for (int fold = 0; fold <= kFolds; ++fold) {
        const std::vector<bool> train = TrainingRecords(cases, fold);
        FoldChoice c;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::size_t best = 0;
            double bestCost = INFINITY;
            for (std::size_t k = 0; k < groups[g].configs.size(); ++k) {
                const double cost = Cost(scored[g][k], train, groups[g].intervals);
                if (cost < bestCost) bestCost = cost, best = k;
            }
            groups[g].apply(groups[g].configs[best], c.tuning);
            c.shown += std::string(g ? "; " : "") + groups[g].name + " " + groups[g].show(groups[g].configs[best]);
        }
        c.tuning.afResidualMin = kAfResidualGrid[afChoice[std::size_t(fold)]];
        c.shown += "; fibrillation waves " + std::to_string(int(c.tuning.afResidualMin)) + " µV";
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace accuracy
