#pragma once
// The messages of the recorder's block-transfer protocol for stored
// examinations, shared by the program's receiver and the recorder simulator.

#include <array>
#include <cstdint>

namespace device {

constexpr int kBlockSize = 261;    // header 3, payload 256, CRC 2
constexpr int kBlockPayload = 256;
constexpr int kBlockPayloadAt = 3;

using Block = std::array<std::uint8_t, kBlockSize>;

constexpr std::array<std::uint8_t, 2> kEnq{0x05, 0x12};
constexpr std::array<std::uint8_t, 2> kAck{0x06, 0x12};
constexpr std::array<std::uint8_t, 6> kEot{0x04, 0xFF, 0x00, 0x00, 0x00, 0x12};

// Block kinds, named by the letter in the first payload byte.
constexpr std::uint8_t kInfoLetter = 'I';
constexpr std::uint8_t kRequestLetter = 'R';
constexpr std::uint8_t kStatusLetter = 'S';

// Writes the CRC of bytes 0-258 into bytes 259 (high) and 260 (low).
void SealBlock(Block& block);
// True when the CRC in bytes 259-260 matches bytes 0-258.
bool BlockCrcOk(const std::uint8_t* block);
// A block with the given number, its complement and payload (zero-padded to
// 256 bytes), sealed.
Block MakeBlock(std::uint8_t number, const std::uint8_t* payload, int length);

inline bool IsMessage(const std::uint8_t* bytes, const std::array<std::uint8_t, 2>& message) {
  return bytes[0] == message[0] && bytes[1] == message[1];
}

}  // namespace device
