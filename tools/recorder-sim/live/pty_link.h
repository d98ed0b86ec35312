#pragma once
// The simulator's end of a pseudo-terminal as a device::Transport: the
// program opens the other end as its serial port. A master without a peer
// (the program not started yet, or restarted) reads as silence, not as a
// broken link.

#include "device/transport.h"

#include <memory>
#include <string>

namespace recsim {

// Opens a pseudo-terminal pair in raw mode; slavePath names the end the
// program opens. nullptr with a reason on failure.
std::unique_ptr<device::Transport> OpenPtyMaster(std::string& slavePath, std::string& error);

// Opens the other end (a terminal device) raw, for tests that play the
// program's side; the link breaks when the simulator goes away.
std::unique_ptr<device::Transport> OpenTerminal(const std::string& path, std::string& error);

}  // namespace recsim
