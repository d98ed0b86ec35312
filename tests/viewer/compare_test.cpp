#include "viewer_fixture.h"

#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "platform/settings.h"
#include "strings/string_table.h"
#include "support/label_fit.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "viewer/compare_form.h"
#include "viewer/review_window.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class CompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectStringTable(kLangEnglish);
        SaveUserSettings(kSetBackground, 0);
        // The overlay is checked pixel by pixel: traces drawn without smoothing.
        SaveSettingText(QStringLiteral("Settings"), QStringLiteral("smooth_traces"), QStringLiteral("0"));
    }
    SettingsSandbox settings;
    TestStore store;
};

void Tick(QTreeWidgetItem* row, bool on) { row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

} // namespace

TEST_F(CompareTest, DialogNeedsExactlyTwoTickedExaminations)
{
    const ExamData a = store.AddExam(10000, {}, 8);
    {
        CompareForm one(&store.exams, store.patient.nPatientID, a.nExamID);
        ASSERT_EQ(one.m_list->topLevelItemCount(), 1);
        EXPECT_FALSE(one.m_ok->isEnabled()); // a patient with one examination
    }
    const ExamData b = store.AddExam(10000, {}, 9);
    const ExamData c = store.AddExam(-1, {}, 10);
    // Another patient's examination is not listed.
    PatientData other;
    CopyArrayToBuff(other.szSurname, u"Other");
    store.patients.AddPatient(other);
    ExamData foreign;
    foreign.nPatientID = other.nPatientID;
    store.exams.CopyExam(foreign);

    CompareForm form(&store.exams, store.patient.nPatientID, b.nExamID);
    ASSERT_EQ(form.m_list->topLevelItemCount(), 3);
    QTreeWidgetItem* rows[3] = {form.m_list->topLevelItem(0), form.m_list->topLevelItem(1),
                                form.m_list->topLevelItem(2)};
    EXPECT_EQ(rows[0]->text(0), "1"); // row numbers, not identifiers
    EXPECT_EQ(rows[0]->text(1), "2024.03.05  08:00:00");
    EXPECT_EQ(rows[0]->text(2), "ok");
    EXPECT_EQ(rows[0]->text(3), QString::fromStdU16String(CreateTimeLenStr(10000)));
    EXPECT_EQ(rows[2]->text(3), " "); // negative length
    EXPECT_EQ(rows[1]->checkState(0), Qt::Checked); // the current one
    EXPECT_TRUE(rows[1]->isSelected());
    EXPECT_FALSE(form.m_ok->isEnabled());
    // Shown, the selected row's date reads on its background and no date is cut.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(CellTextShows(*form.m_list, rows[1], 1));
    EXPECT_GE(form.m_list->columnWidth(1), form.m_list->fontMetrics().horizontalAdvance(rows[0]->text(1)));
    form.hide();

    Tick(rows[0], true);
    EXPECT_TRUE(form.m_ok->isEnabled());
    EXPECT_EQ(form.m_nCurrExamID, b.nExamID);
    EXPECT_EQ(form.m_nSecondExamID, a.nExamID);
    Tick(rows[2], true); // a third row
    EXPECT_FALSE(form.m_ok->isEnabled());
    Tick(rows[0], false);
    EXPECT_TRUE(form.m_ok->isEnabled());
    EXPECT_EQ(form.m_nSecondExamID, c.nExamID);

    // Selecting a row makes it the first examination; the old current row is let go.
    form.m_list->setCurrentItem(rows[0]);
    EXPECT_EQ(form.m_nCurrExamID, a.nExamID);
    EXPECT_EQ(rows[1]->checkState(0), Qt::Unchecked);
    EXPECT_EQ(rows[0]->checkState(0), Qt::Checked);
    EXPECT_EQ(form.m_nCountChecked, 2); // a and c
    EXPECT_EQ(form.m_nSecondExamID, c.nExamID);

    // Current identifier 0: the first row takes the role.
    int32_t current = 0;
    QTreeWidgetItem* row = nullptr;
    CompareForm::UpdateExamList(form.m_list, row, &store.exams, store.patient.nPatientID, current);
    EXPECT_EQ(current, a.nExamID);
    // No examination at all: 0.
    current = 55;
    CompareForm::UpdateExamList(form.m_list, row, &store.exams, 12345, current);
    EXPECT_EQ(current, 0);
}

TEST_F(CompareTest, PairIsOverlaidBlackAndBlueAndNavigatesTogether)
{
    // The first examination has its marker at 2 s and 22 s, the second at 4 s and 24 s.
    const ExamData first = store.AddExam(30000, {{2000, 400, 1.0}, {22000, 400, 1.0}}, 9);
    const ExamData second = store.AddExam(30000, {{4000, 400, 1.0}, {24000, 400, 1.0}}, 11);
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    ASSERT_EQ(w->CompareExamFiles(first, second, &store.patients, &store.exams), 1);
    EXPECT_EQ(w->windowTitle(), "Examination comparison   Anna  Nowak");
    for (QAction* a : {w->m_actSave, w->m_actExamFirst, w->m_actPdf, w->m_actPrintSignal})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(w->m_pCurrExamData.nExamID, first.nExamID);
    EXPECT_EQ(w->m_pSecondExamData.nExamID, second.nExamID);

    w->SetLeadNumberData(0); // lead I of both
    const int base = RendererBaseline(w->m_nCurrYSize, 1, false, 0);
    auto check = [&](int pos, int blackMs, int blueMs) {
        const QImage img = w->grab().toImage();
        // The first examination is drawn 20 px higher, the second on the row itself.
        EXPECT_TRUE(HasPixelNear(img, TraceX(blackMs + 200, pos, 250), base - 20 - 40, 1, IsTracePixel)) << pos;
        EXPECT_TRUE(HasPixelNear(img, TraceX(blueMs + 200, pos, 250), base - 40, 1, IsBluePixel)) << pos;
        EXPECT_TRUE(HasPixelNear(img, TraceX(blackMs + 200, pos, 250), base, 1, IsBluePixel)) << pos;
        EXPECT_TRUE(HasPixelNear(img, TraceX(blueMs + 200, pos, 250), base - 20, 1, IsTracePixel)) << pos;
    };
    check(0, 2000, 4000);
    // Navigation acts on both from the same position.
    for (int i = 0; i < 20; ++i)
        w->buttonNext_Click();
    ASSERT_EQ(w->m_nCurrSigPos, 20000);
    ASSERT_NE(w->m_currSigGroup2.pLeads[0], nullptr);
    check(20000, 22000, 24000);
    w->buttonBegin_Click();
    check(0, 2000, 4000);

    // Closing ends the comparison; a single examination afterwards has no blue.
    w->ClearExaminationData();
    EXPECT_EQ(w->m_nComparison, 0);
    w->SetReviewMode(1);
    w->OpenExamFile(first, 1, nullptr, &store.patients, &store.exams);
    const QImage img = w->grab().toImage();
    int blue = 0;
    for (int x = 30; x < 1200; x += 3)
        blue += int(RowsIn(img, x, 90, w->m_nCurrYSize - 80, IsBluePixel).size());
    EXPECT_EQ(blue, 0);
    EXPECT_TRUE(HasPixelNear(img, TraceX(2200, 0, 250), base - 40, 1, IsTracePixel));
}

TEST_F(CompareTest, MissingPatientOrFileIsReported)
{
    const ExamData first = store.AddExam(10000, {}, 9);
    ExamData second = store.AddExam(10000, {}, 11);
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    {
        RecordingSink sink;
        ExamData orphan = second;
        orphan.nPatientID = 4321;
        EXPECT_EQ(w->CompareExamFiles(first, orphan, &store.patients, &store.exams), 0);
        EXPECT_EQ(sink.texts().back(), "Comparison imposible. (DB error 29483)");
    }
    {
        // An unreadable second file: reported, the comparison goes on without that signal.
        std::filesystem::remove(SetDBFileName(second.nPatientID, second.nExamID, store.dir.path(), kFileScp));
        RecordingSink sink;
        EXPECT_EQ(w->CompareExamFiles(first, second, &store.patients, &store.exams), 1);
        EXPECT_EQ(sink.texts(), std::vector<std::string>{"Unsupported file format"});
        EXPECT_EQ(w->m_pSecondExamData.nSamples, 0);
        EXPECT_EQ(w->ExamLength(), 10000);
        w->grab();
    }
}
