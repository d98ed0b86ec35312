#include "receive_command.h"
#include "recorder_usage.h"

#include "core/globals.h"
#include "device/ecg_receiver.h"
#include "device/port_names.h"
#include "platform/serial_ports.h"
#include "strings/error.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void OnInterrupt(int) { g_nAppExit = 1; }

// The first file number above every lastecgexam<N>.scp already in the
// folder, so a run never overwrites an earlier download.
int FirstFreeNumber(const fs::path& folder) {
    int highest = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("lastecgexam", 0) == 0 && e.path().extension() == ".scp")
            highest = std::max(highest, std::atoi(name.c_str() + 11));
    }
    return highest + 1;
}

}  // namespace

const char* ReceiveCommandUsage() { return kReceiveCommandUsage; }

int RunReceiveCommand(int argc, char** argv) {
    std::string port, out;
    int count = 1, timeout = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return std::fputs(ReceiveCommandUsage(), stderr), 2;
        const char* value = argv[++i];
        if (arg == "--port")
            port = value;
        else if (arg == "--out")
            out = value;
        else if (arg == "--count")
            count = std::atoi(value);
        else if (arg == "--timeout")
            timeout = std::atoi(value);
        else
            return std::fputs(ReceiveCommandUsage(), stderr), 2;
    }
    const std::string path = device::PortPathFromSetting(port);
    if (path.empty() || out.empty() || count < 1 || timeout < 1)
        return std::fputs(ReceiveCommandUsage(), stderr), 2;
    std::error_code ec;
    fs::create_directories(out, ec);
    if (!fs::is_directory(out)) {
        std::fprintf(stderr, "ecgtool receive: %s%s\n", TextUtf8(StringId::kToolFolderNotCreated).c_str(), out.c_str());
        return 1;
    }

    // QSerialPort wants an application object in its thread.
    int qtArgc = 1;
    char name[] = "ecgtool";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    device::SetCurrentPort(path);
    EcgReceiver receiver(OpenRecorderPort);
    receiver.SetFolder(out);
    if (receiver.OpenComPort() != 1) {
        std::fprintf(stderr, "ecgtool receive: %s\n", receiver.LastError().c_str());
        return 1;
    }
    int number = FirstFreeNumber(out);
    for (int k = 0; k < count; ++k, ++number) {
        const Clock::time_point start = Clock::now();
        int state = 0;
        std::string lastError;
        while (g_nAppExit.load() != 1 && Clock::now() - start < std::chrono::seconds(timeout)) {
            state = receiver.MainR(number);
            if (state == kExamStateDone)
                break;
            if (!receiver.LastError().empty())
                lastError = receiver.LastError();
            if (receiver.LinkLost())
                break;
            // After a failed transfer the recorder starts over on its own.
            for (int i = 0; i < 50 && g_nAppExit.load() != 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (state != kExamStateDone) {
            const std::string why = lastError.empty() ? "" : ": " + lastError;
            std::fprintf(stderr, "ecgtool receive: %s\n",
                         TextUtf8(StringId::kToolNotReceivedWithin, {std::to_string(k + 1), std::to_string(count),
                                                                    std::to_string(timeout), std::to_string(state), why})
                             .c_str());
            return 1;
        }
        const fs::path file = EcgReceiver::ExamFile(out, number);
        std::printf("%s\t%ju bytes\t%.2f s\n", file.string().c_str(), std::uintmax_t(fs::file_size(file, ec)), seconds);
        std::fflush(stdout);
    }
    receiver.CloseComPort();
    return 0;
}
