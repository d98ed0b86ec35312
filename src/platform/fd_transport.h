#pragma once
// device::Transport over a POSIX file descriptor: a pseudo-terminal (the
// recorder simulator's side and the program's), a terminal device opened
// with termios, and the Bluetooth RFCOMM socket. Not built on Windows.

#include "device/transport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

#ifndef _WIN32
// Takes ownership of an open, non-blocking descriptor.
std::unique_ptr<device::Transport> MakeFdTransport(int fd);

// A new pseudo-terminal in raw mode: the master side as a transport and the
// path of the slave side, which a program opens as its serial port.
std::unique_ptr<device::Transport> OpenPseudoTerminal(std::string& slavePath, std::string& error);

// A terminal device with the recorder's fixed settings (9600 baud, 8N1,
// RTS/CTS), raw and non-blocking; null and a reason on failure.
std::unique_ptr<device::Transport> OpenTerminal(const std::string& path, std::string& error);

#endif

// An RFCOMM stream socket connected to channel 1 of the 48-bit Bluetooth
// address, switched to non-blocking after the connect.
std::unique_ptr<device::Transport> OpenBluetoothRfcomm(std::uint64_t address, std::string& error);

}  // namespace platform
