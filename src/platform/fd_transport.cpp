#include "platform/fd_transport.h"

#ifndef _WIN32

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

class FdTransport final : public device::Transport {
public:
    explicit FdTransport(int fd, int companion = -1) : m_fd(fd), m_companion(companion) {}
    ~FdTransport() override { Close(); }

    int BytesAvailable() override {
        if (m_fd < 0)
            return -1;
        int n = 0;
        if (ioctl(m_fd, FIONREAD, &n) != 0)
            return -1;
        // A hung-up peer still reads as 0 bytes; poll tells it apart.
        if (n == 0 && Hungup())
            return -1;
        return n;
    }

    int Read(std::uint8_t* buffer, int max, int timeout_ms) override {
        if (m_fd < 0)
            return -1;
        pollfd p{m_fd, POLLIN, 0};
        int ready;
        do
            ready = poll(&p, 1, timeout_ms);
        while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        const ssize_t got = read(m_fd, buffer, std::size_t(max));
        if (got > 0)
            return int(got);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        return -1;  // end of file or EIO: the other side is gone
    }

    bool Write(const std::uint8_t* data, int length, int timeout_ms) override {
        if (m_fd < 0)
            return false;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int sent = 0;
        while (sent < length) {
            const ssize_t n = write(m_fd, data + sent, std::size_t(length - sent));
            if (n > 0) {
                sent += int(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, MsLeft(deadline)) <= 0 || (p.revents & (POLLERR | POLLHUP)))
                return false;
        }
        // Wait until the bytes have left the output queue (TIOCOUTQ is the
        // socket's SIOCOUTQ too); a descriptor without a queue is done.
        for (;;) {
            int queued = 0;
            if (ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
                return true;
            if (MsLeft(deadline) == 0)
                return false;
            poll(nullptr, 0, 1);
        }
    }

    void DiscardInput() override {
        if (m_fd < 0)
            return;
        if (isatty(m_fd)) {
            tcflush(m_fd, TCIFLUSH);
            return;
        }
        std::uint8_t scratch[1024];
        while (read(m_fd, scratch, sizeof scratch) > 0) {
        }
    }

    void Close() override {
        if (m_fd >= 0)
            close(m_fd);
        if (m_companion >= 0)
            close(m_companion);
        m_fd = m_companion = -1;
    }

private:
    bool Hungup() {
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN);
    }

    int m_fd;
    int m_companion;  // kept open with m_fd (the slave side of our own pseudo-terminal)
};

void MakeRaw(int fd, bool recorderSettings) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    if (recorderSettings) {
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        t.c_cflag &= ~(PARENB | CSTOPB | CSIZE);
        t.c_cflag |= CS8 | CLOCAL | CREAD | CRTSCTS;
    }
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

std::unique_ptr<device::Transport> MakeFdTransport(int fd) { return std::make_unique<FdTransport>(fd); }

std::unique_ptr<device::Transport> OpenPseudoTerminal(std::string& slavePath, std::string& error) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        error = Reason("cannot create a pseudo-terminal");
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    char name[128] = {};
    if (ptsname_r(fd, name, sizeof name) != 0) {
        error = Reason("cannot name the pseudo-terminal");
        close(fd);
        return nullptr;
    }
    slavePath = name;
    // The slave's line settings are raw, so no byte is translated or echoed.
    // Holding the slave open keeps the master readable while no program has
    // the port open (it would report a hang-up otherwise).
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0)
        MakeRaw(slave, false);
    MakeRaw(fd, false);
    return std::make_unique<FdTransport>(fd, slave);
}

std::unique_ptr<device::Transport> OpenTerminal(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Reason(("cannot open " + path).c_str());
        return nullptr;
    }
    if (!isatty(fd)) {
        error = path + " is not a serial port";
        close(fd);
        return nullptr;
    }
    // Another program holding the port keeps it: ask for exclusive use (the
    // lock also holds against a program running as root).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        error = path + " is in use by another program";
        close(fd);
        return nullptr;
    }
    MakeRaw(fd, true);
    tcflush(fd, TCIOFLUSH);
    return MakeFdTransport(fd);
}

std::unique_ptr<device::Transport> OpenBluetoothRfcomm(std::uint64_t address, std::string& error) {
    const int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0) {
        error = Reason("cannot create a Bluetooth socket");
        return nullptr;
    }
    sockaddr_rc peer{};
    peer.rc_family = AF_BLUETOOTH;
    for (int i = 0; i < 6; ++i)
        peer.rc_bdaddr.b[i] = std::uint8_t(address >> (8 * i));  // least significant byte first
    peer.rc_channel = 1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        error = Reason("cannot connect to the recorder over Bluetooth");
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return MakeFdTransport(fd);
}

}  // namespace platform

#endif  // !_WIN32
