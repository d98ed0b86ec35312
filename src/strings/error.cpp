#include "strings/error.h"

#include "strings/string_table.h"

std::u16string ErrorText(const Error& e)
{
    std::u16string text;
    if (e.textId != 0)
        text += Str(e.textId);
    if (e.detailId != 0)
        text += Str(e.detailId);
    text += e.detail;
    return text;
}
