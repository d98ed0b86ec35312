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

class PtyMaster final : public device::Transport {
public:
    explicit PtyMaster(int fd) : m_fd(fd) {}
    ~PtyMaster() override { Close(); }

    int BytesAvailable() override {
        int n = 0;
        if (m_fd < 0) return -1;
        return ioctl(m_fd, FIONREAD, &n) == 0 ? n : 0;
    }

    int Read(std::uint8_t* buffer, int max, int timeout_ms) override {
        if (m_fd < 0) return -1;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & POLLHUP) usleep(static_cast<useconds_t>(timeout_ms) * 1000);  // no peer yet
            return 0;
        }
        const ssize_t n = read(m_fd, buffer, static_cast<std::size_t>(max));
        if (n < 0) return errno == EIO || errno == EAGAIN ? 0 : -1;
        return static_cast<int>(n);
    }

    bool Write(const std::uint8_t* data, int length, int /*timeout_ms*/) override {
        while (m_fd >= 0 && length > 0) {
            const ssize_t n = write(m_fd, data, static_cast<std::size_t>(length));
            if (n < 0) return errno == EIO;  // nobody listening: the bytes are gone, as on a cable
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
};

}  // namespace

std::unique_ptr<device::Transport> OpenPtyMaster(std::string& slavePath, std::string& error) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    slavePath = ptsname(fd);
    return std::make_unique<PtyMaster>(fd);
}

}  // namespace recsim
