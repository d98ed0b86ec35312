#include "analysis/work_folder.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct WorkFolder {
    fs::path path;
    WorkFolder()
    {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec)
            return;
        std::string pattern = (base / "lumbrix-ana-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr)
            path = name.data();
    }
    ~WorkFolder()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

} // namespace

const fs::path& AnalysisWorkFolder()
{
    static const WorkFolder folder;
    return folder.path;
}
