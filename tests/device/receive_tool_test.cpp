// `ecgtool receive` against the recorder simulator, both as the processes
// support staff run, over a pseudo-terminal.
#include "support/paths.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"

#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err, sim;
};

std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::string Text(const std::filesystem::path& p) {
    std::vector<std::uint8_t> bytes;
    ReadWholeFile(p, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The simulator on a linked pseudo-terminal, then the tool pointed at it.
ToolRun Receive(const TempDir& tmp, const std::string& simArgs, const std::string& receiveArgs) {
    const std::filesystem::path bin = TestBinDir();
    const std::filesystem::path link = tmp / "recorder";
    const std::string cmd = Q(bin / "recorder-sim") + " download --wait 20 --link " + Q(link) + " " + simArgs +
                            " >" + Q(tmp / "sim.txt") + " 2>&1 & " + "for i in $(seq 50); do [ -e " + Q(link) +
                            " ] && break; sleep 0.1; done; " + Q(bin / "ecgtool") + " receive --port " + Q(link) +
                            " " + receiveArgs + " >" + Q(tmp / "out.txt") + " 2>" + Q(tmp / "err.txt") +
                            "; rc=$?; wait; exit $rc";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Text(tmp / "out.txt"), Text(tmp / "err.txt"), Text(tmp / "sim.txt")};
}

TEST(ReceiveTool, TwoExaminationsArriveByteIdenticalOneLineEach) {
    REQUIRE_SHARED_DATA(shared);
    TempDir tmp;
    const auto example = shared / "ecgtoolkit/Example.scp", contec = shared / "ecg-contec/0000050.ECG.scp";
    const ToolRun r = Receive(tmp, "--file " + Q(example) + " --file " + Q(contec),
                          "--out " + Q(tmp / "rx") + " --count 2 --timeout 30");
    ASSERT_EQ(r.status, 0) << r.err << r.sim;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(r.out.find("lastecgexam2.scp\t786829 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(Text(tmp / "rx/lastecgexam1.scp"), Text(example));
    EXPECT_EQ(Text(tmp / "rx/lastecgexam2.scp"), Text(contec));
}

TEST(ReceiveTool, FailedTransfersAndBadPortsExitNonZeroAndStoreNothing) {
    std::vector<std::uint8_t> data(30 * 256, 0x42);
    for (const char* fault : {"corrupt-block", "pull-cable"}) {
        TempDir tmp;
        ASSERT_TRUE(WriteFileAtomically(tmp / "exam.scp", data));
        std::filesystem::create_directories(tmp / "rx");
        ASSERT_TRUE(WriteFileAtomically(tmp / "rx/lastecgexam1.scp", std::string_view("earlier")));
        const ToolRun r = Receive(tmp, "--file " + Q(tmp / "exam.scp") + " --fault " + fault,
                              "--out " + Q(tmp / "rx") + " --timeout 4");
        EXPECT_EQ(r.status, 1) << fault << r.out << r.sim;
        EXPECT_NE(r.err.find("not received within 4 s"), std::string::npos) << r.err;
        EXPECT_EQ(Text(tmp / "rx/lastecgexam1.scp"), "earlier");
        EXPECT_FALSE(std::filesystem::exists(tmp / "rx/lastecgexam2.scp")) << fault;
    }
    TempDir tmp;
    const std::string tool = Q(TestBinDir() / "ecgtool");
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " receive --port /dev/ttyUSB-absent --out " + Q(tmp / "rx") +
                                       " 2>/dev/null").c_str())),
              1);
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " receive --out " + Q(tmp / "rx") + " 2>/dev/null").c_str())), 2);
}

}  // namespace
