#pragma once
// "Unsupported file format" with the reason the reader gave: in the interface
// language where a text of ours says it, otherwise the reader's own words.

#include <string>
#include <string_view>

// The reason as the user reads it; empty for an empty reason.
std::u16string FileErrorReason(std::string_view readerError);
// The warning box for a file that could not be read.
void ShowUnsupportedFile(std::string_view readerError);
