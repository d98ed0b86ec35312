#include "database/db_file.h"
#include "database/exam_db.h"

#include "db_test_util.h"
#include "formats/auxlib.h"
#include "layout_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace layout;

namespace {

ExamData MakeExam(int32_t patientId, int32_t lengthMs = 10000)
{
    ExamData e;
    e.nPatientID = patientId;
    e.examTime = {13, 45, 59};
    e.examDate = {2024, 2, 29};
    e.nExamLength = lengthMs;
    return e;
}

void Touch(const fs::path& file) { WriteBytes(file, {1, 2, 3}); }

TEST(DatabaseExamFile, RecordsReadBackInFileOrder)
{
    TempDir dir;
    CExamDataBase db;
    EXPECT_FALSE(db.OpenExamDBFile(dir.path()));
    ExamData a = MakeExam(5), b = MakeExam(2, 0);
    ASSERT_TRUE(db.CopyExam(a));
    b.nAnalysisPos = 1234;
    ASSERT_TRUE(db.CopyExam(b));
    EXPECT_EQ(a.nExamID, 1);
    EXPECT_EQ(b.nExamID, 2);
    EXPECT_TRUE(fs::is_directory(dir / "pat5" / "ex1"));
    EXPECT_TRUE(fs::is_directory(dir / "pat2" / "ex2"));
    EXPECT_EQ(fs::file_size(dir / "dbexam2.dat"), 1240u + 2 * 55);

    CExamDataBase again;
    ASSERT_TRUE(again.OpenExamDBFile(dir.path()));
    ASSERT_EQ(again.GetSize(), 2);
    ExamData x;
    ASSERT_TRUE(again.GetCurrent(x, -1));
    EXPECT_EQ(x.nExamID, 1);
    EXPECT_EQ(x.nPatientID, 5);
    EXPECT_TRUE((x.examTime == ARBaseTime{13, 45, 59}));
    EXPECT_TRUE((x.examDate == ARBaseDate{2024, 2, 29}));
    EXPECT_EQ(x.nExamLength, 10000);
    EXPECT_EQ(x.nAnalysisPos, -1);
    again.MoveNext();
    ASSERT_TRUE(again.GetCurrent(x, -1));
    EXPECT_EQ(x.nExamID, 2);
    EXPECT_EQ(x.nExamLength, 1);  // 0 in the file reads as 1
    EXPECT_EQ(x.nAnalysisPos, 1234);
}

TEST(DatabaseExamFile, IndependentlyWrittenFileReadsBack)
{
    Bytes r1;
    Field(r1, 11, Int32(8));
    Field(r1, 10, Int32(40));
    Field(r1, 15, Bytes{7, 8, 9});
    Field(r1, 99, Bytes(10, 0xEE));                  // unknown type
    Field(r1, 19, Bytes(51, 0x11));                  // larger than 50 bytes: skipped
    Field(r1, 16, Date(1999, 12, 1));
    Field(r1, 21, Int32(2500));
    Bytes r2;
    Field(r2, 10, Int32(41));
    Field(r2, 11, Int32(8));
    Field(r2, 19, Int32(-20));
    TempDir dir;
    WriteBytes(dir / "dbexam2.dat", DBFile(kExamHeader, 41, {Record(r1), Record(r2)}, 99));
    CExamDataBase db;
    ASSERT_TRUE(db.OpenExamDBFile(dir.path()));
    EXPECT_EQ(db.GetLastID(), 41);
    ASSERT_EQ(db.GetSize(), 2);
    const ExamData& a = db.At(0);
    EXPECT_EQ(a.nExamID, 40);
    EXPECT_EQ(a.nPatientID, 8);
    EXPECT_TRUE((a.examTime == ARBaseTime{7, 8, 9}));
    EXPECT_TRUE((a.examDate == ARBaseDate{1999, 12, 1}));
    EXPECT_EQ(a.nExamLength, 1);
    EXPECT_EQ(a.nAnalysisPos, 2500);
    EXPECT_EQ(db.At(1).nExamLength, 1);

    // The patient header on the examination file is refused.
    WriteBytes(dir / "dbexam2.dat", DBFile(kPatientHeader, 41, {Record(r1)}));
    EXPECT_FALSE(db.OpenExamDBFile(dir.path()));
    EXPECT_EQ(db.GetSize(), 0);
}

// Fields another version wrote that this program does not know stay in
// their record when this program saves the file, also when it changes that
// record; they go with the record when it is removed.
TEST(DatabaseExamFile, OtherWritersFieldsSurviveOurSaves)
{
    const Bytes unknown{99, 0, 10, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    Bytes r1;
    Field(r1, 10, Int32(40));
    Field(r1, 11, Int32(8));
    Field(r1, 99, Bytes(10, 0xEE));
    Field(r1, 21, Int32(2500));
    Bytes r2;
    Field(r2, 10, Int32(41));
    Field(r2, 11, Int32(8));
    TempDir dir;
    WriteBytes(dir / "dbexam2.dat", DBFile(kExamHeader, 41, {Record(r1), Record(r2)}));
    const auto occurrences = [&] {
        Bytes file = ReadBytes(dir / "dbexam2.dat");
        dbfile::FrameInfo info;
        EXPECT_EQ(dbfile::OpenFrame(file, kExamHeader, info), dbfile::FrameStatus::Ok);  // unscrambled in place
        int n = 0;
        for (auto it = file.begin(); (it = std::search(it, file.end(), unknown.begin(), unknown.end())) != file.end(); ++it)
            ++n;
        return n;
    };
    CExamDataBase db;
    ASSERT_TRUE(db.OpenExamDBFile(dir.path()));
    ExamData changed = db.At(0);
    changed.nAnalysisPos = 3000;
    ASSERT_TRUE(db.UpdateExamData(changed));
    EXPECT_EQ(occurrences(), 1);

    CExamDataBase again;
    ASSERT_TRUE(again.OpenExamDBFile(dir.path()));
    ASSERT_EQ(again.GetSize(), 2);
    EXPECT_EQ(again.At(0).nAnalysisPos, 3000);
    EXPECT_EQ(again.At(1).nExamID, 41);
    ExamData other = again.At(1);
    other.nAnalysisPos = 10;
    ASSERT_TRUE(again.UpdateExamData(other));  // a save that leaves record 40 as it is
    EXPECT_EQ(occurrences(), 1);

    int32_t next = 0;
    ASSERT_TRUE(again.RemoveExam(again.At(0), next));
    EXPECT_EQ(occurrences(), 0);
}

// A record cut short (a field reaching past the data) or a count larger
// than the records: the file does not open as sound and only the whole
// records before the damage stay in the list.
TEST(DatabaseExamFile, DamageKeepsOnlyTheWholeRecordsBefore)
{
    ExamData whole;
    whole.nExamID = 5;
    whole.nPatientID = 2;
    whole.nExamLength = 10000;
    Bytes written;
    AppendExamRecord(written, whole);
    Bytes cut;
    Field(cut, 10, Int32(6));
    cut.insert(cut.end(), {11, 0, 0xFF, 0xFF, 1, 2});  // patient field of 65,535 bytes, 2 present
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        int32_t count;
    };
    for (const Case& c : {Case{"cut record", {written, Record(cut)}, 2}, Case{"count too large", {written}, 3}}) {
        TempDir dir;
        WriteBytes(dir / "dbexam2.dat", DBFile(kExamHeader, 6, c.records, 7, 2, c.count));
        CExamDataBase db;
        EXPECT_FALSE(db.OpenExamDBFile(dir.path())) << c.name;
        ASSERT_EQ(db.GetSize(), 1) << c.name;
        EXPECT_EQ(db.At(0).nExamID, 5) << c.name;
        EXPECT_EQ(db.At(0).nExamLength, 10000) << c.name;
    }
}

TEST(DatabaseExamFile, DelAllExamsRemovesFilesAndFolders)
{
    TempDir dir;
    CExamDataBase db;
    db.OpenExamDBFile(dir.path());
    std::vector<ExamData> exams;
    for (int i = 0; i < 3; ++i) {
        ExamData e = MakeExam(4);
        ASSERT_TRUE(db.CopyExam(e));
        for (int kind : {kFileScp, kFileDescription, kFileLongRecording, kFileScp2})
            Touch(SetDBFileName(4, e.nExamID, dir.path(), kind));
        exams.push_back(e);
    }
    ExamData other = MakeExam(9);
    ASSERT_TRUE(db.CopyExam(other));
    ASSERT_TRUE(db.DelAllExams(4));
    EXPECT_EQ(db.GetSize(), 1);
    EXPECT_FALSE(fs::exists(dir / "pat4"));
    EXPECT_TRUE(fs::exists(dir / "pat9" / ("ex" + std::to_string(other.nExamID))));
    CExamDataBase reread;
    reread.OpenExamDBFile(dir.path());
    EXPECT_EQ(reread.GetSize(), 1);

    // A file of another kind keeps its folder and the patient folder.
    ExamData kept = MakeExam(9);
    db.CopyExam(kept);
    Touch(ExamFolder(dir.path(), 9, kept.nExamID) / "report.pdf");
    Touch(SetDBFileName(9, kept.nExamID, dir.path(), kFileScp));
    ASSERT_TRUE(db.DelAllExams(9));
    EXPECT_EQ(db.GetSize(), 0);
    EXPECT_TRUE(fs::exists(ExamFolder(dir.path(), 9, kept.nExamID) / "report.pdf"));
    EXPECT_FALSE(fs::exists(SetDBFileName(9, kept.nExamID, dir.path(), kFileScp)));
    EXPECT_FALSE(fs::exists(ExamFolder(dir.path(), 9, other.nExamID)));
}

TEST(DatabaseExamFile, RemoveExamGivesTheNextOfThePatient)
{
    TempDir dir;
    CExamDataBase db;
    db.OpenExamDBFile(dir.path());
    ExamData older = MakeExam(1), otherPatient = MakeExam(2), newer = MakeExam(1);
    db.CopyExam(older);
    db.CopyExam(otherPatient);
    db.CopyExam(newer);
    Touch(SetDBFileName(1, newer.nExamID, dir.path(), kFileScp));
    int32_t next = -1;
    ASSERT_TRUE(db.RemoveExam(newer, next));
    EXPECT_EQ(next, older.nExamID);
    EXPECT_FALSE(fs::exists(ExamFolder(dir.path(), 1, newer.nExamID)));
    ExamData current;
    ASSERT_TRUE(db.GetCurrent(current, -1));
    EXPECT_EQ(current.nExamID, older.nExamID);
    ASSERT_TRUE(db.RemoveExam(older, next));
    EXPECT_EQ(next, 0);
    EXPECT_TRUE(db.IsLast());
    EXPECT_TRUE(fs::exists(dir / "pat1"));  // the patient folder goes with DelAllExams only

    // Identifiers keep growing after deletions, also across a restart.
    CExamDataBase restarted;
    restarted.OpenExamDBFile(dir.path());
    ExamData fresh = MakeExam(1);
    ASSERT_TRUE(restarted.CopyExam(fresh));
    EXPECT_EQ(fresh.nExamID, 4);
}

TEST(DatabaseExamFile, CursorRulesAndMessage773)
{
    TempDir dir;
    RecordingSink sink;
    CExamDataBase db;
    db.OpenExamDBFile(dir.path());
    ExamData out;
    EXPECT_FALSE(db.GetCurrent(out, -1));  // empty list
    ExamData a = MakeExam(1), b = MakeExam(1);
    db.CopyExam(a);
    db.CopyExam(b);
    db.SetCurrent(999);
    EXPECT_FALSE(db.GetCurrent(out, -1));
    EXPECT_TRUE(db.GetCurrent(out, b.nExamID));  // moved to it, no message
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(db.GetCurrent(out, a.nExamID));  // on b: message, b given
    EXPECT_EQ(out.nExamID, b.nExamID);
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"DB error 773"}));

    ExamData changed = a;
    changed.nAnalysisPos = 4000;
    db.SetCurrent(999);
    EXPECT_FALSE(db.UpdateExamData(changed));  // past the end: nothing
    db.MoveFirst();
    db.MoveNext();
    ASSERT_TRUE(db.UpdateExamData(changed));  // found by scan
    CExamDataBase reread;
    reread.OpenExamDBFile(dir.path());
    EXPECT_EQ(reread.At(0).nAnalysisPos, 4000);
}

// Nothing outside the store folder is ever touched: identifiers that are not
// positive form no path, and a folder that is a link is not followed.
TEST(DatabaseExamFile, RemovalNeverLeavesTheStore)
{
    TempDir outside;
    TempDir store;
    const fs::path victim = outside / "ecgdata.scp";
    Touch(victim);
    Touch(outside / "examdesc.dat");
    fs::create_directory(store / "pat3");
    fs::create_directory_symlink(outside.path(), store / "pat3" / "ex1");
    fs::create_directory_symlink(outside.path(), store / "pat0");
    fs::create_directory_symlink(outside.path(), store / "pat-1");

    CExamDataBase db;
    db.OpenExamDBFile(store.path());
    EXPECT_FALSE(db.RemoveExamData(3, 1));
    EXPECT_FALSE(db.RemoveExamData(0, 1));
    EXPECT_FALSE(db.RemoveExamData(-1, 0));
    EXPECT_TRUE(db.DelAllExams(0));
    EXPECT_TRUE(db.DelAllExams(-1));
    ExamData e;
    e.nExamID = 1;
    e.nPatientID = 3;
    int32_t next = 0;
    EXPECT_TRUE(db.RemoveExam(e, next));
    EXPECT_TRUE(db.DelAllExams(3));
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(outside / "examdesc.dat"));
    EXPECT_TRUE(fs::is_symlink(store / "pat0"));

    // An unopened database has no store folder and removes nothing.
    CExamDataBase unopened;
    EXPECT_FALSE(unopened.RemoveExamData(3, 1));
}

TEST(DatabaseLiveSignal, CutAndSpikes)
{
    std::vector<int16_t> ring(kLiveRingWords, int16_t(0x80));
    auto status = [&](int frame) -> int16_t& { return ring[std::size_t(13 * frame + 12)]; };
    for (int f = 1000; f <= 1003; ++f)
        status(f) = 0;
    LiveSignalScan cut = ScanLiveSignal(ring, 0, 10000);
    EXPECT_TRUE(cut.bCut);
    EXPECT_EQ(cut.nLengthMs, 2008);

    std::vector<int16_t> paced(kLiveRingWords, int16_t(0x80));
    for (int f : {10, 60, 100})
        paced[std::size_t(13 * f + 12)] = int16_t(0x80 | 0x20);
    LiveSignalScan spikes = ScanLiveSignal(paced, 0, 10000);
    EXPECT_FALSE(spikes.bCut);
    EXPECT_EQ(spikes.nLengthMs, 10000);
    EXPECT_EQ(spikes.spikeTimesMs, (std::vector<int32_t>{120}));

    // Frames wrap around the end of the ring.
    std::vector<int16_t> wrap(kLiveRingWords, int16_t(0x80));
    const int32_t start = kLiveRingWords - 13 * 2;
    for (int f = 2; f < 6; ++f)
        wrap[std::size_t((start + 13 * f + 12) % kLiveRingWords)] = 0;
    EXPECT_EQ(ScanLiveSignal(wrap, start, 10000).nLengthMs, 12);
}

TEST(DatabaseExamFile, AddExamStoresTheCutLengthAndHandsTheSignalOver)
{
    TempDir dir;
    RecordingSink sink;
    CExamDataBase db;
    db.OpenExamDBFile(dir.path());
    std::vector<int16_t> ring(kLiveRingWords, int16_t(0x80));
    for (int f = 1000; f <= 1003; ++f)
        ring[std::size_t(13 * f + 12)] = 0;
    PatientData patient = MakePatient(u"A", u"B");
    patient.nPatientID = 6;

    std::vector<ExamSignalRequest> seen;
    auto writer = [&](const ExamSignalRequest& r) {
        seen.push_back(r);
        WriteBytes(r.file, {1});
        return true;
    };
    ExamData exam = MakeExam(6, 0);
    exam.nAmplitudeUnit = 5;        // out of range: 500
    exam.nSampleInterval = 2000;
    const int32_t id = db.AddExam(exam, patient, ring, 0, 10000, false, false, 1, writer);
    ASSERT_EQ(id, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].lengthMs, 2008);
    EXPECT_EQ(seen[0].exam->nAmplitudeUnit, 500);
    EXPECT_EQ(seen[0].file, SetDBFileName(6, 1, dir.path(), kFileScp));
    EXPECT_TRUE(fs::exists(seen[0].file));
    CExamDataBase reread;
    reread.OpenExamDBFile(dir.path());
    ASSERT_EQ(reread.GetSize(), 1);
    EXPECT_EQ(reread.At(0).nExamLength, 2008);
    EXPECT_EQ(reread.At(0).nAnalysisPos, -1);

    // The second file choice; no signal: only the record and the folders.
    ExamData second = exam;  // already in the database: no new record
    EXPECT_EQ(db.AddExam(second, patient, ring, 0, 1000, false, true, 2, writer), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].file, SetDBFileName(6, 1, dir.path(), kFileScp2));
    EXPECT_EQ(db.GetSize(), 1);
    ExamData longRec = MakeExam(6);
    EXPECT_EQ(db.AddExam(longRec, patient, {}, 0, 60000, false, false, 1), 2);
    EXPECT_TRUE(fs::is_directory(ExamFolder(dir.path(), 6, 2)));
    EXPECT_EQ(reread.OpenExamDBFile(dir.path()), true);
    EXPECT_EQ(reread.GetSize(), 2);
    EXPECT_EQ(reread.At(1).nExamLength, 60000);

    // Without a writer the signal cannot be stored, and the user hears of it.
    ExamData noWriter = MakeExam(6);
    EXPECT_EQ(db.AddExam(noWriter, patient, ring, 0, 1000, false, false, 1), 3);
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_NE(sink.messages.back().text.find("DB error 7238"), std::string::npos);
}

// An examination comes in with its files: the signal is in place before
// the record that names it, and a copy that fails leaves no record.
TEST(DatabaseExamFile, ExamWithFilesSignalBeforeRecord)
{
    TempDir dir;
    const fs::path source = dir / "in.scp";
    const std::vector<uint8_t> signal(5000, 0x42);
    WriteBytes(source, signal);
    const fs::path store = dir / "store";
    fs::create_directory(store);
    CExamDataBase exams;
    exams.OpenExamDBFile(store);

    ExamData e;
    e.nPatientID = 3;
    ASSERT_TRUE(exams.AddExamWithFiles(e, {{kFileScp, source}}));
    EXPECT_EQ(e.nExamID, 1);
    EXPECT_EQ(ReadBytes(store / "pat3" / "ex1" / "ecgdata.scp"), signal);

    // Sources that cannot be copied: missing, a folder, a FIFO (never waited on).
    const fs::path fifo = dir / "fifo.scp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.scp");
    for (const fs::path& bad : {dir / "missing.scp", dir / "folder.scp", fifo}) {
        RecordingSink sink;
        ExamData f;
        f.nPatientID = 3;
        EXPECT_FALSE(exams.AddExamWithFiles(f, {{kFileDescription, source}, {kFileScp, bad}})) << bad;
        ASSERT_EQ(sink.messages.size(), 1u) << bad;
        EXPECT_NE(sink.messages[0].text.find("DB error 7242"), std::string::npos) << sink.messages[0].text;
        EXPECT_EQ(exams.GetSize(), 1) << bad;
        EXPECT_FALSE(fs::exists(store / "pat3" / "ex2")) << bad;
    }
    for (const auto& entry : fs::directory_iterator(store))
        EXPECT_EQ(entry.path().filename().string().find(".incoming"), std::string::npos) << entry.path();
}

// A crash after the signal was moved in but before the record was renamed
// into place leaves no record naming a missing or partial signal, and the
// next examination takes the free identifier.
TEST(DatabaseExamFile, CrashBetweenSignalAndRecordLeavesASoundStore)
{
    TempDir dir;
    {
        CExamDataBase exams;
        exams.OpenExamDBFile(dir.path());
        ExamData first;
        first.nPatientID = 1;
        WriteBytes(dir / "first.scp", std::vector<uint8_t>(300, 1));
        ASSERT_TRUE(exams.AddExamWithFiles(first, {{kFileScp, dir / "first.scp"}}));
    }
    const std::vector<uint8_t> signal(4000, 7);
    WriteBytes(dir / "in.scp", signal);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CDBListFile::SetBeforeReplaceHook([] { _exit(9); });
        CExamDataBase exams;
        exams.OpenExamDBFile(dir.path());
        ExamData e;
        e.nPatientID = 1;
        exams.AddExamWithFiles(e, {{kFileScp, dir / "in.scp"}});
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);  // it died inside the record's write

    CExamDataBase exams;
    ASSERT_TRUE(exams.OpenExamDBFile(dir.path()));
    ASSERT_EQ(exams.GetSize(), 1);
    EXPECT_EQ(ReadBytes(dir / "pat1" / "ex1" / "ecgdata.scp"), std::vector<uint8_t>(300, 1));
    ExamData again;
    again.nPatientID = 1;
    ASSERT_TRUE(exams.AddExamWithFiles(again, {{kFileScp, dir / "in.scp"}}));
    EXPECT_EQ(again.nExamID, 2);
    EXPECT_EQ(ReadBytes(dir / "pat1" / "ex2" / "ecgdata.scp"), signal);
}

} // namespace
