#include "device/online_com.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "dsp/lead_off.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace device {
namespace {

using namespace std::chrono_literals;
constexpr int kPollMs = 20;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A wait on the recorder ends early when the program closes or the live view ends.
bool Abandoned() { return g_nAppExit.load() == 1 || g_nShowOnline.load() == 0; }

int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

void Trace(const char* text) { TraceLine(text); }

}  // namespace

COnlineCom::COnlineCom(const online_sig_filters* filters, LiveRing* ring)
    : m_pCurrFilters(filters), m_ring(ring), m_buff(new uint8_t[kReceiveBufferSize]) {}

int COnlineCom::WriteData(const uint8_t* data, int length) {
    if (!m_transport || !m_transport->Write(data, length, 1500)) return 0;
    return length;
}

int COnlineCom::WritePacket(uint8_t type, const uint8_t* data, int length) {
    const int n = m_framer.Build(type, data, length, m_sendingBuff);
    return n > 0 ? WriteData(m_sendingBuff, n) : 0;
}

int COnlineCom::SendCommand(const live::Command& command) {
    return WritePacket(command.type, command.data.data(), command.length);
}

// Waits about 800 ms for n bytes, then reads what is there, or waits for the
// first byte up to the read time-out. n, -(bytes read), or 0 for nothing.
int COnlineCom::ReadPacket(uint8_t* buffer, int n) {
    if (!m_transport) return 0;
    for (int i = 0; i < 40; ++i) {
        if (Abandoned()) return 0;
        const int available = m_transport->BytesAvailable();
        if (available < 0 || available >= n) break;
        SleepMs(kPollMs);
    }
    int got = 0;
    for (int waited = 0; got == 0 && waited < kReadTimeoutMs; waited += kPollMs) {
        if (Abandoned()) return 0;
        got = m_transport->Read(buffer, n, kPollMs);
        if (got < 0) return 0;
    }
    if (got == 0) return 0;
    // Take the rest of the reply if it is already there.
    while (got < n) {
        const int more = m_transport->Read(buffer + got, n - got, 0);
        if (more <= 0) break;
        got += more;
    }
    return got == n ? n : -got;
}

int COnlineCom::ReadPacketFast(uint8_t* buffer, int max) {
    if (!m_transport) return 0;
    const int got = m_transport->Read(buffer, std::min(max, kReadLimit), 0);
    return std::max(got, 0);
}

int COnlineCom::WaitForShow(int nConnectType) {
    m_nConnectType = nConnectType;
    if (!SendCommand(live::kPresenceQuery)) return 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SleepMs(live::kPresenceQuery.waitMs);
        if (ReadPacketFast(m_replyBuff, 256) > 0) return 1;
    }
    return 0;
}

int COnlineCom::SetFilterBuffer(int /*nFilter*/) {
    const auto data = live::FilterData(*m_pCurrFilters);
    return m_framer.Build(live::kTypeCommand, data.data(), live::kFilterDataBytes, m_filterBuff);
}

int COnlineCom::SetParameters() {
    if (m_transport) m_transport->DiscardInput();
    g_nGetExamState = link_state::kConfiguring;
    SleepMs(10);
    ReadPacketFast(m_replyBuff, 261);

    const int sent = SendCommand(live::kRecordingParameters);
    SleepMs(live::kRecordingParameters.waitMs);
    if (sent == 0 || ReadPacket(m_replyBuff, sent) == 0) {
        g_nGetExamState = link_state::kNoAnswer;
        return 0;
    }
    const int n = SetFilterBuffer(0);
    Trace("set filters");
    const int written = WriteData(m_filterBuff, n);
    SleepMs(live::kFilterReplyWaitMs);
    if (written == 0 || ReadPacket(m_replyBuff, live::kFilterReplyBytes) == 0) {
        g_nGetExamState = link_state::kNoAnswer;
        return 0;
    }
    return 1;
}

void COnlineCom::BeginStream() {
    m_nRoundBuffPos = 0;
    m_nFramesWritten = 0;
    m_nPrevStartAck = 0;
    m_nPrevPacket = -1;
    m_nCarried = 0;
    m_nLastLeadI = 0;
    m_heartRate.Reset();
    m_nHR = 0;
    m_ring->Publish(0, 0);
}

void COnlineCom::PutFrame(const LiveRing::Frame& frame) {
    m_ring->WriteFrame(m_nRoundBuffPos, frame);
    ++m_nFramesWritten;
    m_heartRate.Step(frame[LiveRing::kStatusWord] & LiveRing::kValidSample ? frame[0] : m_nLastLeadI);
    m_nHR.store(m_heartRate.Rate(), std::memory_order_relaxed);
    // Keep the stream alive every 250 frames.
    if (m_nRoundBuffPos > (m_nPrevStartAck + 1) * kKeepStreamingWords) {
        m_nPrevStartAck = m_nRoundBuffPos / kKeepStreamingWords;
        SendCommand(live::kKeepStreaming);
    }
    m_nRoundBuffPos = LiveRing::Next(m_nRoundBuffPos);
    if (m_nRoundBuffPos == 0) m_nPrevStartAck = 0;
    m_ring->Publish(m_nRoundBuffPos, m_nFramesWritten);
}

// Packet numbers count modulo 2048, so the gap is taken modulo 2048 too: a
// loss across the numbering's wrap is filled like any other.
void COnlineCom::StoreDataPacket(const live::DataPacket& packet) {
    const int number = packet.number;
    if (m_nPrevPacket < 0) m_nPrevPacket = (number + live::kPacketNumbers - 1) % live::kPacketNumbers;
    const int d = (number - m_nPrevPacket + live::kPacketNumbers) % live::kPacketNumbers;
    if (d == 0) {
        ++m_counters.duplicates;
        return;
    }
    if (d > 1) {
        const LiveRing::Frame empty{};
        for (int i = 1; i < d; ++i) PutFrame(empty);
        m_counters.lostSamples += d - 1;
        ++m_counters.gaps;
        if (d > 4) g_nBreakSave = 1;
    }
    LiveRing::Frame frame;
    const int32_t I = packet.samples[0], II = packet.samples[1];
    for (int i = 0; i < 8; ++i) frame[i] = packet.samples[i];
    frame[8] = Saturate(II - I);
    frame[9] = Saturate(-(I + II) / 2);
    frame[10] = Saturate(I - II / 2);
    frame[11] = Saturate(II - I / 2);
    frame[12] = static_cast<int16_t>(dsp::LiveStatusWord(packet.electrodes, packet.status));
    g_bShowInop = dsp::AnyElectrodeOff(packet.electrodes, packet.status) ? 1 : 0;
    m_nLastLeadI = I;
    PutFrame(frame);
    ++m_counters.packets;
    m_nPrevPacket = number;
}

void COnlineCom::ProcessReceived(int total) {
    const auto cut = live::CutPackets(m_buff.get(), total, m_pPacketData,
                                      [this](int type, const uint8_t* packet, int size, int) {
                                          live::DataPacket data;
                                          if (type == live::kTypeData && live::ParseDataPacket(packet, size, data))
                                              StoreDataPacket(data);
                                          else if (live::IsFilterEcho(packet, size))
                                              g_nChangeFilters = 3;
                                          else if (type == live::kTypeData)
                                              ++m_counters.rejected;
                                      });
    m_counters.rejected += cut.rejected;
    const int left = total - cut.carryFrom;
    if (left > 0 && left < kCarryLimit) {
        std::memmove(m_buff.get(), m_buff.get() + cut.carryFrom, static_cast<std::size_t>(left));
        m_nCarried = left;
    } else {
        m_counters.droppedBytes += left;
        m_nCarried = 0;
    }
}

void COnlineCom::FeedBytes(const uint8_t* data, int length) {
    while (length > 0) {
        const int n = std::min(length, kReadLimit);
        std::memcpy(m_buff.get() + m_nCarried, data, static_cast<std::size_t>(n));
        ProcessReceived(m_nCarried + n);
        data += n;
        length -= n;
    }
}

void COnlineCom::MainLoop(int nConnectType) {
    m_nConnectType = nConnectType;
    BeginStream();
    SendCommand(live::kStartStreaming);
    SleepMs(live::kStartStreaming.waitMs);
    ReadPacket(m_replyBuff, live::kStartStreaming.replyBytes);
    BeginStream();
    g_nGetExamState = link_state::kStreaming;
    Trace("ONLINE_PACKET_SET  g_nGetExamState = 10");

    int emptyReads = 0;
    while (g_nAppExit.load() == 0 && g_nShowOnline.load() == 1) {
        if (g_nChangeFilters.load() == 1) {
            const int n = SetFilterBuffer(0);
            g_nChangeFilters = 2;
            WriteData(m_filterBuff, n);
        }
        const int got = ReadPacketFast(m_buff.get() + m_nCarried, kReadLimit);
        SleepMs(kPassSleepMs);
        if (got == 0) {
            if (++emptyReads > kMaxEmptyReads) {
                g_nGetExamState = link_state::kNoData;
                break;
            }
            continue;
        }
        emptyReads = 0;
        ProcessReceived(m_nCarried + got);
    }
    SendCommand(live::kStopStreaming);
    SleepMs(live::kStopStreaming.waitMs);
    ReadPacket(m_replyBuff, live::kStopStreaming.replyBytes);
}

void COnlineCom::CloseComPort(int /*nConnectType*/) {
    if (m_transport) m_transport->Close();
    m_transport.reset();
    const int state = g_nGetExamState.load();
    if (state == link_state::kNoAnswer) g_nGetExamState = link_state::kClosedAfterNoAnswer;
    else if (state != link_state::kNoData) g_nGetExamState = link_state::kClosed;
}

void RunLiveAcquisition(COnlineCom& link, const LiveTransportOpener& open, int nConnectType) {
    std::unique_ptr<Transport> transport = open ? open() : nullptr;
    if (!transport) {
        g_nGetExamState = link_state::kOpenFailed;
        return;
    }
    link.SetTransport(std::move(transport));
    // A recorder that does not answer the presence query is still configured:
    // the parameters then fail with -110, which the connection window reports.
    link.WaitForShow(nConnectType);
    if (!link.SetParameters()) {
        link.CloseComPort(nConnectType);
        return;
    }
    link.MainLoop(nConnectType);
    link.CloseComPort(nConnectType);
}

bool LiveSession::Start(LiveTransportOpener open, int nConnectType) {
    // A running transmission keeps its state: setting "connecting" under a
    // streaming loop would leave the view waiting for a state that never comes.
    g_nShowOnline = 1;
    const int state = g_nGetExamState.load();
    const bool ended = state == link_state::kClosed || state == link_state::kClosedAfterNoAnswer ||
                       state == link_state::kOpenFailed || state == link_state::kNoData;
    // A thread that has reported its end is only closing: "Try Again" waits for it.
    if (m_running.load() && !ended) return false;
    g_nGetExamState = link_state::kConnecting;
    if (m_thread.joinable()) m_thread.join();
    m_running = true;
    m_thread = std::thread([this, open = std::move(open), nConnectType] {
        // The opener waits for the download loop to let go of the port; the
        // loop's last states are not this link's.
        LiveTransportOpener opened = [&open]() -> std::unique_ptr<Transport> {
            std::unique_ptr<Transport> transport = open ? open() : nullptr;
            if (transport) g_nGetExamState = link_state::kConnecting;
            return transport;
        };
        RunLiveAcquisition(m_link, opened, nConnectType);
        m_running = false;
    });
    return true;
}

void LiveSession::Stop() {
    g_nShowOnline = 0;
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace device
