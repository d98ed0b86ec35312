#include "platform/live_port.h"

#include "device/port_names.h"
#include "platform/fd_transport.h"
#include "platform/serial_ports.h"

#include <cstdio>
#include <filesystem>

namespace platform {

bool ParseBluetoothAddress(const std::string& text, std::uint64_t& address) {
    unsigned b[6];
    char end = 0;
    if (text.size() != 17 || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &end) != 6)
        return false;
    address = 0;
    for (unsigned v : b)
        address = (address << 8) | v;
    return true;
}

namespace {

std::unique_ptr<device::Transport> OpenSerial(const std::string& port, std::string& error) {
    const std::string path = device::PortPathFromSetting(port);
    if (path.empty()) {
        error = "no serial port is chosen in the communication settings";
        return nullptr;
    }
#ifndef _WIN32
    // The acquisition thread is not a QThread, so the port is opened through
    // its descriptor with the recorder's settings rather than QSerialPort.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) {
        error = path + " does not exist (is the recorder connected?)";
        return nullptr;
    }
    return OpenTerminal(target.string(), error);
#else
    return OpenRecorderPort(path, error);
#endif
}

}  // namespace

device::LiveTransportOpener LiveLinkOpener(int nConnectType, std::string port, std::shared_ptr<OpenError> error) {
    return [nConnectType, port = std::move(port), error]() -> std::unique_ptr<device::Transport> {
        std::string reason;
        std::unique_ptr<device::Transport> link;
        if (nConnectType == kLiveBluetooth) {
            std::uint64_t address = 0;
            if (ParseBluetoothAddress(port, address))
                link = OpenBluetoothRfcomm(address, reason);
            else
                reason = "\"" + port + "\" is not a Bluetooth address";
        } else {
            link = OpenSerial(port, reason);
        }
        if (!link && error)
            error->Set(reason);
        return link;
    };
}

}  // namespace platform
