#include "formats/scp_reader.h"

#include "core/atomic_file.h"
#include "formats/scp_sections.h"

#include <algorithm>
#include <cstring>
#include <fstream>


using scp::U16;
using scp::U32;

namespace {

std::size_t SectionCapacity(int k)
{
    switch (k) {
    case 3: case 5: case 8: case 10: return 100000;
    case 6: return 1000000;
    default: return 2000;
    }
}

void CopyText(char* dest, std::size_t cap, const uint8_t* src, std::size_t len)
{
    std::memset(dest, 0, cap);
    std::memcpy(dest, src, std::min(len, cap - 1));
}

// A text value ends with its NUL and holds no control characters; of one that
// does not, only the plain ASCII before the first doubtful byte is kept, and
// false says the rest could not be read.
bool CopyCheckedText(char* dest, std::size_t cap, const uint8_t* src, std::size_t len)
{
    std::size_t end = 0;
    while (end < len && src[end] != 0)
        ++end;
    bool clean = end < len;
    for (std::size_t i = 0; i < end && clean; ++i)
        clean = src[i] >= 0x20 && src[i] != 0x7F && !(src[i] >= 0x80 && src[i] <= 0x9F);
    if (clean) {
        CopyText(dest, cap, src, end);
        return true;
    }
    std::size_t keep = 0;
    while (keep < end && src[keep] >= 0x20 && src[keep] < 0x7F)
        ++keep;
    CopyText(dest, cap, src, keep);
    return false;
}

} // namespace

bool DecodeScpRhythm(const uint8_t* file, std::size_t size, ScpDecodedSignal& out, ScpReadInfo* info)
{
    out = ScpDecodedSignal{};
    ScpReadInfo local;
    ScpReadInfo& inf = info ? *info : local;
    inf = ScpReadInfo{};
    scp::SectionTable table;
    if (!scp::LocateSections(file, std::min<std::size_t>(size, kScpMaxFileBytes), table, inf.error, &inf.notes))
        return false;
    inf.bRecordCrcOk = table.recordCrcOk;
    inf.nProtocolVersion = table.protocol;
    HuffmanTableSet tables;
    scp::SignalContext ctx;
    if (!scp::MakeSignalContext(table, tables, ctx, inf.error))
        return false;
    if (table[2].present && table[2].dataSize() >= 2 && int16_t(U16(table[2].data())) > 0)
        inf.nHuffmanTables = int16_t(U16(table[2].data())) == 19999 ? -1 : int16_t(U16(table[2].data()));
    inf.nLeadsInFile = int(ctx.leads.leads.size());
    for (const auto& l : ctx.leads.leads)
        inf.leadCodes.push_back(l.code);
    inf.nQrsLocations = int(ctx.qrs.qrs.size());
    scp::RefBeats ref;
    std::string refError;
    const bool haveRef = table[5].present && scp::DecodeRefBeats(ctx, ref, refError);
    scp::RhythmResult r;
    out.leads.assign(ctx.leads.leads.size(), {});
    const int32_t maxSamples = kDecodeBufferSamples * 100; // the tool reads long stretches too
    const bool ok = scp::DecodeRhythm(
        ctx, haveRef ? &ref : nullptr, maxSamples,
        [&](int j) {
            out.leads[std::size_t(j)].assign(std::size_t(r.samplesPerLead), 0);
            return out.leads[std::size_t(j)].data();
        },
        r, inf.error);
    inf.notes.insert(inf.notes.end(), r.notes.begin(), r.notes.end());
    inf.nDiffMode = r.header.diffMode;
    inf.nBimodal = r.header.bimodal;
    inf.bRefBeatAdded = r.refBeatAdded;
    if (!ok)
        return false;
    for (auto& l : out.leads)
        l.resize(std::size_t(r.samplesPerLead));
    out.leadCodes = inf.leadCodes;
    out.nAVM = r.header.avm;
    out.nSampleInterval = r.interval;
    return true;
}

CEcgScpData::CEcgScpData(sig_lead_group* group) : pLeadGroup(group)
{
    for (int k = 0; k < kScpSectionBufs; ++k) {
        pSectionBuf[std::size_t(k)].nSection = uint16_t(k);
        pSectionBuf[std::size_t(k)].bytes.reserve(SectionCapacity(k));
    }
    for (auto& b : pDecodeBuf)
        b.assign(kDecodeBufferSamples, 0);
    pFileBuf.assign(kScpMaxFileBytes, 0);
    m_work.reserve(kDecodeBufferSamples);
}

int CEcgScpData::ReadScpFile(const std::filesystem::path& name, ExamData* exam, ecg_scp_data* rec)
{
    std::ifstream in(name, std::ios::binary);
    std::size_t got = 0;
    if (in) {
        in.read(reinterpret_cast<char*>(pFileBuf.data()), std::streamsize(pFileBuf.size()));
        got = std::size_t(in.gcount());
    }
    if (!in && !in.eof())
        got = 0;
    nBytesRead = int32_t(got);
    nFileLen = nBytesRead;
    const int r = Interpret(exam, rec);
    if (!in.is_open())
        m_info.error = "the file cannot be opened";
    return r;
}

int CEcgScpData::ReadScpBuffer(const uint8_t* data, std::size_t size, ExamData* exam, ecg_scp_data* rec)
{
    const std::size_t n = data == nullptr ? 0 : std::min<std::size_t>(size, pFileBuf.size());
    if (n > 0)
        std::memcpy(pFileBuf.data(), data, n);
    nBytesRead = int32_t(n);
    nFileLen = nBytesRead;
    return Interpret(exam, rec);
}

int CEcgScpData::Interpret(ExamData* exam, ecg_scp_data* rec)
{
    m_info = ScpReadInfo{};
    m_bHuffman = false;
    m_nSamplesPerLead = 0;
    if (exam)
        exam->nSamples = 0;
    for (auto& s : pSectionBuf) {
        s.bPresent = false;
        s.bytes.clear();
    }
    if (pLeadGroup)
        for (auto* l : pLeadGroup->pLeads)
            if (l)
                l->nFilePos = -1;
    if (rec) {
        *rec = ecg_scp_data{};
        rec->pRefBeats = &m_refBeats.group;
        // A fresh record reads 0 in its global fields until section 7 sets them.
        rec->globalMeas.nVentRate = rec->globalMeas.nAtrialRate = rec->globalMeas.nQTc = rec->globalMeas.nQTr = 0;
    }
    ecg_scp_data scratch;
    if (rec == nullptr)
        rec = &scratch;

    scp::SectionTable table;
    if (nBytesRead <= 0) {
        m_info.error = "the file is empty or cannot be read";
        return 0;
    }
    if (!scp::LocateSections(pFileBuf.data(), std::size_t(nBytesRead), table, m_info.error, &m_info.notes))
        return 0;
    rec->nRecordLen = int32_t(table.recordLen);
    m_info.bRecordCrcOk = table.recordCrcOk;
    m_info.nProtocolVersion = table.protocol;

    for (int k = 0; k < kScpSectionBufs; ++k) {
        const scp::SectionRef& s = table[k];
        if (!s.present)
            continue;
        section_data& d = pSectionBuf[std::size_t(k)];
        d.bPresent = true;
        d.bytes.assign(s.p, s.p + s.len);
        d.nFileIndex = s.index;
        d.nSectionVersion = s.version;
        d.nProtocolVersion = s.protocol;
        d.bCrcOk = s.crcOk;
    }
    rec->pSectionList = &pSectionBuf[0];

    // Sections are interpreted in number order from the copies.
    scp::SectionTable copies;
    copies.recordLen = table.recordLen;
    for (int k = 0; k < kScpSectionBufs; ++k) {
        const section_data& d = pSectionBuf[std::size_t(k)];
        if (!d.bPresent)
            continue;
        scp::SectionRef& s = copies.s[std::size_t(k)];
        s = table[k];
        s.p = d.bytes.data();
    }
    scp::SignalContext ctx;
    bool haveCtx = false;
    bool section3Read = false;
    bool rhythmRead = false;
    scp::RefBeats ref;
    bool haveRef = false;

    if (copies[1].present)
        ReadSection1(exam, rec);
    if (copies[2].present) {
        const int16_t count = copies[2].dataSize() >= 2 ? int16_t(U16(copies[2].data())) : 0;
        if (count > 0) {
            m_bHuffman = true;
            m_info.nHuffmanTables = count == 19999 ? -1 : count;
        }
    }
    if (copies[3].present) {
        if (!scp::MakeSignalContext(copies, m_tables, ctx, m_info.error))
            return 0;
        haveCtx = true;
        if (!ReadSection3(exam))
            return 0;
        section3Read = true;
        m_info.nQrsLocations = int(ctx.qrs.qrs.size());
    }
    if (copies[5].present && haveCtx) {
        std::string err;
        haveRef = scp::DecodeRefBeats(ctx, ref, err);
        if (haveRef) {
            rec->nRefAVM = ref.header.avm;
            rec->nRefSampleTime = ref.header.interval;
            rec->nRefSampleRate = ref.header.interval ? 1000000 / ref.header.interval : 0;
            const int32_t n = std::min(ref.samplesPerLead, kRefBeatCapacity);
            rec->nRefSamplesPerLead = n;
            // The beats go lead after lead into the reference block, each in
            // the slot of its lead code.
            for (int slot = 0; slot < kRecordLeads; ++slot)
                m_refBeats.group.pLeads[std::size_t(slot)]->Borrow(
                    m_refBeats.block.data() + std::size_t(slot) * std::size_t(n), n);
            bool haveDerived[kRecordLeads] = {};
            for (std::size_t j = 0; j < ref.leads.size() && j < ctx.leads.leads.size(); ++j) {
                const int slot = LeadSlotFromCode(ctx.leads.leads[j].code);
                if (slot < 0)
                    continue;
                haveDerived[slot] = true;
                int16_t* dst = m_refBeats.group.pLeads[std::size_t(slot)]->pSamples;
                for (int32_t i = 0; i < n; ++i)
                    dst[i] = i < int32_t(ref.leads[j].size()) ? SaturateToI16(ref.leads[j][std::size_t(i)]) : 0;
            }
            if (!(haveDerived[8] && haveDerived[9] && haveDerived[10] && haveDerived[11]))
                CountRestLeads(&m_refBeats.group, n, 1);
            SetLeadNames(&m_refBeats.group);
        }
    }
    if (copies[6].present && section3Read && pLeadGroup &&
        (pLeadGroup->nLeads == 8 || pLeadGroup->nLeads == 12)) {
        scp::RhythmResult r;
        const int32_t maxSamples = kDecodeBufferSamples;
        std::size_t nLeads = ctx.leads.leads.size();
        // Each file lead decodes into the buffer of its position, then goes
        // to the lead whose position it is.
        const bool ok = scp::DecodeRhythm(
            ctx, haveRef ? &ref : nullptr, maxSamples,
            [&](int j) { return j < kRecordLeads ? pDecodeBuf[std::size_t(j)].data() : nullptr; }, r, m_info.error);
        m_info.notes.insert(m_info.notes.end(), r.notes.begin(), r.notes.end());
        m_info.nDiffMode = r.header.diffMode;
        m_info.nBimodal = r.header.bimodal;
        m_info.bRefBeatAdded = r.refBeatAdded;
        if (!ok)
            return 0;
        if (exam) {
            exam->nAmplitudeUnit = r.header.avm;
            exam->nSampleInterval = r.interval;
            exam->nSamplingRate = r.interval ? 1000000 / r.interval : 0;
        }
        // The lead capacity bounds what is kept: longer leads are clipped.
        int32_t spl = r.samplesPerLead;
        for (int slot = 0; slot < kRecordLeads; ++slot)
            if (auto* l = pLeadGroup->pLeads[std::size_t(slot)]; l && l->nFilePos >= 0)
                spl = std::min(spl, l->nLen);
        if (spl < r.samplesPerLead)
            m_info.notes.push_back("leads clipped to " + std::to_string(spl) + " samples");
        bool filled[kRecordLeads] = {};
        for (std::size_t j = 0; j < nLeads && j < std::size_t(kRecordLeads); ++j) {
            sig_single_lead* target = nullptr;
            for (int slot = 0; slot < kRecordLeads; ++slot)
                if (auto* l = pLeadGroup->pLeads[std::size_t(slot)]; l && l->nFilePos == int32_t(j)) {
                    target = l;
                    filled[slot] = true;
                }
            if (target == nullptr) {
                m_info.error = "no lead for file position " + std::to_string(j);
                return 0;
            }
            std::copy_n(pDecodeBuf[j].data(), spl, target->pSamples);
        }
        for (int slot = 0; slot < kRecordLeads; ++slot)
            if (auto* l = pLeadGroup->pLeads[std::size_t(slot)]; l && !filled[slot] && l->pSamples)
                std::fill_n(l->pSamples, std::min(spl, l->nLen), int16_t(0));
        m_nSamplesPerLead = spl;
        if (exam) {
            exam->nSamples = spl;
            exam->nExamLength = exam->nSamplingRate > 0 ? int32_t(int64_t(spl) * 1000 / exam->nSamplingRate) : 0;
        }
        if (pLeadGroup->nLeads == 8)
            CountRestLeads(pLeadGroup, spl, 0);
        SetLeadNames(pLeadGroup);
        rhythmRead = true;
    } else if (section3Read && pLeadGroup && pLeadGroup->nLeads != 8 && pLeadGroup->nLeads != 12) {
        m_info.error = "the file holds " + std::to_string(pLeadGroup->nLeads) + " leads; 8 or 12 are supported";
    } else if (section3Read && !copies[6].present) {
        m_info.error = "no rhythm data (section 6)";
    }
    if (copies[7].present)
        ReadSection7(rec);
    if (copies[8].present)
        ReadSection8(rec);
    if (copies[10].present)
        ReadSection10(rec);
    if (!section3Read && m_info.error.empty())
        m_info.error = "no lead definition (section 3)";
    return rhythmRead ? 1 : 0;
}

void CEcgScpData::ReadSection1(ExamData* exam, ecg_scp_data* rec)
{
    const section_data& s = pSectionBuf[1];
    const bool keepDate = exam && exam->nExamID > 0 && exam->nPatientID >= 0 && exam->examDate.year >= 1900 &&
                          exam->examDate.year <= 2200;
    const bool keepTime = exam && exam->nExamID > 0 && exam->nPatientID >= 0 && exam->examTime.hour >= 0 &&
                          exam->examTime.hour <= 24;
    scp::ForEachTag(s.Data(), s.DataSize(), [&](uint8_t tag, const uint8_t* v, std::size_t len) {
        switch (tag) {
        case 0: rec->bUnreadableText |= !CopyCheckedText(rec->szLastName, sizeof rec->szLastName, v, len); break;
        case 1: rec->bUnreadableText |= !CopyCheckedText(rec->szFirstName, sizeof rec->szFirstName, v, len); break;
        case 2: rec->bUnreadableText |= !CopyCheckedText(rec->szPatientID, sizeof rec->szPatientID, v, len); break;
        case 3:
            rec->bUnreadableText |= !CopyCheckedText(rec->szSecondLastName, sizeof rec->szSecondLastName, v, len);
            break;
        case 5: std::memcpy(rec->birthDate, v, std::min<std::size_t>(len, sizeof rec->birthDate)); break;
        case 6: std::memcpy(rec->height, v, std::min<std::size_t>(len, 3)); break;
        case 7: std::memcpy(rec->weight, v, std::min<std::size_t>(len, 3)); break;
        case 8: rec->nSex = v[0]; break;
        case 14:
            if (const int declared = scp::DeclaredTextLanguage(v, len); declared >= 0)
                rec->nTextLanguage = int8_t(declared);
            break;
        case 25:
            if (exam && !keepDate && len >= 4) {
                exam->examDate.year = U16(v);
                exam->examDate.month = int8_t(v[2]);
                exam->examDate.day = int8_t(v[3]);
            }
            break;
        case 26:
            if (exam && !keepTime && len >= 3) {
                exam->examTime.hour = int8_t(v[0]);
                exam->examTime.minute = int8_t(v[1]);
                exam->examTime.second = int8_t(v[2]);
            }
            break;
        case 27:
            if (exam && len >= 2)
                exam->nHighPassFilter = U16(v);
            break;
        case 28:
            if (exam && len >= 2)
                exam->nLowPassFilter = U16(v);
            break;
        case 29:
            if (exam)
                exam->nMainsFilter = (v[0] & 2) ? 50 : (v[0] & 1) ? 60 : 0;
            break;
        default: break;
        }
    });
}

bool CEcgScpData::ReadSection3(ExamData* exam)
{
    const section_data& s = pSectionBuf[3];
    const uint8_t* d = s.Data();
    const std::size_t n = s.DataSize();
    if (n < 2) {
        m_info.error = "section 3 is too short";
        return false;
    }
    const uint8_t nLeads = d[0];
    const uint8_t flags = d[1];
    m_info.nLeadsInFile = nLeads;
    if (pLeadGroup) {
        pLeadGroup->nLeads = int8_t(nLeads);
        pLeadGroup->nFlags = flags;
    }
    m_refBeats.group.nLeads = int8_t(nLeads);
    m_refBeats.group.nFlags = flags;
    int32_t spl = 0;
    for (int i = 0; i < nLeads && i < kRecordLeads; ++i) {
        const std::size_t off = 2 + 9 * std::size_t(i);
        if (off + 9 > n) {
            m_info.error = "section 3 is cut inside its lead table";
            return false;
        }
        const uint32_t start = U32(d + off);
        const uint32_t end = U32(d + off + 4);
        const uint8_t code = d[off + 8];
        m_info.leadCodes.push_back(code);
        if (end >= start)
            spl = std::max<int32_t>(spl, int32_t(std::min<uint32_t>(end - start, 0x7FFFFFFE) + 1));
        const int slot = LeadSlotFromCode(code);
        if (slot < 0) {
            m_info.error = "unsupported lead code " + std::to_string(code);
            return false;
        }
        if (pLeadGroup && pLeadGroup->pLeads[std::size_t(slot)]) {
            pLeadGroup->pLeads[std::size_t(slot)]->nFilePos = i;
            pLeadGroup->pLeads[std::size_t(slot)]->nLeadID = code;
        }
        if (auto* a = m_refBeats.group.pLeads[std::size_t(slot)]) {
            a->nFilePos = i;
            a->nLeadID = code;
        }
    }
    if (exam)
        exam->nSamples = spl;
    return true;
}

void CEcgScpData::ReadSection7(ecg_scp_data* rec)
{
    const section_data& s = pSectionBuf[7];
    const uint8_t* d = s.Data();
    const std::size_t n = s.DataSize();
    if (n < 6)
        return;
    section7& g = rec->globalMeas;
    g.nQrsTypes = d[0];
    g.nSpikes = d[1];
    g.nRR = U16(d + 2);
    g.nPP = U16(d + 4);
    g.qrsList.clear();
    g.spikeList.clear();
    std::size_t pos = 6;
    for (int i = 0; i < g.nQrsTypes && pos + 16 <= n; ++i, pos += 16) {
        qrsMeasurement q;
        q.nPOn = int16_t(U16(d + pos));
        q.nPOff = int16_t(U16(d + pos + 2));
        q.nQRSOn = int16_t(U16(d + pos + 4));
        q.nQRSOff = int16_t(U16(d + pos + 6));
        q.nTOff = int16_t(U16(d + pos + 8));
        q.nPAxis = int16_t(U16(d + pos + 10));
        q.nQRSAxis = int16_t(U16(d + pos + 12));
        q.nTAxis = int16_t(U16(d + pos + 14));
        q.nQT = int16_t(q.nTOff - q.nQRSOn);
        q.nPR = int16_t(q.nQRSOn - q.nPOn);
        g.qrsList.push_back(q);
    }
    g.nQrsTypes = uint8_t(g.qrsList.size());
    pos = 6 + 16 * std::size_t(d[0]);
    const std::size_t info = pos + 4 * std::size_t(g.nSpikes);
    for (int i = 0; i < g.nSpikes; ++i) {
        spikeMeasurement sp;
        const std::size_t a = pos + 4 * std::size_t(i);
        const std::size_t b = info + 6 * std::size_t(i);
        if (a + 4 > n)
            break;
        sp.nTime = U16(d + a);
        sp.nAmplitude = int16_t(U16(d + a + 2));
        if (b + 6 <= n) {
            sp.nType = d[b];
            sp.nSource = d[b + 1];
            sp.nTriggerIndex = U16(d + b + 2);
            sp.nPulseWidth = U16(d + b + 4);
        }
        g.spikeList.push_back(sp);
    }
    g.nSpikes = uint8_t(g.spikeList.size());
    // After the spikes: the count of QRS complexes, a type byte for each, then
    // ventricular rate, atrial rate and QTc.
    std::size_t p = 6 + 16 * std::size_t(d[0]) + 10 * std::size_t(d[1]);
    if (p + 2 <= n) {
        const std::size_t complexes = U16(d + p);
        p += 2 + complexes;
        if (p + 6 <= n) {
            g.nVentRate = int16_t(U16(d + p));
            g.nAtrialRate = int16_t(U16(d + p + 2));
            g.nQTc = int16_t(U16(d + p + 4));
        }
    }
}

void CEcgScpData::ReadSection8(ecg_scp_data* rec)
{
    const section_data& s = pSectionBuf[8];
    const uint8_t* d = s.Data();
    const std::size_t n = s.DataSize();
    if (n < 9)
        return;
    textual_diagnostic& t = rec->diagnosis;
    t.nYear = U16(d + 1);
    t.nMonth = d[3];
    t.nDay = d[4];
    t.nHour = d[5];
    t.nMinute = d[6];
    t.nSecond = d[7];
    t.statements.clear();
    const int count = d[8];
    std::size_t pos = 9;
    for (int i = 0; i < count && pos + 3 <= n; ++i) {
        const uint8_t seq = d[pos];
        const std::size_t len = U16(d + pos + 1);
        const std::size_t avail = std::min(len, n - (pos + 3));
        const uint8_t* text = d + pos + 3;
        std::size_t textLen = 0;
        while (textLen < avail && text[textLen] != 0)
            ++textLen;
        statement_field f(len + 1);
        f.nSeqNo = seq;
        f.SetText(std::string_view(reinterpret_cast<const char*>(text), textLen));
        t.statements.push_back(std::move(f));
        pos += 3 + len;
    }
    t.nStatements = uint8_t(t.statements.size());
}

void CEcgScpData::ReadSection10(ecg_scp_data* rec)
{
    const section_data& s = pSectionBuf[10];
    const uint8_t* d = s.Data();
    const std::size_t n = s.DataSize();
    if (n < 4)
        return;
    lead_measurement_table& m = rec->leadMeas;
    m.fields.clear();
    const int count = d[0];
    std::size_t pos = 4;
    for (int i = 0; i < count && pos + 4 <= n; ++i) {
        const uint8_t code = d[pos];
        const std::size_t len = U16(d + pos + 2);
        measurement_field f(code == 0 ? 255 : code);
        f.nLeadID = code;
        f.nMeasLen = uint16_t(std::min<std::size_t>({len, std::size_t(kMeasMaxBytes), n - (pos + 4)}) & ~std::size_t(1));
        for (std::size_t k = 0; k < f.nMeasLen / 2u; ++k) {
            const int16_t v = int16_t(U16(d + pos + 4 + 2 * k));
            f.values[k] = (v == kMeasNotComputed || v == kMeasRejected) ? kMeasNotPresent : v;
        }
        m.fields.push_back(f);
        pos += 4 + len;
    }
    m.nLeads = uint8_t(m.fields.size());
}

int CEcgScpData::SaveToFile(const std::filesystem::path& name) const
{
    if (nBytesRead <= 0)
        return 0;
    const std::vector<uint8_t> bytes(pFileBuf.begin(), pFileBuf.begin() + nBytesRead);
    return WriteFileAtomically(name, bytes) ? 1 : 0;
}

void CEcgScpData::ClearScpData(ecg_scp_data* rec)
{
    nFileLen = 0;
    if (rec == nullptr)
        return;
    std::memset(rec->szLastName, 0, sizeof rec->szLastName);
    std::memset(rec->szFirstName, 0, sizeof rec->szFirstName);
    std::memset(rec->szPatientID, 0, sizeof rec->szPatientID);
    std::memset(rec->szSecondLastName, 0, sizeof rec->szSecondLastName);
    std::memset(rec->birthDate, 0, sizeof rec->birthDate);
    std::memset(rec->height, 0, sizeof rec->height);
    std::memset(rec->weight, 0, sizeof rec->weight);
    rec->nSex = 0;
    ClearScpAnaData(rec, 1);
}

int CEcgScpData::ClearDiagTextList(ecg_scp_data* rec)
{
    if (rec) {
        rec->diagnosis.statements.clear();
        rec->diagnosis.nStatements = 0;
    }
    return 1;
}

int CEcgScpData::ClearScpAnaData(ecg_scp_data* rec, int bClearSpikes)
{
    m_refBeats.group.nLeads = 0;
    if (rec == nullptr)
        return 1;
    rec->leadMeas.nLeads = 0;
    rec->leadMeas.fields.clear();
    ClearDiagTextList(rec);
    section7& g = rec->globalMeas;
    g.qrsList.clear();
    if (bClearSpikes) {
        g.spikeList.clear();
        g.nSpikes = 0;
    }
    g.nQrsTypes = 0;
    g.nRR = g.nPP = 0;
    g.nVentRate = g.nAtrialRate = g.nQTc = g.nQTr = kMeasNotComputed;
    return 1;
}

void CEcgScpData::SetEcgLeadData(int nCurrGroup, sig_lead_group* pDisplayGroup) const
{
    ::SetEcgLeadData(nCurrGroup, pDisplayGroup, pLeadGroup);
}

void CEcgScpData::SetEcgLeads_Manual(const int* pLeadManual, sig_lead_group* pDisplayGroup) const
{
    ::SetEcgLeads_Manual(pLeadManual, pDisplayGroup, pLeadGroup);
}
