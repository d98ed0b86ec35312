#include "core/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8RoundTripAndDamagedInput)
{
    const std::u16string samples[] = {u"", u"Żółć gęślą jaźń", u"Électrocardiogramme", u"\U0001F493 beat", u"a\tb\nc"};
    for (const auto& s : samples)
        EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
    EXPECT_EQ(ToUtf8(u"ł"), "\xC5\x82");
    // Invalid bytes and an overlong form become replacement characters, never a crash.
    EXPECT_EQ(FromUtf8("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(FromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");
    // A lone surrogate cannot be written as UTF-8.
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, ByteBuffersAndCurrentTime)
{
    unsigned char buf[4];
    CopyArrayToUCharBuff(buf, sizeof buf, "abcdef");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "abc");
    unsigned char dest[6] = {};
    const unsigned char src[] = {1, 2};
    CopyUCharBuffToArray(dest, 3, src, 2);
    EXPECT_EQ(dest[3], 1);
    EXPECT_EQ(dest[4], 2);

    ARBaseDate d;
    ARBaseTime t;
    ConvertDate1(d);
    ConvertTime1(t);
    EXPECT_GE(d.year, 2024);
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
    EXPECT_GE(d.day, 1);
    EXPECT_LE(t.hour, 23);
}
