#include "viewer/file_errors.h"

#include "core/message_sink.h"
#include "core/text.h"
#include "strings/string_table.h"

#include <charconv>

namespace {

constexpr int kTextUnsupported = 55;
constexpr int kTextCannotOpen = 671;
constexpr int kTextLeadCount = 672;
constexpr int kTextLeadCode = 673;

// The number N of a reader's reason "<head>N<tail>", else -1.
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

std::u16string FileErrorReason(std::string_view e)
{
    if (e == "the file cannot be opened")
        return std::u16string(Str(kTextCannotOpen));
    const struct {
        std::string_view head, tail;
        int text;
    } numbered[] = {
        {"the file holds ", " leads; 8 or 12 are supported", kTextLeadCount},
        {"unsupported lead code ", "", kTextLeadCode},
    };
    for (const auto& n : numbered)
        if (const int number = NumberIn(e, n.head, n.tail); number >= 0) {
            std::u16string text(Str(n.text));
            const std::size_t at = text.find(u"%1");
            if (at != std::u16string::npos)
                text.replace(at, 2, FromUtf8(std::to_string(number)));
            return text;
        }
    return FromUtf8(e);
}

void ShowUnsupportedFile(std::string_view readerError)
{
    ShowWarning(Str(kTextUnsupported), ToUtf8(FileErrorReason(readerError)));
}
