#pragma once
// The scorer's diagnostic listings: one record in detail, the pacemaker
// spikes, the rhythm features and the T ends lead by lead.

#include "accuracy_reference.h"

#include <map>
#include <string>
#include <vector>

namespace accuracy {

// --dump: the engine's analysis a of record c and the reference's marks, the
// cardiologists' P and QRS onsets lead by lead (read from dir) and the
// diagnoses d.
void PrintDump(const std::string& dir, const ludb::Case& c, const hes::EngineAnalysis& a, const std::string& d);

// --spikes: the pacemaker spikes found per record against LUDB's pacing
// labels, then the spike rules' thresholds chosen on the even-numbered
// records and reported on the odd ones, and the other way round.
void PrintSpikes(const std::vector<ludb::Case>& cases, std::map<std::string, std::string>& dx);

// --rhythm: the rhythm features per record, the fibrillation-wave
// threshold's grid and fold choices and the rhythm statements held out.
void PrintRhythm(const std::vector<ludb::Case>& cases, std::map<std::string, std::string>& dx);

// --tails: the T ends lead by lead against the leads' own marks, for the
// records in `only` (ids separated by commas; all when empty), then over
// all records.
void PrintTails(const std::string& dir, const std::vector<ludb::Case>& cases, const std::string& only);

}  // namespace accuracy
