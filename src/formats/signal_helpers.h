#pragma once
// Signal operations of the helper library: SCP-ECG Huffman decoding with the
// difference coding undone, lead names from lead codes and the derived limb
// leads.

#include "formats/ecg_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One code of an SCP-ECG Huffman table (section 2 layout).
struct HuffmanCode {
    uint8_t nPrefixBits = 0; // bits of the code itself
    uint8_t nTotalBits = 0;  // prefix plus the bits of a value that follows it
    uint8_t nMode = 1;       // 1: a value code, 0: switch to table nBaseValue
    int16_t nBaseValue = 0;
    uint32_t nBaseCode = 0;  // first transmitted bit in bit 0
};

// A set of tables with prefix look-ups built once; the decoder starts with
// table 0.
class HuffmanTableSet {
public:
    // The default table of the standard.
    static const HuffmanTableSet& Default();
    // Builds from section 2 data (after the section header); false for a
    // malformed or inconsistent table (ambiguous codes, missing table, ...).
    bool Parse(const uint8_t* data, std::size_t size);
    bool Build(std::vector<std::vector<HuffmanCode>> tables);
    std::size_t TableCount() const { return m_tables.size(); }
    const std::vector<HuffmanCode>& Table(std::size_t i) const { return m_tables[i].codes; }

    // Decodes up to maxSamples values; gives the number decoded. The bit
    // stream ends at `size` bytes, a code cut by the end is dropped.
    std::size_t Decode(const uint8_t* data, std::size_t size, int32_t* out, std::size_t maxSamples) const;

    // Several independent streams (the leads of a section) decoded in
    // lockstep, so that the processor overlaps their table look-ups.
    struct Stream {
        const uint8_t* data = nullptr;
        std::size_t size = 0;
        int32_t* out = nullptr;
        std::size_t maxSamples = 0;
        std::size_t decoded = 0;
    };
    void DecodeMany(Stream* streams, std::size_t count) const;

private:
    struct CodeTable {
        std::vector<HuffmanCode> codes;
        int lookupBits = 0;
        // Index: next lookupBits of the stream (first bit highest); value:
        // code index + 1, 0 for no code of that length or shorter.
        std::vector<uint16_t> lookup;
        // The same look-up with the code folded in, for the fast decoder:
        // bits 0-7 prefix length, 8-15 total length, 16 table switch,
        // 17 present, 32-63 base value.
        std::vector<uint64_t> fast;
        // Several short codes at once, indexed by the next kMultiBits bits:
        // bits 0-7 bits used, 8-15 count (0: use `fast`), then up to four
        // values of one signed byte each from bit 16.
        std::vector<uint64_t> multi;
    };
    static constexpr int kMultiBits = 12;
    struct FastState;
    bool AllFast() const;
    std::vector<CodeTable> m_tables;
};

// Room callers give DecodeHuffman.
constexpr int kDecodeBufferSamples = 100000;

// Decodes with the default table, undoes difference mode 1 or 2, writes at
// most maxSamples samples (100 000 by default) and gives how many.
int DecodeHuffman(const uint8_t* pData, int nBytes, int16_t* pOut, int nDiffMode, int maxSamples = kDecodeBufferSamples);
// The same with the tables of a file.
int DecodeHuffman(const HuffmanTableSet& tables, const uint8_t* pData, int nBytes, int16_t* pOut, int nDiffMode,
                  int maxSamples = kDecodeBufferSamples);
// The helper library's name, kept while other branches still call it.
inline int decodeHoffman(const uint8_t* pData, int nBytes, int16_t* pOut, int nDiffMode,
                         int maxSamples = kDecodeBufferSamples)
{
    return DecodeHuffman(pData, nBytes, pOut, nDiffMode, maxSamples);
}
inline int decodeHoffman(const HuffmanTableSet& tables, const uint8_t* pData, int nBytes, int16_t* pOut, int nDiffMode,
                         int maxSamples = kDecodeBufferSamples)
{
    return DecodeHuffman(tables, pData, nBytes, pOut, nDiffMode, maxSamples);
}

// Undoes first (1) or second (2) differences in place; 0 leaves the values.
void UndoDifferences(int32_t* values, std::size_t count, int nDiffMode);

// Every present lead of the group gets its name from its code.
void SetLeadNames(sig_lead_group* pGroup);
// Fills slots III, aVR, aVL, aVF from I and II for nSamples samples (clipped
// to each lead's capacity); nFlag 1 marks reference beats, 0 rhythm: the
// derived reference-beat leads are placed in the reference block.
void CountRestLeads(sig_lead_group* pGroup, int nSamples, int nFlag);

inline int16_t SaturateToI16(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
