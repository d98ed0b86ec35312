// The database window over real store folders: patients, examinations and
// stores as a practice uses them.

#include "core/globals.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "database/stores.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "strings/string_table.h"
#include "windows/database/db_form.h"
#include "windows/db_form_fixture.h"
#include "windows/database/list_text.h"
#include "windows/database/patient_data_form.h"
#include "windows/database/patient_list_model.h"
#include "windows/database/store_folder.h"
#include "windows/database/store_list_form.h"
#include "windows/database/store_name_form.h"
#include "windows/database/store_tab_page.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class DBFormDataTest : public DBFormFixture {
protected:
    // Answers the next patient window with these texts and Ok.
    void EnterPatient(QString number, QString surname, QString first, QString year = {})
    {
        SetDialogRunner([=](QDialog& d) {
            auto* f = qobject_cast<PatientDataForm*>(&d);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            f->m_number->setText(number);
            f->m_surname->setText(surname);
            f->m_firstName->setText(first);
            if (!year.isEmpty())
                f->m_year->setText(year);
            QTest::mouseClick(f->m_ok, Qt::LeftButton);
            return d.result();
        });
    }
    QStringList Column(const PatientListModel* model, int column)
    {
        QStringList out;
        for (int i = 0; i < model->Count(); ++i)
            out << model->At(i).text[std::size_t(column)];
        return out;
    }
    QStringList Column(QTreeWidget* list, int column)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(column);
        return out;
    }
    QString CurrentSurname(DBForm& form)
    {
        StoreTabPage* tab = form.storeTab(form.currentStore());
        const int row = tab->CurrentPatientRow();
        const QModelIndexList selected = tab->m_patListView->selectionModel()->selectedRows();
        // The current row is the one that is both ticked and selected.
        EXPECT_TRUE(row < 0 || (selected.size() == 1 && selected.first().row() == row));
        return row >= 0 ? tab->m_patModel->At(row).text[2] : QString();
    }
    // An examination record of the current patient in the current store.
    int32_t AddExam(DBForm& form, int32_t patientId, int lengthMs)
    {
        ExamData e;
        e.nPatientID = patientId;
        e.examDate = {2011, 3, 9};
        e.examTime = {14, 5, 33};
        e.nExamLength = lengthMs;
        EXPECT_TRUE(form.currentExamDB().CopyExam(e));
        return e.nExamID;
    }

};

} // namespace

TEST(ListText, DatesTimesAndQuickFindScores)
{
    EXPECT_EQ(PatientListDateText({1961, 4, -1}), "1961.04");
    EXPECT_EQ(PatientListDateText({1961, 4, 7}), "1961.04.07");
    EXPECT_EQ(PatientListDateText({1880, 4, 7}), " ");
    EXPECT_EQ(PatientListDateText({1961, 13, 7}), "1961");
    EXPECT_EQ(PatientDetailDateText({1885, 1, 1}), " ");
    EXPECT_EQ(PatientDetailDateText({2300, 1, 1}), "2300.01.01");
    ExamData e;
    e.examDate = {2011, 3, 9};
    e.examTime = {14, 5, 33};
    EXPECT_EQ(ExamDateTimeText(e), "2011.03.09  14:05:33");

    const QList<QStringList> rows = {{"1", "Zofia", "Nowak", "1950"}, {"2", "Anna", "Nowakowska", "1961.04"},
                                     {"3", "Adam", "Kowal", "1970"}};
    // An earlier row that matches only the surname loses to one matching both.
    EXPECT_EQ(QuickFindBestRow({"", "a", "now", ""}, rows), 1);
    EXPECT_EQ(QuickFindBestRow({"", "", "NOW", ""}, rows), 0);
    EXPECT_EQ(QuickFindBestRow({"", "", "", "1961.04"}, rows), 1);
    EXPECT_EQ(QuickFindBestRow({"", "", "xyz", ""}, rows), -1);
    // A search text longer than the row text never matches.
    EXPECT_EQ(QuickFindScore({"", "", "Nowakowskaya", ""}, rows[1]), 0);
}

TEST_F(DBFormDataTest, PatientsAreEnteredFoundEditedAndKeptAcrossRestarts)
{
    {
        auto form = Make();
        EXPECT_EQ(form->storeTab(0)->m_patModel->Count(), 0);
        EnterPatient("17", "Nowak", "Zofia");
        form->NewPatient();
        EnterPatient("18", "Nowakowska", "Anna", "1961");
        form->NewPatient();
        EnterPatient("19", "Kowal", "Adam");
        form->NewPatient();
        StoreTabPage* tab = form->storeTab(0);
        EXPECT_EQ(Column(tab->m_patModel, 2), (QStringList{"Kowal", "Nowak", "Nowakowska"}));
        EXPECT_EQ(CurrentSurname(*form), "Kowal");
        EXPECT_EQ(Column(tab->m_patModel, 3).at(2), "1961");

        // Quick find: surname "now" and first name "a" finds Anna, not Zofia.
        tab->m_findCheck[StoreTabPage::kFindFirstName]->setChecked(true);
        tab->m_findEdit[StoreTabPage::kFindSurname]->setText("now");
        EXPECT_EQ(CurrentSurname(*form), "Nowak");
        tab->m_findEdit[StoreTabPage::kFindFirstName]->setText("a");
        EXPECT_EQ(CurrentSurname(*form), "Nowakowska");
        EXPECT_EQ(tab->m_detailEdits[1]->text(), "Anna");
        EXPECT_EQ(tab->m_detailEdits[3]->text(), "1961");

        // Edit: the new surname shows at once; the list is sorted again when
        // the store is next opened.
        EnterPatient("18", "Abacka", "Anna");
        form->EditPatient();
        EXPECT_EQ(Column(tab->m_patModel, 2), (QStringList{"Kowal", "Nowak", "Abacka"}));
    }
    auto again = Make();
    EXPECT_EQ(Column(again->storeTab(0)->m_patModel, 2), (QStringList{"Abacka", "Kowal", "Nowak"}));
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;
}

TEST_F(DBFormDataTest, DeletingAPatientAsksTwiceAndNoKeepsEverything)
{
    auto form = Make();
    EnterPatient("1", "Lis", "Ewa");
    form->NewPatient();
    const int32_t patient = form->currentPatientId();
    AddExam(*form, patient, 10000);
    AddExam(*form, patient, 70000);
    form->UpdatePatientList();
    StoreTabPage* tab = form->storeTab(0);
    EXPECT_EQ(Column(tab->m_examListView, 2), (QStringList{"ok", "ok"}));
    EXPECT_EQ(Column(tab->m_examListView, 1).at(0), "2011.03.09  14:05:33");
    EXPECT_EQ(Column(tab->m_examListView, 3), (QStringList{"10 s", "1 min 10 s"}));

    sink.answers = {MsgAnswer::Yes, MsgAnswer::No};
    form->DeletePatient();
    ASSERT_EQ(sink.messages.size(), 2u);
    // Both questions start on No; the first names the patient.
    EXPECT_NE(sink.messages[0].text.find("\n\nLis Ewa (1)"), std::string::npos) << sink.messages[0].text;
    EXPECT_TRUE(sink.messages[0].defaultNo);
    EXPECT_TRUE(sink.messages[1].defaultNo);
    EXPECT_EQ(tab->m_patModel->Count(), 1);
    EXPECT_EQ(form->currentExamDB().GetSize(), 2);

    sink.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    form->DeletePatient();
    EXPECT_EQ(tab->m_patModel->Count(), 0);
    EXPECT_EQ(form->currentExamDB().GetSize(), 0);
    EXPECT_FALSE(fs::exists(folder / "DataBase" / ("pat" + std::to_string(patient))));

    // Commands without a current patient or examination say so.
    sink.messages.clear();
    form->EditPatient();
    form->RemoveExamination();
    ASSERT_EQ(sink.texts(), (std::vector<std::string>{"Choose patient please", "Choose examination please"}));
}

TEST_F(DBFormDataTest, ListColumnsFitTheirContentsUntilTheUserSizesThem)
{
    const auto fits = [](QTreeView* view, int column, const QString& text) {
        return view->columnWidth(column) >= view->fontMetrics().horizontalAdvance(text);
    };
    {
        auto form = Make();
        EnterPatient("SBJ-000123-ABCDEFGHIJ", "Brzęczyszczykiewicz", "Grzegorz");
        form->NewPatient();
        AddExam(*form, form->currentPatientId(), 10000);
        form->UpdatePatientList();
        StoreTabPage* tab = form->storeTab(0);
        EXPECT_TRUE(fits(tab->m_patListView, 0, "SBJ-000123-ABCDEFGHIJ"));
        EXPECT_TRUE(fits(tab->m_patListView, 2, "Brzęczyszczykiewicz"));
        EXPECT_TRUE(fits(tab->m_examListView, 1, "2011.03.09  14:05:33"));
        // Headers count too: the Polish birth-date caption is not cut.
        g_nLanguage = kLangPolish;
        form->SetFormStrings();
        EXPECT_TRUE(fits(tab->m_patListView, 3, "Data urodzenia:"));
        g_nLanguage = kLangEnglish;
        form->SetFormStrings();
        EXPECT_FALSE(settings.raw().contains("Settings/patient_columns"));

        // The user's width stays through a refill and is remembered.
        tab->m_patListView->header()->resizeSection(2, 333);
        tab->m_examListView->header()->resizeSection(1, 222);
        form->UpdatePatientList();
        EXPECT_EQ(tab->m_patListView->columnWidth(2), 333);
        EXPECT_EQ(tab->m_examListView->columnWidth(1), 222);
    }
    auto again = Make();
    EXPECT_EQ(again->storeTab(0)->m_patListView->columnWidth(2), 333);
    EXPECT_EQ(again->storeTab(0)->m_examListView->columnWidth(1), 222);
    // A damaged value is ignored: the columns fit again.
    settings.raw().setValue("Settings/patient_columns", "12,abc");
    auto third = Make();
    EXPECT_NE(third->storeTab(0)->m_patListView->columnWidth(2), 333);
}

TEST_F(DBFormDataTest, RemovingAnExaminationLeavesTheOthers)
{
    auto form = Make();
    EnterPatient("1", "Lis", "Ewa");
    form->NewPatient();
    const int32_t patient = form->currentPatientId();
    const int32_t first = AddExam(*form, patient, 10000);
    const int32_t second = AddExam(*form, patient, 10000);
    g_nCurrExamID = second;
    form->UpdateExamList();
    StoreTabPage* tab = form->storeTab(0);
    EXPECT_TRUE(tab->m_btnRemoveExam->isEnabled());
    EXPECT_EQ(tab->m_examListView->currentItem()->text(0), "2");
    sink.answer = MsgAnswer::Yes;
    form->RemoveExamination();
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_TRUE(sink.messages.back().defaultNo) << "the removal question starts on No";
    EXPECT_EQ(tab->m_examListView->topLevelItemCount(), 1);
    EXPECT_EQ(g_nCurrExamID, first);
    EXPECT_TRUE(fs::exists(folder / "DataBase" / ("pat" + std::to_string(patient)) / ("ex" + std::to_string(first))));
    EXPECT_FALSE(fs::exists(folder / "DataBase" / ("pat" + std::to_string(patient)) / ("ex" + std::to_string(second))));
}

TEST_F(DBFormDataTest, StoresAreAddedCopiedIntoRenamedAndDisconnected)
{
    auto form = Make();
    EnterPatient("5", "Wrona", "Jan");
    form->NewPatient();
    const int32_t patient = form->currentPatientId();
    const int32_t exam = AddExam(*form, patient, 10000);
    const fs::path examFile = SetDBFileName(patient, exam, folder / "DataBase", kFileScp);
    { std::ofstream(examFile) << "scp bytes"; }

    // Two more stores in new folders, each named in the store name window.
    for (const char* name : {"Second", "Third"}) {
        const fs::path dir = folder / name;
        fs::create_directories(dir);
        SetStoreFolderChooser([dir](const QString&) { return QString::fromStdString(dir.string()); });
        SetDialogRunner([name](QDialog& d) {
            auto* f = qobject_cast<StoreNameForm*>(&d);
            EXPECT_NE(f, nullptr);
            f->m_name->setText(name);
            QTest::mouseClick(f->m_ok, Qt::LeftButton);
            return d.result();
        });
        form->AddNewStoreFolder(false);
    }
    ASSERT_EQ(form->storeTabCount(), 3);
    EXPECT_EQ(form->tabs()->tabText(2), "Third");
    EXPECT_EQ(form->tabs()->count(), 4);

    // Copy the examination from the main store into "Second" twice: the
    // patient is made once, the examination twice, the file is copied.
    form->SetCurrentStoreDB(0);
    g_nCurrExamID = exam;
    form->UpdatePatientList();
    for (int round = 0; round < 2; ++round) {
        SetDialogRunner([](QDialog& d) {
            auto* f = qobject_cast<StoreListForm*>(&d);
            EXPECT_NE(f, nullptr);
            f->m_nCurrStoreId = 1;
            d.accept();
            return int(QDialog::Accepted);
        });
        form->CopyExamination();
    }
    EXPECT_EQ(form->stores().PatientDB(1).GetSize(), 1);
    EXPECT_EQ(form->stores().ExamDB(1).GetSize(), 2);
    const ExamData& copied = form->stores().ExamDB(1).At(0);
    EXPECT_TRUE(fs::exists(SetDBFileName(copied.nPatientID, copied.nExamID, folder / "Second", kFileScp)));

    // Rename "Second", then disconnect it: "Third" moves down with its tab.
    form->SetCurrentStoreDB(1);
    SetDialogRunner([](QDialog& d) {
        auto* f = qobject_cast<StoreNameForm*>(&d);
        f->m_name->setText("Cardio");
        QTest::mouseClick(f->m_ok, Qt::LeftButton);
        return d.result();
    });
    form->ChangeStoreName();
    EXPECT_EQ(form->tabs()->tabText(1), "Cardio");
    form->SetCurrentStoreDB(1);
    form->RemoveStore();
    EXPECT_EQ(form->storeTabCount(), 2);
    EXPECT_EQ(form->tabs()->tabText(1), "Third");
    EXPECT_EQ(form->currentStore(), 0);
    EXPECT_TRUE(fs::exists(folder / "Second" / "dbfile2.dat")); // the folder stays on disk
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;

    // After a restart the stores come back in the same order.
    form.reset();
    auto again = Make();
    EXPECT_EQ(again->storeTabCount(), 2);
    EXPECT_EQ(again->tabs()->tabText(1), "Third");
}

TEST_F(DBFormDataTest, AStoreThatDisappearsIsReportedAndLosesNothing)
{
    auto form = Make();
    EnterPatient("1", "Lis", "Ewa");
    form->NewPatient();
    ASSERT_EQ(form->currentPatientDB().GetSize(), 1);
    // The share goes away while the program runs.
    fs::rename(folder / "DataBase", folder / "DataBase.away");
    sink.messages.clear();
    EnterPatient("2", "Kos", "Jan");
    form->NewPatient();
    EXPECT_FALSE(sink.messages.empty());
    EXPECT_EQ(form->currentPatientDB().GetSize(), 1);
    // It comes back: nothing stored before was lost.
    fs::remove_all(folder / "DataBase");
    fs::rename(folder / "DataBase.away", folder / "DataBase");
    form.reset();
    auto again = Make();
    EXPECT_EQ(Column(again->storeTab(0)->m_patModel, 2), QStringList{"Lis"});
}
