#pragma once
// The three database file readers driven by arbitrary bytes: each must
// return without a crash, a hang or an unbounded allocation. Shared by the
// libFuzzer programs and by the test that replays the seed corpus.

#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/checksum.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Random changes would almost never keep the CRC right; the CRC check is
// tested on its own, so the fuzzed bytes get a matching CRC to reach the
// record parser.
inline std::vector<uint8_t> WithCrc(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 2) {
        const uint16_t crc = crypto_crc16_ymodem(bytes.data(), bytes.size() - 2);
        bytes[bytes.size() - 2] = uint8_t(crc);
        bytes[bytes.size() - 1] = uint8_t(crc >> 8);
    }
    return bytes;
}

inline void FuzzPatientFile(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> bytes = WithCrc(data, size);
    CPatientDataBase db;
    db.ReadFileBytes(bytes);
    auto p = std::make_unique<PatientData>();
    for (db.MoveFirst(); !db.IsLast(); db.MoveNext())
        db.GetCurrent(*p, -1);
}

inline void FuzzExamFile(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> bytes = WithCrc(data, size);
    CExamDataBase db;
    db.ReadFileBytes(bytes);
    ExamData e;
    for (db.MoveFirst(); !db.IsLast(); db.MoveNext())
        db.GetCurrent(e, -1);
}

inline void FuzzExamDesc(const uint8_t* data, std::size_t size)
{
    static auto d = std::make_unique<ExamDescription>();
    ParseExamDesc(data, size, *d);
}
