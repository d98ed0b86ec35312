// The recorder download's figures: the Contec examination (787 kB) at a
// simulated line speed against its pure transfer time, the CPU the idle
// polling loop uses, and the time from "close" to the end of the program's
// windows during a transfer.
#include "core/globals.h"
#include "core/atomic_file.h"
#include "core/message_sink.h"
#include "device/download_loop.h"
#include "device/ecg_receiver.h"
#include "platform/fd_transport.h"
#include "platform/serial_ports.h"
#include "platform/settings.h"
#include "recorder_download.h"
#include "windows/database/db_form.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

namespace {

const std::filesystem::path kContec = std::filesystem::path(LUMBRIX_BENCH_SOURCE_DIR) / "../shared/data/ecg-contec/0000050.ECG.scp";

std::vector<std::uint8_t> Contec() {
    std::vector<std::uint8_t> bytes;
    ReadWholeFile(kContec, bytes);
    return bytes;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class YesSink : public MessageSink {
public:
    MsgAnswer Show(const Message&) override { return MsgAnswer::Yes; }
};

void BM_ContecDownloadAtLineSpeed(benchmark::State& state) {
    const int baud = int(state.range(0));
    const std::vector<std::uint8_t> file = Contec();
    if (file.empty()) {
        state.SkipWithError("../shared/data is not present");
        return;
    }
    QTemporaryDir folder;
    double pure = 0, took = 0;
    for (auto _ : state) {
        std::string slave, error;
        auto master = platform::OpenPseudoTerminal(slave, error);
        recorder_sim::DownloadResult sent;
        recorder_sim::DownloadOptions options;
        options.baud = baud;
        std::thread side([&] { sent = recorder_sim::SendExamination(*master, file, options); });
        EcgReceiver receiver(OpenRecorderPort);
        receiver.SetFolder(folder.path().toStdString());
        device::SetCurrentPort(slave);
        receiver.OpenComPort();
        const auto start = std::chrono::steady_clock::now();
        const int result = receiver.MainR(1);
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        side.join();
        if (result != kExamStateDone)
            state.SkipWithError("the transfer failed");
        pure = double(sent.bytesSent) * 10.0 / baud;
        state.SetIterationTime(took);
    }
    state.counters["pure_s"] = pure;
    state.counters["took_s"] = took;
    state.counters["ratio"] = took / pure;
}
BENCHMARK(BM_ContecDownloadAtLineSpeed)->Arg(115200)->Arg(460800)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A recorder that is connected but never sends: the loop polls it as it
// would all day long.
void BM_IdlePollingCpu(benchmark::State& state) {
    const int seconds = int(state.range(0));
    QTemporaryDir folder;
    double share = 0;
    for (auto _ : state) {
        std::string slave, error;
        auto master = platform::OpenPseudoTerminal(slave, error);
        device::SetCurrentPort(slave);
        g_nAppExit = 0;
        g_nGetExamAuto = 0;
        EcgReceiver receiver(OpenRecorderPort);
        receiver.SetFolder(folder.path().toStdString());
        DownloadLoopTimings timings;
        timings.firstPauseMs = 0;
        std::thread download;
        std::thread loop([&] {
            RunReceiveLoop(folder.path().toStdString(), [&] {
                if (download.joinable())
                    download.join();
                download = std::thread([&] { RunDownloadThread(receiver, timings); });
                return 1;
            }, timings);
        });
        const double cpu0 = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::uint8_t drain[64];
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds))
            master->Read(drain, sizeof drain, 100);
        share = (CpuSeconds() - cpu0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_nAppExit = 1;
        loop.join();
        if (download.joinable())
            download.join();
        g_nAppExit = 0;
    }
    state.counters["cpu_percent_of_a_core"] = share * 100.0;
}
BENCHMARK(BM_IdlePollingCpu)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

// The database window closes while the recorder sends the Contec file at
// 115200 baud: from close() until the window and its threads are gone.
void BM_CloseDuringTransfer(benchmark::State& state) {
    const std::vector<std::uint8_t> file = Contec();
    if (file.empty()) {
        state.SkipWithError("../shared/data is not present");
        return;
    }
    YesSink yes;
    SetMessageSink(&yes);
    double closeMs = 0;
    for (auto _ : state) {
        QTemporaryDir root, config;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        std::string slave, error;
        auto master = platform::OpenPseudoTerminal(slave, error);
        SaveSettingText("Communication", "PortCom", QString::fromStdString(slave));
        g_nAppExit = 0;
        g_nGetExamAuto = 0;
        std::thread side([&] {
            recorder_sim::DownloadOptions options;
            options.baud = 115200;
            options.waitForRequestMs = 30000;
            recorder_sim::SendExamination(*master, file, options);
        });
        DBFormOptions options;
        options.programFolder = root.path();
        auto form = std::make_unique<DBForm>(options);
        form->show();
        for (int i = 0; i < 600 && !(g_nGetExamState.load() >= 20 && g_nGetExamState.load() < 98); ++i)
            QTest::qWait(50);
        state.counters["state_at_close"] = g_nGetExamState.load();
        state.counters["busy_at_close"] = g_nCOMBusy.load();
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> linkIdle{-1};
        std::thread watch([&] {
            while (g_nAppExit.load() != 1)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const qint64 exitAt = clock.nsecsElapsed();
            while (g_nCOMBusy.load() == 1)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            linkIdle = (clock.nsecsElapsed() - exitAt) / 1000;
        });
        form->close();
        form.reset();
        closeMs = double(clock.elapsed());
        watch.join();
        state.counters["link_idle_after_exit_flag_us"] = double(linkIdle.load());
        state.SetIterationTime(closeMs / 1000.0);
        master->Close();
        side.join();
    }
    SetMessageSink(nullptr);
    state.counters["close_to_gone_ms"] = closeMs;
}
BENCHMARK(BM_CloseDuringTransfer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
