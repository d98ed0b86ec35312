#pragma once
// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, no reflection, no final
// XOR), the checksum of SCP-ECG sections, database files and download blocks.

#include <cstddef>
#include <cstdint>
#include <functional>

uint16_t crypto_crc16_ymodem(const uint8_t* input, std::size_t len);

// The same CRC, calling visit(begin, end) on consecutive blocks that cover
// [0, len) once each, right after their bytes went into the CRC, on several
// threads at once for a large buffer: a second pass over the bytes (the
// unscrambling of a database file) then finds them still in cache.
uint16_t crypto_crc16_ymodem_visit(const uint8_t* input, std::size_t len,
                                   const std::function<void(std::size_t begin, std::size_t end)>& visit);

// Incremental form for data that arrives in pieces.
class CRC16CCITTHash {
public:
    void InitNewHash() { m_reg = 0xFFFF; }
    // Feeds pbData[nBegin] .. pbData[uLength - 1]; uLength is an end index.
    uint16_t UpdateHash(const uint8_t* pbData, std::size_t uLength, bool bIsLastBlock = false, std::size_t nBegin = 0);
    uint16_t Value() const { return m_reg; }

private:
    uint16_t m_reg = 0xFFFF;
};
