// SCP-ECG files of real devices and other programs, checked against
// independent decodes (BioSig's CSV exports, the producers' own CSV files).

#include "formats/scp_reader.h"
#include "support/shared_data.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct Loaded {
    sig_lead_group group;
    ecg_scp_data rec;
    ExamData exam;
    std::unique_ptr<CEcgScpData> reader;
    int result = 0;
    explicit Loaded(const std::filesystem::path& file)
    {
        group.CreateLeads(12, 100000);
        reader = std::make_unique<CEcgScpData>(&group);
        result = reader->ReadScpFile(file, &exam, &rec);
    }
    double uV(int slot, int i) const
    {
        return group.pLeads[std::size_t(slot)]->pSamples[i] * exam.nAmplitudeUnit / 1000.0;
    }
};

// Largest difference between our samples (µV) and CSV columns; columns gives
// the slot of each CSV column.
double MaxDiff(const Loaded& l, const std::vector<std::vector<double>>& rows, const std::vector<int>& slots,
               double scale, std::size_t limit = SIZE_MAX)
{
    double worst = 0;
    for (std::size_t r = 0; r < rows.size() && r < limit; ++r)
        for (std::size_t c = 0; c < slots.size(); ++c)
            worst = std::max(worst, std::fabs(l.uV(slots[c], int(r)) - rows[r][c] * scale));
    return worst;
}

} // namespace

TEST(FormatsScpRealFiles, ToolkitExampleEqualsBioSigAndCarriesItsMeasurements)
{
    REQUIRE_SHARED_DATA(dir);
    Loaded l(dir / "ecgtoolkit/Example.scp");
    ASSERT_EQ(l.result, 1) << l.reader->LastRead().error;
    EXPECT_EQ(l.group.nLeads, 12);
    EXPECT_EQ(l.exam.nSamples, 5000);
    EXPECT_EQ(l.exam.nSamplingRate, 500);
    EXPECT_EQ(l.exam.nAmplitudeUnit, 2500);
    EXPECT_EQ(l.exam.examDate, (ARBaseDate{2002, 11, 22}));
    EXPECT_EQ(l.reader->LastRead().nHuffmanTables, -1);
    EXPECT_EQ(l.reader->LastRead().nDiffMode, 2);
    const auto rows = ReadCsv(dir / "derived-biosig/Example.scp.biosig-2.5.0.csv");
    ASSERT_EQ(rows.size(), 5000u);
    // BioSig keeps the file order I, II, V1-V6, III, aVR, aVL, aVF: our slots.
    EXPECT_LE(MaxDiff(l, rows, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1.0), 1.0);
    EXPECT_STREQ(l.rec.szPatientID, "SBJ-123");
    EXPECT_EQ(l.rec.nSex, 1);
    EXPECT_STREQ(l.group.pLeads[9]->szName, "aVR");
    // Section 7, first block.
    ASSERT_GE(l.rec.globalMeas.qrsList.size(), 1u);
    const qrsMeasurement& q = l.rec.globalMeas.qrsList[0];
    EXPECT_EQ(q.nPOn, 286);
    EXPECT_EQ(q.nPOff, 388);
    EXPECT_EQ(q.nQRSOn, 434);
    EXPECT_EQ(q.nQRSOff, 554);
    EXPECT_EQ(q.nTOff, 854);
    EXPECT_EQ(q.nQT, 854 - 434);
    EXPECT_EQ(q.nPR, 434 - 286);
    EXPECT_EQ(q.nQRSAxis, -61);
    // Section 5: Huffman-coded reference beats, 1198 ms at 500 Hz.
    EXPECT_EQ(l.rec.nRefSamplesPerLead, 599);
    EXPECT_EQ(l.rec.nRefAVM, 2500);
    ASSERT_EQ(l.rec.pRefBeats, &l.reader->RefBeats().group);
    EXPECT_EQ(l.rec.pRefBeats->nLeads, 12);
}

TEST(FormatsScpRealFiles, ToolkitReferenceBeatsEqualTheXmlMedians)
{
    REQUIRE_SHARED_DATA(dir);
    Loaded l(dir / "ecgtoolkit/Example.scp");
    ASSERT_EQ(l.result, 1);
    // The HL7 file lists each lead's representative beat as "digits" text
    // after the rhythm digits; take the second <digits> run of lead I.
    const auto xmlBytes = ReadBytes(dir / "ecgtoolkit/Example.xml");
    const std::string xml(xmlBytes.begin(), xmlBytes.end());
    std::vector<std::vector<int>> runs;
    for (std::size_t p = xml.find("<digits>"); p != std::string::npos; p = xml.find("<digits>", p + 1)) {
        const std::size_t e = xml.find("</digits>", p);
        std::stringstream ss(xml.substr(p + 8, e - p - 8));
        std::vector<int> v;
        int x;
        while (ss >> x)
            v.push_back(x);
        runs.push_back(std::move(v));
    }
    std::vector<const std::vector<int>*> beats;
    for (const auto& r : runs)
        if (r.size() == 599)
            beats.push_back(&r);
    ASSERT_EQ(beats.size(), 12u);
    // The medians come in the same lead order as the rhythm: our slots.
    int worst = 0;
    for (int slot = 0; slot < 12; ++slot)
        for (int i = 0; i < 599; ++i)
            worst = std::max(worst, std::abs(l.reader->RefBeats().group.pLeads[std::size_t(slot)]->pSamples[i] - (*beats[std::size_t(slot)])[std::size_t(i)]));
    EXPECT_LE(worst, 1);
}

TEST(FormatsScpRealFiles, LeadsLongerThanTheGroupHoldsAreClipped)
{
    REQUIRE_SHARED_DATA(dir);
    sig_lead_group small;
    small.CreateLeads(12, 1000);
    CEcgScpData reader(&small);
    ExamData exam;
    ecg_scp_data rec;
    ASSERT_EQ(reader.ReadScpFile(dir / "ecgtoolkit/Example.scp", &exam, &rec), 1);
    EXPECT_EQ(exam.nSamples, 1000);
    Loaded full(dir / "ecgtoolkit/Example.scp");
    EXPECT_TRUE(std::equal(small.pLeads[5]->pSamples, small.pLeads[5]->pSamples + 1000, full.group.pLeads[5]->pSamples));
}

TEST(FormatsScpRealFiles, ContecUncodedLeadsEndWhereTheirStoredSamplesEnd)
{
    REQUIRE_SHARED_DATA(dir);
    Loaded l(dir / "ecg-contec/0000050.ECG.scp");
    ASSERT_EQ(l.result, 1) << l.reader->LastRead().error;
    // Section 3 says 37 855 samples, but its producer cut every lead at the
    // 65 534 bytes its 16-bit length field could say: 32 767 samples are stored.
    EXPECT_EQ(l.exam.nSamples, 32767);
    EXPECT_EQ(l.exam.nSamplingRate, 800);
    EXPECT_EQ(l.reader->LastRead().nHuffmanTables, 0);
    // The producer's CSV (from the device data) holds I, II, III, aVR, aVL,
    // aVF in counts of 5 µV; BioSig agrees as far as the file holds samples.
    const auto own = ReadCsv(dir / "ecg-contec/0000050.ECG.csv", false);
    ASSERT_EQ(own.size(), 37855u);
    EXPECT_LE(MaxDiff(l, own, {0, 1, 8, 9, 10, 11}, 5.0, 32767), 1.0);
    const auto bio = ReadCsv(dir / "derived-biosig/0000050.ECG.scp.biosig-2.5.0.csv");
    EXPECT_LE(MaxDiff(l, bio, {0, 1, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7}, 1.0, 32767), 1.0);
}

TEST(FormatsScpRealFiles, SingleLeadRecorderIsRefusedByTheRecordButDecodedForTools)
{
    REQUIRE_SHARED_DATA(dir);
    for (const char* name : {"pc80b/1.SCP", "easyecg/1.SCP"}) {
        SCOPED_TRACE(name);
        Loaded l(dir / name);
        // One lead of code 101: not a record of this program.
        EXPECT_EQ(l.result, 0);
        EXPECT_NE(l.reader->LastRead().error.find("lead code 101"), std::string::npos);
        const auto bytes = ReadBytes(dir / name);
        ScpDecodedSignal sig;
        ScpReadInfo info;
        ASSERT_TRUE(DecodeScpRhythm(bytes.data(), bytes.size(), sig, &info)) << info.error;
        ASSERT_EQ(sig.leads.size(), 1u);
        EXPECT_EQ(sig.leads[0].size(), 4500u);
        EXPECT_EQ(info.nHuffmanTables, 1);
        EXPECT_EQ(sig.nSampleInterval, 6666);
    }
    // Its "table" is one empty-prefix 16-bit code: the samples are stored
    // uncoded, low byte first (a smooth trace around the ADC midpoint 2048;
    // the repository's CSV matches neither byte order and is not used).
    const auto bytes = ReadBytes(dir / "pc80b/1.SCP");
    ScpDecodedSignal sig;
    ASSERT_TRUE(DecodeScpRhythm(bytes.data(), bytes.size(), sig));
    const std::vector<int16_t> first(sig.leads[0].begin(), sig.leads[0].begin() + 6);
    EXPECT_EQ(first, (std::vector<int16_t>{2038, 2041, 2046, 2052, 2055, 2057}));
    int jump = 0;
    for (std::size_t i = 1; i < sig.leads[0].size(); ++i)
        jump = std::max(jump, std::abs(sig.leads[0][i] - sig.leads[0][i - 1]));
    EXPECT_LT(jump, 1500);
}

TEST(FormatsScpRealFiles, WriterWithoutReferenceSectionsAndHealforceAreHandled)
{
    REQUIRE_SHARED_DATA(dir);
    {
        Loaded l(dir / "swifteen-scp-writer/test.scp");
        ASSERT_EQ(l.result, 1) << l.reader->LastRead().error;
        EXPECT_EQ(l.exam.nSamples, 5000);
        EXPECT_EQ(l.exam.nAmplitudeUnit, 0); // as the file says; tools warn about it
        ASSERT_EQ(l.rec.diagnosis.nStatements, 1);
        EXPECT_EQ(l.rec.diagnosis.statements[0].Text(), "test texx\xBB");
        ASSERT_EQ(l.rec.globalMeas.qrsList.size(), 1u);
        EXPECT_EQ(l.rec.globalMeas.qrsList[0].nTOff, 638);
        EXPECT_FALSE(l.reader->LastRead().bRefBeatAdded);
        // Its name fields run past their length without a terminator into
        // stray bytes: the readable start is kept, the record says the rest
        // could not be read.
        EXPECT_STREQ(l.rec.szLastName, "src.LastNam");
        EXPECT_STREQ(l.rec.szFirstName, "src.FirstNam");
        EXPECT_STREQ(l.rec.szPatientID, "src.PatientI");
        EXPECT_TRUE(l.rec.bUnreadableText);
    }
    {
        Loaded example(dir / "ecgtoolkit/Example.scp");
        EXPECT_FALSE(example.rec.bUnreadableText);
    }
    {
        Loaded l(dir / "healforce/62.SCP");
        EXPECT_EQ(l.result, 0);
        EXPECT_FALSE(l.reader->LastRead().error.empty());
    }
}
