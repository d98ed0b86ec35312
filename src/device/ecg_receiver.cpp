#include "device/ecg_receiver.h"

#include "core/atomic_file.h"
#include "core/globals.h"
#include "core/message_sink.h"
#include "strings/error.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFastReadMax = 1000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
bool Closing() { return g_nAppExit.load() == 1; }
int ElapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// An SCP-ECG record states its own length in bytes 2-5; the last block is
// padded to 256 bytes, and the padding is not part of the examination.
void TrimToRecordLength(std::vector<std::uint8_t>& data) {
    if (data.size() < 6)
        return;
    const std::size_t length = std::size_t(data[2]) | std::size_t(data[3]) << 8 | std::size_t(data[4]) << 16 |
                               std::size_t(data[5]) << 24;
    if (length >= 6 && length <= data.size() && data.size() - length < std::size_t(device::kBlockPayload))
        data.resize(length);
}

}  // namespace

EcgReceiver::EcgReceiver(device::TransportOpener opener) : m_opener(std::move(opener)) {}

EcgReceiver::~EcgReceiver() { CloseComPort(); }

std::filesystem::path EcgReceiver::ExamFile(const std::filesystem::path& folder, int n) {
    return folder / ("lastecgexam" + std::to_string(n) + ".scp");
}

int EcgReceiver::OpenComPort() {
    CloseComPort();
    m_portName = device::CurrentPort();
    m_lastError.clear();
    if (m_portName.empty())
        m_lastError = TextUtf8(StringId::kDeviceNoPortChosen);
    else if (!m_opener)
        m_lastError = TextUtf8(StringId::kDeviceNoSerialPorts);
    else
        m_port = m_opener(m_portName, m_lastError);
    if (!m_port) {
        g_nGetExamState = kExamStatePortError;
        TraceLine("Cannot open port " + m_portName + ": " + m_lastError);
        return 0;
    }
    m_recBuff.clear();
    m_lost = false;
    m_port->DiscardInput();
    return 1;
}

void EcgReceiver::Adopt(std::unique_ptr<device::Transport> transport) {
    CloseComPort();
    m_port = std::move(transport);
    m_recBuff.clear();
    m_lost = false;
}

int EcgReceiver::CloseComPort() {
    if (m_port) {
        m_port->Close();
        m_port.reset();
    }
    return 1;
}

void EcgReceiver::SetState(int state) {
    m_state = state;
    g_nGetExamState = state;
    if (m_observer)
        m_observer(state);
}

bool EcgReceiver::Pump(int timeoutMs) {
    if (!m_port)
        return false;
    if (m_lost)
        return false;
    std::uint8_t chunk[kFastReadMax];
    int got = m_port->Read(chunk, kFastReadMax, timeoutMs);
    if (got < 0)
        NoteLost();
    if (got <= 0)
        return false;
    // Whatever else is already there comes along without waiting.
    do {
        m_recBuff.insert(m_recBuff.end(), chunk, chunk + got);
        got = m_port->Read(chunk, kFastReadMax, 0);
    } while (got > 0);
    return true;
}

void EcgReceiver::NoteLost() {
    if (!m_lost)
        TraceLine("The connection to the recorder was lost on " + m_portName);
    m_lost = true;
    m_lastError = TextUtf8(StringId::kDeviceConnectionLost);
}

int EcgReceiver::Available() {
    Pump(0);
    return int(m_recBuff.size());
}

int EcgReceiver::Take(std::uint8_t* buffer, int n) {
    const int count = std::min<int>(n, int(m_recBuff.size()));
    std::copy_n(m_recBuff.begin(), count, buffer);
    m_recBuff.erase(m_recBuff.begin(), m_recBuff.begin() + count);
    return count;
}

int EcgReceiver::WritePacket(const std::uint8_t* buffer, int n) {
    // The whole packet in one write, drained within the write time-out: a
    // line at 9600 baud is still sending the first byte when the next is due.
    if (!m_port || m_lost || !m_port->Write(buffer, n, m_timings.writeTimeoutMs))
        return 0;
    return n;
}

int EcgReceiver::ReadPacket(std::uint8_t* buffer, int n) {
    for (int step = 0; step < m_timings.pollSteps && Available() < n; ++step) {
        if (Closing())
            return 0;
        Pump(m_timings.pollStepMs);
    }
    if (Closing())
        return 0;
    if (m_recBuff.empty()) {
        // Nothing yet: one read that waits out the read time-out, in steps so
        // that a closing program is noticed.
        const Clock::time_point start = Clock::now();
        while (!Pump(m_timings.pollStepMs)) {
            if (Closing() || !m_port || m_lost)
                return 0;
            if (ElapsedMs(start) >= m_timings.readTimeoutMs) {
                TraceLine("Brak danych");
                return 0;
            }
        }
    }
    const int got = Take(buffer, n);
    return got == n ? n : -got;
}

int EcgReceiver::ReadPacketFast(std::uint8_t* buffer, int n) {
    Available();
    const int got = Take(buffer, std::min(kFastReadMax, int(m_recBuff.size())));
    return got == n ? n : -got;
}

bool EcgReceiver::ExpectMessage(const std::array<std::uint8_t, 2>& message) {
    std::uint8_t reply[2];
    return ReadExact(reply, 2) && device::IsMessage(reply, message);
}

void EcgReceiver::SendStatusBlock() {
    device::SealBlock(m_Status_Buffer);
    Send(m_Status_Buffer.data(), device::kBlockSize);
}

int EcgReceiver::MainR(int n) {
    m_data.clear();
    if (!m_lost)
        m_lastError.clear();
    if (m_port)
        m_port->DiscardInput();
    m_recBuff.clear();
    SetState(1);
    Sleep(10);
    std::uint8_t scratch[kFastReadMax];
    ReadPacketFast(scratch, kFastReadMax);

    const bool complete = [&] {
        if (!Send(device::kEnq) || Closing())
            return false;
        SetState(5);
        Sleep(70);
        std::uint8_t* info = m_I_buffer.data();
        if (!ReadExact(info, device::kBlockSize) || info[3] != device::kInfoLetter || !device::BlockCrcOk(info)) {
            TraceLine(" I_error..");
            return false;
        }
        Sleep(10);
        if (!Send(device::kAck))
            return false;
        SetState(6);
        Sleep(50);
        std::uint8_t reply[device::kBlockSize];
        if (!ReadExact(reply, 2))
            return false;
        if (!device::IsMessage(reply, device::kEnq)) {
            ReadPacket(reply + 2, device::kBlockSize - 2);  // drain the rest of whatever came
            return false;
        }
        m_I_buffer[10] = 1;
        device::SealBlock(m_I_buffer);
        if (!Send(m_I_buffer.data(), device::kBlockSize))
            return false;
        SetState(7);
        Sleep(50);
        if (!ExpectMessage(device::kAck))
            return false;

        SetState(8);
        if (!Send(device::kEnq))
            return false;
        Sleep(50);
        if (!ReadExact(reply, device::kBlockSize) || reply[3] != device::kRequestLetter || !device::BlockCrcOk(reply))
            return false;
        m_Status_Buffer.fill(0);
        m_Status_Buffer[0] = 0x01;
        m_Status_Buffer[1] = 2;
        m_Status_Buffer[2] = 0xFD;
        m_Status_Buffer[3] = device::kStatusLetter;
        m_Status_Buffer[4] = 'G';
        m_Status_Buffer[6] = reply[6];
        m_Status_Buffer[7] = reply[7];
        if (!Send(device::kAck))
            return false;
        SetState(9);
        Sleep(50);
        if (!ExpectMessage(device::kEnq))
            return false;
        SendStatusBlock();
        Sleep(100);
        if (!ExpectMessage(device::kAck) || !Send(device::kEnq))
            return false;

        SetState(10);
        Sleep(50);
        if (!ReceiveData())
            return false;
        SetState(99);
        SendStatusBlock();

        Sleep(20);
        if (!ExpectMessage(device::kAck))
            return false;
        Sleep(50);
        if (!Send(device::kEnq))
            return false;
        Sleep(50);
        if (!ReadExact(reply, device::kBlockSize) || !Send(device::kAck))
            return false;
        Sleep(50);
        if (!ExpectMessage(device::kEnq))
            return false;
        Send(device::kEot);
        return true;
    }();

    if (complete) {
        // Only a transfer that ended as the recorder ends it becomes a file,
        // written under a temporary name and renamed when whole.
        TrimToRecordLength(m_data);
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        std::string error;
        if (WriteFileAtomically(ExamFile(m_folder, n), m_data, &error)) {
            SetState(kExamStateDone);
        } else {
            m_lastError = TextUtf8(StringId::kDeviceFileNotWritten) + error;
            TraceLine(m_lastError);
            SetState(kExamStateFailed);
        }
    } else if (m_state > 0 && !(Closing() && m_state <= 2)) {
        SetState(m_state == 9 ? kExamStateNoData : kExamStateFailed);
    }
    m_data.clear();
    TraceLine(" zamykanie ok");
    return m_state;
}

int EcgReceiver::WaitForBlockOrEnd() {
    const Clock::time_point start = Clock::now();
    Clock::time_point lastByte = start;
    int seen = Available();
    for (;;) {
        if (Closing() || !m_port || m_lost)
            return -1;
        const int count = Available();
        if (count >= device::kBlockSize)
            return count == device::kBlockSize ? device::kBlockSize : -1;
        if (count == 2 && device::IsMessage(m_recBuff.data(), device::kEnq)) {
            // The recorder's end of data, unless a block follows at once.
            if (!Pump(m_timings.endQuietMs))
                return 2;
            continue;
        }
        if (count != seen) {
            seen = count;
            lastByte = Clock::now();
        }
        const int limit = count == 0 ? m_timings.readTimeoutMs : m_timings.blockGapMs;
        if (ElapsedMs(lastByte) >= limit)
            return -1;
        Pump(std::min(m_timings.pollStepMs, limit));
    }
}

bool EcgReceiver::AppendBlock(const std::uint8_t* block) {
    if (!device::BlockCrcOk(block)) {
        m_lastError = TextUtf8(StringId::kDeviceBlockDamaged);
        TraceLine(m_lastError);
        return false;
    }
    m_data.insert(m_data.end(), block + device::kBlockPayloadAt,
                  block + device::kBlockPayloadAt + device::kBlockPayload);
    return true;
}

bool EcgReceiver::ReceiveData() {
    int blocks = 0;
    std::uint8_t block[device::kBlockSize];
    for (;;) {
        const int waiting = WaitForBlockOrEnd();
        if (waiting == 2) {
            Take(block, 2);
            SetState(98);
            return true;
        }
        if (waiting != device::kBlockSize) {
            if (m_lastError.empty())
                m_lastError = TextUtf8(Closing() ? StringId::kDeviceProgramClosing : StringId::kDeviceRecorderStopped);
            return false;
        }
        ++blocks;
        if (blocks % 7 == 1 && m_state < 98)
            SetState(m_state + 1);
        if (!Send(device::kAck))
            return false;
        Take(block, device::kBlockSize);
        if (!AppendBlock(block))
            return false;
    }
}
