#include "record_command.h"
#include "recorder_usage.h"

#include "core/globals.h"
#include "database/exam_db.h"
#include "device/live_recording.h"
#include "device/online_com.h"
#include "formats/auxlib.h"
#include "platform/live_port.h"
#include "strings/error.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void OnInterrupt(int) { g_nBreakSave = 1; }

constexpr auto kAnswerTimeout = 15s;  // from opening the port to the first data

// A store of its own, removed at the end: the recording is made exactly as
// the program makes it (an examination entry and its files), then copied out.
struct ScratchStore {
    fs::path path;
    ScratchStore() {
        std::string name = (fs::temp_directory_path() / "ecgtool-record-XXXXXX").string();
        if (mkdtemp(name.data())) path = name;
    }
    ~ScratchStore() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

ExamData NewExam(int32_t patientId) {
    ExamData exam;
    exam.nPatientID = patientId;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    exam.examDate = {t.tm_year + 1900, int8_t(t.tm_mon + 1), int8_t(t.tm_mday)};
    exam.examTime = {int8_t(t.tm_hour), int8_t(t.tm_min), int8_t(t.tm_sec)};
    return exam;
}

const char* StateText(int state) {
    switch (state) {
    case device::link_state::kOpenFailed: return "the port cannot be opened";
    case device::link_state::kNoAnswer:
    case device::link_state::kClosedAfterNoAnswer: return "the recorder does not answer";
    case device::link_state::kNoData: return "the link broke (no data from the recorder)";
    default: return "the live link ended";
    }
}

}  // namespace

const char* RecordCommandUsage() { return kRecordCommandUsage; }

int RunRecordCommand(int argc, char** argv) {
    std::string port, out;
    int seconds = 0;
    bool manual = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--manual")
            manual = true;
        else if (arg == "--port" && i + 1 < argc)
            port = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (arg.rfind("--", 0) != 0 && out.empty())
            out = arg;
        else
            return std::fputs(RecordCommandUsage(), stderr), 2;
    }
    const std::string ext = fs::path(out).extension().string();
    if (port.empty() || out.empty() || seconds < 1 || seconds > 86400 || (ext != ".scp" && ext != ".hes"))
        return std::fputs(RecordCommandUsage(), stderr), 2;
    // Only a manual recording writes the long-recording file; an SCP-ECG file
    // holds at most a minute.
    const bool hes = ext == ".hes";
    if (hes || seconds != 10) manual = true;
    if (!hes && seconds * 1000 > device::kScpRecordingLimitMs) {
        std::fprintf(
            stderr, "ecgtool record: %s\n",
            TextUtf8(StringId::kToolScpHoldsAtMost, {std::to_string(device::kScpRecordingLimitMs / 1000)}).c_str());
        return 2;
    }

    ScratchStore store;
    CExamDataBase examBase;
    if (store.path.empty()) {
        std::fprintf(stderr, "ecgtool record: %s\n", TextUtf8(StringId::kToolNoTemporaryStore).c_str());
        return 1;
    }
    examBase.OpenExamDBFile(store.path);  // a new store: its list file is made by the first entry
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    const bool bluetooth = port.rfind("bt:", 0) == 0;
    const int type = bluetooth ? platform::kLiveBluetooth : platform::kLiveSerial;
    auto openError = std::make_shared<platform::OpenError>();
    online_sig_filters filters;
    auto ring = std::make_unique<device::LiveRing>();
    device::LiveSession session(&filters, ring.get());
    g_nGetExamState = 0;
    session.Start(platform::LiveLinkOpener(type, bluetooth ? port.substr(3) : port, openError), type);

    const Clock::time_point asked = Clock::now();
    int state = g_nGetExamState.load();
    while ((state = g_nGetExamState.load()) != device::link_state::kStreaming || ring->FramesWritten() == 0) {
        if (state < 0 || state == device::link_state::kClosed || Clock::now() - asked > kAnswerTimeout ||
            g_nBreakSave.load() == 1) {
            session.Stop();
            const std::string why = openError->Get();
            std::fprintf(stderr, "ecgtool record: %s: %s%s%s\n", port.c_str(),
                         state == 0 || state == device::link_state::kStreaming ? "the recorder sends no signal"
                         : state > 0 && state != device::link_state::kClosed ? "the recorder does not answer"
                                                                             : StateText(state),
                         why.empty() ? "" : ": ", why.c_str());
            return 1;
        }
        std::this_thread::sleep_for(20ms);
    }

    PatientData patient;
    patient.nPatientID = 1;
    device::LiveRecording recording(examBase, store.path, *ring);
    if (!recording.Start(NewExam(patient.nPatientID), patient, filters,
                         manual ? device::kRecordManual : device::kRecordAutomatic)) {
        session.Stop();
        std::fprintf(stderr, "ecgtool record: %s\n", TextUtf8(StringId::kToolRecordingNotStarted).c_str());
        return 1;
    }
    const int32_t wantedMs = seconds * 1000;
    if (manual) recording.LimitLength(wantedMs);
    // The program's half-second step, run finer so a manual stop is on time.
    while (!recording.Tick() && !(manual && recording.Progress().LengthMs() >= wantedMs))
        std::this_thread::sleep_for(20ms);
    const int linkState = g_nGetExamState.load();
    const bool interrupted = g_nBreakSave.load() == 1;
    const int32_t id = recording.Finish();
    const int32_t lengthMs = recording.LengthMs();
    session.Stop();

    const fs::path made = SetDBFileName(patient.nPatientID, id, store.path, hes ? kFileLongRecording : kFileScp);
    std::error_code ec;
    const bool stored = id > 0 && !made.empty() && fs::exists(made, ec) &&
                        fs::copy_file(made, out, fs::copy_options::overwrite_existing, ec);
    if (stored)
        std::printf("%s\t%.1f s\t%ju bytes\t%lld samples lost\n", out.c_str(), lengthMs / 1000.0,
                    std::uintmax_t(fs::file_size(out, ec)),
                    static_cast<long long>(session.Link().Counters().lostSamples.load()));
    if (lengthMs < wantedMs) {
        std::fprintf(stderr, "ecgtool record: %s after %.1f s of %d s%s\n",
                     interrupted ? "interrupted" : StateText(linkState), lengthMs / 1000.0, seconds,
                     stored ? "; what arrived is kept" : "; nothing was stored");
        return 1;
    }
    if (!stored) {
        std::fprintf(stderr, "ecgtool record: %s%s\n", TextUtf8(StringId::kToolRecordingNotWritten).c_str(),
                     out.c_str());
        return 1;
    }
    return 0;
}
