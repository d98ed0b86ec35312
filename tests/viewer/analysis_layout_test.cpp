// The analysis windows at the smallest screen they must serve (1366 x 768)
// and a larger one, in every language: every global measurement row visible,
// no scroll bar hiding a column, the asterisk explained, both examinations of
// a comparison named, no caption cut.

#include "viewer_fixture.h"

#include "core/globals.h"
#include "formats/ecg_record.h"
#include "interface/exam_files.h"
#include "strings/string_table.h"
#include "support/label_fit.h"
#include "support/settings_sandbox.h"
#include "viewer/compare_form.h"
#include "viewer/diagnostic_form.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

ecg_scp_data MeasuredRecord()
{
    ecg_scp_data rec;
    for (int i = 0; i < 12; ++i) {
        measurement_field f(-i);
        std::fill(std::begin(f.values), std::end(f.values), int16_t(-1234));
        rec.leadMeas.fields.push_back(f);
    }
    rec.leadMeas.nLeads = 12;
    rec.globalMeas.nQrsTypes = 1;
    rec.globalMeas.nRR = 800;
    rec.globalMeas.nQTc = 425;
    rec.globalMeas.nQTr = 109;
    qrsMeasurement q;
    q.nPOn = 40;
    q.nPOff = 140;
    q.nPR = 160;
    q.nQRSOn = 160;
    q.nQRSOff = 250;
    q.nQT = 380;
    q.nPAxis = 45;
    q.nQRSAxis = 60;
    q.nTAxis = 30;
    rec.globalMeas.qrsList.push_back(q);
    return rec;
}

// Every row lies wholly inside the list's visible area.
void ExpectAllRowsVisible(QTreeWidget* list, const std::string& what)
{
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << what;
    const QRect view = list->viewport()->rect();
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QRect row = list->visualItemRect(list->topLevelItem(r));
        EXPECT_TRUE(view.contains(row)) << what << ": row " << r << " ("
                                        << list->topLevelItem(r)->text(0).toStdString() << ") hidden";
    }
    for (int c = 0; c < list->columnCount(); ++c)
        EXPECT_LE(list->header()->sectionViewportPosition(c) + list->columnWidth(c), view.width() + 1)
            << what << ": column " << c << " cut";
}

} // namespace

TEST(AnalysisLayout, DiagnosticWindowShowsEveryValueOnCommonScreens)
{
    SettingsSandbox settings;
    ExamFile examFile;
    examFile.Record() = MeasuredRecord();
    ExamData exam;
    exam.nExamLength = 10000;
    PatientData loose;
    loose.nPatientID = -1;
    for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (int lang : {kLangEnglish, kLangPolish, kLangFrench, kLangItalian}) {
            g_nLanguage = lang;
            SelectStringTable(lang);
            const std::string what = std::to_string(screen.width()) + " lang " + std::to_string(lang);
            DiagnosticForm f;
            ASSERT_EQ(f.FillDiagnosticTable1(screen.width(), false, nullptr, &loose, nullptr, &exam, &examFile), 1);
            f.FillDiagnosticTable2();
            f.FillDiagnosticTable3();
            f.FillDiagnosticTable4();
            // The window as the review window opens it, on a screen of that
            // size less a panel and the title bar.
            f.resize(f.width(), std::min(f.maximumHeight(), screen.height() - 70));
            f.show();
            QApplication::processEvents();
            EXPECT_LE(f.height(), screen.height() - 70) << what;
            EXPECT_LE(f.width(), screen.width()) << what;
            ASSERT_EQ(f.diagnosticView3->topLevelItemCount(), 7);
            ExpectAllRowsVisible(f.diagnosticView3, what + " global values");
            ExpectAllRowsVisible(f.listViewVector, what + " axes");
            EXPECT_FALSE(f.diagnosticView1->horizontalScrollBar()->isVisible()) << what << " lead table";
            ASSERT_NE(f.labelLegend, nullptr);
            EXPECT_TRUE(f.labelLegend->isVisible()) << what;
            EXPECT_TRUE(f.labelLegend->text().startsWith(QStringLiteral("* QRS"))) << what;
            EXPECT_TRUE(f.rect().contains(f.labelLegend->geometry())) << what;
            const QStringList cut = CutCaptions(f);
            EXPECT_TRUE(cut.isEmpty()) << what << ":\n" << cut.join('\n').toStdString();
        }
    }
    g_nLanguage = kLangEnglish;
    SelectStringTable(kLangEnglish);
}

TEST(AnalysisLayout, ComparisonNamesBothExaminations)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    TestStore store;
    const ExamData a = store.AddExam(10000, {}, 8);
    const ExamData b = store.AddExam(10000, {}, 9);
    CompareForm form(&store.exams, store.patient.nPatientID, a.nExamID);
    EXPECT_EQ(form.m_labelFirst->text(), "First examination:  2024.03.05  08:00:00");
    EXPECT_EQ(form.m_labelSecond->text(), "Second examination:  ");
    form.m_list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(form.m_labelSecond->text(), "Second examination:  " + form.m_list->topLevelItem(1)->text(1));
    EXPECT_EQ(form.m_nSecondExamID, b.nExamID);
}
