// The reader's display filters in review: they change what is drawn and
// printed, never the record, the saved file or the analysis input.

#include "viewer_fixture.h"

#include "core/globals.h"
#include "formats/scp_reader.h"
#include "interface/exam_files.h"
#include "printing/page_layout_log.h"
#include "strings/string_table.h"
#include "support/settings_sandbox.h"
#include "viewer/display_filters.h"
#include "viewer/filter_form.h"
#include "viewer/review_window.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::vector<int16_t> Samples(const sig_single_lead* lead)
{
    return lead && lead->pSamples ? std::vector<int16_t>(lead->pSamples, lead->pSamples + lead->nLen)
                                  : std::vector<int16_t>{};
}

std::string Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct PrintedPage {
    std::vector<QString> texts;
    std::vector<QPolygonF> traces;
};

PrintedPage PrintPage(ReviewWindow& w, const std::filesystem::path& pdf)
{
    const PageLayoutLog log = PrintShownSignalPage(w, pdf);
    PrintedPage page;
    for (const LaidOutText& t : log.texts)
        page.texts.push_back(t.text);
    for (const LaidOutTrace& t : log.traces)
        if (!t.calibration)
            page.traces.push_back(t.points);
    return page;
}

bool HasText(const PrintedPage& page, const QString& text)
{
    return std::find(page.texts.begin(), page.texts.end(), text) != page.texts.end();
}

} // namespace

TEST(ReviewDisplayFilters, FilterTheViewAndPrintOnly)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    TestStore store;
    // A 2 s step of 1 mV: the baseline filter pulls its plateau back towards 0.
    const ExamData exam = store.AddExam(10000, {{1000, 2000, 1.0}});
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    w->SetFormStrings();
    ASSERT_EQ(w->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    const sig_single_lead* recorded = w->Exam().Reader().pLeadGroup->pLeads[0];
    const std::vector<int16_t> before = Samples(recorded);
    ASSERT_EQ(before[1400], kCountsPerMv);
    const auto saved = [&](const char* name) {
        const auto path = store.dir / name;
        EXPECT_EQ(w->SaveExamData(&w->m_pCurrExamData, &store.patient, path, 0), 1);
        return Bytes(path);
    };
    const std::string plainFile = saved("plain.scp");
    const PrintedPage plainPage = PrintPage(*w, store.dir / "plain.pdf");
    EXPECT_TRUE(HasText(plainPage,
                        QStringLiteral("Filters: ") + QString::fromStdU16String(std::u16string(Str(StringId::kOff)))));

    // Switched on from the View menu's entries, as the reader does.
    QMenu* menu = w->findChild<QMenu*>(QStringLiteral("menuDisplayFilters"));
    ASSERT_NE(menu, nullptr);
    for (const char* name : {"actFilterBaseline", "actFilterMains", "actFilterLowPass40"})
        menu->findChild<QAction*>(QString::fromLatin1(name))->trigger();
    const ReviewFilterSwitches all{true, true, 40};
    EXPECT_EQ(w->m_displayFilters->Switches(), all);
    EXPECT_EQ(w->m_displayFilters->StateText(), QStringLiteral("Display filters: 0.5 Hz, 50 Hz, 40 Hz"));

    // The screen draws a filtered copy; the recorded lead is untouched.
    const sig_single_lead* shown = w->m_currSigGroup.pLeads[0];
    ASSERT_NE(shown, recorded);
    EXPECT_EQ(w->m_displayFilters->Source(shown), recorded);
    EXPECT_LT(shown->pSamples[1450], kCountsPerMv * 3 / 4);
    EXPECT_EQ(Samples(recorded), before);
    if (const char* shots = std::getenv("LUMBRIX_VIEWER_SHOTS"))
        w->grab().save(QString::fromStdString((std::filesystem::path(shots) / "review_filters.png").string()));
    // The file saved is the recorded one.
    EXPECT_EQ(saved("filtered.scp"), plainFile);

    // The printed page draws the filtered traces and names the filters.
    const PrintedPage filteredPage = PrintPage(*w, store.dir / "filtered.pdf");
    EXPECT_TRUE(HasText(filteredPage, QStringLiteral("Filters:0.5/40/50 Hz")));
    EXPECT_NE(filteredPage.traces, plainPage.traces);

    // All off: the recorded signal again, on screen and on paper.
    menu->findChild<QAction*>(QStringLiteral("actFiltersOff"))->trigger();
    EXPECT_EQ(w->m_currSigGroup.pLeads[0], recorded);
    EXPECT_TRUE(w->m_displayFilters->StateText().isEmpty());
    const PrintedPage again = PrintPage(*w, store.dir / "again.pdf");
    EXPECT_EQ(again.traces, plainPage.traces);
    EXPECT_EQ(again.texts, plainPage.texts);

    // The next examination opens unfiltered.
    w->m_displayFilters->SetSwitches(all);
    ASSERT_EQ(w->OpenExamFile(store.AddExam(10000, {{1000, 2000, 1.0}}, 11), 1, nullptr, &store.patients,
                              &store.exams),
              1);
    EXPECT_EQ(w->m_displayFilters->Switches(), ReviewFilterSwitches{});
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("actFilterBaseline"))->isChecked());
    EXPECT_EQ(w->m_displayFilters->Shown(), nullptr);
    EXPECT_EQ(w->m_currSigGroup.pLeads[0], w->Exam().Reader().pLeadGroup->pLeads[0]);

    // Nothing loaded (as for a long recording, which its reader filters): the
    // entries are disabled and nothing claims to be filtered.
    w->m_displayFilters->SetSwitches(all);
    EXPECT_TRUE(menu->isEnabled());
    w->ClearExaminationData();
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_TRUE(w->m_displayFilters->StateText().isEmpty());
}

TEST(ReviewDisplayFilters, MainsFollowsTheProgramSettingAndLowPassCornersExclude)
{
    SettingsSandbox settings;
    ReviewFilters f;
    f.SetSwitches({false, true, 40});
    f.SetSwitches({false, true, 150});
    EXPECT_EQ(f.Switches().lowPassHz, 150);
    EXPECT_EQ(f.Bands().mainsHz, 50);
    f.SetMainsHz(60);
    EXPECT_EQ(f.Bands().mainsHz, 60);
    f.SetMainsHz(0); // the recorder's notch off: ours stays at the usual 50
    EXPECT_EQ(f.Bands().mainsHz, 50);
    // The footer keeps the stronger of the recorder's and ours.
    ExamData exam;
    exam.nHighPassFilter = 5;
    exam.nLowPassFilter = 35;
    exam.nMainsFilter = 0;
    sig_lead_group none;
    f.OpenExamination(&none, exam);
    f.SetSwitches({false, true, 150});
    f.SetMainsHz(0);
    const PrintFilterInfo footer = f.FooterFilters();
    EXPECT_EQ(footer.nHighPass, 5);
    EXPECT_EQ(footer.nLowPass, 35);
    EXPECT_EQ(footer.nMains, 50);
    f.SetSwitches({true, false, 40});
    const PrintFilterInfo second = f.FooterFilters();
    EXPECT_EQ(second.nHighPass, 50);
    EXPECT_EQ(second.nMains, 0);
}

TEST(ReviewDisplayFilters, ComparedExaminationIsFilteredAlike)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    TestStore store;
    const ExamData first = store.AddExam(10000, {{1000, 2000, 1.0}}, 9);
    const ExamData second = store.AddExam(10000, {{4000, 2000, 1.0}}, 11);
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    ASSERT_EQ(w->CompareExamFiles(first, second, &store.patients, &store.exams), 1);
    w->SetLeadNumberData(0); // lead I of both
    const sig_single_lead* recorded2 = w->m_currSigGroup2.pLeads[0];
    ASSERT_NE(recorded2, nullptr);
    const std::vector<int16_t> before = Samples(recorded2);
    w->m_displayFilters->SetSwitches({true, false, 0});
    const sig_single_lead* shown2 = w->m_currSigGroup2.pLeads[0];
    ASSERT_NE(shown2, recorded2);
    EXPECT_EQ(w->m_displayFilters->Source(shown2), recorded2);
    // The baseline filter pulls the end of the second one's 2 s plateau down, as the first one's.
    EXPECT_LT(shown2->pSamples[2950], kCountsPerMv * 3 / 4);
    EXPECT_LT(w->m_currSigGroup.pLeads[0]->pSamples[1450], kCountsPerMv * 3 / 4);
    EXPECT_EQ(Samples(recorded2), before);
}
