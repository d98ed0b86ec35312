#include "formats/scp_sections.h"

#include "formats/checksum.h"

#include <algorithm>

namespace scp {

namespace {

bool HeaderIdIs(const uint8_t* file, std::size_t size, std::size_t offset, uint16_t id)
{
    return offset + kScpHeaderBytes <= size && U16(file + offset + 2) == id;
}

} // namespace

bool LocateSections(const uint8_t* f, std::size_t size, SectionTable& t, std::string& error,
                    std::vector<std::string>* notes)
{
    t = SectionTable{};
    if (f == nullptr || size < 6 + kScpHeaderBytes) {
        error = "file too short for an SCP-ECG record";
        return false;
    }
    const uint32_t L = U32(f + 2);
    // A record may carry up to 255 bytes of padding after it.
    if (uint64_t(L) > size || uint64_t(size) >= uint64_t(L) + 256 || L < 6 + kScpHeaderBytes) {
        error = "record length " + std::to_string(L) + " does not match the file size " + std::to_string(size);
        return false;
    }
    t.recordLen = L;
    t.recordCrcOk = crypto_crc16_ymodem(f + 2, L - 2) == U16(f);
    if (!t.recordCrcOk && notes)
        notes->push_back("record CRC does not verify");

    const std::size_t len0 = std::min<std::size_t>(U16(f + 10), size - 6);
    SectionRef& s0 = t.s[0];
    s0.present = true;
    s0.p = f + 6;
    s0.len = len0;
    s0.index = 7;
    s0.version = f[6 + 8];
    s0.protocol = f[6 + 9];
    s0.crcOk = len0 >= 2 && crypto_crc16_ymodem(s0.p + 2, len0 - 2) == U16(s0.p);
    t.protocol = s0.protocol;
    if (len0 < kScpHeaderBytes) {
        error = "section 0 is too short";
        return false;
    }
    const std::size_t entries = (len0 - kScpHeaderBytes) / 10;
    for (std::size_t e = 0; e < entries; ++e) {
        const uint8_t* p = f + 6 + kScpHeaderBytes + 10 * e;
        const uint16_t id = U16(p);
        const uint32_t len = U32(p + 2);
        const uint32_t index = U32(p + 6);
        if (id == 0 || id > kMaxSectionId || len <= kScpHeaderBytes || index == 0)
            continue;
        std::size_t offset = index - 1;
        if (!HeaderIdIs(f, size, offset, id) && HeaderIdIs(f, size, index, id)) {
            // Some recorders count the index from 0.
            offset = index;
            if (notes)
                notes->push_back("section " + std::to_string(id) + ": pointer index counted from 0");
        }
        if (offset >= size || len > size - offset)
            continue;
        if (!HeaderIdIs(f, size, offset, id) && notes)
            notes->push_back("section " + std::to_string(id) + ": header names another section");
        SectionRef& s = t.s[id];
        s.present = true;
        s.p = f + offset;
        s.len = len;
        s.index = uint32_t(offset + 1);
        s.version = s.p[8];
        s.protocol = s.p[9];
        s.crcOk = crypto_crc16_ymodem(s.p + 2, len - 2) == U16(s.p);
        if (!s.crcOk && notes)
            notes->push_back("section " + std::to_string(id) + ": CRC does not verify");
    }
    return true;
}

bool ParseLeadTable(const SectionRef& s3, LeadTable& out)
{
    out = LeadTable{};
    if (!s3.present || s3.dataSize() < 2)
        return false;
    const uint8_t* d = s3.data();
    out.nLeads = d[0];
    out.flags = d[1];
    for (int i = 0; i < out.nLeads; ++i) {
        const std::size_t off = 2 + 9 * std::size_t(i);
        if (off + 9 > s3.dataSize())
            break;
        LeadDef l;
        l.start = U32(d + off);
        l.end = U32(d + off + 4);
        l.code = d[off + 8];
        out.leads.push_back(l);
        if (l.end >= l.start)
            out.samplesPerLead = std::max<int32_t>(out.samplesPerLead, int32_t(std::min<uint32_t>(l.end - l.start, 0x7FFFFFFE) + 1));
    }
    return true;
}

void ParseQrsLocations(const SectionRef& s4, QrsLocations& out)
{
    out = QrsLocations{};
    if (!s4.present || s4.dataSize() < 6)
        return;
    const uint8_t* d = s4.data();
    const std::size_t n = s4.dataSize();
    out.present = true;
    out.refLengthMs = U16(d);
    out.refFiducial = U16(d + 2);
    const std::size_t count = U16(d + 4);
    for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= n; ++i) {
        const uint8_t* q = d + 6 + 14 * i;
        out.qrs.push_back({U16(q), U32(q + 2), U32(q + 6), U32(q + 10)});
    }
    const std::size_t zones = 6 + 14 * count;
    for (std::size_t i = 0; i < count && zones + 8 * (i + 1) <= n; ++i) {
        const uint8_t* z = d + zones + 8 * i;
        out.protectedZones.emplace_back(U32(z), U32(z + 4));
    }
}

bool ParseSignalHeader(const SectionRef& s, int nLeads, SignalHeader& out)
{
    out = SignalHeader{};
    if (!s.present || nLeads < 0 || s.dataSize() < 6 + 2 * std::size_t(nLeads))
        return false;
    const uint8_t* d = s.data();
    out.avm = U16(d);
    out.interval = U16(d + 2);
    out.diffMode = d[4];
    out.bimodal = d[5];
    for (int i = 0; i < nLeads; ++i)
        out.leadBytes.push_back(U16(d + 6 + 2 * i));
    out.dataStart = 6 + 2 * std::size_t(nLeads);
    return true;
}

bool MakeSignalContext(const SectionTable& table, HuffmanTableSet& tables, SignalContext& ctx, std::string& error)
{
    ctx = SignalContext{};
    ctx.table = &table;
    const SectionRef& s2 = table[2];
    if (s2.present && s2.dataSize() >= 2 && int16_t(U16(s2.data())) > 0) {
        if (!tables.Parse(s2.data(), s2.dataSize())) {
            error = "the Huffman tables of section 2 cannot be used";
            return false;
        }
        ctx.huffman = &tables;
        // One table of one empty-prefix 16-bit code declares uncoded samples;
        // the recorders that write it store them like uncoded data, low byte
        // first.
        if (tables.TableCount() == 1 && tables.Table(0).size() == 1 && tables.Table(0)[0].nPrefixBits == 0 &&
            tables.Table(0)[0].nTotalBits == 16 && tables.Table(0)[0].nMode == 1) {
            ctx.huffman = nullptr;
            ctx.uncodedTable = true;
        }
    }
    if (!ParseLeadTable(table[3], ctx.leads)) {
        error = "no lead definition (section 3)";
        return false;
    }
    ParseQrsLocations(table[4], ctx.qrs);
    return true;
}

namespace {

// One lead of section 5 or 6 data into values (differences undone), at most
// `want` of them; gives how many were stored in the file.
bool DecodeLeadValues(const SignalContext& ctx, const uint8_t* p, std::size_t bytes, int diffMode, std::size_t want,
                      std::vector<int32_t>& out, std::size_t& got)
{
    if (diffMode > 2)
        return false;
    out.assign(want, 0);
    if (ctx.huffman != nullptr) {
        got = ctx.huffman->Decode(p, bytes, out.data(), want);
    } else {
        got = std::min(bytes / 2, want);
        for (std::size_t i = 0; i < got; ++i)
            out[i] = int16_t(U16(p + 2 * i));
    }
    UndoDifferences(out.data(), got, diffMode);
    return true;
}

bool InZone(const QrsLocations& q, std::size_t i)
{
    for (const auto& z : q.protectedZones)
        if (z.first >= 1 && i + 1 >= z.first && i + 1 <= z.second)
            return true;
    return false;
}

// Bimodal compression and decimation: inside protected zones every sample is
// stored, elsewhere one value (the mean of `factor` samples) per `factor`
// samples. The gaps are filled by linear interpolation.
void Expand(const std::vector<int32_t>& enc, std::size_t have, const QrsLocations& q, bool useZones, int32_t factor,
            std::size_t n, std::vector<int32_t>& out)
{
    out.assign(n, 0);
    std::vector<std::pair<std::size_t, int32_t>> known;
    std::size_t k = 0;
    std::size_t i = 0;
    while (i < n && k < have) {
        if (useZones && InZone(q, i)) {
            known.emplace_back(i, enc[k++]);
            ++i;
            continue;
        }
        std::size_t runEnd = i;
        while (runEnd < n && runEnd - i < std::size_t(factor) && !(useZones && InZone(q, runEnd)))
            ++runEnd;
        known.emplace_back((i + runEnd - 1) / 2, enc[k++]);
        i = runEnd;
    }
    if (known.empty())
        return;
    for (std::size_t s = 0; s < n; ++s) {
        // known is sorted by position
        auto it = std::lower_bound(known.begin(), known.end(), s,
                                   [](const std::pair<std::size_t, int32_t>& a, std::size_t v) { return a.first < v; });
        if (it == known.end())
            out[s] = known.back().second;
        else if (it->first == s || it == known.begin())
            out[s] = it->second;
        else {
            const auto& a = *(it - 1);
            const auto& b = *it;
            const int64_t span = int64_t(b.first - a.first);
            out[s] = int32_t(a.second + (int64_t(b.second) - a.second) * int64_t(s - a.first) / span);
        }
    }
}

} // namespace

bool DecodeRefBeats(const SignalContext& ctx, RefBeats& out, std::string& error)
{
    out = RefBeats{};
    const SectionRef& s5 = (*ctx.table)[5];
    const int nLeads = int(ctx.leads.leads.size());
    if (!ParseSignalHeader(s5, nLeads, out.header)) {
        error = "section 5 is too short";
        return false;
    }
    const SignalHeader& h = out.header;
    int32_t n = 0;
    if (ctx.qrs.present && ctx.qrs.refLengthMs > 0 && h.interval > 0)
        n = int32_t(int64_t(ctx.qrs.refLengthMs) * 1000 / h.interval);
    else if (nLeads > 0 && ctx.huffman == nullptr)
        n = h.leadBytes[0] / 2;
    else
        n = kDecodeBufferSamples;
    // A beat is never longer than the reference-beat leads hold, nor than its
    // bytes can code (a bit per sample at least).
    const std::size_t size = s5.dataSize();
    n = std::clamp<int32_t>(n, 0, kRefBeatCapacity);
    n = int32_t(std::min<std::size_t>(std::size_t(n), (ctx.huffman ? 8 : 1) * size));
    std::size_t off = h.dataStart;
    int32_t decodedMax = 0;
    for (int j = 0; j < nLeads; ++j) {
        const std::size_t bytes = off < size ? std::min<std::size_t>(h.leadBytes[std::size_t(j)], size - off) : 0;
        std::vector<int32_t> v;
        std::size_t got = 0;
        if (!DecodeLeadValues(ctx, s5.data() + std::min(off, size), bytes, h.diffMode, std::size_t(n), v, got)) {
            error = "reference beats use an unknown difference mode";
            return false;
        }
        decodedMax = std::max<int32_t>(decodedMax, int32_t(got));
        out.leads.push_back(std::move(v));
        off += h.leadBytes[std::size_t(j)];
    }
    // Without section 4 a coded beat is as long as its longest decoded lead.
    if (!(ctx.qrs.present && ctx.qrs.refLengthMs > 0) && ctx.huffman != nullptr) {
        n = decodedMax;
        for (auto& v : out.leads)
            v.resize(std::size_t(n));
    }
    out.samplesPerLead = n;
    return true;
}

bool PrepareRhythm(const SignalContext& ctx, const RefBeats* ref, int32_t maxSamples, RhythmResult& out,
                   std::vector<std::size_t>& offsets, std::vector<std::size_t>& sizes, int32_t& factor,
                   std::string& error)
{
    out = RhythmResult{};
    const SectionRef& s6 = (*ctx.table)[6];
    const int nLeads = int(ctx.leads.leads.size());
    if (!s6.present) {
        error = "no rhythm data (section 6)";
        return false;
    }
    if (!ParseSignalHeader(s6, nLeads, out.header)) {
        error = "section 6 is too short for its lead table";
        return false;
    }
    SignalHeader& h = out.header;
    if (h.diffMode > 2) {
        // Coded data in an unknown mode cannot be read; uncoded samples are
        // taken as stored, as they always were.
        if (ctx.huffman != nullptr) {
            error = "unknown difference mode " + std::to_string(h.diffMode) + " in section 6";
            return false;
        }
        out.notes.push_back("unknown difference mode " + std::to_string(h.diffMode) + " ignored for uncoded samples");
        h.diffMode = 0;
    }
    int32_t spl = ctx.leads.samplesPerLead;
    if (spl > maxSamples) {
        out.notes.push_back("leads cut to " + std::to_string(maxSamples) + " samples");
        spl = maxSamples;
    }
    if (spl <= 0) {
        error = "section 3 gives no samples";
        return false;
    }
    out.samplesPerLead = spl;
    out.interval = h.interval;
    factor = 1;
    const bool subtracted = ctx.leads.RefBeatSubtracted();
    if (ref != nullptr && ref->header.interval > 0 && h.interval > ref->header.interval &&
        h.interval % ref->header.interval == 0 && (h.bimodal != 0 || subtracted)) {
        factor = std::min(h.interval / ref->header.interval, 16);
        out.interval = ref->header.interval;
        out.notes.push_back(std::string(h.bimodal ? "bimodal compression" : "decimation") + " undone, factor " +
                            std::to_string(factor));
    }
    if (subtracted && (ref == nullptr || !ctx.qrs.present))
        out.notes.push_back("reference-beat subtraction flagged but sections 4/5 missing: taken as not applied");

    const std::size_t avail = s6.dataSize() - h.dataStart;
    const std::size_t need = std::size_t(spl) * 2;
    bool uniform = false;
    if (ctx.huffman == nullptr && factor == 1) {
        const bool mismatch =
            std::any_of(h.leadBytes.begin(), h.leadBytes.end(), [need](uint16_t b) { return b != need; });
        // The lengths are 16-bit: long uncoded leads overflow them, while
        // section 3 and the section size still say where each lead lies.
        if (mismatch && avail >= need * std::size_t(nLeads)) {
            uniform = true;
            out.notes.push_back("section 6 lead lengths disagree with section 3; leads taken as " +
                                std::to_string(spl) + " samples each");
        }
    }
    // No lead holds more samples than its bytes can code (a bit per sample
    // at least, times the decimation factor): a hostile section 3 cannot
    // make the decoder allocate without bound.
    // Every code is a bit at least and an uncoded sample two bytes, so the
    // leads together cannot hold more than the section's bits allow.
    {
        const std::size_t leadsDiv = std::size_t(std::max(nLeads, 1));
        const std::size_t bits = (avail + 2) * 8 * std::size_t(factor);
        const std::size_t bound = ctx.huffman != nullptr ? bits / leadsDiv + 1 : bits / 16 / leadsDiv + 1;
        if (std::size_t(spl) > bound) {
            out.notes.push_back("section 3 says " + std::to_string(spl) + " samples per lead, more than section 6 can hold");
            spl = int32_t(bound);
            out.samplesPerLead = spl;
        }
    }
    std::size_t off = 0;
    std::size_t longest = 0;
    for (int j = 0; j < nLeads; ++j) {
        const std::size_t declared = uniform ? need : h.leadBytes[std::size_t(j)];
        offsets.push_back(h.dataStart + std::min(off, avail));
        sizes.push_back(off < avail ? std::min(declared, avail - off) : 0);
        longest = std::max(longest, sizes.back());
        off += declared;
    }
    // Uncoded leads shorter than section 3 says: the record ends where the
    // stored samples end, rather than in a run of invented zeros.
    if (ctx.huffman == nullptr && factor == 1 && nLeads > 0 && longest / 2 < std::size_t(spl)) {
        out.notes.push_back("section 6 holds " + std::to_string(longest / 2) + " samples per lead, section 3 says " +
                            std::to_string(spl));
        out.samplesPerLead = int32_t(longest / 2);
        if (out.samplesPerLead <= 0) {
            error = "section 6 holds no samples";
            return false;
        }
    }
    return true;
}

void PredecodeLeads(const SignalContext& ctx, const std::vector<std::size_t>& offsets,
                    const std::vector<std::size_t>& sizes, int32_t spl, std::vector<std::vector<int32_t>>& pre,
                    std::vector<std::size_t>& got)
{
    const SectionRef& s6 = (*ctx.table)[6];
    const std::size_t n = offsets.size();
    pre.resize(std::max(pre.size(), n));
    std::vector<HuffmanTableSet::Stream> streams(n);
    for (std::size_t j = 0; j < n; ++j) {
        pre[j].assign(std::size_t(spl), 0);
        streams[j].data = s6.data() + offsets[j];
        streams[j].size = sizes[j];
        streams[j].out = pre[j].data();
        streams[j].maxSamples = std::size_t(spl);
    }
    ctx.huffman->DecodeMany(streams.data(), n);
    got.resize(n);
    for (std::size_t j = 0; j < n; ++j)
        got[j] = streams[j].decoded;
}

bool DecodeRhythmLead(const SignalContext& ctx, const RefBeats* ref, const SignalHeader& h, int leadIndex,
                      std::size_t leadOffset, std::size_t leadBytes, int32_t spl, int32_t factor,
                      std::vector<int32_t>& work, std::vector<int32_t>& out, bool& refAdded,
                      std::vector<int32_t>* pre, std::size_t preGot)
{
    refAdded = false;
    const SectionRef& s6 = (*ctx.table)[6];
    std::size_t got = 0;
    if (pre != nullptr) {
        if (h.diffMode > 2)
            return false;
        work.swap(*pre);
        got = preGot;
        UndoDifferences(work.data(), got, h.diffMode);
    } else if (!DecodeLeadValues(ctx, s6.data() + leadOffset, leadBytes, h.diffMode, std::size_t(spl), work, got)) {
        return false;
    }
    if (factor > 1)
        Expand(work, got, ctx.qrs, h.bimodal != 0, factor, std::size_t(spl), out);
    else
        out.swap(work);
    out.resize(std::size_t(spl), 0);

    if (ctx.leads.RefBeatSubtracted() && ref != nullptr && ctx.qrs.present &&
        std::size_t(leadIndex) < ref->leads.size() && ctx.qrs.refFiducial >= 1) {
        const auto& beat = ref->leads[std::size_t(leadIndex)];
        const int64_t nb = int64_t(beat.size());
        for (const auto& q : ctx.qrs.qrs) {
            if (q.type != 0 || q.start < 1 || q.end < q.start)
                continue;
            const int64_t last = std::min<int64_t>(q.end, spl);
            for (int64_t s = q.start; s <= last; ++s) {
                const int64_t r = s - int64_t(q.fiducial) + int64_t(ctx.qrs.refFiducial) - 1;
                if (r >= 0 && r < nb)
                    out[std::size_t(s - 1)] += beat[std::size_t(r)];
            }
            refAdded = true;
        }
    }
    return true;
}

} // namespace scp
