// The database window with the hospital interface on: the patient of
// "Patient.xml" at start, the configuration items of the two flavours, and an
// imported examination of that patient counted as recorded.

#include "database/patient_db.h"
#include "support/shared_data.h"
#include "viewer/sanvira_form.h"
#include "windows/database/import_exam.h"
#include "windows/db_form_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class DBFormHospitalTest : public DBFormFixture {
protected:
    void SetUp() override
    {
        DBFormFixture::SetUp();
        SanviraForm::m_nPatientID = 0;
        SanviraForm::m_nCreateOutFiles = 0;
        std::ofstream(in / "Patient.xml", std::ios::binary)
            << "<?xml version=\"1.0\"?>\n<nom>Kowalski</nom><prenom>Jan</prenom>\n<idpatient>K-5</idpatient>\n"
               "<datedenaissance>19600407</datedenaissance>\n";
        QSettings raw = settings.raw();
        raw.setValue("Sanvira/on", "1");
        raw.setValue("Sanvira/input_folder", QString::fromStdString(in.path().string()));
        raw.setValue("Sanvira/output_folder", QString::fromStdString(out.path().string()));
        raw.sync();
    }
    void TearDown() override
    {
        SanviraForm::m_nInterfaceOn = 0;
        SanviraForm::m_nPatientID = 0;
        SanviraForm::m_pPatientBase = nullptr;
        SanviraForm::m_nCreateOutFiles = 0;
        DBFormFixture::TearDown();
    }
    QAction* Item(DBForm& form, const char* name) { return form.findChild<QAction*>(name); }

    TempDir in, out;
};

} // namespace

TEST_F(DBFormHospitalTest, PatientAtStartAndTheFlavourItems)
{
    auto form = Make();
    EXPECT_TRUE(sink.messages.empty()) << sink.texts().front();
    ASSERT_GT(form->currentPatientId(), 0);
    EXPECT_EQ(SanviraForm::m_nPatientID, form->currentPatientId());
    EXPECT_EQ(SanviraForm::m_pPatientBase, &form->currentPatientDB());
    EXPECT_EQ(form->currentPatientDB().GetSize(), 1);
    EXPECT_TRUE(Item(*form, "actSanvira")->isEnabled());
    EXPECT_FALSE(Item(*form, "actHalden")->isEnabled()) << "the other flavour is off while one is on";

    // The window of the flavour that is on, filled from the settings.
    bool shown = false;
    SetDialogRunner([&](QDialog& d) {
        auto* f = qobject_cast<SanviraForm*>(&d);
        shown = f != nullptr && f->m_checkOn->isChecked() &&
                f->m_editInput->text() == QString::fromStdString(in.path().string());
        return int(QDialog::Rejected);
    });
    Item(*form, "actSanvira")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(form->sanviraForm()->InterfaceType(), kHospitalSanvira);
}

TEST_F(DBFormHospitalTest, ImportOffersTheHospitalPatientAndCountsAsRecorded)
{
    REQUIRE_SHARED_DATA(data);
    auto form = Make();
    const int32_t hospital = form->currentPatientId();
    ASSERT_GT(hospital, 0);
    bool offered = false;
    SetDialogRunner([&](QDialog& d) {
        auto* choice = qobject_cast<ImportExam*>(&d);
        if (!choice)
            return int(QDialog::Rejected);
        const auto selected = choice->m_list->selectedItems();
        offered = selected.size() == 1 && selected.front()->data(0, Qt::UserRole).toInt() == hospital;
        choice->m_ok->click();
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(form->AddExamToDataBase(1, QString::fromStdString((data / "ecgtoolkit" / "Example.scp").string())), 1);
    EXPECT_TRUE(offered);
    EXPECT_EQ(form->currentPatientId(), hospital);
    EXPECT_EQ(form->currentPatientDB().GetSize(), 1) << "no new patient";
    EXPECT_EQ(SanviraForm::m_nCreateOutFiles, 1);
}
