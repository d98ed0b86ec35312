#include "formats/scp_splice.h"

#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/checksum.h"
#include "formats/scp_reader.h"
#include "formats/scp_sections.h"
#include "formats/scp_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

using scp::U16;
using scp::U32;

const std::set<int> kAnalysisSections = {5, 7, 8, 10};

void Put16(std::vector<uint8_t>& b, int v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}
void Poke16(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t((v >> 8) & 0xFF);
}
void Poke32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    Poke16(b, at, v & 0xFFFF);
    Poke16(b, at + 2, v >> 16);
}

// Pads a section to even length and sets its length and CRC.
void FinishSection(std::vector<uint8_t>& s)
{
    if (s.size() % 2 != 0)
        s.push_back(0);
    Poke32(s, 4, uint32_t(s.size()));
    Poke16(s, 0, crypto_crc16_ymodem(s.data() + 2, s.size() - 2));
}

// Sections 7, 8 and 10 as our writer makes them.
std::map<int, std::vector<uint8_t>> MeasurementSections(const ecg_scp_data& record)
{
    ScpFileData w;
    w.AddSection0();
    w.AddSection7(&record);
    w.AddSection8(&record);
    w.AddSection10(&record);
    const std::vector<uint8_t> b = w.Bytes();
    std::map<int, std::vector<uint8_t>> out;
    std::size_t pos = 6;
    while (pos + kScpHeaderBytes <= b.size()) {
        const uint32_t len = U32(b.data() + pos + 4);
        if (len < kScpHeaderBytes || pos + len > b.size())
            break;
        const int id = U16(b.data() + pos + 2);
        if (id != 0)
            out[id].assign(b.begin() + std::ptrdiff_t(pos), b.begin() + std::ptrdiff_t(pos + len));
        pos += len;
    }
    return out;
}

class BitWriter {
public:
    void Bit(bool one)
    {
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if (one)
            m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    // Pads with ones: with the usual tables no code is made of ones alone
    // within a byte, so the padding decodes as a cut code, not as samples.
    std::vector<uint8_t> Finish()
    {
        while (m_bits % 8 != 0)
            Bit(true);
        return std::move(m_bytes);
    }

private:
    std::vector<uint8_t> m_bytes;
    std::size_t m_bits = 0;
};

// Codes the values with table 0 of the set (the table a decoder starts with),
// each with its shortest code. False when a value has no code.
bool EncodeWithTable(const HuffmanTableSet& set, const std::vector<int32_t>& values, std::vector<uint8_t>& out)
{
    if (set.TableCount() == 0)
        return false;
    const std::vector<HuffmanCode>& codes = set.Table(0);
    BitWriter w;
    for (const int32_t v : values) {
        const HuffmanCode* best = nullptr;
        for (const HuffmanCode& c : codes) {
            if (c.nMode != 1)
                continue;
            const int extra = c.nTotalBits - c.nPrefixBits;
            const bool fits = extra == 0 ? c.nBaseValue == v
                              : extra >= 32 ? true
                                            : int64_t(v) >= -(int64_t(1) << (extra - 1)) &&
                                                  int64_t(v) < (int64_t(1) << (extra - 1));
            if (fits && (best == nullptr || c.nTotalBits < best->nTotalBits))
                best = &c;
        }
        if (best == nullptr)
            return false;
        for (int i = 0; i < best->nPrefixBits; ++i)
            w.Bit(((best->nBaseCode >> i) & 1u) != 0);
        const int extra = best->nTotalBits - best->nPrefixBits;
        for (int i = extra - 1; i >= 0; --i)
            w.Bit(i < 32 && ((uint32_t(v) >> i) & 1u) != 0);
    }
    out = w.Finish();
    return true;
}

// The beat of the lead with this code, n samples (zeros where none is held).
std::vector<int32_t> BeatOfLead(const sig_lead_group& beats, uint8_t code, int32_t n, bool& found)
{
    std::vector<int32_t> v(std::size_t(n), 0);
    found = false;
    for (std::size_t slot = 0; slot < kSlotLeadCode.size(); ++slot) {
        const sig_single_lead* l = beats.pLeads[slot];
        if (kSlotLeadCode[slot] != code || l == nullptr || l->pSamples == nullptr)
            continue;
        found = true;
        for (int32_t i = 0; i < std::min(n, l->nLen); ++i)
            v[std::size_t(i)] = l->pSamples[i];
    }
    return v;
}

// Section 5 for the leads of section 3, in their file order, coded as the
// rhythm is (the Huffman tables of section 2 apply to both sections).
bool BuildRefBeatSection(const scp::SignalContext& ctx, const ecg_scp_data& rec, int32_t samples,
                         const sig_lead_group& beats, std::vector<uint8_t>& s5,
                         std::vector<std::vector<int32_t>>& values, std::string& why)
{
    const int32_t n = std::min<int32_t>(samples, kRefBeatCapacity);
    if (n <= 0 || rec.nRefSampleTime == 0) {
        why = "the analysis holds no reference beats";
        return false;
    }
    // Some readers scale the rhythm by the amplitude unit of section 5, so
    // the beats are written in the unit of section 6.
    scp::SignalHeader rhythm;
    const bool haveRhythm = scp::ParseSignalHeader((*ctx.table)[6], int(ctx.leads.leads.size()), rhythm);
    const int32_t avm = haveRhythm && rhythm.avm > 0 ? rhythm.avm : rec.nRefAVM;
    if (avm <= 0 || rec.nRefAVM == 0) {
        why = "the reference beats have no amplitude unit";
        return false;
    }
    std::vector<std::vector<uint8_t>> coded;
    values.clear();
    for (const scp::LeadDef& lead : ctx.leads.leads) {
        bool found = false;
        values.push_back(BeatOfLead(beats, lead.code, n, found));
        for (int32_t& x : values.back())
            x = int32_t(std::clamp<int64_t>(std::llround(double(x) * rec.nRefAVM / avm), -32768, 32767));
        std::vector<uint8_t> bytes;
        if (ctx.huffman != nullptr) {
            if (!EncodeWithTable(*ctx.huffman, values.back(), bytes)) {
                why = "the file's Huffman table cannot code the reference beats";
                return false;
            }
        } else {
            for (const int32_t x : values.back())
                Put16(bytes, x);
        }
        if (bytes.size() > 0xFFFF) {
            why = "the reference beats are too long for section 5";
            return false;
        }
        coded.push_back(std::move(bytes));
    }
    s5.assign(kScpHeaderBytes, 0);
    Poke16(s5, 2, 5);
    s5[8] = 13;
    s5[9] = 13;
    Put16(s5, avm);
    Put16(s5, rec.nRefSampleTime);
    s5.push_back(0); // no differences
    s5.push_back(0);
    for (const auto& c : coded)
        Put16(s5, int(c.size()));
    for (const auto& c : coded)
        s5.insert(s5.end(), c.begin(), c.end());
    FinishSection(s5);
    return true;
}

struct PointerEntry {
    uint16_t id = 0;
    std::size_t offset = 0; // of the section in the original, when found
    std::size_t len = 0;
};

// Every section the pointer table names, found the way the reader finds them.
bool ListSections(const uint8_t* f, std::size_t size, const scp::SectionTable& t, const std::set<int>& replaced,
                  std::vector<PointerEntry>& entries, std::string& error)
{
    const scp::SectionRef& s0 = t[0];
    const std::size_t count = (s0.len - kScpHeaderBytes) / 10;
    for (std::size_t e = 0; e < count; ++e) {
        const uint8_t* p = s0.p + kScpHeaderBytes + 10 * e;
        PointerEntry entry;
        entry.id = U16(p);
        const uint32_t len = U32(p + 2);
        const uint32_t index = U32(p + 6);
        if (entry.id != 0 && len > kScpHeaderBytes && index != 0) {
            if (entry.id <= scp::kMaxSectionId) {
                const scp::SectionRef& s = t[entry.id];
                if (s.present) {
                    entry.offset = std::size_t(s.p - f);
                    entry.len = s.len;
                }
            } else {
                for (const std::size_t at : {std::size_t(index) - 1, std::size_t(index)})
                    if (at + len <= size && U16(f + at + 2) == entry.id) {
                        entry.offset = at;
                        entry.len = len;
                        break;
                    }
            }
            if (entry.len == 0 && replaced.count(entry.id) == 0) {
                error = "section " + std::to_string(entry.id) + " named in section 0 cannot be found";
                return false;
            }
        }
        entries.push_back(entry);
    }
    return true;
}

// The record with the given sections in place of (or added to) the original's.
std::vector<uint8_t> Assemble(const uint8_t* f, std::vector<PointerEntry> entries,
                              const std::map<int, std::vector<uint8_t>>& replace)
{
    for (const auto& [id, bytes] : replace)
        if (std::none_of(entries.begin(), entries.end(), [id = id](const PointerEntry& e) { return e.id == id; }))
            entries.push_back(PointerEntry{uint16_t(id), 0, 0});
    // Sections keep their places in the file; an added one goes before the
    // first section with a higher number, but never after a rhythm section
    // that ends the file: readers that run past a lead's end (lengths that
    // overflowed 16 bits in some recorders' files) then meet what they met.
    struct Piece {
        uint16_t id;
        const uint8_t* p;
        std::size_t len;
        std::size_t order;
    };
    std::vector<Piece> pieces;
    for (const PointerEntry& e : entries) {
        if (e.id == 0)
            continue;
        const auto r = replace.find(e.id);
        if (r != replace.end())
            pieces.push_back({e.id, r->second.data(), r->second.size(), e.len > 0 ? e.offset : SIZE_MAX});
        else if (e.len > 0)
            pieces.push_back({e.id, f + e.offset, e.len, e.offset});
    }
    std::vector<Piece> placed;
    for (const Piece& p : pieces)
        if (p.order != SIZE_MAX)
            placed.push_back(p);
    std::sort(placed.begin(), placed.end(), [](const Piece& a, const Piece& b) { return a.order < b.order; });
    for (const Piece& p : pieces) {
        if (p.order != SIZE_MAX)
            continue;
        auto at = std::find_if(placed.begin(), placed.end(), [&](const Piece& q) { return q.id > p.id; });
        if (at == placed.end() && !placed.empty() && placed.back().id == 6)
            at = placed.end() - 1;
        placed.insert(at, p);
    }

    const std::size_t s0Len = kScpHeaderBytes + 10 * entries.size();
    std::vector<uint8_t> out(6 + s0Len, 0);
    std::copy(f + 6, f + 6 + kScpHeaderBytes, out.begin() + 6);
    std::map<uint16_t, std::pair<std::size_t, std::size_t>> where; // id -> offset, length
    where[0] = {6, s0Len};
    for (const Piece& p : placed) {
        where[p.id] = {out.size(), p.len};
        out.insert(out.end(), p.p, p.p + p.len);
    }
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::size_t at = 6 + kScpHeaderBytes + 10 * e;
        const auto w = where.find(entries[e].id);
        Poke16(out, at, entries[e].id);
        Poke32(out, at + 2, w != where.end() ? uint32_t(w->second.second) : 0);
        Poke32(out, at + 6, w != where.end() ? uint32_t(w->second.first + 1) : 0);
    }
    Poke32(out, 6 + 4, uint32_t(s0Len));
    Poke16(out, 6, crypto_crc16_ymodem(out.data() + 8, s0Len - 2));
    Poke32(out, 2, uint32_t(out.size()));
    Poke16(out, 0, crypto_crc16_ymodem(out.data() + 2, out.size() - 2));
    return out;
}

bool SameSignal(const ScpDecodedSignal& a, const ScpDecodedSignal& b)
{
    return a.leadCodes == b.leadCodes && a.leads == b.leads && a.nAVM == b.nAVM &&
           a.nSampleInterval == b.nSampleInterval;
}

// Sections outside the analysis, byte for byte.
bool OthersUnchanged(const uint8_t* f, const std::vector<PointerEntry>& entries, const std::vector<uint8_t>& out,
                     const scp::SectionTable& now, const std::set<int>& replaced)
{
    for (const PointerEntry& e : entries) {
        if (e.id == 0 || e.len == 0 || replaced.count(e.id) != 0)
            continue;
        const uint8_t* before = f + e.offset;
        if (e.id <= scp::kMaxSectionId) {
            const scp::SectionRef& s = now[e.id];
            if (!s.present || s.len != e.len || !std::equal(before, before + e.len, s.p))
                return false;
        } else if (std::search(out.begin(), out.end(), before, before + e.len) == out.end()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool SpliceScpAnalysis(const uint8_t* file, std::size_t size, const ecg_scp_data& record,
                       const sig_lead_group& refBeats, ScpSpliceResult& out)
{
    out = ScpSpliceResult{};
    scp::SectionTable table;
    HuffmanTableSet tables;
    scp::SignalContext ctx;
    ScpDecodedSignal before;
    if (!scp::LocateSections(file, size, table, out.error, nullptr) ||
        !scp::MakeSignalContext(table, tables, ctx, out.error))
        return false;
    if (!DecodeScpRhythm(file, size, before)) {
        out.error = "the recording's rhythm data cannot be decoded";
        return false;
    }
    std::vector<PointerEntry> entries;
    if (!ListSections(file, size, table, kAnalysisSections, entries, out.error))
        return false;
    if (size > table.recordLen)
        out.notes.push_back(std::to_string(size - table.recordLen) + " bytes after the record are not kept");

    std::map<int, std::vector<uint8_t>> replace = MeasurementSections(record);

    // The reference beats go in only where decoding the rhythm does not use
    // section 5 and section 4 describes beats of the same length.
    std::vector<std::vector<int32_t>> beatValues;
    std::string why;
    scp::SignalHeader rhythm;
    const bool rhythmHeader = scp::ParseSignalHeader(table[6], int(ctx.leads.leads.size()), rhythm);
    // Readers take the beat length from section 4 when it is there: our beats
    // are cut to it (the end of a beat is after its T wave), never stretched.
    int32_t beatLen = record.nRefSamplesPerLead;
    const int64_t section4Len = ctx.qrs.present && ctx.qrs.refLengthMs > 0 && record.nRefSampleTime > 0
                                    ? int64_t(ctx.qrs.refLengthMs) * 1000 / record.nRefSampleTime
                                    : -1;
    if (ctx.leads.RefBeatSubtracted() || (rhythmHeader && rhythm.bimodal != 0)) {
        why = "the rhythm data is coded against the recording's reference beats";
    } else if (section4Len > beatLen) {
        why = "section 4 describes longer reference beats";
    } else {
        if (section4Len >= 0)
            beatLen = int32_t(section4Len);
        std::vector<uint8_t> s5;
        if (BuildRefBeatSection(ctx, record, beatLen, refBeats, s5, beatValues, why))
            replace[5] = std::move(s5);
        if (beatLen < record.nRefSamplesPerLead)
            out.notes.push_back("reference beats cut to the " + std::to_string(beatLen) +
                                " samples section 4 gives");
    }

    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<uint8_t> bytes = Assemble(file, entries, replace);
        scp::SectionTable now;
        std::string err;
        ScpDecodedSignal after;
        bool ok = scp::LocateSections(bytes.data(), bytes.size(), now, err, nullptr) && now.recordCrcOk &&
                  DecodeScpRhythm(bytes.data(), bytes.size(), after) && SameSignal(before, after) &&
                  OthersUnchanged(file, entries, bytes, now, kAnalysisSections);
        bool beatsOk = true;
        if (ok && replace.count(5) != 0) {
            HuffmanTableSet t2;
            scp::SignalContext c2;
            scp::RefBeats decoded;
            beatsOk = scp::MakeSignalContext(now, t2, c2, err) && scp::DecodeRefBeats(c2, decoded, err) &&
                      decoded.leads == beatValues;
        }
        if (ok && beatsOk) {
            out.bRefBeatsReplaced = replace.count(5) != 0;
            if (!why.empty())
                out.notes.push_back("reference beats of the recording kept: " + why);
            out.bytes = std::move(bytes);
            return true;
        }
        if (!ok)
            break;
        // The beats did not read back as written: keep the recording's.
        replace.erase(5);
        why = "the reference beats would not read back as written";
    }
    out.error = "the record with the analysis would not keep the recording unchanged";
    return false;
}

namespace {

// Section 1 as tag, length, data; the terminator (255) is not listed.
using Tags = std::vector<std::pair<uint8_t, std::vector<uint8_t>>>;

bool ParseTags(const scp::SectionRef& s1, Tags& tags)
{
    const uint8_t* d = s1.data();
    const std::size_t n = s1.dataSize();
    std::size_t pos = 0;
    while (pos + 3 <= n) {
        const uint8_t tag = d[pos];
        const std::size_t len = U16(d + pos + 1);
        if (tag == 255)
            return true;
        if (pos + 3 + len > n)
            return false;
        tags.emplace_back(tag, std::vector<uint8_t>(d + pos + 3, d + pos + 3 + len));
        pos += 3 + len;
    }
    return false; // no terminator: the section is cut
}

void SetTag(Tags& tags, uint8_t tag, std::vector<uint8_t> value)
{
    for (auto& t : tags)
        if (t.first == tag) {
            t.second = std::move(value);
            return;
        }
    tags.emplace_back(tag, std::move(value));
}

void RemoveTag(Tags& tags, uint8_t tag)
{
    tags.erase(std::remove_if(tags.begin(), tags.end(), [tag](const auto& t) { return t.first == tag; }), tags.end());
}

std::vector<uint8_t> TextTag(std::u16string_view text, int language)
{
    std::string s = ConvertToChar(text, language);
    if (s.empty())
        s.push_back(' ');
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

} // namespace

bool SpliceScpPatient(const uint8_t* file, std::size_t size, const PatientData& patient, int language,
                      ScpSpliceResult& out)
{
    out = ScpSpliceResult{};
    scp::SectionTable table;
    ScpDecodedSignal before;
    if (!scp::LocateSections(file, size, table, out.error, nullptr))
        return false;
    if (!DecodeScpRhythm(file, size, before)) {
        out.error = "the recording's rhythm data cannot be decoded";
        return false;
    }
    const std::set<int> replaced = {1};
    std::vector<PointerEntry> entries;
    if (!ListSections(file, size, table, replaced, entries, out.error))
        return false;
    Tags tags;
    if (table[1].present && !ParseTags(table[1], tags)) {
        out.error = "the patient section (1) cannot be read";
        return false;
    }
    // The texts go in the code page the file declares, which its statements
    // are in too; a file that declares none is read in the interface's.
    for (const auto& [tag, value] : tags)
        if (const int declared = tag == 14 ? scp::DeclaredTextLanguage(value.data(), value.size()) : -1;
            declared >= 0 && (declared == 1) != (language == 1))
            language = declared;
    SetTag(tags, 0, TextTag(BufferText(patient.szSurname), language));
    SetTag(tags, 1, TextTag(BufferText(patient.szFirstName), language));
    SetTag(tags, 2, TextTag(BufferText(patient.szPatientNumber), language));
    if (BufferText(patient.szSecondSurname).empty())
        RemoveTag(tags, 3);
    else
        SetTag(tags, 3, TextTag(BufferText(patient.szSecondSurname), language));
    const ARBaseDate& born = patient.bornDate;
    if (born.year > 1880 && born.month >= 1 && born.month <= 12 && born.day >= 1 && born.day <= 31) {
        SetTag(tags, 5, {uint8_t(born.year & 0xFF), uint8_t(born.year >> 8), uint8_t(born.month), uint8_t(born.day)});
        // The age goes with the birth date, as it was at the acquisition.
        for (const auto& t : tags)
            if (t.first == 25 && t.second.size() >= 4) {
                const int year = U16(t.second.data()), month = t.second[2], day = t.second[3];
                int age = year - born.year - ((month < born.month || (month == born.month && day < born.day)) ? 1 : 0);
                age = std::max(age, 0);
                SetTag(tags, 4, {uint8_t(age & 0xFF), uint8_t(age >> 8), 1});
                break;
            }
    } else {
        RemoveTag(tags, 5);
    }

    std::vector<uint8_t> s1(kScpHeaderBytes, 0);
    if (table[1].present)
        std::copy(table[1].p, table[1].p + kScpHeaderBytes, s1.begin());
    else
        s1[8] = s1[9] = 13;
    Poke16(s1, 2, 1);
    for (const auto& [tag, data] : tags) {
        s1.push_back(tag);
        Put16(s1, int(data.size()));
        s1.insert(s1.end(), data.begin(), data.end());
    }
    s1.push_back(255);
    Put16(s1, 0);
    FinishSection(s1);

    const std::map<int, std::vector<uint8_t>> replace = {{1, s1}};
    std::vector<uint8_t> bytes = Assemble(file, entries, replace);
    scp::SectionTable now;
    std::string err;
    ScpDecodedSignal after;
    if (!scp::LocateSections(bytes.data(), bytes.size(), now, err, nullptr) || !now.recordCrcOk ||
        !DecodeScpRhythm(bytes.data(), bytes.size(), after) || !SameSignal(before, after) ||
        !OthersUnchanged(file, entries, bytes, now, replaced)) {
        out.error = "the record with the new patient data would not keep the recording unchanged";
        return false;
    }
    if (size > table.recordLen)
        out.notes.push_back(std::to_string(size - table.recordLen) + " bytes after the record are not kept");
    out.bytes = std::move(bytes);
    return true;
}
