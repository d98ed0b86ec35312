/*
 * Drives the store name window, the store list window and New_Store_Folder without a user. The
 * fixture swaps the folder chooser and the dialog runner for lambdas that answer from chosen and
 * typedName and record what they were handed in descriptions and nameStarts. A test therefore sets
 * the two answers first, then calls the function or clicks a button, and finally compares the
 * table, the rows and the texts caught by the sink. The hooks outlive a single test, so the
 * previous ones are kept and put back afterwards.
 */
#include "core/records.h"
#include "platform/dialogs.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "windows/database/store_folder.h"
#include "windows/database/store_list_form.h"
#include "windows/database/store_name_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Writes the first bytes of version in the machine's own byte order, so bytes = 3 leaves a file
// too short to hold an int32. More than 4 would read past the parameter.
void WriteVersion(const fs::path& folder, int32_t version, int bytes = 4)
{
    fs::create_directories(folder);
    std::ofstream out(folder / "dbfile2.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&version), bytes);
}

// Folders for the chooser, a recording sink, and a name window that answers.
class StoreFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts are English, so the language is set before a test builds its first
        // form.
        SelectStringTable(kLangEnglish);
        // Both lambdas capture this, so they must not stay installed once the fixture is gone;
        // TearDown takes them out.
        oldChooser = SetStoreFolderChooser([this](const QString& description) {
            descriptions << description;
            return chosen;
        });
        oldRunner = SetDialogRunner([this](QDialog& d) {
            auto* nameForm = qobject_cast<StoreNameForm*>(&d);
            if (!nameForm)
                return int(QDialog::Rejected);
            // Taken before setText below overwrites it, since this is the only trace of the text
            // the window opened with.
            nameStarts << nameForm->m_name->text();
            // The test is for null, not for empty: QString() presses Cancel, while an empty but
            // non-null string would be typed in and confirmed with OK.
            if (typedName.isNull()) {
                nameForm->m_cancel->click();
            } else {
                nameForm->m_name->setText(typedName);
                nameForm->m_ok->click();
            }
            return d.result();
        });
    }
    void TearDown() override
    {
        SetStoreFolderChooser(oldChooser);
        SetDialogRunner(oldRunner);
    }
    // Fills the first slots and gives the rest only their number. Table(2) yields "Store A" in
    // folder s0 and "Store B" in s1. The folders exist on disk but hold no dbfile2.dat, and slot 0
    // is the default store whatever the count.
    StoreTable Table(int stores)
    {
        StoreTable t;
        for (int i = 0; i < kStoreCount; ++i) {
            t[i].nNumber = i;
            if (i < stores) {
                t[i].path = (root / ("s" + std::to_string(i))).u16string();
                t[i].name = u"Store " + std::u16string(1, char16_t(u'A' + i));
                fs::create_directories(root / ("s" + std::to_string(i)));
            }
        }
        t[0].nDefault = 1;
        return t;
    }
    std::vector<QString> Column(const StoreListForm& form, int column)
    {
        std::vector<QString> out;
        for (int i = 0; i < form.m_list->topLevelItemCount(); ++i)
            out.push_back(form.m_list->topLevelItem(i)->text(column));
        return out;
    }

    TempDir root;
    // Messages pile up during a test, so a step that compares the whole list clears it first.
    RecordingSink sink;
    QString chosen;
    QString typedName;   // null: the name window is cancelled
    QStringList descriptions, nameStarts;
    StoreFolderChooser oldChooser;
    DialogRunner oldRunner;
};

} // namespace

// The number is shown as passed, so callers hand over a slot index plus one.
TEST_F(StoreFormsTest, StoreNameStartsWithTheNameOrStoreAndTheNumber)
{
    StoreNameForm unnamed(3, std::nullopt);
    EXPECT_EQ(unnamed.m_name->text(), "Store 3");
    StoreNameForm named(2, QString("Ward"));
    EXPECT_EQ(named.m_name->text(), "Ward");
    named.m_name->setText("Ward B");
    named.m_ok->click();
    EXPECT_EQ(named.m_strStoreName, "Ward B");
    EXPECT_EQ(named.result(), QDialog::Accepted);
}

// Both ends of the range are tried from either side: 2 and 99 pass, 1 and 100 fail. The three-byte
// case carries the valid number 2, so only the file's length can make it fail.
TEST_F(StoreFormsTest, ExistingStoreNeedsAPatientFileOfVersion2To99)
{
    const struct {
        const char* what;
        int version;
        int bytes;  // 0: no file
        bool valid;
    } cases[] = {{"no file", 0, 0, false}, {"version 1", 1, 4, false},    {"version 2", 2, 4, true},
                 {"version 99", 99, 4, true}, {"version 100", 100, 4, false}, {"three bytes", 2, 3, false},
                 {"negative", -2, 4, false}};
    int n = 0;
    for (const auto& c : cases) {
        // A folder for each case, e0 to e6, keeps a version file from one round out of the next;
        // the table is rebuilt for the same reason, as a valid case fills slot 1.
        const fs::path folder = root / ("e" + std::to_string(n++));
        fs::create_directories(folder);
        if (c.bytes)
            WriteVersion(folder, c.version, c.bytes);
        StoreTable table = Table(1);
        chosen = Q(folder);
        typedName = "Remote";
        sink.messages.clear();
        const int rc = New_Store_Folder(true, table, 1);
        EXPECT_EQ(rc, c.valid ? 1 : 0) << c.what;
        if (c.valid) {
            EXPECT_EQ(table[1].path, folder.u16string()) << c.what;
            EXPECT_EQ(table[1].name, u"Remote") << c.what;
            EXPECT_TRUE(sink.messages.empty()) << c.what;
        } else {
            EXPECT_TRUE(table[1].path.empty()) << c.what;
            EXPECT_EQ(sink.texts(), std::vector<std::string>{"Chosen store doesn’t exist or it is invalid."}) << c.what;
        }
    }
    EXPECT_EQ(descriptions.first(), "Select the directory that you want to use for the store.");
}

TEST_F(StoreFormsTest, NewStoreTakesTheNameWindowsAnswerAndRefusesAConnectedFolder)
{
    StoreTable table = Table(2);
    chosen.clear();  // Cancel in the folder dialog
    EXPECT_EQ(New_Store_Folder(false, table, 2), 0);
    // A cancelled folder choice ends the call before the name window opens.
    EXPECT_TRUE(nameStarts.isEmpty());

    chosen = Q(root / "fresh");
    fs::create_directories(root / "fresh");
    typedName = QString();  // name window cancelled: the name stays "Store"
    // Later steps reuse this folder as one already connected, so the test stops here if slot 2 was
    // not filled.
    ASSERT_EQ(New_Store_Folder(false, table, 2), 1);
    EXPECT_EQ(nameStarts.last(), "Store 3");
    // The window opened with "Store 3" (slot 2 plus one), yet after Cancel the name has no number:
    // the suggested text counts only when confirmed.
    EXPECT_EQ(table[2].name, u"Store");
    EXPECT_TRUE(sink.messages.empty());

    // A new store is not laid over a patient file it cannot read.
    sink.messages.clear();
    WriteVersion(root / "foreign", 1);
    chosen = Q(root / "foreign");
    EXPECT_EQ(New_Store_Folder(false, table, 3), 0);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Chosen store doesn’t exist or it is invalid."});

    // The same folder once more, spelled differently, would be two stores on one set of files.
    sink.messages.clear();
    // "/./" leads to the same directory but differs as text, so a plain string comparison of the
    // paths would let it through.
    chosen = Q(root / "fresh") + "/./";
    typedName = "Twice";
    EXPECT_EQ(New_Store_Folder(false, table, 3), 0);
    EXPECT_TRUE(table[3].path.empty());
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Chosen store doesn’t exist or it is invalid."});
}

TEST_F(StoreFormsTest, NinthStoreIsRefusedAfterFolderAndName)
{
    StoreTable table = Table(8);
    const StoreTable before = table;
    chosen = Q(root / "ninth");
    fs::create_directories(root / "ninth");
    typedName = "Ninth";
    EXPECT_EQ(New_Store_Folder(false, table, 8), 0);
    // The recorded start text proves that the name was asked for before the refusal.
    EXPECT_EQ(nameStarts, QStringList{"Store 9"});
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Adding new store is impossible. DB error 7391"});
    for (int i = 0; i < kStoreCount; ++i)
        EXPECT_EQ(table[i].path, before[i].path);

    // Through the store list window: the slot after the eight rows.
    StoreListForm form(table, 0, false);
    // Row 3 is selected to show that the selection does not decide the slot: the add is still
    // refused instead of landing on that row.
    form.m_list->setCurrentItem(form.m_list->topLevelItem(3));
    sink.messages.clear();
    form.m_btnAddNew->click();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Adding new store is impossible. DB error 7391"});
    EXPECT_EQ(form.m_list->topLevelItemCount(), 8);
}

// The steps share one form and build on each other: the rows left by the disconnect are those that
// the rename and the add then work on.
TEST_F(StoreFormsTest, StoreListWorksOnACopyAndDisconnectMovesLaterStoresDown)
{
    StoreTable table = Table(4);
    StoreListForm form(table, 0, false);
    EXPECT_EQ(form.windowTitle(), "Store list");
    EXPECT_EQ(form.m_label->text(), "Store list");
    EXPECT_EQ(form.m_list->headerItem()->text(2), "Path");
    EXPECT_EQ(Column(form, 0), (std::vector<QString>{"1", "2", "3", "4"}));
    // The default store is marked with an asterisk and the others with a single space, not an
    // empty text.
    EXPECT_EQ(Column(form, 3), (std::vector<QString>{"*", " ", " ", " "}));
    EXPECT_TRUE(form.m_ok->isEnabled());
    EXPECT_FALSE(form.m_btnDisconnect->isEnabled());
    EXPECT_FALSE(form.m_btnChangeName->isEnabled());

    // The main store cannot be disconnected; any other can.
    form.m_list->setCurrentItem(form.m_list->topLevelItem(0));
    EXPECT_EQ(form.m_nCurrStoreId, 0);
    EXPECT_TRUE(form.m_btnChangeName->isEnabled());
    EXPECT_FALSE(form.m_btnDisconnect->isEnabled());
    form.m_list->setCurrentItem(form.m_list->topLevelItem(2));
    EXPECT_EQ(form.m_nCurrStoreId, 2);
    // A click on a disabled button does nothing, so going on without this would only produce
    // misleading failures.
    ASSERT_TRUE(form.m_btnDisconnect->isEnabled());
    form.m_btnDisconnect->click();
    EXPECT_EQ(Column(form, 1), (std::vector<QString>{"Store A", "Store B", "Store D"}));
    // Removing index 2 from A, B, C, D moves D from slot 3 to slot 2 and empties slot 3. The
    // selection is dropped as well, giving -1.
    EXPECT_EQ(form.m_pDBPathVector[2].path, table[3].path);
    EXPECT_TRUE(form.m_pDBPathVector[3].path.empty());
    EXPECT_TRUE(form.m_pDBPathVector[7].path.empty());
    EXPECT_EQ(form.m_pDBPathVector[0].nDefault, 1);
    EXPECT_EQ(form.m_nCurrStoreId, -1);
    EXPECT_EQ(table[2].name, u"Store C");  // the caller's table is untouched

    // Renaming changes only the name; a new store lands after the rows.
    form.m_list->setCurrentItem(form.m_list->topLevelItem(1));
    typedName = "Ward";
    form.m_btnChangeName->click();
    EXPECT_EQ(nameStarts.last(), "Store B");
    EXPECT_EQ(form.m_pDBPathVector[1].name, u"Ward");
    EXPECT_EQ(form.m_pDBPathVector[1].path, table[1].path);

    WriteVersion(root / "old", 2);
    chosen = Q(root / "old");
    typedName = "Archive";
    // Row 0 is current while the store is added, yet the new one goes to index 3, behind the three
    // remaining rows.
    form.m_list->setCurrentItem(form.m_list->topLevelItem(0));
    form.m_btnAddExisting->click();
    EXPECT_EQ(Column(form, 1), (std::vector<QString>{"Store A", "Ward", "Store D", "Archive"}));
    EXPECT_EQ(form.m_pDBPathVector[3].path, (root / "old").u16string());
}

TEST_F(StoreFormsTest, CopyViewOffersEveryStoreButTheSource)
{
    StoreTable table = Table(3);
    StoreListForm form(table, 1, true);
    EXPECT_EQ(form.m_label->text(), "Choose destination store:");
    for (QPushButton* b : {form.m_btnAddNew, form.m_btnAddExisting, form.m_btnDisconnect, form.m_btnChangeName})
        EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(form.m_ok->isEnabled());
    ASSERT_EQ(form.m_list->topLevelItemCount(), 3);
    EXPECT_FALSE(form.m_list->topLevelItem(1)->flags() & Qt::ItemIsSelectable);

    // Selecting the source from code must not enable OK either.
    form.m_list->topLevelItem(1)->setSelected(true);
    EXPECT_FALSE(form.m_ok->isEnabled());
    // Row 2 comes last, which is why the id checked after OK is 2.
    for (int row : {0, 2}) {
        form.m_list->setCurrentItem(form.m_list->topLevelItem(row));
        EXPECT_EQ(form.m_nCurrStoreId, row);
        EXPECT_TRUE(form.m_ok->isEnabled());
    }
    form.m_ok->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.m_nCurrStoreId, 2);
}

// With stores in the table this same view enables OK even before a row is selected; with none it
// stays off.
TEST_F(StoreFormsTest, EmptyStoreListLeavesOkDisabled)
{
    StoreTable table;
    StoreListForm form(table, 0, false);
    EXPECT_EQ(form.m_list->topLevelItemCount(), 0);
    EXPECT_FALSE(form.m_ok->isEnabled());
}
