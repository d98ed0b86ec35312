#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"

#include "db_test_util.h"
#include "layout_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

namespace fs = std::filesystem;
using namespace layout;

namespace {

fs::path PatientFile(const TempDir& dir) { return dir / "dbfile2.dat"; }

// Every field of the record filled, the texts at their capacity.
PatientData FullPatient()
{
    PatientData p = MakePatient(std::u16string(49, u'S'), u"Zoë Łucja", u"PN-0001", {1961, 12, 31});
    CopyArrayToBuff(p.szSecondSurname, u"Żółć");
    CopyArrayToBuff(p.szReserved1, u"r1");
    CopyArrayToBuff(p.szReserved2, u"r2");
    CopyArrayToBuff(p.szCity, u"Kraków");
    CopyArrayToBuff(p.szPostalCode, u"30-001");
    CopyArrayToBuff(p.szStreet, u"Rynek Główny");
    CopyArrayToBuff(p.szHouseNumber, u"1A");
    CopyArrayToBuff(p.szCountry, u"Polska");
    CopyArrayToBuff(p.szPhoneNumber, u"+48 12 000");
    CopyArrayToBuff(p.szInsuranceNumber, u"INS 77");
    CopyArrayToBuff(p.szAdditionalInfo, std::u16string(499, u'i') + u"cut");
    p.nHeight = 181;
    p.nWeight = -2;
    p.nSex = 2;
    p.nReserved = 31000;
    return p;
}

TEST(DatabasePatientFile, MissingFileThenFirstPatientCreatesFile)
{
    TempDir dir;
    CPatientDataBase db;
    EXPECT_FALSE(db.OpenPatientFile(dir.path()));
    EXPECT_EQ(db.GetSize(), 0);
    EXPECT_EQ(db.GetPath(), dir.path());

    PatientData p = MakePatient(u"Nowak", u"Anna");
    ASSERT_TRUE(db.AddPatient(p));
    EXPECT_EQ(p.nPatientID, 1);
    EXPECT_TRUE(fs::is_directory(dir / "pat1"));

    std::vector<uint8_t> record;
    AppendPatientRecord(record, p);
    const auto size = fs::file_size(PatientFile(dir));
    EXPECT_EQ(size, 1240 + record.size() + (record.size() % 2));
    CPatientDataBase again;
    EXPECT_TRUE(again.OpenPatientFile(dir.path()));
    EXPECT_EQ(again.GetSize(), 1);
    EXPECT_EQ(again.GetLastID(), 1);
}

TEST(DatabasePatientFile, EmptyStoreFileIs1240Bytes)
{
    TempDir dir;
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    ASSERT_TRUE(db.UpdateDBFile());
    EXPECT_EQ(fs::file_size(PatientFile(dir)), 1240u);
    EXPECT_TRUE(CPatientDataBase().OpenPatientFile(dir.path()));
}

TEST(DatabasePatientFile, EveryFieldReadsBack)
{
    TempDir dir;
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    PatientData p = FullPatient();
    ASSERT_TRUE(db.AddPatient(p));

    CPatientDataBase again;
    ASSERT_TRUE(again.OpenPatientFile(dir.path()));
    PatientData back;
    ASSERT_TRUE(again.GetCurrent(back, -1));
    ExpectSamePatient(back, p);
    EXPECT_EQ(BufferText(back.szSurname).size(), 49u);       // written with size 100, read whole
    EXPECT_EQ(BufferText(back.szAdditionalInfo).size(), 499u);
}

TEST(DatabasePatientFile, TwoWritesDifferInBytesButNotInPatients)
{
    TempDir dir;
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    PatientData p = FullPatient();
    ASSERT_TRUE(db.AddPatient(p));
    const auto first = ReadBytes(PatientFile(dir));
    ASSERT_TRUE(db.UpdateDBFile());
    const auto second = ReadBytes(PatientFile(dir));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::equal(first.begin() + 30, first.begin() + 430, second.begin() + 30));  // key part 1
    EXPECT_NE(first[438], second[438]);  // scrambled record bytes (same plain bytes)

    CPatientDataBase a, b;
    ASSERT_TRUE(a.OpenPatientFile(dir.path()));
    PatientData pa, pb;
    a.GetCurrent(pa, -1);
    TempDir other;
    WriteBytes(other / "dbfile2.dat", first);
    ASSERT_TRUE(b.OpenPatientFile(other.path()));
    b.GetCurrent(pb, -1);
    ExpectSamePatient(pa, pb);
}

// A file made by the layout table, not by our writer: fields in another
// order, a field of an unknown type, oversized fields, a text without
// terminator, a record that lacks fields, a field given twice (the last
// one counts), a text of an odd number of bytes.
TEST(DatabasePatientFile, IndependentlyWrittenFileReadsBack)
{
    Bytes r1;
    Field(r1, 13, Text(u"kowalski"));
    Field(r1, 40, Bytes{1, 2, 3, 4, 5, 6});      // unknown type: ignored
    Field(r1, 10, Int32(7));
    Field(r1, 12, Text(u"Bartholomew"));
    Field(r1, 12, Text(u"Jan"));
    Field(r1, 19, Bytes{'A', 0, 'B'});
    Field(r1, 15, Date(1950, 3, 4));
    Field(r1, 17, Text(std::u16string(75, u'c')));  // 152 bytes > 100: skipped
    Field(r1, 29, Text(u"notes\nline 2"));
    Field(r1, 22, Int16(170));
    Field(r1, 23, Int16(80));
    Field(r1, 24, Bytes{1});
    Field(r1, 27, Int16(-5));
    Field(r1, 11, Text(std::u16string(50, u'n'), false));  // fills the field: cut to 49
    Bytes r2;
    Field(r2, 10, Int32(3));
    Field(r2, 13, Text(u"Zimmer"));
    Field(r2, 13, Text(u"Adams"));
    Field(r2, 24, Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                        9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});  // 51 bytes: skipped
    Field(r2, 21, Text(u"Smith"));
    TempDir dir;
    const Bytes file = DBFile(kPatientHeader, 9, {Record(r1), Record(r2)});
    WriteBytes(dir / "dbfile2.dat", file);

    CPatientDataBase db;
    ASSERT_TRUE(db.OpenPatientFile(dir.path()));
    EXPECT_EQ(db.GetLastID(), 9);
    ASSERT_EQ(db.GetSize(), 2);
    PatientData a, k;
    db.MoveFirst();
    ASSERT_TRUE(db.GetCurrent(a, -1));  // Adams sorts first
    db.MoveNext();
    ASSERT_TRUE(db.GetCurrent(k, -1));
    EXPECT_EQ(a.nPatientID, 3);
    EXPECT_EQ(U8(BufferText(a.szSecondSurname)), "Smith");
    EXPECT_EQ(a.nSex, 0);
    EXPECT_EQ(k.nPatientID, 7);
    EXPECT_EQ(U8(BufferText(k.szSurname)), "kowalski");
    EXPECT_EQ(U8(BufferText(k.szFirstName)), "Jan");
    EXPECT_TRUE(std::all_of(k.szFirstName + 3, std::end(k.szFirstName), [](char16_t c) { return c == 0; }));
    EXPECT_EQ(U8(BufferText(k.szStreet)), "AB");
    EXPECT_TRUE((k.bornDate == ARBaseDate{1950, 3, 4}));
    EXPECT_EQ(U8(BufferText(k.szCity)), "");
    EXPECT_EQ(U8(BufferText(k.szAdditionalInfo)), "notes\nline 2");
    EXPECT_EQ(BufferText(k.szPatientNumber).size(), 49u);
    EXPECT_EQ(k.nHeight, 170);
    EXPECT_EQ(k.nWeight, 80);
    EXPECT_EQ(k.nSex, 1);
    EXPECT_EQ(k.nReserved, -5);
    db.MoveNext();
    EXPECT_TRUE(db.IsLast());
    EXPECT_FALSE(db.MoveNext());
}

TEST(DatabasePatientFile, DamagedFilesOpenEmpty)
{
    Bytes rec;
    Field(rec, 10, Int32(1));
    Field(rec, 13, Text(u"Doe"));
    const Bytes good = DBFile(kPatientHeader, 1, {Record(rec)});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes crc = good;
    crc.back() ^= 0x01;
    cases.push_back({"last byte changed", crc});
    Bytes header = good;
    header[10] = 'X';
    FixCrc(header);
    cases.push_back({"header", header});
    cases.push_back({"version 3", DBFile(kPatientHeader, 1, {Record(rec)}, 7, 3)});
    cases.push_back({"version 1", DBFile(kPatientHeader, 1, {Record(rec)}, 7, 1)});
    Bytes shortFile(good.begin(), good.begin() + 1199);
    FixCrc(shortFile);
    cases.push_back({"1199 bytes", shortFile});
    cases.push_back({"truncated", Bytes(good.begin(), good.end() - 300)});
    cases.push_back({"three bytes", Bytes{2, 0, 0}});
    cases.push_back({"empty", Bytes{}});
    cases.push_back({"exam header", DBFile(kExamHeader, 1, {Record(rec)})});
    for (const Case& c : cases) {
        TempDir dir;
        WriteBytes(dir / "dbfile2.dat", c.bytes);
        CPatientDataBase db;
        EXPECT_FALSE(db.OpenPatientFile(dir.path())) << c.name;
        EXPECT_EQ(db.GetSize(), 0) << c.name;
    }
}

TEST(DatabasePatientFile, FieldPastTheEndKeepsEarlierRecords)
{
    Bytes r1, r2;
    Field(r1, 10, Int32(2));
    Field(r1, 13, Text(u"Zed"));
    Field(r2, 10, Int32(1));
    U16(r2, 13);
    U16(r2, 2000);  // data would run far past the end
    Bytes rec2 = Record(r2);
    TempDir dir;
    WriteBytes(dir / "dbfile2.dat", DBFile(kPatientHeader, 2, {Record(r1), rec2, Record(r1)}));
    CPatientDataBase db;
    EXPECT_FALSE(db.OpenPatientFile(dir.path()));
    ASSERT_EQ(db.GetSize(), 1);
    PatientData p;
    ASSERT_TRUE(db.GetCurrent(p, -1));
    EXPECT_EQ(p.nPatientID, 2);
}

TEST(DatabasePatientFile, IdentifiersAreNeverReused)
{
    TempDir dir;
    {
        CPatientDataBase db;
        db.OpenPatientFile(dir.path());
        for (int i = 0; i < 3; ++i) {
            PatientData p = MakePatient(u"P", std::u16string(1, char16_t(u'a' + i)));
            ASSERT_TRUE(db.AddPatient(p));
        }
        int32_t neighbour = 0;
        PatientData newest;
        newest.nPatientID = 3;
        db.SetCurrent(3);
        ASSERT_TRUE(db.DelPatient(newest, neighbour));
        EXPECT_EQ(db.GetLastID(), 3);
    }
    CPatientDataBase restarted;
    ASSERT_TRUE(restarted.OpenPatientFile(dir.path()));
    EXPECT_EQ(restarted.GetSize(), 2);
    PatientData p = MakePatient(u"Q", u"q");
    ASSERT_TRUE(restarted.AddPatient(p));
    EXPECT_EQ(p.nPatientID, 4);

    // With the file lost, the folders still tell which identifiers were used.
    fs::remove(dir / "dbfile2.dat");
    CPatientDataBase lost;
    EXPECT_FALSE(lost.OpenPatientFile(dir.path()));
    PatientData r = MakePatient(u"R", u"r");
    ASSERT_TRUE(lost.AddPatient(r));
    EXPECT_EQ(r.nPatientID, 5);
}

// The lookup by identifier (the review window finds its patient so) after
// each kind of change to the list, without moving the cursor.
TEST(DatabasePatientFile, LookupByIdFollowsEveryChange)
{
    TempDir dir;
    CPatientDataBase db, other;
    db.OpenPatientFile(dir.path());
    // Added Z..V: the list order is the reverse of the identifiers.
    for (char16_t c = u'Z'; c > u'U'; --c) {
        PatientData p = MakePatient(std::u16string(1, c), u"x");
        ASSERT_TRUE(db.AddPatient(p));
    }
    const auto surnameOf = [&](int32_t id) {
        PatientData p;
        return db.GetById(id, p) ? U8(BufferText(p.szSurname)) + std::to_string(p.nPatientID) : std::string("-");
    };
    ASSERT_TRUE(db.SetCurrent(3));
    EXPECT_EQ(surnameOf(1), "Z1");
    EXPECT_EQ(surnameOf(5), "V5");
    for (int32_t missing : {0, -1, 6, 100000})
        EXPECT_EQ(surnameOf(missing), "-") << missing;
    PatientData current;
    ASSERT_TRUE(db.GetCurrent(current, 3));

    int32_t neighbour = 0;
    PatientData second;
    second.nPatientID = 2;
    ASSERT_TRUE(db.DelPatient(second, neighbour));
    EXPECT_EQ(surnameOf(2), "-");
    EXPECT_EQ(surnameOf(4), "W4");
    EXPECT_EQ(surnameOf(1), "Z1");

    PatientData renamed = MakePatient(u"A", u"x");
    renamed.nPatientID = 4;
    ASSERT_TRUE(db.UpdatePatientData(renamed));
    EXPECT_EQ(surnameOf(4), "A4");

    // Written by another workstation, taken in by the next refresh.
    other.OpenPatientFile(dir.path());
    PatientData added = MakePatient(u"M", u"x");
    ASSERT_TRUE(other.AddPatient(added));
    ASSERT_TRUE(db.RefreshIfChanged());
    EXPECT_EQ(surnameOf(6), "M6");
    EXPECT_EQ(surnameOf(5), "V5");

    ASSERT_TRUE(db.RemoveAll());
    EXPECT_EQ(surnameOf(5), "-");
}

// Identifiers from another writer: far apart (no table of that size is
// made) and given twice (the first in list order answers).
TEST(DatabasePatientFile, LookupByIdOfSparseAndRepeatedIdentifiers)
{
    const auto record = [](int32_t id, std::u16string_view surname) {
        Bytes r;
        Field(r, 10, Int32(id));
        Field(r, 13, Text(surname));
        return Record(r);
    };
    TempDir dir;
    WriteBytes(PatientFile(dir),
               DBFile(kPatientHeader, 2000000000, {record(2000000000, u"Far"), record(7, u"Baker"), record(7, u"Adams")}));
    CPatientDataBase db;
    ASSERT_TRUE(db.OpenPatientFile(dir.path()));
    PatientData p;
    ASSERT_TRUE(db.GetById(2000000000, p));
    EXPECT_EQ(U8(BufferText(p.szSurname)), "Far");
    ASSERT_TRUE(db.GetById(7, p));
    EXPECT_EQ(U8(BufferText(p.szSurname)), "Adams");
    EXPECT_FALSE(db.GetById(8, p));
}

TEST(DatabasePatientFile, DeleteGivesTheNeighbour)
{
    struct Case {
        int patients;
        int32_t remove;
        int32_t neighbour;
    };
    // Patients are added as A, B, C (identifiers 1, 2, 3) and sort so.
    for (const Case c : {Case{1, 1, 0}, Case{3, 1, 2}, Case{3, 2, 1}, Case{3, 3, 2}}) {
        TempDir dir;
        CPatientDataBase db;
        db.OpenPatientFile(dir.path());
        for (int i = 0; i < c.patients; ++i) {
            PatientData p = MakePatient(std::u16string(1, char16_t(u'A' + i)), u"x");
            ASSERT_TRUE(db.AddPatient(p));
        }
        PatientData victim;
        victim.nPatientID = c.remove;
        ASSERT_TRUE(db.SetCurrent(c.remove));
        int32_t neighbour = -1;
        ASSERT_TRUE(db.DelPatient(victim, neighbour));
        EXPECT_EQ(neighbour, c.neighbour) << c.patients << "/" << c.remove;
        EXPECT_EQ(db.GetSize(), c.patients - 1);
        PatientData current;
        if (c.neighbour != 0) {
            ASSERT_TRUE(db.GetCurrent(current, -1));
            EXPECT_EQ(current.nPatientID, c.neighbour);
        }
        CPatientDataBase reread;
        reread.OpenPatientFile(dir.path());
        EXPECT_EQ(reread.GetSize(), c.patients - 1);
    }
}

TEST(DatabasePatientFile, OrderCursorAndMessages)
{
    TempDir dir;
    RecordingSink sink;
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    PatientData a = MakePatient(u"smith", u"John"), b = MakePatient(u"SMITH", u"John"),
                c = MakePatient(u"Nowakowski", u"A"), d = MakePatient(u"Nowak", u"anna"), e = MakePatient(u"Nowak", u"Anna");
    for (PatientData* p : {&a, &b, &c, &d, &e})
        ASSERT_TRUE(db.AddPatient(*p));
    std::vector<int32_t> order;
    for (db.MoveFirst(); !db.IsLast(); db.MoveNext()) {
        PatientData p;
        ASSERT_TRUE(db.GetCurrent(p, -1));
        order.push_back(p.nPatientID);
    }
    // Nowak Anna, Nowak anna, Nowakowski, then the two Smiths, greater identifier first.
    EXPECT_EQ(order, (std::vector<int32_t>{e.nPatientID, d.nPatientID, c.nPatientID, b.nPatientID, a.nPatientID}));
    EXPECT_TRUE(sink.messages.empty());

    PatientData out;
    db.SetCurrent(999);  // past the end
    EXPECT_TRUE(db.GetCurrent(out, c.nPatientID));  // 7219, then found by identifier
    EXPECT_EQ(out.nPatientID, c.nPatientID);
    EXPECT_FALSE(db.GetCurrent(out, a.nPatientID));  // cursor on another patient
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"DB error 7219", "DB error 7220"}));

    int32_t found = 0;
    EXPECT_TRUE(db.FindPatient(MakePatient(u"Nowak", u"anna"), found));
    EXPECT_EQ(found, d.nPatientID);
    EXPECT_FALSE(db.QuickFindPatient(MakePatient(u"NOWAK", u"anna"), found));  // case counts
    EXPECT_TRUE(db.IsLast());
    EXPECT_EQ(db.CopyPatient(MakePatient(u"Nowak", u"anna")), d.nPatientID);
    EXPECT_EQ(db.GetSize(), 5);
    EXPECT_EQ(db.CopyPatient(MakePatient(u"Nowak", u"anna", u"", {1970, 1, 2})), 6);
    EXPECT_EQ(db.GetSize(), 6);
}

TEST(DatabasePatientFile, UpdateReplacesWithoutResorting)
{
    TempDir dir;
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    PatientData a = MakePatient(u"A", u"x"), b = MakePatient(u"B", u"x");
    db.AddPatient(a);
    db.AddPatient(b);
    CopyArrayToBuff(a.szSurname, u"Zulu");
    db.SetCurrent(b.nPatientID);
    ASSERT_TRUE(db.UpdatePatientData(a));  // not under the cursor: found by scan
    EXPECT_TRUE(db.IsLast());
    db.MoveFirst();
    PatientData first;
    db.GetCurrent(first, -1);
    EXPECT_EQ(U8(BufferText(first.szSurname)), "Zulu");  // keeps its place until the next opening
    CPatientDataBase reread;
    reread.OpenPatientFile(dir.path());
    reread.GetCurrent(first, -1);
    EXPECT_EQ(first.nPatientID, b.nPatientID);
    PatientData ghost = a;
    ghost.nPatientID = 77;
    EXPECT_FALSE(db.UpdatePatientData(ghost));
}

// Past the old 10,000,000-byte buffer: the file is read and written whole.
TEST(DatabasePatientFile, FileLargerThanTenMegabytes)
{
    std::vector<Bytes> records;
    for (int i = 1; i <= 4400; ++i) {
        Bytes f;
        Field(f, 10, Int32(i));
        Field(f, 13, Text(u"Surname" + std::u16string(40, u's')));
        for (uint16_t t : {11, 12, 14, 16, 17, 18, 19, 20, 21, 25, 26, 28})
            Field(f, t, Text(std::u16string(49, u'x')));
        Field(f, 29, Text(std::u16string(499, u'i')));
        records.push_back(Record(f));
    }
    TempDir dir;
    WriteBytes(dir / "dbfile2.dat", DBFile(kPatientHeader, 4400, records));
    ASSERT_GT(fs::file_size(dir / "dbfile2.dat"), 10'000'000u);
    CPatientDataBase db;
    ASSERT_TRUE(db.OpenPatientFile(dir.path()));
    EXPECT_EQ(db.GetSize(), 4400);
    PatientData p = MakePatient(u"New", u"One");
    ASSERT_TRUE(db.AddPatient(p));
    EXPECT_EQ(p.nPatientID, 4401);
    CPatientDataBase reread;
    ASSERT_TRUE(reread.OpenPatientFile(dir.path()));
    EXPECT_EQ(reread.GetSize(), 4401);
}

// A write that fails (here: the file-size limit of the process) leaves the
// old file and the old list, and says so.
TEST(DatabasePatientFile, FailedWriteKeepsOldFileAndReports)
{
    TempDir dir;
    CPatientDataBase db;
    db.OpenPatientFile(dir.path());
    PatientData a = FullPatient();
    ASSERT_TRUE(db.AddPatient(a));
    const auto before = ReadBytes(dir / "dbfile2.dat");

    RecordingSink sink;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 2000;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PatientData b = FullPatient();
    const bool added = db.AddPatient(b);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(added);
    EXPECT_EQ(b.nPatientID, 0);
    EXPECT_EQ(db.GetSize(), 1);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("DB error 7230"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir / "dbfile2.dat"), before);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // The identifier that could not be stored is handed out again.
    ASSERT_TRUE(db.AddPatient(b));
    EXPECT_EQ(b.nPatientID, 2);
}

TEST(DatabasePatientFile, DamagedFileIsKeptBeforeBeingReplaced)
{
    TempDir dir;
    Bytes rec;
    Field(rec, 10, Int32(1));
    Bytes bad = DBFile(kPatientHeader, 1, {Record(rec)});
    bad[500] ^= 0xFF;
    WriteBytes(dir / "dbfile2.dat", bad);
    RecordingSink sink;
    CPatientDataBase db;
    EXPECT_FALSE(db.OpenPatientFile(dir.path()));
    PatientData p = MakePatient(u"A", u"b");
    ASSERT_TRUE(db.AddPatient(p));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("DB error 7234"), std::string::npos);
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("dbfile2.dat.damaged-", 0) == 0) {
            ++kept;
            EXPECT_EQ(ReadBytes(e.path()), bad);
        }
    EXPECT_EQ(kept, 1);
    EXPECT_TRUE(CPatientDataBase().OpenPatientFile(dir.path()));
}

// A count field that disagrees with the records the file holds is damage:
// the file does not open as sound, and the next save keeps it aside first
// instead of silently dropping the records the count left out.
TEST(DatabasePatientFile, CountDisagreeingWithTheRecordsIsDamage)
{
    std::vector<Bytes> records;
    for (int i = 1; i <= 40; ++i) {
        Bytes fields;
        Field(fields, 10, Int32(i));
        Field(fields, 13, Text(u"P" + FromUtf8(std::to_string(i))));
        records.push_back(Record(fields));
    }
    for (const int32_t count : {1, 39, -1, -40}) {
        TempDir dir;
        const Bytes bad = DBFile(kPatientHeader, 40, records, 7, 2, count);
        WriteBytes(dir / "dbfile2.dat", bad);
        RecordingSink sink;
        CPatientDataBase db;
        EXPECT_FALSE(db.OpenPatientFile(dir.path())) << count;
        EXPECT_EQ(db.LastStatus(), dbfile::FrameStatus::BadCount) << count;
        PatientData p = MakePatient(u"New", u"one");
        ASSERT_TRUE(db.AddPatient(p)) << count;
        EXPECT_EQ(p.nPatientID, 41) << count;  // identifiers of the left-out records are not reused
        ASSERT_FALSE(sink.messages.empty()) << count;
        EXPECT_NE(sink.messages[0].text.find("DB error 7234"), std::string::npos) << count;
        int kept = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("dbfile2.dat.damaged-", 0) == 0 && ReadBytes(e.path()) == bad)
                ++kept;
        EXPECT_EQ(kept, 1) << count;
    }
    // The count of a sound file still matches, odd-length byte and all.
    TempDir dir;
    WriteBytes(dir / "dbfile2.dat", DBFile(kPatientHeader, 40, records));
    CPatientDataBase db;
    EXPECT_TRUE(db.OpenPatientFile(dir.path()));
    EXPECT_EQ(db.GetSize(), 40);
}

// A folder or a FIFO where the patient file should be: the opening neither
// aborts nor waits, and no change writes over it.
TEST(DatabasePatientFile, SpecialFileInPlaceOfThePatientFile)
{
    for (const bool fifo : {false, true}) {
        TempDir dir;
        const fs::path file = dir / "dbfile2.dat";
        if (fifo)
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_directory(file);
        RecordingSink sink;
        CPatientDataBase db;
        EXPECT_FALSE(db.OpenPatientFile(dir.path()));
        EXPECT_EQ(db.LastStatus(), dbfile::FrameStatus::NotAFile);
        PatientData p = MakePatient(u"A", u"b");
        EXPECT_FALSE(db.AddPatient(p));
        ASSERT_FALSE(sink.messages.empty());
        EXPECT_NE(sink.messages.back().text.find("DB error 7235"), std::string::npos) << sink.messages.back().text;
        EXPECT_EQ(fs::is_fifo(file), fifo);
        EXPECT_EQ(fs::is_directory(file), !fifo);
    }
}

// Store files and folders let the owner and the group in, never others,
// and the umask narrows that further; it is never widened.
TEST(DatabasePatientFile, StoreFilesAreClosedToOthers)
{
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        const mode_t saved = umask(mask);
        TempDir dir;
        CPatientDataBase patients;
        CExamDataBase exams;
        patients.OpenPatientFile(dir.path());
        exams.OpenExamDBFile(dir.path());
        PatientData p = MakePatient(u"Mode", u"test");
        const bool added = patients.AddPatient(p);
        ExamData e;
        e.nPatientID = p.nPatientID;
        WriteBytes(dir / "in.scp", {1, 2, 3});
        const bool copied = exams.AddExamWithFiles(e, {{kFileScp, dir / "in.scp"}});
        umask(saved);
        ASSERT_TRUE(added && copied);
        const auto mode = [](const fs::path& f) {
            struct stat st{};
            stat(f.c_str(), &st);
            return st.st_mode & 0777;
        };
        EXPECT_EQ(mode(dir / "dbfile2.dat"), 0660u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode(dir / "dbexam2.dat"), 0660u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode(dir / "pat1"), 0770u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode(dir / "pat1" / "ex1"), 0770u & ~mask) << std::oct << mask;
        EXPECT_EQ(mode(dir / "pat1" / "ex1" / "ecgdata.scp"), 0660u & ~mask) << std::oct << mask;
    }
}

TEST(DatabasePatientFile, NoStoreFolderNoChange)
{
    RecordingSink sink;
    CPatientDataBase db;
    PatientData p = MakePatient(u"A", u"b");
    EXPECT_FALSE(db.AddPatient(p));
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"No store folder is open; the change was not made. (DB error 7237)"}));
}

} // namespace
