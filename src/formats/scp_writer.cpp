#include "formats/scp_writer.h"

#include "core/age.h"
#include "core/atomic_file.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/checksum.h"

#include <algorithm>
#include <cstring>
#include <string>

ScpFileData::ScpFileData(int maxSize) : nMaxSize(std::max(maxSize, 64)), m_buf(std::size_t(nMaxSize), 0) {}

void ScpFileData::Put8(int v)
{
    if (m_pos + 1 > m_buf.size()) {
        m_overflow = true;
        return;
    }
    m_buf[m_pos++] = uint8_t(v);
}
void ScpFileData::Put16(int v)
{
    Put8(v & 0xFF);
    Put8((v >> 8) & 0xFF);
}
void ScpFileData::Put32(uint32_t v)
{
    Put16(int(v & 0xFFFF));
    Put16(int(v >> 16));
}
void ScpFileData::PutBytes(const void* p, std::size_t n)
{
    if (m_pos + n > m_buf.size()) {
        m_overflow = true;
        return;
    }
    std::memcpy(m_buf.data() + m_pos, p, n);
    m_pos += n;
}
void ScpFileData::Poke16(std::size_t at, int v)
{
    if (at + 2 <= m_buf.size()) {
        m_buf[at] = uint8_t(v & 0xFF);
        m_buf[at + 1] = uint8_t((v >> 8) & 0xFF);
    }
}
void ScpFileData::Poke32(std::size_t at, uint32_t v)
{
    Poke16(at, int(v & 0xFFFF));
    Poke16(at + 2, int(v >> 16));
}

void ScpFileData::AddSectionHeader(int nSectionNumber, int nSectionVerNo, int nProtocolVerNo)
{
    m_sectionStart = m_pos;
    m_sectionId = nSectionNumber;
    Put16(0); // CRC, set when the section is complete
    Put16(nSectionNumber);
    Put32(0); // length, likewise
    Put8(nSectionVerNo);
    Put8(nProtocolVerNo);
    if (nSectionNumber == 0)
        PutBytes("SCPECG", 6);
    else
        for (int i = 0; i < 6; ++i)
            Put8(0);
}

void ScpFileData::SetCrcLengthIndexToSection()
{
    // Sections are kept to an even length, as readers of the standard expect.
    if ((m_pos - m_sectionStart) % 2 != 0)
        Put8(0);
    const std::size_t len = m_pos - m_sectionStart;
    Poke32(m_sectionStart + 4, uint32_t(len));
    if (m_sectionId >= 0 && m_sectionId < 12) {
        const std::size_t entry = m_pointerTable + 10 * std::size_t(m_sectionId);
        Poke32(entry + 2, uint32_t(len));
        Poke32(entry + 6, uint32_t(m_sectionStart + 1));
    }
    if (m_sectionStart + len <= m_buf.size())
        Poke16(m_sectionStart, crypto_crc16_ymodem(m_buf.data() + m_sectionStart + 2, len - 2));
    m_lastEnd = m_pos;
}

int ScpFileData::AddSection0()
{
    m_pos = 6;
    AddSectionHeader(0, 13, 13);
    for (int k = 0; k < 12; ++k) {
        Put16(k);
        Put32(0);
        Put32(0);
    }
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection1(const PatientData* p, const ExamData* e, int /*nAnalysis*/, int nLanguage)
{
    static const PatientData kNoPatient;
    static const ExamData kNoExam;
    if (p == nullptr)
        p = &kNoPatient;
    if (e == nullptr)
        e = &kNoExam;
    AddSectionHeader(1, 13, 13);
    auto textTag = [&](int tag, std::u16string_view text) {
        std::string s = ConvertToChar(text, nLanguage);
        if (s.empty())
            s.push_back(' ');
        Put8(tag);
        Put16(int(s.size() + 1));
        PutBytes(s.data(), s.size());
        Put8(0);
    };
    textTag(0, BufferText(p->szSurname));
    textTag(1, BufferText(p->szFirstName));
    textTag(2, BufferText(p->szPatientNumber));

    const int by = p->bornDate.year;
    const bool yearOk = by > 1880 && by < 2200;
    int age = 0;
    if (yearOk) {
        // The age tag is the age at the acquisition, like every printed age.
        ARBaseDate born{by, int8_t(p->bornDate.month >= 1 && p->bornDate.month <= 12 ? p->bornDate.month : 1), 1};
        if (p->bornDate.day >= 1 && p->bornDate.day <= 31)
            born.day = p->bornDate.day;
        if (!IsCalendarDate(born))
            born.day = 1;
        age = std::max(AgeAt(born, e->examDate), 0);
    }
    Put8(4);
    Put16(3);
    Put16(age);
    Put8(1);
    if (yearOk && p->bornDate.month >= 1 && p->bornDate.month <= 12 && p->bornDate.day >= 1 && p->bornDate.day <= 31) {
        Put8(5);
        Put16(4);
        Put16(by);
        Put8(p->bornDate.month);
        Put8(p->bornDate.day);
    }
    if (p->nHeight > 0) {
        Put8(6);
        Put16(3);
        Put16(p->nHeight);
        Put8(1);
    }
    if (p->nWeight > 0) {
        Put8(7);
        Put16(3);
        Put16(p->nWeight);
        Put8(1);
    }
    Put8(8);
    Put16(1);
    Put8(p->nSex == 1 || p->nSex == 2 ? p->nSex : 0);

    uint8_t dev[54] = {};
    dev[7] = 255;
    std::memcpy(dev + 8, "OR PC", 5);
    dev[14] = 13;
    dev[15] = 0xA0;
    dev[16] = nLanguage == 1 ? 3 : 1;
    dev[17] = 0xF0;
    dev[18] = 0;
    dev[33] = 5;
    std::memcpy(dev + 34, "1.10", 4);
    std::memcpy(dev + 42, "ORDALPC", 7);
    Put8(14);
    Put16(54);
    PutBytes(dev, sizeof dev);

    Put8(26);
    Put16(3);
    Put8(e->examTime.hour);
    Put8(e->examTime.minute);
    Put8(e->examTime.second);
    Put8(25);
    Put16(4);
    Put16(e->examDate.year);
    Put8(e->examDate.month);
    Put8(e->examDate.day);
    Put8(30);
    Put16(1);
    Put8(0);
    Put8(27);
    Put16(2);
    Put16(e->nHighPassFilter);
    Put8(28);
    Put16(2);
    Put16(e->nLowPassFilter);
    Put8(29);
    Put16(1);
    Put8((e->nMainsFilter == 60 ? 1 : e->nMainsFilter == 50 ? 2 : 0) + 8);
    Put8(255);
    Put16(0);
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection3(int /*nLeads*/, int /*nFlags*/, int nCountSample, const uint8_t* /*pLeadID*/)
{
    m_nCountSample = std::clamp(nCountSample, 0, kScpMaxLeadSamples);
    AddSectionHeader(3, 13, 13);
    // Bit 2: all leads recorded at once; bits 3-7: how many (8). Readers
    // check the count against the lead table.
    Put8(8);
    Put8(4 | (8 << 3));
    for (int k = 0; k < 8; ++k) {
        Put32(1);
        Put32(uint32_t(m_nCountSample));
        Put8(k + 1);
    }
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection5(const sig_lead_group* refBeats, int nAVM, int nTimeScale, int nCompression, int nLeadLen)
{
    nLeadLen = std::clamp(nLeadLen, 0, 2 * kRefBeatCapacity) & ~1;
    AddSectionHeader(5, 13, 13);
    Put16(nAVM);
    Put16(nTimeScale);
    Put8(0);
    Put8(nCompression);
    for (int k = 0; k < 8; ++k)
        Put16(nLeadLen);
    for (int k = 0; k < 8; ++k) {
        const sig_single_lead* l = refBeats != nullptr ? refBeats->pLeads[std::size_t(k)] : nullptr;
        for (int i = 0; i < nLeadLen / 2; ++i)
            Put16(l && l->pSamples && i < l->nLen ? l->pSamples[i] : 0);
    }
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection6(int nAVM, int nInterval, int nCompresion, int nLeadLen, const sig_lead_group* source,
                             int /*nStartBuffPos*/, int /*nAnalysis*/)
{
    nLeadLen = std::clamp(nLeadLen, 0, 2 * kScpMaxLeadSamples) & ~1;
    AddSectionHeader(6, 13, 13);
    Put16(nAVM);
    Put16(nInterval);
    Put8(0);
    Put8(nCompresion);
    for (int k = 0; k < 8; ++k)
        Put16(nLeadLen);
    for (int k = 0; k < 8; ++k) {
        const sig_single_lead* l = source ? source->pLeads[std::size_t(k)] : nullptr;
        const int have = l && l->pSamples ? std::min(l->nLen, nLeadLen / 2) : 0;
        for (int i = 0; i < nLeadLen / 2; ++i)
            Put16(i < have ? l->pSamples[i] : 0);
    }
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection6(int nAVM, int nInterval, int nCompresion, int nLeadLen, const int16_t* ring,
                             int nStartBuffPos, int /*nAnalysis*/)
{
    nLeadLen = std::clamp(nLeadLen, 0, 2 * kScpMaxLeadSamples) & ~1;
    AddSectionHeader(6, 13, 13);
    Put16(nAVM);
    Put16(nInterval);
    Put8(0);
    Put8(nCompresion);
    for (int k = 0; k < 8; ++k)
        Put16(nLeadLen);
    auto word = [&](int64_t index) {
        const int64_t m = ((index % kRingBufferWords) + kRingBufferWords) % kRingBufferWords;
        return ring ? ring[m] : int16_t(0);
    };
    int16_t last = 0; // carries over from one lead to the next
    for (int k = 0; k < 8; ++k) {
        int invalid = 0;
        bool ended = false;
        for (int f = 0; f < nLeadLen / 2; ++f) {
            const int64_t frame = int64_t(nStartBuffPos) + int64_t(kRingFrameWords) * f;
            if (!ended) {
                const uint8_t status = uint8_t(word(frame + 12) & 0xFF);
                if (status & 0x80) {
                    last = word(frame + k);
                    invalid = 0;
                } else if (++invalid > 3) {
                    ended = true;
                }
            }
            Put16(last);
        }
    }
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection7(const ecg_scp_data* rec)
{
    static const ecg_scp_data kEmpty;
    if (rec == nullptr)
        rec = &kEmpty;
    const section7& g = rec->globalMeas;
    const std::size_t types = std::min<std::size_t>(g.nQrsTypes, g.qrsList.size());
    const std::size_t spikes = std::min<std::size_t>(g.nSpikes, g.spikeList.size());
    AddSectionHeader(7, 13, 13);
    Put8(int(types));
    Put8(int(spikes));
    Put16(g.nRR);
    Put16(29999);
    for (std::size_t i = 0; i < types; ++i) {
        const qrsMeasurement& q = g.qrsList[i];
        for (int v : {q.nPOn, q.nPOff, q.nQRSOn, q.nQRSOff, q.nTOff, q.nPAxis, q.nQRSAxis, q.nTAxis})
            Put16(v);
    }
    for (std::size_t i = 0; i < spikes; ++i) {
        Put16(g.spikeList[i].nTime);
        Put16(g.spikeList[i].nAmplitude);
    }
    for (std::size_t i = 0; i < spikes; ++i) {
        Put8(g.spikeList[i].nType);
        Put8(g.spikeList[i].nSource);
        Put16(g.spikeList[i].nTriggerIndex);
        Put16(g.spikeList[i].nPulseWidth);
    }
    Put16(0);
    Put16(g.nVentRate);
    Put16(g.nAtrialRate);
    Put16(g.nQTc);
    Put8(0);
    Put16(0);
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection8(const ecg_scp_data* rec, int nLanguage)
{
    static const ecg_scp_data kEmpty;
    if (rec == nullptr)
        rec = &kEmpty;
    const textual_diagnostic& d = rec->diagnosis;
    const std::size_t count = std::min<std::size_t>(d.nStatements, d.statements.size());
    AddSectionHeader(8, 13, 13);
    Put8(0);
    Put16(d.nYear);
    Put8(d.nMonth);
    Put8(d.nDay);
    Put8(d.nHour);
    Put8(d.nMinute);
    Put8(d.nSecond);
    Put8(int(count));
    for (std::size_t i = 0; i < count; ++i) {
        const statement_field& s = d.statements[i];
        std::string text(s.Text());
        const int from = rec->TextLanguage(nLanguage);
        if (nLanguage >= 0 && (from == 1) != (nLanguage == 1))
            text = ConvertToChar(ConvertToWChar(text, from), nLanguage);
        Put8(s.nSeqNo);
        Put16(int(text.size() + 1));
        PutBytes(text.data(), text.size());
        Put8(0);
    }
    SetCrcLengthIndexToSection();
    return 1;
}

int ScpFileData::AddSection10(const ecg_scp_data* rec)
{
    static const ecg_scp_data kEmpty;
    if (rec == nullptr)
        rec = &kEmpty;
    const lead_measurement_table& m = rec->leadMeas;
    const std::size_t count = std::min<std::size_t>(m.nLeads, m.fields.size());
    AddSectionHeader(10, 13, 13);
    Put16(int(count));
    Put16(0);
    for (std::size_t i = 0; i < count; ++i) {
        const measurement_field& f = m.fields[i];
        // A length beyond the values would make readers lose their place.
        const int len = std::min<int>(f.nMeasLen, kMeasMaxBytes) & ~1;
        Put16(f.nLeadID);
        Put16(len);
        for (int k = 0; k < len / 2; ++k)
            Put16(f.values[k]);
    }
    SetCrcLengthIndexToSection();
    return 1;
}

void ScpFileData::Finalize()
{
    Poke32(2, uint32_t(m_pos));
    // Section 0 once more, now that every pointer entry is known.
    const std::size_t s0 = 6;
    Poke32(s0 + 4, 136);
    Poke32(m_pointerTable + 2, 136);
    Poke32(m_pointerTable + 6, 7);
    Poke16(s0, crypto_crc16_ymodem(m_buf.data() + s0 + 2, 136 - 2));
    Poke16(0, crypto_crc16_ymodem(m_buf.data() + 2, m_pos - 2));
}

int ScpFileData::SaveScpFile(const std::filesystem::path& path)
{
    if (m_overflow || m_pos < 6 + 136)
        return 0;
    Finalize();
    return WriteFileAtomically(path, Bytes()) ? 1 : 0;
}
