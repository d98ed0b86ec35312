#include "strings/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

struct LanguageCase {
    const char* name;
    const STRING_TABLE* table;
};

constexpr std::array<LanguageCase, 4> kAllTables{{
    {"English", kStringTableEn},
    {"Polish", kStringTablePl},
    {"French", kStringTableFr},
    {"Italian", kStringTableIt},
}};

std::u16string_view Text(const STRING_TABLE* table, int id)
{
    return table[id].pszText ? std::u16string_view(table[id].pszText) : std::u16string_view();
}

long LineBreaks(std::u16string_view s)
{
    return std::count(s.begin(), s.end(), u'\n');
}

bool StartsBlank(std::u16string_view s) { return !s.empty() && s.front() == u' '; }
bool EndsBlank(std::u16string_view s) { return !s.empty() && s.back() == u' '; }

}  // namespace

TEST(StringTables, EveryEntryIsFoundByItsIdentifier)
{
    for (const auto& lang : kAllTables) {
        SCOPED_TRACE(lang.name);
        for (int i = 0; i < kStringCount; ++i) {
            EXPECT_EQ(lang.table[i].nId, i);
            EXPECT_NE(lang.table[i].pszText, nullptr) << "id " << i;
        }
    }
}

// A translation must cover every text the English table shows, and the
// unused slots stay unused in every language.
TEST(StringTables, TranslationsCoverExactlyTheEnglishTexts)
{
    int shown = 0;
    for (int i = 0; i < kStringCount; ++i) {
        const bool hasEnglish = !Text(kStringTableEn, i).empty();
        if (i < kFirstAddedStringId) shown += hasEnglish;
        for (const auto& lang : kAllTables) {
            EXPECT_EQ(!Text(lang.table, i).empty(), hasEnglish) << lang.name << " id " << i;
        }
    }
    EXPECT_EQ(shown, 310);
    for (int unused : {43, 57, 63, 64, 65, 129, 130, 181, 184, 203, 204, 205, 206, 207, 208, 209, 222, 285})
        EXPECT_TRUE(Text(kStringTableEn, unused).empty()) << "id " << unused;
}

// Message boxes and labels are laid out around the English line breaks and
// the blanks that pad captions placed next to values.
TEST(StringTables, TranslationsKeepLineBreaksAndLayoutBlanks)
{
    for (int i = 0; i < kStringCount; ++i) {
        const std::u16string_view en = Text(kStringTableEn, i);
        for (const auto& lang : kAllTables) {
            const std::u16string_view t = Text(lang.table, i);
            EXPECT_EQ(LineBreaks(t), LineBreaks(en)) << lang.name << " id " << i;
            EXPECT_EQ(StartsBlank(t), StartsBlank(en)) << lang.name << " id " << i;
            // The Italian "Cancel" has carried a trailing blank from the start.
            if (!(i == 89 && lang.table == kStringTableIt)) {
                EXPECT_EQ(EndsBlank(t), EndsBlank(en)) << lang.name << " id " << i;
            }
        }
    }
    EXPECT_EQ(LineBreaks(Text(kStringTableEn, 107)), 1);
    EXPECT_EQ(LineBreaks(Text(kStringTableEn, 127)), 3);
    for (const auto& lang : kAllTables) {
        SCOPED_TRACE(lang.name);
        EXPECT_TRUE(Text(lang.table, 213).starts_with(u"  "));
        EXPECT_TRUE(Text(lang.table, 242).ends_with(u"     "));
    }
}

TEST(StringTables, FixedTextsAreExactInAllLanguages)
{
    struct Case {
        int id;
        std::u16string_view en, pl, fr, it;
    };
    const Case cases[] = {
        {0, u"Open", u"Otwórz", u"Ouvrir", u"Apri"},
        {89, u"Cancel", u"Anuluj", u"Annuler", u"Annullare "},
        {123, u"Do you want to exit?", u"Czy chcesz zakończyć pracę z aplikacją?", u"Voulez-vous quitter ?",
         u"Vuoi uscire dall'applicazione?"},
        {229, u"Quick find:", u"Szukaj:", u"Rechercher:", u"Cerca"},
        {313, u"Received examination list", u"Lista odebranych badań", u"Liste des examens reçus",
         u"Liste degli esami ricevuti"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Text(kStringTableEn, c.id), c.en);
        EXPECT_EQ(Text(kStringTablePl, c.id), c.pl);
        EXPECT_EQ(Text(kStringTableFr, c.id), c.fr);
        EXPECT_EQ(Text(kStringTableIt, c.id), c.it);
    }
}

// The English texts that are easiest to get wrong in source: quotes, the
// typographic apostrophe, the micro sign, breaks and padding.
TEST(StringTables, EnglishTextsKeepTheirExactCharacters)
{
    const std::pair<int, std::u16string_view> cases[] = {
        {22, u"to "},
        {40, u"Time scale: "},
        {107, u"All examinations of the chosen patient will be permanently deleted. \nDo you want to continue?"},
        {150, u"durations in ms, amplitudes in \u00b5V, areas in \u00b5V * ms * 0.01"},
        {193, u"Chosen store doesn\u2019t exist or it is invalid."},
        {213, u"  HR: "},
        {236, u"Choose patient or check \"New patient\""},
        {259, u"Folder for output files \"cardiaque.xml\" and PDF:"},
        {270, u"Pdf file is too big. You have to change printing configuration and send email again.\n"
              u" Max number of pages in pdf file is 50."},
        {327, u"Data Base"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(Text(kStringTableEn, id), text) << "id " << id;
}

TEST(StringTables, SelectionFallsBackToEnglishAndStrIsBounded)
{
    for (int code : {5, -1, 4}) {
        SelectStringTable(kLangPolish);
        SelectStringTable(code);
        EXPECT_EQ(Str(StringId::kOpen), u"Open") << "code " << code;
        EXPECT_EQ(Str(StringId::kExitQuestion), u"Do you want to exit?") << "code " << code;
    }

    SelectStringTable(kLangPolish);
    EXPECT_EQ(Str(StringId::kExitQuestion), u"Czy chcesz zakończyć pracę z aplikacją?");
    EXPECT_EQ(g_CurrStringTable[123].nId, 123);
    SelectStringTable(kLangFrench);
    EXPECT_EQ(Str(StringId::kCancel), u"Annuler");
    SelectStringTable(kLangItalian);
    EXPECT_EQ(Str(StringId::kCancel), u"Annullare ");

    EXPECT_TRUE(Str(-1).empty());
    EXPECT_TRUE(Str(kStringCount).empty());
    EXPECT_TRUE(Str(43).empty());  // an unused slot stays empty after selection
    SelectStringTable(kLangEnglish);
}

// Slips that users saw: misspelt English, a person ("representative") where
// the representative beats are meant, an internal name in a caption, a house
// number ("civico") heading the patient's number.
TEST(StringTables, NoTableShowsAKnownSlip)
{
    const std::u16string_view slips[] = {u"nalisis", u"hoosen", u"Canals", u"More number", u"Another information",
                                         u"Born date", u"born date", u"Przedstawiciel", u"Représentant",
                                         u"Rappresentante", u"Ordal", u"civico"};
    for (const LanguageCase& lang : kAllTables)
        for (int id = 0; id < kStringCount; ++id)
            for (std::u16string_view slip : slips)
                EXPECT_EQ(Text(lang.table, id).find(slip), std::u16string_view::npos)
                    << lang.name << " id " << id << " holds a slip";
}
