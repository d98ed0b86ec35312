#pragma once
// Captions come from the current string table by identifier.

#include "strings/string_table.h"

#include <QString>

inline QString T(int id)
{
    const std::u16string_view s = Str(id);
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
inline QString T(StringId id) { return T(static_cast<int>(id)); }
