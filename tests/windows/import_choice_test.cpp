// Which patient an imported examination goes to, through the database
// window with real files: the selected patient first in the choice, a
// recording without patient data, and an examination the store holds already.

#include "core/globals.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"
#include "formats/hes_file.h"
#include "interface/exam_files.h"
#include "interface/import_match.h"
#include "support/shared_data.h"
#include "windows/database/db_form.h"
#include "windows/database/import_exam.h"
#include "windows/database/patient_data_form.h"
#include "windows/database/patient_list_model.h"
#include "windows/database/store_tab_page.h"
#include "platform/ui_text.h"
#include "windows/db_form_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the import choice showed when it came up.
struct ChoiceSeen {
    std::vector<int32_t> rows;
    int32_t preselected = 0;
    bool okEnabled = false;
    QString recordPatient;
};

using ChoiceAnswer = std::function<void(ImportExam&)>;

ChoiceAnswer Pick(int32_t id)
{
    return [id](ImportExam& c) {
        for (int i = 0; i < c.m_list->topLevelItemCount(); ++i)
            if (c.m_list->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id)
                c.m_list->setCurrentItem(c.m_list->topLevelItem(i));
        QTest::mouseClick(c.m_ok, Qt::LeftButton);
    };
}
const ChoiceAnswer kOk = [](ImportExam& c) { QTest::mouseClick(c.m_ok, Qt::LeftButton); };
const ChoiceAnswer kNewPatient = [](ImportExam& c) {
    c.m_newPatient->setChecked(true);
    QTest::mouseClick(c.m_ok, Qt::LeftButton);
};

class ImportChoiceTest : public DBFormFixture {
protected:
    void SetUp() override
    {
        DBFormFixture::SetUp();
        data = SharedDataDir();
        if (data.empty())
            GTEST_SKIP() << kNoSharedData;
        example = data / "ecgtoolkit" / "Example.scp";
        contec = data / "ecg-contec" / "0000050.ECG.scp";
        form = Make();
    }

    // The import choice is recorded and answered with `answer`; a patient
    // window gets `surname` and Ok, or Cancel when it is empty.
    void Answer(ChoiceAnswer answer, QString surname = {})
    {
        SetDialogRunner([this, answer, surname](QDialog& d) {
            if (auto* c = qobject_cast<ImportExam*>(&d)) {
                ChoiceSeen s;
                for (int i = 0; i < c->m_list->topLevelItemCount(); ++i)
                    s.rows.push_back(c->m_list->topLevelItem(i)->data(0, Qt::UserRole).toInt());
                const auto selected = c->m_list->selectedItems();
                s.preselected = selected.size() == 1 ? selected.front()->data(0, Qt::UserRole).toInt() : 0;
                s.okEnabled = c->m_ok->isEnabled();
                s.recordPatient = c->m_recordPatient->text();
                seen.push_back(s);
                answer(*c);
                return d.result();
            }
            if (auto* f = qobject_cast<PatientDataForm*>(&d)) {
                ++patientForms;
                if (surname.isEmpty())
                    return int(QDialog::Rejected);
                f->m_surname->setText(surname);
                QTest::mouseClick(f->m_ok, Qt::LeftButton);
                return d.result();
            }
            ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
            return int(QDialog::Rejected);
        });
    }

    // A patient made with "New Patient": the one the window then shows.
    int32_t Create(QString number, QString surname, QString first = {})
    {
        SetDialogRunner([=](QDialog& d) {
            auto* f = qobject_cast<PatientDataForm*>(&d);
            f->m_number->setText(number);
            f->m_surname->setText(surname);
            f->m_firstName->setText(first);
            QTest::mouseClick(f->m_ok, Qt::LeftButton);
            return d.result();
        });
        form->NewPatient();
        return form->currentPatientId();
    }

    int Import(const fs::path& file, int scp = 1)
    {
        return form->AddExamToDataBase(scp, QString::fromStdString(file.string()));
    }

    // The examination of the store last added, and its patient.
    const ExamData& LastExam() const
    {
        return form->currentExamDB().At(std::size_t(form->currentExamDB().GetSize() - 1));
    }
    std::u16string SurnameOf(int32_t id) const
    {
        const CPatientDataBase& db = form->currentPatientDB();
        for (int i = 0; i < db.GetSize(); ++i)
            if (db.At(std::size_t(i)).nPatientID == id)
                return std::u16string(BufferText(db.At(std::size_t(i)).szSurname));
        return u"?";
    }

    // Example.scp written again without any patient data: same moment, same
    // signal. With `bump` one sample differs.
    fs::path AnonymousExample(bool bump = false)
    {
        ExamFile f;
        ExamData e;
        EXPECT_EQ(f.ReadScp(example, e), 1);
        if (bump)
            f.Leads().pLeads[0]->pSamples[100] += 7;
        const fs::path out = folder / (bump ? "changed.scp" : "anonymous.scp");
        EXPECT_EQ(f.SaveExamData(e, PatientData{}, out, 0, 0), 1);
        return out;
    }

    fs::path data, example, contec;
    std::unique_ptr<DBForm> form;
    std::vector<ChoiceSeen> seen;
    int patientForms = 0;
};

} // namespace

TEST(ImportMatch, ARecordNamesNobodyWithoutNumberAndNames)
{
    const auto with = [](char16_t(PatientData::*field)[kPatientTextLen], std::u16string_view text) {
        PatientData p;
        p.bornDate = {1960, 4, 7};
        p.nSex = 1;
        CopyArrayToBuff(p.*field, text);
        return p;
    };
    EXPECT_TRUE(HasNoPatientData(with(&PatientData::szSurname, u"")));
    EXPECT_TRUE(HasNoPatientData(with(&PatientData::szSurname, u"  \t"))) << "blanks are nothing";
    EXPECT_FALSE(HasNoPatientData(with(&PatientData::szSurname, u"Nowak")));
    EXPECT_FALSE(HasNoPatientData(with(&PatientData::szFirstName, u"Anna")));
    EXPECT_FALSE(HasNoPatientData(with(&PatientData::szPatientNumber, u"17")));
    EXPECT_FALSE(HasNoPatientData(with(&PatientData::szSecondSurname, u"Kowalska")));
}

TEST_F(ImportChoiceTest, TheSelectedPatientIsOfferedFirstAndNothingIsTakenOnAGuess)
{
    // A store patient like the recording's (Clark, born 1953) and the
    // patient the user just created, who is someone else.
    const int32_t clark = Create("C-7", "Clark");
    const int32_t nowak = Create("N-1", "Nowak", "Anna");
    ASSERT_EQ(form->currentPatientId(), nowak);

    Answer(Pick(nowak));
    ASSERT_EQ(Import(example), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rows, (std::vector<int32_t>{nowak, clark}));
    EXPECT_EQ(seen[0].preselected, 0) << "the recording names Clark: no row is taken by Enter";
    EXPECT_FALSE(seen[0].okEnabled);
    EXPECT_EQ(seen[0].recordPatient, T(StringId::kPatientInRecording).arg("Clark, SBJ-123, 1953.05.08"));
    EXPECT_EQ(LastExam().nPatientID, nowak);
    EXPECT_EQ(form->currentPatientDB().GetSize(), 2) << "no new patient";
    EXPECT_EQ(form->currentPatientId(), nowak);
    {
        // The stored file names the patient it was put under, so neither an
        // export nor a report carries Clark's name or number; the recording
        // itself is the same.
        ExamFile stored, original;
        ExamData storedExam, originalExam;
        ASSERT_EQ(stored.ReadScp(SetDBFileName(nowak, LastExam().nExamID, folder / "DataBase", kFileScp), storedExam),
                  1);
        ASSERT_EQ(original.ReadScp(example, originalExam), 1);
        const PatientData named = PatientFromRecord(stored.Record(), 0);
        EXPECT_EQ(std::u16string(BufferText(named.szSurname)), u"Nowak");
        EXPECT_EQ(std::u16string(BufferText(named.szFirstName)), u"Anna");
        EXPECT_EQ(std::u16string(BufferText(named.szPatientNumber)), u"N-1");
        ASSERT_EQ(stored.Leads().nLeads, original.Leads().nLeads);
        for (int l = 0; l < original.Leads().nLeads; ++l)
            EXPECT_TRUE(std::equal(original.Leads().pLeads[l]->pSamples,
                                   original.Leads().pLeads[l]->pSamples + originalExam.nSamples,
                                   stored.Leads().pLeads[l]->pSamples))
                << "lead " << l;
        EXPECT_EQ(stored.Record().diagnosis.nStatements, original.Record().diagnosis.nStatements);
    }

    // With only the selected patient in the list, "New Patient" still makes
    // the recording's own patient (the store held no match for it before).
    form->currentExamDB().DelAllExams(nowak);
    Answer(kNewPatient);
    ASSERT_EQ(Import(example), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].rows.front(), nowak);
    EXPECT_EQ(form->currentPatientDB().GetSize(), 3);
    EXPECT_EQ(SurnameOf(LastExam().nPatientID), u"Clark");
    EXPECT_NE(LastExam().nPatientID, clark);
}

TEST_F(ImportChoiceTest, ASelectedPatientWhoMatchesTheRecordingIsTakenByEnter)
{
    Create("N-1", "Nowak", "Anna");
    const int32_t clark = Create("C-7", "Clark");
    // The user selects a row of the list; it need not be the last one made.
    StoreTabPage* tab = form->storeTab(0);
    for (int row = 0; row < tab->m_patModel->Count(); ++row)
        if (tab->m_patModel->At(row).id == clark)
            tab->SetCurrentPatientRow(row);
    ASSERT_EQ(form->currentPatientId(), clark);

    Answer(kOk);
    ASSERT_EQ(Import(example), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rows, std::vector<int32_t>{clark});
    EXPECT_EQ(seen[0].preselected, clark);
    EXPECT_TRUE(seen[0].okEnabled);
    EXPECT_EQ(LastExam().nPatientID, clark);
    EXPECT_EQ(form->currentPatientDB().GetSize(), 2);
}

TEST_F(ImportChoiceTest, ARecordingWithoutPatientDataTakesTheSelectedPatientOrAsksForOne)
{
    // Contec's recorder writes no patient tags; the copy of Example.scp has
    // its section 1 written from an empty patient.
    const fs::path files[] = {contec, AnonymousExample()};
    const int32_t nowak = Create("N-1", "Nowak", "Anna");
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        seen.clear();
        Answer(kOk);
        ASSERT_EQ(Import(file), 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].rows.front(), nowak);
        EXPECT_EQ(seen[0].preselected, nowak);
        EXPECT_EQ(seen[0].recordPatient, T(StringId::kRecordingHoldsNoPatient));
        EXPECT_EQ(LastExam().nPatientID, nowak);
        EXPECT_EQ(form->currentPatientDB().GetSize(), 1) << "no nameless patient";
        form->currentExamDB().DelAllExams(nowak);
    }

    // "New Patient" for it asks for the patient's data: Cancel imports
    // nothing, a name makes the patient.
    Answer(kNewPatient);
    EXPECT_EQ(Import(contec), 0);
    EXPECT_EQ(patientForms, 1);
    EXPECT_EQ(form->currentExamDB().GetSize(), 0);
    EXPECT_EQ(form->currentPatientDB().GetSize(), 1);
    Answer(kNewPatient, QString::fromUtf8("Wiśniewska"));
    ASSERT_EQ(Import(contec), 1);
    EXPECT_EQ(SurnameOf(LastExam().nPatientID), u"Wiśniewska");
    EXPECT_EQ(form->currentPatientId(), LastExam().nPatientID);
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;
}

TEST_F(ImportChoiceTest, ARecordingWithoutPatientDataIntoAnEmptyStoreAsksForThePatient)
{
    Answer(kOk, QString::fromUtf8("Kowalski"));
    ASSERT_EQ(Import(contec), 1);
    EXPECT_TRUE(seen.empty()) << "nobody to choose from";
    EXPECT_EQ(patientForms, 1);
    ASSERT_EQ(form->currentPatientDB().GetSize(), 1);
    EXPECT_EQ(SurnameOf(LastExam().nPatientID), u"Kowalski");
    EXPECT_EQ(LastExam().nExamLength, 40958);
}

TEST_F(ImportChoiceTest, AnExaminationInTheStoreAlreadyIsAddedAgainOnlyAfterYes)
{
    Answer(kOk);
    ASSERT_EQ(Import(example), 1);
    ASSERT_TRUE(seen.empty()) << "the first import makes Clark without asking";
    const fs::path store = folder / "DataBase";
    const std::string patients = Bytes(store / "dbfile2.dat"), exams = Bytes(store / "dbexam2.dat");
    ASSERT_FALSE(patients.empty());
    ASSERT_FALSE(exams.empty());

    // The same file, and the same signal without its patient tags: No adds
    // nothing and writes nothing.
    const std::string question =
        T(StringId::kExaminationAlreadyStored).arg("Clark", "2002.11.22  09:10:00").toStdString();
    sink.answer = MsgAnswer::No;
    for (const fs::path& file : {example, AnonymousExample()}) {
        SCOPED_TRACE(file.filename().string());
        sink.messages.clear();
        EXPECT_EQ(Import(file), 0);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].text, question);
        EXPECT_EQ(sink.messages[0].buttons, MsgButtons::YesNo);
        EXPECT_TRUE(sink.messages[0].defaultNo) << "a stray Enter adds no copy";
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(Bytes(store / "dbfile2.dat"), patients);
        EXPECT_EQ(Bytes(store / "dbexam2.dat"), exams);
    }

    // After a change of name the stored file is written again; its signal
    // is still the same examination.
    SetDialogRunner([](QDialog& d) {
        auto* f = qobject_cast<PatientDataForm*>(&d);
        f->m_surname->setText("Clarke");
        QTest::mouseClick(f->m_ok, Qt::LeftButton);
        return d.result();
    });
    form->EditPatient();
    const ExamData first = LastExam();
    ASSERT_NE(Bytes(SetDBFileName(first.nPatientID, first.nExamID, store, kFileScp)), Bytes(example));
    sink.messages.clear();
    EXPECT_EQ(Import(example), 0);
    EXPECT_EQ(sink.texts(),
              std::vector<std::string>{
                  T(StringId::kExaminationAlreadyStored).arg("Clarke", "2002.11.22  09:10:00").toStdString()});

    // Yes goes on to the patient choice and adds a copy.
    sink.answer = MsgAnswer::Yes;
    Answer(kNewPatient);
    ASSERT_EQ(Import(example), 1);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(form->currentExamDB().GetSize(), 2);

    // The same moment with a different signal is another examination.
    sink.messages.clear();
    Answer(kNewPatient, "Other");
    ASSERT_EQ(Import(AnonymousExample(true)), 1);
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;
    EXPECT_EQ(form->currentExamDB().GetSize(), 3);
}

TEST_F(ImportChoiceTest, ALongRecordingInTheStoreAlreadyIsAskedAboutToo)
{
    // A HES file made from Example.scp by the analysis conversion.
    ExamFile scp;
    ExamData e;
    ASSERT_EQ(scp.ReadScp(example, e), 1);
    EcgHesFile hes;
    hes.szAnaInputFile = folder / "example.hes";
    const PatientData clark = PatientFromRecord(scp.Record(), 0);
    ASSERT_EQ(hes.ConvertScpFileToHes(&scp.Leads(), &clark, &e, 0, &scp.Record()), 1);

    Answer(kOk);
    ASSERT_EQ(Import(hes.szAnaInputFile, 0), 1);
    sink.answer = MsgAnswer::No;
    EXPECT_EQ(Import(hes.szAnaInputFile, 0), 0);
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(form->currentExamDB().GetSize(), 1);
}
