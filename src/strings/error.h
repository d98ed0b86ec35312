#pragma once
// An error as a value: the module it comes from, its code there and the text
// shown for it, taken from the string tables (an identifier, a second one
// appended, and a text of the case such as a file name). Libraries return or
// keep one; the windows show ErrorText.

#include <string>

enum class ErrorModule : int { None, Analysis, Formats, Database, Printing, Interface, Device, Mail };

struct Error {
    ErrorModule module = ErrorModule::None;
    int code = 0;      // the module's own number
    int textId = 0;    // the message, 0 for none
    int detailId = 0;  // appended to it, 0 for none
    std::u16string detail;  // appended last, as it is

    bool IsError() const { return module != ErrorModule::None; }
};

// The message in the current language.
std::u16string ErrorText(const Error& e);
