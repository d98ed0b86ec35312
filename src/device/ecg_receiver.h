#pragma once
// The download link: receives one stored examination from the recorder with
// the block-transfer protocol (ENQ/ACK, 261-byte blocks with a CRC) into a
// numbered file. Runs on the download thread only.

#include "device/download_blocks.h"
#include "device/port_choice.h"
#include "device/transport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Waits of the link; the defaults are the recorder's. Tests shorten them.
struct LinkTimings {
  int pollStepMs = 20;      // waiting read: one look at the input per step
  int pollSteps = 40;       // ... for at most this many steps
  int readTimeoutMs = 2500; // then one read waits at most this long
  int writeTimeoutMs = 1500;
  int blockGapMs = 250;     // a block that stops arriving for this long is broken
  int endQuietMs = 20;      // an ENQ followed by this much quiet ends the data
};

// Final states of an attempt, as g_nGetExamState shows them.
constexpr int kExamStateDone = 100;
constexpr int kExamStateFailed = -100;
constexpr int kExamStateNoData = -102;  // the recorder stopped after its request block
constexpr int kExamStatePortError = -101;

class EcgReceiver {
public:
    explicit EcgReceiver(device::TransportOpener opener = {});
    ~EcgReceiver();

    void SetOpener(device::TransportOpener opener) { m_opener = std::move(opener); }
    void SetTimings(const LinkTimings& timings) { m_timings = timings; }
    // The folder of the received files ("temp_data" in the program folder).
    void SetFolder(const std::filesystem::path& folder) { m_folder = folder; }
    // Called with every state the attempt passes through (tests, traces).
    void SetStateObserver(std::function<void(int)> observer) { m_observer = std::move(observer); }
    static std::filesystem::path ExamFile(const std::filesystem::path& folder, int n);

    // Opens the port of the communication settings; 0 and state -101 when it
    // cannot be opened (the reason is in LastError).
    int OpenComPort();
    // Takes an already open transport (a pseudo-terminal or a memory link).
    void Adopt(std::unique_ptr<device::Transport> transport);
    int CloseComPort();
    bool IsOpen() const { return m_port != nullptr; }
    // The port went away while open (cable pulled, device removed).
    bool LinkLost() const { return m_lost; }
    const std::string& PortName() const { return m_portName; }
    const std::string& LastError() const { return m_lastError; }

    // n when every byte left within the write time-out, else 0.
    int WritePacket(const std::uint8_t* buffer, int n);
    // Waits for n bytes: n, -(bytes read) when fewer came, 0 after a time-out,
    // a broken link or when the program is closing.
    int ReadPacket(std::uint8_t* buffer, int n);
    // Takes what is there (at most 1000 bytes): n when exactly n, else
    // -(bytes read); 0 when nothing.
    int ReadPacketFast(std::uint8_t* buffer, int n);

    // One attempt to receive an examination into file n; returns the final
    // state (100 on success). The file appears only when it is complete.
    int MainR(int n);

private:
    void SetState(int state);
    // Moves what the transport has into the receive buffer, waiting up to
    // timeoutMs for the first byte; false when nothing came.
    bool Pump(int timeoutMs);
    int Available();
    void NoteLost();
    int Take(std::uint8_t* buffer, int n);
    bool Send(const std::uint8_t* data, int n) { return WritePacket(data, n) == n; }
    template <std::size_t N>
    bool Send(const std::array<std::uint8_t, N>& message) { return Send(message.data(), int(N)); }
    bool ReadExact(std::uint8_t* buffer, int n) { return ReadPacket(buffer, n) == n; }
    bool ExpectMessage(const std::array<std::uint8_t, 2>& message);
    // Data phase: appends the payloads to m_data; false on a broken transfer.
    bool ReceiveData();
    // Waits until a whole block or the closing ENQ is buffered: 261, 2, or -1.
    int WaitForBlockOrEnd();
    bool AppendBlock(const std::uint8_t* block);
    void SendStatusBlock();

    device::TransportOpener m_opener;
    std::unique_ptr<device::Transport> m_port;
    std::string m_portName;
    std::string m_lastError;
    LinkTimings m_timings;
    std::filesystem::path m_folder = "temp_data";
    std::vector<std::uint8_t> m_recBuff;  // received, not yet taken
    device::Block m_I_buffer{};
    device::Block m_Status_Buffer{};
    std::vector<std::uint8_t> m_data;  // payload of the running transfer
    int m_state = 0;
    bool m_lost = false;
    std::function<void(int)> m_observer;
};
