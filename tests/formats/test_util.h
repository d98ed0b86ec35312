#pragma once
// Small helpers of the format tests: CSV tables of samples and byte files.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Rows of numbers; the first line is skipped when `header`. Empty cells are 0.
inline std::vector<std::vector<double>> ReadCsv(const std::filesystem::path& file, bool header = true)
{
    std::vector<std::vector<double>> rows;
    std::ifstream in(file);
    std::string line;
    if (header)
        std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ','))
            row.push_back(cell.empty() || cell == "\r" ? 0.0 : std::stod(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& b)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

#include "formats/checksum.h"
#include "formats/signal_helpers.h"

#include <map>

// Assembles an SCP-ECG record from section bodies, independent of our
// writer: pointer table for sections 0-11, headers with the given protocol
// version, CRCs of every section and of the record.
struct ScpBuilder {
    std::map<int, std::vector<uint8_t>> bodies;
    uint8_t version = 20;

    static void Put16(std::vector<uint8_t>& v, int x) { v.push_back(uint8_t(x & 0xFF)); v.push_back(uint8_t((x >> 8) & 0xFF)); }
    static void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, int(x & 0xFFFF)); Put16(v, int(x >> 16)); }

    std::vector<uint8_t> Build() const
    {
        const int entries = std::max(12, bodies.empty() ? 0 : bodies.rbegin()->first + 1);
        const std::size_t len0 = 16 + 10 * std::size_t(entries);
        std::vector<uint8_t> f(6 + len0, 0);
        std::map<int, std::pair<uint32_t, uint32_t>> where;
        for (const auto& [id, body] : bodies) {
            const std::size_t start = f.size();
            std::vector<uint8_t> s(16, 0);
            s[2] = uint8_t(id);
            s[8] = version;
            s[9] = version;
            s.insert(s.end(), body.begin(), body.end());
            if (s.size() % 2)
                s.push_back(0);
            const uint32_t len = uint32_t(s.size());
            for (int i = 0; i < 4; ++i)
                s[4 + std::size_t(i)] = uint8_t(len >> (8 * i));
            const uint16_t crc = crypto_crc16_ymodem(s.data() + 2, s.size() - 2);
            s[0] = uint8_t(crc & 0xFF);
            s[1] = uint8_t(crc >> 8);
            f.insert(f.end(), s.begin(), s.end());
            where[id] = {len, uint32_t(start + 1)};
        }
        std::vector<uint8_t> s0;
        s0.resize(16, 0);
        s0[8] = version;
        s0[9] = version;
        for (int i = 0; i < 6; ++i)
            s0[10 + std::size_t(i)] = uint8_t("SCPECG"[i]);
        const uint32_t l0 = uint32_t(len0);
        for (int i = 0; i < 4; ++i)
            s0[4 + std::size_t(i)] = uint8_t(l0 >> (8 * i));
        for (int k = 0; k < entries; ++k) {
            Put16(s0, k);
            const auto it = where.find(k);
            const auto p = k == 0 ? std::pair<uint32_t, uint32_t>(l0, 7) : it == where.end() ? std::pair<uint32_t, uint32_t>(0, 0) : it->second;
            Put32(s0, p.first);
            Put32(s0, p.second);
        }
        const uint16_t c0 = crypto_crc16_ymodem(s0.data() + 2, s0.size() - 2);
        s0[0] = uint8_t(c0 & 0xFF);
        s0[1] = uint8_t(c0 >> 8);
        std::copy(s0.begin(), s0.end(), f.begin() + 6);
        const uint32_t L = uint32_t(f.size());
        for (int i = 0; i < 4; ++i)
            f[2 + std::size_t(i)] = uint8_t(L >> (8 * i));
        const uint16_t c = crypto_crc16_ymodem(f.data() + 2, f.size() - 2);
        f[0] = uint8_t(c & 0xFF);
        f[1] = uint8_t(c >> 8);
        return f;
    }
};

// Encodes values with one table of codes (the first code whose value equals
// the sample, else the first escape code with enough bits), first bit first.
inline std::vector<uint8_t> HuffmanEncode(const std::vector<HuffmanCode>& table, const std::vector<int32_t>& values)
{
    std::vector<uint8_t> out;
    int bit = 0;
    auto push = [&](int b) {
        if (bit == 0)
            out.push_back(0);
        if (b)
            out.back() |= uint8_t(0x80 >> bit);
        bit = (bit + 1) % 8;
    };
    for (int32_t v : values) {
        const HuffmanCode* use = nullptr;
        for (const auto& c : table)
            if (c.nMode == 1 && c.nTotalBits == c.nPrefixBits && c.nBaseValue == v) { use = &c; break; }
        if (!use)
            for (const auto& c : table) {
                const int extra = c.nTotalBits - c.nPrefixBits;
                if (c.nMode == 1 && extra > 0 && v >= -(1 << (extra - 1)) && v < (1 << (extra - 1))) { use = &c; break; }
            }
        if (!use)
            return {};
        for (int i = 0; i < use->nPrefixBits; ++i)
            push(int((use->nBaseCode >> i) & 1u));
        const int extra = use->nTotalBits - use->nPrefixBits;
        for (int i = extra - 1; i >= 0; --i)
            push(int((uint32_t(v) >> i) & 1u));
    }
    return out;
}

// Section 2 bytes for the given tables.
inline std::vector<uint8_t> Section2(const std::vector<std::vector<HuffmanCode>>& tables)
{
    std::vector<uint8_t> s;
    ScpBuilder::Put16(s, int(tables.size()));
    for (const auto& t : tables) {
        ScpBuilder::Put16(s, int(t.size()));
        for (const auto& c : t) {
            s.push_back(c.nPrefixBits);
            s.push_back(c.nTotalBits);
            s.push_back(c.nMode);
            ScpBuilder::Put16(s, c.nBaseValue);
            ScpBuilder::Put32(s, c.nBaseCode);
        }
    }
    return s;
}

// Section 3 of n leads with the given codes, samples 1..count.
inline std::vector<uint8_t> Section3(const std::vector<uint8_t>& codes, uint32_t count, uint8_t flags = 4)
{
    std::vector<uint8_t> s{uint8_t(codes.size()), flags};
    for (uint8_t c : codes) {
        ScpBuilder::Put32(s, 1);
        ScpBuilder::Put32(s, count);
        s.push_back(c);
    }
    return s;
}

// Section 5 or 6: header then the lead byte strings.
inline std::vector<uint8_t> SignalSection(int avm, int interval, int diff, int bimodal, const std::vector<std::vector<uint8_t>>& leads)
{
    std::vector<uint8_t> s;
    ScpBuilder::Put16(s, avm);
    ScpBuilder::Put16(s, interval);
    s.push_back(uint8_t(diff));
    s.push_back(uint8_t(bimodal));
    for (const auto& l : leads)
        ScpBuilder::Put16(s, int(l.size()));
    for (const auto& l : leads)
        s.insert(s.end(), l.begin(), l.end());
    return s;
}

inline std::vector<int32_t> Differences(std::vector<int32_t> x, int mode)
{
    std::vector<int32_t> d = x;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (mode == 1 && i >= 1) d[i] = x[i] - x[i - 1];
        if (mode == 2 && i >= 2) d[i] = x[i] - 2 * x[i - 1] + x[i - 2];
    }
    return d;
}

inline std::vector<uint8_t> Raw16(const std::vector<int32_t>& v)
{
    std::vector<uint8_t> s;
    for (int32_t x : v) ScpBuilder::Put16(s, x);
    return s;
}
