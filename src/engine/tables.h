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
//   word 0 kNormMagic, 1 kNormVersion, 2 lower and 3 upper percentile,
//   4 number of rows, 5 number of parameters (kNormParams), 6–15 zero;
//   from word 16, per row: the first and the end age in days (the end
//   excluded), the sex (0 either, 1 male, 2 female), then per parameter the
//   lower and the upper limit, kNormUnsourced for a limit without a source.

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
inline constexpr int kNormVersion = 2;
inline constexpr int16_t kNormUnsourced = -32768;

// Heart rate /min, PR, QRS and QTc (Bazett) in ms, QRS axis in degrees, the
// amplitudes in µV.
enum NormParam : int { kNpHeartRate, kNpPR, kNpQRS, kNpAxis, kNpQTc, kNpRV1, kNpSV1, kNpRV6, kNpSV6, kNormParams };

// Days from birth at an age in years (fractions for months), as the table's
// rows count them.
inline int AgeDays(double years) { return static_cast<int>(years * 365.25 + 0.5); }

// The 8-bit text of a statement, empty when the table lacks it or is not a
// text table of this layout.
std::string StatementText(const int16_t* table, int id);

// Where a value stands against one limit: the age known in whole years and
// an unknown sex can leave several rows that disagree; only a side on which
// every one of them agrees is a judgement.
enum class Beyond { kNo, kYes, kUnknown };

struct NormLimits {
    bool valid = false;  // rows of the table cover every day of the age
    struct Side {
        bool sourced = false;  // every covering row has this limit
        int least = 0, most = 0;
    } lower[kNormParams], upper[kNormParams];
    Beyond Below(int k, double v) const { return Judge(lower[k], -v, -lower[k].most, -lower[k].least); }
    Beyond Above(int k, double v) const { return Judge(upper[k], v, upper[k].least, upper[k].most); }

private:
    // Beyond an upper limit: past the highest of the rows' limits, within
    // when at most the lowest (a lower limit is judged on negated values).
    static Beyond Judge(const Side& s, double v, int withinUpTo, int beyondPast) {
        if (!s.sourced) return Beyond::kUnknown;
        if (v > beyondPast) return Beyond::kYes;
        if (v <= withinUpTo) return Beyond::kNo;
        return Beyond::kUnknown;
    }
};
// Limits for a child of this age in whole years and sex (0 unknown) from a
// norm table of this layout: the rows of that sex (both when unknown) over
// the age's days.
NormLimits PaediatricLimits(const unsigned char* table, int ageYears, int sex);

}  // namespace hes
