#include "recorder_download.h"

#include "device/download_blocks.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace recorder_sim {
namespace {

using Clock = std::chrono::steady_clock;

class Recorder {
 public:
  Recorder(device::Transport& link, const DownloadOptions& options) : link_(link), options_(options) {}

  // Sends at the simulated line speed: each chunk leaves when the bytes
  // before it would have left the wire.
  bool Send(const std::uint8_t* data, int n) {
    if (options_.baud <= 0) {
      result.bytesSent += n;
      return link_.Write(data, n, 5000);
    }
    constexpr int kChunk = 32;
    for (int at = 0; at < n; at += kChunk) {
      const int len = std::min(kChunk, n - at);
      if (!link_.Write(data + at, len, 5000)) return false;
      result.bytesSent += len;
      std::this_thread::sleep_until(start_ + std::chrono::microseconds(result.bytesSent * 10'000'000LL / options_.baud));
    }
    return true;
  }
  template <std::size_t N>
  bool Send(const std::array<std::uint8_t, N>& bytes) { return Send(bytes.data(), int(N)); }

  // Exactly n bytes within the reply time-out.
  bool Receive(std::uint8_t* out, int n, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int got = 0;
    while (got < n) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      const int r = link_.Read(out + got, n - got, left);
      if (r < 0) return false;
      got += r;
    }
    return true;
  }

  bool Expect(const std::array<std::uint8_t, 2>& message, const char* what) {
    std::uint8_t reply[2];
    if (Receive(reply, 2, options_.replyTimeoutMs) && device::IsMessage(reply, message)) return true;
    return Fail(std::string("expected ") + what);
  }

  bool ExpectBlock(std::uint8_t* block, const char* what) {
    if (Receive(block, device::kBlockSize, options_.replyTimeoutMs) && device::BlockCrcOk(block)) return true;
    return Fail(std::string("expected a sound ") + what);
  }

  // The program polls with ENQ; anything else before it is dropped.
  bool WaitForRequest() {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options_.waitForRequestMs);
    std::uint8_t previous = 0, byte = 0;
    while (Clock::now() < deadline) {
      const int r = link_.Read(&byte, 1, 100);
      if (r < 0) return Fail("the link closed before the program asked");
      if (r == 1) {
        if (previous == device::kEnq[0] && byte == device::kEnq[1]) return true;
        previous = byte;
      }
    }
    return Fail("the program never asked (no ENQ)");
  }

  bool Fail(std::string why) {
    if (result.error.empty()) result.error = std::move(why);
    return false;
  }

  void Hold(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  bool Run(const std::vector<std::uint8_t>& file) {
    if (!WaitForRequest()) return false;
    start_ = Clock::now();
    if (options_.fault == Fault::kSilent) {
      Hold(options_.faultHoldMs);
      return Fail("silent recorder (fault)");
    }
    std::uint8_t block[device::kBlockSize];
    const std::uint8_t info[] = {device::kInfoLetter, 0, 0, 0, 0, 0, 0, 0};
    if (!Send(device::MakeBlock(0, info, sizeof info))) return Fail("cannot send the information block");
    if (!Expect(device::kAck, "ACK after the information block") || !Send(device::kEnq)) return false;
    if (!ExpectBlock(block, "information block back")) return false;
    if (block[3] != device::kInfoLetter || block[10] != 1) return Fail("the information block came back changed");
    if (!Send(device::kAck) || !Expect(device::kEnq, "ENQ before the request block")) return false;
    const std::uint8_t request[] = {device::kRequestLetter, 0, 0, std::uint8_t(options_.examTag & 0xFF),
                                    std::uint8_t(options_.examTag >> 8)};
    if (!Send(device::MakeBlock(1, request, sizeof request))) return false;
    if (!Expect(device::kAck, "ACK after the request block") || !Send(device::kEnq)) return false;
    if (!ExpectStatus(block) || !Send(device::kAck) || !Expect(device::kEnq, "ENQ before the data")) return false;

    const int count = int((file.size() + device::kBlockPayload - 1) / device::kBlockPayload);
    for (int i = 0; i < count; ++i) {
      const int at = i * device::kBlockPayload;
      const int number = i + 1;
      if (number == options_.faultBlock) {
        if (options_.fault == Fault::kStall) {
          Hold(options_.faultHoldMs);
          return Fail("stalled (fault)");
        }
        if (options_.fault == Fault::kPullCable) {
          link_.Close();
          return Fail("cable pulled (fault)");
        }
      }
      device::Block data = device::MakeBlock(std::uint8_t(number & 0xFF), file.data() + at,
                                             std::min<int>(device::kBlockPayload, int(file.size()) - at));
      if (number == options_.faultBlock && options_.fault == Fault::kCorruptBlock) data[100] ^= 0x5A;
      if (!Send(data.data(), device::kBlockSize)) return Fail("cannot send a data block");
      ++result.dataBlocks;
      if (!Expect(device::kAck, "ACK of a data block")) return false;
    }
    if (!Send(device::kEnq) || !ExpectStatus(block)) return false;
    if (!Send(device::kAck) || !Expect(device::kEnq, "ENQ before the closing block")) return false;
    const std::uint8_t closing[] = {'E'};
    if (!Send(device::MakeBlock(3, closing, sizeof closing))) return false;
    if (!Expect(device::kAck, "ACK of the closing block") || !Send(device::kEnq)) return false;
    std::uint8_t eot[device::kEot.size()];
    if (!Receive(eot, int(sizeof eot), options_.replyTimeoutMs) || !std::equal(eot, eot + sizeof eot, device::kEot.begin()))
      return Fail("expected EOT");
    return true;
  }

  bool ExpectStatus(std::uint8_t* block) {
    if (!ExpectBlock(block, "status block")) return false;
    if (block[3] != device::kStatusLetter || block[4] != 'G' || block[6] != (options_.examTag & 0xFF) ||
        block[7] != (options_.examTag >> 8))
      return Fail("the status block does not answer the request");
    return true;
  }

  DownloadResult result;

 private:
  device::Transport& link_;
  const DownloadOptions& options_;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

bool ParseFault(const std::string& name, Fault& fault) {
  static const std::pair<const char*, Fault> kNames[] = {{"none", Fault::kNone},
                                                         {"corrupt-block", Fault::kCorruptBlock},
                                                         {"stall", Fault::kStall},
                                                         {"silent", Fault::kSilent},
                                                         {"pull-cable", Fault::kPullCable}};
  for (const auto& [text, value] : kNames)
    if (name == text) {
      fault = value;
      return true;
    }
  return false;
}

DownloadResult SendExamination(device::Transport& link, const std::vector<std::uint8_t>& file,
                               const DownloadOptions& options) {
  Recorder recorder(link, options);
  recorder.result.ok = recorder.Run(file);
  return recorder.result;
}

}  // namespace recorder_sim
