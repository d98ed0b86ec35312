// The doctor's statements between the diagnostic window and the record.

#include "analysis/statement_edits.h"
#include "core/text.h"
#include "strings/string_table.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Texts(const ecg_scp_data& rec)
{
    std::vector<std::string> out;
    for (const statement_field& s : rec.diagnosis.statements)
        out.emplace_back(s.Text());
    return out;
}

} // namespace

TEST(StatementEdits, SaveTakesTheEditsEmptyRowsDropAndLossyTextsAreCounted)
{
    ecg_scp_data rec;
    statement_field old(20);
    old.SetText("machine text");
    rec.diagnosis.statements.push_back(old);

    StatementEdits edits;
    edits.Start({u"Sinus rhythm", u"", u"Left axis"});
    edits.Set(0, u"Sinus rhythm, reviewed");
    edits.Set(7, u"not a row");  // ignored
    // Not applied yet: the record is untouched until Save.
    EXPECT_EQ(Texts(rec), std::vector<std::string>{"machine text"});

    EXPECT_EQ(edits.ApplyTo(rec, kLangEnglish), 0);
    EXPECT_EQ(Texts(rec), (std::vector<std::string>{"Sinus rhythm, reviewed", "Left axis"}));
    ASSERT_EQ(rec.diagnosis.nStatements, 2);
    EXPECT_EQ(rec.diagnosis.statements[1].nSeqNo, 1);
    EXPECT_EQ(rec.nTextLanguage, kLangEnglish);
    ARBaseDate today;
    ConvertDate1(today);
    EXPECT_EQ(rec.diagnosis.nYear, today.year);

    // Polish letters fit ISO 8859-2; a Greek letter fits no code page here.
    edits.Start({u"Zab\u0105", u"\u03b1 wave?"});
    EXPECT_EQ(edits.ApplyTo(rec, kLangPolish), 1);
    EXPECT_EQ(rec.diagnosis.statements[0].Text(), "Zab\xb1");
    EXPECT_EQ(rec.nTextLanguage, kLangPolish);

    // The record counts statements in one byte.
    edits.Start(std::vector<std::u16string>(300, u"x"));
    edits.ApplyTo(rec, kLangEnglish);
    EXPECT_EQ(rec.diagnosis.statements.size(), 255u);
    EXPECT_EQ(rec.diagnosis.nStatements, 255);
}
