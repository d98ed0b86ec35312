#include "strings/error.h"

#include "core/message_sink.h"
#include "core/text.h"
#include "strings/string_table.h"

namespace {

std::u16string_view Text(int id)
{
    std::u16string_view text = Str(id);
    if (text.empty() && id > 0 && id < kStringCount && kStringTableEn[id].pszText != nullptr)
        text = kStringTableEn[id].pszText;
    return text;
}

} // namespace

Error MakeError(ErrorModule module, int code, int textId, std::string_view detail, std::u16string_view separator)
{
    Error e{module, code, textId, 0, {}};
    if (!detail.empty()) {
        e.detail = separator;
        e.detail += FromUtf8(detail);
    }
    return e;
}

Error MakeError(ErrorModule module, int code, StringId text, std::string_view detail, std::u16string_view separator)
{
    return MakeError(module, code, static_cast<int>(text), detail, separator);
}

Error NumberedError(ErrorModule module, int code, bool lowerCase)
{
    return MakeError(module, code, lowerCase ? StringId::ErrorNumberLower : StringId::ErrorNumber, std::to_string(code));
}

std::u16string ErrorText(const Error& e)
{
    std::u16string text;
    if (e.textId != 0)
        text += Text(e.textId);
    if (e.detailId != 0)
        text += Text(e.detailId);
    // A message with a place for the case text takes it there.
    if (const std::size_t at = text.find(u"%1"); at != std::u16string::npos && !e.detail.empty())
        return text.replace(at, 2, e.detail);
    text += e.detail;
    return text;
}

std::string ErrorUtf8(const Error& e) { return ToUtf8(ErrorText(e)); }

std::string TextUtf8(StringId id) { return ToUtf8(Text(static_cast<int>(id))); }

void ShowError(const Error& e) { ShowMessage(ErrorText(e)); }
