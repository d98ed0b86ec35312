// Scores the engine against the cardiologists of LUDB: QRS detection, global
// intervals and fiducials, and statements against the diagnoses of ludb.csv.
//
//   engine_accuracy [LUDB-DIR] [--records] [--errors] [--dump ID]
//
// --records prints one line per record, --errors the records' interval and
// fiducial errors (second-earliest/latest reference) sorted by the largest,
// --dump the engine's and the reference's details of one record.
//
// The default folder is $LUMBRIX_SHARED_DATA/ludb or ../shared/data/ludb.

#include "engine/engine.h"
#include "engine/statements.h"
#include "ludb_reference.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool perRecord = false, errors = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--records")) perRecord = true;
        else if (!std::strcmp(argv[i], "--errors")) errors = true;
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
    std::vector<Class> classes = {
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
        {"Pacing", [](const std::string& d) { return Has(d, "pacing") || Has(d, "pacemaker presence"); }, {kStPacedRhythm}},
    };

    Stat dP[2], dPR[2], dQRS[2], dQT[2], fid[2][5];
    // QRS duration, onset and offset (robust reference) of the records LUDB
    // calls paced [1] and the others [0].
    Stat pacedQrs[2][3];
    struct ErrorRow {
        std::string id;
        double e[9];  // P, PR, QRS, QT durations; five fiducials
    };
    std::vector<ErrorRow> errorRows;
    long refBeats = 0, found = 0, extra = 0;
    double totalMs = 0;
    int analysed = 0, countScaled = 0, axTp = 0, axFn = 0, axFp = 0, axTn = 0;
    std::map<int, int> codes;
    if (perRecord) std::printf("record code  beats ref  Pdur ref   PR ref   QRS ref    QT ref   statements\n");
    if (!dump.empty()) ids = {dump};
    for (const auto& id : ids) {
        ludb::Case c;
        std::string err;
        if (!ludb::LoadCase(dir, id, c, err)) {
            std::fprintf(stderr, "%s: %s\n", id.c_str(), err.c_str());
            continue;
        }
        EngineAnalysis a;
        auto t0 = std::chrono::steady_clock::now();
        AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++analysed;
        countScaled += c.countsAsMicrovolts;
        ++codes[a.result];

        // Detection over the annotated stretch.
        if (!c.beats.empty()) {
            long first = c.beats.front().qrsPeak - 150, last = c.beats.back().qrsPeak + 150;
            std::vector<bool> used(a.beats.size(), false);
            for (const auto& b : c.beats) {
                ++refBeats;
                for (std::size_t k = 0; k < a.beats.size(); ++k)
                    if (!used[k] && std::abs(a.beats[k].sample - b.qrsPeak) <= 50) {
                        used[k] = true;
                        ++found;
                        break;
                    }
            }
            for (std::size_t k = 0; k < a.beats.size(); ++k)
                if (!used[k] && a.beats[k].sample >= first && a.beats[k].sample <= last) ++extra;
        }
        if (a.result == kResultOk) {
            for (int robust = 0; robust < 2; ++robust) {
                auto ref = ludb::Intervals(c, robust == 1);
                if (ref.pDur > 0 && a.pPresent) dP[robust].Add(a.pDur - ref.pDur);
                if (ref.pr > 0 && a.pPresent) dPR[robust].Add(a.pr - ref.pr);
                if (ref.qrs > 0) dQRS[robust].Add(a.qrsDur - ref.qrs);
                if (ref.qt > 0 && a.qt > 0) dQT[robust].Add(a.qt - ref.qt);
                auto d = ludb::FiducialDifferences(c, a, robust == 1);
                for (int k = 0; k < 5; ++k) fid[robust][k].Add(d[k]);
                if (robust == 1) {
                    const std::string& dd = dx[id];
                    const int paced = Has(dd, "pacing") || Has(dd, "pacemaker presence") ? 1 : 0;
                    if (ref.qrs > 0) pacedQrs[paced][0].Add(a.qrsDur - ref.qrs);
                    pacedQrs[paced][1].Add(d[2]);
                    pacedQrs[paced][2].Add(d[3]);
                    const double nan = std::nan("");
                    const bool p = a.pPresent && ref.pDur > 0;
                    errorRows.push_back({id, {p ? a.pDur - ref.pDur : nan, p ? a.pr - ref.pr : nan, ref.qrs > 0 ? a.qrsDur - ref.qrs : nan,
                                              ref.qt > 0 && a.qt > 0 ? a.qt - ref.qt : nan, d[0], d[1], d[2], d[3], d[4]}});
                }
            }
        }
        const std::string& d = dx[id];
        std::set<int> st;
        for (const auto& s : a.statements) st.insert(s.id);
        for (auto& cl : classes) {
            bool t = cl.truth(d), p = false;
            for (int s : cl.predicted) p = p || st.count(s);
            (t ? (p ? cl.tp : cl.fn) : (p ? cl.fp : cl.tn))++;
        }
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
            std::printf("dx: %s\n", dx[id].c_str());
        }
        {
            bool t = d.find("left axis deviation") != std::string::npos;
            bool p = a.qrsAxis != kNotComputed && a.qrsAxis < 0;
            (t ? (p ? axTp : axFn) : (p ? axFp : axTn))++;
        }
        if (perRecord) {
            auto ref = ludb::Intervals(c, true);
            std::printf("%6s %4d %3zu %3zu %4d %4.0f %4d %4.0f %4d %4.0f %4d %4.0f  ", id.c_str(), a.result, a.beats.size(),
                        c.beats.size(), a.pDur, ref.pDur, a.pr, ref.pr, a.qrsDur, ref.qrs, a.qt, ref.qt);
            for (const auto& s : a.statements)
                if (const StatementInfo* info = FindStatement(s.id)) std::printf("%s ", info->acronym);
            auto fd = ludb::FiducialDifferences(c, a, true);
            std::printf(" | fid %.0f %.0f %.0f %.0f %.0f | rate %.0f axis %d P %d irr %d | %s\n", fd[0], fd[1], fd[2], fd[3], fd[4],
                        a.ventRate, a.qrsAxis, a.pPresent, a.irregular, [&] { std::string t = d; for (char& ch : t) if (ch == '\n') ch = ';'; return t; }().c_str());
        }
    }

    std::printf("\nLUDB records analysed: %d, mean analysis time %.2f ms\n", analysed, totalMs / std::max(1, analysed));
    std::printf("Records whose header gains contradict III = II − I (counts taken as µV): %d\n", countScaled);
    std::printf("Result codes:");
    for (auto [k, n] : codes) std::printf(" %d×%d", k, n);
    std::printf("\n\nQRS detection: %ld reference beats, sensitivity %.2f %%, positive predictivity %.2f %%\n", refBeats,
                100.0 * found / std::max(1L, refBeats), 100.0 * found / std::max(1L, found + extra));
    const char* variant[2] = {"earliest onset / latest offset", "second-earliest onset / second-latest offset"};
    for (int robust = 1; robust >= 0; --robust) {
        std::printf("\nGlobal intervals, engine − reference (%s), mean ± SD ms [n]:\n", variant[robust]);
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
    {
        const char* split[2] = {"not paced", "paced"};
        std::printf("\nQRS by LUDB's pacing label, engine − reference (second-earliest/latest), mean ± SD ms [n]:\n");
        for (int k = 0; k < 2; ++k)
            std::printf("  %-10s duration %6.1f ± %5.1f [%zu]  onset %6.1f ± %5.1f  offset %6.1f ± %5.1f\n", split[k], pacedQrs[k][0].Mean(),
                        pacedQrs[k][0].Sd(), pacedQrs[k][0].v.size(), pacedQrs[k][1].Mean(), pacedQrs[k][1].Sd(), pacedQrs[k][2].Mean(),
                        pacedQrs[k][2].Sd());
    }
    if (errors) {
        // Worst first by the largest absolute error of any interval or fiducial.
        auto worst = [](const ErrorRow& r) {
            double m = 0;
            for (double e : r.e)
                if (std::isfinite(e)) m = std::max(m, std::abs(e));
            return m;
        };
        std::sort(errorRows.begin(), errorRows.end(), [&](const ErrorRow& x, const ErrorRow& y) { return worst(x) > worst(y); });
        std::printf("\nPer-record errors, engine − reference (second-earliest/latest), ms, worst first:\n");
        std::printf("record   Pdur     PR    QRS     QT   Pon  Poff  QRSon QRSoff  Toff\n");
        for (const auto& r : errorRows) {
            std::printf("%6s", r.id.c_str());
            for (int k = 0; k < 9; ++k) std::printf(k < 4 ? " %6.0f" : " %5.0f", r.e[k]);
            std::printf("\n");
        }
    }
    std::printf("\nMeasured QRS axis below 0° against LUDB's \"left axis deviation\": TP %d FN %d FP %d TN %d\n", axTp, axFn, axFp, axTn);
    std::printf("\nStatements against ludb.csv:\n  %-26s %4s %4s %4s %4s %8s %8s\n", "class", "TP", "FN", "FP", "TN", "Se %", "Sp %");
    for (const auto& cl : classes)
        std::printf("  %-26s %4d %4d %4d %4d %8.1f %8.1f\n", cl.name, cl.tp, cl.fn, cl.fp, cl.tn,
                    cl.tp + cl.fn ? 100.0 * cl.tp / (cl.tp + cl.fn) : NAN, cl.tn + cl.fp ? 100.0 * cl.tn / (cl.tn + cl.fp) : NAN);
    return 0;
}
