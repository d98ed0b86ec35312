#include "ludb_reference.h"

#include "wfdb.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace ludb {

namespace {

const char* const kLeadFiles[12] = {"i", "ii", "iii", "avr", "avl", "avf", "v1", "v2", "v3", "v4", "v5", "v6"};
const char* const kEngineLeads[8] = {"i", "ii", "v1", "v2", "v3", "v4", "v5", "v6"};

struct Wave {
    int kind;  // 0 P, 1 QRS, 2 T
    long on, peak, off;
};

std::vector<Wave> Waves(const std::vector<wfdb::Annotation>& ann) {
    std::vector<Wave> w;
    for (std::size_t i = 1; i + 1 < ann.size(); ++i) {
        int kind = ann[i].symbol == 'p' ? 0 : ann[i].symbol == 'N' ? 1 : ann[i].symbol == 't' ? 2 : -1;
        if (kind < 0 || ann[i - 1].symbol != '(' || ann[i + 1].symbol != ')') continue;
        w.push_back({kind, ann[i - 1].sample, ann[i].sample, ann[i + 1].sample});
    }
    return w;
}

double MedianOf(std::vector<double> v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

std::vector<std::string> RecordIds(const std::filesystem::path& ludbDir) {
    std::vector<std::string> ids;
    std::ifstream f(ludbDir / "RECORDS");
    std::string line;
    while (std::getline(f, line)) {
        auto slash = line.find_last_of('/');
        if (slash != std::string::npos) line = line.substr(slash + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) ids.push_back(line);
    }
    return ids;
}

bool LoadCase(const std::filesystem::path& ludbDir, const std::string& id, Case& out, std::string& error) {
    out = Case{};
    out.id = id;
    wfdb::Record rec;
    const auto base = ludbDir / "data" / id;
    if (!wfdb::ReadRecord(base, rec, error)) return false;
    if (rec.sampleRate != 500 || rec.samplesPerSignal < hes::kSamplesPerLead) {
        error = "not a 500 Hz record of 10 s";
        return false;
    }
    out.frames.assign(hes::kSamplesPerLead * hes::kLeads, 0);
    // The headers of this LUDB copy give each channel its own gain, yet the
    // stored counts obey Einthoven's law (III = II − I) exactly and the scaled
    // values do not: the counts share one scale. Use the counts as µV then.
    const wfdb::Signal *sI = rec.Find("i"), *sII = rec.Find("ii"), *sIII = rec.Find("iii");
    out.countsAsMicrovolts = false;
    if (sI && sII && sIII) {
        double rawErr = 0, physErr = 0, physSize = 0;
        for (int i = 0; i < hes::kSamplesPerLead; ++i) {
            double r = sIII->samples[i] - (sII->samples[i] - sI->samples[i]);
            double p = sIII->Microvolts(i) - (sII->Microvolts(i) - sI->Microvolts(i));
            rawErr += r * r;
            physErr += p * p;
            physSize += sIII->Microvolts(i) * sIII->Microvolts(i);
        }
        out.countsAsMicrovolts = rawErr < 1e-6 * (physSize + 1) && physErr > 0.01 * physSize;
    }
    for (int k = 0; k < hes::kLeads; ++k) {
        const wfdb::Signal* s = rec.Find(kEngineLeads[k]);
        if (!s) {
            error = std::string("lead missing: ") + kEngineLeads[k];
            return false;
        }
        for (int i = 0; i < hes::kSamplesPerLead; ++i) {
            double uv = out.countsAsMicrovolts ? static_cast<double>(s->samples[i]) : s->Microvolts(i);
            out.frames[i * hes::kLeads + k] = static_cast<int16_t>(std::clamp(std::lround(uv), -32768L, 32767L));
        }
    }
    std::string age = rec.Comment("age"), sex = rec.Comment("sex");
    if (!age.empty() && std::isdigit(static_cast<unsigned char>(age[0]))) out.patient.ageYears = std::stoi(age);
    out.patient.sex = sex == "F" ? 2 : sex == "M" ? 1 : 0;

    // Beats: QRS marks of all leads grouped by their peaks.
    std::vector<std::vector<Wave>> leadWaves(12);
    for (int l = 0; l < 12; ++l) {
        std::vector<wfdb::Annotation> ann;
        std::string e;
        if (!wfdb::ReadAnnotations(base.string() + "." + kLeadFiles[l], ann, e)) continue;
        leadWaves[l] = Waves(ann);
    }
    std::vector<long> peaks;
    for (const auto& lw : leadWaves)
        for (const Wave& w : lw)
            if (w.kind == 1) peaks.push_back(w.peak);
    std::sort(peaks.begin(), peaks.end());
    std::vector<long> centres;
    for (std::size_t i = 0; i < peaks.size();) {
        std::size_t j = i;
        while (j < peaks.size() && peaks[j] - peaks[i] < 75) ++j;  // 150 ms
        std::vector<double> grp(peaks.begin() + i, peaks.begin() + j);
        centres.push_back(static_cast<long>(MedianOf(grp)));
        i = j;
    }
    for (long c : centres) {
        RefBeat b;
        b.qrsPeak = c;
        std::vector<long> on[3], off[3];
        for (const auto& lw : leadWaves) {
            const std::size_t lead = std::size_t(&lw - leadWaves.data());
            // The lead's QRS of this beat, then its P before and its T after.
            const Wave* q = nullptr;
            for (const Wave& w : lw)
                if (w.kind == 1 && std::abs(w.peak - c) < 75) q = &w;
            if (!q) continue;
            on[1].push_back(q->on);
            off[1].push_back(q->off);
            b.leadOn[1][lead] = q->on, b.leadOff[1][lead] = q->off;
            // A P or T is this beat's only with no other QRS of the lead in
            // between: in a fast rhythm a lead without this beat's T marks the
            // next beat's within reach.
            long prevQrsOff = -1, nextQrsOn = std::numeric_limits<long>::max();
            for (const Wave& w : lw)
                if (w.kind == 1 && &w != q) {
                    if (w.peak < q->peak) prevQrsOff = std::max(prevQrsOff, w.off);
                    else nextQrsOn = std::min(nextQrsOn, w.on);
                }
            for (const Wave& w : lw) {
                if (w.kind == 0 && w.off <= q->on && q->on - w.off < 200 && w.on >= prevQrsOff)
                    on[0].push_back(w.on), off[0].push_back(w.off), b.leadOn[0][lead] = w.on, b.leadOff[0][lead] = w.off;
                if (w.kind == 2 && w.on >= q->off && w.on - q->off < 300 && w.off <= nextQrsOn)
                    on[2].push_back(w.on), off[2].push_back(w.off), b.leadOn[2][lead] = w.on, b.leadOff[2][lead] = w.off;
            }
        }
        for (int k = 0; k < 3; ++k) {
            b.leadsWith[k] = static_cast<int>(on[k].size());
            if (on[k].empty()) continue;
            std::sort(on[k].begin(), on[k].end());
            std::sort(off[k].begin(), off[k].end());
            std::size_t n = on[k].size();
            b.on1[k] = on[k].front();
            b.off1[k] = off[k].back();
            b.on2[k] = on[k][n >= 2 ? 1 : 0];
            b.off2[k] = off[k][n >= 2 ? n - 2 : n - 1];
        }
        if (b.leadsWith[0] > 0) out.hasP = true;
        out.beats.push_back(b);
    }
    return true;
}

namespace {
bool Complete(const Case& c, const RefBeat& b) {
    return b.leadsWith[1] > 0 && b.leadsWith[2] > 0 && (!c.hasP || b.leadsWith[0] > 0);
}

// The averaged beat a complete reference beat is compared with; null when
// the beat is incomplete or the engine averaged none there.
const hes::Beat* MatchedBeat(const Case& c, const RefBeat& b, const hes::EngineAnalysis& a) {
    if (!Complete(c, b)) return nullptr;
    const hes::Beat* m = nullptr;
    for (const hes::Beat& e : a.beats)
        if (e.averaged && std::abs(e.sample - b.qrsPeak) < 50) m = &e;
    return m;
}
}  // namespace

RefIntervals Intervals(const Case& c, bool robust) {
    std::vector<double> p, pr, q, qt;
    for (const RefBeat& b : c.beats) {
        if (!Complete(c, b)) continue;
        const long* on = robust ? b.on2 : b.on1;
        const long* off = robust ? b.off2 : b.off1;
        if (c.hasP) {
            p.push_back((off[0] - on[0]) * 2.0);
            pr.push_back((on[1] - on[0]) * 2.0);
        }
        q.push_back((off[1] - on[1]) * 2.0);
        qt.push_back((off[2] - on[1]) * 2.0);
    }
    RefIntervals r;
    auto med = [](const std::vector<double>& v) { return v.empty() ? -1.0 : MedianOf(v); };
    r.pDur = med(p);
    r.pr = med(pr);
    r.qrs = med(q);
    r.qt = med(qt);
    return r;
}

std::array<double, 5> FiducialDifferences(const Case& c, const hes::EngineAnalysis& a, bool robust) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 5> out{nan, nan, nan, nan, nan};
    const int fid[5] = {a.pOn, a.pOff, a.qrsOn, a.qrsOff, a.tOff};
    std::vector<double> d[5];
    for (const RefBeat& b : c.beats) {
        const hes::Beat* m = MatchedBeat(c, b, a);
        if (!m) continue;
        long start = m->sample - a.alignAt;  // record sample of the beat's first averaged sample
        const long* on = robust ? b.on2 : b.on1;
        const long* off = robust ? b.off2 : b.off1;
        const long ref[5] = {on[0], off[0], on[1], off[1], off[2]};
        for (int k = 0; k < 5; ++k)
            if (ref[k] >= 0 && fid[k] >= 0) d[k].push_back((start + fid[k] - ref[k]) * 2.0);
    }
    for (int k = 0; k < 5; ++k)
        if (!d[k].empty()) out[k] = MedianOf(d[k]);
    return out;
}

LeadMarkDifferences LeadDifferences(const Case& c, const hes::EngineAnalysis& a, LeadBoundary boundary, const std::array<int, 12>& limits) {
    const int wave = boundary == LeadBoundary::kPOnset ? 0 : 1;
    const bool offset = boundary == LeadBoundary::kQrsOffset;
    LeadMarkDifferences out;
    std::array<std::vector<double>, 12> d;
    for (const RefBeat& b : c.beats) {
        const hes::Beat* m = MatchedBeat(c, b, a);
        if (!m) continue;
        const long start = m->sample - a.alignAt;
        const auto& marks = offset ? b.leadOff[std::size_t(wave)] : b.leadOn[std::size_t(wave)];
        const long rank = offset ? b.off2[wave] : b.on2[wave];
        if (rank < 0) continue;
        ++out.beats;
        for (std::size_t l = 0; l < 12; ++l) {
            if (marks[l] < 0) continue;
            out.referenceRank[l] += marks[l] == rank;
            if (limits[l] >= 0) d[l].push_back((start + limits[l] - marks[l]) * 2.0);
        }
    }
    for (std::size_t l = 0; l < 12; ++l) out.diff[l] = MedianOf(d[l]);
    return out;
}

std::vector<Case> LoadQtdbCases(const std::filesystem::path& qtdbDir, std::string& error) {
    std::vector<Case> cases;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(qtdbDir, ec))
        if (e.path().extension() == ".q1c") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    constexpr long kIn = 2500;  // 10 s at 250 Hz
    for (const auto& name : names) {
        wfdb::Record rec;
        std::vector<wfdb::Annotation> ann;
        if (!wfdb::ReadRecord(qtdbDir / name, rec, error) || rec.signals.size() < 2 || rec.sampleRate != 250 ||
            !wfdb::ReadAnnotations(qtdbDir / (name + ".q1c"), ann, error))
            continue;
        // One beat per N mark: the brackets around it, the p before it, the
        // t after it (its onset is often not marked).
        std::vector<RefBeat> beats;  // in 250 Hz samples
        for (std::size_t i = 0; i < ann.size(); ++i) {
            if (ann[i].symbol != 'N') continue;
            RefBeat b;
            b.qrsPeak = ann[i].sample;
            if (i > 0 && ann[i - 1].symbol == '(') b.on1[1] = ann[i - 1].sample;
            if (i + 1 < ann.size() && ann[i + 1].symbol == ')') b.off1[1] = ann[i + 1].sample;
            if (i >= 4 && ann[i - 3].symbol == 'p' && ann[i - 4].symbol == '(' && ann[i - 2].symbol == ')')
                b.on1[0] = ann[i - 4].sample, b.off1[0] = ann[i - 2].sample;
            for (std::size_t j = i + 2; j + 1 < ann.size() && j < i + 5; ++j)
                if (ann[j].symbol == 't' && ann[j + 1].symbol == ')') {
                    b.off1[2] = ann[j + 1].sample;
                    b.on1[2] = j > 0 && ann[j - 1].symbol == '(' ? ann[j - 1].sample : b.off1[1];
                    break;
                }
            if (b.on1[1] < 0 || b.off1[1] < 0) continue;
            beats.push_back(b);
        }
        for (std::size_t first = 0; first < beats.size();) {
            const long start = std::max(0L, beats[first].qrsPeak - 250);
            if (start + kIn > rec.samplesPerSignal) break;
            Case c;
            c.id = name + "@" + std::to_string(start / 250) + "s";
            c.frames.assign(hes::kSamplesPerLead * hes::kLeads, 0);
            for (int i = 0; i < hes::kSamplesPerLead; ++i) {
                const long at = start + i / 2;
                for (int s = 0; s < 2; ++s) {
                    const wfdb::Signal& sig = rec.signals[std::size_t(s)];
                    const double a = sig.Microvolts(std::size_t(at));
                    const double b = at + 1 < rec.samplesPerSignal ? sig.Microvolts(std::size_t(at + 1)) : a;
                    const double uv = (i % 2) ? 0.5 * (a + b) : a;
                    const auto v = static_cast<int16_t>(std::clamp(std::lround(uv), -32768L, 32767L));
                    if (s == 0)
                        for (int k = 2; k < hes::kLeads; ++k) c.frames[std::size_t(i * hes::kLeads + k)] = v;
                    else
                        c.frames[std::size_t(i * hes::kLeads + 1)] = v;
                }
            }
            std::string age = rec.Comment("age");
            if (!age.empty() && std::isdigit(static_cast<unsigned char>(age[0]))) c.patient.ageYears = std::stoi(age);
            std::size_t next = first;
            // Beats wholly inside the window (their T end before its end).
            for (; next < beats.size() && beats[next].qrsPeak < start + kIn; ++next) {
                RefBeat b = beats[next];
                if (b.off1[2] >= start + kIn - 1) continue;
                auto to500 = [&](long v) { return v < 0 ? -1L : (v - start) * 2; };
                b.qrsPeak = to500(b.qrsPeak);
                for (int k = 0; k < 3; ++k) {
                    b.on1[k] = b.on2[k] = to500(b.on1[k]);
                    b.off1[k] = b.off2[k] = to500(b.off1[k]);
                    b.leadsWith[k] = b.on1[k] >= 0 ? 1 : 0;
                }
                c.hasP = c.hasP || b.leadsWith[0] > 0;
                c.beats.push_back(b);
            }
            if (next == first) break;
            if (c.beats.size() >= 3) cases.push_back(std::move(c));
            first = next;
        }
    }
    return cases;
}

}  // namespace ludb
