// The communication thread's loop and the download threads it starts, with
// the simulated recorder on a memory link: numbering, the shared flags, a
// port that cannot be opened, and closing.
#include "device/download_loop.h"

#include "core/atomic_file.h"
#include "core/globals.h"
#include "recorder_download.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

DownloadLoopTimings Fast() {
    DownloadLoopTimings t;
    t.firstPauseMs = 0;
    t.turnMs = 20;
    t.portErrorPauseMs = 100;
    t.successPauseMs = 20;
    t.attemptPauseMs = 20;
    return t;
}

struct LoopRun {
    std::thread loop;
    std::thread download;
    void Start(EcgReceiver& receiver, const std::filesystem::path& folder) {
        loop = std::thread([&receiver, folder, this] {
            RunReceiveLoop(folder, [&receiver, this] {
                if (download.joinable())
                    download.join();
                download = std::thread([&receiver] { RunDownloadThread(receiver, Fast()); });
                return 1;
            }, Fast());
        });
    }
    void Stop() {
        g_nAppExit = 1;
        loop.join();
        if (download.joinable())
            download.join();
        g_nAppExit = 0;
    }
};

template <class F>
bool WaitUntil(F done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(DownloadLoop, TwoExaminationsInARowGetConsecutiveFilesAndTheFlagsSettle) {
    g_nAppExit = 0;
    g_nGetExamAuto = 0;
    g_nCurrRecExamId = 1;
    TempDir dir;
    // Every opening of the port is a new connection to the recorder, which
    // sends one examination on each.
    std::mutex m;
    std::condition_variable opened;
    std::vector<std::unique_ptr<device::Transport>> recorderEnds;
    EcgReceiver receiver([&](const std::string&, std::string&) {
        auto [program, recorder] = device::MakeMemoryLink();
        {
            std::lock_guard lock(m);
            recorderEnds.push_back(std::move(recorder));
        }
        opened.notify_all();
        return std::move(program);
    });
    receiver.SetFolder(dir.path());
    device::SetCurrentPort("/dev/memory");
    const std::vector<std::uint8_t> first(5 * 256, 0x11), second(7 * 256, 0x22);
    std::thread side([&] {
        for (std::size_t i = 0; i < 2; ++i) {
            device::Transport* end = nullptr;
            {
                std::unique_lock lock(m);
                opened.wait(lock, [&] { return recorderEnds.size() > i; });
                end = recorderEnds[i].get();
            }
            recorder_sim::DownloadOptions options;
            options.waitForRequestMs = 10000;
            recorder_sim::SendExamination(*end, i == 0 ? first : second, options);
        }
    });
    LoopRun run;
    run.Start(receiver, dir.path());
    EXPECT_TRUE(WaitUntil([] { return g_nCurrRecExamId.load() == 3; }, 20000));
    side.join();
    run.Stop();
    EXPECT_EQ(g_nCOMBusy.load(), 0);
    EXPECT_EQ(g_nOpenComPort.load(), 0);
    std::vector<std::uint8_t> a, b;
    ASSERT_TRUE(ReadWholeFile(EcgReceiver::ExamFile(dir.path(), 1), a));
    ASSERT_TRUE(ReadWholeFile(EcgReceiver::ExamFile(dir.path(), 2), b));
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
}

TEST(DownloadLoop, PortThatCannotBeOpenedPausesAndIsTriedAgain) {
    g_nAppExit = 0;
    g_nShowOnline = 0;
    g_nGetExamAuto = 0;
    TempDir dir;
    std::atomic<int> opens{0};
    EcgReceiver receiver([&](const std::string&, std::string& error) {
        ++opens;
        error = "held by another program";
        return std::unique_ptr<device::Transport>();
    });
    device::SetCurrentPort("/dev/ttyUSB0");
    LoopRun run;
    run.Start(receiver, dir.path());
    // The pause between attempts is a few seconds; a loaded machine stretches it.
    EXPECT_TRUE(WaitUntil([&] { return opens.load() >= 2; }, 15000));
    EXPECT_EQ(g_nGetExamState.load(), -101);
    const auto start = std::chrono::steady_clock::now();
    run.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "closing is not held up";
    EXPECT_EQ(g_nCOMBusy.load(), 0);
}

// A silent recorder is polled until the user picks another port; the thread
// then ends after its running attempt.
TEST(DownloadLoop, ChangingThePortEndsTheDownloadThreadAfterItsAttempt) {
    g_nAppExit = 0;
    auto [program, recorder] = device::MakeMemoryLink();
    auto end = std::make_shared<std::unique_ptr<device::Transport>>(std::move(program));
    EcgReceiver receiver([end](const std::string&, std::string&) { return std::move(*end); });
    LinkTimings quick;
    quick.pollSteps = 5;
    quick.readTimeoutMs = 100;
    receiver.SetTimings(quick);
    device::SetCurrentPort("/dev/ttyUSB0");
    std::thread download([&] {
        DownloadLoopTimings t = Fast();
        RunDownloadThread(receiver, t);
    });
    EXPECT_TRUE(WaitUntil([] { return g_nGetExamAuto.load() == 6; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(g_nCOMBusy.load(), 1);
    device::SetCurrentPort("/dev/ttyUSB1");
    EXPECT_TRUE(WaitUntil([] { return g_nCOMBusy.load() == 0; }, 2000));
    download.join();
    EXPECT_EQ(g_nGetExamAuto.load(), 0);
    EXPECT_FALSE(receiver.IsOpen());
}

}  // namespace

// The live view has the port: no download cycle starts until it ends.
TEST(DownloadLoop, NoDownloadWhileTheLiveViewRuns) {
    g_nAppExit = 0;
    g_nGetExamAuto = 0;
    g_nShowOnline = 1;
    TempDir dir;
    std::atomic<int> opens{0};
    EcgReceiver receiver([&](const std::string&, std::string& error) {
        ++opens;
        error = "no recorder";
        return std::unique_ptr<device::Transport>();
    });
    device::SetCurrentPort("/dev/ttyUSB0");
    LoopRun run;
    run.Start(receiver, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(opens.load(), 0);
    g_nShowOnline = 0;
    EXPECT_TRUE(WaitUntil([&] { return opens.load() >= 1; }, 5000));
    run.Stop();
}
