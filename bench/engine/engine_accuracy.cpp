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
//
// The scorer's parts: accuracy_reference (LUDB's diagnoses, a record's
// errors), accuracy_folds (the grids and the folds' choices), accuracy_report
// (the tallies and tables), accuracy_diagnostics (--dump, --spikes, --rhythm,
// --tails).

#include "accuracy_diagnostics.h"
#include "accuracy_folds.h"
#include "accuracy_report.h"

#include "engine/engine.h"
#include "ludb_reference.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace accuracy;
    using namespace hes;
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
    std::map<std::string, std::string> dx = ReadDiagnoses(dir + "/ludb.csv");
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
            PrintDump(dir, c, a, d);
            return 0;
        }
    }

    // Cross-validation: every tuned choice made on the other four folds.
    const auto groups = TuningGroups();
    const GridErrors scored = ScoreGrids(groups, cases);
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
    const std::vector<FoldChoice> choices = ChooseOnFolds(groups, scored, cases, RhythmChoices(RhythmGridOf(cases), cases, dx));
    Tally held;
    held.classes = StatementClasses();
    std::printf("Five-fold cross-validation by record number (fold = (record − 1) mod 5); choices per fold:\n");
    for (int fold = 0; fold < kFolds; ++fold) {
        const FoldChoice& chosen = choices[std::size_t(fold)];
        std::printf("  fold %d: %s\n", fold + 1, chosen.shown.c_str());
        for (std::size_t r = 0; r < n; ++r) {
            if (FoldOf(cases[r].id) != fold) continue;
            EngineAnalysis a;
            AnalyseSignal(cases[r].frames.data(), cases[r].patient, nullptr, nullptr, a, chosen.tuning);
            held.Add(cases[r], a, dx[cases[r].id], false);
        }
    }
    // Made on all records: what the engine's defaults should hold, and what
    // the QT Database is analysed with.
    const FoldChoice& allChoice = choices[kFolds];
    std::printf("  on all records (the engine's defaults should be this): %s\n", allChoice.shown.c_str());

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
    PrintQtDatabase(dir, allChoice.tuning);
    if (errors) PrintErrorsWorstFirst(held);
    std::printf("\nMeasured QRS axis below 0° against LUDB's \"left axis deviation\": TP %d FN %d FP %d TN %d\n", axTp, axFn, axFp, axTn);
    std::printf("\nStatements against ludb.csv, held-out folds:\n");
    held.PrintStatements();
    std::printf("\nStatements against ludb.csv, all records (defaults):\n");
    all.PrintStatements();
    return 0;
}
