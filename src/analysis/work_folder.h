#pragma once
// The private work folder of this process for the analysis input: made once
// with mkdtemp under the system's temporary folder (mode 0700, a fresh name),
// so no other user or copy of the program can read, replace or redirect
// (through a symbolic link) what the engine analyses. Removed when the
// process ends; the folders of this user's copies that were killed are
// removed when the next one makes its own.

#include <filesystem>

// Empty when the folder could not be made.
const std::filesystem::path& AnalysisWorkFolder();

// Makes a fresh work folder under base (mode 0700), first removing those left
// by this user's killed copies; empty when it cannot. AnalysisWorkFolder
// makes one of these once per process.
std::filesystem::path MakeAnalysisWorkFolder(const std::filesystem::path& base);
