#pragma once
// A text of the current string table for the live view's windows.

#include "strings/string_table.h"

#include <QString>

inline QString LiveText(int id) {
    const std::u16string_view s = Str(id);
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
inline QString LiveText(StringId id) { return LiveText(static_cast<int>(id)); }
