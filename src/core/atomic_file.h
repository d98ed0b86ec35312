#pragma once
// Files that hold the user's data are replaced whole: written to a temporary
// file in the same folder, flushed to the disk and renamed over the old one,
// so a crash or a full disk leaves either the old or the new file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// True when the new content is in place; on false the old file is untouched
// and error (when given) says why.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr);
bool WriteFileAtomically(const std::filesystem::path& file, const std::vector<uint8_t>& bytes,
                         std::string* error = nullptr);

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out);
