// The three conversions on hand-made engine outputs: which lines become
// statements, how vector words become record fields, how the beats are laid
// out.

#include "analysis/analysis_driver.h"
#include "analysis/analysis_results.h"
#include "engine/measurement_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class AnalysisResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(driver.AllocAnalysisMem(), 0);
        std::memset(driver.TextResult(), 0, hes::kTextResultBytes);
    }
    void Line(int i, const char* bytes, std::size_t n)
    {
        std::memcpy(driver.TextResult() + std::size_t(i) * hes::kTextLineBytes, bytes, n);
    }
    AnalysisDriver driver;
    ecg_scp_data rec;
    EcgHesFile hes;
};

} // namespace

TEST_F(AnalysisResultsTest, OnlyStatementLinesWithTextBecomeStatements)
{
    Line(0, "R Sinus rhythm\0SR", 18);
    Line(1, "R --- no rhythm", 16);    // counts as empty
    Line(2, "X Not a statement", 18);  // kind outside the statement kinds
    Line(3, "B ", 2);                  // no text
    Line(4, "T Prolonged QT", 15);
    Line(5, "z lower-case kind", 18);
    // A line filled to its end without a terminator is cut at the line.
    std::vector<char> full(hes::kTextLineBytes, 'A');
    full[0] = 'Z';
    full[1] = ' ';
    Line(6, full.data(), full.size());
    Line(7, "H Left ventricular hypertrophy", 31);

    ASSERT_EQ(SetAnalysisText(driver.TextResult(), &rec), 1);
    ASSERT_EQ(rec.diagnosis.nStatements, 4);
    ASSERT_EQ(rec.diagnosis.statements.size(), 4u);
    EXPECT_EQ(rec.diagnosis.statements[0].Text(), "Sinus rhythm");
    EXPECT_EQ(rec.diagnosis.statements[1].Text(), "Prolonged QT");
    EXPECT_EQ(rec.diagnosis.statements[2].Text(), std::string(hes::kTextLineBytes - 2, 'A'));
    EXPECT_EQ(rec.diagnosis.statements[3].Text(), "Left ventricular hypertrophy");
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rec.diagnosis.statements[i].nSeqNo, i);
        EXPECT_GE(rec.diagnosis.statements[i].pText.size(), rec.diagnosis.statements[i].nTextLen + 1u);
    }
    EXPECT_EQ(AnalysisStatementAcronym(driver.TextResult(), 0), "SR");
    EXPECT_EQ(AnalysisStatementAcronym(driver.TextResult(), 4), "");
    EXPECT_NE(rec.diagnosis.nYear, 0);
}

TEST_F(AnalysisResultsTest, VectorWordsBecomeGlobalAndLeadValues)
{
    namespace vec = hes::vec;
    int16_t* v = driver.Out.pMeasVector;  // what a run delivers
    std::fill(v, v + hes::kMeasWords, hes::kNotComputed);
    std::fill(v + 30, v + 50, int16_t{0});
    // Blocks at made-up places: the driver must follow the directory.
    const int at1 = 60, at3 = 200, at5 = 300, at11 = 500, at14 = 600, at15 = 700, at16 = 900, at20 = 1000;
    v[29 + 1] = at1;
    v[29 + 3] = at3;
    v[29 + 5] = at5;
    v[29 + 11] = at11;
    v[29 + 14] = at14;
    v[29 + 15] = at15;
    v[29 + 16] = at16;
    v[29 + 20] = at20 + 400;  // beyond the vector's end for most of its words
    v[at1 + vec::kGlRR] = 800;
    v[at1 + vec::kGlQTc] = 420;
    v[at1 + vec::kGlQTr] = 98;
    v[at1 + vec::kGlVentRate] = 75;
    const int16_t fid[] = {40, 90, 110, 160, 320};
    for (int k = 0; k < 5; ++k)
        v[at3 + k] = fid[k];
    v[at3 + vec::kFiPDur] = 100;
    v[at3 + vec::kFiPR] = 140;
    v[at3 + vec::kFiQT] = 420;
    v[at3 + vec::kFiQrsDur] = 100;
    v[at14 + vec::kAxP] = 270;
    v[at14 + vec::kAxQrs] = 29999;
    v[at14 + vec::kAxT] = 181;
    for (int l = 0; l < 12; ++l) {
        v[at5 + vec::kQrQDur + l] = int16_t(10 + l);
        v[at5 + vec::kQrRAmp + l] = int16_t(1000 + l);
        v[at5 + vec::kQrSAmp + l] = l == 3 ? hes::kNotPresent : int16_t(-200 - l);
        v[at5 + vec::kQrIntegral + l] = int16_t(50 + l);
        v[at11 + vec::kStJ80 + l] = int16_t(-30 + l);
        v[at15 + vec::kTPlus + l] = int16_t(300 + l);
        v[at15 + vec::kTIntegral + l] = hes::kRejected;
        v[at16 + vec::kPPlus + l] = int16_t(100 + l);
        v[at16 + vec::kPIntegral + l] = int16_t(7 + l);
    }

    ASSERT_EQ(SetMeasurementTable(driver.MeasurementVector(), &hes, &rec), 1);
    EXPECT_EQ(hes.sections[2].nID, 3);
    EXPECT_EQ(hes.sections[2].pMeas, v + at3);
    EXPECT_EQ(hes.sections[1].pMeas, nullptr);  // block 2 not in the directory

    const section7& g = rec.globalMeas;
    EXPECT_EQ(g.nRR, 800);
    EXPECT_EQ(g.nPP, 0);
    EXPECT_EQ(g.nQTc, 420);
    EXPECT_EQ(g.nQTr, 120); // from QT 420 and RR 800, as every output shows it; the engine's word is not read
    EXPECT_EQ(g.nVentRate, 75);
    ASSERT_EQ(g.nQrsTypes, 1);
    ASSERT_EQ(g.qrsList.size(), 1u);
    const qrsMeasurement& q = g.qrsList[0];
    EXPECT_EQ(q.nPOn, 80);
    EXPECT_EQ(q.nPOff, 180);
    EXPECT_EQ(q.nQRSOn, 220);
    EXPECT_EQ(q.nQRSOff, 320);
    EXPECT_EQ(q.nTOff, 640);
    EXPECT_EQ(q.nPDur, 100);
    EXPECT_EQ(q.nPR, 140);
    EXPECT_EQ(q.nQT, 420);
    EXPECT_EQ(q.nQRSDur, 100);
    EXPECT_EQ(q.nPAxis, -90);
    EXPECT_EQ(q.nQRSAxis, 29999);
    EXPECT_EQ(q.nTAxis, -179);

    ASSERT_EQ(rec.leadMeas.nLeads, 12);
    ASSERT_EQ(rec.leadMeas.fields.size(), 12u);
    const measurement_field& aVR = rec.leadMeas.fields[3];
    EXPECT_EQ(aVR.nLeadID, 62);
    EXPECT_STREQ(aVR.szName, "aVR");
    EXPECT_EQ(aVR.nMeasLen, 106);
    EXPECT_EQ(aVR.values[4], 13);
    EXPECT_EQ(aVR.values[10], 1003);
    EXPECT_EQ(aVR.values[11], 19999);  // not measured stays not measured, never 0
    EXPECT_EQ(aVR.values[28], -27);
    EXPECT_EQ(aVR.values[17], 303);
    EXPECT_EQ(aVR.values[18], 19999);  // 29999
    EXPECT_EQ(aVR.values[50], 53);
    EXPECT_EQ(aVR.values[51], 19999);  // 29998
    EXPECT_EQ(aVR.values[15], 103);
    EXPECT_EQ(aVR.values[52], 10);
    EXPECT_EQ(aVR.values[0], 19999);   // the lead table block lies past the end
    EXPECT_EQ(rec.leadMeas.fields[11].nLeadID, 8);
    EXPECT_EQ(rec.leadMeas.fields[6].nLeadID, 3);
}

TEST_F(AnalysisResultsTest, BeatsAreDeinterleavedIntoTheirSlots)
{
    std::vector<unsigned char> rep(hes::kRepCycleBytes, 0);
    auto put16 = [&](std::size_t at, int value) {
        rep[at] = uint8_t(value & 0xFF);
        rep[at + 1] = uint8_t((value >> 8) & 0xFF);
    };
    put16(hes::kRepInfoAvmAt, 1000);
    put16(hes::kRepInfoIntervalAt, 2000);
    put16(hes::kRepInfoSamplesAt, 500);
    // Display order, and one code the program does not know (it goes to slot 0).
    const uint8_t codes[12] = {1, 2, 61, 62, 63, 64, 3, 4, 5, 6, 7, 99};
    std::memcpy(&rep[hes::kRepInfoLeadCodesAt], codes, 12);
    for (int f = 0; f < 500; ++f)
        for (int j = 0; j < 12; ++j)
            put16(hes::kRepSamplesAt + (std::size_t(f) * 12 + std::size_t(j)) * 2, j * 1000 + f);
    reference_beats beats;
    REPINFO info;
    ASSERT_EQ(SetRepresentativeData(rep.data(), &hes, &rec, beats, &info), 1);
    EXPECT_EQ(rec.pRefBeats, &beats.group);
    EXPECT_EQ(rec.nRefAVM, 1000);
    EXPECT_EQ(rec.nRefSampleTime, 2000);
    EXPECT_EQ(rec.nRefSampleRate, 500);
    EXPECT_EQ(rec.nRefSamplesPerLead, 500);
    EXPECT_EQ(info.LeadCode(2), 61);
    EXPECT_EQ(beats.group.nLeads, 12);
    for (int j = 0; j < 500; j += 50)
        EXPECT_EQ(hes.pRefBeats[std::size_t(2 * 500 + j)], 2000 + j);

    const sig_single_lead* iii = beats.group.pLeads[8];
    ASSERT_NE(iii, nullptr);
    EXPECT_EQ(iii->nLeadID, 61);
    EXPECT_STREQ(iii->szName, "III");
    EXPECT_EQ(iii->nLen, 500);
    EXPECT_EQ(iii->pSamples[0], 2000);
    EXPECT_EQ(iii->pSamples[499], 2499);
    const sig_single_lead* v5 = beats.group.pLeads[6];
    EXPECT_EQ(v5->pSamples[10], 10 * 1000 + 10);
    // The unknown code took slot 0 last.
    EXPECT_EQ(beats.group.pLeads[0]->nLeadID, 99);
    EXPECT_EQ(beats.group.pLeads[0]->pSamples[3], 11003);
}
