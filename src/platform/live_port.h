#pragma once
// Opening the recorder's live link on the acquisition thread: a serial port
// (a USB or Bluetooth virtual port, or the simulator's pseudo-terminal) or an
// RFCOMM socket to a Bluetooth address.

#include "device/online_com.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// The live link's connection types.
inline constexpr int kLiveSerial = 1;
inline constexpr int kLiveBluetooth = 0;

// Why the last open failed, written by the acquisition thread and read by
// whoever reports it.
class OpenError {
public:
    void Set(std::string text) {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
    }
    std::string Get() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// "01:23:45:67:89:AB" as a 48-bit address; false when it is not one.
bool ParseBluetoothAddress(const std::string& text, std::uint64_t& address);

// The opener the live session calls on its own thread: serial (`port` is a
// device path or a stored port value) or Bluetooth (`port` is the address).
// A failure leaves its reason in `error` when one is given.
device::LiveTransportOpener LiveLinkOpener(int nConnectType, std::string port,
                                           std::shared_ptr<OpenError> error = nullptr);

}  // namespace platform
