#include "device/download_blocks.h"

#include "formats/checksum.h"

#include <algorithm>

namespace device {

void SealBlock(Block& block) {
  const std::uint16_t crc = crypto_crc16_ymodem(block.data(), kBlockSize - 2);
  block[kBlockSize - 2] = static_cast<std::uint8_t>(crc >> 8);
  block[kBlockSize - 1] = static_cast<std::uint8_t>(crc & 0xFF);
}

bool BlockCrcOk(const std::uint8_t* block) {
  const std::uint16_t crc = crypto_crc16_ymodem(block, kBlockSize - 2);
  return block[kBlockSize - 2] == (crc >> 8) && block[kBlockSize - 1] == (crc & 0xFF);
}

Block MakeBlock(std::uint8_t number, const std::uint8_t* payload, int length) {
  Block block{};
  block[0] = 0x01;
  block[1] = number;
  block[2] = static_cast<std::uint8_t>(255 - number);
  std::copy_n(payload, std::clamp(length, 0, kBlockPayload), block.begin() + kBlockPayloadAt);
  SealBlock(block);
  return block;
}

}  // namespace device
