#pragma once
// Bounds-checked views of the sections of an SCP-ECG file in memory, and the
// signal decoding shared by the reader and the support tool: Huffman tables
// of section 2, differences, bimodal compression and decimation undone, and
// the reference beat added back where section 4 says it was subtracted.

#include "formats/scp_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scp {

constexpr int kMaxSectionId = 18; // protocol 3.0 numbers sections up to 18

inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The language whose code page tag 14 (the acquiring device) declares for the
// file's texts, from the character-set byte at offset 16: 1 for ISO 8859-2,
// 0 for ISO 8859-1, -1 when the tag says neither.
inline int DeclaredTextLanguage(const uint8_t* value, std::size_t len)
{
    if (len <= 16)
        return -1;
    const int set = value[16] & 0x0F;
    return set == 3 ? 1 : set == 1 ? 0 : -1;
}

struct SectionRef {
    bool present = false;
    const uint8_t* p = nullptr; // header start
    std::size_t len = 0;        // header included
    uint32_t index = 0;         // 1-based position in the file
    uint8_t version = 0;
    uint8_t protocol = 0;
    bool crcOk = false;
    const uint8_t* data() const { return p + kScpHeaderBytes; }
    std::size_t dataSize() const { return len > kScpHeaderBytes ? len - kScpHeaderBytes : 0; }
};

// Section 1's tags in order, visit(tag, value, length), until a tag of no
// length (the terminator's, or an empty one) or a value the section cuts.
template <class Visit>
void ForEachTag(const uint8_t* d, std::size_t n, Visit&& visit)
{
    for (std::size_t pos = 0; pos + 3 <= n;) {
        const std::size_t len = U16(d + pos + 1);
        if (len == 0 || pos + 3 + len > n)
            return;
        visit(d[pos], d + pos + 3, len);
        pos += 3 + len;
    }
}

struct SectionTable {
    std::array<SectionRef, kMaxSectionId + 1> s;
    uint32_t recordLen = 0;
    bool recordCrcOk = false;
    int protocol = 0;
    const SectionRef& operator[](int k) const { return s[std::size_t(k)]; }
};

// Checks the record length against the bytes (a record may be followed by up
// to 255 bytes) and finds the sections through the pointer table of section 0.
bool LocateSections(const uint8_t* file, std::size_t size, SectionTable& table, std::string& error,
                    std::vector<std::string>* notes);

struct LeadDef {
    uint32_t start = 0;
    uint32_t end = 0;
    uint8_t code = 0;
};
struct LeadTable {
    uint8_t nLeads = 0; // as stored
    uint8_t flags = 0;
    std::vector<LeadDef> leads; // those that fit the section
    int32_t samplesPerLead = 0;
    bool RefBeatSubtracted() const { return (flags & 1) != 0; }
};
bool ParseLeadTable(const SectionRef& s3, LeadTable& out);

struct QrsLocation {
    uint16_t type = 0;
    uint32_t start = 0, fiducial = 0, end = 0; // 1-based sample numbers
};
struct QrsLocations {
    bool present = false;
    uint16_t refLengthMs = 0;
    uint16_t refFiducial = 0; // 1-based sample of the fiducial in the reference beat
    std::vector<QrsLocation> qrs;
    std::vector<std::pair<uint32_t, uint32_t>> protectedZones; // 1-based, inclusive
};
void ParseQrsLocations(const SectionRef& s4, QrsLocations& out);

struct SignalHeader {
    uint16_t avm = 0;
    uint16_t interval = 0;
    uint8_t diffMode = 0;
    uint8_t bimodal = 0;
    std::vector<uint16_t> leadBytes;
    std::size_t dataStart = 0; // offset in the section data
};
bool ParseSignalHeader(const SectionRef& s, int nLeads, SignalHeader& out);

// Everything needed to decode the signal sections of one file.
struct SignalContext {
    const SectionTable* table = nullptr;
    const HuffmanTableSet* huffman = nullptr; // null: samples stored as 16-bit values
    bool uncodedTable = false;                // section 2 only declares 16-bit samples
    LeadTable leads;
    QrsLocations qrs;
};
// Builds the context from sections 2, 3 and 4; false with a reason when the
// tables are unusable.
bool MakeSignalContext(const SectionTable& table, HuffmanTableSet& tables, SignalContext& ctx, std::string& error);

// Reference beats of section 5, one vector per lead in file order.
struct RefBeats {
    SignalHeader header;
    int32_t samplesPerLead = 0;
    std::vector<std::vector<int32_t>> leads;
};
bool DecodeRefBeats(const SignalContext& ctx, RefBeats& out, std::string& error);

// Section 6 lead by lead: dest(j) gives room for outSamples samples of file
// lead j. The rhythm interval after bimodal/decimation undone is returned in
// outInterval.
struct RhythmResult {
    SignalHeader header;
    int32_t samplesPerLead = 0;
    int32_t interval = 0;
    bool refBeatAdded = false;
    std::vector<std::string> notes;
};
template <class Dest>
bool DecodeRhythm(const SignalContext& ctx, const RefBeats* ref, int32_t maxSamples, Dest dest, RhythmResult& out,
                  std::string& error);

// Non-template core of DecodeRhythm: one lead into `out` (samplesPerLead values).
// `pre` (when given) holds the lead's values already Huffman-decoded, `preGot` of them.
bool DecodeRhythmLead(const SignalContext& ctx, const RefBeats* ref, const SignalHeader& h, int leadIndex,
                      std::size_t leadOffset, std::size_t leadBytes, int32_t samplesPerLead, int32_t factor,
                      std::vector<int32_t>& work, std::vector<int32_t>& out, bool& refAdded,
                      std::vector<int32_t>* pre = nullptr, std::size_t preGot = 0);
// Huffman-decodes every lead of section 6 at once (no differences undone).
void PredecodeLeads(const SignalContext& ctx, const std::vector<std::size_t>& offsets,
                    const std::vector<std::size_t>& sizes, int32_t samplesPerLead,
                    std::vector<std::vector<int32_t>>& pre, std::vector<std::size_t>& got);
bool PrepareRhythm(const SignalContext& ctx, const RefBeats* ref, int32_t maxSamples, RhythmResult& out,
                   std::vector<std::size_t>& offsets, std::vector<std::size_t>& sizes, int32_t& factor,
                   std::string& error);

template <class Dest>
bool DecodeRhythm(const SignalContext& ctx, const RefBeats* ref, int32_t maxSamples, Dest dest, RhythmResult& out,
                  std::string& error)
{
    std::vector<std::size_t> offsets, sizes;
    int32_t factor = 1;
    if (!PrepareRhythm(ctx, ref, maxSamples, out, offsets, sizes, factor, error))
        return false;
    std::vector<int32_t> work, lead;
    thread_local std::vector<std::vector<int32_t>> pre;
    std::vector<std::size_t> got;
    if (ctx.huffman != nullptr && out.header.diffMode <= 2)
        PredecodeLeads(ctx, offsets, sizes, out.samplesPerLead, pre, got);
    for (std::size_t j = 0; j < offsets.size(); ++j) {
        bool added = false;
        if (!DecodeRhythmLead(ctx, ref, out.header, int(j), offsets[j], sizes[j], out.samplesPerLead, factor, work,
                              lead, added, j < got.size() ? &pre[j] : nullptr, j < got.size() ? got[j] : 0)) {
            error = "rhythm data of lead " + std::to_string(j + 1) + " cannot be decoded";
            return false;
        }
        out.refBeatAdded = out.refBeatAdded || added;
        int16_t* d = dest(int(j));
        if (d != nullptr)
            for (int32_t i = 0; i < out.samplesPerLead; ++i)
                d[i] = SaturateToI16(lead[std::size_t(i)]);
    }
    return true;
}

} // namespace scp
