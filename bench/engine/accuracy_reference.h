#pragma once
// What the scorer compares the engine with: LUDB's diagnoses by record, a
// record's interval and fiducial errors against the cardiologists' marks,
// and a running mean and SD.

#include "engine/engine.h"
#include "ludb_reference.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace accuracy {

struct Stat {
    std::vector<double> v;
    void Add(double x);  // non-finite values are not counted
    double Mean() const;
    double Sd() const;
};

// ludb.csv's diagnoses by record id: every diagnosis field of the record,
// lower case, one a line.
std::map<std::string, std::string> ReadDiagnoses(const std::string& path);

bool Has(const std::string& dx, const char* s);
// LUDB's pacing labels; "P-synchrony" alone (record 72) is atrial-sensed
// ventricular pacing too.
bool LudbPaced(const std::string& dx);

// A record's errors against the second-earliest/latest reference: P, PR, QRS,
// QT durations, then the five fiducials; NaN where not compared.
using Errors = std::array<double, 9>;
Errors Score(const ludb::Case& c, const hes::EngineAnalysis& a);

}  // namespace accuracy
