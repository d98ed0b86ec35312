#include "formats/checksum.h"

#include <algorithm>
#include <array>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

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
// a * b modulo the polynomial, both as 16-bit polynomials.
uint16_t MulMod(uint16_t a, uint16_t b)
{
    uint16_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r = (r & 0x8000) ? uint16_t((r << 1) ^ 0x1021) : uint16_t(r << 1);
        if ((b >> i) & 1)
            r ^= a;
    }
    return r;
}

// What n zero bytes do to the register: multiply it by x^(8n).
uint16_t ZeroBytes(uint16_t reg, std::size_t n)
{
    uint16_t power = 1, base = 0x0100;  // x^0, x^8
    for (; n != 0; n >>= 1, base = MulMod(base, base))
        if (n & 1)
            power = MulMod(power, base);
    return MulMod(reg, power);
}

// A whole database file is tens of megabytes: its pieces are checked side
// by side and joined, since the register is linear in its start value and
// the data: Run(r, A B) = ZeroBytes(Run(r, A), |B|) ^ Run(0, B).
constexpr std::size_t kPieceSize = std::size_t(2) << 20;
constexpr std::size_t kMaxPieces = 4;

using BlockVisitor = std::function<void(std::size_t, std::size_t)>;

// Run over p[from, to), visiting each block after its CRC.
uint16_t RunVisiting(uint16_t reg, const uint8_t* p, std::size_t from, std::size_t to, const BlockVisitor* visit)
{
    if (!visit)
        return Run(reg, p + from, to - from);
    constexpr std::size_t kBlock = std::size_t(128) << 10;
    for (std::size_t at = from; at < to; at += kBlock) {
        const std::size_t end = std::min(to, at + kBlock);
        reg = Run(reg, p + at, end - at);
        (*visit)(at, end);
    }
    return reg;
}

uint16_t RunInPieces(uint16_t reg, const uint8_t* p, std::size_t n, const BlockVisitor* visit = nullptr)
{
    const std::size_t pieces =
        std::min({kMaxPieces, n / kPieceSize, std::size_t(std::max(1u, std::thread::hardware_concurrency()))});
    if (pieces < 2)
        return RunVisiting(reg, p, 0, n, visit);
    const std::size_t size = n / pieces;
    const auto end = [&](std::size_t i) { return i + 1 == pieces ? n : (i + 1) * size; };
    std::vector<std::future<uint16_t>> later;
    try {
        for (std::size_t i = 1; i < pieces; ++i)
            later.push_back(std::async(std::launch::async, RunVisiting, uint16_t(0), p, i * size, end(i), visit));
    } catch (const std::system_error&) {
        // No thread to be had: this one takes the pieces nobody started.
        for (std::size_t i = later.size() + 1; i < pieces; ++i)
            later.push_back(std::async(std::launch::deferred, RunVisiting, uint16_t(0), p, i * size, end(i), visit));
    }
    reg = RunVisiting(reg, p, 0, size, visit);
    for (std::size_t i = 1; i < pieces; ++i)
        reg = uint16_t(ZeroBytes(reg, end(i) - i * size) ^ later[i - 1].get());
    return reg;
}

} // namespace

uint16_t crypto_crc16_ymodem(const uint8_t* input, std::size_t len) { return RunInPieces(0xFFFF, input, len); }

uint16_t crypto_crc16_ymodem_visit(const uint8_t* input, std::size_t len, const BlockVisitor& visit)
{
    return RunInPieces(0xFFFF, input, len, &visit);
}

uint16_t CRC16CCITTHash::UpdateHash(const uint8_t* pbData, std::size_t uLength, bool, std::size_t nBegin)
{
    if (nBegin < uLength)
        m_reg = RunInPieces(m_reg, pbData + nBegin, uLength - nBegin);
    return m_reg;
}
