#include "database/db_file.h"
#include "formats/checksum.h"

#include "layout_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

uint16_t Crc(const std::string& s) { return crypto_crc16_ymodem(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(DatabaseChecksum, KnownValues)
{
    EXPECT_EQ(Crc(""), 0xFFFF);
    EXPECT_EQ(Crc("123456789"), 0x29B1);
    EXPECT_EQ(Crc("abc"), 0x514A);
    // The first table entries: one byte through the polynomial.
    const uint8_t one[] = {0x00, 0x01};
    EXPECT_EQ(crypto_crc16_ymodem(one, 2), layout::BitwiseCrc(one, 2));
}

TEST(DatabaseChecksum, IncrementalMatchesOneShot)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    CRC16CCITTHash h;
    h.InitNewHash();
    EXPECT_EQ(h.UpdateHash(abc, 0, false, 0), 0xFFFF);  // nBegin == uLength: unchanged
    h.UpdateHash(abc, 1, false, 0);
    EXPECT_EQ(h.UpdateHash(abc, 3, true, 1), 0x514A);
    EXPECT_EQ(h.UpdateHash(abc, 2, false, 2), 0x514A);
}

TEST(DatabaseChecksum, TableMatchesBitwiseOnRandomData)
{
    std::mt19937 gen(42);
    std::vector<uint8_t> data(5000);
    for (auto& b : data)
        b = uint8_t(gen());
    for (std::size_t n : {std::size_t(1), std::size_t(255), std::size_t(256), std::size_t(4999), data.size()})
        EXPECT_EQ(crypto_crc16_ymodem(data.data(), n), layout::BitwiseCrc(data.data(), n)) << n;
}

// A file of several megabytes is checked in pieces side by side: the joined
// value must be the one a single pass over the bytes gives.
TEST(DatabaseChecksum, LargeBufferMatchesSinglePass)
{
    std::mt19937 gen(7);
    std::vector<uint8_t> data((std::size_t(9) << 20) + 13);
    for (auto& b : data)
        b = uint8_t(gen());
    for (std::size_t n : {std::size_t(4) << 20, (std::size_t(4) << 20) + 1, (std::size_t(6) << 20) + 5, data.size()}) {
        // Fed in pieces below the parallel size, the register runs in one line.
        CRC16CCITTHash serial;
        serial.InitNewHash();
        for (std::size_t at = 0; at < n; at += 65536)
            serial.UpdateHash(data.data(), std::min(n, at + 65536), false, at);
        EXPECT_EQ(crypto_crc16_ymodem(data.data(), n), serial.Value()) << n;
        // The blocks handed to the visitor cover every byte once.
        std::vector<uint8_t> visits(n);
        EXPECT_EQ(crypto_crc16_ymodem_visit(data.data(), n,
                                            [&](std::size_t begin, std::size_t end) {
                                                for (std::size_t i = begin; i < end; ++i)
                                                    ++visits[i];
                                            }),
                  serial.Value());
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), std::ptrdiff_t(n)) << n;
    }
    EXPECT_EQ(crypto_crc16_ymodem(data.data(), data.size()), layout::BitwiseCrc(data.data(), data.size()));
}

// A large file is unscrambled behind its CRC, block by block: the records
// come out whole where a block ends inside the key's period, and a file
// that fails the check is left exactly as it was read.
TEST(DatabaseChecksum, LargeFileUnscramblesOnlyWhenSound)
{
    std::mt19937 gen(11);
    std::vector<uint8_t> plain((std::size_t(5) << 20) + 333);
    for (auto& b : plain)
        b = uint8_t(gen());
    std::vector<uint8_t> file;
    dbfile::Key key;
    dbfile::BeginFrame(file, dbfile::kPatientHeader, 5, 1, key);
    file.insert(file.end(), plain.begin(), plain.end());
    dbfile::EndFrame(file, key);

    struct Case {
        const char* name;
        std::size_t at;  // the byte changed, or 0 for none
        dbfile::FrameStatus expect;
    };
    for (const Case& c : {Case{"sound", 0, dbfile::FrameStatus::Ok},
                          Case{"damaged record", file.size() / 2, dbfile::FrameStatus::BadCrc},
                          Case{"other header", 10, dbfile::FrameStatus::BadCrc}}) {
        std::vector<uint8_t> bytes = file;
        if (c.at != 0)
            bytes[c.at] ^= 0x5A;
        const std::vector<uint8_t> read = bytes;
        dbfile::FrameInfo info;
        EXPECT_EQ(dbfile::OpenFrame(bytes, dbfile::kPatientHeader, info), c.expect) << c.name;
        if (c.expect != dbfile::FrameStatus::Ok) {
            EXPECT_TRUE(bytes == read) << c.name;
            continue;
        }
        EXPECT_EQ(info.count, 1);
        ASSERT_GE(info.dataEnd, info.recordsBegin + plain.size());
        EXPECT_LE(info.dataEnd - info.recordsBegin - plain.size(), 1u);  // at most the odd-length byte
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), bytes.begin() + std::ptrdiff_t(info.recordsBegin)));
    }
    // A sound file of the other kind: the header is what fails.
    std::vector<uint8_t> bytes = file;
    const std::vector<uint8_t> read = bytes;
    dbfile::FrameInfo info;
    EXPECT_EQ(dbfile::OpenFrame(bytes, dbfile::kExamHeader, info), dbfile::FrameStatus::BadHeader);
    EXPECT_TRUE(bytes == read);
}

} // namespace
