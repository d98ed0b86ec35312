#pragma once
// Where the engine tests find the generated tables (the program folder) and
// the source tree, from the environment or the build's defaults.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::filesystem::path BinDir() {
    const char* d = std::getenv("LUMBRIX_BIN_DIR");
    return d && *d ? std::filesystem::path(d) : std::filesystem::path(ENGINE_TEST_BIN_DIR);
}

inline std::filesystem::path SourceDir() {
    const char* d = std::getenv("LUMBRIX_SOURCE_DIR");
    return d && *d ? std::filesystem::path(d) : std::filesystem::path(ENGINE_TEST_SOURCE_DIR);
}

inline std::vector<unsigned char> ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
