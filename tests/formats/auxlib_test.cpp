// The non-signal helpers: code pages, file names and paths, the store list,
// the length text and the removal of old PDF files.

#include "core/text.h"
#include "formats/auxlib.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

TEST(FormatsAuxlib, CodePagesRoundTripTheInterfaceLanguages)
{
    struct Case {
        int language;
        std::u16string text;
        std::string bytes; // expected 8-bit form
    } cases[] = {
        {1, u"ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ", "\xB1\xE6\xEA\xB3\xF1\xF3\xB6\xBC\xBF \xA1\xC6\xCA\xA3\xD1\xD3\xA6\xAC\xAF"},
        {2, u"Hélène à l'hôpital", "H\xE9l\xE8ne \xE0 l'h\xF4pital"},
        {0, u"Sinus rhythm 72/min", "Sinus rhythm 72/min"},
        {3, u"città é", "citt\xE0 \xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(ConvertToChar(c.text, c.language), c.bytes);
        EXPECT_EQ(ConvertToWChar(c.bytes, c.language), c.text);
    }
    // A character the code page lacks becomes '?'; the bounded form cuts.
    EXPECT_EQ(ConvertToChar(u"ł", 0), "?");
    char small[4];
    EXPECT_EQ(ConvertToChar(u"abcdef", 0, small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");
    // Windows-1250 statement text: ą ś ź Ą Ś Ź differ from ISO 8859-2.
    char cp1250[] = "\xB9\x9C\x9F\xA5\x8C\x8F \xEA\xF3";
    ConvertTo28592(cp1250, sizeof cp1250 - 1, 1);
    EXPECT_EQ(ConvertToWChar(cp1250, 1), u"ąśźĄŚŹ ęó");
    char untouched[] = "\xB9\x9C";
    ConvertTo28592(untouched, 2, 0);
    EXPECT_EQ(std::string(untouched), "\xB9\x9C");
}

TEST(FormatsAuxlib, ExaminationPathsAndFileNames)
{
    const std::filesystem::path root = "/store";
    EXPECT_EQ(SetDBFileName(3, 9, root, kFileScp), root / "pat3" / "ex9" / "ecgdata.scp");
    EXPECT_EQ(SetDBFileName(3, 9, root, kFileScp2).filename(), "ecgdata2.scp");
    EXPECT_EQ(SetDBFileName(3, 9, root, kFileDescription).parent_path(), root / "pat3" / "ex9");
    EXPECT_FALSE(SetDBFileName(3, 9, root, kFileLongRecording).empty());
    for (auto [pat, ex, kind] : {std::tuple{0, 1, 1}, {-1, 1, 1}, {1, 0, 1}, {1, -5, 4}, {1, 1, 3}})
        EXPECT_TRUE(SetDBFileName(pat, ex, root, kind).empty()) << pat << " " << ex << " " << kind;
    EXPECT_EQ(ConvertNameToFileName(u"Kowalski/Jan\\..:x", 1), "Kowalski_Jan_.._x");
    EXPECT_EQ(ConvertNameToFileName(u"..", 0), "_");
    EXPECT_EQ(ConvertNameToFileName(u"Gęś", 1), "Gęś");
    const std::string p = ConvertNameToFileName(u"a/b", 0, FileNameKind::Path);
    EXPECT_EQ(p, std::string("a") + char(std::filesystem::path::preferred_separator) + "b");
}

TEST(FormatsAuxlib, StoreListLengthTextAndPdfCleanUp)
{
    TempDir tmp;
    const auto list = tmp / "stores.lst";
    StoreTable table;
    table[0].path = u"/data/main";
    table[0].name = u"Główna\tbaza";
    table[1].path = u"/data/line\nbreak\\x";
    table[1].name = u"Zweite";
    ASSERT_TRUE(SaveDBPaths(table, list));
    StoreTable back;
    EXPECT_EQ(ReadDBPaths(back, list), 2);
    EXPECT_EQ(back[0].name, table[0].name);
    EXPECT_EQ(back[1].path, table[1].path);
    EXPECT_TRUE(back[2].path.empty());

    // A pipe or a folder in the list's place: read at once, said, main store only.
    for (const char* kind : {"fifo", "folder"}) {
        SCOPED_TRACE(kind);
        const auto odd = tmp / (std::string(kind) + ".lst");
        if (std::string(kind) == "fifo")
            ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(odd);
        RecordingSink sink;
        EXPECT_EQ(ReadDBPaths(back, odd), 1);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_NE(sink.texts()[0].find("store list cannot be read"), std::string::npos) << sink.texts()[0];
    }
    // No list at all is a first start: nothing to say.
    {
        RecordingSink sink;
        EXPECT_EQ(ReadDBPaths(back, tmp / "none.lst"), 1);
        EXPECT_TRUE(sink.messages.empty());
    }

    struct Len {
        int ms;
        const char16_t* text;
    } lens[] = {{9500, u"9.5 s"}, {10000, u"10 s"}, {125000, u"2 min 05 s"}, {3725000, u"1 h 02 min 05 s"}, {-4, u"0 s"}};
    for (const Len& l : lens)
        EXPECT_EQ(CreateTimeLenStr(l.ms), l.text) << l.ms;

    for (const char* f : {"a.pdf", "B.PDF", "keep.scp", "keep.pdf.txt"})
        std::ofstream(tmp / f) << "x";
    std::filesystem::create_directory(tmp / "sub.pdf");
    EXPECT_EQ(DelOldPdfFiles(tmp.path()), 2);
    EXPECT_TRUE(std::filesystem::exists(tmp / "keep.scp"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "keep.pdf.txt"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "sub.pdf"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "a.pdf"));
}
