// Every error a library returns has its message in each of the four string
// tables, and the number support staff are told survives every translation.

#include "analysis/make_analysis.h"
#include "core/text.h"
#include "database/db_errors.h"
#include "formats/read_error.h"
#include "strings/error.h"
#include "strings/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Language {
    const char* name;
    int code;
};
constexpr Language kLanguages[] = {
    {"English", kLangEnglish}, {"Polish", kLangPolish}, {"French", kLangFrench}, {"Italian", kLangItalian}};

std::vector<Error> EveryLibraryError()
{
    std::vector<Error> all;
    for (int i = 0; i < int(DBError::Count); ++i)
        all.push_back(DBErrorValue(DBError(i), "/store/dbfile2.dat"));
    for (int code : {1, 100, 110, 120, 300, 310, 450, 798, 799, 999, 1000, 5000})
        all.push_back(AnalysisError(code));
    // The formats', printing's, device's, windows' and tools' messages.
    for (int id = int(StringId::ErrorNumber); id <= int(StringId::DeviceConnectionLost); ++id)
        all.push_back(Error{ErrorModule::Window, id, id, 0, {}});
    for (const char* reason : {"the file cannot be opened", "the file holds 3 leads; 8 or 12 are supported",
                               "unsupported lead code 101"})
        all.push_back(ReaderError(reason));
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

// The tools choose no language: their messages are the English texts.
TEST(ErrorTexts, WithNoTableChosenTheEnglishTextIsShown)
{
    for (int i = 0; i < kStringCount; ++i)
        g_CurrStringTable[i] = {i, nullptr};
    EXPECT_EQ(DBErrorText(DBError::StoreNotRemovable), "Error 57099");
    EXPECT_EQ(DBErrorText(DBError::DescriptionNotSaved, "/s/desc.txt"),
              "The examination description could not be saved. (DB error 7232)\n/s/desc.txt");
    EXPECT_EQ(TextUtf8(StringId::ToolPagesNotWritten), "the pages could not be written");
    SelectStringTable(kLangEnglish);
}
