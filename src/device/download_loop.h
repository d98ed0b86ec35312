#pragma once
// The background download of stored examinations without its windows: the
// communication thread's loop and one download thread's attempts. Both run
// on the process-wide flags g_nGetExamAuto, g_nGetExamState, g_nOpenComPort,
// g_nCOMBusy and g_nCurrRecExamId, which the windows poll.

#include "device/ecg_receiver.h"

#include <filesystem>
#include <functional>

struct DownloadLoopTimings {
    int firstPauseMs = 5000;    // before the first turn
    int turnMs = 1000;          // between turns
    int portErrorPauseMs = 6000;  // after the port could not be opened
    int successPauseMs = 400;   // before the file number advances
    int attempts = 30;          // attempts per download thread
    int attemptPauseMs = 1000;  // after each attempt
};

// The communication thread's body (ReceivedExamList::StartRecThread). Creates
// `folder`, then once a turn follows g_nGetExamAuto; `startDownload` starts
// one download thread (CGetExamProgress::StartProgressTimer) and gives 1 when
// it did. Returns when g_nAppExit is 1.
void RunReceiveLoop(const std::filesystem::path& folder, const std::function<int()>& startDownload,
                    const DownloadLoopTimings& timings = {});

// One download thread's work (CGetExamProgress::GetExamProc): opens the
// port, runs up to `attempts` attempts into file g_nCurrRecExamId while the
// chosen port stays the same, closes the port and leaves g_nGetExamAuto at
// 10 (received), 20 (attempts used up), 30 (port error) or 0.
void RunDownloadThread(EcgReceiver& receiver, const DownloadLoopTimings& timings = {});
