#pragma once
// The live link (`COnlineCom`): configures the recorder, receives its
// 500-per-second data packets, writes them as frames into the ring buffer,
// keeps the stream alive, sends filter changes, computes the heart rate and
// the electrode-off flag. Runs on the acquisition thread over a
// device::Transport; the user interface only reads the ring, the rate, the
// counters and the process-wide flags.
//
// A lost or damaged packet never shifts the leads against each other or
// against time: every missing packet number becomes an empty frame (status
// bit 7 clear) in its place, and the losses are counted.

#include "device/link_state.h"
#include "device/live_protocol.h"
#include "device/live_ring.h"
#include "device/transport.h"
#include "dsp/qrs_detector.h"
#include "formats/display_filters.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace device {

// What the link has seen of the stream since streaming began.
struct LinkCounters {
    std::atomic<int64_t> packets{0};       // data packets stored
    std::atomic<int64_t> lostSamples{0};   // empty frames put in for missing packet numbers
    std::atomic<int64_t> gaps{0};          // runs of missing packet numbers
    std::atomic<int64_t> rejected{0};      // packets dropped for a bad CRC or length
    std::atomic<int64_t> duplicates{0};    // a packet number received twice in a row
    std::atomic<int64_t> droppedBytes{0};  // bytes of an unfinished packet too long to carry
};

class COnlineCom {
public:
    // filters: the current display filters, read when a filter packet is
    // built (the filter window writes them before it sets g_nChangeFilters).
    COnlineCom(const online_sig_filters* filters, LiveRing* ring);

    // The opened transport (serial port or Bluetooth socket); the link owns it.
    void SetTransport(std::unique_ptr<Transport> transport) { m_transport = std::move(transport); }

    int WaitForShow(int nConnectType);
    int SetParameters();
    void MainLoop(int nConnectType);
    void CloseComPort(int nConnectType);

    int HeartRate() const { return m_nHR.load(std::memory_order_relaxed); }
    const LinkCounters& Counters() const { return m_counters; }
    LiveRing& Ring() { return *m_ring; }
    int32_t PacketCounter() const { return m_framer.m_nCurrPacket; }

    // The receive steps of MainLoop, for the loop and for tests on bytes:
    // BeginStream resets the stream state (ring position 0), FeedBytes takes
    // bytes as a read would deliver them.
    void BeginStream();
    void FeedBytes(const uint8_t* data, int length);

    static constexpr int kReceiveBufferSize = 100000;
    static constexpr int kReadLimit = 1000;
    static constexpr int kCarryLimit = 2000;
    static constexpr int kPassSleepMs = 40;
    static constexpr int kMaxEmptyReads = 60;
    static constexpr int kKeepStreamingWords = 3250;  // 250 frames
    static constexpr int kReadTimeoutMs = 2500;

private:
    int WritePacket(uint8_t type, const uint8_t* data, int length);
    int WriteData(const uint8_t* data, int length);
    int SendCommand(const live::Command& command);
    int ReadPacket(uint8_t* buffer, int n);
    int ReadPacketFast(uint8_t* buffer, int max);
    int SetFilterBuffer(int nFilter);
    void ProcessReceived(int total);
    void StoreDataPacket(const live::DataPacket& packet);
    void PutFrame(const LiveRing::Frame& frame);

    const online_sig_filters* m_pCurrFilters;
    LiveRing* m_ring;
    std::unique_ptr<Transport> m_transport;
    live::FrameBuilder m_framer;
    int m_nConnectType = 0;

    // Stream state (acquisition thread only).
    int32_t m_nRoundBuffPos = 0;
    int64_t m_nFramesWritten = 0;
    int32_t m_nPrevStartAck = 0;
    int m_nPrevPacket = -1;
    int m_nCarried = 0;
    int m_nLastLeadI = 0;
    dsp::LiveHeartRate m_heartRate;
    std::atomic<int> m_nHR{0};
    LinkCounters m_counters;

    std::unique_ptr<uint8_t[]> m_buff;
    uint8_t m_pPacketData[live::kPacketBufferSize] = {};
    uint8_t m_filterBuff[live::kMaxFrameBytes] = {};
    uint8_t m_sendingBuff[live::kMaxFrameBytes] = {};
    uint8_t m_replyBuff[512] = {};
};

// The body of the acquisition thread: open the transport (nullptr: state
// -101), ask for the recorder, configure it, stream until told to stop, close.
using LiveTransportOpener = std::function<std::unique_ptr<Transport>()>;
void RunLiveAcquisition(COnlineCom& link, const LiveTransportOpener& open, int nConnectType);

// Owns the acquisition thread of the program's one live link. Start begins a
// transmission unless one is running (so "Try Again" after an error starts a
// new one and a second call during a running one does nothing); Stop ends
// the live view and waits for the thread.
class LiveSession {
public:
    LiveSession(const online_sig_filters* filters, LiveRing* ring) : m_link(filters, ring) {}
    ~LiveSession() { Stop(); }
    bool Start(LiveTransportOpener open, int nConnectType);
    void Stop();
    COnlineCom& Link() { return m_link; }

private:
    COnlineCom m_link;
    std::thread m_thread;
    // The session's own thread, not the shared link state: the download loop
    // writes its polling states (1 to 9) into that state too.
    std::atomic<bool> m_running{false};
};

}  // namespace device
