// The writer: a record written and read back keeps what a clinic relies on,
// BioSig's save2gdf reads our files with our samples, the ring-buffer path
// repeats invalid frames, and the layout details readers depend on.

#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"
#include "formats/scp_reader.h"
#include "formats/scp_sections.h"
#include "formats/scp_writer.h"
#include "support/temp_dir.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Source {
    PatientData patient;
    ExamData exam;
    ecg_scp_data rec;
    sig_lead_group group;
    int n;

    explicit Source(int samples = 5000) : n(samples)
    {
        CopyArrayToBuff(patient.szSurname, u"Żółkiewska");
        CopyArrayToBuff(patient.szFirstName, u"Ewa");
        CopyArrayToBuff(patient.szPatientNumber, u"PL-4711");
        CopyArrayToBuff(patient.szSecondSurname, u"Nowak");
        patient.bornDate = {1961, 4, 23};
        patient.nHeight = 168;
        patient.nWeight = 61;
        patient.nSex = 2;
        exam.examDate = {2024, 2, 29};
        exam.examTime = {7, 5, 9};
        exam.nAmplitudeUnit = 1000;
        exam.nSampleInterval = 2000;
        exam.nHighPassFilter = 5;
        exam.nLowPassFilter = 150;
        exam.nMainsFilter = 50;
        group.CreateLeads(12, n);
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < n; ++i)
                group.pLeads[std::size_t(k)]->pSamples[i] = int16_t(std::lround(800 * std::sin(i * 0.013 * (k + 1))) - 30 * k);
        CountRestLeads(&group, n, 0);
        qrsMeasurement q;
        q.nPOn = 80;
        q.nPOff = 180;
        q.nQRSOn = 240;
        q.nQRSOff = 330;
        q.nTOff = 640;
        q.nPAxis = 40;
        q.nQRSAxis = -20;
        q.nTAxis = 55;
        rec.globalMeas.qrsList.push_back(q);
        rec.globalMeas.nQrsTypes = 1;
        rec.globalMeas.spikeList.push_back({1200, 900, 1, 2, 3, 500});
        rec.globalMeas.nSpikes = 1;
        rec.globalMeas.nRR = 857;
        rec.globalMeas.nPP = 860;
        rec.globalMeas.nVentRate = 70;
        rec.globalMeas.nAtrialRate = 70;
        rec.globalMeas.nQTc = 412;
        for (const char* t : {"Rytm zatokowy", "Normal ECG \xB1"}) {
            statement_field f(64);
            f.nSeqNo = uint8_t(rec.diagnosis.statements.size());
            f.SetText(t);
            rec.diagnosis.statements.push_back(std::move(f));
        }
        rec.diagnosis.nStatements = 2;
        rec.diagnosis.nYear = 2024;
        rec.diagnosis.nMonth = 2;
        rec.diagnosis.nDay = 29;
        for (int d = 0; d < 12; ++d) {
            measurement_field f(-d);
            f.nMeasLen = 58;
            f.values[4] = int16_t(20 + d);
            f.values[10] = int16_t(1000 + d);
            f.values[28] = kMeasNotComputed;
            rec.leadMeas.fields.push_back(f);
        }
        rec.leadMeas.nLeads = 12;
        rec.nRefAVM = 1000;
        rec.nRefSampleTime = 2000;
    }

    // The sequence the review window uses to write a read record again.
    int Write(const std::filesystem::path& file, int language = 1)
    {
        ScpFileData w(kScpWriterCapacity);
        w.AddSection0();
        w.AddSection1(&patient, &exam, 0, language);
        w.AddSection3(8, 0, n);
        w.AddSection5(nullptr, rec.nRefAVM, rec.nRefSampleTime, 0, 1000);
        w.AddSection6(exam.nAmplitudeUnit, exam.nSampleInterval, 0, n * 2, &group, 0, 1);
        w.AddSection7(&rec);
        w.AddSection8(&rec);
        w.AddSection10(&rec);
        return w.SaveScpFile(file);
    }
};

struct Back {
    sig_lead_group group;
    ecg_scp_data rec;
    ExamData exam;
    CEcgScpData reader{&group};
    int result;
    explicit Back(const std::filesystem::path& f)
    {
        group.CreateLeads(12, 40000);
        result = reader.ReadScpFile(f, &exam, &rec);
    }
};

// Tag bytes of section 1 of a written file, by tag.
std::map<int, std::vector<uint8_t>> Tags(const std::vector<uint8_t>& file)
{
    scp::SectionTable t;
    std::string err;
    std::map<int, std::vector<uint8_t>> tags;
    if (!scp::LocateSections(file.data(), file.size(), t, err, nullptr))
        return tags;
    const auto& s = t[1];
    for (std::size_t p = 0; p + 3 <= s.dataSize();) {
        const int tag = s.data()[p];
        const std::size_t len = scp::U16(s.data() + p + 1);
        tags[tag] = std::vector<uint8_t>(s.data() + p + 3, s.data() + p + 3 + len);
        if (tag == 255)
            break;
        p += 3 + len;
    }
    return tags;
}

} // namespace

TEST(FormatsScpWriter, RecordWrittenAndReadBackKeepsWhatTheClinicReliesOn)
{
    TempDir tmp;
    Source src;
    ASSERT_EQ(src.Write(tmp / "ecgdata.scp"), 1);
    g_nLanguage = 1;
    Back back(tmp / "ecgdata.scp");
    ASSERT_EQ(back.result, 1) << back.reader.LastRead().error;
    for (int slot = 0; slot < 12; ++slot)
        for (int i = 0; i < src.n; ++i)
            ASSERT_EQ(back.group.pLeads[std::size_t(slot)]->pSamples[i], src.group.pLeads[std::size_t(slot)]->pSamples[i])
                << "slot " << slot << " sample " << i;
    EXPECT_EQ(ConvertToWChar(back.rec.szLastName, 1), u"Żółkiewska");
    EXPECT_STREQ(back.rec.szFirstName, "Ewa");
    EXPECT_STREQ(back.rec.szPatientID, "PL-4711");
    EXPECT_STREQ(back.rec.szSecondLastName, ""); // not carried
    EXPECT_EQ(back.rec.BirthYear(), 1961);
    EXPECT_EQ(back.rec.birthDate[2], 4);
    EXPECT_EQ(back.rec.birthDate[3], 23);
    EXPECT_EQ(back.rec.HeightValue(), 168);
    EXPECT_EQ(back.rec.WeightValue(), 61);
    EXPECT_EQ(back.rec.nSex, 2);
    EXPECT_EQ(back.exam.examDate, src.exam.examDate);
    EXPECT_EQ(back.exam.examTime, src.exam.examTime);
    EXPECT_EQ(back.exam.nMainsFilter, 50);
    EXPECT_EQ(back.exam.nHighPassFilter, 5);
    EXPECT_EQ(back.exam.nLowPassFilter, 150);
    ASSERT_EQ(back.rec.diagnosis.nStatements, 2);
    EXPECT_EQ(back.rec.diagnosis.statements[0].Text(), "Rytm zatokowy");
    EXPECT_EQ(back.rec.diagnosis.statements[1].Text(), "Normal ECG \xB1");
    ASSERT_EQ(back.rec.leadMeas.nLeads, 12);
    for (int d = 0; d < 12; ++d) {
        const measurement_field& f = back.rec.leadMeas.fields[std::size_t(d)];
        EXPECT_EQ(f.nLeadID, src.rec.leadMeas.fields[std::size_t(d)].nLeadID);
        EXPECT_EQ(f.values[4], 20 + d);
        EXPECT_EQ(f.values[10], 1000 + d);
        EXPECT_EQ(f.values[28], kMeasNotPresent);
    }
    const section7& g = back.rec.globalMeas;
    EXPECT_EQ(g.nPP, 29999);
    EXPECT_EQ(g.nRR, 857);
    EXPECT_EQ(g.nVentRate, 70);
    EXPECT_EQ(g.nQTc, 412);
    ASSERT_EQ(g.qrsList.size(), 1u);
    EXPECT_EQ(g.qrsList[0].nTOff, 640);
    EXPECT_EQ(g.qrsList[0].nQRSAxis, -20);
    ASSERT_EQ(g.spikeList.size(), 1u);
    EXPECT_EQ(g.spikeList[0].nPulseWidth, 500);
    EXPECT_EQ(g.spikeList[0].nAmplitude, 900);

    // Layout: CRCs verify, section 2 has an empty pointer entry, section 0 is
    // 136 bytes at index 7 and says "SCPECG".
    const auto bytes = ReadBytes(tmp / "ecgdata.scp");
    scp::SectionTable t;
    std::string err;
    ASSERT_TRUE(scp::LocateSections(bytes.data(), bytes.size(), t, err, nullptr));
    EXPECT_TRUE(t.recordCrcOk);
    for (int k : {0, 1, 3, 5, 6, 7, 8, 10})
        EXPECT_TRUE(t[k].present && t[k].crcOk) << "section " << k;
    EXPECT_EQ(t[0].len, 136u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 16), 6), "SCPECG");
    const uint8_t* entry2 = bytes.data() + 22 + 20;
    EXPECT_EQ(scp::U16(entry2), 2);
    EXPECT_EQ(scp::U32(entry2 + 2), 0u);
    EXPECT_EQ(scp::U32(entry2 + 6), 0u);
    g_nLanguage = 0;
}

TEST(FormatsScpWriter, PatientTagEdgeCases)
{
    TempDir tmp;
    Source src(100);
    src.patient.szFirstName[0] = 0;
    src.patient.bornDate = {1880, 5, 5};
    src.patient.nHeight = 0;
    ASSERT_EQ(src.Write(tmp / "a.scp", 0), 1);
    auto tags = Tags(ReadBytes(tmp / "a.scp"));
    EXPECT_EQ(tags[1], (std::vector<uint8_t>{' ', 0}));
    EXPECT_EQ(tags.count(5), 0u);
    EXPECT_EQ(tags[4], (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(tags.count(6), 0u);
    EXPECT_EQ(tags[29], (std::vector<uint8_t>{2 + 8}));
    ASSERT_EQ(tags[14].size(), 54u);
    EXPECT_EQ(tags[14][7], 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tags[14][42])), "ORDALPC");
    EXPECT_EQ(tags[14][16], 1);
}

TEST(FormatsScpWriter, RingBufferRepeatsInvalidFramesAndLongStretchesAreCut)
{
    std::vector<int16_t> ring(kRingBufferWords, 0);
    const int start = kRingBufferWords - 13 * 50; // the stretch wraps round the ring
    for (int f = 0; f < 104; ++f) {
        const int64_t base = (int64_t(start) + 13 * f) % kRingBufferWords;
        for (int k = 0; k < 8; ++k)
            ring[std::size_t((base + k) % kRingBufferWords)] = int16_t(f * 10 + k);
        ring[std::size_t((base + 12) % kRingBufferWords)] = int16_t((f >= 100 ? 0x00 : 0x80) | (f == 7 ? 0x20 : 0));
    }
    ScpFileData w;
    w.AddSection0();
    w.AddSection1(nullptr, nullptr, 0, 0);
    w.AddSection3(8, 0, 104);
    w.AddSection6(500, 2000, 0, 104 * 2, ring.data(), start, 0);
    const auto bytes = w.Bytes();
    Back* none = nullptr;
    (void)none;
    sig_lead_group g;
    g.CreateLeads(12, 200);
    CEcgScpData r(&g);
    ExamData e;
    ecg_scp_data rec;
    // Bytes() before SaveScpFile lacks the record length; save to a file.
    TempDir tmp;
    ASSERT_EQ(w.SaveScpFile(tmp / "ring.scp"), 1);
    ASSERT_EQ(r.ReadScpFile(tmp / "ring.scp", &e, &rec), 1) << r.LastRead().error;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(g.pLeads[std::size_t(k)]->pSamples[50], 500 + k);
        for (int f = 100; f < 104; ++f)
            EXPECT_EQ(g.pLeads[std::size_t(k)]->pSamples[f], 990 + k) << "lead " << k << " frame " << f;
    }

    // 40 000 samples do not fit 16-bit lead lengths: both sections say 32 767.
    Source big(40000);
    ASSERT_EQ(big.Write(tmp / "big.scp"), 1);
    Back back(tmp / "big.scp");
    ASSERT_EQ(back.result, 1);
    EXPECT_EQ(back.exam.nSamples, kScpMaxLeadSamples);
    EXPECT_EQ(back.group.pLeads[3]->pSamples[32766], big.group.pLeads[3]->pSamples[32766]);

    // A record beyond the capacity is not written.
    ScpFileData small(2000);
    small.AddSection0();
    small.AddSection1(&big.patient, &big.exam, 0, 0);
    small.AddSection3(8, 0, 5000);
    small.AddSection6(1000, 2000, 0, 10000, &big.group, 0, 1);
    EXPECT_TRUE(small.Overflowed());
    EXPECT_EQ(small.SaveScpFile(tmp / "small.scp"), 0);
    EXPECT_FALSE(std::filesystem::exists(tmp / "small.scp"));
    EXPECT_EQ(Source(10).Write(tmp / "no-such-folder" / "x.scp"), 0);
}

TEST(FormatsScpWriter, BioSigReadsOurFilesWithOurSamplesAndPatient)
{
    if (std::system("command -v save2gdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "save2gdf (biosig-tools) is not installed";
    TempDir tmp;
    Source src(5000);
    // save2gdf 2.5.0 stores each pacemaker spike of section 7 one place past
    // its event table and corrupts its own heap, so the peer gets a record
    // without spikes (our own round trip covers them).
    src.rec.globalMeas.spikeList.clear();
    src.rec.globalMeas.nSpikes = 0;
    ASSERT_EQ(src.Write(tmp / "ours.scp", 0), 1);
    const std::string cmd = "cd '" + tmp.path().string() +
                            "' && save2gdf -CSV ours.scp ours.csv >log.txt 2>&1 && save2gdf -JSON ours.scp >json.txt 2>>log.txt";
    const int rc = std::system(cmd.c_str());
    const auto log = ReadBytes(tmp / "log.txt");
    ASSERT_EQ(rc, 0) << std::string(log.begin(), log.end());
    // save2gdf names its CSV after the target with a channel suffix in some versions.
    std::filesystem::path csv = tmp / "ours.csv";
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        if (e.path().extension() == ".csv" && e.path().stem().string().rfind("ours", 0) == 0)
            csv = e.path();
    const auto rows = ReadCsv(csv);
    ASSERT_EQ(rows.size(), 5000u);
    double worst = 0;
    for (int i = 0; i < 5000; ++i)
        for (int k = 0; k < 8; ++k)
            worst = std::max(worst, std::fabs(rows[std::size_t(i)][std::size_t(k)] - src.group.pLeads[std::size_t(k)]->pSamples[i] * 1.0));
    EXPECT_LE(worst, 1.0);
    const auto jb = ReadBytes(tmp / "json.txt");
    const std::string json(jb.begin(), jb.end());
    EXPECT_NE(json.find("\"Id\"\t: \"PL-4711\""), std::string::npos) << json.substr(0, 800);
    EXPECT_NE(json.find("Female"), std::string::npos);
    EXPECT_NE(json.find("\"StartOfRecording\"\t: \"2024-02-29 07:05:0"), std::string::npos);
    // BioSig shows no birth date but the age it derives from it at the
    // recording: 1961-04-23 to 2024-02-29 is 62 years.
    EXPECT_NE(json.find("\"Age\"\t: 62"), std::string::npos);
    EXPECT_NE(json.find("168 cm"), std::string::npos);
    EXPECT_NE(json.find("61 kg"), std::string::npos);
}
