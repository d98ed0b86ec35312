#include "live_source.h"

#include "formats/ecg_record.h"
#include "formats/scp_reader.h"
#include "formats/signal_helpers.h"
#include "formats/wfdb.h"

#include <algorithm>
#include <cmath>

namespace recsim {
namespace {

struct Wave {
    double atMs, widthMs;
    std::array<double, 8> uv;  // I, II, V1..V6
};
// Relative to the R peak.
const Wave kWaves[] = {
    {-160, 22, {80, 130, 60, 70, 70, 70, 60, 50}},               // P
    {-22, 7, {-60, -80, 0, 0, 0, -50, -90, -80}},                // Q
    {0, 9, {900, 1200, 300, 700, 1000, 1500, 1500, 1200}},       // R
    {24, 8, {-150, -250, -1100, -1400, -900, -500, -250, -150}}, // S
    {260, 45, {250, 350, -60, 400, 450, 400, 350, 250}},         // T
};

int16_t ToLiveUnits(double microvolts) {
    return static_cast<int16_t>(std::clamp<long>(std::lround(2 * microvolts), -32768, 32767));
}

}  // namespace

SyntheticEcg::SyntheticEcg(double rateBpm, double gain)
    : m_rateBpm(rateBpm), m_gain(gain), m_period(kLiveRate * 60.0 / rateBpm) {}

LiveSample SyntheticEcg::At(int64_t index) const {
    const double t = static_cast<double>(index);
    const double beat = std::floor((t - 0.3 * kLiveRate) / m_period);
    std::array<double, 8> uv{};
    for (double k = beat - 1; k <= beat + 1; ++k) {
        const double rPeak = 0.3 * kLiveRate + k * m_period;
        for (const Wave& w : kWaves) {
            const double x = (t - rPeak) * 1000.0 / kLiveRate - w.atMs;
            if (std::fabs(x) > 5 * w.widthMs) continue;
            const double g = std::exp(-0.5 * x * x / (w.widthMs * w.widthMs));
            for (int l = 0; l < 8; ++l) uv[l] += w.uv[l] * g;
        }
    }
    LiveSample s;
    for (int l = 0; l < 8; ++l) s[l] = ToLiveUnits(m_gain * uv[l]);
    return s;
}

std::unique_ptr<RecordSource> RecordSource::Open(const std::filesystem::path& file, std::string& error) {
    sig_lead_group group;
    ExamData exam;
    ecg_scp_data rec;
    WfdbRecord wfdb;
    std::unique_ptr<CEcgScpData> reader;
    if (IsWfdbRecordPath(file)) {
        if (!ReadWfdbRecord(file, wfdb, error) || !WfdbToLeadGroup(wfdb, group, exam, rec, error)) return nullptr;
    } else {
        group.CreateLeads(kRecordLeads, kDecodeBufferSamples);
        reader = std::make_unique<CEcgScpData>(&group);
        if (!reader->ReadScpFile(file, &exam, &rec)) {
            error = "cannot be read as an examination (" + reader->LastRead().error + ")";
            return nullptr;
        }
    }
    const int rate = exam.nSamplingRate > 0 ? exam.nSamplingRate : 500;
    const int32_t n = exam.nSamples;
    if (n <= 1 || !group.pLeads[0] || !group.pLeads[1]) {
        error = "the record holds no leads I and II";
        return nullptr;
    }
    auto source = std::unique_ptr<RecordSource>(new RecordSource);
    const int64_t out = static_cast<int64_t>(n - 1) * kLiveRate / rate;
    source->m_frames.resize(static_cast<std::size_t>(out));
    const double nvPerUnit = exam.nAmplitudeUnit > 0 ? exam.nAmplitudeUnit : 1000;
    for (int l = 0; l < 8; ++l) {
        const sig_single_lead* lead = group.pLeads[l];
        for (int64_t i = 0; i < out; ++i) {
            double v = 0;
            if (lead && lead->pSamples && lead->nLen > 1) {
                const double at = static_cast<double>(i) * rate / kLiveRate;
                const auto j = std::min<int64_t>(static_cast<int64_t>(at), lead->nLen - 2);
                const double f = at - static_cast<double>(j);
                v = lead->pSamples[j] * (1 - f) + lead->pSamples[j + 1] * f;
            }
            source->m_frames[static_cast<std::size_t>(i)][l] = ToLiveUnits(v * nvPerUnit / 1000.0);
        }
    }
    return source;
}

LiveSample RecordSource::Next() {
    const LiveSample s = m_frames[m_next];
    if (++m_next == m_frames.size()) m_next = 0;
    return s;
}

std::unique_ptr<LiveSource> OpenSource(const std::string& name, std::string& error) {
    if (name.rfind("synthetic", 0) == 0) {
        double bpm = 72;
        if (name.size() > 10 && name[9] == ':') bpm = std::atof(name.c_str() + 10);
        if (!(bpm >= 20 && bpm <= 300)) {
            error = "the synthetic rate must be 20 to 300 per minute";
            return nullptr;
        }
        return std::make_unique<SyntheticEcg>(bpm);
    }
    return RecordSource::Open(name, error);
}

}  // namespace recsim
