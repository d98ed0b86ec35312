#pragma once
// Captions come from the current string table by identifier. The one place a
// table text becomes a QString; `T` is the short name the windows use.

#include "strings/string_table.h"

#include <QString>

inline QString UiText(int id)
{
    const std::u16string_view s = Str(id);
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
inline QString UiText(StringId id) { return UiText(static_cast<int>(id)); }

inline QString T(int id) { return UiText(id); }
inline QString T(StringId id) { return UiText(id); }
