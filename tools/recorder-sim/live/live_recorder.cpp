#include "live_recorder.h"

#include "device/live_protocol.h"

#include <chrono>
#include <thread>

namespace recsim {
namespace live = device::live;
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

LiveRecorderSim::LiveRecorderSim(std::unique_ptr<LiveSource> source, LiveSimOptions options)
    : m_source(std::move(source)), m_options(options) {
    m_in.reserve(4096);
    m_out.reserve(64 * 1024);
}

bool LiveRecorderSim::Reply(device::Transport& link, const std::vector<uint8_t>& decoded) {
    uint8_t frame[2 * live::kMaxPacket + 4];
    const int n = live::BuildRecorderFrame(decoded.data(), static_cast<int>(decoded.size()), frame);
    return link.Write(frame, n, 1000);
}

void LiveRecorderSim::HandleFrame(device::Transport& link, const uint8_t* frame, int size) {
    if (size < 2) return;
    const uint8_t type = frame[0];
    const uint8_t* data = frame + 2;
    const int length = size - 2;
    if (type == live::kTypePresence) {
        ++m_log.presence;
        Reply(link, {live::kTypePresence, 0, 46, 0, 0});
    } else if (type == live::kTypeKeepStreaming) {
        ++m_log.keepStreaming;
    } else if (type == live::kTypeCommand && length >= 1) {
        switch (data[0]) {
        case 0:
            ++m_log.parameters;
            Reply(link, {live::kTypeCommand, 0, 0, 3, 0, 84, 50, 0});
            break;
        case 27:
            if (length >= live::kFilterDataBytes) {
                ++m_log.filters;
                m_log.lastIsoline = data[3];
                m_log.lastLowPass = data[8];
                m_log.lastMains = data[13] == 2 ? 50 : data[13] == 1 ? 60 : 0;
                std::vector<uint8_t> echo = {live::kTypeFilterEcho, 0};
                echo.insert(echo.end(), data, data + live::kFilterDataBytes);
                Reply(link, echo);
            }
            break;
        case 47:
            ++m_log.starts;
            Reply(link, {live::kTypeCommand, 0, 47, 0, 0});
            m_streaming = true;
            m_sent = 0;
            break;
        case 48:
            ++m_log.stops;
            m_streaming = false;
            Reply(link, {live::kTypeCommand, 0, 48, 0, 0});
            break;
        default:
            break;
        }
    }
}

bool LiveRecorderSim::PacketLost(int64_t index) const {
    const int every = m_options.loseEvery;
    return every > 0 && index % every >= every - m_options.loseRun;
}

// Sends the packets of this stream up to number due in one write.
bool LiveRecorderSim::StreamDue(device::Transport& link, int64_t due) {
    m_out.clear();
    for (; m_sent < due; ++m_sent) {
        if (m_options.pullCableAfter >= 0 && m_sent >= m_options.pullCableAfter) {
            if (!m_out.empty()) link.Write(m_out.data(), static_cast<int>(m_out.size()), 1000);
            link.Close();
            return false;
        }
        live::DataPacket p;
        p.number = static_cast<int>(m_sent % live::kPacketNumbers);
        p.samples = m_source->Next();
        if (m_sent >= m_options.electrodesOffFrom) {
            p.electrodes = m_options.electrodesOff;
            p.status = m_options.rOff ? 0x40 : 0;
        }
        ++m_log.packetsSent;
        if (PacketLost(m_sent)) continue;
        uint8_t decoded[live::kDataPacketSize];
        live::EncodeDataPacket(p, decoded);
        uint8_t frame[2 * live::kDataPacketSize + 4];
        int n = live::BuildRecorderFrame(decoded, live::kDataPacketSize - 1, frame);
        if (m_options.corruptEvery > 0 && m_sent % m_options.corruptEvery == m_options.corruptEvery - 1)
            frame[n - 2] ^= 0x01;  // the CRC byte: still below 0x80
        m_out.insert(m_out.end(), frame, frame + n);
    }
    return m_out.empty() || link.Write(m_out.data(), static_cast<int>(m_out.size()), 1000);
}

void LiveRecorderSim::Serve(device::Transport& link, const std::atomic<bool>& stop) {
    auto streamStart = Clock::now();
    bool wasStreaming = false;
    uint8_t chunk[1024];
    uint8_t decoded[live::kMaxFrameBytes];
    while (!stop.load()) {
        const int got = link.Read(chunk, sizeof chunk, 5);
        if (got < 0) return;
        if (!m_options.silent && got > 0) {
            m_in.insert(m_in.end(), chunk, chunk + got);
            int pos = 0, consumed = 0;
            while (pos < static_cast<int>(m_in.size())) {
                if (m_in[pos] != live::kFrameByte) {
                    ++pos;
                    consumed = pos;
                    continue;
                }
                const int n = live::ReadProgramFrame(m_in.data(), static_cast<int>(m_in.size()), pos, decoded);
                if (n < 0) break;
                if (n > 0) HandleFrame(link, decoded, n);
                ++pos;  // past the closing frame byte
                consumed = pos;
            }
            m_in.erase(m_in.begin(), m_in.begin() + consumed);
        }
        if (m_streaming && !wasStreaming) streamStart = Clock::now();
        wasStreaming = m_streaming;
        if (m_streaming) {
            const double seconds = std::chrono::duration<double>(Clock::now() - streamStart).count();
            if (!StreamDue(link, static_cast<int64_t>(seconds * m_options.packetsPerSecond))) return;
        }
    }
}

}  // namespace recsim
