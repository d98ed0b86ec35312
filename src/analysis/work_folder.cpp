#include "analysis/work_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "lumbrix-ana-";

// Folders "lumbrix-ana-<pid>-…" of this user whose process is gone: a copy
// that was killed could not remove its own.
void RemoveLeftovers(const fs::path& base)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
        struct stat st{};
        if (pid <= 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            std::error_code rec;
            fs::remove_all(entry.path(), rec);
        }
    }
}

struct WorkFolder {
    fs::path path;
    WorkFolder()
    {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (!ec)
            path = MakeAnalysisWorkFolder(base);
    }
    ~WorkFolder()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

} // namespace

fs::path MakeAnalysisWorkFolder(const fs::path& base)
{
    RemoveLeftovers(base);
    std::string pattern = (base / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        return {};
    return fs::path(name.data());
}

const fs::path& AnalysisWorkFolder()
{
    static const WorkFolder folder;
    return folder.path;
}
