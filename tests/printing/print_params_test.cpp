// The two stored print sets: what reading accepts, where it stops, and what
// saving writes.

#include "formats/ecg_record.h"
#include "printing/print_params.h"
#include "support/settings_sandbox.h"

#include <gtest/gtest.h>

namespace {

void Put(const SettingsSandbox& box, const QString& key, const QString& value)
{
    QSettings s = box.raw();
    s.setValue(key, value);
    s.sync();
}

} // namespace

TEST(PrintParams, AbsentSetOrSpeedCountsAsNoSet)
{
    SettingsSandbox box;
    PrintSignalParams p;
    p.amplitude = 10;
    EXPECT_EQ(ReadPrintParams(p, kPrintConfMain), 0);
    Put(box, "Printing/amplitude", "20");
    EXPECT_EQ(ReadPrintParams(p, kPrintConfMain), 0);
    EXPECT_EQ(p.amplitude, 10);
    // Only the main set exists: the second one is absent.
    Put(box, "Printing/speed", "500");
    EXPECT_EQ(ReadPrintParams(p, kPrintConfMain), 1);
    EXPECT_EQ(p.speed, 500);
    EXPECT_EQ(p.amplitude, 20);
    PrintSignalParams second;
    EXPECT_EQ(ReadPrintParams(second, kPrintConfSecond), 0);
}

TEST(PrintParams, SavedSetReadsBackAndTheTwoSetsStayApart)
{
    SettingsSandbox box;
    PrintSignalParams p;
    p.speed = 25;
    p.amplitude = 40;
    p.leadNo = 6;
    p.onePage = 1500;
    p.startTime = -1;
    p.timeSpan = 7;
    p.landscape = 1;
    p.gridThickness = 35;
    p.downIIchannel = 1;
    p.twoColumns = 1;
    p.anaWithSignal = 0;
    p.autoLeads = 0;
    p.printReport = 1;
    p.printAnaInterpret = 0;
    const uint8_t set[12] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    std::copy(std::begin(set), std::end(set), p.manualSet);
    SavePrintParams(p, kPrintConfSecond);
    EXPECT_EQ(box.raw().value("Printing2/manualSet").toString(), "010000000010");
    EXPECT_EQ(box.raw().value("Printing2/2columns").toString(), "1");
    EXPECT_FALSE(box.raw().contains("Printing/speed"));
    // The PDF grid values belong to the PDF form and to the main set only.
    EXPECT_FALSE(box.raw().contains("Printing2/mm_grid_pdf"));

    PrintSignalParams back;
    ASSERT_EQ(ReadPrintParams(back, kPrintConfSecond), 1);
    EXPECT_EQ(back.speed, 25);
    EXPECT_EQ(back.amplitude, 40);
    EXPECT_EQ(back.leadNo, 6);
    EXPECT_EQ(back.onePage, 1500);
    EXPECT_EQ(back.startTime, -1);
    EXPECT_EQ(back.timeSpan, 7);
    EXPECT_EQ(back.landscape, 1);
    EXPECT_EQ(back.gridThickness, 35);
    EXPECT_EQ(back.downIIchannel, 1);
    EXPECT_EQ(back.twoColumns, 1);
    EXPECT_EQ(back.anaWithSignal, 0);
    EXPECT_EQ(back.autoLeads, 0);
    EXPECT_EQ(back.printReport, 1);
    EXPECT_EQ(back.printAnaInterpret, 0);
    EXPECT_TRUE(std::equal(std::begin(set), std::end(set), back.manualSet));

    p.mmGridPdf = 2;
    p.pdfGridLines = 1;
    SavePdfGridParams(p);
    EXPECT_EQ(box.raw().value("Printing/mm_grid_pdf").toString(), "2");
    EXPECT_EQ(box.raw().value("Printing/pdf_grid_lines").toString(), "1");
}

TEST(PrintParams, OutOfRangeValuesAreSkippedAndANonNumberStopsReading)
{
    SettingsSandbox box;
    Put(box, "Printing/speed", "250");
    Put(box, "Printing/amplitude", "0");       // must be > 0: kept
    Put(box, "Printing/canalNo", "-3");        // kept
    Put(box, "Printing/2columns", "-1");       // must be >= 0: kept
    Put(box, "Printing/timeSpan", "0");        // must be > 0: kept
    Put(box, "Printing/onePage", "4");
    Put(box, "Printing/landscape", "abc");     // stops here
    Put(box, "Printing/printReport", "1");
    Put(box, "Printing/gridThickness", "50");
    PrintSignalParams p;
    p.amplitude = 10;
    p.leadNo = 3;
    p.twoColumns = 1;
    p.timeSpan = 9;
    p.landscape = 0;
    EXPECT_EQ(ReadPrintParams(p, kPrintConfMain), 1);
    EXPECT_EQ(p.speed, 250);
    EXPECT_EQ(p.amplitude, 10);
    EXPECT_EQ(p.leadNo, 3);
    EXPECT_EQ(p.twoColumns, 1);
    EXPECT_EQ(p.timeSpan, 9);
    EXPECT_EQ(p.onePage, 4);
    EXPECT_EQ(p.landscape, 0);
    EXPECT_EQ(p.printReport, 0);
    EXPECT_EQ(p.gridThickness, 10);
}

TEST(PrintParams, InterpretationIsReadOnlyWithTheReportAndShortLeadSetsKeepTheRest)
{
    SettingsSandbox box;
    Put(box, "Printing/speed", "250");
    Put(box, "Printing/printReport", "0");
    Put(box, "Printing/printAnaInterpret", "1");
    Put(box, "Printing/manualSet", "0x1");
    PrintSignalParams p;
    p.printAnaInterpret = 1;
    std::fill(std::begin(p.manualSet), std::end(p.manualSet), uint8_t(1));
    p.manualSet[0] = 1;
    ASSERT_EQ(ReadPrintParams(p, kPrintConfMain), 1);
    EXPECT_EQ(p.printAnaInterpret, 0);
    EXPECT_EQ(p.manualSet[0], 0);
    EXPECT_EQ(p.manualSet[1], 1); // any character but "0" selects
    EXPECT_EQ(p.manualSet[2], 1);
    EXPECT_EQ(p.manualSet[11], 1); // beyond the stored text: unchanged
}

TEST(PrintParams, PrintGroupComesFromTheAutomaticOrManualSelection)
{
    sig_lead_group record;
    record.CreateLeads(kRecordLeads, 10);
    sig_lead_group group;
    PrintSignalParams p;
    p.autoLeads = 1;
    p.leadNo = 3;
    ASSERT_TRUE(PreparePrintGroup(p, &group, &record));
    EXPECT_EQ(group.nLeads, 3);
    EXPECT_EQ(group.pLeads[2]->nLeadID, 61); // I, II, III
    p.autoLeads = 0;
    p.manualSet[1] = 1;  // II
    p.manualSet[10] = 1; // V5
    ASSERT_TRUE(PreparePrintGroup(p, &group, &record));
    EXPECT_EQ(group.nLeads, 2);
    EXPECT_EQ(group.pLeads[0]->nLeadID, 2);
    EXPECT_EQ(group.pLeads[1]->nLeadID, 7);
    PrintSignalParams none;
    none.autoLeads = 0;
    EXPECT_FALSE(PreparePrintGroup(none, &group, &record));
    EXPECT_EQ(group.nLeads, 2);
}
