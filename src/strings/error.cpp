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
    return MakeError(module, code, lowerCase ? StringId::kErrorNumberLower : StringId::kErrorNumber,
                     std::to_string(code));
}

std::u16string ErrorText(const Error& e)
{
    std::u16string text;
    if (e.textId != 0)
        text += Text(e.textId);
    if (e.detailId != 0)
        text += Text(e.detailId);
    // A message with places for the case texts takes them there, in one pass
    // so that a case text holding "%2" stays as it is.
    std::u16string out;
    bool detailPlaced = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int n = text[i] == u'%' && i + 1 < text.size() ? text[i + 1] - u'0' : 0;
        if (n == 1 && !e.detail.empty()) {
            out += e.detail;
            detailPlaced = true;
            ++i;
        } else if (n >= 2 && n <= 9 && std::size_t(n - 2) < e.more.size()) {
            out += e.more[std::size_t(n - 2)];
            ++i;
        } else {
            out += text[i];
        }
    }
    if (!detailPlaced)
        out += e.detail;
    return out;
}

std::string ErrorUtf8(const Error& e) { return ToUtf8(ErrorText(e)); }

std::string TextUtf8(StringId id) { return ToUtf8(Text(static_cast<int>(id))); }

std::string TextUtf8(StringId id, std::initializer_list<std::string_view> args)
{
    Error e{ErrorModule::Tool, 0, static_cast<int>(id), 0, {}, {}};
    for (const std::string_view& a : args)
        (&a == args.begin() ? e.detail : e.more.emplace_back()) = FromUtf8(a);
    return ErrorUtf8(e);
}

void ShowError(const Error& e) { ShowMessage(ErrorText(e)); }
