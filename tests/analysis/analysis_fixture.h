#pragma once
// A temporary program folder holding the engine's generated tables, as the
// installed program has them beside its executable, and a driver with its
// buffers.

#include "analysis/analysis_driver.h"
#include "support/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Lays the tables and an empty "temp_ana" into a folder.
inline void MakeProgramFolder(const std::filesystem::path& folder)
{
    for (const char* name : {"english.bin", "polish.bin", "french.bin", "italy.bin", "german.bin", "spain.bin",
                             "ped02_98.bin", "ped05_95.bin", "ped25_75.bin", "hes.cfg"}) {
        const std::filesystem::path from = TestBinDir() / name;
        ASSERT_TRUE(std::filesystem::exists(from)) << from << " is made by the build (lumbrix_engine_data)";
        std::filesystem::copy_file(from, folder / name, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::create_directories(folder / "temp_ana");
}

class AnalysisFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeProgramFolder(folder);
        ASSERT_EQ(driver.AllocAnalysisMem(), 0);
    }

    AnalysisDriver driver;

    TempDir tmp;
    const std::filesystem::path& folder = tmp.path();
};
