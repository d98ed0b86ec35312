#pragma once
// The computer's serial ports: the list the communication settings offer
// (ttyS*, ttyUSB*, ttyACM*, rfcomm*) and opening one for the recorder.

#include "device/port_names.h"
#include "device/transport.h"

#include <QSerialPortInfo>

#include <memory>
#include <string>
#include <vector>

class CComPortList {
public:
    // Fills the list with every serial port present; always 1.
    int SetCommNameList();
    // The steps of the same: take a snapshot, append port `index` (false
    // past the last one), drop the snapshot.
    void BeginEnumeratePorts();
    bool EnumeratePortsNext(int index);
    void EndEnumeratePorts();

    std::vector<ComPortStruct> m_list;

private:
    std::vector<ComPortStruct> m_found;
};

// Opens the port at `path` with the recorder's fixed settings: a serial
// device through QSerialPort, a pseudo-terminal (the simulator) through its
// descriptor. The caller's thread must be a QThread or the main thread.
std::unique_ptr<device::Transport> OpenRecorderPort(const std::string& path, std::string& error);
