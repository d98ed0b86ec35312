// The scorer's diagnostic listings.

#include "accuracy_diagnostics.h"

#include "accuracy_folds.h"
#include "accuracy_report.h"
#include "engine/statements.h"
#include "wfdb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace accuracy {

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


}  // namespace

void PrintDump(const std::string& dir, const ludb::Case& c, const hes::EngineAnalysis& a, const std::string& d) {
    using namespace hes;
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
}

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

void PrintRhythm(const std::vector<ludb::Case>& cases, std::map<std::string, std::string>& dx) {
    using namespace hes;
    const RhythmGrid g = RhythmGridOf(cases);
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
        const EngineAnalysis& a = g.defaults[std::size_t(&c - cases.data())];
        const RrFeatures f = RrFeaturesOf(a);
        std::string rhythm;
        for (const auto& s : a.statements)
            if (const StatementInfo* info = FindStatement(s.id); info && (info->kind == 'R')) rhythm += std::string(info->acronym) + " ";
        std::printf("%6s %-12s %5zu %3d %3d  %6.3f %6.3f %4.2f  %6.3f %4.2f  %d %6.2f %5.0f %4d %4d %5d  %4.2f %5.1f %5.1f %5.1f  %s\n", c.id.c_str(), label.c_str(),
                    a.beats.size(), a.pvcCount, a.pacCount, f.medChange, f.nRmssd, f.tpr, a.rrNormalisedRmssd, a.rrTurningPointRatio, a.pPresent, a.pConsistency, a.pAmplitude, a.pDur,
                    a.pr, a.pPresent ? (a.qrsOn - a.pOff) * 2 : -1, a.flutterCorrelation, a.atrialResidual, a.atrialResidualV1, a.atrialResidualLimb, rhythm.c_str());
    }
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

}  // namespace accuracy
