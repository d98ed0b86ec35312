// Replays the committed fuzz corpus through the fuzz targets, so every
// sanitizer run of the suite repeats what the fuzzers found interesting.
#include "fuzz/fuzz_targets.h"
#include "support/paths.h"
#include "test_util.h"

#include <gtest/gtest.h>

TEST(FormatsFuzzCorpus, EveryInputRunsCleanly)
{
    const auto root = TestSourceDir() / "tests/formats/fuzz/corpus";
    int files = 0;
    for (const char* kind : {"scp", "hes", "wfdb"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root / kind, ec)) {
            const auto bytes = ReadBytes(e.path());
            if (std::string(kind) == "scp")
                FuzzScpReader(bytes.data(), bytes.size());
            else if (std::string(kind) == "hes")
                FuzzHesReader(bytes.data(), bytes.size());
            else
                FuzzWfdbHeader(bytes.data(), bytes.size());
            ++files;
        }
    }
    EXPECT_GT(files, 0) << "no corpus under " << root;
}
