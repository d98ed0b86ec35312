#include "engine/tables.h"

#include "engine/hes_contract.h"

#include <algorithm>
#include <vector>

namespace hes {

namespace {
uint16_t Word(const unsigned char* p, std::size_t i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }
}  // namespace

std::string StatementText(const int16_t* table, int id) {
    if (!table || id < 0 || id >= kTextMaxEntries) return {};
    // The table is stored little-endian; read it bytewise so the host's byte
    // order does not matter.
    const auto* p = reinterpret_cast<const unsigned char*>(table);
    if (Word(p, 0) != kTextMagic || Word(p, 1) != kTableVersion) return {};
    if (id >= Word(p, 4)) return {};
    std::size_t off = Word(p, kTextIndexAt + 2 * id), len = Word(p, kTextIndexAt + 2 * id + 1);
    const std::size_t bytes = kTextTableWords * 2;
    if (len == 0 || off < static_cast<std::size_t>(kTextAreaAt) || off + len > bytes) return {};
    return std::string(reinterpret_cast<const char*>(p + off), len);
}

NormLimits PaediatricLimits(const unsigned char* table, int ageYears, int sex) {
    NormLimits out;
    if (!table || ageYears < 0 || Word(table, 0) != kNormMagic || Word(table, 1) != kNormVersion) return out;
    const int rows = Word(table, 4), stride = 3 + 2 * kNormParams;
    if (Word(table, 5) != kNormParams || rows <= 0 || kNormBandsAt + rows * stride > static_cast<int>(kPedNormWords))
        return out;
    auto value = [&](int row, int i) { return static_cast<int16_t>(Word(table, kNormBandsAt + row * stride + i)); };
    // The rows that hold some day of the age, for each sex it may be; every
    // day must lie in one of them.
    std::vector<int> covering;
    const int first = AgeDays(ageYears), end = AgeDays(ageYears + 1);
    for (int s : {1, 2}) {
        if (sex != 0 && sex != s) continue;
        for (int day = first; day < end;) {
            int row = -1;
            for (int r = 0; r < rows && row < 0; ++r)
                if ((value(r, 2) == 0 || value(r, 2) == s) && day >= value(r, 0) && day < value(r, 1)) row = r;
            if (row < 0) return out;
            covering.push_back(row);
            day = value(row, 1);
        }
    }
    for (int k = 0; k < kNormParams; ++k)
        for (int side = 0; side < 2; ++side) {
            NormLimits::Side& lim = side == 0 ? out.lower[k] : out.upper[k];
            lim = {true, 32767, -32768};
            for (int r : covering) {
                int v = value(r, 3 + 2 * k + side);
                if (v == kNormUnsourced) lim.sourced = false;
                lim.least = std::min(lim.least, v), lim.most = std::max(lim.most, v);
            }
        }
    out.valid = !covering.empty();
    return out;
}

}  // namespace hes
