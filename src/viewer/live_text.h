#pragma once
// A text of the current string table for the live view's windows.

#include "platform/ui_text.h"

inline QString LiveText(int id) { return UiText(id); }
inline QString LiveText(StringId id) { return UiText(id); }
