#include "engine/tables.h"

#include "engine/hes_contract.h"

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

NormLimits PaediatricLimits(const unsigned char* table, int ageDays) {
    NormLimits out;
    if (!table || Word(table, 0) != kNormMagic || Word(table, 1) != kTableVersion) return out;
    int bands = Word(table, 4), params = Word(table, 5);
    if (params != kNormParams || bands <= 0) return out;
    const int stride = 1 + 2 * kNormParams;
    if (kNormBandsAt + bands * stride > static_cast<int>(kPedNormWords)) return out;
    for (int b = 0; b < bands; ++b) {
        std::size_t at = kNormBandsAt + b * stride;
        if (ageDays >= Word(table, at) && b + 1 < bands) continue;
        for (int k = 0; k < kNormParams; ++k) {
            out.lower[k] = static_cast<int16_t>(Word(table, at + 1 + 2 * k));
            out.upper[k] = static_cast<int16_t>(Word(table, at + 2 + 2 * k));
        }
        out.valid = true;
        return out;
    }
    return out;
}

}  // namespace hes
