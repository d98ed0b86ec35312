#include "core/text.h"
#include "strings/string_table.h"
#include "viewer/file_errors.h"

#include <gtest/gtest.h>

TEST(FileErrors, ReasonsOfOursAreTranslatedAndOthersKeepTheReadersWords)
{
    SelectStringTable(kLangEnglish);
    const std::pair<std::string_view, std::u16string_view> cases[] = {
        {"the file cannot be opened", u"The file cannot be opened."},
        {"the file holds 1 leads; 8 or 12 are supported",
         u"The recording has 1 lead(s); recordings of 8 or 12 leads are supported."},
        {"unsupported lead code 101", u"The recording has a lead that is not supported (code 101)."},
        {"unsupported lead code x", u"unsupported lead code x"},
        {"the file holds  leads; 8 or 12 are supported", u"the file holds  leads; 8 or 12 are supported"},
        {"no rhythm data (section 6)", u"no rhythm data (section 6)"},
        {"", u""},
    };
    for (const auto& [reader, shown] : cases)
        EXPECT_EQ(FileErrorReason(reader), shown) << reader;
}
