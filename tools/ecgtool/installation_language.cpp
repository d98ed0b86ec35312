#include "installation_language.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The value of the INI file the program's settings store writes.
int LanguageInSettingsFile(const std::filesystem::path& settingsFile)
{
    std::ifstream in(settingsFile);
    bool inSettings = false;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            inSettings = line == "[Settings]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inSettings || eq == std::string::npos || Trimmed(line.substr(0, eq)) != "language")
            continue;
        std::string value = Trimmed(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value.size() == 1 && value[0] >= '0' && value[0] <= '3' ? value[0] - '0' : 0;
    }
    return 0;
}

} // namespace

int InstallationLanguage()
{
#ifdef _WIN32
    return 0; // the settings live in the registry there
#else
    // Where the program's settings store keeps its file on Linux.
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        config = std::filesystem::path(home) / ".config";
    else
        return 0;
    return LanguageInSettingsFile(config / "Corvantis" / "LumbrixII.conf");
#endif
}
