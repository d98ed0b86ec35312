#include "support/shared_data.h"

#include <cstdlib>

std::filesystem::path SharedDataDir()
{
    const char* env = std::getenv("LUMBRIX_SHARED_DATA");
    std::filesystem::path p = env ? env : "../shared/data";
    std::error_code ec;
    return std::filesystem::is_directory(p, ec) ? std::filesystem::canonical(p, ec) : std::filesystem::path();
}
