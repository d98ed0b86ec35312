#include "support/paths.h"
#include "support/shared_data.h"

#include <cstdlib>

namespace {
std::filesystem::path FromEnv(const char* name, const char* recorded)
{
    const char* env = std::getenv(name);
    return env && *env ? env : recorded;
}
} // namespace

std::filesystem::path TestBinDir() { return FromEnv("LUMBRIX_BIN_DIR", LUMBRIX_TEST_BIN_DIR); }
std::filesystem::path TestSourceDir() { return FromEnv("LUMBRIX_SOURCE_DIR", LUMBRIX_TEST_SOURCE_DIR); }

std::filesystem::path SharedDataDir()
{
    const std::filesystem::path p = FromEnv("LUMBRIX_SHARED_DATA", LUMBRIX_TEST_SHARED_DATA);
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? std::filesystem::canonical(p, ec) : std::filesystem::path();
}
