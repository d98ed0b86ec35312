#include "device/transport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace device {
namespace {

// One direction of the link; `closed` is set when either end closes.
struct Pipe {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::uint8_t> bytes;
};

struct Shared {
  Pipe ab, ba;
  std::mutex state_mutex;
  bool closed = false;  // guarded by state_mutex
};

class MemoryEnd final : public Transport {
 public:
  MemoryEnd(std::shared_ptr<Shared> shared, Pipe& in, Pipe& out)
      : shared_(std::move(shared)), in_(in), out_(out) {}
  ~MemoryEnd() override { Close(); }

  int BytesAvailable() override {
    std::lock_guard lock(in_.mutex);
    if (in_.bytes.empty() && Closed()) return -1;
    return static_cast<int>(in_.bytes.size());
  }

  int Read(std::uint8_t* buffer, int max, int timeout_ms) override {
    std::unique_lock lock(in_.mutex);
    in_.arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return !in_.bytes.empty() || Closed(); });
    if (in_.bytes.empty()) return Closed() ? -1 : 0;
    const int n = std::min<int>(max, static_cast<int>(in_.bytes.size()));
    std::copy_n(in_.bytes.begin(), n, buffer);
    in_.bytes.erase(in_.bytes.begin(), in_.bytes.begin() + n);
    return n;
  }

  bool Write(const std::uint8_t* data, int length, int /*timeout_ms*/) override {
    if (Closed()) return false;
    {
      std::lock_guard lock(out_.mutex);
      out_.bytes.insert(out_.bytes.end(), data, data + length);
    }
    out_.arrived.notify_all();
    return true;
  }

  void DiscardInput() override {
    std::lock_guard lock(in_.mutex);
    in_.bytes.clear();
  }

  void Close() override {
    {
      std::lock_guard lock(shared_->state_mutex);
      shared_->closed = true;
    }
    // Take each pipe's lock once so a reader between its check and its wait
    // cannot miss the wake-up.
    { std::lock_guard lock(in_.mutex); }
    { std::lock_guard lock(out_.mutex); }
    in_.arrived.notify_all();
    out_.arrived.notify_all();
  }

 private:
  bool Closed() const {
    std::lock_guard lock(shared_->state_mutex);
    return shared_->closed;
  }

  std::shared_ptr<Shared> shared_;
  Pipe& in_;
  Pipe& out_;
};

}  // namespace

std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> MakeMemoryLink() {
  auto shared = std::make_shared<Shared>();
  auto a = std::make_unique<MemoryEnd>(shared, shared->ba, shared->ab);
  auto b = std::make_unique<MemoryEnd>(shared, shared->ab, shared->ba);
  return {std::move(a), std::move(b)};
}

}  // namespace device
