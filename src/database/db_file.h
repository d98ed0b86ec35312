#pragma once
// The frame shared by "dbfile2.dat" and "dbexam2.dat": version, header, key
// part 1, the scrambled last identifier, record count and records, the
// odd-length byte, filler, key part 2 and the CRC, low byte first. Also the
// field encoding of the records and what tells that a file changed on disk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

// The file buffer shared by the databases of all stores; it grows to the
// size of the largest file instead of limiting the store.
using DBFileBuffer = std::vector<uint8_t>;

namespace dbfile {

constexpr int32_t kVersion = 2;
constexpr std::size_t kHeaderSize = 26;
constexpr std::size_t kKeyPartSize = 400;
constexpr std::size_t kKeySize = 2 * kKeyPartSize;
constexpr std::size_t kScrambleStart = 4 + kHeaderSize + kKeyPartSize;  // 430
constexpr std::size_t kRecordsStart = kScrambleStart + 8;               // 438
constexpr std::size_t kMinFileSize = 1200;
constexpr std::size_t kFrameSize = kScrambleStart + kKeySize + 2;  // 1232: all but the data
constexpr std::size_t kEmptyFileSize = kFrameSize + 8;            // 1240

constexpr std::string_view kPatientHeader = "Corvantis  PatientDBFile  ";
constexpr std::string_view kExamHeader = "Corvantis  Exam   DBFile  ";
constexpr const char* kPatientFileName = "dbfile2.dat";
constexpr const char* kExamFileName = "dbexam2.dat";

enum class FrameStatus { Ok, Missing, BadVersion, TooShort, BadCrc, BadHeader, BadCount, NotAFile };
const char* FrameStatusText(FrameStatus status);

using Key = std::array<uint8_t, kKeySize>;
// Fresh random bytes for a key or the filler.
void RandomBytes(uint8_t* out, std::size_t n);

// Writing: BeginFrame lays out version, header, key part 1, last identifier and
// count; the caller appends records; EndFrame scrambles, pads, appends filler,
// key part 2 and the CRC.
void BeginFrame(std::vector<uint8_t>& out, std::string_view header, int32_t lastId, int32_t count, Key& key);
void EndFrame(std::vector<uint8_t>& out, const Key& key);

// Reading: checks the frame in the order version, size, CRC, header, then
// unscrambles the data in place. On Ok, the records lie in [recordsBegin, dataEnd).
struct FrameInfo {
    int32_t lastId = 0;
    int32_t count = 0;
    std::size_t recordsBegin = kRecordsStart;
    std::size_t dataEnd = kRecordsStart;
};
FrameStatus OpenFrame(std::vector<uint8_t>& bytes, std::string_view header, FrameInfo& info);

// Little-endian helpers.
inline void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    const uint32_t u = uint32_t(v);
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
    out.push_back(uint8_t(u >> 16));
    out.push_back(uint8_t(u >> 24));
}
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int32_t GetI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline void SetI32(std::vector<uint8_t>& out, std::size_t at, int32_t v)
{
    const uint32_t u = uint32_t(v);
    out[at] = uint8_t(u);
    out[at + 1] = uint8_t(u >> 8);
    out[at + 2] = uint8_t(u >> 16);
    out[at + 3] = uint8_t(u >> 24);
}

// Field writers: a 16-bit type, a 16-bit size and the data.
void PutField(std::vector<uint8_t>& out, uint16_t type, const uint8_t* data, std::size_t size);
void PutI32Field(std::vector<uint8_t>& out, uint16_t type, int32_t v);
void PutI16Field(std::vector<uint8_t>& out, uint16_t type, int16_t v);
void PutI8Field(std::vector<uint8_t>& out, uint16_t type, int8_t v);
// The text up to its terminator (at most cap-1 units) and one zero unit.
void PutTextField(std::vector<uint8_t>& out, uint16_t type, const char16_t* text, std::size_t cap);
// Year 32-bit, month, day, two zero bytes.
void PutDateField(std::vector<uint8_t>& out, uint16_t type, int32_t year, int8_t month, int8_t day);

// Field readers: copy at most what the target holds; a text always ends in a
// terminator, cut one unit short when the file filled the field.
void ReadText(char16_t* text, std::size_t cap, const uint8_t* data, std::size_t size);
// The first min(size, n) bytes as a little-endian number, the rest zero.
int32_t ReadInt(const uint8_t* data, std::size_t size, std::size_t n);

// What a file on disk looks like now: a write by another workstation changes
// the size, the modification time or the CRC at its end.
struct FileStamp {
    bool exists = false;
    bool regular = false;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    uint16_t tail = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp ReadFileStamp(const std::filesystem::path& file);

} // namespace dbfile
