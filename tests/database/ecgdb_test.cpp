// The ecgdb tool as support staff run it.

#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/store_check.h"

#include "db_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
    const std::string cmd = "'" + EcgdbPath().string() + "' " + args + " 2>&1";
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
    WriteBytes(dir / "pat1" / "ex1" / "ecgdata.scp", {1});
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
    };
    for (const Case& c : cases) {
        TempDir dir;
        MakeStore(dir.path());
        c.damage(dir.path());
        const StoreCheckReport report = CheckStoreFolder(dir.path());
        ASSERT_FALSE(report.Ok()) << c.name;
        EXPECT_NE(report.errors[0].find(c.expect), std::string::npos) << c.name << ": " << report.errors[0];
        const ToolRun check = Ecgdb("check '" + dir.path().string() + "'");
        EXPECT_EQ(check.status, 1) << c.name << check.out;
        EXPECT_NE(check.out.find("STORE IS DAMAGED"), std::string::npos) << check.out;
    }
}

} // namespace
