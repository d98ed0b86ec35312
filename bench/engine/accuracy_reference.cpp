// LUDB's diagnoses, a record's errors against the reference, and the mean
// and SD the scorer reports.

#include "accuracy_reference.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

namespace accuracy {

void Stat::Add(double x) {
    if (std::isfinite(x)) v.push_back(x);
}

double Stat::Mean() const {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? NAN : s / v.size();
}

double Stat::Sd() const {
    if (v.size() < 2) return NAN;
    double m = Mean(), s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / (v.size() - 1));
}

namespace {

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

}  // namespace

std::map<std::string, std::string> ReadDiagnoses(const std::string& path) {
    std::map<std::string, std::string> dx;
    auto rows = ReadCsv(path);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::string all;
        for (std::size_t k = 3; k < rows[r].size(); ++k) all += rows[r][k] + "\n";
        if (!rows[r].empty()) dx[rows[r][0]] = Lower(all);
    }
    return dx;
}

bool Has(const std::string& dx, const char* s) { return dx.find(s) != std::string::npos; }

bool LudbPaced(const std::string& dx) { return Has(dx, "pacing") || Has(dx, "pacemaker presence") || Has(dx, "p-synchrony"); }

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


}  // namespace accuracy
