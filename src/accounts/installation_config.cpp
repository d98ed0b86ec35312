#include "accounts/installation_config.h"

#include "accounts/passwd_file.h"
#include "core/globals.h"
#include "core/message_sink.h"

#include <cstring>
#include <fstream>

namespace {

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool UsablePassword(const std::string& p)
{
    if (p.size() < kPasswdMinLen || p.size() > kPasswdMaxLen)
        return false;
    for (unsigned char c : p)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

} // namespace

InstallationConfig ReadInstallationConfig(const std::filesystem::path& programFolder)
{
    InstallationConfig config;
    std::ifstream in(programFolder / kInstallationConfigName);
    if (!in)
        return config;
    config.found = true;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (Trim(line.substr(0, eq)) != "initial_admin_password")
            continue;
        const std::string value = Trim(line.substr(eq + 1));
        config.initialAdminPassword = UsablePassword(value) ? value : std::string();
    }
    return config;
}

int LoadAdminPasswd(const std::filesystem::path& programFolder)
{
    if (OpenPasswdFile(programFolder / kPasswdFileName))
        return 1;
    ForgetPasswdHash();
    std::memset(g_szAdminPasswd, 0, sizeof g_szAdminPasswd);
    const InstallationConfig config = ReadInstallationConfig(programFolder);
    if (config.initialAdminPassword.empty()) {
        // Said without the value: the password itself is never traced.
        TraceLine("No initial administrator password in the installation configuration");
        return 0;
    }
    std::memcpy(g_szAdminPasswd, config.initialAdminPassword.data(), config.initialAdminPassword.size());
    return 0;
}
