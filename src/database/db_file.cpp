#include "database/db_file.h"

#include "formats/checksum.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dbfile {

namespace {

std::mutex g_randomMutex;

std::mt19937& Generator()
{
    static std::mt19937 gen = [] {
        std::random_device rd;
        const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        std::seed_seq seq{rd(), rd(), unsigned(now), unsigned(now >> 32), unsigned(::getpid())};
        return std::mt19937(seq);
    }();
    return gen;
}

// stored = plain + key[i mod 800], i from 0 at the start of the range;
// p may start inside the range, at key position phase.
template <bool Forward>
void Scramble(uint8_t* p, std::size_t n, const uint8_t* key, std::size_t phase = 0)
{
    std::size_t i = 0;
    while (i < n) {
        const std::size_t chunk = std::min(kKeySize - phase, n - i);
        const uint8_t* k = key + phase;
        for (std::size_t j = 0; j < chunk; ++j)
            p[i + j] = Forward ? uint8_t(p[i + j] + k[j]) : uint8_t(p[i + j] - k[j]);
        i += chunk;
        phase = 0;
    }
}

} // namespace

const char* FrameStatusText(FrameStatus status)
{
    switch (status) {
    case FrameStatus::Ok: return "valid";
    case FrameStatus::Missing: return "missing or unreadable";
    case FrameStatus::BadVersion: return "wrong format version";
    case FrameStatus::TooShort: return "too short";
    case FrameStatus::BadCrc: return "CRC does not match";
    case FrameStatus::BadHeader: return "wrong header";
    case FrameStatus::BadCount: return "record count does not match the records the file holds";
    case FrameStatus::NotAFile: return "not a regular file";
    }
    return "?";
}

void RandomBytes(uint8_t* out, std::size_t n)
{
    std::lock_guard<std::mutex> guard(g_randomMutex);
    auto& gen = Generator();
    std::size_t i = 0;
    while (i < n) {
        uint32_t v = gen();
        for (int b = 0; b < 4 && i < n; ++b, ++i) {
            out[i] = uint8_t(v);
            v >>= 8;
        }
    }
}

void BeginFrame(std::vector<uint8_t>& out, std::string_view header, int32_t lastId, int32_t count, Key& key)
{
    out.clear();
    PutI32(out, kVersion);
    out.insert(out.end(), header.begin(), header.end());
    RandomBytes(key.data(), key.size());
    out.insert(out.end(), key.begin(), key.begin() + kKeyPartSize);
    PutI32(out, lastId);
    PutI32(out, count);
}

void EndFrame(std::vector<uint8_t>& out, const Key& key)
{
    Scramble<true>(out.data() + kScrambleStart, out.size() - kScrambleStart, key.data());
    if (out.size() % 2 != 0)
        out.push_back(0);
    const std::size_t fillerAt = out.size();
    out.resize(fillerAt + kKeyPartSize);
    RandomBytes(out.data() + fillerAt, kKeyPartSize);
    out.insert(out.end(), key.begin() + kKeyPartSize, key.end());
    const uint16_t crc = crypto_crc16_ymodem(out.data(), out.size());
    out.push_back(uint8_t(crc));
    out.push_back(uint8_t(crc >> 8));
}

FrameStatus OpenFrame(std::vector<uint8_t>& bytes, std::string_view header, FrameInfo& info)
{
    info = FrameInfo{};
    if (bytes.size() < 4 || GetI32(bytes.data()) != kVersion)
        return FrameStatus::BadVersion;
    if (bytes.size() < kMinFileSize)
        return FrameStatus::TooShort;
    const std::size_t n = bytes.size();
    // A file between 1,200 and 1,240 bytes has no room for the identifier
    // and the count: it cannot have come from a writer of this layout.
    const bool hasData = n >= kEmptyFileSize;
    Key key{};
    // The data ends where the filler and key part 2 begin.
    const std::size_t dataEnd = hasData ? n - 2 - kKeySize : kScrambleStart;
    if (hasData) {
        std::memcpy(key.data(), bytes.data() + 4 + kHeaderSize, kKeyPartSize);
        std::memcpy(key.data() + kKeyPartSize, bytes.data() + n - 2 - kKeyPartSize, kKeyPartSize);
    }
    // The data is unscrambled block by block right behind the CRC, while
    // the bytes are in cache, and scrambled back when the check fails.
    const auto unscramble = [&](std::size_t begin, std::size_t end) {
        begin = std::max(begin, kScrambleStart);
        end = std::min(end, dataEnd);
        if (begin < end)
            Scramble<false>(bytes.data() + begin, end - begin, key.data(), (begin - kScrambleStart) % kKeySize);
    };
    const uint16_t crc = crypto_crc16_ymodem_visit(bytes.data(), n - 2, unscramble);
    const bool crcOk = uint8_t(crc) == bytes[n - 2] && uint8_t(crc >> 8) == bytes[n - 1];
    const bool headerOk = std::memcmp(bytes.data() + 4, header.data(), kHeaderSize) == 0;
    if (!crcOk || !headerOk) {
        Scramble<true>(bytes.data() + kScrambleStart, dataEnd - kScrambleStart, key.data());
        return crcOk ? FrameStatus::BadHeader : FrameStatus::BadCrc;
    }
    if (!hasData)
        return FrameStatus::TooShort;
    const std::size_t dataLen = dataEnd - kScrambleStart;
    info.lastId = GetI32(bytes.data() + kScrambleStart);
    info.count = GetI32(bytes.data() + kScrambleStart + 4);
    info.recordsBegin = kRecordsStart;
    info.dataEnd = kScrambleStart + dataLen;
    return FrameStatus::Ok;
}

void PutField(std::vector<uint8_t>& out, uint16_t type, const uint8_t* data, std::size_t size)
{
    PutU16(out, type);
    PutU16(out, uint16_t(size));
    out.insert(out.end(), data, data + size);
}

void PutI32Field(std::vector<uint8_t>& out, uint16_t type, int32_t v)
{
    PutU16(out, type);
    PutU16(out, 4);
    PutI32(out, v);
}

void PutI16Field(std::vector<uint8_t>& out, uint16_t type, int16_t v)
{
    PutU16(out, type);
    PutU16(out, 2);
    PutU16(out, uint16_t(v));
}

void PutI8Field(std::vector<uint8_t>& out, uint16_t type, int8_t v)
{
    PutU16(out, type);
    PutU16(out, 1);
    out.push_back(uint8_t(v));
}

void PutTextField(std::vector<uint8_t>& out, uint16_t type, const char16_t* text, std::size_t cap)
{
    std::size_t len = 0;
    while (len + 1 < cap && text[len] != 0)
        ++len;
    // One resize and a plain loop: this is most of the time of a save.
    const std::size_t at = out.size();
    out.resize(at + 4 + (len + 1) * 2);
    uint8_t* p = out.data() + at;
    const uint16_t size = uint16_t((len + 1) * 2);
    p[0] = uint8_t(type);
    p[1] = uint8_t(type >> 8);
    p[2] = uint8_t(size);
    p[3] = uint8_t(size >> 8);
    p += 4;
    for (std::size_t i = 0; i < len; ++i) {
        p[2 * i] = uint8_t(text[i]);
        p[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    p[2 * len] = 0;
    p[2 * len + 1] = 0;
}

void PutDateField(std::vector<uint8_t>& out, uint16_t type, int32_t year, int8_t month, int8_t day)
{
    PutU16(out, type);
    PutU16(out, 8);
    PutI32(out, year);
    out.push_back(uint8_t(month));
    out.push_back(uint8_t(day));
    out.push_back(0);
    out.push_back(0);
}

void ReadText(char16_t* text, std::size_t cap, const uint8_t* data, std::size_t size)
{
    const std::size_t bytes = std::min(size, cap * 2);
    std::size_t units = bytes / 2;
    // The file's units are little-endian, as the host's nearly always are.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text, data, units * sizeof(char16_t));
    } else {
        for (std::size_t i = 0; i < units; ++i)
            text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    }
    if (bytes % 2 != 0)
        text[units++] = data[bytes - 1];
    std::memset(text + units, 0, (cap - units) * sizeof(char16_t));
    text[cap - 1] = 0;
}

int32_t ReadInt(const uint8_t* data, std::size_t size, std::size_t n)
{
    uint32_t v = 0;
    const std::size_t take = std::min(size, n);
    for (std::size_t i = 0; i < take; ++i)
        v |= uint32_t(data[i]) << (8 * i);
    return int32_t(v);
}

FileStamp ReadFileStamp(const std::filesystem::path& file)
{
    FileStamp s;
    // Never blocks: a FIFO in the file's place is seen, not opened for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return s;
    struct stat st{};
    if (::fstat(fd, &st) == 0) {
        s.exists = true;
        s.regular = S_ISREG(st.st_mode);
        s.size = uint64_t(st.st_size);
        s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        uint8_t tail[2] = {};
        if (s.regular && st.st_size >= 2 && ::pread(fd, tail, 2, st.st_size - 2) == 2)
            s.tail = uint16_t(tail[0] | (tail[1] << 8));
    }
    ::close(fd);
    return s;
}

} // namespace dbfile
