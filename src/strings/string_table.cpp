#include "strings/string_table.h"

STRING_TABLE g_CurrStringTable[kStringCount] = {};

const STRING_TABLE* LanguageTable(int language)
{
    switch (language) {
    case kLangPolish: return kStringTablePl;
    case kLangFrench: return kStringTableFr;
    case kLangItalian: return kStringTableIt;
    default: return kStringTableEn;
    }
}

void SelectStringTable(int language)
{
    const STRING_TABLE* table = LanguageTable(language);
    for (int i = 0; i < kStringCount; ++i) {
        const char16_t* text = table[i].pszText;
        if (text == nullptr || text[0] == 0)
            text = kStringTableEn[i].pszText;
        g_CurrStringTable[i] = {i, text ? text : u""};
    }
}

char16_t DecimalSeparator(int language)
{
    return language == kLangPolish || language == kLangFrench || language == kLangItalian ? u',' : u'.';
}

std::u16string_view Str(int id)
{
    if (id < 0 || id >= kStringCount || g_CurrStringTable[id].pszText == nullptr)
        return {};
    return g_CurrStringTable[id].pszText;
}
