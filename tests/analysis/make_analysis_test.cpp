// One analysis of a real examination, start to end, and what it leaves in the
// record: statements, global and per-lead measurements, representative beats;
// the failures that must leave the previous analysis alone; the birth date;
// the record written as SCP-ECG and read back.

#include "analysis/analysis_driver.h"
#include "analysis/analysis_results.h"
#include "analysis/make_analysis.h"
#include "analysis/work_folder.h"
#include "core/globals.h"
#include "core/text.h"
#include "database/patient_db.h"
#include "engine/engine.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "interface/exam_files.h"
#include "strings/string_table.h"

#include "analysis_fixture.h"
#include "support/recording_sink.h"
#include "support/shared_data.h"

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Text of the header the engine read.
std::string HeaderText(const AnalysisDriver& driver, std::size_t at, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(driver.In.pEcgHeader) + at, n);
}

struct Snapshot {
    std::vector<std::string> statements;
    std::vector<std::vector<int16_t>> leadValues;
    std::vector<uint16_t> leadCodes;
    int nRR = 0, nQTc = 0;
    std::vector<int16_t> fiducials;

    explicit Snapshot(const ecg_scp_data& r)
    {
        for (const statement_field& s : r.diagnosis.statements)
            statements.emplace_back(s.Text());
        for (const measurement_field& f : r.leadMeas.fields) {
            leadCodes.push_back(f.nLeadID);
            leadValues.emplace_back(std::begin(f.values), std::end(f.values));
        }
        nRR = r.globalMeas.nRR;
        nQTc = r.globalMeas.nQTc;
        for (const qrsMeasurement& q : r.globalMeas.qrsList)
            fiducials.insert(fiducials.end(), {q.nPOn, q.nPOff, q.nQRSOn, q.nQRSOff, q.nTOff, q.nPDur, q.nPR, q.nQT,
                                               q.nQRSDur, q.nPAxis, q.nQRSAxis, q.nTAxis});
    }
    bool operator==(const Snapshot&) const = default;
};

int g_forcedCode = 0;
int EngineThenCode(const hes::sAnalyseInputType& in, hes::EngineAnalysis& a)
{
    hes::AnalyseInput(in, a);
    return a.result = g_forcedCode;
}

class MakeAnalysisTest : public AnalysisFolderTest {
protected:
    void SetUp() override
    {
        AnalysisFolderTest::SetUp();
        SelectStringTable(kLangEnglish);
        g_nLanguage = 0;
        driver.SetBirthDateDialog(nullptr);
        // The driver tests write an input file into the process's work
        // folder; these tests check that an analysis leaves none there.
        std::error_code ec;
        fs::remove(AnalysisWorkFolder() / "pstdana.sav", ec);
    }
    void TearDown() override
    {
        AnalysisFolderTest::TearDown();
        g_nLanguage = 0;
        driver.SetBirthDateDialog(nullptr);
    }

    void Load()
    {
        const fs::path data = SharedDataDir();
        ASSERT_EQ(file.ReadScp(data / "ecgtoolkit" / "Example.scp", exam), 1) << file.LastError();
        ASSERT_GE(exam.nSamples, 10 * exam.nSamplingRate);
    }
    int Analyse(int startMs = 0, PatientData* patient = nullptr, CPatientDataBase* patients = nullptr)
    {
        return MakeAnalysis(driver, patient, patients, &hes, &file.Reader(), 1, startMs, 0, &exam, &file.Record(), folder);
    }

    ExamFile file;
    ExamData exam;
    EcgHesFile hes;
};

} // namespace

TEST(AnalysisErrorMessages, CodesByStage)
{
    struct Case {
        int code, id;
    };
    for (const Case c : {Case{100, 131}, Case{110, 132}, Case{120, 133}, Case{1, 0}, Case{150, 0}, Case{299, 0},
                         Case{300, 138}, Case{398, 138}, Case{399, 144}, Case{400, 139}, Case{500, 140},
                         Case{650, 141}, Case{700, 142}, Case{798, 142}, Case{799, 144}, Case{800, 144},
                         Case{1000, 143}, Case{0, 144}, Case{-1, 144}})
        EXPECT_EQ(AnalysisErrorStringId(c.code), c.id) << c.code;
    SelectStringTable(kLangEnglish);
    EXPECT_EQ(AnalysisErrorText(-1), u"Analysis error: Unknown error occurred");
    EXPECT_EQ(AnalysisErrorText(150), u"Analysis error: ");
    EXPECT_EQ(AnalysisErrorText(110), u"Analysis error: Not enough complexes found.");
}

// The input is written into a private folder of this process (0700, a
// fresh name), never through a name in the shared program folder: a
// symbolic link planted there leads nowhere.
TEST_F(MakeAnalysisTest, InputNeverGoesThroughALinkInTheProgramFolder)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    fs::create_directories(folder / "temp_ana");
    const fs::path victim = folder / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, folder / "temp_ana" / "pstdana.sav");
    RecordingSink sink;
    ASSERT_EQ(Analyse(), 1);
    EXPECT_EQ(ReadText(victim), "keep");
    const fs::path work = AnalysisWorkFolder();
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(fs::status(work).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(work.parent_path(), folder);
    // The input goes to the engine in memory: no file in either folder.
    EXPECT_FALSE(fs::exists(work / "pstdana.sav"));
}

// A copy killed before it could remove its work folder leaves it behind;
// the next copy of the same user removes it, and its own at its end.
TEST(AnalysisWorkFolder, LeftoversOfKilledCopiesAreRemoved)
{
    TempDir dir;
    const pid_t pid = fork();
    if (pid == 0)
        _exit(MakeAnalysisWorkFolder(dir.path()).empty() ? 1 : 0);  // no clean-up: as if killed
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto folders = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("lumbrix-ana-", 0) == 0)
                found.push_back(e.path());
        return found;
    };
    ASSERT_EQ(folders().size(), 1u);
    const fs::path mine = MakeAnalysisWorkFolder(dir.path());
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(folders(), std::vector<fs::path>{mine});  // the dead copy's went, this one's stays
    EXPECT_EQ(fs::status(mine).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(MakeAnalysisTest, RealExaminationFillsTheRecord)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    RecordingSink sink;
    ASSERT_EQ(Analyse(), 1) << "result " << driver.Result() << ", driver " << driver.DriverError();
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(driver.LastRefusal(), AnalysisRefusal::None);
    // The input went to the engine in memory: 10 s of I at 500 Hz, and no file.
    EXPECT_FALSE(fs::exists(folder / "temp_ana" / "pstdana.sav"));
    EXPECT_FALSE(fs::exists(AnalysisWorkFolder() / "pstdana.sav"));
    EXPECT_TRUE(std::any_of(driver.In.pEcgSamples, driver.In.pEcgSamples + hes::kSampleBytes / 2, [](int16_t v) { return v != 0; }));
    EXPECT_TRUE(fs::is_regular_file(folder / "RUNHES.LST"));
    const ecg_scp_data& r = file.Record();

    // Statements in line order, numbered, stamped with today.
    const textual_diagnostic& d = r.diagnosis;
    ASSERT_GT(d.nStatements, 0);
    ASSERT_EQ(d.statements.size(), d.nStatements);
    for (std::size_t i = 0; i < d.statements.size(); ++i) {
        EXPECT_EQ(d.statements[i].nSeqNo, i);
        EXPECT_GT(d.statements[i].nTextLen, 0);
        EXPECT_EQ(std::strlen(d.statements[i].pText.data()), d.statements[i].nTextLen);
        EXPECT_EQ(d.statements[i].Text().rfind("---", 0), std::string_view::npos);
    }
    ARBaseDate today;
    ConvertDate1(today);
    EXPECT_EQ(d.nYear, today.year);
    EXPECT_EQ(d.nMonth, today.month);

    // Global values of a normal adult resting ECG.
    const section7& g = r.globalMeas;
    ASSERT_EQ(g.nQrsTypes, 1);
    ASSERT_EQ(g.qrsList.size(), 1u);
    const qrsMeasurement& q = g.qrsList[0];
    EXPECT_GE(g.nRR, 400);
    EXPECT_LE(g.nRR, 1500);
    EXPECT_EQ(g.nPP, 0);
    EXPECT_NEAR(g.nVentRate, 60000.0 / g.nRR, 2.0);
    // The file's own measurement says 120 ms; the engine may read the wide
    // complex a little differently, but not as a narrow or absurd one.
    EXPECT_GE(q.nQRSDur, 90);
    EXPECT_LE(q.nQRSDur, 150);
    EXPECT_NEAR(q.nQRSOff - q.nQRSOn, q.nQRSDur, 4);
    EXPECT_GE(q.nQT, 280);
    EXPECT_LE(q.nQT, 500);
    EXPECT_NEAR(q.nTOff - q.nQRSOn, q.nQT, 4);
    EXPECT_TRUE(q.nPR == 0 || (q.nPR >= 80 && q.nPR <= 300)) << q.nPR;
    EXPECT_LE(q.nPOn, q.nPOff);
    EXPECT_LE(q.nPOff, q.nQRSOn);
    EXPECT_LT(q.nQRSOn, q.nQRSOff);
    EXPECT_LT(q.nQRSOff, q.nTOff);
    EXPECT_GE(g.nQTc, 300);
    EXPECT_LE(g.nQTc, 520);
    for (int axis : {q.nPAxis, q.nQRSAxis, q.nTAxis})
        EXPECT_TRUE(axis == kMeasNotComputed || (axis >= -180 && axis <= 180)) << axis;

    // Twelve lead records in display order with the section 10 values.
    const lead_measurement_table& m = r.leadMeas;
    ASSERT_EQ(m.nLeads, 12);
    ASSERT_EQ(m.fields.size(), 12u);
    const uint16_t codes[12] = {1, 2, 61, 62, 63, 64, 3, 4, 5, 6, 7, 8};
    int withR = 0;
    for (int l = 0; l < 12; ++l) {
        const measurement_field& f = m.fields[std::size_t(l)];
        EXPECT_EQ(f.nLeadID, codes[l]);
        EXPECT_EQ(std::string(f.szName), LeadNameFromCode(codes[l]));
        EXPECT_EQ(f.nMeasLen, 106);
        for (int16_t v : f.values)
            EXPECT_TRUE(v != kMeasNotComputed && v != kMeasNotPresent && v != kMeasRejected);
        EXPECT_GT(f.values[2], 0) << "QRS duration of lead " << l;
        EXPECT_GE(f.values[4], 0);
        EXPECT_LE(f.values[9], 0) << "Q amplitude is negative";
        EXPECT_LE(f.values[11], 0) << "S amplitude is negative";
        EXPECT_GE(f.values[10], 0);
        if (f.values[10] > 100 && f.values[5] > 0)
            ++withR;
    }
    EXPECT_GE(withR, 6);
    // Einthoven on the measured R and S of the limb leads: the net QRS of II
    // is about that of I plus III.
    auto net = [&](int l) {
        const int16_t* v = m.fields[std::size_t(l)].values;
        return v[9] + v[10] + v[11] + v[12] + v[13];  // Q, R, S, R', S'
    };
    EXPECT_NEAR(net(1), net(0) + net(2), 0.35 * std::max(200, std::abs(net(1))));

    // Representative beats: one per slot, 500 samples of 1 µV at 500 Hz.
    EXPECT_EQ(r.nRefSampleTime, 2000);
    EXPECT_EQ(r.nRefSampleRate, 500);
    EXPECT_EQ(r.nRefSamplesPerLead, 500);
    EXPECT_EQ(r.nRefAVM, 1000);
    // They are the examination's own, and the record points at them.
    const sig_lead_group& refBeats = file.Reader().RefBeats().group;
    ASSERT_EQ(r.pRefBeats, &refBeats);
    ASSERT_EQ(refBeats.nLeads, 12);
    for (int slot = 0; slot < 12; ++slot) {
        const sig_single_lead* lead = refBeats.pLeads[std::size_t(slot)];
        ASSERT_NE(lead, nullptr);
        EXPECT_EQ(lead->nLeadID, kSlotLeadCode[std::size_t(slot)]);
        EXPECT_EQ(std::string(lead->szName), LeadNameFromCode(lead->nLeadID));
        EXPECT_EQ(lead->nLen, 500);
    }
    // The beat of each lead is the one measured for it: its peak-to-peak
    // spans at least the measured R and S.
    for (int l = 0; l < 12; ++l) {
        const sig_single_lead* lead = refBeats.pLeads[std::size_t(kDisplayToSlot[std::size_t(l)])];
        const auto [lo, hi] = std::minmax_element(lead->pSamples, lead->pSamples + 500);
        const measurement_field& f = m.fields[std::size_t(l)];
        EXPECT_GE(*hi - *lo + 40, f.values[10] - std::min<int>(f.values[11], f.values[9])) << "lead " << l;
        EXPECT_EQ(std::memcmp(lead->pSamples, hes.pRefBeats.data() + 500 * l, 1000), 0) << "lead " << l;
    }
}

TEST_F(MakeAnalysisTest, WrittenAsScpAndReadBackTheAnalysisStays)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    {
        // The beats must outlive the window's HES object that received them.
        EcgHesFile shortLived;
        ASSERT_EQ(MakeAnalysis(driver, nullptr, nullptr, &shortLived, &file.Reader(), 1, 0, 0, &exam, &file.Record(), folder),
                  1);
    }
    const Snapshot before(file.Record());
    std::vector<std::vector<int16_t>> beats;
    for (int slot = 0; slot < 8; ++slot)
        beats.emplace_back(file.Reader().RefBeats().group.pLeads[std::size_t(slot)]->pSamples,
                           file.Reader().RefBeats().group.pLeads[std::size_t(slot)]->pSamples + 500);
    const section7 g = file.Record().globalMeas;

    const PatientData patient = PatientFromRecord(file.Record(), 0);
    ASSERT_EQ(file.SaveExamData(exam, patient, folder / "again.scp", 1, 0), 1);
    ExamFile back;
    ExamData exam2;
    ASSERT_EQ(back.ReadScp(folder / "again.scp", exam2), 1) << back.LastError();
    const ecg_scp_data& r = back.Record();

    const Snapshot after(r);
    EXPECT_EQ(after.statements, before.statements);
    EXPECT_EQ(after.leadCodes, before.leadCodes);
    EXPECT_EQ(after.leadValues, before.leadValues);
    EXPECT_EQ(after.nRR, before.nRR);
    EXPECT_EQ(after.nQTc, before.nQTc);
    ASSERT_EQ(r.globalMeas.qrsList.size(), 1u);
    const qrsMeasurement& q = r.globalMeas.qrsList[0];
    const qrsMeasurement& q0 = g.qrsList[0];
    EXPECT_EQ(std::vector<int>({q.nPOn, q.nPOff, q.nQRSOn, q.nQRSOff, q.nTOff, q.nPAxis, q.nQRSAxis, q.nTAxis}),
              std::vector<int>({q0.nPOn, q0.nPOff, q0.nQRSOn, q0.nQRSOff, q0.nTOff, q0.nPAxis, q0.nQRSAxis, q0.nTAxis}));
    EXPECT_EQ(r.globalMeas.nVentRate, g.nVentRate);
    EXPECT_EQ(r.nRefAVM, 1000);
    EXPECT_EQ(r.nRefSampleTime, 2000);
    for (int slot = 0; slot < 8; ++slot) {
        const sig_single_lead* lead = back.Reader().RefBeats().group.pLeads[std::size_t(slot)];
        ASSERT_NE(lead, nullptr);
        ASSERT_GE(lead->nLen, 500);
        EXPECT_TRUE(std::equal(beats[std::size_t(slot)].begin(), beats[std::size_t(slot)].end(), lead->pSamples))
            << "slot " << slot;
    }
}

TEST_F(MakeAnalysisTest, TooShortStretchIsRefusedAndTheAnalysisStays)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    ASSERT_EQ(Analyse(), 1);
    const Snapshot before(file.Record());

    RecordingSink sink;
    // Ten milliseconds too few after the start.
    const int lengthMs = int(int64_t(exam.nSamples) * 1000 / exam.nSamplingRate);
    EXPECT_EQ(Analyse(lengthMs - 9990), 0);
    EXPECT_EQ(driver.LastRefusal(), AnalysisRefusal::TooShort);
    EXPECT_EQ(driver.Result(), -1);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, ToUtf8(Str(StringId::kAnalysisTooShort)));
    EXPECT_EQ(Snapshot(file.Record()), before);

    // A long recording's group begins at the analysis start.
    EXPECT_EQ(MakeAnalysis(driver, nullptr, nullptr, &hes, &file.Reader(), 1, lengthMs - 9990, 1, &exam, &file.Record(), folder),
              1);
    EXPECT_EQ(Snapshot(file.Record()), before);

    // A record of 9.998 s is refused from its start as well.
    exam.nSamples = 10 * exam.nSamplingRate - 1;
    EXPECT_EQ(Analyse(0), 0);
    EXPECT_EQ(driver.LastRefusal(), AnalysisRefusal::TooShort);
    EXPECT_EQ(Snapshot(file.Record()), before);
}

TEST_F(MakeAnalysisTest, FailedRunsLeaveThePreviousAnalysis)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    ASSERT_EQ(Analyse(), 1);
    const Snapshot before(file.Record());
    RecordingSink sink;

    // 650: beats and statements are delivered, yet the analysis is not taken.
    driver.SetTypedAnalysisEngine(&EngineThenCode);
    g_forcedCode = 650;
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(driver.Result(), 650);
    EXPECT_TRUE(driver.LastRun().beatsDelivered);
    EXPECT_FALSE(driver.LastRun().statements.empty());
    EXPECT_EQ(driver.LastRefusal(), AnalysisRefusal::EngineFailed);
    EXPECT_EQ(Snapshot(file.Record()), before);
    driver.SetTypedAnalysisEngine(nullptr);

    // Dutch has no statement table: a driver error, shown as unknown.
    g_nLanguage = 6;
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(driver.Result(), -1);
    EXPECT_EQ(driver.DriverError(), kAnaErrOpenText);
    EXPECT_EQ(driver.LastRefusal(), AnalysisRefusal::DriverError);
    EXPECT_EQ(Snapshot(file.Record()), before);
    g_nLanguage = 0;

    // A flat line: not enough complexes.
    for (int slot = 0; slot < 8; ++slot)
        std::fill_n(file.Leads().pLeads[std::size_t(slot)]->pSamples, exam.nSamples, int16_t{0});
    EXPECT_EQ(Analyse(), 0);
    EXPECT_EQ(driver.Result(), 110);
    EXPECT_EQ(Snapshot(file.Record()), before);

    ASSERT_EQ(sink.texts().size(), 3u);
    EXPECT_EQ(sink.texts()[0], "Analysis error: There are problems finding wave fiducials or ECG is a Pacemaker ECG.");
    EXPECT_EQ(sink.texts()[1], "Analysis error: Unknown error occurred");
    EXPECT_EQ(sink.texts()[2], "Analysis error: Not enough complexes found.");

    // Without the message switch nothing is shown.
    EXPECT_EQ(MakeAnalysis(driver, nullptr, nullptr, &hes, &file.Reader(), 0, 0, 0, &exam, &file.Record(), folder), 0);
    EXPECT_EQ(sink.texts().size(), 3u);
}

TEST_F(MakeAnalysisTest, BirthDateAskedWhenMissingAndKept)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    ARBaseDate today;
    ConvertDate1(today);
    exam.examDate = today; // recorded today: "this year" is the acquisition's year
    const fs::path store = folder / "store";
    fs::create_directories(store);
    CPatientDataBase patients;
    patients.OpenPatientFile(store);
    PatientData patient;
    CopyArrayToBuff(patient.szSurname, u"Nowak");
    patient.bornDate = {0, 0, 0};
    ASSERT_TRUE(patients.AddPatient(patient));
    ASSERT_GT(patient.nPatientID, 0);

    // A date after this year is not taken; the analysis goes on with the
    // default age.
    int asked = 0;
    driver.SetBirthDateDialog([&](ARBaseDate& d) {
        ++asked;
        d = {today.year + 1, 1, 1};
        return true;
    });
    ASSERT_EQ(Analyse(0, &patient, &patients), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(patient.bornDate.year, 0);
    EXPECT_EQ(HeaderText(driver, 102, 3), " 35");

    // A child born this year: age 0, kept in the record and the database.
    driver.SetBirthDateDialog([&](ARBaseDate& d) {
        ++asked;
        d = {today.year, 1, 1};
        return true;
    });
    file.Record().nSex = 2;
    ASSERT_EQ(Analyse(0, &patient, &patients), 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(driver.In.pEcgHeader[hes::kHeaderSexAt], 'F');  // what the engine read
    EXPECT_EQ(hes::ReadPatientInfo(driver.In.pEcgHeader).ageYears, 0);
    EXPECT_EQ(file.Record().BirthYear(), today.year);
    EXPECT_EQ(patient.bornDate.year, today.year);
    EXPECT_EQ(HeaderText(driver, 102, 3), "  0");
    CPatientDataBase reread;
    ASSERT_TRUE(reread.OpenPatientFile(store));
    ASSERT_EQ(reread.GetSize(), 1);
    EXPECT_EQ(reread.At(0).bornDate.year, today.year);

    // A valid date is not asked for again.
    ASSERT_EQ(Analyse(0, &patient, &patients), 1);
    EXPECT_EQ(asked, 2);

    // Recorded years before that birth: asked again, and Cancel stops the
    // analysis without running the engine or changing anything.
    exam.examDate = {2002, 11, 22};
    driver.SetBirthDateDialog([&](ARBaseDate&) {
        ++asked;
        return false;
    });
    EXPECT_EQ(Analyse(0, &patient, &patients), 0);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(driver.LastRefusal(), AnalysisRefusal::Cancelled);
    EXPECT_EQ(patient.bornDate.year, today.year);
    driver.SetBirthDateDialog({});
}

// The byte outputs of the driver's contract stay as the adapter of the input
// file; taken into a record they give what the typed analysis gives.
TEST_F(MakeAnalysisTest, TypedResultEqualsTheByteOutputsTakenIntoARecord)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    ASSERT_EQ(Analyse(), 1);
    const Snapshot typed(file.Record());
    const std::vector<int16_t> typedBeats(hes.pRefBeats.begin(), hes.pRefBeats.begin() + 12 * 500);

    std::vector<uint8_t> header;
    std::vector<int16_t> frames;
    EcgHesFile bytes;
    ASSERT_EQ(bytes.BuildAnalysisInput(file.Reader().pLeadGroup, nullptr, &exam, 0, &file.Record(), header, frames), 1);
    driver.RunHesAnalysisOnInput(header.data(), frames.data(), 0, folder, &file.Record().globalMeas);
    ASSERT_EQ(driver.Result(), 0);
    ASSERT_NE(driver.Representative(), nullptr);
    ecg_scp_data other;
    reference_beats otherBeats;
    SetAnalysisText(driver.TextResult(), &other);
    SetMeasurementTable(driver.MeasurementVector(), &bytes, &other);
    SetRepresentativeData(driver.Representative(), &bytes, &other, otherBeats);
    EXPECT_EQ(Snapshot(other), typed);
    EXPECT_EQ(std::vector<int16_t>(bytes.pRefBeats.begin(), bytes.pRefBeats.begin() + 12 * 500), typedBeats);
    EXPECT_EQ(other.globalMeas.nQTr, file.Record().globalMeas.nQTr);
    EXPECT_EQ(other.globalMeas.nVentRate, file.Record().globalMeas.nVentRate);
    EXPECT_EQ(other.globalMeas.nAtrialRate, file.Record().globalMeas.nAtrialRate);
    EXPECT_EQ(other.nRefAVM, file.Record().nRefAVM);
    EXPECT_EQ(other.nRefSampleRate, file.Record().nRefSampleRate);
    // Statement acronyms of both come from the same lines.
    ASSERT_FALSE(driver.LastRun().statements.empty());
    EXPECT_EQ(AnalysisStatementAcronym(driver.TextResult(), 0), driver.LastRun().statements[0].acronym);
}

// A failed analysis is kept as an error value that the window shows; the
// library itself shows nothing when asked not to.
TEST_F(MakeAnalysisTest, FailureIsAnErrorValueWithItsText)
{
    REQUIRE_SHARED_DATA(data);
    Load();
    RecordingSink sink;
    ASSERT_EQ(Analyse(), 1);
    EXPECT_FALSE(driver.LastError().IsError());

    driver.SetTypedAnalysisEngine([](const hes::sAnalyseInputType&, hes::EngineAnalysis& a) { return a.result = 110; });
    EXPECT_EQ(MakeAnalysis(driver, nullptr, nullptr, &hes, &file.Reader(), 0, 0, 0, &exam, &file.Record(), folder), 0);
    const Error e = driver.LastError();
    EXPECT_EQ(e.module, ErrorModule::Analysis);
    EXPECT_EQ(e.code, 110);
    EXPECT_EQ(ErrorText(e), u"Analysis error: Not enough complexes found.");

    exam.nSamples = 10 * exam.nSamplingRate - 1;
    EXPECT_EQ(MakeAnalysis(driver, nullptr, nullptr, &hes, &file.Reader(), 0, 0, 0, &exam, &file.Record(), folder), 0);
    EXPECT_EQ(driver.LastError().textId, 237);
    EXPECT_EQ(ErrorText(driver.LastError()), Str(StringId::kAnalysisTooShort));
    EXPECT_TRUE(sink.texts().empty());
}
