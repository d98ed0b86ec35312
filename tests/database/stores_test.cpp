#include "database/stores.h"

#include "db_test_util.h"
#include "layout_builder.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::u16string P(const fs::path& p) { return FromUtf8(p.string()); }

// The store list file lives in the test's temporary folder.
fs::path ListIn(const TempDir& dir) { return dir / "stores.lst"; }

TEST(DatabaseStores, ExistingStoreCheck)
{
    TempDir dir;
    EXPECT_FALSE(IsValidStoreFolder(dir.path()));
    for (auto [version, valid] : {std::pair{1, false}, {2, true}, {99, true}, {100, false}}) {
        layout::Bytes b;
        layout::I32(b, version);
        WriteBytes(dir / "dbfile2.dat", b);
        EXPECT_EQ(IsValidStoreFolder(dir.path()), valid) << version;
    }
}

TEST(DatabaseStores, NinthStoreIsRefused)
{
    RecordingSink sink;
    StoreTable table;
    EXPECT_EQ(PlaceStoreInSlot(table, 7, u"/x", u"Last"), 1);
    EXPECT_EQ(table[7].name, u"Last");
    EXPECT_EQ(PlaceStoreInSlot(table, 8, u"/y", u"Ninth"), 0);
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Adding new store is impossible. DB error 7391"}));
}

TEST(DatabaseStores, AddDisconnectRenameAndRestart)
{
    TempDir dir;
    RecordingSink sink;
    fs::create_directory(dir / "main");
    {
        StoreTable initial;
        initial[0].path = P(dir / "main");
        initial[0].name = u"Main";
        SaveDBPaths(initial, ListIn(dir));
    }
    CStoreSet stores(ListIn(dir));
    EXPECT_EQ(stores.OpenStores(), 1);
    for (int i = 1; i <= 3; ++i) {
        const fs::path folder = dir / ("s" + std::to_string(i));
        fs::create_directory(folder);
        ASSERT_EQ(stores.AddStore(P(folder), u"Store " + FromUtf8(std::to_string(i))), i);
        EXPECT_EQ(stores.GetCurrentStore(), i);
        PatientData p = MakePatient(u"Owner", FromUtf8(std::to_string(i)));
        ASSERT_TRUE(stores.PatientDB(i).AddPatient(p));
    }
    EXPECT_EQ(stores.GetStoreCount(), 4);

    ASSERT_TRUE(stores.RemoveStore(2));
    EXPECT_EQ(stores.GetStoreCount(), 3);
    EXPECT_EQ(stores.GetCurrentStore(), 0);
    EXPECT_EQ(stores.Table()[2].name, u"Store 3");
    EXPECT_TRUE(stores.Table()[3].path.empty());
    PatientData p;
    stores.PatientDB(2).MoveFirst();
    ASSERT_TRUE(stores.PatientDB(2).GetCurrent(p, -1));
    EXPECT_EQ(U8(BufferText(p.szFirstName)), "3");  // the former store 3 kept its own patients
    EXPECT_TRUE(fs::exists(dir / "s2" / "dbfile2.dat"));  // the folder stays on disk

    EXPECT_FALSE(stores.RemoveStore(0));
    EXPECT_FALSE(stores.RemoveStore(5));
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Error 57099", "Error 57099"}));

    ASSERT_TRUE(stores.ChangeStoreName(1, u"Renamed"));
    EXPECT_EQ(stores.SetCurrentStoreDB(2), 2);
    EXPECT_EQ(stores.SetCurrentStoreDB(3), 0);
    EXPECT_EQ(stores.SetCurrentStoreDB(-4), 0);

    CStoreSet restarted(ListIn(dir));
    ASSERT_EQ(restarted.OpenStores(1), 3);
    EXPECT_TRUE(restarted.OpenStartStore());  // the default store in the main tab
    EXPECT_EQ(restarted.PatientDB(0).GetPath(), dir / "s1");
    EXPECT_EQ(restarted.Table()[0].name, u"Main");
    EXPECT_EQ(restarted.Table()[1].name, u"Renamed");
    EXPECT_EQ(restarted.Table()[2].name, u"Store 3");
    EXPECT_EQ(restarted.PatientDB(2).GetSize(), 1);
}

TEST(DatabaseStores, ApplyStoreList)
{
    TempDir dir;
    for (const char* s : {"main", "a", "b", "c"})
        fs::create_directory(dir / s);
    StoreTable initial;
    initial[0].path = P(dir / "main");
    initial[1].path = P(dir / "a");
    initial[1].name = u"A";
    initial[2].path = P(dir / "b");
    initial[2].name = u"B";
    SaveDBPaths(initial, ListIn(dir));
    CStoreSet stores(ListIn(dir));
    ASSERT_EQ(stores.OpenStores(), 3);
    PatientData p = MakePatient(u"InB", u"x");
    stores.PatientDB(2).AddPatient(p);

    // Renaming only: the store stays as it is.
    StoreTable edited = stores.Table();
    edited[2].name = u"Bee";
    EXPECT_EQ(stores.ApplyStoreList(edited), 0);
    EXPECT_EQ(stores.Table()[2].name, u"Bee");
    EXPECT_EQ(stores.PatientDB(2).GetSize(), 1);

    // The list window removed A (B moved up) and added C at the end.
    edited = stores.Table();
    edited[1] = edited[2];
    edited[2].path = P(dir / "c");
    edited[2].name = u"C";
    EXPECT_EQ(stores.ApplyStoreList(edited), 0);
    EXPECT_EQ(stores.GetStoreCount(), 3);
    EXPECT_EQ(stores.Table()[1].name, u"Bee");
    EXPECT_EQ(stores.PatientDB(1).GetSize(), 1);
    EXPECT_EQ(stores.Table()[2].name, u"C");
    EXPECT_EQ(stores.PatientDB(2).GetSize(), 0);

    edited = stores.Table();
    edited[2] = StoreDescription{};
    stores.ApplyStoreList(edited);
    EXPECT_EQ(stores.GetStoreCount(), 2);
    CStoreSet restarted(ListIn(dir));
    EXPECT_EQ(restarted.OpenStores(), 2);
}

} // namespace

namespace {

// A folder or a FIFO where the store list should be: read at once as no
// list (the main store alone), never waited on; saving over it fails and
// is reported instead of replacing it.
TEST(DatabaseStores, SpecialFileInPlaceOfTheStoreList)
{
    for (const bool fifo : {false, true}) {
        TempDir dir;
        const std::filesystem::path list = dir / "stores.lst";
        if (fifo)
            ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(list);
        StoreTable table;
        EXPECT_EQ(ReadDBPaths(table, list), 1);
        EXPECT_TRUE(table[1].path.empty());
        EXPECT_EQ(std::filesystem::is_fifo(list), fifo);
    }
}

} // namespace
