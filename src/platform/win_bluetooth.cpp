// Windows: the recorder's RFCOMM socket through Winsock (AF_BTH), behind the
// same transport interface as the BlueZ socket on Linux. Built on Windows only.
#ifdef _WIN32

#include "platform/fd_transport.h"

#include <winsock2.h>
#include <ws2bth.h>

#include <chrono>

namespace platform {
namespace {

class WinSocketTransport final : public device::Transport {
public:
    explicit WinSocketTransport(SOCKET s) : m_socket(s) {}
    ~WinSocketTransport() override { Close(); }

    int BytesAvailable() override {
        u_long n = 0;
        if (m_socket == INVALID_SOCKET || ioctlsocket(m_socket, FIONREAD, &n) != 0)
            return -1;
        return int(n);
    }

    int Read(std::uint8_t* buffer, int max, int timeout_ms) override {
        if (m_socket == INVALID_SOCKET)
            return -1;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        const int ready = select(0, &readable, nullptr, nullptr, &tv);
        if (ready <= 0)
            return ready == 0 ? 0 : -1;
        const int got = recv(m_socket, reinterpret_cast<char*>(buffer), max, 0);
        if (got > 0)
            return got;
        return got < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;  // 10035: nothing yet
    }

    bool Write(const std::uint8_t* data, int length, int timeout_ms) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        int sent = 0;
        while (sent < length && m_socket != INVALID_SOCKET) {
            const int n = send(m_socket, reinterpret_cast<const char*>(data) + sent, length - sent, 0);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                return false;
            Sleep(1);
        }
        return sent == length;
    }

    void DiscardInput() override {
        char scratch[1024];
        while (m_socket != INVALID_SOCKET && recv(m_socket, scratch, sizeof scratch, 0) > 0) {
        }
    }

    void Close() override {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }

private:
    SOCKET m_socket;
};

}  // namespace

std::unique_ptr<device::Transport> OpenBluetoothRfcomm(std::uint64_t address, std::string& error) {
    const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    if (s == INVALID_SOCKET) {
        error = "cannot create a Bluetooth socket (" + std::to_string(WSAGetLastError()) + ")";
        return nullptr;
    }
    SOCKADDR_BTH peer{};
    peer.addressFamily = AF_BTH;
    peer.btAddr = address;
    peer.port = 1;
    if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        error = "cannot connect to the recorder over Bluetooth (" + std::to_string(WSAGetLastError()) + ")";
        closesocket(s);
        return nullptr;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    return std::make_unique<WinSocketTransport>(s);
}

}  // namespace platform

#endif  // _WIN32
