// Build-time writer of the engine's data files from the text sources in data/:
//
//   engine_tablegen text LANGUAGE-CODE CODE-PAGE SOURCE.txt OUT.bin
//   engine_tablegen norms LOW HIGH SOURCE.txt OUT.bin
//
// "text" writes a statement text table (17 251 words, layout in tables.h);
// CODE-PAGE is 1 (ISO 8859-1) or 2 (ISO 8859-2). "norms" writes a paediatric
// norm table for the percentiles LOW–HIGH from a source of published 2nd and
// 98th percentiles; for other percentile pairs, which the source does not
// publish, every limit is written as unsourced. Exits with 1 and a message on
// any error, so a bad source fails the build.

#include "engine/hes_contract.h"
#include "engine/tables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& msg) {
    std::fprintf(stderr, "engine_tablegen: %s\n", msg.c_str());
    std::exit(1);
}

// One code point of UTF-8 text to the 8-bit code page; -1 when it has none.
int ToCodePage(unsigned cp, int page) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (page == 1) return cp < 0x100 && cp >= 0xA0 ? static_cast<int>(cp) : -1;
    struct Pair {
        unsigned cp;
        int byte;
    };
    static const Pair k8859_2[] = {
        {0x104, 0xA1}, {0x105, 0xB1}, {0x106, 0xC6}, {0x107, 0xE6}, {0x118, 0xCA}, {0x119, 0xEA},
        {0x141, 0xA3}, {0x142, 0xB3}, {0x143, 0xD1}, {0x144, 0xF1}, {0xD3, 0xD3},  {0xF3, 0xF3},
        {0x15A, 0xA6}, {0x15B, 0xB6}, {0x179, 0xAC}, {0x17A, 0xBC}, {0x17B, 0xAF}, {0x17C, 0xBF},
        {0xE9, 0xE9},  {0xC9, 0xC9},  {0xE4, 0xE4},  {0xC4, 0xC4},  {0xF6, 0xF6},  {0xD6, 0xD6},
        {0xFC, 0xFC},  {0xDC, 0xDC},  {0xDF, 0xDF},  {0xB0, 0xB0},  {0xE1, 0xE1},  {0xED, 0xED},
    };
    for (const Pair& p : k8859_2)
        if (p.cp == cp) return p.byte;
    return -1;
}

std::string Encode(const std::string& utf8, int page, int line) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned cp;
        int len;
        if (c < 0x80) cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
        else cp = c & 0x07, len = 4;
        if (i + len > utf8.size()) Fail("broken UTF-8 on line " + std::to_string(line));
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        int b = ToCodePage(cp, page);
        if (b < 0) Fail("character U+" + std::to_string(cp) + " has no place in the code page, line " + std::to_string(line));
        out += static_cast<char>(b);
        i += len;
    }
    return out;
}

void Put(std::vector<unsigned char>& buf, std::size_t word, int value) {
    buf[2 * word] = static_cast<unsigned char>(value & 0xFF);
    buf[2 * word + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void Write(const std::string& path, const std::vector<unsigned char>& buf) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    if (!out) Fail("cannot write " + path);
}

// Lines of a source without comments and blank lines, with their numbers.
std::vector<std::pair<int, std::string>> Lines(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    std::vector<std::pair<int, std::string>> out;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        out.emplace_back(n, line);
    }
    return out;
}

void Text(int language, int page, const std::string& src, const std::string& dst) {
    std::vector<unsigned char> buf(hes::kTextTableWords * 2, 0);
    Put(buf, 0, hes::kTextMagic);
    Put(buf, 1, hes::kTableVersion);
    Put(buf, 2, language);
    Put(buf, 3, page);
    std::size_t at = hes::kTextAreaAt;
    int entries = 0;
    for (auto& [n, line] : Lines(src)) {
        auto tab = line.find('\t');
        if (tab == std::string::npos) Fail(src + ":" + std::to_string(n) + ": no tab");
        int id = std::atoi(line.substr(0, tab).c_str());
        if (id <= 0 || id >= hes::kTextMaxEntries) Fail(src + ":" + std::to_string(n) + ": bad number");
        std::string text = Encode(line.substr(tab + 1), page, n);
        // The statement line holds the text, its acronym and two NULs in 80 bytes.
        if (text.size() > 71) Fail(src + ":" + std::to_string(n) + ": text longer than 71 bytes");
        if (at + text.size() + 1 > buf.size()) Fail("texts do not fit into the table");
        std::copy(text.begin(), text.end(), buf.begin() + static_cast<long>(at));
        Put(buf, hes::kTextIndexAt + 2 * id, static_cast<int>(at));
        Put(buf, hes::kTextIndexAt + 2 * id + 1, static_cast<int>(text.size()));
        at += text.size() + 1;
        entries = std::max(entries, id + 1);
    }
    Put(buf, 4, entries);
    Write(dst, buf);
}

// An age of the source in days: a number with d (days), m (months) or y (years).
int SourceAgeDays(const std::string& token, const std::string& where) {
    char* rest = nullptr;
    double n = std::strtod(token.c_str(), &rest);
    std::string unit = rest ? rest : "";
    if (rest == token.c_str() || n < 0) Fail(where + ": bad age " + token);
    if (unit == "d") return static_cast<int>(std::lround(n));
    if (unit == "m") return hes::AgeDays(n / 12);
    if (unit == "y") return hes::AgeDays(n);
    Fail(where + ": age " + token + " without d, m or y");
}

// The source holds 2nd and 98th percentiles; a table of other percentiles
// gets the same rows with every limit unsourced, since none is published.
void Norms(int low, int high, const std::string& src, const std::string& dst) {
    std::vector<unsigned char> buf(hes::kPedNormBytes, 0);
    Put(buf, 0, hes::kNormMagic);
    Put(buf, 1, hes::kNormVersion);
    Put(buf, 2, low);
    Put(buf, 3, high);
    Put(buf, 5, hes::kNormParams);
    const bool published = low == 2 && high == 98;
    int rows = 0;
    const int stride = 3 + 2 * hes::kNormParams;
    for (auto& [n, line] : Lines(src)) {
        const std::string where = src + ":" + std::to_string(n);
        std::istringstream in(line);
        std::string from, to, sex;
        if (!(in >> from >> to >> sex)) Fail(where + ": missing age or sex");
        std::size_t at = hes::kNormBandsAt + rows * stride;
        if ((at + stride) * 2 > buf.size()) Fail("too many rows");
        int first = SourceAgeDays(from, where), end = SourceAgeDays(to, where);
        if (first >= end) Fail(where + ": empty age range");
        if (sex != "M" && sex != "F" && sex != "-") Fail(where + ": sex is M, F or -");
        Put(buf, at, first);
        Put(buf, at + 1, end);
        Put(buf, at + 2, sex == "M" ? 1 : sex == "F" ? 2 : 0);
        for (int k = 0; k < 2 * hes::kNormParams; ++k) {
            std::string token;
            if (!(in >> token)) Fail(where + ": missing values");
            int v = hes::kNormUnsourced;
            if (token != "-") {
                char* rest = nullptr;
                long parsed = std::strtol(token.c_str(), &rest, 10);
                if (*rest != '\0' || parsed <= hes::kNormUnsourced || parsed > 32767) Fail(where + ": bad value " + token);
                v = static_cast<int>(parsed);
            }
            if (k % 2 == 1 && v != hes::kNormUnsourced) {
                int lower = static_cast<int16_t>(buf[2 * (at + 2 + k)] | (buf[2 * (at + 2 + k) + 1] << 8));
                if (lower != hes::kNormUnsourced && lower >= v) Fail(where + ": lower limit not below the upper");
            }
            Put(buf, at + 3 + k, published ? v : hes::kNormUnsourced);
        }
        std::string extra;
        if (in >> extra) Fail(where + ": more values than parameters");
        ++rows;
    }
    Put(buf, 4, rows);
    Write(dst, buf);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) Fail("usage: engine_tablegen text|norms A B SOURCE OUT");
    std::string kind = argv[1];
    int a = std::atoi(argv[2]), b = std::atoi(argv[3]);
    if (kind == "text") Text(a, b, argv[4], argv[5]);
    else if (kind == "norms") Norms(a, b, argv[4], argv[5]);
    else Fail("unknown kind " + kind);
    return 0;
}
