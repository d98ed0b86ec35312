#include "analysis/engine_results.h"

#include "core/text.h"
#include "formats/global_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

using hes::EngineAnalysis;

int16_t Clamp16(double v) { return int16_t(std::clamp<double>(double(std::lround(v)), -32768, 32767)); }
int16_t OrNotComputed(int v) { return v == -1 ? kMeasNotComputed : Clamp16(v); }

bool IsSentinel(int v) { return v == kMeasNotComputed || v == kMeasRejected || v == kMeasNotPresent; }

// Fiducials are counted in samples at 500 Hz.
int16_t SamplesToMs(int16_t v) { return IsSentinel(v) ? v : int16_t(std::clamp(2 * int(v), -32768, 32767)); }

int16_t FoldAxis(int16_t axis) { return (axis > 180 && !IsSentinel(axis)) ? int16_t(axis - 360) : axis; }

bool Measured(const EngineAnalysis& a) { return a.qrsOn >= 0 && a.qrsOff > a.qrsOn; }

void TakeGlobalValues(const EngineAnalysis& a, ecg_scp_data& rec)
{
    section7& g = rec.globalMeas;
    // 0 is what the tables read as "no rate".
    const int16_t rr = a.rrMean > 0 ? Clamp16(a.rrMean) : kMeasNotComputed;
    g.nRR = uint16_t(rr > 0 && !IsSentinel(rr) ? rr : 0);
    g.nPP = 0;
    g.nQrsTypes = 1;
    qrsMeasurement q;
    if (Measured(a)) {
        // A missing wave is one of no length: no P gives P on = P off = QRS
        // onset, no T end gives T off = QRS offset; its interval is not
        // computed, never 0.
        q.nPOn = SamplesToMs(Clamp16(a.pPresent ? a.pOn : a.qrsOn));
        q.nPOff = SamplesToMs(Clamp16(a.pPresent ? a.pOff : a.qrsOn));
        q.nQRSOn = SamplesToMs(Clamp16(a.qrsOn));
        q.nQRSOff = SamplesToMs(Clamp16(a.qrsOff));
        q.nTOff = SamplesToMs(Clamp16(a.tOff > a.qrsOff ? a.tOff : a.qrsOff));
        q.nPDur = a.pPresent ? Clamp16(a.pDur) : kMeasNotComputed;
        q.nPR = a.pPresent ? Clamp16(a.pr) : kMeasNotComputed;
        q.nQT = a.qt > 0 ? Clamp16(a.qt) : kMeasNotComputed;
        q.nQRSDur = Clamp16(a.qrsDur);
    } else {
        q.nPOn = q.nPOff = q.nQRSOn = q.nQRSOff = q.nTOff = 0;
        q.nPDur = q.nPR = q.nQT = q.nQRSDur = 0;
    }
    q.nPAxis = FoldAxis(Clamp16(a.pAxis));
    q.nQRSAxis = FoldAxis(Clamp16(a.qrsAxis));
    q.nTAxis = FoldAxis(Clamp16(a.tAxis));
    g.qrsList.assign(1, q);
    g.nQTc = OrNotComputed(a.qtcBazett);
    // The rate and QTr every output shows come from RR and QT, so that an
    // analysis read back from the file (section 7 holds no QTr) reads the same.
    const GlobalValues shown = ReadGlobalValues(rec);
    g.nQTr = int16_t(shown.qtr >= 0 ? shown.qtr : kMeasNotComputed);
    g.nVentRate = int16_t(shown.heartRate >= 0 ? shown.heartRate : kMeasNotComputed);
    g.nAtrialRate = a.atrialRate > 0 ? Clamp16(a.atrialRate) : kMeasNotComputed;
}

void TakeLeadValues(const EngineAnalysis& a, ecg_scp_data& rec)
{
    constexpr int kIntegralQrs = 50, kIntegralT = 51, kIntegralP = 52;
    const bool measured = Measured(a);
    FillLeadTable(rec, [&](int l, int16_t* values) {
        // The 31 values of the SCP-ECG order first (the table's Q, R, S, ST
        // and wave values are among them), then the three integrals.
        const auto& m = a.lead[std::size_t(l)];
        for (int k = 0; k < hes::kLeadValueCount; ++k)
            values[k] = measured ? Clamp16(m[std::size_t(k)]) : kMeasNotPresent;
        values[kIntegralQrs] = measured ? Clamp16(a.qrsIntegral[std::size_t(l)]) : kMeasNotPresent;
        values[kIntegralT] = measured ? Clamp16(a.tIntegral[std::size_t(l)]) : kMeasNotPresent;
        values[kIntegralP] = measured ? Clamp16(a.pIntegral[std::size_t(l)]) : kMeasNotPresent;
    });
}

void TakeBeats(const EngineAnalysis& a, ecg_scp_data& rec, reference_beats& beats, EcgHesFile* hesFile)
{
    constexpr int perLead = hes::kRepSamples;
    const bool present = a.rep[0].size() == std::size_t(perLead);
    std::fill(beats.block.begin(), beats.block.end(), int16_t{0});
    for (int j = 0; j < hes::kRepLeads && present; ++j) {
        const std::vector<double>& beat = a.rep[std::size_t(j)];
        const std::size_t n = std::min<std::size_t>(beat.size(), perLead);
        for (std::size_t f = 0; f < n; ++f)
            beats.block[std::size_t(j) * perLead + f] = Clamp16(beat[f]);
    }
    if (hesFile != nullptr) {
        hesFile->pRefBeats.assign(std::max<std::size_t>(hesFile->pRefBeats.size(), 24000), 0);
        std::fill(hesFile->pRefBeats.begin(), hesFile->pRefBeats.end(), int16_t{0});
        std::copy_n(beats.block.begin(), std::ptrdiff_t(perLead) * hes::kRepLeads, hesFile->pRefBeats.begin());
    }

    rec.nRefAVM = 1000;  // one count is one µV
    rec.nRefSampleTime = uint16_t(1000000 / hes::kSampleRate);
    rec.nRefSamplesPerLead = perLead;
    rec.nRefSampleRate = 1000000 / rec.nRefSampleTime;

    PointAtBeats(rec, beats, [](int j) { return int(hes::kDisplayLeadCodes[std::size_t(j)]); }, perLead);
}

} // namespace

void PointAtBeats(ecg_scp_data& rec, reference_beats& beats, const std::function<int(int)>& codeOfBeat, int perLead)
{
    beats.group.nLeads = kRecordLeads;
    rec.pRefBeats = &beats.group;
    for (int j = 0; j < hes::kRepLeads; ++j) {
        const int code = codeOfBeat(j);
        const int slot = std::max(LeadSlotFromCode(code), 0);
        sig_single_lead* lead = beats.group.pLeads[std::size_t(slot)];
        lead->nLeadID = uint8_t(code);
        std::memset(lead->szName, 0, sizeof lead->szName);
        const std::string_view name = LeadNameFromCode(code);
        if (!name.empty())
            std::memcpy(lead->szName, name.data(), std::min(name.size(), sizeof lead->szName - 1));
        lead->Borrow(beats.block.data() + std::size_t(j) * std::size_t(perLead), perLead);
    }
}

void FillLeadTable(ecg_scp_data& rec, const std::function<void(int, int16_t*)>& fill)
{
    lead_measurement_table& m = rec.leadMeas;
    m.fields.clear();
    m.fields.reserve(kRecordLeads);
    for (int l = 0; l < kRecordLeads; ++l) {
        measurement_field f(-l);
        std::fill(std::begin(f.values), std::end(f.values), int16_t{0});
        f.nMeasLen = kMeasMaxBytes;
        fill(l, f.values);
        // A value the engine did not measure stays "not present", never a 0
        // that would read as a measurement.
        for (int16_t& x : f.values)
            if (IsSentinel(x))
                x = kMeasNotPresent;
        m.fields.push_back(f);
    }
    m.nLeads = kRecordLeads;
}

void StampStatements(textual_diagnostic& d)
{
    ARBaseDate date;
    ARBaseTime time;
    ConvertDate1(date);
    ConvertTime1(time);
    d.nYear = uint16_t(date.year);
    d.nMonth = uint8_t(date.month);
    d.nDay = uint8_t(date.day);
    d.nHour = uint8_t(time.hour);
    d.nMinute = uint8_t(time.minute);
    d.nSecond = uint8_t(time.second);
    d.nStatements = uint8_t(d.statements.size());
}

void TakeStatements(const std::vector<hes::StatementLine>& lines, textual_diagnostic& d)
{
    for (const hes::StatementLine& line : lines) {
        const std::string_view text = line.text;
        if (text.empty() || (line.kind == 'R' && text.rfind("---", 0) == 0))
            continue;
        statement_field f(text.size() + 4);
        f.SetText(text);
        f.nSeqNo = uint8_t(d.statements.size());
        d.statements.push_back(std::move(f));
    }
    StampStatements(d);
}

int TakeEngineAnalysis(const EngineRun& run, ecg_scp_data& rec, reference_beats& beats, EcgHesFile* pHesFile)
{
    TakeStatements(run.statements, rec.diagnosis);
    TakeGlobalValues(run.analysis, rec);
    TakeLeadValues(run.analysis, rec);
    TakeBeats(run.analysis, rec, beats, pHesFile);
    return 1;
}
