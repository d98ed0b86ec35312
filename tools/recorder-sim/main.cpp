// recorder-sim: plays the ECG recorder on a pseudo-terminal.
//
//   recorder-sim download --file X.scp [--file Y.scp ...] [--fault F] [--fault-block N]
//                         [--baud B] [--link PATH] [--wait S]
//   recorder-sim live ...        (the live signal, when its library is built in)
//
// The program (or `ecgtool receive`) is pointed at the printed slave path or
// at the --link symlink.
#include "platform/fd_transport.h"
#include "recorder_download.h"

#include "core/atomic_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef RECORDER_SIM_LIVE
namespace recorder_sim {
int RunLiveCommand(int argc, char** argv);  // provided by live/
}
#endif

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: recorder-sim download --file X.scp [--file Y.scp ...]\n"
                 "                             [--fault corrupt-block|stall|silent|pull-cable] [--fault-block N]\n"
                 "                             [--baud B] [--link PATH] [--wait S] [--stay]\n"
                 "       recorder-sim live ...\n"
                 "Opens a pseudo-terminal, prints its path (\"port: /dev/pts/N\") and sends each file\n"
                 "as a stored examination when the program asks for one. --link makes PATH a\n"
                 "symlink to the port; --baud paces the recorder's output (default: unpaced);\n"
                 "--wait is how long to wait for the program's first request (default 120 s);\n"
                 "--stay keeps the recorder connected (and quiet) after the last file until stopped.\n");
    return 2;
}

int Download(int argc, char** argv) {
    std::vector<std::string> files;
    recorder_sim::DownloadOptions options;
    options.waitForRequestMs = 120000;
    std::string link;
    bool stay = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stay") {
            stay = true;
            continue;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return Usage();
        ++i;
        if (arg == "--file")
            files.push_back(value);
        else if (arg == "--fault") {
            if (!recorder_sim::ParseFault(value, options.fault)) {
                std::fprintf(stderr, "recorder-sim: unknown fault '%s'\n", value);
                return 2;
            }
        } else if (arg == "--fault-block")
            options.faultBlock = std::atoi(value);
        else if (arg == "--baud")
            options.baud = std::atoi(value);
        else if (arg == "--link")
            link = value;
        else if (arg == "--wait")
            options.waitForRequestMs = std::atoi(value) * 1000;
        else
            return Usage();
    }
    if (files.empty())
        return Usage();
    std::vector<std::vector<std::uint8_t>> contents(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!ReadWholeFile(files[i], contents[i])) {
            std::fprintf(stderr, "recorder-sim: cannot read %s\n", files[i].c_str());
            return 1;
        }

    std::string slave, error;
    std::unique_ptr<device::Transport> master = platform::OpenPseudoTerminal(slave, error);
    if (!master) {
        std::fprintf(stderr, "recorder-sim: %s\n", error.c_str());
        return 1;
    }
    if (!link.empty()) {
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(slave, link, ec);
        if (ec) {
            std::fprintf(stderr, "recorder-sim: cannot link %s to %s: %s\n", link.c_str(), slave.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    std::printf("port: %s\n", slave.c_str());
    std::fflush(stdout);

    int failures = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        const recorder_sim::DownloadResult r = recorder_sim::SendExamination(*master, contents[i], options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.ok)
            std::printf("sent %s: %zu bytes in %d blocks, %lld bytes on the line, %.2f s\n", files[i].c_str(),
                        contents[i].size(), r.dataBlocks, r.bytesSent, seconds);
        else
            std::printf("not sent %s: %s (after %d blocks)\n", files[i].c_str(), r.error.c_str(), r.dataBlocks);
        std::fflush(stdout);
        failures += r.ok ? 0 : 1;
        if (options.fault == recorder_sim::Fault::kPullCable)
            break;
    }
    // A recorder left connected: the program goes on polling it.
    std::uint8_t scratch[64];
    while (stay && master->Read(scratch, sizeof scratch, 1000) >= 0) {
    }
    if (!link.empty()) {
        std::error_code ec;
        std::filesystem::remove(link, ec);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    if (std::strcmp(argv[1], "download") == 0)
        return Download(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "live") == 0) {
#ifdef RECORDER_SIM_LIVE
        return recorder_sim::RunLiveCommand(argc - 2, argv + 2);
#else
        std::fprintf(stderr, "recorder-sim: the live signal is not built into this simulator\n");
        return 2;
#endif
    }
    return Usage();
}
