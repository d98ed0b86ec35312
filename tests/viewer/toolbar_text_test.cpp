// The review window's toolbar lists in each interface language: scale texts
// with the language's decimal separator, and no entry wider than its box.

#include "viewer_fixture.h"

#include "core/globals.h"
#include "strings/string_table.h"
#include "support/settings_sandbox.h"
#include "viewer/review_window.h"

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <gtest/gtest.h>

TEST(ReviewToolbar, ScaleTextsAndLayoutNamesFitInEveryLanguage)
{
    SettingsSandbox settings;
    auto w = MakeReviewWindow(1366, 768);
    const char* first[] = {"2.5 mm/s", "2,5 mm/s", "2,5 mm/s", "2,5 mm/s"};
    for (int lang : {kLangEnglish, kLangPolish, kLangFrench, kLangItalian}) {
        g_nLanguage = lang;
        SelectStringTable(lang);
        w->SetFormStrings();
        EXPECT_EQ(w->comboTimeScale->itemText(0), first[lang]);
        for (QComboBox* c : {w->comboLeadNames, w->comboTimeScale, w->comboAmplitude, w->comboLeadsNumber,
                             w->comboRecordType}) {
            QStyleOptionComboBox option;
            option.initFrom(c);
            const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
            for (int i = 0; i < c->count(); ++i)
                EXPECT_LE(c->fontMetrics().horizontalAdvance(c->itemText(i)), field.width())
                    << "language " << lang << ": \"" << c->itemText(i).toStdString() << "\" is cut";
        }
    }
    g_nLanguage = kLangEnglish;
    SelectStringTable(kLangEnglish);
}
