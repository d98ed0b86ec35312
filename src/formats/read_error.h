#pragma once
// A reader's reason (ScpReadInfo::error, the HES and WFDB readers' texts) as
// an error value: a reason that has a text of ours takes it, with the parts
// that vary (numbers, file names) in place of its %1, %2, ...; any other
// keeps the reader's own words.

#include "strings/error.h"

#include <string_view>

enum : int { kReadErrorCannotOpen = 1, kReadErrorLeadCount = 2, kReadErrorLeadCode = 3, kReadErrorOther = 9 };

// No error for an empty reason.
Error ReaderError(std::string_view reason);
