#pragma once
// An error as a value: the module it comes from, its code there and the text
// shown for it, taken from the string tables (an identifier, a second one
// appended, and a text of the case such as a file name). Libraries return or
// keep one; the windows show it with ShowError, the tools print ErrorUtf8.

#include "strings/string_table.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

enum class ErrorModule : int { None, Analysis, Formats, Database, Printing, Interface, Device, Mail, Window, Tool };

struct Error {
    ErrorModule module = ErrorModule::None;
    int code = 0;      // the module's own number
    int textId = 0;    // the message, 0 for none
    int detailId = 0;  // appended to it, 0 for none
    std::u16string detail;  // appended last as it is, or in place of the message's %1
    std::vector<std::u16string> more{};  // in place of %2, %3, ... in that order

    bool IsError() const { return module != ErrorModule::None; }
};

// An error whose case text (a number, a file name, the system's reason) is
// UTF-8; `separator` goes between the message and a non-empty case text.
Error MakeError(ErrorModule module, int code, int textId, std::string_view detail = {},
                std::u16string_view separator = {});

Error MakeError(ErrorModule module, int code, StringId text, std::string_view detail = {},
                std::u16string_view separator = {});
// The numbered messages without words of their own: "Error <code>" (or
// "error <code>", as some have always been shown).
Error NumberedError(ErrorModule module, int code, bool lowerCase = false);

// The message in the current language; a slot the current table leaves
// empty (no language chosen yet, as in the tools) takes the English text.
std::u16string ErrorText(const Error& e);
std::string ErrorUtf8(const Error& e);

// A text of the tables in UTF-8 (English where the current table has none),
// for the tools' messages.
std::string TextUtf8(StringId id);
// The same with the texts of the case in place of its %1, %2, ...
std::string TextUtf8(StringId id, std::initializer_list<std::string_view> args);

// Shows the message through the message sink (OK button, no title).
void ShowError(const Error& e);
