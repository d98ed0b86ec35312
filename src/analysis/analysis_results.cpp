#include "analysis/analysis_results.h"

#include "analysis/analysis_driver.h"
#include "analysis/engine_results.h"
#include "core/text.h"
#include "engine/measurement_vector.h"
#include "formats/global_values.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Values per lead in the engine's lead table, in the SCP-ECG section 10 order.
constexpr int kScpLeadValues = hes::vec::kLeadTableWords / kRecordLeads;
constexpr std::size_t kLineTextAt = 2;
constexpr std::size_t kLineTextRoom = hes::kTextLineBytes - kLineTextAt;

bool IsStatementKind(unsigned char kind)
{
    return std::strchr("BFHQRSTZ", kind) != nullptr && kind != 0;
}

std::string_view LineText(const unsigned char* line)
{
    const char* text = reinterpret_cast<const char*>(line + kLineTextAt);
    std::size_t n = 0;
    while (n < kLineTextRoom && text[n] != 0)
        ++n;
    return {text, n};
}

bool IsSentinel(int v)
{
    return v == kMeasNotComputed || v == kMeasRejected || v == kMeasNotPresent;
}

// A word of block b of the vector, 29999 when the block is absent or the word
// lies outside the vector.
int16_t BlockWord(const int16_t* vector, const EcgHesFile& hes, int block, int word)
{
    const int16_t* p = hes.sections[std::size_t(block - 1)].pMeas;
    if (p == nullptr || vector == nullptr || word < 0)
        return kMeasNotComputed;
    if ((p - vector) + word >= std::ptrdiff_t(hes::kMeasWords))
        return kMeasNotComputed;
    return p[word];
}

// Fiducials come in samples at 500 Hz; a sentinel is kept, not doubled.
int16_t SamplesToMs(int16_t v)
{
    return IsSentinel(v) ? v : int16_t(std::clamp(2 * int(v), -32768, 32767));
}

int16_t FoldAxis(int16_t axis)
{
    return (axis > 180 && !IsSentinel(axis)) ? int16_t(axis - 360) : axis;
}

} // namespace

int SetAnalysisText(const unsigned char* textResult, ecg_scp_data* rec)
{
    if (rec == nullptr || textResult == nullptr)
        return 1;
    std::vector<hes::StatementLine> lines;
    for (int i = 0; i < hes::kTextLines; ++i) {
        const unsigned char* line = textResult + std::size_t(i) * hes::kTextLineBytes;
        if (IsStatementKind(line[0]))
            lines.push_back({char(line[0]), std::string(LineText(line)), {}});
    }
    TakeStatements(lines, rec->diagnosis);
    return 1;
}

int SetMeasurementTable(const int16_t* v, EcgHesFile* hes, ecg_scp_data* rec)
{
    if (hes == nullptr || rec == nullptr)
        return 1;
    for (int b = 1; b <= hes::kBlockCount; ++b) {
        hes_section_data& s = hes->sections[std::size_t(b - 1)];
        s.nID = b;
        const int pos = v != nullptr ? v[hes::kDirectoryAt + b] : 0;
        s.pMeas = (pos > hes::kDirectoryAt + hes::kBlockCount && pos < int(hes::kMeasWords)) ? const_cast<int16_t*>(v + pos)
                                                                                             : nullptr;
    }
    namespace vec = hes::vec;
    auto word = [&](int block, int w) { return BlockWord(v, *hes, block, w); };

    section7& g = rec->globalMeas;
    const int16_t rr = word(vec::kBlockGlobal, vec::kGlRR);
    // 0 is what the tables read as "no rate"; a sentinel would show as 2/min.
    g.nRR = uint16_t(rr > 0 && !IsSentinel(rr) ? rr : 0);
    g.nPP = 0;
    g.nQrsTypes = 1;
    qrsMeasurement q;
    q.nPOn = SamplesToMs(word(vec::kBlockFiducials, vec::kFiPOn));
    q.nPOff = SamplesToMs(word(vec::kBlockFiducials, vec::kFiPOff));
    q.nQRSOn = SamplesToMs(word(vec::kBlockFiducials, vec::kFiQrsOn));
    q.nQRSOff = SamplesToMs(word(vec::kBlockFiducials, vec::kFiQrsOff));
    q.nTOff = SamplesToMs(word(vec::kBlockFiducials, vec::kFiTOff));
    q.nPDur = word(vec::kBlockFiducials, vec::kFiPDur);
    q.nPR = word(vec::kBlockFiducials, vec::kFiPR);
    q.nQT = word(vec::kBlockFiducials, vec::kFiQT);
    q.nQRSDur = word(vec::kBlockFiducials, vec::kFiQrsDur);
    q.nPAxis = FoldAxis(word(vec::kBlockAxes, vec::kAxP));
    q.nQRSAxis = FoldAxis(word(vec::kBlockAxes, vec::kAxQrs));
    q.nTAxis = FoldAxis(word(vec::kBlockAxes, vec::kAxT));
    g.qrsList.assign(1, q);
    g.nQTc = word(vec::kBlockGlobal, vec::kGlQTc);
    // The rate and QTr every output shows come from RR and QT, so that an
    // analysis read back from the file (section 7 holds no QTr) reads the same.
    const GlobalValues shown = ReadGlobalValues(*rec);
    g.nQTr = int16_t(shown.qtr >= 0 ? shown.qtr : kMeasNotComputed);
    g.nVentRate = int16_t(shown.heartRate >= 0 ? shown.heartRate : kMeasNotComputed);
    g.nAtrialRate = word(vec::kBlockGlobal, vec::kGlAtrialRate);

    FillLeadTable(*rec, [&](int l, int16_t* values) {
        // The 31 values of the SCP-ECG order first, so a file written from the
        // record carries all of them; the values below are the same ones.
        for (int k = 0; k < kScpLeadValues; ++k)
            values[k] = word(vec::kBlockLeadTable, l * kScpLeadValues + k);
        values[4] = word(vec::kBlockQrs, vec::kQrQDur + l);
        values[5] = word(vec::kBlockQrs, vec::kQrRDur + l);
        values[6] = word(vec::kBlockQrs, vec::kQrSDur + l);
        values[9] = word(vec::kBlockQrs, vec::kQrQAmp + l);
        values[10] = word(vec::kBlockQrs, vec::kQrRAmp + l);
        values[11] = word(vec::kBlockQrs, vec::kQrSAmp + l);
        values[50] = word(vec::kBlockQrs, vec::kQrIntegral + l);
        values[28] = word(vec::kBlockSt, vec::kStJ80 + l);
        values[17] = word(vec::kBlockT, vec::kTPlus + l);
        values[18] = word(vec::kBlockT, vec::kTMinus + l);
        values[51] = word(vec::kBlockT, vec::kTIntegral + l);
        values[15] = word(vec::kBlockP, vec::kPPlus + l);
        values[16] = word(vec::kBlockP, vec::kPMinus + l);
        values[52] = word(vec::kBlockP, vec::kPIntegral + l);
    });
    return 1;
}

int SetRepresentativeData(const unsigned char* representative, EcgHesFile* hes, ecg_scp_data* rec,
                          reference_beats& beats, REPINFO* info)
{
    if (hes == nullptr || rec == nullptr || representative == nullptr)
        return 1;
    REPINFO repInfo;
    std::memcpy(repInfo.bytes.data(), representative, hes::kRepInfoBytes);
    if (info != nullptr)
        *info = repInfo;

    // The output holds room for 24 003 samples after the description: at most
    // 2 000 per beat for twelve beats.
    constexpr int kMaxPerLead = int((hes::kRepCycleBytes - hes::kRepSamplesAt) / 2 / hes::kRepLeads);
    const int perLead = std::clamp(int(repInfo.SamplesPerLead()), 0, kMaxPerLead);
    hes->pRefBeats.assign(std::max<std::size_t>(hes->pRefBeats.size(), 24000), 0);
    std::fill(hes->pRefBeats.begin(), hes->pRefBeats.end(), int16_t{0});
    const unsigned char* s = representative + hes::kRepSamplesAt;
    for (int f = 0; f < perLead; ++f)
        for (int j = 0; j < hes::kRepLeads; ++j) {
            const std::size_t at = (std::size_t(f) * hes::kRepLeads + std::size_t(j)) * 2;
            hes->pRefBeats[std::size_t(j) * std::size_t(perLead) + std::size_t(f)] = int16_t(s[at] | (s[at + 1] << 8));
        }

    rec->nRefAVM = uint16_t(repInfo.Avm());
    rec->nRefSampleTime = uint16_t(repInfo.SampleInterval());
    rec->nRefSamplesPerLead = perLead;
    rec->nRefSampleRate = rec->nRefSampleTime > 0 ? 1000000 / rec->nRefSampleTime : 0;

    // The leads point into the examination's block, lead after lead.
    std::fill(beats.block.begin(), beats.block.end(), int16_t{0});
    std::copy(hes->pRefBeats.begin(), hes->pRefBeats.begin() + std::ptrdiff_t(perLead) * hes::kRepLeads,
              beats.block.begin());
    PointAtBeats(*rec, beats, [&repInfo](int j) { return int(repInfo.LeadCode(j)); }, perLead);
    return 1;
}

std::string AnalysisStatementAcronym(const unsigned char* textResult, int nLine)
{
    if (textResult == nullptr || nLine < 0 || nLine >= hes::kTextLines)
        return {};
    const unsigned char* line = textResult + std::size_t(nLine) * hes::kTextLineBytes;
    const std::size_t end = kLineTextAt + LineText(line).size() + 1;
    std::string acronym;
    for (std::size_t i = end; i < std::size_t(hes::kTextLineBytes) && line[i] != 0; ++i)
        acronym += char(line[i]);
    return acronym;
}
