// The download over a real pseudo-terminal: the simulator's recorder side on
// the master, the program's receiver opening the slave as its serial port.
#include "device/ecg_receiver.h"

#include "core/atomic_file.h"
#include "core/globals.h"
#include "platform/fd_transport.h"
#include "platform/serial_ports.h"
#include "recorder_download.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct PtyTransfer {
    int opened = 0;
    int state = 0;
    std::string error;
    recorder_sim::DownloadResult recorder;
};

PtyTransfer RunOverPty(const std::filesystem::path& folder, const std::vector<std::uint8_t>& file,
                       recorder_sim::DownloadOptions options = {}) {
    std::string slave, error;
    std::unique_ptr<device::Transport> master = platform::OpenPseudoTerminal(slave, error);
    EXPECT_TRUE(master) << error;
    PtyTransfer t;
    if (!master)
        return t;
    options.waitForRequestMs = 5000;
    options.faultHoldMs = 4000;
    std::thread side([&] { t.recorder = recorder_sim::SendExamination(*master, file, options); });
    EcgReceiver receiver(OpenRecorderPort);
    receiver.SetFolder(folder);
    device::SetCurrentPort(slave);
    t.opened = receiver.OpenComPort();
    t.state = t.opened ? receiver.MainR(1) : 0;
    t.error = receiver.LastError();
    receiver.CloseComPort();
    side.join();
    return t;
}

TEST(PtyDownload, PublicExaminationsArriveByteIdentical) {
    REQUIRE_SHARED_DATA(shared);
    g_nAppExit = 0;
    for (const char* name : {"ecgtoolkit/Example.scp", "ecg-contec/0000050.ECG.scp"}) {
        TempDir dir;
        std::vector<std::uint8_t> original, received;
        ASSERT_TRUE(ReadWholeFile(shared / name, original));
        const PtyTransfer t = RunOverPty(dir.path(), original);
        ASSERT_EQ(t.state, 100) << name << ": " << t.error << " / " << t.recorder.error;
        ASSERT_TRUE(ReadWholeFile(EcgReceiver::ExamFile(dir.path(), 1), received));
        EXPECT_TRUE(received == original) << name;
    }
}

TEST(PtyDownload, PulledCableAndStallEndTheAttemptWithoutAFile) {
    g_nAppExit = 0;
    std::vector<std::uint8_t> data(40 * 256, 0x55);
    for (recorder_sim::Fault fault : {recorder_sim::Fault::kPullCable, recorder_sim::Fault::kStall}) {
        TempDir dir;
        recorder_sim::DownloadOptions options;
        options.fault = fault;
        options.faultBlock = 20;
        const PtyTransfer t = RunOverPty(dir.path(), data, options);
        EXPECT_EQ(t.opened, 1);
        EXPECT_EQ(t.state, -100) << int(fault);
        EXPECT_FALSE(std::filesystem::exists(EcgReceiver::ExamFile(dir.path(), 1)));
    }
}

TEST(PtyDownload, MissingAndBusyPortsAreReportedWithState101) {
    g_nAppExit = 0;
    EcgReceiver receiver(OpenRecorderPort);
    device::SetCurrentPort("/dev/ttyUSB-not-here");
    EXPECT_EQ(receiver.OpenComPort(), 0);
    EXPECT_EQ(g_nGetExamState.load(), -101);
    EXPECT_NE(receiver.LastError().find("does not exist"), std::string::npos) << receiver.LastError();

    std::string slave, error;
    auto master = platform::OpenPseudoTerminal(slave, error);
    ASSERT_TRUE(master) << error;
    auto holder = OpenRecorderPort(slave, error);
    ASSERT_TRUE(holder) << error;
    device::SetCurrentPort(slave);
    EXPECT_EQ(receiver.OpenComPort(), 0);
    EXPECT_NE(receiver.LastError().find("in use"), std::string::npos) << receiver.LastError();
    holder.reset();
    EXPECT_EQ(receiver.OpenComPort(), 1) << receiver.LastError();
}

}  // namespace

namespace {

TEST(PortList, ListsOnlyTheRecorderPortKindsInTheirOrder) {
    CComPortList ports;
    EXPECT_EQ(ports.SetCommNameList(), 1);
    for (const ComPortStruct& p : ports.m_list) {
        const std::string name(p.strName.begin(), p.strName.end());
        EXPECT_TRUE(name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 ||
                    name.rfind("rfcomm", 0) == 0)
            << name;
        EXPECT_FALSE(p.strFriendlyName.empty()) << name;
    }
    ports.BeginEnumeratePorts();
    ports.m_list.clear();
    EXPECT_FALSE(ports.EnumeratePortsNext(100000));
    ports.EndEnumeratePorts();
}

}  // namespace
