// The download protocol between EcgReceiver and the recorder's side of the
// simulator, on memory links.
#include "device/ecg_receiver.h"

#include "core/atomic_file.h"
#include "core/globals.h"
#include "recorder_download.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using recorder_sim::Fault;

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7 + i / 256);
    bytes[2] = bytes[3] = bytes[4] = bytes[5] = 0xFF;  // no SCP length: no trimming
    return bytes;
}

LinkTimings Quick() {
    LinkTimings t;
    t.pollSteps = 10;
    t.readTimeoutMs = 300;
    t.blockGapMs = 100;
    return t;
}

struct Transfer {
    int state = 0;
    std::vector<int> states;
    recorder_sim::DownloadResult recorder;
};

// One attempt into file 1 of `folder` against the simulated recorder.
Transfer RunTransfer(const std::filesystem::path& folder, const std::vector<std::uint8_t>& file,
                     recorder_sim::DownloadOptions options = {}, LinkTimings timings = Quick()) {
    auto [program, recorder] = device::MakeMemoryLink();
    options.waitForRequestMs = 2000;
    options.replyTimeoutMs = 2000;
    options.faultHoldMs = 1200;
    Transfer t;
    std::thread side([&, r = recorder.get()] { t.recorder = recorder_sim::SendExamination(*r, file, options); });
    EcgReceiver receiver;
    receiver.SetTimings(timings);
    receiver.SetFolder(folder);
    receiver.SetStateObserver([&](int s) { t.states.push_back(s); });
    receiver.Adopt(std::move(program));
    t.state = receiver.MainR(1);
    receiver.CloseComPort();
    side.join();
    return t;
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
}

TEST(Download, TwentyBlocksGiveTheFileAndTheProgressStates) {
    g_nAppExit = 0;
    TempDir dir;
    const std::vector<std::uint8_t> data = Pattern(20 * 256);
    const Transfer t = RunTransfer(dir.path(), data);
    EXPECT_EQ(t.state, 100);
    EXPECT_TRUE(t.recorder.ok) << t.recorder.error;
    EXPECT_EQ(t.states, (std::vector<int>{1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 98, 99, 100}));
    EXPECT_EQ(ReadAll(EcgReceiver::ExamFile(dir.path(), 1)), data);
    EXPECT_EQ(g_nGetExamState.load(), 100);
}

TEST(Download, BlockNumbersWrapPastTwoHundredFiftyFive) {
    g_nAppExit = 0;
    TempDir dir;
    const std::vector<std::uint8_t> data = Pattern(300 * 256);
    const Transfer t = RunTransfer(dir.path(), data);
    ASSERT_EQ(t.state, 100) << t.recorder.error;
    EXPECT_EQ(t.recorder.dataBlocks, 300);
    EXPECT_EQ(ReadAll(EcgReceiver::ExamFile(dir.path(), 1)), data);
}

TEST(Download, PublicExaminationsArriveByteIdentical) {
    REQUIRE_SHARED_DATA(shared);
    g_nAppExit = 0;
    for (const char* name : {"ecgtoolkit/Example.scp", "ecg-contec/0000050.ECG.scp"}) {
        TempDir dir;
        const std::vector<std::uint8_t> original = ReadAll(shared / name);
        const Transfer t = RunTransfer(dir.path(), original);
        ASSERT_EQ(t.state, 100) << name << ": " << t.recorder.error;
        // The last block's padding is cut off by the record's own length.
        EXPECT_EQ(ReadAll(EcgReceiver::ExamFile(dir.path(), 1)), original) << name;
    }
}

// Every fault ends the attempt with -100 and leaves what was stored before.
TEST(Download, FaultsFailTheAttemptAndChangeNothingStored) {
    g_nAppExit = 0;
    const std::vector<std::uint8_t> data = Pattern(12 * 256);
    for (Fault fault : {Fault::kCorruptBlock, Fault::kStall, Fault::kSilent, Fault::kPullCable}) {
        TempDir dir;
        const std::filesystem::path target = EcgReceiver::ExamFile(dir.path(), 1);
        ASSERT_TRUE(WriteFileAtomically(target, std::string_view("earlier examination")));
        recorder_sim::DownloadOptions options;
        options.fault = fault;
        const Transfer t = RunTransfer(dir.path(), data, options);
        EXPECT_EQ(t.state, -100) << int(fault);
        EXPECT_FALSE(t.recorder.ok);
        const std::vector<std::uint8_t> kept = ReadAll(target);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier examination") << int(fault);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no partial file";
    }
}

// The recorder that answers the request and then goes quiet: -102.
TEST(Download, RecorderQuietAfterItsRequestBlockGivesMinus102) {
    g_nAppExit = 0;
    TempDir dir;
    auto [program, recorder] = device::MakeMemoryLink();
    std::thread side([r = recorder.get()] {
        std::uint8_t buf[300];
        auto expect = [&](int n) {
            int got = 0;
            while (got < n) {
                const int k = r->Read(buf + got, n - got, 2000);
                if (k <= 0)
                    return;
                got += k;
            }
        };
        expect(2);  // ENQ
        const std::uint8_t info[] = {device::kInfoLetter};
        r->Write(device::MakeBlock(0, info, 1).data(), device::kBlockSize, 100);
        expect(2);
        r->Write(device::kEnq.data(), 2, 100);
        expect(device::kBlockSize);
        r->Write(device::kAck.data(), 2, 100);
        expect(2);
        const std::uint8_t request[] = {device::kRequestLetter};
        r->Write(device::MakeBlock(1, request, 1).data(), device::kBlockSize, 100);
        expect(2);  // ACK, then nothing more from the recorder
    });
    EcgReceiver receiver;
    receiver.SetTimings(Quick());
    receiver.SetFolder(dir.path());
    receiver.Adopt(std::move(program));
    EXPECT_EQ(receiver.MainR(1), -102);
    side.join();
}

TEST(DownloadLink, WaitingReadGivesShortCountsTimeOutsAndStopsWhenClosing) {
    g_nAppExit = 0;
    auto [program, recorder] = device::MakeMemoryLink();
    EcgReceiver receiver;
    receiver.SetTimings(Quick());
    receiver.Adopt(std::move(program));
    std::uint8_t buf[16];
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    recorder->Write(five, 5, 100);
    EXPECT_EQ(receiver.ReadPacket(buf, 8), -5);
    EXPECT_EQ(receiver.ReadPacket(buf, 8), 0) << "nothing: a time-out";
    recorder->Write(five, 5, 100);
    EXPECT_EQ(receiver.ReadPacketFast(buf, 5), 5);
    EXPECT_EQ(receiver.ReadPacketFast(buf, 5), 0);
    EXPECT_EQ(receiver.WritePacket(five, 5), 5);

    g_nAppExit = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.ReadPacket(buf, 8), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    g_nAppExit = 0;

    recorder->Close();
    EXPECT_EQ(receiver.ReadPacket(buf, 8), 0) << "a broken link reads as nothing";
    EXPECT_EQ(receiver.WritePacket(five, 5), 0);
}

}  // namespace
