#pragma once
// The recorder's side of the download protocol: answers the program's
// request and sends one stored examination in 261-byte blocks. Used by the
// recorder simulator and by the protocol tests, so both play the same part.

#include "device/transport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace recorder_sim {

enum class Fault {
  kNone,
  kCorruptBlock,  // one data block goes out with a wrong CRC
  kStall,         // the recorder stops sending in the middle of the data
  kSilent,        // the recorder never answers
  kPullCable,     // the link is closed in the middle of the data
};

// Parses "corrupt-block", "stall", "silent", "pull-cable"; false otherwise.
bool ParseFault(const std::string& name, Fault& fault);

struct DownloadOptions {
  Fault fault = Fault::kNone;
  int faultBlock = 3;            // the data block (from 1) the fault hits
  int baud = 0;                  // pace of the recorder's output, 10 bits a byte; 0 = as fast as the link goes
  int waitForRequestMs = 60000;  // how long to wait for the program's first ENQ
  int replyTimeoutMs = 5000;     // how long to wait for each answer after that
  int faultHoldMs = 8000;        // how long a stalled or silent recorder stays quiet
  std::uint16_t examTag = 0x1234;  // bytes 6-7 of the request block
};

struct DownloadResult {
  bool ok = false;            // the program took the examination to the end (EOT)
  std::string error;          // why not
  int dataBlocks = 0;         // data blocks sent
  long long bytesSent = 0;    // everything the recorder sent
};

// Plays one transfer on the link.
DownloadResult SendExamination(device::Transport& link, const std::vector<std::uint8_t>& file,
                               const DownloadOptions& options);

}  // namespace recorder_sim
