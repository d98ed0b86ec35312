// Scores the live heart rate's QRS detector: lead I of each LUDB record
// (500 Hz, in the live link's 0.5 µV units) looped four times through the
// same LiveHeartRate the live loop uses, against the cardiologists' beats;
// and the first signal of the QT database records (250 Hz, interpolated to
// 500 Hz) against their beat labels. Detections in the first ten seconds
// (the detector's learning phase) and within 300 ms of a loop seam are not
// scored. Records are split into a development half (odd LUDB numbers) and
// a held-out half (even numbers).
//
// The heart rate is also scored the way the program gets it: each record
// played by the simulator's source, framed, cut and stored by the live link.
//
//   qrs_accuracy [SHARED-DATA-DIR] [--records]

#include "core/globals.h"
#include "device/live_protocol.h"
#include "device/online_com.h"
#include "dsp/qrs_detector.h"
#include "live_source.h"
#include "ludb_reference.h"
#include "wfdb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kTolerance = 75;  // 150 ms at 500 Hz

struct Score {
    long tp = 0, fn = 0, fp = 0;
    std::vector<double> hrErrors;  // detector's median rate − reference rate, per record
    void Add(const Score& o) {
        tp += o.tp, fn += o.fn, fp += o.fp;
        hrErrors.insert(hrErrors.end(), o.hrErrors.begin(), o.hrErrors.end());
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs lead I (live units, 500 Hz) through the detector; gives the complexes
// (sample positions) and the instantaneous rates at each detection.
void Detect(const std::vector<int>& leadI, std::vector<long>& complexes, std::vector<std::pair<long, int>>& rates) {
    dsp::LiveHeartRate hr;
    hr.Reset();
    for (long i = 0; i < static_cast<long>(leadI.size()); ++i)
        if (hr.Step(leadI[i])) {
            complexes.push_back(i - hr.LastComplexAgo());
            rates.emplace_back(i, hr.Rate());
        }
}

// Matches reference beats to detections inside the scored spans [from, to).
Score Match(const std::vector<long>& ref, const std::vector<long>& det,
            const std::vector<std::pair<long, long>>& spans) {
    Score s;
    auto inside = [&](long x) {
        for (auto [a, b] : spans)
            if (x >= a && x < b) return true;
        return false;
    };
    std::vector<bool> used(det.size(), false);
    for (long r : ref) {
        if (!inside(r)) continue;
        long best = -1, bestDist = kTolerance + 1;
        for (std::size_t k = 0; k < det.size(); ++k)
            if (!used[k] && std::labs(det[k] - r) < bestDist) best = static_cast<long>(k), bestDist = std::labs(det[k] - r);
        if (best >= 0) used[best] = true, ++s.tp;
        else ++s.fn;
    }
    for (std::size_t k = 0; k < det.size(); ++k)
        if (!used[k] && inside(det[k])) {
            // A detection near a reference beat just outside the span is not a false one.
            bool nearOutside = false;
            for (long r : ref)
                if (!inside(r) && std::labs(det[k] - r) <= kTolerance) nearOutside = true;
            if (!nearOutside) ++s.fp;
        }
    return s;
}

double ReferenceRate(const std::vector<long>& beats, int rate) {
    std::vector<double> rr;
    for (std::size_t i = 1; i < beats.size(); ++i) rr.push_back(static_cast<double>(beats[i] - beats[i - 1]));
    return rr.empty() ? NAN : 60.0 * rate / Median(rr);
}

double DetectorRate(const std::vector<std::pair<long, int>>& rates, long from) {
    std::vector<double> v;
    for (auto [at, r] : rates)
        if (at >= from) v.push_back(r);
    return Median(v);
}

Score ScoreLudb(const ludb::Case& c) {
    constexpr int kLoops = 4, kLen = 5000, kSeam = 150;
    std::vector<int> leadI;
    std::vector<long> ref;
    std::vector<std::pair<long, long>> spans;
    std::vector<long> beats;
    for (const auto& b : c.beats) beats.push_back(b.qrsPeak);
    if (beats.size() < 2) return {};
    for (int loop = 0; loop < kLoops; ++loop) {
        for (int i = 0; i < kLen; ++i)
            leadI.push_back(std::clamp(2 * static_cast<int>(c.frames[static_cast<std::size_t>(i) * 8]), -32768, 32767));
        const long base = static_cast<long>(loop) * kLen;
        for (long b : beats) ref.push_back(base + b);
        // The annotated stretch of this copy, away from the seams; after learning.
        if (base >= 5000)
            spans.emplace_back(base + std::max<long>(kSeam, beats.front() - kTolerance),
                               base + std::min<long>(kLen - kSeam, beats.back() + kTolerance));
    }
    std::vector<long> det;
    std::vector<std::pair<long, int>> rates;
    Detect(leadI, det, rates);
    Score s = Match(ref, det, spans);
    const double want = ReferenceRate(beats, 500), got = DetectorRate(rates, 10000);
    if (!std::isnan(want) && !std::isnan(got)) s.hrErrors.push_back(got - want);
    return s;
}

Score ScoreQtdb(const std::filesystem::path& base) {
    wfdb::Record rec;
    std::vector<wfdb::Annotation> ann;
    std::string error;
    if (!wfdb::ReadRecord(base, rec, error) || !wfdb::ReadAnnotations(base.string() + ".atr", ann, error)) {
        std::fprintf(stderr, "%s: %s\n", base.c_str(), error.c_str());
        return {};
    }
    const wfdb::Signal& sig = rec.signals[0];
    const int up = 500 / rec.sampleRate;
    std::vector<int> lead;
    for (std::size_t i = 0; i + 1 < sig.samples.size(); ++i)
        for (int k = 0; k < up; ++k) {
            const double uv = sig.Microvolts(i) + (sig.Microvolts(i + 1) - sig.Microvolts(i)) * k / up;
            lead.push_back(std::clamp(static_cast<int>(std::lround(2 * uv)), -32768, 32767));
        }
    std::vector<long> ref;
    for (const auto& a : ann)
        if (std::strchr("NLRBAaJSVrFejnE/fQ?", a.symbol)) ref.push_back(a.sample * up);
    std::vector<long> det;
    std::vector<std::pair<long, int>> rates;
    Detect(lead, det, rates);
    Score s = Match(ref, det, {{10 * 500, static_cast<long>(lead.size()) - kTolerance}});
    std::vector<long> scored;
    for (long r : ref)
        if (r >= 10 * 500) scored.push_back(r);
    const double want = ReferenceRate(scored, 500), got = DetectorRate(rates, 10000);
    if (!std::isnan(want) && !std::isnan(got)) s.hrErrors.push_back(got - want);
    return s;
}

// The live path: the record played by the simulator's source (resampled,
// looped), framed as the recorder frames it, cut and stored by the live link,
// its heart rate read every half second as the display reads it.
double RateThroughLink(const std::filesystem::path& record) {
    std::string error;
    auto source = recsim::RecordSource::Open(record, error);
    if (!source) return NAN;
    online_sig_filters filters;
    device::LiveRing ring;
    device::COnlineCom link(&filters, &ring);
    link.BeginStream();
    std::vector<double> rates;
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < 40 * 500; ++i) {
        device::live::DataPacket p;
        p.number = static_cast<int>(i % device::live::kPacketNumbers);
        p.samples = source->Next();
        uint8_t decoded[device::live::kDataPacketSize], frame[64];
        device::live::EncodeDataPacket(p, decoded);
        const int n = device::live::BuildRecorderFrame(decoded, device::live::kDataPacketSize - 1, frame);
        bytes.insert(bytes.end(), frame, frame + n);
        if ((i + 1) % 250 == 0) {
            link.FeedBytes(bytes.data(), static_cast<int>(bytes.size()));
            bytes.clear();
            if (i >= 10 * 500 && link.HeartRate() > 0) rates.push_back(link.HeartRate());
        }
    }
    return Median(rates);
}

void Print(const char* name, const Score& s) {
    int within1 = 0, within5 = 0;
    std::vector<double> absErr;
    for (double e : s.hrErrors) {
        within1 += std::fabs(e) <= 1.0;
        within5 += std::fabs(e) <= 5.0;
        absErr.push_back(std::fabs(e));
    }
    if (s.tp + s.fn > 0)
        std::printf("%-26s beats %6ld  Se %6.2f %%  +P %6.2f %%  (FN %ld, FP %ld) ", name, s.tp + s.fn,
                    100.0 * s.tp / std::max(1L, s.tp + s.fn), 100.0 * s.tp / std::max(1L, s.tp + s.fp), s.fn, s.fp);
    else
        std::printf("%-26s ", name);
    std::printf(" HR |err| median %.1f/min, within 1/min %d of %zu, within 5/min %d\n", Median(absErr), within1,
                s.hrErrors.size(), within5);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path data = "../shared/data";
    bool perRecord = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--records") perRecord = true;
        else data = argv[i];
    }
    Score dev, held, qt, devLink, heldLink;
    for (const std::string& id : ludb::RecordIds(data / "ludb")) {
        ludb::Case c;
        std::string error;
        if (!ludb::LoadCase(data / "ludb", id, c, error)) {
            std::fprintf(stderr, "%s: %s\n", id.c_str(), error.c_str());
            continue;
        }
        const Score s = ScoreLudb(c);
        (std::stoi(id) % 2 ? dev : held).Add(s);
        std::vector<long> beats;
        for (const auto& b : c.beats) beats.push_back(b.qrsPeak);
        const double want = ReferenceRate(beats, 500), got = RateThroughLink(data / "ludb" / "data" / (id + ".hea"));
        if (!std::isnan(want) && !std::isnan(got)) (std::stoi(id) % 2 ? devLink : heldLink).hrErrors.push_back(got - want);
        if (perRecord) Print(("ludb " + id).c_str(), s);
    }
    for (const char* rec : {"sele0121", "sele0122", "sele0211", "sele0409"}) {
        const Score s = ScoreQtdb(data / "qtdb-subset" / rec);
        qt.Add(s);
        if (perRecord) Print(rec, s);
    }
    Print("LUDB development (odd)", dev);
    Print("LUDB held out (even)", held);
    Score all = dev;
    all.Add(held);
    Print("LUDB all", all);
    Print("QTDB subset (signal 0)", qt);
    std::printf("Through the simulator's source and the live link (heart rate only):\n");
    Print("LUDB development (odd)", devLink);
    Print("LUDB held out (even)", heldLink);
    return 0;
}
