#include "core/text.h"

#include <algorithm>
#include <cstring>
#include <ctime>

void CopyArrayToBuff(char16_t* buf, std::size_t cap, std::u16string_view src)
{
    if (cap == 0)
        return;
    std::fill(buf, buf + cap, char16_t(0));
    const std::size_t n = std::min(src.size(), cap - 1);
    std::copy_n(src.data(), n, buf);
}

void CopyArrayToUCharBuff(unsigned char* buf, std::size_t cap, std::string_view src)
{
    if (cap == 0)
        return;
    std::memset(buf, 0, cap);
    std::memcpy(buf, src.data(), std::min(src.size(), cap - 1));
}

void CopyUCharBuffToArray(unsigned char* dest, std::size_t pos, const unsigned char* src, std::size_t count)
{
    std::memcpy(dest + pos, src, count);
}

std::u16string_view BufferText(const char16_t* buf, std::size_t cap)
{
    std::size_t n = 0;
    while (n < cap && buf[n] != 0)
        ++n;
    return {buf, n};
}

std::string ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate cannot be written as UTF-8
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
            } else {
                uint32_t v = b & (0x7F >> len);
                bool ok = true;
                for (std::size_t k = 1; k < len; ++k) {
                    const unsigned char cb = static_cast<unsigned char>(s[i + k]);
                    if ((cb & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (cb & 0x3F);
                }
                static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                    c = v;
                else
                    len = 1;
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += len;
    }
    return out;
}

namespace {
std::tm Now()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}
} // namespace

void ConvertTime1(ARBaseTime& time)
{
    const std::tm tm = Now();
    time.hour = int8_t(tm.tm_hour);
    time.minute = int8_t(tm.tm_min);
    time.second = int8_t(tm.tm_sec);
}

void ConvertDate1(ARBaseDate& date)
{
    const std::tm tm = Now();
    date.year = tm.tm_year + 1900;
    date.month = int8_t(tm.tm_mon + 1);
    date.day = int8_t(tm.tm_mday);
}
