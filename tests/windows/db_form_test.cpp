#include "core/globals.h"
#include "formats/auxlib.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "windows/database/db_form.h"
#include "windows/database/language_form.h"
#include "windows/database/patient_list_model.h"
#include "windows/database/splash_form.h"
#include "windows/database/store_tab_page.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QString Text(int id)
{
    const auto s = LanguageTable(g_nLanguage.load())[id].pszText;
    return QString::fromUtf16(s);
}
QString Text(StringId id) { return Text(static_cast<int>(id)); }

// A program folder and a settings store of its own for each test.
class DBFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nAppExit = 0;
        g_nCOMBusy = 0;
        g_nShowOnline = 0;
        g_nLanguage = 0;
    }
    std::unique_ptr<DBForm> Make()
    {
        DBFormOptions options;
        options.programFolder = QString::fromStdString(folder.path().string());
        return std::make_unique<DBForm>(options);
    }
    QStringList MenuTitles(DBForm& form)
    {
        QStringList titles;
        for (QAction* a : form.menuBar()->actions())
            titles << a->text();
        return titles;
    }
    QAction* Item(DBForm& form, const char* name) { return form.findChild<QAction*>(name); }

    SettingsSandbox settings;
    TempDir folder;
    RecordingSink sink{MsgAnswer::Yes};
};

} // namespace

TEST_F(DBFormTest, FirstStartShowsEnglishWindowWithFoldersAndEmptyLists)
{
    const QString cwdBefore = QDir::currentPath();
    auto form = Make();
    EXPECT_EQ(form->windowTitle(), "Lumbrix II ");
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(QDir::currentPath(), QString::fromStdString(folder.path().string()));
    EXPECT_TRUE(QDir(form->programFolder()).exists("DataBase"));
    EXPECT_TRUE(QDir(form->programFolder()).exists("temp_ana"));
    EXPECT_EQ(form->mainStoreFolder(), QDir(form->programFolder()).filePath("DataBase"));
    EXPECT_EQ(MenuTitles(*form), (QStringList{"Examination", "Data", "Printing", "Settings", "Help"}));

    StoreTabPage* tab = form->storeTab(0);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->m_patModel->Count(), 0);
    EXPECT_EQ(tab->m_patModel->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Surname:");
    EXPECT_EQ(tab->m_examListView->headerItem()->text(1), "Date and time:");
    EXPECT_EQ(tab->m_btnReview->text(), "Examination Review");
    EXPECT_EQ(form->tabs()->count(), 2);
    EXPECT_EQ(form->tabs()->tabText(1), "        ...       ");
    EXPECT_EQ(form->storeTabCount(), 1);
    EXPECT_EQ(form->currentStore(), 0);
    EXPECT_TRUE(sink.messages.empty());

    // Only the surname is searched at start; unticking a box empties its field.
    EXPECT_TRUE(tab->m_findCheck[StoreTabPage::kFindSurname]->isChecked());
    EXPECT_FALSE(tab->m_findEdit[StoreTabPage::kFindNumber]->isEnabled());
    tab->m_findEdit[StoreTabPage::kFindSurname]->setText("now");
    tab->m_findCheck[StoreTabPage::kFindSurname]->setChecked(false);
    EXPECT_TRUE(tab->m_findEdit[StoreTabPage::kFindSurname]->text().isEmpty());
    EXPECT_FALSE(tab->m_findEdit[StoreTabPage::kFindSurname]->isEnabled());

    // Every command of the database window is built and enabled; End works.
    for (const char* name : {"actEnd", "actInformation", "actUserData", "actUserAccounts", "actLanguage", "actNewPatient",
                             "actStoreList", "actImportScp", "actImportHes", "actExportScp", "actExportScpNoAna",
                             "actOpen", "actReview", "actAnalysis", "actPrintConfig1", "actPrintConfig2",
                             "actSanvira", "actHalden", "actCommSettings", "actReceived"})
        EXPECT_TRUE(Item(*form, name)->isEnabled()) << name;
    EXPECT_EQ(Item(*form, "actSanvira")->text(), "Sanvira interface configuration");
    QDir::setCurrent(cwdBefore);
}

TEST_F(DBFormTest, StoredLanguageCaptionsTheWindowAndUnknownCodesGiveEnglish)
{
    const struct {
        const char* stored;
        const char* examMenu;
    } cases[] = {{"1", "Badanie"}, {"2", nullptr}, {"3", nullptr}, {"5", "Examination"}, {"abc", "Examination"}};
    for (const auto& c : cases) {
        SaveSettingText("Settings", "language", c.stored);
        auto form = Make();
        const QString expected = c.examMenu ? QString::fromUtf8(c.examMenu) : Text(StringId::kExamination);
        EXPECT_EQ(MenuTitles(*form).first(), expected) << c.stored;
        EXPECT_EQ(form->storeTab(0)->m_btnNewPatient->text(), Text(StringId::kNewPatient)) << c.stored;
    }
}

TEST_F(DBFormTest, LanguageWindowRecaptionsAtOnceAndCancelChangesNothing)
{
    auto form = Make();
    // Cancel: nothing changes, not even the stored setting.
    DialogRunner old = SetDialogRunner([](QDialog& d) {
        auto& lf = static_cast<LanguageForm&>(d);
        lf.list()->setCurrentRow(1);
        QTest::mouseClick(lf.cancelButton(), Qt::LeftButton);
        return d.result();
    });
    Item(*form, "actLanguage")->trigger();
    EXPECT_EQ(g_nLanguage.load(), 0);
    EXPECT_FALSE(settings.raw().contains("Settings/language"));
    EXPECT_EQ(MenuTitles(*form).first(), "Examination");

    // Ok with Polish ticked: stored as "1", menus and buttons in Polish now.
    SetDialogRunner([](QDialog& d) {
        auto& lf = static_cast<LanguageForm&>(d);
        lf.list()->setCurrentRow(1);
        lf.list()->item(1)->setSelected(true);
        EXPECT_EQ(lf.list()->item(1)->checkState(), Qt::Checked);
        EXPECT_EQ(lf.list()->item(0)->checkState(), Qt::Unchecked);
        QTest::mouseClick(lf.okButton(), Qt::LeftButton);
        return d.result();
    });
    Item(*form, "actLanguage")->trigger();
    SetDialogRunner(old);
    EXPECT_EQ(settings.raw().value("Settings/language").toString(), "1");
    EXPECT_EQ(ReadUserSettings(kSetLanguage), 1);
    EXPECT_EQ(MenuTitles(*form).first(), QString::fromUtf16(kStringTablePl[2].pszText));
    EXPECT_EQ(form->storeTab(0)->m_btnDeletePatient->text(), QString::fromUtf16(kStringTablePl[112].pszText));
    EXPECT_EQ(form->findChild<QAction*>("actAddNewStore")->text(), QString::fromUtf16(kStringTablePl[190].pszText));
}

TEST_F(DBFormTest, ViewMenuStoresTheBackground)
{
    auto form = Make();
    Item(*form, "actPink")->trigger();
    EXPECT_EQ(ReadUserSettings(kSetBackground), 2);
    Item(*form, "actBlue")->trigger();
    EXPECT_EQ(settings.raw().value("Settings/background").toString(), "1");
    auto again = Make();
    EXPECT_TRUE(again->findChild<QAction*>("actBlue")->isChecked());
}

TEST_F(DBFormTest, StartStoreOutsideTheConfiguredStoresIsReported)
{
    SaveUserSettings(kSetDefStoreId, 3);
    auto form = Make();
    ASSERT_EQ(sink.texts(), std::vector<std::string>{"error 343233"});
    EXPECT_EQ(form->currentStore(), 0);
}

TEST_F(DBFormTest, NamedMainStoreCaptionsItsTabAndTheStartStoreGetsTheDefaultFolder)
{
    StoreTable table;
    table[0].name = u"Cardiology";
    ASSERT_TRUE(SaveDBPaths(table, folder / "stores.lst"));
    auto form = Make();
    EXPECT_EQ(form->tabs()->tabText(0), "   Cardiology   ");
    // The main store defaults to "DataBase" beside the program.
    EXPECT_EQ(QDir(form->programFolder()).absoluteFilePath(QString::fromStdU16String(form->storeTable()[0].path)),
              form->mainStoreFolder());
    EXPECT_EQ(form->storeTable()[0].nDefault, 1);
    EXPECT_EQ(form->storeTable()[7].nNumber, 7);
}

TEST_F(DBFormTest, ClosingAsksAndNoLeavesEveryFlagAlone)
{
    auto form = Make();
    form->show();
    sink.answer = MsgAnswer::No;
    QCloseEvent no;
    QCoreApplication::sendEvent(form.get(), &no);
    EXPECT_FALSE(no.isAccepted());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Do you want to exit?");
    EXPECT_EQ(sink.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(g_nAppExit.load(), 0);

    sink.answer = MsgAnswer::Yes;
    g_nShowOnline = 1;
    QCloseEvent yes;
    QCoreApplication::sendEvent(form.get(), &yes);
    EXPECT_TRUE(yes.isAccepted());
    EXPECT_EQ(g_nAppExit.load(), 1);
    EXPECT_EQ(g_nShowOnline.load(), 0);
    // Once closing has begun nothing is asked again.
    QCloseEvent again;
    QCoreApplication::sendEvent(form.get(), &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST_F(DBFormTest, ClosingDuringATransferRemindsFiveTimesAtMost)
{
    auto form = Make();
    g_nCOMBusy = 1;
    QCloseEvent e;
    QCoreApplication::sendEvent(form.get(), &e);
    g_nCOMBusy = 0;
    EXPECT_TRUE(e.isAccepted());
    const auto texts = sink.texts();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "Do you want to exit?");
    for (std::size_t i = 1; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], "Please disconnect USB cable from computer.");
}

TEST_F(DBFormTest, CommunicationThreadEndsWhenTheProgramCloses)
{
    auto form = Make();
    QThread* thread = form->communicationThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->isRunning());
    g_nAppExit = 1;
    EXPECT_TRUE(thread->wait(2000));

    // With a loop registered it runs after the start delay and ends with it.
    g_nAppExit = 0;
    std::atomic<int> loops{0};
    std::thread worker([&] {
        DBForm::CommunicationThread([&] {
            while (g_nAppExit.load() != 1) {
                ++loops;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    g_nAppExit = 1;
    worker.join();
    EXPECT_GT(loops.load(), 0);
}

TEST(SplashFormTest, HidesItselfAtTheSeventhTickAndPicksThePictureByLanguage)
{
    EXPECT_EQ(SplashForm::PictureFile(2), "bmp/splash_fr.png");
    EXPECT_EQ(SplashForm::PictureFile(1), "bmp/splash_en.png");
    EXPECT_EQ(SplashForm::PictureFile(3), "bmp/splash_en.png");
    SplashForm splash(0, QString(), 5);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::Tool);
    splash.show();
    QTRY_VERIFY_WITH_TIMEOUT(splash.ticks() >= 6, 2000);
    EXPECT_TRUE(splash.isVisible() || splash.ticks() >= SplashForm::kHideAtTick);
    QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 2000);
    EXPECT_EQ(splash.ticks(), SplashForm::kHideAtTick);
}

TEST_F(DBFormTest, OrdinaryUserCannotReachSettingsOrTheStoreList)
{
    SaveUserSettings(kSetLogins, 1);
    g_nUserType = 0;
    int logins = 0;
    DialogRunner old = SetDialogRunner([&](QDialog& d) {
        ++logins;
        d.reject(); // a cancelled login leaves an ordinary user
        return int(QDialog::Rejected);
    });
    auto form = Make();
    form->show();
    QCoreApplication::processEvents();
    SetDialogRunner(old);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(g_nUserType.load(), 0);
    EXPECT_EQ(form->tabs()->count(), 1);
    EXPECT_FALSE(form->findChild<QMenu*>() == nullptr);
    bool settingsEnabled = true;
    for (QAction* a : form->menuBar()->actions())
        if (a->text() == "Settings")
            settingsEnabled = a->isEnabled() && a->menu()->isEnabled();
    EXPECT_FALSE(settingsEnabled);
    EXPECT_FALSE(Item(*form, "actPrintConfig1")->isEnabled());
    EXPECT_FALSE(form->storeTab(0)->m_btnEditPatient->isEnabled());
}
