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
        {"no rhythm data (section 6)", u"The file holds no rhythm data (section 6)."},
        {"no rhythm data (section 6) again", u"no rhythm data (section 6) again"},
        // The parts that vary keep their order, a file name its own words.
        {"record length 900 does not match the file size 1200",
         u"The record length (900 bytes) does not match the file size (1200 bytes)."},
        {"cannot open the header a (b).hea (No such file or directory)",
         u"The header a (b).hea cannot be opened (No such file or directory)."},
        {"signal 3: bad gain field \"%2x\"", u"Signal 3 of the header: the gain \"%2x\" is not valid."},
        {"signal 2: baseline 900000 / ADC zero 0 lies outside +/-100000 counts: not a usable calibration",
         u"Signal 2 of the header: the baseline 900000 or ADC zero 0 lies outside ±100000 counts; the calibration "
         u"cannot be used."},
        {"", u""},
    };
    for (const auto& [reader, shown] : cases)
        EXPECT_EQ(FileErrorReason(reader), shown) << reader;
    SelectStringTable(kLangPolish);
    EXPECT_EQ(FileErrorReason("the header announces 12 signals but describes 8"),
              u"Nagłówek zapowiada 12 sygnałów, a opisuje 8.");
    SelectStringTable(kLangEnglish);
}
