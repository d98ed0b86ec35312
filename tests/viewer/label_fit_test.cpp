// The review window, the review side's small windows and the print and PDF
// dialogs in every language: no caption is cut.

#include "core/globals.h"
#include "database/exam_db.h"
#include "formats/ecg_record.h"
#include "printing/pdf_forms.h"
#include "printing/print_configure.h"
#include "strings/string_table.h"
#include "support/label_fit.h"
#include "support/settings_sandbox.h"
#include "viewer/review_window.h"
#include "viewer_fixture.h"
#include "viewer/analysis_time_form.h"
#include "viewer/compare_form.h"
#include "viewer/filter_form.h"
#include "viewer/sanvira_form.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct ViewerLabelFitTest : ::testing::TestWithParam<int> {
    LanguageScope language{GetParam()};
    SettingsSandbox settings;
};

} // namespace

TEST_P(ViewerLabelFitTest, SmallWindowsAndPrintDialogs)
{
    CExamDataBase exams;
    PrintSignalParams params;
    ecg_scp_data record;
    ExamData exam;
    PatientData patient;
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> windows[] = {
        {"analysis start", [] { return std::make_unique<AnalysisTime>(); }},
        {"comparison", [&] { return std::make_unique<CompareForm>(&exams, 1, 1); }},
        {"display filters", [] { return std::make_unique<FilterForm>(); }},
        {"hospital interface", [] { return std::make_unique<SanviraForm>(QStringLiteral("/opt/lumbrix"), kHospitalSanvira); }},
        {"print configuration", [&] { return std::make_unique<PrintConfigure>(nullptr, &params, false, kPrintConfMain); }},
        {"PDF contents", [&] { return std::make_unique<PdfInfoForm>(&params, &record); }},
        {"PDF file name", [&] { return std::make_unique<PdfFileName>(&record, &patient, &exam); }},
    };
    for (const auto& [name, make] : windows) {
        std::unique_ptr<QWidget> w = make();
        w->show();
        QApplication::processEvents();
        const QStringList cut = CutCaptions(*w);
        EXPECT_TRUE(cut.isEmpty()) << name << " in language " << GetParam() << ":\n" << cut.join('\n').toStdString();
    }
}

TEST_P(ViewerLabelFitTest, ReviewWindowOnCommonScreens)
{
    TestStore store;
    const ExamData exam = store.AddExam(10000, {{1000, 2000, 1.0}});
    for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080)}) {
        auto w = MakeReviewWindow(screen.width(), screen.height());
        w->SetReviewMode(1);
        w->SetFormStrings();
        w->SetTopPanel(1);
        ASSERT_EQ(w->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
        QApplication::processEvents();
        const QStringList cut = CutCaptions(*w);
        EXPECT_TRUE(cut.isEmpty()) << screen.width() << " in language " << GetParam() << ":\n"
                                   << cut.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, ViewerLabelFitTest,
                         ::testing::Values(kLangEnglish, kLangPolish, kLangFrench, kLangItalian));
