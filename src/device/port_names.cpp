#include "device/port_names.h"

#include <algorithm>
#include <charconv>

bool ComPortStruct::operator<(const ComPortStruct& other) const {
    if (strName.size() != other.strName.size())
        return strName.size() < other.strName.size();
    const std::size_t n = std::min<std::size_t>(strName.size(), 10);
    for (std::size_t i = 0; i < n; ++i)
        if (strName[i] != other.strName[i])
            return strName[i] < other.strName[i];
    return false;
}

namespace device {

std::string PortPathFromSetting(const std::string& stored) {
    if (stored.empty())
        return {};
    int number = 0;
    const char* end = stored.data() + stored.size();
    const auto [at, ec] = std::from_chars(stored.data(), end, number);
    if (ec == std::errc() && at == end)
        return number > 0 ? "/dev/ttyS" + std::to_string(number - 1) : std::string();
    // A device name, never a path that climbs out of /dev.
    if (stored.find("..") != std::string::npos)
        return {};
    if (stored.front() == '/')
        return stored;
    return "/dev/" + stored;
}

std::string PortListName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FirstUsablePort(const std::vector<ComPortStruct>& sorted) {
    std::u16string candidate;
    for (const ComPortStruct& port : sorted) {
        if (port.strName.empty())
            break;
        candidate = port.strName;
        if (port.strFriendlyName.rfind(u"USB", 0) == 0)
            break;
    }
    if (candidate.empty())
        return "/dev/ttyS0";
    return "/dev/" + std::string(candidate.begin(), candidate.end());
}

}  // namespace device
