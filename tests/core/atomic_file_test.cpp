#include "core/atomic_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string Content(const fs::path& f)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(f, bytes));
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const fs::path f = dir / "db.dat";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(f, std::string_view("first version"), &error)) << error;
    ASSERT_TRUE(WriteFileAtomically(f, std::string_view("second"), &error)) << error;
    EXPECT_EQ(Content(f), "second");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndSaysWhy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only folder";
    TempDir dir;
    const fs::path f = dir / "db.dat";
    ASSERT_TRUE(WriteFileAtomically(f, std::string_view("old")));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(f, std::string_view("new"), &error));
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Content(f), "old");
}

TEST(AtomicFile, MissingFolderIsAnErrorNotACrash)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir / "no" / "such" / "file", std::string_view("x"), &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadWholeFile(dir / "absent", bytes));
}
