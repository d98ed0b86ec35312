// Replays the committed seed corpus of the fuzz targets under the test
// build's sanitizers, plus cut and bit-flipped variants of every seed.

#include "fuzz/fuzz_targets.h"

#include "db_test_util.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void Replay(const char* folder, void (*target)(const uint8_t*, std::size_t))
{
    const fs::path dir = fs::path(LUMBRIX_FUZZ_CORPUS) / folder;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::vector<uint8_t> seed = ReadBytes(entry.path());
        ++seeds;
        target(seed.data(), seed.size());
        for (std::size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 64)
            target(seed.data(), cut);
        std::vector<uint8_t> flipped = seed;
        for (std::size_t i = 0; i < flipped.size(); i += 1 + flipped.size() / 97) {
            flipped[i] ^= uint8_t(1u << (i % 8));
            target(flipped.data(), flipped.size());
        }
    }
    EXPECT_GT(seeds, 0);
}

TEST(DatabaseFuzzCorpus, PatientFile) { Replay("patient", FuzzPatientFile); }
TEST(DatabaseFuzzCorpus, ExamFile) { Replay("exam", FuzzExamFile); }
TEST(DatabaseFuzzCorpus, ExamDesc) { Replay("desc", FuzzExamDesc); }

} // namespace
