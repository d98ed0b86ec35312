#pragma once
// The serial port the download link uses, chosen in the communication
// settings. The user-interface thread writes it, the download thread reads it
// before each attempt, so it is kept behind a lock.

#include <functional>
#include <memory>
#include <string>

namespace device {

class Transport;

// The chosen port's device name (for example "/dev/ttyUSB0"); empty = none.
std::string CurrentPort();
void SetCurrentPort(const std::string& port);

// Opens a named port with the recorder's fixed settings; null and a reason
// when it cannot be opened. The platform layer installs the real one.
using TransportOpener = std::function<std::unique_ptr<Transport>(const std::string& port, std::string& error)>;

}  // namespace device
