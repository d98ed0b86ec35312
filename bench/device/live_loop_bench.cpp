// The live loop's cost: turning one second of recorder bytes (500 packets)
// into ring frames (the time per iteration is the CPU per second of signal), with the allocations it makes per packet, and the
// acquisition thread's own CPU time over a memory link with the simulator
// streaming at 500 packets per second.

#include "core/globals.h"
#include "device/live_protocol.h"
#include "device/online_com.h"
#include "live_recorder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

namespace {

std::atomic<long> g_allocations{0};

std::vector<uint8_t> PacketBytes(int64_t firstPacket, int count) {
    recsim::SyntheticEcg source(72);
    std::vector<uint8_t> bytes;
    for (int64_t i = firstPacket; i < firstPacket + count; ++i) {
        device::live::DataPacket p;
        p.number = static_cast<int>(i % device::live::kPacketNumbers);
        p.samples = source.At(i);
        uint8_t decoded[device::live::kDataPacketSize], frame[64];
        device::live::EncodeDataPacket(p, decoded);
        const int n = device::live::BuildRecorderFrame(decoded, device::live::kDataPacketSize - 1, frame);
        bytes.insert(bytes.end(), frame, frame + n);
    }
    return bytes;
}

void BM_FeedOneSecondOfPackets(benchmark::State& state) {
    online_sig_filters filters;
    device::LiveRing ring;
    device::COnlineCom link(&filters, &ring);
    link.BeginStream();
    // Exactly 2048 packets, so the numbering continues when they repeat.
    const std::vector<uint8_t> cycle = PacketBytes(0, 2048);
    const std::size_t perSecond = cycle.size() * 500 / 2048;
    std::size_t at = 0;
    long allocationsBefore = g_allocations.load();
    int64_t packets = 0;
    for (auto _ : state) {
        // One second of bytes in reads of at most 1000, as the loop takes them.
        std::size_t left = perSecond;
        while (left > 0) {
            const std::size_t n = std::min<std::size_t>({left, 1000, cycle.size() - at});
            link.FeedBytes(cycle.data() + at, static_cast<int>(n));
            at = (at + n) % cycle.size();
            left -= n;
        }
        packets += 500;
    }
    state.counters["allocations_per_packet"] =
        static_cast<double>(g_allocations.load() - allocationsBefore) / static_cast<double>(std::max<int64_t>(packets, 1));
    state.counters["lost"] = static_cast<double>(link.Counters().lostSamples.load());
}
BENCHMARK(BM_FeedOneSecondOfPackets)->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The whole acquisition thread (reads, sleeps, cutting, frames, heart rate,
// keep-streaming writes) against the simulator in real time.
void BM_AcquisitionThreadAt500PerSecond(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        g_nAppExit = 0;
        g_nShowOnline = 1;
        g_nGetExamState = 0;
        auto [programEnd, recorderEnd] = device::MakeMemoryLink();
        recsim::LiveRecorderSim sim(std::make_unique<recsim::SyntheticEcg>(72), recsim::LiveSimOptions{});
        std::atomic<bool> stop{false};
        std::thread simThread([&] { sim.Serve(*recorderEnd, stop); });
        online_sig_filters filters;
        device::LiveRing ring;
        device::COnlineCom link(&filters, &ring);
        double cpu = 0;
        int64_t frames = 0;
        std::thread acquisition([&] {
            device::RunLiveAcquisition(link, [&] { return std::move(programEnd); }, 0);
            cpu = ThreadCpuSeconds();
        });
        while (g_nGetExamState.load() != device::link_state::kStreaming) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        frames = ring.FramesWritten();
        g_nShowOnline = 0;
        acquisition.join();
        stop = true;
        simThread.join();
        state.SetIterationTime(seconds);
        state.counters["thread_cpu_percent"] = cpu / seconds * 100.0;
        state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
        state.counters["lost"] = static_cast<double>(link.Counters().lostSamples.load());
    }
}
BENCHMARK(BM_AcquisitionThreadAt500PerSecond)->Arg(10)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// A counting allocator for the whole program; gcc cannot tell that the
// replaced new and delete below belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
