#pragma once
// The installation's configuration: "lumbrix.ini" beside the program, written
// by the build (or the installer). It holds the initial administrator
// password, which applies whenever the pass file is missing or invalid.

#include <filesystem>
#include <string>

inline constexpr const char* kInstallationConfigName = "lumbrix.ini";

struct InstallationConfig {
    bool found = false;                // the file was read
    std::string initialAdminPassword;  // empty when not configured or not valid
};

// Reads "lumbrix.ini" in the program folder: lines "key = value", "#" or ";"
// comments and "[section]" lines, which are ignored. A password outside the
// valid length or with bytes outside printable ASCII is not taken.
InstallationConfig ReadInstallationConfig(const std::filesystem::path& programFolder);

// Start-up step of the administrator password: the pass file in the program
// folder, else the configured initial password, else none (an empty password
// never matches, so then nobody can log in as the administrator). Gives 1
// when the pass file was used.
int LoadAdminPasswd(const std::filesystem::path& programFolder);
