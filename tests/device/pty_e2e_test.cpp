// The live link end to end over a real pseudo-terminal, with the
// `recorder-sim live` program on the other end.
#include "core/globals.h"
#include "device/online_com.h"
#include "live_source.h"
#include "platform/live_port.h"
#include "support/paths.h"
#include "support/shared_data.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace device;
using namespace std::chrono_literals;

namespace {

// The simulator as a child process; the device it serves is its first output line.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        args.insert(args.begin(), "live");
        args.insert(args.begin(), (TestBinDir() / "recorder-sim").string());
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') m_device += c;
        if (m_device.rfind("port: ", 0) == 0) m_device.erase(0, 6);
        close(out[0]);
    }
    ~SimProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Device() const { return m_device; }

private:
    pid_t m_pid = -1;
    std::string m_device;
};

struct Program {
    online_sig_filters filters;
    LiveRing ring;
    LiveSession session{&filters, &ring};
    Program() {
        g_nAppExit = 0;
        g_nGetExamState = 0;
        g_nBreakSave = 0;
        g_bShowInop = 0;
    }
    bool Start(const std::string& device) {
        return session.Start(platform::LiveLinkOpener(platform::kLiveSerial, device), platform::kLiveSerial);
    }
};

TEST(LiveLinkOverPty, StreamsTheSimulatorsEcgWithElectrodeOffAndHeartRate) {
    SimProcess sim({"--source", "synthetic:75", "--rate", "1000", "--electrodes-off", "0x08"});
    ASSERT_FALSE(sim.Device().empty());
    Program program;
    ASSERT_TRUE(program.Start(sim.Device()));
    ASSERT_TRUE(WaitFor([&] { return program.ring.FramesWritten() >= 6500; }, 20000ms));
    EXPECT_EQ(g_nGetExamState.load(), link_state::kStreaming);
    EXPECT_EQ(g_bShowInop.load(), 1);
    EXPECT_NEAR(program.session.Link().HeartRate(), 75, 1);
    program.session.Stop();
    EXPECT_EQ(g_nGetExamState.load(), link_state::kClosed);
    // Every byte came through the terminal unchanged: frames equal the source.
    const recsim::SyntheticEcg source(75);
    for (int64_t k = 0; k < program.ring.FramesWritten(); ++k) {
        const auto f = program.ring.ReadFrame(static_cast<int32_t>(k * 13));
        ASSERT_EQ(f[0], source.At(k)[0]) << k;
        ASSERT_EQ(f[7], source.At(k)[7]) << k;
        ASSERT_EQ(static_cast<uint16_t>(f[12]), 0x0880) << k;
    }
    EXPECT_EQ(program.session.Link().Counters().lostSamples.load(), 0);
}

TEST(LiveLinkOverPty, APulledCableEndsTheLinkAndAPublicRecordPlays) {
    REQUIRE_SHARED_DATA(data);
    SimProcess sim({"--source", (data / "ludb" / "data" / "1.hea").string(), "--pull-after", "1500"});
    ASSERT_FALSE(sim.Device().empty());
    Program program;
    ASSERT_TRUE(program.Start(sim.Device()));
    ASSERT_TRUE(WaitFor([&] { return program.ring.FramesWritten() >= 1000; }, 8000ms));
    const int64_t atPull = 1500;  // bytes still in the line when it breaks may be lost with it
    ASSERT_TRUE(WaitFor([] { return g_nGetExamState.load() == link_state::kNoData; }, 3000ms + 3500ms));
    const int64_t frames = program.ring.FramesWritten();
    EXPECT_LE(frames, atPull);
    EXPECT_GE(frames, 1000);
    std::string error;
    auto record = recsim::RecordSource::Open(data / "ludb" / "data" / "1.hea", error);
    ASSERT_TRUE(record) << error;
    for (int64_t k = 0; k < frames; k += 7) ASSERT_EQ(program.ring.ReadFrame(static_cast<int32_t>(k * 13))[1], record->Frame(k)[1]) << k;
}

TEST(LiveLinkOverPty, ASilentRecorderIsReportedAsNotAnswering) {
    SimProcess sim({"--silent"});
    ASSERT_FALSE(sim.Device().empty());
    Program program;
    ASSERT_TRUE(program.Start(sim.Device()));
    ASSERT_TRUE(WaitFor([] { return g_nGetExamState.load() == link_state::kClosedAfterNoAnswer; }, 8000ms));
}

}  // namespace
