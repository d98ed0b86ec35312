#pragma once
// Folders the tests need: the built program folder (with bmp/ and the tools),
// the public data beside the repository, and the source tree. An environment
// variable of the same name (LUMBRIX_BIN_DIR, LUMBRIX_SHARED_DATA,
// LUMBRIX_SOURCE_DIR) overrides the value the build recorded.

#include <filesystem>

std::filesystem::path TestBinDir();
std::filesystem::path TestSourceDir();
