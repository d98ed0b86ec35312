// The ecgdb tool as support staff run it.

#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/store_check.h"

#include "db_test_util.h"
#include "formats/checksum.h"
#include "formats/scp_splice.h"
#include "layout_builder.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// The program folder's ecgdb, or the one this test was built with.
fs::path EcgdbPath()
{
    if (const char* bin = std::getenv("LUMBRIX_BIN_DIR"); bin && fs::exists(fs::path(bin) / "ecgdb"))
        return fs::path(bin) / "ecgdb";
    return LUMBRIX_ECGDB_PATH;
}

ToolRun Ecgdb(const std::string& args)
{
    ToolRun r;
    // A bound, so a tool that would hang on a special file fails the test.
    const std::string cmd = "timeout 20 '" + EcgdbPath().string() + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The smallest SCP-ECG record whose header is sound: CRC, record length
// and an empty section 0.
std::vector<uint8_t> MinimalScp()
{
    std::vector<uint8_t> b(6 + 16, 0);
    b[2] = uint8_t(b.size());
    b[10] = 16;  // section 0 length; its ID (bytes 8-9) is 0
    const uint16_t crc = crypto_crc16_ymodem(b.data() + 2, b.size() - 2);
    b[0] = uint8_t(crc);
    b[1] = uint8_t(crc >> 8);
    return b;
}

void MakeStore(const fs::path& dir)
{
    CPatientDataBase patients;
    CExamDataBase exams;
    patients.OpenPatientFile(dir);
    exams.OpenExamDBFile(dir);
    PatientData p = MakePatient(u"Kowalska", u"Ewa", u"77");
    ASSERT_TRUE(patients.AddPatient(p));
    ExamData e;
    e.nPatientID = p.nPatientID;
    e.nExamLength = 10000;
    ASSERT_TRUE(exams.CopyExam(e));
    WriteBytes(dir / "pat1" / "ex1" / "ecgdata.scp", MinimalScp());
}

TEST(DatabaseEcgdb, ListsAndChecksASoundStore)
{
    TempDir dir;
    MakeStore(dir.path());
    EXPECT_TRUE(CheckStoreFolder(dir.path()).Ok());
    const ToolRun list = Ecgdb("list '" + dir.path().string() + "'");
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("patient 1  Kowalska, Ewa  number 77"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  exam 1 "), std::string::npos) << list.out;
    const ToolRun check = Ecgdb("check '" + dir.path().string() + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("store is sound"), std::string::npos) << check.out;
    EXPECT_EQ(Ecgdb("frobnicate x").status, 2);
}

// An examination filed under one patient whose file names another (put
// there before imports rewrote the file's patient) is reported; once the
// file names the store's patient, or names nobody, it is not.
TEST(DatabaseEcgdb, AFileThatNamesAnotherPatientIsReported)
{
    const fs::path data = SharedDataDir();
    if (data.empty())
        GTEST_SKIP() << kNoSharedData;
    TempDir dir;
    MakeStore(dir.path());
    const fs::path file = dir.path() / "pat1" / "ex1" / "ecgdata.scp";
    const std::vector<uint8_t> example = ReadBytes(data / "ecgtoolkit" / "Example.scp");
    WriteBytes(file, example);
    const std::string said = "examination 1: its SCP-ECG file names the patient \"Clark\", number \"SBJ-123\", "
                             "not the store's \"Kowalska\", number \"77\"";
    const StoreCheckReport report = CheckStoreFolder(dir.path());
    EXPECT_TRUE(report.Ok());
    EXPECT_EQ(report.warnings, std::vector<std::string>{said});
    const ToolRun check = Ecgdb("check '" + dir.path().string() + "'");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find(said), std::string::npos) << check.out;

    ScpSpliceResult spliced;
    ASSERT_TRUE(SpliceScpPatient(example.data(), example.size(), MakePatient(u"Kowalska", u"Ewa", u"77"), 0, spliced));
    WriteBytes(file, spliced.bytes);
    EXPECT_TRUE(CheckStoreFolder(dir.path()).warnings.empty());
}

// A patient file of 40 records whose count field says count.
std::vector<uint8_t> FortyPatients(int32_t count)
{
    std::vector<layout::Bytes> records;
    for (int i = 1; i <= 40; ++i) {
        layout::Bytes fields;
        layout::Field(fields, 10, layout::Int32(i));
        layout::Field(fields, 13, layout::Text(u"P" + FromUtf8(std::to_string(i))));
        records.push_back(layout::Record(fields));
    }
    return layout::DBFile(layout::kPatientHeader, 40, records, 7, 2, count);
}

TEST(DatabaseEcgdb, DamagedStoresFailTheCheck)
{
    struct Case {
        const char* name;
        void (*damage)(const fs::path&);
        const char* expect;
    };
    const Case cases[] = {
        {"CRC", [](const fs::path& d) {
             auto b = ReadBytes(d / "dbfile2.dat");
             b[600] ^= 1;
             WriteBytes(d / "dbfile2.dat", b);
         }, "dbfile2.dat: CRC does not match"},
        {"missing exam file", [](const fs::path& d) { fs::remove(d / "dbexam2.dat"); },
         "dbexam2.dat: missing or unreadable"},
        {"missing folder", [](const fs::path& d) { fs::remove_all(d / "pat1" / "ex1"); }, "folder"},
        {"short", [](const fs::path& d) {
             auto b = ReadBytes(d / "dbexam2.dat");
             b.resize(1000);
             WriteBytes(d / "dbexam2.dat", b);
         }, "too short"},
        // The count says 1, the file holds 40 records, the CRC is right.
        {"count too small", [](const fs::path& d) { WriteBytes(d / "dbfile2.dat", FortyPatients(1)); },
         "the record count says 1 but"},
        {"count negative", [](const fs::path& d) { WriteBytes(d / "dbfile2.dat", FortyPatients(-3)); },
         "negative record count"},
        // A crash between the record and its signal, or a partial copy.
        {"no signal", [](const fs::path& d) { fs::remove(d / "pat1" / "ex1" / "ecgdata.scp"); }, "no signal file"},
        {"100-byte signal", [](const fs::path& d) {
             WriteBytes(d / "pat1" / "ex1" / "ecgdata.scp", std::vector<uint8_t>(100, 0x5A));
         }, "ecgdata.scp is truncated"},
        {"signal cut short", [](const fs::path& d) {
             auto b = MinimalScp();
             b[3] = 1;  // the record says 278 bytes
             WriteBytes(d / "pat1" / "ex1" / "ecgdata.scp", b);
         }, "truncated (22 of 278 bytes)"},
        {"signal not SCP-ECG", [](const fs::path& d) {
             auto b = MinimalScp();
             b[8] = 7;
             WriteBytes(d / "pat1" / "ex1" / "ecgdata.scp", b);
         }, "no section 0"},
        // Special files where a store file should be: refused at once, no hang.
        {"folder as patient file", [](const fs::path& d) {
             fs::remove(d / "dbfile2.dat");
             fs::create_directory(d / "dbfile2.dat");
         }, "dbfile2.dat: missing or unreadable (" },
        {"FIFO as examination file", [](const fs::path& d) {
             fs::remove(d / "dbexam2.dat");
             mkfifo((d / "dbexam2.dat").c_str(), 0600);
         }, "dbexam2.dat is not a regular file"},
        {"FIFO as signal", [](const fs::path& d) {
             fs::remove(d / "pat1" / "ex1" / "ecgdata.scp");
             mkfifo((d / "pat1" / "ex1" / "ecgdata.scp").c_str(), 0600);
         }, "ecgdata.scp is not a regular file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        MakeStore(dir.path());
        c.damage(dir.path());
        const StoreCheckReport report = CheckStoreFolder(dir.path());
        ASSERT_FALSE(report.Ok()) << c.name;
        std::string errors;
        for (const std::string& e : report.errors)
            errors += e + "\n";
        EXPECT_NE(errors.find(c.expect), std::string::npos) << c.name << ": " << errors;
        const ToolRun check = Ecgdb("check '" + dir.path().string() + "'");
        EXPECT_EQ(check.status, 1) << c.name << check.out;
        EXPECT_NE(check.out.find("STORE IS DAMAGED"), std::string::npos) << check.out;
    }
}

} // namespace
