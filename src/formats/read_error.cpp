#include "formats/read_error.h"

#include <charconv>
#include <string>

namespace {

constexpr int kTextCannotOpen = 671;
constexpr int kTextLeadCount = 672;
constexpr int kTextLeadCode = 673;

// The number N of a reason "<head>N<tail>", else -1.
int NumberIn(std::string_view e, std::string_view head, std::string_view tail)
{
    if (!e.starts_with(head) || !e.ends_with(tail) || e.size() < head.size() + tail.size())
        return -1;
    const std::string_view number = e.substr(head.size(), e.size() - head.size() - tail.size());
    int n = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    return ec == std::errc() && end == number.data() + number.size() ? n : -1;
}

} // namespace

Error ReaderError(std::string_view e)
{
    if (e.empty())
        return {};
    if (e == "the file cannot be opened")
        return MakeError(ErrorModule::Formats, kReadErrorCannotOpen, kTextCannotOpen);
    const struct {
        std::string_view head, tail;
        int code, text;
    } numbered[] = {
        {"the file holds ", " leads; 8 or 12 are supported", kReadErrorLeadCount, kTextLeadCount},
        {"unsupported lead code ", "", kReadErrorLeadCode, kTextLeadCode},
    };
    for (const auto& n : numbered)
        if (const int number = NumberIn(e, n.head, n.tail); number >= 0)
            return MakeError(ErrorModule::Formats, n.code, n.text, std::to_string(number));
    return MakeError(ErrorModule::Formats, kReadErrorOther, 0, e);
}
