// `recorder-sim live`: the simulated recorder's live side on a
// pseudo-terminal. Prints the device the program opens as its serial port and
// streams until interrupted.

#include "live_recorder.h"
#include "platform/fd_transport.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

int Usage() {
    std::fprintf(stderr,
                 "usage: recorder-sim live [--source synthetic[:BPM]|FILE.scp|RECORD.hea] [--rate PACKETS-PER-S]\n"
                 "         [--electrodes-off BYTE] [--r-off] [--lose-every N [--lose-run K]] [--corrupt-every N]\n"
                 "         [--silent] [--pull-after PACKETS] [--link PATH]\n");
    return 2;
}

}  // namespace

namespace recorder_sim {

// argv[0] is the first option (the caller has taken "recorder-sim live" off).
int RunLiveCommand(int argc, char** argv) {
    std::string sourceName = "synthetic:72", linkPath;
    recsim::LiveSimOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--r-off") options.rOff = true;
        else if (a == "--silent") options.silent = true;
        else if (!(v = value())) return Usage();
        else if (a == "--source") sourceName = v;
        else if (a == "--rate") options.packetsPerSecond = std::atof(v);
        else if (a == "--electrodes-off") options.electrodesOff = static_cast<uint8_t>(std::strtol(v, nullptr, 0));
        else if (a == "--lose-every") options.loseEvery = std::atoi(v);
        else if (a == "--lose-run") options.loseRun = std::atoi(v);
        else if (a == "--corrupt-every") options.corruptEvery = std::atoi(v);
        else if (a == "--pull-after") options.pullCableAfter = std::atoll(v);
        else if (a == "--link") linkPath = v;
        else return Usage();
    }
    if (!(options.packetsPerSecond > 0) || options.loseRun < 1 || (options.loseEvery > 0 && options.loseRun >= options.loseEvery))
        return Usage();
    std::string error, slave;
    auto source = recsim::OpenSource(sourceName, error);
    if (!source) {
        std::fprintf(stderr, "recorder-sim live: %s: %s\n", sourceName.c_str(), error.c_str());
        return 1;
    }
    auto link = platform::OpenPseudoTerminal(slave, error);
    if (!link) {
        std::fprintf(stderr, "recorder-sim live: %s\n", error.c_str());
        return 1;
    }
    if (!linkPath.empty()) {
        unlink(linkPath.c_str());
        if (symlink(slave.c_str(), linkPath.c_str()) != 0) {
            std::fprintf(stderr, "recorder-sim live: cannot link %s: %s\n", linkPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("port: %s\n", linkPath.empty() ? slave.c_str() : linkPath.c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    recsim::LiveRecorderSim sim(std::move(source), options);
    sim.Serve(*link, g_stop);
    if (!linkPath.empty()) unlink(linkPath.c_str());
    std::fprintf(stderr, "recorder-sim live: %lld packets sent\n", static_cast<long long>(sim.Log().packetsSent.load()));
    return 0;
}

}  // namespace recorder_sim
