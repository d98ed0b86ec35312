// Every error a library returns has its message in each of the four string
// tables, and the number support staff are told survives every translation.

#include "analysis/make_analysis.h"
#include "core/text.h"
#include "database/db_errors.h"
#include "formats/read_error.h"
#include "strings/error.h"
#include "strings/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Language {
    const char* name;
    int code;
};
constexpr Language kLanguages[] = {
    {"English", kLangEnglish}, {"Polish", kLangPolish}, {"French", kLangFrench}, {"Italian", kLangItalian}};

// One reason of each kind the SCP-ECG, WFDB and splice code gives.
constexpr const char* kReaderReasons[] = {
    "the file is empty or cannot be read",
    "no lead for file position 311",
    "no rhythm data (section 6)",
    "no lead definition (section 3)",
    "section 3 is too short",
    "section 3 is cut inside its lead table",
    "file too short for an SCP-ECG record",
    "record length 9000 does not match the file size 1200",
    "section 0 is too short",
    "the Huffman tables of section 2 cannot be used",
    "section 5 is too short",
    "reference beats use an unknown difference mode",
    "section 6 is too short for its lead table",
    "unknown difference mode 777 in section 6",
    "section 3 gives no samples",
    "section 6 holds no samples",
    "signal 101: bad format field \"16x3\"",
    "signal 102: signals with several samples per frame are not supported",
    "signal 103: skewed signals are not supported",
    "signal 104: signal format 310 is not supported (16 and 212 are)",
    "signal 105: signal line without a format",
    "signal 106: bad gain field \"g200\"",
    "signal 107: bad ADC resolution \"r120\"",
    "signal 108: bad ADC zero \"z300\"",
    "signal 109: baseline 900000 / ADC zero 800000 lies outside +/-16777216 counts: not a usable calibration",
    "signal 110: bad initial value \"i400\"",
    "signal 111: bad checksum \"c500\"",
    "the signal file rec600.dat is not a regular file",
    "cannot open the signal file rec601.dat",
    "the signal file rec602.dat is shorter than its byte offset",
    "the signal file rec603.dat ends before the start",
    "the signal file rec604.dat holds more than 50000000 samples from the start asked for, the most one read takes",
    "multi-segment records are not supported",
    "bad number of signals in the record line",
    "bad sampling frequency \"f250x\"",
    "bad number of samples \"n260x\"",
    "no record line",
    "the record has no signals",
    "the header announces 120 signals but describes 121",
    "the header rec700.hea is too large to be a WFDB header",
    "cannot open the header rec701.hea (Permission denied 702)",
    "the signal file \"../rec703.dat\" is not a plain file name beside the header",
    "bad amplitude unit, gain or window",
    "the signals of rec704.dat differ in format or offset",
    "the record ends before sample 705",
    "the signal files hold no samples",
    "the record holds no usable samples",
    "the record has no leads I and II (it holds V706, V707); the limb leads and the analysis need both (or one of "
    "them with III)",
    "section 708 named in section 0 cannot be found",
    "the recording's rhythm data cannot be decoded",
    "the record with the analysis would not keep the recording unchanged",
    "the patient section (1) cannot be read",
    "the record with the new patient data would not keep the recording unchanged",
    "no SCP-ECG file was read",
};

std::vector<Error> EveryLibraryError()
{
    std::vector<Error> all;
    for (int i = 0; i < int(DBError::Count); ++i)
        all.push_back(DBErrorValue(DBError(i), "/store/dbfile2.dat"));
    for (int code : {1, 100, 110, 120, 300, 310, 450, 798, 799, 999, 1000, 5000})
        all.push_back(AnalysisError(code));
    // The formats', printing's, device's, windows' and tools' messages.
    for (int id = int(StringId::kErrorNumber); id <= int(StringId::kDeviceConnectionLost); ++id)
        all.push_back(Error{ErrorModule::Window, id, id, 0, {}});
    for (const char* reason : {"the file cannot be opened", "the file holds 3 leads; 8 or 12 are supported",
                               "unsupported lead code 101"})
        all.push_back(ReaderError(reason));
    for (const char* reason : kReaderReasons)
        all.push_back(ReaderError(reason));
    // The tools', recorder link's, e-mail's and accounts' messages.
    for (int id = int(StringId::kToolFirstSamplesFit); id <= int(StringId::kToolNotAnalysed); ++id)
        if (kStringTableEn[id].pszText[0] != u'\0')
            all.push_back(Error{ErrorModule::Tool, id, id, 0, u"4711", {u"4712", u"4713", u"4714", u"4715"}});
    all.push_back(NumberedError(ErrorModule::Analysis, 63322, true));
    all.push_back(MakeError(ErrorModule::Printing, 2, 210, "No such file or directory", u"\n"));
    return all;
}

// The runs of three or more digits in a text.
std::vector<std::u16string> Numbers(std::u16string_view s)
{
    std::vector<std::u16string> out;
    std::u16string run;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            run += s[i];
            continue;
        }
        if (run.size() >= 3)
            out.push_back(run);
        run.clear();
    }
    return out;
}

} // namespace

TEST(ErrorTexts, EveryLibraryErrorHasItsTextInEveryLanguageWithItsNumber)
{
    for (const Error& e : EveryLibraryError()) {
        SelectStringTable(kLangEnglish);
        const std::string english = ErrorUtf8(e);
        SCOPED_TRACE(english);
        if (e.module == ErrorModule::Database) {
            EXPECT_NE(english.find(std::to_string(e.code)), std::string::npos) << "the code is the number shown";
        }
        for (const Language& lang : kLanguages) {
            SCOPED_TRACE(lang.name);
            const STRING_TABLE* table = LanguageTable(lang.code);
            for (int id : {e.textId, e.detailId}) {
                if (id != 0) {
                    EXPECT_NE(std::u16string_view(table[id].pszText), u"") << "id " << id;
                }
            }
            SelectStringTable(lang.code);
            const std::u16string text = ErrorText(e);
            for (const std::u16string& number : Numbers(FromUtf8(english)))
                EXPECT_NE(text.find(number), std::u16string::npos) << ToUtf8(text) << " lost " << ToUtf8(number);
        }
    }
    SelectStringTable(kLangEnglish);
}

TEST(ErrorTexts, EveryReaderReasonHasItsOwnText)
{
    std::vector<int> seen;
    for (const char* reason : kReaderReasons) {
        const Error e = ReaderError(reason);
        EXPECT_NE(e.textId, 0) << reason;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), e.textId), 0) << reason;
        seen.push_back(e.textId);
    }
}

// The tools choose no language: their messages are the English texts.
TEST(ErrorTexts, WithNoTableChosenTheEnglishTextIsShown)
{
    for (int i = 0; i < kStringCount; ++i)
        g_CurrStringTable[i] = {i, nullptr};
    EXPECT_EQ(DBErrorText(DBError::StoreNotRemovable), "Error 57099");
    EXPECT_EQ(DBErrorText(DBError::DescriptionNotSaved, "/s/desc.txt"),
              "The examination description could not be saved. (DB error 7232)\n/s/desc.txt");
    EXPECT_EQ(TextUtf8(StringId::kToolPagesNotWritten), "the pages could not be written");
    SelectStringTable(kLangEnglish);
}
