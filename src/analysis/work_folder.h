#pragma once
// The private work folder of this process for the analysis input: made once
// with mkdtemp under the system's temporary folder (mode 0700, a fresh name),
// so no other user or copy of the program can read, replace or redirect
// (through a symbolic link) what the engine analyses. Removed when the
// process ends.

#include <filesystem>

// Empty when the folder could not be made.
const std::filesystem::path& AnalysisWorkFolder();
