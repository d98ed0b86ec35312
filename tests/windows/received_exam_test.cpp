// The recorder's "send to computer" end to end inside the program's windows:
// the recorder simulator on a pseudo-terminal, the communication thread and
// a download thread of a real database window, the received list, adding to
// the store, and the examination after the window was made again.
#include "core/globals.h"
#include "core/atomic_file.h"
#include "database/exam_db.h"
#include "device/port_choice.h"
#include "platform/fd_transport.h"
#include "platform/settings.h"
#include "recorder_download.h"
#include "strings/string_table.h"
#include "support/label_fit.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "support/shared_data.h"
#include "support/temp_dir.h"
#include "viewer/review_window.h"
#include "windows/database/com_settings_form.h"
#include "windows/database/db_form.h"
#include "windows/database/get_exam_progress.h"
#include "windows/database/received_exam_list.h"
#include "windows/database/store_tab_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <thread>

namespace {

ComPortStruct Port(const char16_t* name, const char16_t* description) {
    ComPortStruct p;
    p.strName = name;
    p.strFriendlyName = description;
    return p;
}

class ComSettingsTest : public ::testing::Test {
protected:
    void TearDown() override { ComSettingsForm::SetPortLister({}); }
    SettingsSandbox settings;
    RecordingSink sink;
};

TEST_F(ComSettingsTest, AutomaticChoiceStoredValueAndDialog) {
    ComSettingsForm::SetPortLister([] {
        return std::vector<ComPortStruct>{Port(u"ttyUSB0", u"USB serial port"), Port(u"ttyS0", u"Communications port")};
    });
    ComSettingsForm form;
    EXPECT_EQ(device::CurrentPort(), "");
    ComSettingsForm::SetToFirstOne();
    EXPECT_EQ(device::CurrentPort(), "/dev/ttyUSB0");

    // An old installation's "7" names ttyS6, which is absent: the first listed
    // port is offered and Ok stores it.
    SaveSettingText("Communication", "PortCom", "7");
    ComSettingsForm::FindRightComPort();
    EXPECT_EQ(device::CurrentPort(), "/dev/ttyS6");
    form.RefreshComTable();
    ASSERT_EQ(form.m_comboPorts->count(), 2);
    EXPECT_EQ(form.m_comboPorts->itemText(0), "ttyS0");
    EXPECT_EQ(form.m_comboPorts->currentText(), "ttyS0");
    form.m_btnOk->click();
    EXPECT_EQ(ReadSettingText("Communication", "PortCom"), "ttyS0");
    EXPECT_EQ(device::CurrentPort(), "/dev/ttyS0");

    // No ports: Ok is disabled, the automatic choice is the first serial port;
    // Cancel keeps "no choice".
    ComSettingsForm::SetPortLister([] { return std::vector<ComPortStruct>{}; });
    SaveSettingText("Communication", "PortCom", "abc/../x");
    ComSettingsForm::FindRightComPort();
    EXPECT_EQ(device::CurrentPort(), "");
    form.RefreshComTable();
    EXPECT_FALSE(form.m_btnOk->isEnabled());
    form.m_btnCancel->click();
    EXPECT_EQ(device::CurrentPort(), "");
    ComSettingsForm::SetToFirstOne();
    EXPECT_EQ(device::CurrentPort(), "/dev/ttyS0");
}

// Waits with the event loop running until `done` or the time is up.
template <class F>
bool WaitFor(F done, int seconds) {
    for (int i = 0; i < seconds * 20 && !done(); ++i)
        QTest::qWait(50);
    return done();
}

// A program folder and settings of their own, and the simulated recorder on
// a pseudo-terminal named in the settings.
class ReceivedExamination : public ::testing::Test {
protected:
    void SetUp() override {
        g_nAppExit = 0;
        g_nCurrRecExamId = 1;
        master = platform::OpenPseudoTerminal(slave, error);
        ASSERT_TRUE(master) << error;
        SaveSettingText("Communication", "PortCom", QString::fromStdString(slave));
        options.programFolder = QString::fromStdString(folder.path().string());
    }
    void TearDown() override {
        if (recorder.joinable())
            recorder.join();
        g_nAppExit = 0;
        g_nCurrRecExamId = 1;
    }
    void Send(const std::vector<std::uint8_t>& file, recorder_sim::DownloadOptions sim = {}) {
        sim.waitForRequestMs = 40000;
        recorder = std::thread([this, file, sim] { sent = recorder_sim::SendExamination(*master, file, sim); });
    }

    SettingsSandbox settings;
    RecordingSink sink;
    TempDir folder;
    std::string slave, error;
    std::unique_ptr<device::Transport> master;
    std::thread recorder;
    recorder_sim::DownloadResult sent;
    DBFormOptions options;
};

TEST_F(ReceivedExamination, ArrivesIsListedAddedToAPatientAndOpensAfterARestart) {
    REQUIRE_SHARED_DATA(shared);
    std::vector<std::uint8_t> original;
    ASSERT_TRUE(ReadWholeFile(shared / "ecgtoolkit/Example.scp", original));
    Send(original);

    auto form = std::make_unique<DBForm>(options);
    ReceivedExamList* list = form->receivedExamList();
    ASSERT_TRUE(WaitFor([&] { return !list->entries().empty(); }, 40)) << sent.error;
    recorder.join();
    EXPECT_TRUE(sent.ok) << sent.error;
    EXPECT_EQ(g_nCurrRecExamId.load(), 2);
    EXPECT_TRUE(list->isVisible()) << "a new examination shows the list";
    ASSERT_EQ(list->m_listView->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->m_listView->topLevelItem(0);
    EXPECT_EQ(row->text(0), "1");
    EXPECT_EQ(row->text(1), "2002.11.22  09:10:00");
    EXPECT_EQ(row->text(3), "Clark");
    EXPECT_EQ(row->text(4), "ok");
    EXPECT_EQ(row->text(5), "10");
    EXPECT_EQ(row->checkState(0), Qt::Checked);
    std::vector<std::uint8_t> received;
    ASSERT_TRUE(ReadWholeFile(folder / "temp_data/lastecgexam1.scp", received));
    EXPECT_TRUE(received == original);

    // Added to the store (empty: a new patient from the file's fields).
    ASSERT_TRUE(list->m_btnAdd->isEnabled());
    list->m_btnAdd->click();
    EXPECT_TRUE(list->entries().empty());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(form->storeTab(0)->m_examListView->topLevelItemCount(), 1);
    form.reset();

    // The program again: the examination is in the store and opens.
    g_nAppExit = 0;
    form = std::make_unique<DBForm>(options);
    StoreTabPage* tab = form->storeTab(0);
    ASSERT_EQ(tab->m_examListView->topLevelItemCount(), 1);
    QTreeWidgetItem* exam = tab->m_examListView->topLevelItem(0);
    Q_EMIT tab->m_examListView->itemDoubleClicked(exam, 0);
    EXPECT_TRUE(form->reviewWindow()->isVisible());
    EXPECT_EQ(form->reviewWindow()->ExamLength(), 10000);
}

// A block that arrives damaged: no file, no row, the number stays, and the
// list comes up saying so.
TEST_F(ReceivedExamination, DamagedTransferIsShownAndStoresNothing) {
    recorder_sim::DownloadOptions sim;
    sim.fault = recorder_sim::Fault::kCorruptBlock;
    sim.replyTimeoutMs = 1000;
    Send(std::vector<std::uint8_t>(20 * 256, 0x33), sim);
    auto form = std::make_unique<DBForm>(options);
    ReceivedExamList* list = form->receivedExamList();
    ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }, 40));
    EXPECT_EQ(list->m_textInfo->text().toStdString(), std::string(Str(StringId::kLastTransferRecorderFailed).begin(),
                                                                  Str(StringId::kLastTransferRecorderFailed).end()));
    EXPECT_TRUE(list->entries().empty());
    EXPECT_EQ(g_nCurrRecExamId.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "temp_data/lastecgexam1.scp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "temp_data"), {}), 0);
}

}  // namespace

namespace {

// The list alone in a program folder of its own; "Add" notes the file and
// answers addResult.
class ReceivedList : public ::testing::Test {
protected:
    ReceivedList() {
        g_nAppExit = 0;
        hooks.addToStore = [this](const QString& file) {
            added.push_back(file);
            return addResult;
        };
        SelectStringTable(0);
    }
    ~ReceivedList() override { g_nCurrRecExamId = 1; }

    SettingsSandbox settings;
    RecordingSink sink;
    TempDir folder;
    std::vector<QString> added;
    int addResult = 0;
    ReceivedExamList::Hooks hooks;
};

TEST_F(ReceivedList, UnreadableFilesAreErrorsRemovingKeepsTheFileAndAddNeedsACurrentRow) {
    addResult = 0;  // the user cancelled the patient choice
    ReceivedExamList list(QString::fromStdString(folder.path().string()), hooks);
    list.AddToStore();
    EXPECT_TRUE(sink.messages.empty()) << "no entry has been current yet";

    std::filesystem::create_directories(folder / "temp_data");
    ASSERT_TRUE(WriteFileAtomically(folder / "temp_data/lastecgexam1.scp", std::string_view("not an ECG")));
    ASSERT_TRUE(WriteFileAtomically(folder / "temp_data/lastecgexam2.scp", std::string_view("nor this")));
    g_nCurrRecExamId = 3;
    list.OnTimer();
    ASSERT_EQ(list.m_listView->topLevelItemCount(), 2);
    EXPECT_EQ(list.m_listView->topLevelItem(0)->text(4), "error");
    EXPECT_EQ(list.m_listView->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(list.m_btnRemove->isEnabled());
    list.OnTimer();
    EXPECT_EQ(list.entries().size(), 2u) << "each file is taken once";

    list.AddToStore();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].endsWith("temp_data/lastecgexam1.scp")) << added[0].toStdString();
    EXPECT_EQ(list.entries().size(), 2u) << "not added: the row stays";

    sink.answer = MsgAnswer::Yes;
    list.RemoveExam();
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0].nId, 2);
    EXPECT_TRUE(std::filesystem::exists(folder / "temp_data/lastecgexam1.scp")) << "the file stays on disk";
    ASSERT_FALSE(sink.texts().empty());
    EXPECT_EQ(sink.texts().back(), "Do you really want to remove the chosen examination?") << ::testing::PrintToString(sink.texts());

    list.ShowHelp();
    EXPECT_NE(sink.texts().back().find("Send examination to your computer."), std::string::npos);
}

// Two examinations arrived: the user picks the second one. The list's timer
// keeps ticking while the user moves to "Add", and the rows stay readable.
TEST_F(ReceivedList, TheRowTheUserChoseStaysChosenAndReadableBetweenTicks) {
    REQUIRE_SHARED_DATA(shared);
    addResult = 1;
    ReceivedExamList list(QString::fromStdString(folder.path().string()), hooks);
    std::filesystem::create_directories(folder / "temp_data");
    for (const char* name : {"lastecgexam1.scp", "lastecgexam2.scp"})
        std::filesystem::copy_file(shared / "ecgtoolkit/Example.scp", folder / "temp_data" / name);
    g_nCurrRecExamId = 3;
    list.OnTimer();
    ASSERT_EQ(list.m_listView->topLevelItemCount(), 2);

    // The first row is selected on arrival, and its texts stand out from the
    // selection's background.
    list.resize(661, 453);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_TRUE(CellTextShows(*list.m_listView, list.m_listView->topLevelItem(0), 1))
        << "the selected row's date is not readable";

    const QTreeWidgetItem* first = list.m_listView->topLevelItem(0);
    for (int c = 1; c < 6; ++c)
        EXPECT_GE(list.m_listView->columnWidth(c), list.m_listView->fontMetrics().horizontalAdvance(first->text(c)))
            << "column " << c << " clips " << first->text(c).toStdString();

    QTreeWidgetItem* second = list.m_listView->topLevelItem(1);
    QTest::mouseClick(list.m_listView->viewport(), Qt::LeftButton, {},
                      list.m_listView->visualItemRect(second).center());
    EXPECT_EQ(second->checkState(0), Qt::Checked);
    list.OnTimer();
    list.OnTimer();
    ASSERT_EQ(list.m_listView->topLevelItemCount(), 2);
    EXPECT_EQ(list.m_listView->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(list.m_listView->topLevelItem(0)->checkState(0), Qt::Unchecked);
    list.AddToStore();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].endsWith("temp_data/lastecgexam2.scp")) << added[0].toStdString();
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0].nId, 1);
}

}  // namespace
