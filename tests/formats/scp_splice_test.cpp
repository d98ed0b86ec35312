// Saving an analysis into a recorded SCP-ECG file: every section outside the
// analysis stays byte for byte, the rhythm decodes to the same samples (ours
// and BioSig's), the analysis reads back, and section 5 is kept where the
// rhythm depends on it.

#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/scp_reader.h"
#include "formats/scp_sections.h"
#include "formats/scp_splice.h"
#include "support/scp_compare.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kBeatSamples = 500;

// An analysis as the driver leaves it: measurements, statements, 12 beats.
struct Analysis {
    ecg_scp_data rec;
    sig_lead_group beats;

    explicit Analysis(int beatSamples = kBeatSamples)
    {
        beats.CreateLeads(kRecordLeads, kRefBeatCapacity);
        for (int k = 0; k < kRecordLeads; ++k) {
            sig_single_lead* l = beats.pLeads[std::size_t(k)];
            l->nLen = beatSamples;
            for (int i = 0; i < beatSamples; ++i)
                l->pSamples[i] = int16_t(std::lround((k + 1) * 60 * std::sin(i * 0.05)));
        }
        rec.nRefAVM = 1000;
        rec.nRefSampleTime = 2000;
        rec.nRefSamplesPerLead = beatSamples;
        rec.globalMeas.nVentRate = 71;
        rec.globalMeas.nRR = 845;
        qrsMeasurement q;
        q.nPOn = 100;
        q.nQRSOn = 250;
        q.nQRSOff = 340;
        q.nTOff = 700;
        rec.globalMeas.qrsList = {q};
        rec.globalMeas.nQrsTypes = 1;
        rec.diagnosis.nYear = 2026;
        rec.diagnosis.nMonth = 12;
        rec.diagnosis.nDay = 21;
        for (const char* text : {"Sinus rhythm", "Normal ECG"}) {
            statement_field s(64);
            s.nSeqNo = uint8_t(rec.diagnosis.statements.size() + 1);
            s.SetText(text);
            rec.diagnosis.statements.push_back(std::move(s));
        }
        rec.diagnosis.nStatements = 2;
        for (int k = 0; k < kRecordLeads; ++k) {
            measurement_field f(int(kSlotLeadCode[std::size_t(k)]));
            f.nMeasLen = 62;
            for (int v = 0; v < kMeasValues; ++v)
                f.values[v] = int16_t(v < 31 ? 10 * k + v : 29999);
            rec.leadMeas.fields.push_back(f);
        }
        rec.leadMeas.nLeads = kRecordLeads;
    }
};

struct Read {
    sig_lead_group group;
    CEcgScpData reader{&group};
    ExamData exam;
    ecg_scp_data rec;
    int ok = 0;
    explicit Read(const std::vector<uint8_t>& f)
    {
        group.CreateLeads(kRecordLeads, kDecodeBufferSamples);
        ok = reader.ReadScpBuffer(f.data(), f.size(), &exam, &rec);
    }
};

// BioSig's decode, or empty when save2gdf is missing or refuses the file.
std::vector<std::vector<double>> BioSig(const TempDir& tmp, const std::vector<uint8_t>& f, const std::string& name)
{
    WriteBytes(tmp / (name + ".scp"), f);
    const std::string cmd = "cd '" + tmp.path().string() + "' && save2gdf -CSV " + name + ".scp " + name +
                            ".csv >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return ReadCsv(tmp / (name + ".csv"));
}

bool HaveBioSig() { return std::system("command -v save2gdf >/dev/null 2>&1") == 0; }

} // namespace

TEST(FormatsScpSplice, PublicRecordingsKeepEverySectionAndSampleOutsideTheAnalysis)
{
    REQUIRE_SHARED_DATA(dir);
    TempDir tmp;
    const Analysis ana;
    int tested = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        for (auto& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!e.is_regular_file() || ext != ".scp")
            continue;
        const std::vector<uint8_t> original = ReadBytes(e.path());
        const Read before(original);
        if (before.ok != 1)
            continue; // refused by the reader: nothing to save into
        SCOPED_TRACE(e.path().string());
        ++tested;
        ScpSpliceResult r;
        ASSERT_TRUE(SpliceScpAnalysis(original.data(), original.size(), ana.rec, ana.beats, r)) << r.error;
        EXPECT_EQ(SectionsOutsideAnalysis(r.bytes), SectionsOutsideAnalysis(original));

        const Read after(r.bytes);
        ASSERT_EQ(after.ok, 1);
        EXPECT_TRUE(after.reader.LastRead().bRecordCrcOk);
        for (int k = 0; k <= scp::kMaxSectionId && k < kScpSectionBufs; ++k)
            if (after.reader.Section(k).bPresent) {
                EXPECT_TRUE(after.reader.Section(k).bCrcOk) << "section " << k;
            }
        ASSERT_EQ(after.exam.nSamples, before.exam.nSamples);
        for (int k = 0; k < kRecordLeads; ++k) {
            const sig_single_lead* a = before.group.pLeads[std::size_t(k)];
            const sig_single_lead* b = after.group.pLeads[std::size_t(k)];
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a != nullptr) {
                EXPECT_TRUE(std::equal(a->pSamples, a->pSamples + before.exam.nSamples, b->pSamples)) << "lead " << k;
            }
        }
        ASSERT_EQ(after.rec.diagnosis.nStatements, 2);
        EXPECT_EQ(after.rec.diagnosis.statements[0].Text(), "Sinus rhythm");
        EXPECT_EQ(after.rec.leadMeas.nLeads, kRecordLeads);
        EXPECT_EQ(after.rec.globalMeas.nVentRate, 71);

        // A second save replaces the first analysis instead of adding to it.
        ScpSpliceResult again;
        ASSERT_TRUE(SpliceScpAnalysis(r.bytes.data(), r.bytes.size(), ana.rec, ana.beats, again)) << again.error;
        EXPECT_EQ(again.bytes, r.bytes);

        if (HaveBioSig()) {
            const auto theirs = BioSig(tmp, original, "before");
            if (!theirs.empty()) {
                const auto now = BioSig(tmp, r.bytes, "after");
                // Rows beyond what section 6 holds are BioSig reading past a
                // lead (the Contec file's 16-bit length overflow); they are
                // not samples of the recording.
                const std::size_t rows = std::min<std::size_t>(theirs.size(), std::size_t(before.exam.nSamples));
                ASSERT_GE(now.size(), rows);
                EXPECT_TRUE(std::equal(theirs.begin(), theirs.begin() + std::ptrdiff_t(rows), now.begin()));
            }
        }
    }
    EXPECT_GE(tested, 3); // Example, Contec, swifteen
}

TEST(FormatsScpSplice, ReferenceBeatsGoInOnlyWhereTheRhythmDoesNotNeedTheRecordingsOwn)
{
    const Analysis ana;
    const std::vector<uint8_t> codes = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::vector<uint8_t>> rhythm, recorded;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        std::vector<int32_t> x(1000), b(300);
        for (int i = 0; i < 1000; ++i)
            x[std::size_t(i)] = int32_t((i * 7 + int(k) * 13) % 200 - 100);
        for (int i = 0; i < 300; ++i)
            b[std::size_t(i)] = int32_t(k) * 3 + i % 17;
        rhythm.push_back(Raw16(x));
        recorded.push_back(Raw16(b));
    }
    auto section4 = [](int lengthMs) {
        std::vector<uint8_t> s;
        ScpBuilder::Put16(s, lengthMs);
        ScpBuilder::Put16(s, 150);
        ScpBuilder::Put16(s, 0);
        return s;
    };
    struct Case {
        const char* what;
        uint8_t flags;
        int bimodal;
        int section4Ms; // 0: no section 4
        bool replaced;
        int beatSamples; // what section 5 holds afterwards
    };
    const Case cases[] = {
        {"plain rhythm, no section 4", 4, 0, 0, true, kBeatSamples},
        {"section 4 of the same length", 4, 0, 1000, true, kBeatSamples},
        {"section 4 of shorter beats: ours are cut", 4, 0, 600, true, 300},
        {"section 4 of longer beats", 4, 0, 1200, false, 300},
        {"reference beat subtracted", 5, 0, 600, false, 300},
        {"bimodal compression", 4, 1, 600, false, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScpBuilder b;
        b.bodies[3] = Section3(codes, 1000, c.flags);
        if (c.section4Ms > 0)
            b.bodies[4] = section4(c.section4Ms);
        b.bodies[5] = SignalSection(1000, 2000, 0, 0, recorded);
        b.bodies[6] = SignalSection(1000, 2000, 0, c.bimodal, rhythm);
        b.bodies[21] = {1, 2, 3, 4}; // a maker's own section travels along
        const std::vector<uint8_t> original = b.Build();
        ScpSpliceResult r;
        ASSERT_TRUE(SpliceScpAnalysis(original.data(), original.size(), ana.rec, ana.beats, r)) << r.error;
        EXPECT_EQ(r.bRefBeatsReplaced, c.replaced);
        EXPECT_EQ(r.notes.empty(), c.replaced && c.beatSamples == kBeatSamples);
        EXPECT_EQ(SectionsOutsideAnalysis(r.bytes), SectionsOutsideAnalysis(original));

        scp::SectionTable t, t0;
        std::string err;
        ASSERT_TRUE(scp::LocateSections(r.bytes.data(), r.bytes.size(), t, err, nullptr)) << err;
        ASSERT_TRUE(scp::LocateSections(original.data(), original.size(), t0, err, nullptr));
        ASSERT_TRUE(t[5].present);
        // The maker's section is still named in section 0 and found there.
        const std::vector<uint8_t> tail = {1, 2, 3, 4};
        EXPECT_NE(std::search(r.bytes.begin(), r.bytes.end(), tail.begin(), tail.end()), r.bytes.end());
        if (!c.replaced) {
            EXPECT_TRUE(std::equal(t0[5].p, t0[5].p + t0[5].len, t[5].p, t[5].p + t[5].len));
            continue;
        }
        HuffmanTableSet tables;
        scp::SignalContext ctx;
        scp::RefBeats beats;
        ASSERT_TRUE(scp::MakeSignalContext(t, tables, ctx, err)) << err;
        ASSERT_TRUE(scp::DecodeRefBeats(ctx, beats, err)) << err;
        ASSERT_EQ(beats.samplesPerLead, c.beatSamples);
        // Lead V2 (code 4) is slot 3 of ours: in the rhythm's unit here.
        for (int i = 0; i < c.beatSamples; ++i)
            ASSERT_EQ(beats.leads[3][std::size_t(i)], ana.beats.pLeads[3]->pSamples[i]) << i;
    }
}

TEST(FormatsScpSplice, HuffmanCodedFilesGetCodedBeatsAndDamagedFilesNothing)
{
    // Default-table coded rhythm with differences, no section 4: our beats
    // are coded with the same table and read back exactly.
    const Analysis ana;
    const std::vector<uint8_t> codes = {1, 2, 61};
    std::vector<std::vector<uint8_t>> rhythm;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        std::vector<int32_t> x(2000);
        for (int i = 0; i < 2000; ++i)
            x[std::size_t(i)] = int32_t(std::lround(300 * std::sin(i * 0.03 + double(k))));
        rhythm.push_back(HuffmanEncode(HuffmanTableSet::Default().Table(0), Differences(x, 2)));
    }
    ScpBuilder b;
    b.bodies[2] = {0x1F, 0x4E}; // 19999: the default table
    b.bodies[3] = Section3(codes, 2000);
    b.bodies[6] = SignalSection(2500, 2000, 2, 0, rhythm);
    const std::vector<uint8_t> original = b.Build();
    ScpSpliceResult r;
    ASSERT_TRUE(SpliceScpAnalysis(original.data(), original.size(), ana.rec, ana.beats, r)) << r.error;
    EXPECT_TRUE(r.bRefBeatsReplaced);
    scp::SectionTable t;
    std::string err;
    ASSERT_TRUE(scp::LocateSections(r.bytes.data(), r.bytes.size(), t, err, nullptr));
    HuffmanTableSet tables;
    scp::SignalContext ctx;
    scp::RefBeats beats;
    ASSERT_TRUE(scp::MakeSignalContext(t, tables, ctx, err));
    ASSERT_TRUE(scp::DecodeRefBeats(ctx, beats, err)) << err;
    ASSERT_EQ(beats.samplesPerLead, kBeatSamples);
    // Lead III (code 61) is slot 8; the unit goes from 1000 to 2500 nV.
    for (int i = 0; i < kBeatSamples; ++i)
        ASSERT_EQ(beats.leads[2][std::size_t(i)], std::lround(ana.beats.pLeads[8]->pSamples[i] / 2.5)) << i;

    // A record whose length field lies, or that is cut, gives no bytes.
    for (std::size_t cut : {original.size() - 40, std::size_t(20)}) {
        const std::vector<uint8_t> bad(original.begin(), original.begin() + std::ptrdiff_t(cut));
        ScpSpliceResult none;
        EXPECT_FALSE(SpliceScpAnalysis(bad.data(), bad.size(), ana.rec, ana.beats, none));
        EXPECT_TRUE(none.bytes.empty());
        EXPECT_FALSE(none.error.empty());
    }
}

TEST(FormatsScpSplice, NewPatientDataChangesOnlyThePatientTags)
{
    REQUIRE_SHARED_DATA(dir);
    for (const char* name : {"ecgtoolkit/Example.scp", "ecg-contec/0000050.ECG.scp", "swifteen-scp-writer/test.scp"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = ReadBytes(dir / name);
        const Read before(original);
        ASSERT_EQ(before.ok, 1);
        PatientData p;
        CopyArrayToBuff(p.szSurname, u"Żółkiewska");
        CopyArrayToBuff(p.szFirstName, u"Anna");
        CopyArrayToBuff(p.szPatientNumber, u"PL-4711");
        p.bornDate = {1961, 4, 23};
        ScpSpliceResult r;
        ASSERT_TRUE(SpliceScpPatient(original.data(), original.size(), p, 1, r)) << r.error;
        EXPECT_EQ(SectionsExcept(r.bytes, {1}), SectionsExcept(original, {1}));
        const Read after(r.bytes);
        ASSERT_EQ(after.ok, 1);
        EXPECT_EQ(ConvertToWChar(after.rec.szLastName, 1), u"Żółkiewska");
        EXPECT_STREQ(after.rec.szPatientID, "PL-4711");
        EXPECT_EQ(after.rec.BirthYear(), 1961);
        // Tags the change does not touch (acquisition date, device, filters) stay.
        EXPECT_EQ(after.exam.examDate.year, before.exam.examDate.year);
        EXPECT_EQ(after.exam.examTime.minute, before.exam.examTime.minute);
        EXPECT_EQ(after.exam.nHighPassFilter, before.exam.nHighPassFilter);
        EXPECT_EQ(after.rec.diagnosis.nStatements, before.rec.diagnosis.nStatements);
    }
}
