#include "formats/signal_helpers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Codes longer than this are matched bit by bit instead of through a table.
constexpr int kMaxLookupBits = 16;

// The code bits in transmission order as an integer, first bit highest.
uint32_t CodeBitsMsbFirst(const HuffmanCode& c)
{
    uint32_t v = 0;
    for (int i = 0; i < c.nPrefixBits; ++i)
        v = (v << 1) | ((c.nBaseCode >> i) & 1u);
    return v;
}

// Reads the stream first bit first; bits past the end read as zero and are
// caught by the remaining-bit count.
class BitReader {
public:
    BitReader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size), m_remaining(uint64_t(size) * 8) {}
    void Refill()
    {
        while (m_count <= 56) {
            const uint64_t b = m_pos < m_size ? m_data[m_pos] : 0;
            ++m_pos;
            m_window |= b << (56 - m_count);
            m_count += 8;
        }
    }
    // k in 1..32; Refill() must have been called.
    uint32_t Peek(int k) const { return uint32_t(m_window >> (64 - k)); }
    void Skip(int k)
    {
        m_window = k >= 64 ? 0 : m_window << k;
        m_count -= k;
        m_remaining -= uint64_t(k);
    }
    uint64_t Remaining() const { return m_remaining; }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    uint64_t m_window = 0;
    int m_count = 0;
    uint64_t m_remaining;
};

} // namespace

const HuffmanTableSet& HuffmanTableSet::Default()
{
    static const HuffmanTableSet set = [] {
        std::vector<HuffmanCode> codes;
        auto add = [&codes](const char* bits, int extra, int16_t value) {
            HuffmanCode c;
            c.nPrefixBits = uint8_t(std::strlen(bits));
            c.nTotalBits = uint8_t(c.nPrefixBits + extra);
            c.nMode = 1;
            c.nBaseValue = value;
            for (int i = 0; bits[i]; ++i)
                if (bits[i] == '1')
                    c.nBaseCode |= 1u << i;
            codes.push_back(c);
        };
        add("0", 0, 0);
        // +n is n ones and "00", -n is n ones and "01", n = 1..8.
        std::string ones;
        for (int n = 1; n <= 8; ++n) {
            ones = std::string(std::size_t(n), '1');
            add((ones + "00").c_str(), 0, int16_t(n)); // "100", "1100", ...
            add((ones + "01").c_str(), 0, int16_t(-n));
        }
        add("1111111110", 8, 0);  // an 8-bit value follows
        add("1111111111", 16, 0); // a 16-bit value follows
        HuffmanTableSet s;
        s.Build({codes});
        return s;
    }();
    return set;
}

bool HuffmanTableSet::Parse(const uint8_t* data, std::size_t size)
{
    m_tables.clear();
    if (data == nullptr || size < 2)
        return false;
    const int16_t count = int16_t(GetU16(data));
    if (count == 19999) {
        *this = Default();
        return true;
    }
    if (count <= 0 || count > 256)
        return false;
    std::vector<std::vector<HuffmanCode>> tables;
    std::size_t pos = 2;
    for (int t = 0; t < count; ++t) {
        if (pos + 2 > size)
            return false;
        const uint16_t codes = GetU16(data + pos);
        pos += 2;
        if (codes == 0 || pos + std::size_t(codes) * 9 > size)
            return false;
        std::vector<HuffmanCode> table;
        table.reserve(codes);
        for (int i = 0; i < codes; ++i, pos += 9) {
            HuffmanCode c;
            c.nPrefixBits = data[pos];
            c.nTotalBits = data[pos + 1];
            c.nMode = data[pos + 2];
            c.nBaseValue = int16_t(GetU16(data + pos + 3));
            c.nBaseCode = GetU32(data + pos + 5);
            table.push_back(c);
        }
        tables.push_back(std::move(table));
    }
    return Build(std::move(tables));
}

bool HuffmanTableSet::Build(std::vector<std::vector<HuffmanCode>> tables)
{
    m_tables.clear();
    for (auto& codes : tables) {
        CodeTable t;
        int maxBits = 0;
        for (const auto& c : codes) {
            // A value code carries at most 32 bits after its prefix; a table
            // switch must consume bits, or decoding would never advance.
            if (c.nPrefixBits > 32 || c.nTotalBits < c.nPrefixBits || c.nTotalBits - c.nPrefixBits > 32)
                return false;
            if (c.nMode == 0 && (c.nPrefixBits == 0 || c.nBaseValue < 1 || c.nBaseValue > int(tables.size())))
                return false;
            maxBits = std::max<int>(maxBits, c.nPrefixBits);
        }
        t.lookupBits = std::min(maxBits, kMaxLookupBits);
        if (maxBits <= kMaxLookupBits) {
            t.lookup.assign(std::size_t(1) << t.lookupBits, 0);
            for (std::size_t i = 0; i < codes.size(); ++i) {
                const int p = codes[i].nPrefixBits;
                const uint32_t first = CodeBitsMsbFirst(codes[i]) << (t.lookupBits - p);
                const uint32_t span = 1u << (t.lookupBits - p);
                for (uint32_t k = first; k < first + span; ++k) {
                    if (t.lookup[k] != 0) // two codes share a prefix
                        return false;
                    t.lookup[k] = uint16_t(i + 1);
                }
            }
        }
        t.fast.assign(t.lookup.size(), 0);
        for (std::size_t k = 0; k < t.lookup.size(); ++k) {
            if (t.lookup[k] == 0)
                continue;
            const HuffmanCode& c = codes[t.lookup[k] - 1u];
            t.fast[k] = uint64_t(c.nPrefixBits) | (uint64_t(c.nTotalBits) << 8) | (uint64_t(c.nMode == 0) << 16) |
                        (uint64_t(1) << 17) | (uint64_t(uint32_t(int32_t(c.nBaseValue))) << 32);
        }
        t.multi.assign(std::size_t(1) << kMultiBits, 0);
        if (!t.lookup.empty() && t.lookupBits <= kMultiBits) {
            for (uint32_t k = 0; k < (1u << kMultiBits); ++k) {
                int used = 0, count = 0;
                uint64_t entry = 0;
                while (count < 4) {
                    // The bits past the index read as zeros; a code that ends
                    // within the index is decided by its own bits alone.
                    const int left = kMultiBits - used;
                    const uint32_t key = t.lookupBits > 0 ? ((k << used) & ((1u << kMultiBits) - 1)) >> (kMultiBits - t.lookupBits) : 0;
                    const uint16_t e = t.lookup[key];
                    if (e == 0)
                        break;
                    const HuffmanCode& c = codes[e - 1u];
                    if (c.nMode != 1 || c.nTotalBits != c.nPrefixBits || c.nTotalBits == 0 || c.nTotalBits > left ||
                        c.nBaseValue < -128 || c.nBaseValue > 127)
                        break;
                    entry |= uint64_t(uint8_t(int8_t(c.nBaseValue))) << (16 + 8 * count);
                    used += c.nTotalBits;
                    ++count;
                }
                if (count > 0)
                    t.multi[k] = entry | uint64_t(used) | (uint64_t(count) << 8);
            }
        }
        t.codes = std::move(codes);
        m_tables.push_back(std::move(t));
    }
    return !m_tables.empty();
}

namespace {
// Eight bytes from p, first byte highest.
inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
} // namespace

// All tables with look-ups: per code one unaligned load of the stream from a
// padded copy, one table look-up, no per-bit loop.
// One stream of the fast decoder: per code one table look-up on a 64-bit
// window of a padded copy of the stream, several short codes at a time.
struct HuffmanTableSet::FastState {
    const HuffmanTableSet* set = nullptr;
    std::vector<uint8_t> padded;
    uint64_t totalBits = 0;
    uint64_t bit = 0;
    uint64_t w = 0;
    int have = 0;
    std::size_t n = 0;
    std::size_t max = 0;
    int32_t* out = nullptr;
    const CodeTable* t = nullptr;
    bool done = false;

    void Start(const HuffmanTableSet& s, const uint8_t* data, std::size_t size, int32_t* o, std::size_t m)
    {
        set = &s;
        padded.resize(size + 16);
        if (size > 0)
            std::memcpy(padded.data(), data, size);
        std::memset(padded.data() + size, 0, 16);
        totalBits = uint64_t(size) * 8;
        bit = 0;
        w = LoadBigEndian64(padded.data());
        have = 64;
        n = 0;
        max = m;
        out = o;
        t = &s.m_tables[0];
        done = max == 0 || size == 0;
    }

    // Decodes one look-up's worth; false once the stream is finished.
    bool Step()
    {
        if (n >= max)
            return Finish();
        if (have < 48) {
            w = LoadBigEndian64(padded.data() + (bit >> 3)) << (bit & 7);
            have = 64 - int(bit & 7);
        }
        if (n + 4 <= max) {
            const uint64_t m = t->multi[w >> (64 - kMultiBits)];
            const int used = int(m & 0xFF);
            if (m != 0 && bit + uint64_t(used) <= totalBits) {
                out[n] = int8_t(uint8_t(m >> 16));
                out[n + 1] = int8_t(uint8_t(m >> 24));
                out[n + 2] = int8_t(uint8_t(m >> 32));
                out[n + 3] = int8_t(uint8_t(m >> 40));
                n += std::size_t((m >> 8) & 0xFF);
                w <<= used;
                have -= used;
                bit += uint64_t(used);
                return true;
            }
        }
        const int lb = t->lookupBits;
        const uint64_t e = t->fast[lb > 0 ? w >> (64 - lb) : 0];
        const int total = int((e >> 8) & 0xFF);
        if (!(e & (uint64_t(1) << 17)) || bit + uint64_t(total) > totalBits)
            return Finish();
        const int prefix = int(e & 0xFF);
        if (e & (uint64_t(1) << 16)) {
            t = &set->m_tables[std::size_t(int32_t(uint32_t(e >> 32)) - 1)];
            w <<= prefix;
            have -= prefix;
            bit += uint64_t(prefix);
            return true;
        }
        int32_t value = int32_t(uint32_t(e >> 32));
        const int extra = total - prefix;
        if (extra > 0) {
            // prefix <= 16 and extra <= 32 always lie in the 48 bits held.
            const uint64_t raw = (w << prefix) >> (64 - extra);
            value = extra >= 32 ? int32_t(uint32_t(raw)) : int32_t(uint32_t(raw) << (32 - extra)) >> (32 - extra);
        }
        w = total >= 64 ? 0 : w << total;
        have -= total;
        bit += uint64_t(total);
        out[n++] = value;
        return n < max || Finish();
    }
    bool Finish()
    {
        done = true;
        return false;
    }
};

bool HuffmanTableSet::AllFast() const
{
    return std::all_of(m_tables.begin(), m_tables.end(), [](const CodeTable& t) { return !t.lookup.empty(); });
}

void HuffmanTableSet::DecodeMany(Stream* streams, std::size_t count) const
{
    if (m_tables.empty() || !AllFast()) {
        for (std::size_t i = 0; i < count; ++i)
            streams[i].decoded = Decode(streams[i].data, streams[i].size, streams[i].out, streams[i].maxSamples);
        return;
    }
    constexpr std::size_t kLanes = 4;
    thread_local std::array<FastState, kLanes> lanes;
    for (std::size_t first = 0; first < count; first += kLanes) {
        const std::size_t k = std::min(kLanes, count - first);
        for (std::size_t i = 0; i < k; ++i) {
            Stream& s = streams[first + i];
            lanes[i].Start(*this, s.data, s.out ? s.size : 0, s.out, s.maxSamples);
        }
        bool any = true;
        while (any) {
            any = false;
            for (std::size_t i = 0; i < k; ++i)
                if (!lanes[i].done && lanes[i].Step())
                    any = true;
        }
        for (std::size_t i = 0; i < k; ++i)
            streams[first + i].decoded = lanes[i].n;
    }
}

std::size_t HuffmanTableSet::Decode(const uint8_t* data, std::size_t size, int32_t* out, std::size_t maxSamples) const
{
    if (m_tables.empty() || data == nullptr || out == nullptr)
        return 0;
    if (AllFast()) {
        thread_local FastState one;
        one.Start(*this, data, size, out, maxSamples);
        while (!one.done && one.Step()) {
        }
        return one.n;
    }
    BitReader in(data, size);
    std::size_t n = 0;
    std::size_t cur = 0;
    while (n < maxSamples) {
        const CodeTable& t = m_tables[cur];
        in.Refill();
        const HuffmanCode* code = nullptr;
        if (!t.lookup.empty()) {
            const uint32_t key = t.lookupBits > 0 ? in.Peek(t.lookupBits) : 0;
            const uint16_t e = t.lookup[key];
            if (e != 0)
                code = &t.codes[e - 1];
        } else {
            // Long codes: the first code whose bits match.
            for (const auto& c : t.codes) {
                if (c.nPrefixBits == 0 || in.Peek(c.nPrefixBits) == CodeBitsMsbFirst(c)) {
                    code = &c;
                    break;
                }
            }
        }
        if (code == nullptr || code->nTotalBits > in.Remaining())
            break;
        in.Skip(code->nPrefixBits);
        if (code->nMode == 0) {
            cur = std::size_t(code->nBaseValue - 1);
            continue;
        }
        const int extra = code->nTotalBits - code->nPrefixBits;
        int32_t value = code->nBaseValue;
        if (extra > 0) {
            in.Refill();
            const uint32_t raw = in.Peek(extra);
            in.Skip(extra);
            // Sign-extend the two's-complement value of `extra` bits.
            value = extra >= 32 ? int32_t(raw) : int32_t(raw << (32 - extra)) >> (32 - extra);
        }
        out[n++] = value;
    }
    return n;
}

void UndoDifferences(int32_t* v, std::size_t count, int nDiffMode)
{
    // Encoders difference 16-bit samples, so the sums wrap as 16-bit values;
    // this also keeps a hostile stream from growing the values without bound.
    auto wrap = [](uint32_t x) { return int32_t(int16_t(uint16_t(x & 0xFFFFu))); };
    if (nDiffMode == 1) {
        for (std::size_t i = 1; i < count; ++i)
            v[i] = wrap(uint32_t(v[i]) + uint32_t(v[i - 1]));
    } else if (nDiffMode == 2) {
        for (std::size_t i = 2; i < count; ++i)
            v[i] = wrap(uint32_t(v[i]) + 2u * uint32_t(v[i - 1]) - uint32_t(v[i - 2]));
    }
}

int DecodeHuffman(const HuffmanTableSet& tables, const uint8_t* pData, int nBytes, int16_t* pOut, int nDiffMode,
                  int maxSamples)
{
    if (pData == nullptr || pOut == nullptr || nBytes <= 0 || maxSamples <= 0)
        return 0;
    thread_local std::vector<int32_t> work;
    work.resize(std::size_t(maxSamples));
    const std::size_t n = tables.Decode(pData, std::size_t(nBytes), work.data(), std::size_t(maxSamples));
    UndoDifferences(work.data(), n, nDiffMode);
    for (std::size_t i = 0; i < n; ++i)
        pOut[i] = SaturateToI16(work[i]);
    return int(n);
}

int DecodeHuffman(const uint8_t* pData, int nBytes, int16_t* pOut, int nDiffMode, int maxSamples)
{
    return DecodeHuffman(HuffmanTableSet::Default(), pData, nBytes, pOut, nDiffMode, maxSamples);
}

void SetLeadNames(sig_lead_group* pGroup)
{
    if (pGroup == nullptr)
        return;
    for (auto* lead : pGroup->pLeads) {
        if (lead == nullptr)
            continue;
        std::memset(lead->szName, 0, sizeof lead->szName);
        const std::string_view name = LeadNameFromCode(lead->nLeadID);
        if (!name.empty())
            std::memcpy(lead->szName, name.data(), std::min(name.size(), sizeof lead->szName - 1));
    }
}

void CountRestLeads(sig_lead_group* pGroup, int nSamples, int /*nFlag*/)
{
    if (pGroup == nullptr || nSamples <= 0)
        return;
    sig_single_lead* I = pGroup->pLeads[0];
    sig_single_lead* II = pGroup->pLeads[1];
    if (I == nullptr || II == nullptr || I->pSamples == nullptr || II->pSamples == nullptr)
        return;
    int n = std::min({nSamples, I->nLen, II->nLen});
    for (int slot = 8; slot < 12; ++slot) {
        sig_single_lead* lead = pGroup->pLeads[std::size_t(slot)];
        if (lead == nullptr)
            continue;
        if (lead->pSamples == nullptr)
            continue;
        lead->nLeadID = kSlotLeadCode[std::size_t(slot)];
        const int m = std::min(n, lead->nLen);
        for (int i = 0; i < m; ++i) {
            const int32_t a = I->pSamples[i];
            const int32_t b = II->pSamples[i];
            int32_t v = 0;
            switch (slot) {
            case 8: v = b - a; break;
            case 9: v = -(a + b) / 2; break;
            case 10: v = a - b / 2; break;
            default: v = b - a / 2; break;
            }
            lead->pSamples[i] = SaturateToI16(v);
        }
    }
}
