#include "formats/checksum.h"

#include <array>

namespace {
constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b)
            r = (r & 0x8000) ? uint16_t((r << 1) ^ 0x1021) : uint16_t(r << 1);
        t[i] = r;
    }
    return t;
}
constexpr auto kTable = MakeTable();

// kSlices[k][x]: the register after byte x followed by k zero bytes. Eight
// bytes then take eight independent look-ups (still one per byte), which is
// several times faster on whole database files than the byte-serial loop.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeSlices()
{
    std::array<std::array<uint16_t, 256>, 8> s{};
    s[0] = MakeTable();
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            s[k][i] = uint16_t((s[k - 1][i] << 8) ^ s[0][(s[k - 1][i] >> 8) & 0xFF]);
    return s;
}
constexpr auto kSlices = MakeSlices();

inline uint16_t Step(uint16_t reg, uint8_t b) { return uint16_t(kTable[((reg >> 8) ^ b) & 0xFF] ^ (reg << 8)); }

uint16_t Run(uint16_t reg, const uint8_t* p, std::size_t n)
{
    while (n >= 8) {
        const unsigned hi = ((reg >> 8) ^ p[0]) & 0xFF;
        const unsigned lo = (reg ^ p[1]) & 0xFF;
        reg = uint16_t(kSlices[7][hi] ^ kSlices[6][lo] ^ kSlices[5][p[2]] ^ kSlices[4][p[3]] ^ kSlices[3][p[4]] ^
                       kSlices[2][p[5]] ^ kSlices[1][p[6]] ^ kSlices[0][p[7]]);
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        reg = Step(reg, *p++);
    return reg;
}
} // namespace

uint16_t crypto_crc16_ymodem(const uint8_t* input, std::size_t len) { return Run(0xFFFF, input, len); }

uint16_t CRC16CCITTHash::UpdateHash(const uint8_t* pbData, std::size_t uLength, bool, std::size_t nBegin)
{
    if (nBegin < uLength)
        m_reg = Run(m_reg, pbData + nBegin, uLength - nBegin);
    return m_reg;
}
