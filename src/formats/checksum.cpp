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

inline uint16_t Step(uint16_t reg, uint8_t b) { return uint16_t(kTable[((reg >> 8) ^ b) & 0xFF] ^ (reg << 8)); }
} // namespace

uint16_t crypto_crc16_ymodem(const uint8_t* input, std::size_t len)
{
    uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < len; ++i)
        reg = Step(reg, input[i]);
    return reg;
}

uint16_t CRC16CCITTHash::UpdateHash(const uint8_t* pbData, std::size_t uLength, bool, std::size_t nBegin)
{
    for (std::size_t i = nBegin; i < uLength; ++i)
        m_reg = Step(m_reg, pbData[i]);
    return m_reg;
}
