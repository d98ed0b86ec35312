#pragma once
// Small text helpers: fixed zero-terminated buffers of the records, and the
// UTF-8 / UTF-16 conversions used at the edges (files names, Qt, console).

#include "core/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Fills the buffer with zeros, then copies at most cap-1 units of src, so the
// terminator is always there.
void CopyArrayToBuff(char16_t* buf, std::size_t cap, std::u16string_view src);
void CopyArrayToUCharBuff(unsigned char* buf, std::size_t cap, std::string_view src);
// Copies count bytes of src into dest at position pos.
void CopyUCharBuffToArray(unsigned char* dest, std::size_t pos, const unsigned char* src, std::size_t count);

template <std::size_t N>
void CopyArrayToBuff(char16_t (&buf)[N], std::u16string_view src) { CopyArrayToBuff(buf, N, src); }

// The text of a fixed buffer up to its terminator (or its capacity).
std::u16string_view BufferText(const char16_t* buf, std::size_t cap);
template <std::size_t N>
std::u16string_view BufferText(const char16_t (&buf)[N]) { return BufferText(buf, N); }

std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);

// The current local time split into the records' date and time.
void ConvertTime1(ARBaseTime& time);
void ConvertDate1(ARBaseDate& date);
