#include "platform/serial_ports.h"

#include "platform/fd_transport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <set>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/ioctl.h>
#endif

namespace {

bool IsRecorderPortName(const QString& name) {
    static const char* const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "rfcomm"};
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes), [&](const char* p) {
        return name.startsWith(QLatin1String(p)) && name.size() > int(std::strlen(p));
    });
}

ComPortStruct Entry(const QString& name, QString description) {
    // The automatic choice prefers a port described as a USB device.
    if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM")))
        description = QStringLiteral("USB serial port") + (description.isEmpty() ? QString() : " - " + description);
    else if (name.startsWith(QLatin1String("rfcomm")))
        description = QStringLiteral("Bluetooth serial port");
    else if (description.isEmpty())
        description = QStringLiteral("Communications port");
    ComPortStruct entry;
    entry.strName = name.left(10).toStdU16String();
    entry.strFriendlyName = description.left(100).toStdU16String();
    return entry;
}

// QSerialPort behind the recorder's transport interface. It waits with its
// own waitFor… calls, so no event loop has to run in the worker thread.
class SerialTransport final : public device::Transport {
public:
    explicit SerialTransport(std::unique_ptr<QSerialPort> port) : m_port(std::move(port)) {}
    ~SerialTransport() override { Close(); }

    int BytesAvailable() override {
        if (Broken())
            return -1;
        if (m_port->bytesAvailable() == 0)
            m_port->waitForReadyRead(0);
        return Broken() ? -1 : int(m_port->bytesAvailable());
    }

    int Read(std::uint8_t* buffer, int max, int timeout_ms) override {
        if (Broken())
            return -1;
        if (m_port->bytesAvailable() == 0 && !m_port->waitForReadyRead(timeout_ms))
            return Broken() ? -1 : 0;
        const qint64 got = m_port->read(reinterpret_cast<char*>(buffer), max);
        return got < 0 ? -1 : int(got);
    }

    bool Write(const std::uint8_t* data, int length, int timeout_ms) override {
        if (Broken() || m_port->write(reinterpret_cast<const char*>(data), length) != length)
            return false;
        QElapsedTimer clock;
        clock.start();
        while (m_port->bytesToWrite() > 0)
            if (!m_port->waitForBytesWritten(std::max<qint64>(0, timeout_ms - clock.elapsed())))
                return false;
#ifndef _WIN32
        // Written to the driver is not yet sent: wait for its queue to empty.
        for (int queued = 1; ioctl(int(m_port->handle()), TIOCOUTQ, &queued) == 0 && queued > 0;) {
            if (clock.elapsed() >= timeout_ms)
                return false;
            QThread::msleep(1);
        }
#endif
        return true;
    }

    void DiscardInput() override {
        if (Broken())
            return;
        m_port->clear(QSerialPort::Input);
        m_port->readAll();
    }

    void Close() override {
        if (m_port && m_port->isOpen())
            m_port->close();
    }

private:
    bool Broken() const {
        return !m_port->isOpen() || m_port->error() == QSerialPort::ResourceError ||
               m_port->error() == QSerialPort::PermissionError;
    }

    std::unique_ptr<QSerialPort> m_port;
};

}  // namespace

void CComPortList::BeginEnumeratePorts() {
    m_found.clear();
    std::set<QString> seen;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (IsRecorderPortName(info.portName()) && seen.insert(info.portName()).second)
            m_found.push_back(Entry(info.portName(), info.description()));
    // Bluetooth serial ports bound with rfcomm are not always reported.
    const QStringList devices = QDir(QStringLiteral("/dev")).entryList({"rfcomm*", "ttyUSB*", "ttyACM*"}, QDir::System);
    for (const QString& name : devices)
        if (IsRecorderPortName(name) && seen.insert(name).second)
            m_found.push_back(Entry(name, QString()));
}

bool CComPortList::EnumeratePortsNext(int index) {
    if (index < 0 || index >= int(m_found.size()))
        return false;
    m_list.push_back(m_found[std::size_t(index)]);
    return true;
}

void CComPortList::EndEnumeratePorts() { m_found.clear(); }

int CComPortList::SetCommNameList() {
    m_list.clear();
    BeginEnumeratePorts();
    for (int i = 0; EnumeratePortsNext(i); ++i) {
    }
    EndEnumeratePorts();
    return 1;
}

std::unique_ptr<device::Transport> OpenRecorderPort(const std::string& path, std::string& error) {
    const QString target = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
    if (target.isEmpty()) {
        error = path + " does not exist (is the recorder connected?)";
        return nullptr;
    }
#ifndef _WIN32
    if (target.startsWith(QLatin1String("/dev/pts/")))
        return platform::OpenTerminal(target.toStdString(), error);
#endif
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(target);
    port->setBaudRate(QSerialPort::Baud9600);
    port->setParity(QSerialPort::NoParity);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::HardwareControl);
    if (!port->open(QIODevice::ReadWrite)) {
        error = "cannot open " + path + ": " + port->errorString().toStdString();
        return nullptr;
    }
#ifndef _WIN32
    // QSerialPort's lock files only keep out programs that honour them.
    if (flock(int(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        error = path + " is in use by another program";
        return nullptr;
    }
#endif
    port->clear(QSerialPort::AllDirections);
    return std::make_unique<SerialTransport>(std::move(port));
}
