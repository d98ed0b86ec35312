// `ecgtool record` against `recorder-sim live`, both as processes, over a
// pseudo-terminal: the program's live link and recording writer end to end.
#include "support/paths.h"
#include "support/temp_dir.h"

#include "core/atomic_file.h"
#include "core/records.h"
#include "formats/ecg_record.h"
#include "formats/scp_reader.h"
#include "formats/signal_helpers.h"
#include "live_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
    double seconds = 0;  // simulator start and the tool's run
};

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

std::string Text(const fs::path& p) {
    std::vector<std::uint8_t> bytes;
    ReadWholeFile(p, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The simulator on a linked pseudo-terminal, then the tool pointed at it.
ToolRun Record(const TempDir& tmp, const std::string& simArgs, const std::string& recordArgs) {
    const fs::path bin = TestBinDir(), link = tmp / "recorder";
    const std::string cmd = Q(bin / "recorder-sim") + " live --link " + Q(link) + " " + simArgs + " >" +
                            Q(tmp / "sim.txt") + " 2>&1 & sim=$!; for i in $(seq 50); do [ -e " + Q(link) +
                            " ] && break; sleep 0.1; done; " + Q(bin / "ecgtool") +
                            " record --port " + Q(link) + " " + recordArgs + " >" + Q(tmp / "out.txt") + " 2>" +
                            Q(tmp / "err.txt") + "; rc=$?; kill $sim 2>/dev/null; wait; exit $rc";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Text(tmp / "out.txt"), Text(tmp / "err.txt") + Text(tmp / "sim.txt"),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// Leads I..V6 of an SCP-ECG file.
std::vector<recsim::LiveSample> ReadScp(const fs::path& file) {
    sig_lead_group group;
    group.CreateLeads(kRecordLeads, kDecodeBufferSamples);
    CEcgScpData reader(&group);
    ExamData exam;
    ecg_scp_data rec;
    std::vector<recsim::LiveSample> out;
    if (!reader.ReadScpFile(file, &exam, &rec)) return out;
    out.resize(static_cast<std::size_t>(exam.nSamples));
    for (int i = 0; i < exam.nSamples; ++i)
        for (int l = 0; l < 8; ++l) out[static_cast<std::size_t>(i)][l] = group.pLeads[l]->pSamples[i];
    return out;
}

int64_t HesFrames(const std::string& bytes) {
    if (bytes.size() < 1006) return -1;
    const auto b = [&](int i) { return int64_t(static_cast<uint8_t>(bytes[static_cast<std::size_t>(i)])); };
    return b(1002) | b(1003) << 8 | b(1004) << 16 | b(1005) << 24;
}

TEST(RecordTool, AutomaticTenSecondsEqualTheSourceWithinOneCount) {
    TempDir tmp;
    const ToolRun r = Record(tmp, "--source synthetic:67", "--seconds 10 " + Q(tmp / "ten.scp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("10.0 s"), std::string::npos) << r.out;
    const auto stored = ReadScp(tmp / "ten.scp");
    ASSERT_EQ(stored.size(), 5000u);
    // The recording starts wherever Start fell in the stream: find that sample.
    const recsim::SyntheticEcg source(67);
    const auto matches = [&](int64_t at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            for (int l = 0; l < 8; ++l)
                if (std::abs(stored[i][l] - source.At(at + int64_t(i))[l]) > 1) return false;
        return true;
    };
    int64_t start = 0;
    while (start < 10000 && !matches(start, 100)) ++start;
    ASSERT_LT(start, 10000) << "the recording is not a stretch of the source";
    EXPECT_TRUE(matches(start, stored.size()));
}

TEST(RecordTool, ManualFortyFiveSecondsGiveHesAndScpOfTheRightLength) {
    TempDir a, b;
    auto hes = std::async(std::launch::async, [&] { return Record(a, "", "--seconds 45 " + Q(a / "long.hes")); });
    const ToolRun scp = Record(b, "", "--seconds 45 " + Q(b / "long.scp"));
    const ToolRun h = hes.get();
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(scp.status, 0) << scp.err;
    const std::string bytes = Text(a / "long.hes");
    EXPECT_EQ(HesFrames(bytes), 22500);
    EXPECT_EQ(bytes.size(), 1024u + 22500u * 16u);
    EXPECT_EQ(ReadScp(b / "long.scp").size(), 22500u);
}

TEST(RecordTool, APulledCableEndsWithinThreeSecondsAndKeepsWhatArrived) {
    TempDir tmp;
    // The cable goes after 4 s of a 20 s recording.
    const ToolRun r = Record(tmp, "--pull-after 2000", "--seconds 20 " + Q(tmp / "cut.hes"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("what arrived is kept"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 4.0 + 1.0 + 3.0) << "connecting, 4 s of signal, then at most 3 s";
    const std::string bytes = Text(tmp / "cut.hes");
    const int64_t frames = HesFrames(bytes);
    EXPECT_GT(frames, 1000);
    EXPECT_LE(frames, 2000);
    EXPECT_EQ(bytes.size(), 1024u + std::size_t(frames) * 16u);
}

TEST(RecordTool, NoAnswerOrNoPortExitsNonZeroWithAReason) {
    TempDir tmp;
    const ToolRun silent = Record(tmp, "--silent", "--seconds 10 " + Q(tmp / "x.scp"));
    EXPECT_EQ(silent.status, 1);
    EXPECT_NE(silent.err.find("does not answer"), std::string::npos) << silent.err;
    EXPECT_FALSE(fs::exists(tmp / "x.scp"));
    const std::string tool = Q(TestBinDir() / "ecgtool");
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " record --port /dev/ttyUSB-absent --seconds 10 " + Q(tmp / "y.scp") +
                                       " 2>" + Q(tmp / "e.txt")).c_str())),
              1);
    EXPECT_NE(Text(tmp / "e.txt").find("does not exist"), std::string::npos) << Text(tmp / "e.txt");
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " record --seconds 10 " + Q(tmp / "y.scp") + " 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " record --port x --seconds 90 " + Q(tmp / "y.scp") + " 2>/dev/null").c_str())), 2);
}

}  // namespace
