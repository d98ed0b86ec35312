#pragma once
// An independent writer of the database file layouts, written from the
// layout tables alone: it shares no code with the writers under test (its
// own little-endian packing, scrambling and bitwise CRC).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

using Bytes = std::vector<uint8_t>;

inline void U8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void U16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8));
}
inline void I32(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t((uint32_t(v) >> (8 * i)) & 0xFF));
}
inline void Ascii(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// A field: type, size, data.
inline void Field(Bytes& rec, uint16_t type, const Bytes& data)
{
    U16(rec, type);
    U16(rec, uint16_t(data.size()));
    rec.insert(rec.end(), data.begin(), data.end());
}
inline Bytes Int32(int32_t v)
{
    Bytes b;
    I32(b, v);
    return b;
}
inline Bytes Int16(int16_t v)
{
    Bytes b;
    U16(b, uint16_t(v));
    return b;
}
// UTF-16LE units plus one zero unit (withTerminator false: just the units).
inline Bytes Text(std::u16string_view s, bool withTerminator = true)
{
    Bytes b;
    for (char16_t c : s)
        U16(b, uint16_t(c));
    if (withTerminator)
        U16(b, 0);
    return b;
}
inline Bytes Date(int32_t year, int8_t month, int8_t day)
{
    Bytes b;
    I32(b, year);
    U8(b, uint8_t(month));
    U8(b, uint8_t(day));
    U8(b, 0);
    U8(b, 0);
    return b;
}

// A record: 32-bit length counting itself, then the fields.
inline Bytes Record(const Bytes& fields)
{
    Bytes r;
    I32(r, int32_t(fields.size() + 4));
    r.insert(r.end(), fields.begin(), fields.end());
    return r;
}

// Bit by bit: polynomial 0x1021, start 0xFFFF, no reflection, no final XOR.
inline uint16_t BitwiseCrc(const uint8_t* p, std::size_t n)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// A whole "dbfile2.dat"/"dbexam2.dat": version, header, key part 1, then
// the scrambled last identifier, count and records, the odd-length zero
// byte, filler, key part 2, CRC low byte first. Without recordCount: the
// number of records.
inline Bytes DBFile(std::string_view header, int32_t lastId, const std::vector<Bytes>& records, uint32_t seed = 7,
                    int32_t version = 2, std::optional<int32_t> recordCount = std::nullopt)
{
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return uint8_t(state >> 16);
    };
    uint8_t key[800];
    for (auto& k : key)
        k = next();
    Bytes f;
    I32(f, version);
    Ascii(f, header);
    f.insert(f.end(), key, key + 400);
    Bytes plain;
    I32(plain, lastId);
    I32(plain, recordCount ? *recordCount : int32_t(records.size()));
    for (const Bytes& r : records)
        plain.insert(plain.end(), r.begin(), r.end());
    for (std::size_t i = 0; i < plain.size(); ++i)
        f.push_back(uint8_t((plain[i] + key[i % 800]) % 256));
    if (f.size() % 2 == 1)
        f.push_back(0);
    for (int i = 0; i < 400; ++i)
        f.push_back(next());
    f.insert(f.end(), key + 400, key + 800);
    const uint16_t crc = BitwiseCrc(f.data(), f.size());
    f.push_back(uint8_t(crc & 0xFF));
    f.push_back(uint8_t(crc >> 8));
    return f;
}

// Recomputes the CRC after a deliberate change of a file's bytes.
inline void FixCrc(Bytes& f)
{
    const uint16_t crc = BitwiseCrc(f.data(), f.size() - 2);
    f[f.size() - 2] = uint8_t(crc & 0xFF);
    f[f.size() - 1] = uint8_t(crc >> 8);
}

inline constexpr std::string_view kPatientHeader = "Corvantis  PatientDBFile  ";
inline constexpr std::string_view kExamHeader = "Corvantis  Exam   DBFile  ";

} // namespace layout
