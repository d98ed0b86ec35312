#include "pty_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace recsim {
namespace {

class FdLink final : public device::Transport {
public:
    // peerMayBeAbsent: the master of a pseudo-terminal, which reads "no peer" as silence.
    FdLink(int fd, bool peerMayBeAbsent) : m_fd(fd), m_bPeerMayBeAbsent(peerMayBeAbsent) {}
    ~FdLink() override { Close(); }

    int BytesAvailable() override {
        int n = 0;
        if (m_fd < 0) return -1;
        return ioctl(m_fd, FIONREAD, &n) == 0 ? n : 0;
    }

    int Read(std::uint8_t* buffer, int max, int timeout_ms) override {
        if (m_fd < 0) return -1;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) {
            if (!(p.revents & POLLHUP)) return 0;
            if (!m_bPeerMayBeAbsent) return -1;
            usleep(static_cast<useconds_t>(timeout_ms) * 1000);  // no peer yet
            return 0;
        }
        const ssize_t n = read(m_fd, buffer, static_cast<std::size_t>(max));
        if (n < 0) return errno == EAGAIN || (errno == EIO && m_bPeerMayBeAbsent) ? 0 : -1;
        return n == 0 && !m_bPeerMayBeAbsent ? -1 : static_cast<int>(n);
    }

    bool Write(const std::uint8_t* data, int length, int /*timeout_ms*/) override {
        while (m_fd >= 0 && length > 0) {
            const ssize_t n = write(m_fd, data, static_cast<std::size_t>(length));
            if (n < 0) return errno == EIO && m_bPeerMayBeAbsent;  // nobody listening: gone, as on a cable
            data += n;
            length -= static_cast<int>(n);
        }
        return m_fd >= 0;
    }

    void DiscardInput() override {
        if (m_fd >= 0) tcflush(m_fd, TCIFLUSH);
    }

    void Close() override {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_bPeerMayBeAbsent;
};

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

}  // namespace

std::unique_ptr<device::Transport> OpenPtyMaster(std::string& slavePath, std::string& error) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    MakeRaw(fd);
    slavePath = ptsname(fd);
    return std::make_unique<FdLink>(fd, true);
}

std::unique_ptr<device::Transport> OpenTerminal(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    MakeRaw(fd);
    return std::make_unique<FdLink>(fd, false);
}

}  // namespace recsim
