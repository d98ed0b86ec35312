#include "device/download_loop.h"

#include "core/globals.h"
#include "core/message_sink.h"

#include <chrono>
#include <thread>

namespace {

bool Closing() { return g_nAppExit.load() == 1; }
// The live view uses the same port and link state: no download meanwhile.
bool LiveViewOn() { return g_nShowOnline.load() == 1; }

// Sleeps in short steps and gives up as soon as the program closes.
void Pause(int ms) {
    constexpr int kStep = 20;
    for (int waited = 0; waited < ms && !Closing(); waited += kStep)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStep, ms - waited)));
}

}  // namespace

void RunReceiveLoop(const std::filesystem::path& folder, const std::function<int()>& startDownload,
                    const DownloadLoopTimings& timings) {
    Pause(timings.firstPauseMs);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    while (!Closing()) {
        const int state = g_nGetExamAuto.load();
        if (state == 1 && LiveViewOn()) {
            // Held off; the cycle starts once the live view has ended.
        } else if (state == 1) {
            g_nGetExamAuto = 2;
            if (startDownload() == 1)
                g_nGetExamAuto = 7;
        } else if (state == 0 || state == 20) {
            g_nGetExamAuto = 1;
        } else if (state == 30) {
            g_nGetExamAuto = 31;
            TraceLine("Thread::OpenComError");
            Pause(timings.portErrorPauseMs);
        } else if (state > 30) {
            g_nGetExamAuto = 0;
        } else if (state == 10) {
            Pause(timings.successPauseMs);
            ++g_nCurrRecExamId;
            g_nGetExamAuto = 0;
        }
        Pause(timings.turnMs);
    }
}

void RunDownloadThread(EcgReceiver& receiver, const DownloadLoopTimings& timings) {
    g_nCOMBusy = 1;
    if (!receiver.IsOpen() && !Closing() && receiver.OpenComPort() == 1)
        g_nOpenComPort = 1;
    if (!receiver.IsOpen()) {
        g_nGetExamAuto = 30;
        g_nCOMBusy = 0;
        return;
    }
    g_nGetExamAuto = 6;
    const std::string port = receiver.PortName();
    bool received = false;
    int attempt = 0;
    try {
        for (; attempt < timings.attempts && !Closing() && !LiveViewOn() && device::CurrentPort() == port && !received &&
               !receiver.LinkLost();
             ++attempt) {
            received = receiver.MainR(g_nCurrRecExamId.load()) == kExamStateDone;
            Pause(timings.attemptPauseMs);
        }
    } catch (const std::exception& e) {
        // Out of memory or a file-system failure: the loop starts afresh.
        TraceLine(std::string("GetExamProc: ") + e.what());
        g_nGetExamState = -900;
        received = false;
        attempt = 0;
    }
    if (g_nGetExamState.load() == kExamStateDone)
        g_nGetExamState = 101;
    TraceLine("GetExamProc->CloseComPort()");
    receiver.CloseComPort();
    g_nOpenComPort = 0;
    // A port that went away is treated as one that cannot be opened: the loop
    // pauses and opens it afresh.
    const bool lost = receiver.LinkLost() && !received;
    g_nGetExamAuto = received ? 10 : lost ? 30 : (attempt >= timings.attempts && !Closing() ? 20 : 0);
    g_nCOMBusy = 0;
    TraceLine("GetExamProc->Exit()");
}
