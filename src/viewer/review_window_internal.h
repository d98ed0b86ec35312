#pragma once
// Small helpers shared by the review window's source files.

#include "core/globals.h"
#include "core/text.h"
#include "formats/signal_helpers.h"
#include "platform/ui_text.h"
#include "strings/string_table.h"

#include <QString>

namespace form1_detail {

inline QString Text(int id) { return UiText(id); }
inline QString Text(StringId id) { return UiText(id); }

inline QString LanguageSuffix()
{
    switch (g_nLanguage.load()) {
    case kLangPolish: return QStringLiteral("pl");
    case kLangFrench: return QStringLiteral("fr");
    case kLangItalian: return QStringLiteral("it");
    default: return QStringLiteral("en");
    }
}

inline QString Utf16(const char16_t* buf, std::size_t cap)
{
    const std::u16string_view s = BufferText(buf, cap);
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

constexpr int kToolStripHeight = 40;
constexpr int kBackgroundYellow = 0, kBackgroundBlue = 1, kBackgroundPink = 2;
constexpr int kLeadCapacity = kDecodeBufferSamples;
// The right column's lead names start clear of the column divider.
constexpr int kDividerClearance = 4;

} // namespace form1_detail
