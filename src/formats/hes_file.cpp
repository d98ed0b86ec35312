#include "formats/hes_file.h"

#include "core/age.h"
#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/signal_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>


namespace {

// Zero-padded decimal digits, most significant first.
void Digits(uint8_t* at, int width, int value)
{
    value = std::max(value, 0);
    for (int i = width - 1; i >= 0; --i) {
        at[i] = uint8_t('0' + value % 10);
        value /= 10;
    }
}

int ReadDigits(const uint8_t* at, int width)
{
    int v = 0;
    for (int i = 0; i < width; ++i) {
        if (at[i] < '0' || at[i] > '9')
            return -1;
        v = v * 10 + (at[i] - '0');
    }
    return v;
}

void Put16(uint8_t* at, int v)
{
    at[0] = uint8_t(v & 0xFF);
    at[1] = uint8_t((v >> 8) & 0xFF);
}
int16_t Get16(const uint8_t* at) { return int16_t(at[0] | (at[1] << 8)); }

// Text of at most room-1 bytes and a NUL, only when not empty.
void PutText(uint8_t* at, std::size_t room, const char* text)
{
    const std::size_t n = strnlen(text, room - 1);
    if (n > 0)
        std::memcpy(at, text, n);
}

void GetText(char* dest, std::size_t cap, const uint8_t* at, std::size_t room)
{
    std::memset(dest, 0, cap);
    std::size_t n = 0;
    while (n < room && n < cap - 1 && at[n] != 0)
        ++n;
    std::memcpy(dest, at, n);
}

} // namespace

EcgHesFile::EcgHesFile() : pHesHeader(2048, 0), pRefBeats(24000, 0)
{
    for (int i = 0; i < 20; ++i)
        sections[std::size_t(i)].nID = i + 1;
}

int EcgHesFile::SetHesHeader(const PatientData* p, uint8_t* h, int nAllInfo, const ExamData* e,
                             const ecg_scp_data* rec) const
{
    if (h == nullptr)
        return 0;
    static const ExamData kNoExam;
    static const ecg_scp_data kNoRecord;
    if (e == nullptr)
        e = &kNoExam;
    if (rec == nullptr)
        rec = &kNoRecord;
    std::memset(h, 0, kHesHeaderBytes);
    // The file cannot say its code page: its texts are in the installation
    // language's, the one every reader of a HES file assumes.
    const int lang = g_nLanguage.load();
    PutText(h + 0, 40, RecordTextIn(*rec, rec->szPatientID, lang).c_str());
    Digits(h + 40, 2, e->examDate.day);
    Digits(h + 42, 2, e->examDate.month);
    Digits(h + 44, 4, e->examDate.year);
    Digits(h + 48, 2, e->examTime.hour > 24 ? 0 : e->examTime.hour);
    Digits(h + 50, 2, e->examTime.minute >= 60 ? 0 : e->examTime.minute);
    Digits(h + 52, 2, e->examTime.second >= 60 ? 0 : e->examTime.second);

    int by = rec->BirthYear(), bm = rec->birthDate[2], bd = rec->birthDate[3];
    if (p != nullptr && p->nPatientID > 0) {
        by = p->bornDate.year;
        bm = p->bornDate.month;
        bd = p->bornDate.day;
    }
    ARBaseDate today;
    ConvertDate1(today);
    // The engine's age criteria apply to the age at the acquisition; a birth
    // date after it counts as unknown.
    ARBaseDate born{by, int8_t(bm >= 1 && bm <= 12 ? bm : 1), int8_t(bd)};
    if (!IsCalendarDate(born))
        born.day = 1;
    int age = by > 1880 ? AgeAt(born, e->examDate) : -1;
    if (age < 0) {
        age = 35;
        by = today.year - 35;
        bm = 1;
        bd = 1;
    }
    Digits(h + 56, 2, bd);
    Digits(h + 58, 2, bm);
    Digits(h + 60, 4, by);
    PutText(h + 66, 30, RecordTextIn(*rec, rec->szLastName, lang).c_str());
    std::memcpy(h + 96, rec->weight, 3);
    std::memcpy(h + 99, rec->height, 3);
    char ageText[8];
    std::snprintf(ageText, sizeof ageText, "%3d", std::min(age, 999));
    std::memcpy(h + 102, ageText, 3);
    h[105] = rec->nSex == 2 ? 'F' : 'M';
    PutText(h + 106, 30, RecordTextIn(*rec, rec->szFirstName, lang).c_str());
    if (rec->globalMeas.nSpikes > 0 || !rec->globalMeas.spikeList.empty()) {
        h[138] = 'P';
        h[139] = '?';
    } else {
        h[138] = 'p';
    }
    std::memcpy(h + 140, "R00", 3);
    std::memcpy(h + 152, "11", 2);
    h[159] = '1';
    if (nAllInfo == 1 && p != nullptr && p->nPatientID > 0) {
        struct Field {
            int at, room;
            std::u16string_view text;
        } fields[] = {
            {740, 20, BufferText(p->szStreet)},      {760, 5, BufferText(p->szHouseNumber)},
            {765, 20, BufferText(p->szCity)},        {785, 12, BufferText(p->szPostalCode)},
            {797, 12, BufferText(p->szCountry)},     {809, 15, BufferText(p->szPhoneNumber)},
            {824, 20, BufferText(p->szInsuranceNumber)},
        };
        for (const Field& f : fields)
            PutText(h + f.at, std::size_t(f.room), ConvertToChar(f.text, lang).c_str());
    }
    std::memcpy(h + 894, kHesMark, 6);
    h[900] = kHesLeads;
    for (int i = 0; i < kHesLeads; ++i)
        h[902 + i] = uint8_t(i + 1);
    Put16(h + 992, e->nAmplitudeUnit);
    Put16(h + 994, e->nAmplitudeUnit);
    Put16(h + 1002, kHesAnalysisFrames);
    Put16(h + 1006, 500);
    Put16(h + 1008, e->nHighPassFilter);
    Put16(h + 1010, e->nLowPassFilter);
    Put16(h + 1012, e->nMainsFilter == 50 ? 2 : e->nMainsFilter == 60 ? 1 : 0);
    return 1;
}

int EcgHesFile::BuildAnalysisInput(const sig_lead_group* leads, const PatientData* p, const ExamData* e,
                                   int nAnaTimePos, const ecg_scp_data* rec, std::vector<uint8_t>& header,
                                   std::vector<int16_t>& frames) const
{
    if (e == nullptr)
        return 0;
    header.assign(kHesHeaderBytes, 0);
    SetHesHeader(p, header.data(), 0, e, rec);

    const double s = e->nAmplitudeUnit / 1000.0;
    const int rate = e->nSamplingRate;
    const double d = rate / 500.0;
    double pos = nAnaTimePos > 0 ? double(nAnaTimePos) * rate / 1000.0 : 0.0;
    auto sample = [&](int slot, int64_t i) -> double {
        const sig_single_lead* l = leads ? leads->pLeads[std::size_t(slot)] : nullptr;
        if (l == nullptr || l->pSamples == nullptr || i < 0)
            return 0;
        const int64_t end = std::min<int64_t>(l->nLen, e->nSamples > 0 ? e->nSamples : l->nLen);
        return i < end ? l->pSamples[i] : 0;
    };
    frames.assign(std::size_t(kHesAnalysisFrames) * kHesLeads, 0);
    const int64_t whole = int64_t(std::floor(d));
    for (int f = 0; f < kHesAnalysisFrames; ++f, pos += d) {
        const int64_t first = int64_t(std::floor(pos));
        for (int slot = 0; slot < kHesLeads; ++slot) {
            double v;
            if (whole >= 1) {
                // The mean of the source samples that make one output sample.
                double sum = 0;
                for (int64_t k = 0; k < whole; ++k)
                    sum += sample(slot, first + k);
                v = sum / double(whole);
            } else {
                // A source slower than 500 Hz is interpolated, not zeroed.
                const double frac = pos - double(first);
                v = sample(slot, first) * (1 - frac) + sample(slot, first + 1) * frac;
            }
            frames[std::size_t(f) * kHesLeads + std::size_t(slot)] = SaturateToI16(int32_t(v * s));
        }
    }
    return 1;
}

int EcgHesFile::ConvertScpFileToHes(const sig_lead_group* leads, const PatientData* p, const ExamData* e,
                                    int nAnaTimePos, const ecg_scp_data* rec) const
{
    std::ofstream out(szAnaInputFile, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> header;
    std::vector<int16_t> frames;
    if (!out || BuildAnalysisInput(leads, p, e, nAnaTimePos, rec, header, frames) != 1)
        return 0;
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<uint8_t> bytes(frames.size() * 2);
    for (std::size_t i = 0; i < frames.size(); ++i)
        Put16(&bytes[2 * i], frames[i]);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return out ? 1 : 0;
}

CLongMData::CLongMData(int nCapacity) : m_capacity(std::max(nCapacity, 1))
{
    leadGroup.CreateLeads(kRecordLeads, m_capacity);
    SetLeadNames(&leadGroup);
}

void CLongMData::CloseHesFile()
{
    if (m_file.is_open())
        m_file.close();
    m_frames = 0;
    m_windowSamples = 0;
}

int CLongMData::OpenHesFile(const std::filesystem::path& path, ExamData* e, ecg_scp_data* rec,
                            const online_sig_filters* /*pFilters*/)
{
    CloseHesFile();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size < uint64_t(kHesHeaderBytes))
        return 0;
    m_file.open(path, std::ios::binary);
    uint8_t h[kHesHeaderBytes];
    if (!m_file || !m_file.read(reinterpret_cast<char*>(h), sizeof h)) {
        CloseHesFile();
        return 0;
    }
    // Files of other programs may lack our mark, but not eight leads.
    const bool marked = std::memcmp(h + 894, kHesMark, 6) == 0;
    if (!marked && h[900] != kHesLeads) {
        CloseHesFile();
        return 0;
    }
    const int64_t stored = int64_t((size - kHesHeaderBytes) / kHesFrameBytes);
    const int32_t counted = int32_t(uint32_t(h[1002]) | (uint32_t(h[1003]) << 8) | (uint32_t(h[1004]) << 16) |
                                    (uint32_t(h[1005]) << 24));
    // The frame count of a closed recording, unless the file holds fewer
    // (or a recording still being written says 0).
    m_frames = counted > 0 && counted <= stored ? counted : stored;
    const int rate = Get16(h + 1006);
    m_rate = rate > 0 && rate <= 20000 ? rate : 500;
    const int avm = Get16(h + 992);
    if (e) {
        e->nAmplitudeUnit = avm >= 20 ? avm : 1000;
        e->nSamplingRate = m_rate;
        e->nSampleInterval = 1000000 / m_rate;
        e->nSamples = int32_t(std::min<int64_t>(m_frames, INT32_MAX));
        e->nExamLength = int32_t(std::min<int64_t>(m_frames * 1000 / m_rate, INT32_MAX));
        e->nLongExam = 1;
        const int day = ReadDigits(h + 40, 2), month = ReadDigits(h + 42, 2), year = ReadDigits(h + 44, 4);
        if (day >= 0 && month >= 0 && year >= 0)
            e->examDate = {year, int8_t(month), int8_t(day)};
        const int hh = ReadDigits(h + 48, 2), mm = ReadDigits(h + 50, 2), ss = ReadDigits(h + 52, 2);
        if (hh >= 0 && mm >= 0 && ss >= 0)
            e->examTime = {int8_t(hh), int8_t(mm), int8_t(ss)};
        e->nHighPassFilter = uint16_t(Get16(h + 1008));
        e->nLowPassFilter = uint16_t(Get16(h + 1010));
        const int mains = Get16(h + 1012);
        e->nMainsFilter = mains == 2 ? 50 : mains == 1 ? 60 : 0;
    }
    if (rec) {
        GetText(rec->szPatientID, sizeof rec->szPatientID, h + 0, 40);
        GetText(rec->szLastName, sizeof rec->szLastName, h + 66, 30);
        GetText(rec->szFirstName, sizeof rec->szFirstName, h + 106, 30);
        std::memcpy(rec->weight, h + 96, 3);
        std::memcpy(rec->height, h + 99, 3);
        rec->nSex = h[105] == 'F' ? 2 : h[105] == 'M' ? 1 : 0;
        const int bd = ReadDigits(h + 56, 2), bm = ReadDigits(h + 58, 2), by = ReadDigits(h + 60, 4);
        std::memset(rec->birthDate, 0, sizeof rec->birthDate);
        if (bd >= 0 && bm >= 0 && by >= 0) {
            rec->birthDate[0] = uint8_t(by & 0xFF);
            rec->birthDate[1] = uint8_t(by >> 8);
            rec->birthDate[2] = uint8_t(bm);
            rec->birthDate[3] = uint8_t(bd);
        }
    }
    return 1;
}

int CLongMData::SetScreenData(int nStart, int nLength, ExamData* e, const online_sig_filters* pFilters)
{
    if (!m_file.is_open() || m_frames <= 0 || nLength <= 0)
        return 0;
    const int64_t first = std::clamp<int64_t>(int64_t(std::max(nStart, 0)) * m_rate / 1000, 0, m_frames);
    int64_t count = std::min<int64_t>(int64_t(nLength) * m_rate / 1000, m_frames - first);
    count = std::min<int64_t>(count, m_capacity);
    if (count <= 0)
        return 0;
    static const online_sig_filters kOff{0, 0, 0};
    const DisplayFilter filter(pFilters ? *pFilters : kOff, m_rate);
    const int64_t margin = filter.Active() ? filter.FilterMargin() : 0;
    const int64_t from = std::max<int64_t>(first - margin, 0);
    const int64_t to = std::min<int64_t>(first + count + margin, m_frames);
    const std::size_t frames = std::size_t(to - from);
    m_raw.resize(frames * kHesFrameBytes);
    m_file.clear();
    m_file.seekg(std::streamoff(kHesHeaderBytes + from * kHesFrameBytes));
    if (!m_file.read(reinterpret_cast<char*>(m_raw.data()), std::streamsize(m_raw.size())))
        return 0;
    const std::size_t wantFrom = std::size_t(first - from);
    for (int k = 0; k < kHesLeads; ++k) {
        auto& w = m_work[std::size_t(k)];
        w.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            w[i] = Get16(&m_raw[i * kHesFrameBytes + std::size_t(k) * 2]);
        if (filter.Active())
            filter.Apply(w, wantFrom, std::size_t(count));
        int16_t* dst = leadGroup.pLeads[std::size_t(k)]->pSamples;
        for (int64_t i = 0; i < count; ++i)
            dst[i] = SaturateToI16(int32_t(std::lround(w[wantFrom + std::size_t(i)])));
    }
    leadGroup.nLeads = kHesLeads;
    CountRestLeads(&leadGroup, int(count), 0);
    SetLeadNames(&leadGroup);
    m_windowSamples = int32_t(count);
    if (e)
        e->nSamples = int32_t(count);
    return 1;
}
