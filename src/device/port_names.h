#pragma once
// Serial port names on this system, the order the settings window lists them
// in, and the automatic choice when no port has been chosen. On Linux a port
// is a device under /dev (ttyS*, ttyUSB*, ttyACM*, rfcomm*); an older
// installation stored a COM number, which is still understood.

#include <string>
#include <vector>

struct ComPortStruct {
    int nReserved = 0;
    std::u16string strName;          // "ttyUSB0", at most 10 units compared
    std::u16string strFriendlyName;  // the device's description
    // A shorter name first; equal lengths unit by unit, so ttyS2 < ttyS10.
    bool operator<(const ComPortStruct& other) const;
};

namespace device {

// The device path of a stored "PortCom" value: "ttyUSB0" or "/dev/ttyUSB0"
// as it stands, an old COM number N as /dev/ttyS(N-1); empty when the value
// names nothing.
std::string PortPathFromSetting(const std::string& stored);
// The list name of a device path ("/dev/ttyUSB0" -> "ttyUSB0").
std::string PortListName(const std::string& path);

// The automatic choice: the first port described as a USB device, else the
// last listed port, else the first serial port (/dev/ttyS0).
std::string FirstUsablePort(const std::vector<ComPortStruct>& sorted);

}  // namespace device
