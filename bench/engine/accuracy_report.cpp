// The scorer's tallies and tables.

#include "accuracy_report.h"

#include "engine/statements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace accuracy {

void Tally::Add(const ludb::Case& c, const hes::EngineAnalysis& a, const std::string& d, bool perRecord) {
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

void Tally::PrintIntervals(int robust) const {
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

void Tally::PrintDetection() const {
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

void Tally::PrintStatements() const {
    std::printf("  %-26s %4s %4s %4s %4s %8s %8s\n", "class", "TP", "FN", "FP", "TN", "Se %", "Sp %");
    for (const auto& cl : classes)
        std::printf("  %-26s %4d %4d %4d %4d %8.1f %8.1f\n", cl.name, cl.tp, cl.fn, cl.fp, cl.tn,
                    cl.tp + cl.fn ? 100.0 * cl.tp / (cl.tp + cl.fn) : NAN, cl.tn + cl.fp ? 100.0 * cl.tn / (cl.tn + cl.fp) : NAN);
    for (const auto& [q, note] : {std::pair{longQt, "(against the reference QT's QTc)"},
                                  std::pair{longQtRead, "(the same, QRS < 120 ms and not paced)"}})
        std::printf("  %-26s %4d %4d %4d %4d %8.1f %8.1f   %s\n", "Long QT", q[0], q[1], q[2], q[3],
                    q[0] + q[1] ? 100.0 * q[0] / (q[0] + q[1]) : NAN, q[2] + q[3] ? 100.0 * q[3] / (q[2] + q[3]) : NAN, note);
}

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

void PrintQtDatabase(const std::string& dir, const hes::FiducialTuning& tuning) {
    using namespace hes;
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
            AnalyseSignal(c.frames.data(), c.patient, nullptr, nullptr, a, tuning);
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

void PrintErrorsWorstFirst(const Tally& held) {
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

}  // namespace accuracy
