#pragma once
// The cross-validation: five folds by record number, the grids of tuned
// choices the folds choose from (FiducialTuning), each grid scored on every
// record, the folds' choices on their training records, and the
// fibrillation-wave threshold chosen on the rhythm statements.

#include "accuracy_reference.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace accuracy {

constexpr int kFolds = 5;
// Folds by record number: records 1, 6, 11 … form the first, and so on.
int FoldOf(const std::string& id);
// The records fold `fold` is chosen on: all but its own (fold kFolds: all).
std::vector<bool> TrainingRecords(const std::vector<ludb::Case>& cases, int fold);

// How close a set of records comes to the IEC limits on the given intervals:
// per interval the larger of its |mean| and SD as shares of their limits
// (the one nearer its limit decides), summed over the intervals.
double Cost(const std::vector<Errors>& rows, const std::vector<bool>& use, const std::vector<int>& intervals);

// "prefix on/off" with the shares as tuned (off < 0: only one share).
std::string Shares(const std::string& prefix, double on, double off);

// The tuned choices, in groups that act on different waves, each judged on
// the intervals it moves; the other choices keep their defaults meanwhile.
struct TuningGroup {
    const char* name;
    std::vector<int> intervals;
    std::vector<hes::FiducialTuning> configs;
    void (*apply)(const hes::FiducialTuning& from, hes::FiducialTuning& to);
    std::string (*show)(const hes::FiducialTuning&);
};

// The groups: the QRS limits (judged on the QRS), the T end (on the QT), the
// P's trapezium and lead vote (on P and PR), and whether the P onset comes
// from the PR measured as a whole (on P and PR).
std::vector<TuningGroup> TuningGroups();

// Every choice of every group on every record: [group][choice][record].
using GridErrors = std::vector<std::vector<std::vector<Errors>>>;
GridErrors ScoreGrids(const std::vector<TuningGroup>& groups, const std::vector<ludb::Case>& cases);

// A group's objective on each fold's training records (--fold-costs): where
// it is flat the folds' choice can flip between near-equal points.
void PrintFoldCosts(const TuningGroup& g, const std::vector<std::vector<Errors>>& scored, const std::vector<ludb::Case>& cases);

// The fibrillation-wave threshold (FiducialTuning::afResidualMin, µV; 0
// off) the folds choose from: on the training records the fewest records
// whose atrial fibrillation or sinus rhythm statement disagrees with LUDB,
// among equally good thresholds the lower middle one.
extern const std::vector<double> kAfResidualGrid;

// The statements of every record at every threshold of the grid, and each
// record's analysis at the engine's own threshold. The threshold moves
// nothing but whether the waves count, and they count at a threshold
// wherever they count at the grid's lowest one and the residual reaches it:
// two analyses per record (the waves off and at the lowest threshold) stand
// for the whole grid.
struct RhythmGrid {
    std::vector<std::vector<std::set<int>>> statements;  // [threshold][record]
    std::vector<hes::EngineAnalysis> defaults;            // [record], at FiducialTuning's afResidualMin
};
RhythmGrid RhythmGridOf(const std::vector<ludb::Case>& cases);
// The records whose atrial fibrillation and sinus rhythm statements
// disagree with the diagnoses d (0, 1 or 2).
int RhythmErrors(const std::set<int>& st, const std::string& d);
// The threshold's index per fold (fold kFolds: all records).
std::vector<std::size_t> RhythmChoices(const RhythmGrid& g, const std::vector<ludb::Case>& cases, std::map<std::string, std::string>& dx);

// What each fold chooses (fold kFolds: all records, the choice the engine's
// defaults should hold): of each group the choice of least cost on the
// fold's training records, the fibrillation-wave threshold of afChoice,
// and the choices' names.
struct FoldChoice {
    hes::FiducialTuning tuning;
    std::string shown;
};
std::vector<FoldChoice> ChooseOnFolds(const std::vector<TuningGroup>& groups, const GridErrors& scored, const std::vector<ludb::Case>& cases,
                                      const std::vector<std::size_t>& afChoice);

}  // namespace accuracy
