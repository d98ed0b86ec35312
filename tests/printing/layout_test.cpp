// Signal pages: paging over the examination, lead groups, headers, footer
// and the failures of the PDF job.

#include "print_fixture.h"

#include "core/globals.h"
#include "platform/dialogs.h"
#include "printing/print_manager.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <QPrintDialog>
#include <QPrinter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// With LUMBRIX_PRINT_KEEP set, the written PDFs are copied there to be looked at.
void Keep(const std::filesystem::path& pdf, const std::string& name)
{
    if (const char* dir = std::getenv("LUMBRIX_PRINT_KEEP"))
        std::filesystem::copy_file(pdf, std::filesystem::path(dir) / (name + ".pdf"),
                                   std::filesystem::copy_options::overwrite_existing);
}

int Sine(int slot, int i) { return int(600 * std::sin(2 * M_PI * i / 500.0 * (1 + slot % 3))); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(SignalPages, PagingFollowsLeadGroupsAndTheExaminationLength)
{
    struct Case {
        const char* name;
        int landscape, leadNo, autoLeads, onePage, seconds, twoColumns, downII;
        uint8_t manual[12];
        int pages;
    } cases[] = {
        {"land12_one", 1, 12, 1, 1, 10, 0, 0, {}, 1},
        {"land12_two_strip", 1, 12, 1, 1, 10, 1, 1, {}, 1},
        {"land3_three_windows", 1, 3, 1, 3, 60, 0, 0, {}, 12},
        {"port6_two_windows", 0, 6, 1, 2, 60, 0, 0, {}, 4},
        {"port1_one", 0, 1, 1, 1, 10, 0, 0, {}, 12},
        {"manual_II_V5", 1, 3, 0, 3, 60, 0, 0, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 3},
        // Printing stops when less than a second would remain after the window.
        {"more_pages_than_signal", 1, 12, 1, 10, 20, 0, 0, {}, 2},
        {"shorter_than_a_page", 0, 12, 1, 5, 4, 0, 0, {}, 1},
    };
    RecordingSink sink;
    for (const Case& c : cases) {
        SyntheticExam ex(c.seconds, Sine);
        TempDir dir;
        PrintSignalParams p = TestParams(c.landscape == 1, c.leadNo);
        p.autoLeads = c.autoLeads;
        p.onePage = c.onePage;
        p.examLength = c.seconds * 1000;
        p.twoColumns = c.twoColumns;
        p.downIIchannel = c.downII;
        std::copy(std::begin(c.manual), std::end(c.manual), p.manualSet);
        CPrintManager pm;
        const auto pdf = dir / "p.pdf";
        ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, pdf.string(), nullptr, &ex.patient, ex.reader.get()),
                  1)
            << c.name;
        EXPECT_EQ(PdfPageCount(pdf), c.pages) << c.name;
        Keep(pdf, c.name);
    }
    EXPECT_TRUE(sink.messages.empty());
}

TEST(SignalPages, ThreeLeadsPerPageRepeatEachWindowForFourSheets)
{
    SyntheticExam ex(60, Sine);
    TempDir dir;
    PrintSignalParams p = TestParams(true, 3);
    p.onePage = 3;
    p.examLength = 60000;
    CPrintManager pm;
    ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, (dir / "a.pdf").string(), nullptr, &ex.patient,
                                ex.reader.get()),
              1);
    const std::string text = PdfText(dir / "a.pdf");
    // Four sheets per window share one page number; the third window is page 3.
    std::size_t count1 = 0, pos = 0;
    while ((pos = text.find("Page 1", pos)) != std::string::npos) {
        ++count1;
        ++pos;
    }
    EXPECT_EQ(count1, 4u);
    EXPECT_TRUE(Contains(text, "Page 3"));
    EXPECT_FALSE(Contains(text, "Page 4"));
    // The windows advance by 10.1 s: the position labels of the three windows.
    EXPECT_TRUE(Contains(text, "10:20:30"));
    EXPECT_TRUE(Contains(text, "10:20:40"));
    EXPECT_TRUE(Contains(text, "10:20:50"));
}

TEST(SignalPages, HeadersAndFooterKeepEveryCharacterWhateverTheLanguage)
{
    g_nLanguage = 0; // English: ISO 8859-1 would lose the Polish letters
    SyntheticExam ex(10, Sine);
    TempDir dir;
    PrintSignalParams p = TestParams(true, 12);
    p.onePage = 2;
    p.examLength = 30000;
    p.speed = 25;
    CPrintManager pm;
    ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, (dir / "h.pdf").string(), nullptr, &ex.patient,
                                ex.reader.get()),
              1);
    const std::string text = PdfText(dir / "h.pdf");
    EXPECT_TRUE(Contains(text, "Zażółć Gęślą-Jaźń")) << text;
    EXPECT_TRUE(Contains(text, "ECG examination"));
    EXPECT_TRUE(Contains(text, "2011.03.05"));
    EXPECT_TRUE(Contains(text, "10:20:30"));
    EXPECT_TRUE(Contains(text, "Date of birth:"));
    EXPECT_TRUE(Contains(text, "1960.04.12"));
    EXPECT_TRUE(Contains(text, "Time scale: 2.5 mm/s"));
    EXPECT_TRUE(Contains(text, "Amplitude: 10 mm/mV"));
    EXPECT_TRUE(Contains(text, "Filters:0.05/150/- Hz"));
    EXPECT_TRUE(Contains(text, "Lumbrix II ver:1.1.5"));
    EXPECT_TRUE(Contains(text, "Page 1"));
}

TEST(SignalPages, InvalidDatesAndAnExaminationWithoutSamplesStillMakeAPage)
{
    SyntheticExam ex(0);
    ex.exam.examDate = {1900, 13, 40};
    ex.exam.examTime = {99, 0, 0};
    ex.patient.bornDate = {1850, 2, 3};
    TempDir dir;
    PrintSignalParams p = TestParams(false, 12);
    p.examLength = -1;
    CPrintManager pm;
    ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, (dir / "e.pdf").string(), nullptr, &ex.patient,
                                ex.reader.get()),
              1);
    EXPECT_EQ(PdfPageCount(dir / "e.pdf"), 1);
    const std::string text = PdfText(dir / "e.pdf");
    EXPECT_TRUE(Contains(text, "Lumbrix II ver:1.1.5"));
    EXPECT_TRUE(Contains(text, "Date of birth:"));
    EXPECT_FALSE(Contains(text, "1850"));
    EXPECT_FALSE(Contains(text, "1900."));
    // No traces, so no lead names and no position label.
    EXPECT_FALSE(Contains(text, "aVR"));
}

TEST(SignalPages, PositionLabelFallsBackToSecondsBeforeNineteenHundredOne)
{
    ExamData exam;
    exam.examDate = {1900, 5, 5};
    QString s;
    CPrintManager::CreateSignalPosStr(12345, &exam, s);
    EXPECT_EQ(s, "12 s");
    exam.examDate = {2011, 3, 5};
    exam.examTime = {23, 59, 59};
    CPrintManager::CreateSignalPosStr(1800, &exam, s);
    EXPECT_EQ(s, "00:00:01");
    QString date = "kept";
    exam.examDate = {2011, 2, 30};
    CPrintManager::CreateTimeStr(0, &exam, date);
    EXPECT_EQ(date, "kept");
}

TEST(PdfJob, DestinationThatCannotBeCreatedGivesResultTwoAndNoFile)
{
    SyntheticExam ex(10, Sine);
    TempDir dir;
    std::ofstream(dir / "plain_file") << "x";
    std::vector<std::filesystem::path> bad = {dir / "missing" / "a.pdf", dir / "plain_file" / "a.pdf"};
    if (geteuid() != 0) {
        std::filesystem::create_directory(dir / "ro");
        std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        bad.push_back(dir / "ro" / "a.pdf");
    }
    for (const auto& path : bad) {
        RecordingSink sink;
        CPrintManager pm;
        PrintSignalParams p = TestParams(true);
        EXPECT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, path.string(), nullptr, &ex.patient, ex.reader.get()),
                  2)
            << path;
        ASSERT_EQ(sink.texts().size(), 1u);
        EXPECT_EQ(sink.texts()[0].rfind("Error: Cannot create destination pdf file!\n", 0), 0u) << sink.texts()[0];
        EXPECT_GT(pm.LastError().detail.size(), 1u) << "the reason is kept";
        EXPECT_EQ(sink.texts()[0], ErrorUtf8(pm.LastError()));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(pm.m_pdfDoc, nullptr);
    }
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    if (std::filesystem::exists(dir / "ro"))
        std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_all);
}

TEST(PdfJob, MissingLeadsAndSpecialValuesDoNotStopThePage)
{
    SyntheticExam ex(10, Sine);
    ex.leads.pLeads[3] = nullptr; // V2 missing
    ex.AddAnalysis();
    ex.record.globalMeas.nRR = 0;
    ex.record.globalMeas.nQTc = kMeasNotComputed;
    ex.record.globalMeas.spikeList = {{1500, 0, 0, 0, 0, 0}, {60000, 0, 0, 0, 0, 0}};
    ex.record.globalMeas.nSpikes = 2;
    TempDir dir;
    PrintSignalParams p = TestParams(true, 12);
    p.printReport = 1;
    p.twoColumns = 1;
    CPrintManager pm;
    ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, (dir / "m.pdf").string(), nullptr, &ex.patient,
                                ex.reader.get()),
              1);
    EXPECT_EQ(PdfPageCount(dir / "m.pdf"), 2);
    Keep(dir / "m.pdf", "missing_lead_report");
}

TEST(PrinterJob, PortraitReportIsTheLastPageOfTheSameJobLandscapeGetsASecondDialog)
{
    SyntheticExam ex(10, Sine);
    ex.AddAnalysis();
    TempDir dir;
    int dialogs = 0;
    const DialogRunner old = SetDialogRunner([&](QDialog& d) {
        auto* pd = dynamic_cast<QPrintDialog*>(&d);
        if (pd == nullptr)
            return int(QDialog::Rejected);
        ++dialogs;
        pd->printer()->setOutputFormat(QPrinter::PdfFormat);
        pd->printer()->setOutputFileName(QString::fromStdString((dir / ("job" + std::to_string(dialogs) + ".pdf")).string()));
        return int(QDialog::Accepted);
    });
    PrintSignalParams p = TestParams(false, 12);
    p.printReport = 1;
    CPrintManager pm;
    pm.printChoosePrinterAndPrint(1, &ex.record, &p, nullptr, nullptr, &ex.exam, &ex.patient, ex.reader.get());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(PdfPageCount(dir / "job1.pdf"), 2);
    EXPECT_TRUE(Contains(PdfText(dir / "job1.pdf"), "Analysis and interpretation result"));
    Keep(dir / "job1.pdf", "printer_portrait_report");

    p.landscape = 1;
    pm.printChoosePrinterAndPrint(1, &ex.record, &p, nullptr, nullptr, &ex.exam, &ex.patient, ex.reader.get());
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(PdfPageCount(dir / "job2.pdf"), 1);
    EXPECT_EQ(PdfPageCount(dir / "job3.pdf"), 1);
    EXPECT_TRUE(Contains(PdfText(dir / "job3.pdf"), "Analysis and interpretation result"));
    SetDialogRunner(old);
}

TEST(SignalPages, PageWindowIsHalvedOnlyForTwoColumnLandscapePages)
{
    struct Case {
        int landscape;
        const char* secondLabel;
    } cases[] = {{0, "10:20:37"}, {1, "10:20:35"}}; // 6900 ms portrait, 5050 ms two-column landscape
    for (const Case& c : cases) {
        SyntheticExam ex(30, Sine);
        TempDir dir;
        PrintSignalParams p = TestParams(c.landscape == 1, 12);
        p.twoColumns = 1;
        p.onePage = 2;
        p.examLength = 30000;
        CPrintManager pm;
        ASSERT_EQ(pm.PrintToPdfFile(1, &ex.record, &ex.exam, &p, (dir / "w.pdf").string(), nullptr, &ex.patient,
                                    ex.reader.get()),
                  1);
        EXPECT_EQ(PdfPageCount(dir / "w.pdf"), 2);
        EXPECT_TRUE(Contains(PdfText(dir / "w.pdf"), c.secondLabel)) << c.landscape;
    }
}
