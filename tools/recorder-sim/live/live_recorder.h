#pragma once
// The live side of the simulated recorder: answers the program's presence
// query, parameters, filter settings and start/stop commands, and streams
// one data packet per sample at the chosen rate over a device::Transport,
// with faults on request (electrodes off, lost packets, damaged packets, a
// recorder that never answers, a pulled cable).

#include "device/transport.h"
#include "formats/display_filters.h"
#include "live_source.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace recsim {

struct LiveSimOptions {
    double packetsPerSecond = 500;
    // Electrodes reported off from packet electrodesOffFrom on: the packet's
    // electrode byte (C6 bit 0 ... L bit 7) and R.
    uint8_t electrodesOff = 0;
    bool rOff = false;
    int64_t electrodesOffFrom = 0;
    // Of every loseEvery packets the last loseRun are not sent (0: none).
    int loseEvery = 0;
    int loseRun = 1;
    // Every corruptEvery-th packet goes out with a wrong CRC (0: none).
    int corruptEvery = 0;
    bool silent = false;           // reads everything, answers nothing
    int64_t pullCableAfter = -1;   // breaks the link after this many packets
};

// What the simulator has seen and sent, for tests and the console.
struct LiveSimLog {
    std::atomic<int> presence{0}, parameters{0}, filters{0}, starts{0}, keepStreaming{0}, stops{0};
    std::atomic<int> lastIsoline{0}, lastLowPass{0}, lastMains{0};  // the last filter packet's values
    std::atomic<int64_t> packetsSent{0};
};

class LiveRecorderSim {
public:
    LiveRecorderSim(std::unique_ptr<LiveSource> source, LiveSimOptions options);
    // Serves the link until stop is set, the link breaks or the cable is "pulled".
    void Serve(device::Transport& link, const std::atomic<bool>& stop);
    const LiveSimLog& Log() const { return m_log; }

private:
    void HandleFrame(device::Transport& link, const uint8_t* frame, int size);
    bool Reply(device::Transport& link, const std::vector<uint8_t>& decoded);
    bool StreamDue(device::Transport& link, int64_t due);
    bool PacketLost(int64_t index) const;

    std::unique_ptr<LiveSource> m_source;
    LiveSimOptions m_options;
    LiveSimLog m_log;
    bool m_streaming = false;
    int64_t m_sent = 0;  // packets of this stream, lost ones included
    std::vector<uint8_t> m_in, m_out;
};

}  // namespace recsim
