#pragma once
// Layouts of the engine's two data files, shared by the engine and by the
// build-time program that writes them from the text sources in data/.
//
// Text table (17 251 little-endian i16 words):
//   word 0 kTextMagic, 1 layout version, 2 language code, 3 code page
//   (1 ISO 8859-1, 2 ISO 8859-2), 4 number of index entries, 5–15 zero;
//   words 16 + 2·id and 17 + 2·id: byte offset from the start of the table and
//   byte length of the text of statement id (length 0: none);
//   texts from byte kTextAreaAt on, 8-bit, each followed by a NUL.
//
// Paediatric norm table (1 002 words):
//   word 0 kNormMagic, 1 layout version, 2 lower and 3 upper percentile,
//   4 number of age bands, 5 number of parameters (kNormParams), 6–15 zero;
//   from word 16, per band: the age limit in days (exclusive), then per
//   parameter the lower and the upper limit.

#include <cstdint>
#include <string>

namespace hes {

inline constexpr uint16_t kTextMagic = 0x5854;  // "TX"
inline constexpr uint16_t kNormMagic = 0x4550;  // "PE"
inline constexpr int kTableVersion = 1;
inline constexpr int kTextIndexAt = 16;
inline constexpr int kTextMaxEntries = 512;
inline constexpr int kTextAreaAt = 2 * (kTextIndexAt + 2 * kTextMaxEntries);  // byte 2080
inline constexpr int kNormBandsAt = 16;

enum NormParam : int { kNpHeartRate, kNpPR, kNpQRS, kNpAxis, kNpRV1, kNpSV1, kNpRV6, kNpSV6, kNormParams };

// The 8-bit text of a statement, empty when the table lacks it or is not a
// text table of this layout.
std::string StatementText(const int16_t* table, int id);

struct NormLimits {
    bool valid = false;
    int lower[kNormParams] = {};
    int upper[kNormParams] = {};
};
// Limits of the band that holds the age, from a norm table of this layout.
NormLimits PaediatricLimits(const unsigned char* table, int ageDays);

}  // namespace hes
