#include "database/exam_db.h"

#include "db_test_util.h"
#include "layout_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace layout;

namespace {

Bytes DescFile(const std::vector<std::pair<uint16_t, Bytes>>& fields, int32_t version = 1, int32_t count = -1)
{
    Bytes f;
    I32(f, version);
    Ascii(f, "Corvantis  ExamDescFile  ");
    I32(f, count < 0 ? int32_t(fields.size()) : count);
    for (const auto& [type, data] : fields)
        Field(f, type, data);
    return f;
}

TEST(DatabaseExamDesc, SavedDescriptionReadsBack)
{
    TempDir dir;
    CExamDataBase db;
    auto desc = std::make_unique<ExamDescription>();
    const fs::path file = dir / "examdesc.dat";
    ASSERT_TRUE(db.SaveExamDesc(*desc, file));
    EXPECT_EQ(fs::file_size(file), 51u);

    const std::u16string text = u"Sinus rhythm.\r\nZałamek P — ß ж 心\nend";
    CopyArrayToBuff(desc->szDescription, text);
    CopyArrayToBuff(desc->szText1, u"one");
    CopyArrayToBuff(desc->szText2, std::u16string(4999, u'2'));
    ASSERT_TRUE(db.SaveExamDesc(*desc, file));
    auto back = std::make_unique<ExamDescription>();
    CopyArrayToBuff(back->szText1, u"stale");
    ASSERT_TRUE(db.OpenExamDesc(*back, file));
    EXPECT_EQ(BufferText(back->szDescription), text);
    EXPECT_EQ(U8(BufferText(back->szText1)), "one");
    EXPECT_EQ(BufferText(back->szText2).size(), 4999u);

    CopyArrayToBuff(desc->szDescription, std::u16string(9999, u'd'));
    ASSERT_TRUE(db.SaveExamDesc(*desc, file));
    db.OpenExamDesc(*back, file);
    EXPECT_EQ(BufferText(back->szDescription).size(), 9999u);
}

TEST(DatabaseExamDesc, IndependentlyWrittenFiles)
{
    TempDir dir;
    CExamDataBase db;
    const fs::path file = dir / "examdesc.dat";
    auto d = std::make_unique<ExamDescription>();
    struct Case {
        const char* name;
        Bytes bytes;
        std::string t1, t2, desc;
    };
    Bytes garbledHeader = DescFile({{13, Text(u"D")}});
    garbledHeader[6] = '#';  // the header is not compared
    const std::vector<Case> cases = {
        {"order 13 11 12", DescFile({{13, Text(u"desc")}, {11, Text(u"t1")}, {12, Text(u"t2")}}), "t1", "t2", "desc"},
        {"unknown and oversized skipped",
         DescFile({{50, Bytes(7, 1)}, {11, Text(std::u16string(5000, u'x'))}, {13, Text(u"kept")}}), "", "", "kept"},
        {"field past the end stops", [] {
             Bytes b = DescFile({{11, Text(u"a")}});
             U16(b, 13);
             U16(b, 400);
             return b;
         }(), "a", "", ""},
        {"count larger than the fields", DescFile({{12, Text(u"b")}}, 1, 1000), "", "b", ""},
        {"version 2", DescFile({{13, Text(u"x")}}, 2), "", "", ""},
        {"seven bytes", Bytes{1, 0, 0, 0, 'C', 'o', 'r'}, "", "", ""},
        {"header garbled", garbledHeader, "", "", "D"},
    };
    for (const Case& c : cases) {
        WriteBytes(file, c.bytes);
        CopyArrayToBuff(d->szText1, u"old");
        db.OpenExamDesc(*d, file);
        EXPECT_EQ(U8(BufferText(d->szText1)), c.t1) << c.name;
        EXPECT_EQ(U8(BufferText(d->szText2)), c.t2) << c.name;
        EXPECT_EQ(U8(BufferText(d->szDescription)), c.desc) << c.name;
    }
    fs::remove(file);
    CopyArrayToBuff(d->szText1, u"old");
    EXPECT_FALSE(db.OpenExamDesc(*d, file));  // no description yet: empty, no message
    EXPECT_EQ(U8(BufferText(d->szText1)), "");
}

TEST(DatabaseExamDesc, FailedSaveIsReported)
{
    TempDir dir;
    RecordingSink sink;
    CExamDataBase db;
    auto d = std::make_unique<ExamDescription>();
    EXPECT_FALSE(db.SaveExamDesc(*d, dir / "no-such-folder" / "examdesc.dat"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("DB error 7232"), std::string::npos);
}

} // namespace
