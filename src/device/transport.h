#pragma once
// The byte stream to the recorder. Both link objects (download and live) are
// written against this interface, so their protocols run unchanged over a
// serial port, a Bluetooth socket or, in tests, a memory pipe.

#include <cstdint>
#include <memory>
#include <utility>

namespace device {

// One worker thread uses a transport at a time; the user-interface thread
// never calls it.
class Transport {
 public:
  virtual ~Transport() = default;

  // Bytes that can be read now without waiting; -1 when the link is broken.
  virtual int BytesAvailable() = 0;
  // Reads at most `max` bytes, waiting up to `timeout_ms` for the first one.
  // Returns the count read, 0 after a time-out, -1 when the link is broken.
  virtual int Read(std::uint8_t* buffer, int max, int timeout_ms) = 0;
  // Writes every byte and waits, at most `timeout_ms`, until they have left.
  // False when that did not happen in time or the link is broken.
  virtual bool Write(const std::uint8_t* data, int length, int timeout_ms) = 0;
  // Drops what was received and not yet read.
  virtual void DiscardInput() = 0;
  virtual void Close() = 0;
};

// Two connected ends in memory. Closing either end breaks the link for the
// other, as a pulled cable would.
std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> MakeMemoryLink();

}  // namespace device
