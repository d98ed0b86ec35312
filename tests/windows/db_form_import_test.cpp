// Import and export of examination files through the database window, with
// public SCP-ECG files from other producers.

#include "core/atomic_file.h"
#include "core/globals.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"
#include "formats/hes_file.h"
#include "formats/wfdb.h"
#include "interface/exam_files.h"
#include "interface/import_match.h"
#include "platform/dialogs.h"
#include "support/recording_sink.h"
#include "support/scp_compare.h"
#include "support/settings_sandbox.h"
#include "support/shared_data.h"
#include "strings/error.h"
#include "strings/string_table.h"
#include "viewer/review_window.h"
#include "windows/database/db_form.h"
#include "windows/db_form_fixture.h"
#include "windows/database/import_exam.h"
#include "windows/database/patient_data_form.h"
#include "windows/database/patient_list_model.h"
#include "windows/database/store_tab_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

PatientData Named(std::u16string_view first, std::u16string_view last, ARBaseDate born)
{
    PatientData p;
    CopyArrayToBuff(p.szFirstName, first);
    CopyArrayToBuff(p.szSurname, last);
    p.bornDate = born;
    return p;
}

class DBFormImportTest : public DBFormFixture {
protected:
    void Choose(const fs::path& file)
    {
        SetFileChooser([file](FileDialogKind, const QString&) { return QString::fromStdString(file.string()); });
    }
};

} // namespace

TEST(ImportMatch, NamesMustBeEqualAndDatesOnlyWherePlausible)
{
    const PatientData imported = Named(u"Anna", u"Nowak", {1960, 4, 7});
    const struct {
        PatientData stored;
        bool match;
    } cases[] = {
        {Named(u"Anna", u"Nowak", {1960, 4, 7}), true},
        {Named(u"anna", u"Nowak", {1960, 4, 7}), false},
        {Named(u"Anna", u"Nowak", {1850, 4, 7}), true},  // stored year out of range: not compared
        {Named(u"Anna", u"Nowak", {1961, 4, 7}), false},
        {Named(u"Anna", u"Nowak", {1960, 13, 7}), true}, // month out of range: not compared
        {Named(u"Anna", u"Nowak", {1960, 5, 7}), false},
        {Named(u"Anna", u"Nowak", {1960, 4, 0}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportedPatientMatches(imported, c.stored), c.match)
            << c.stored.bornDate.year << "." << int(c.stored.bornDate.month) << "." << int(c.stored.bornDate.day);
    EXPECT_EQ(ImportDateText({1960, 13, 7}), "1960.07");
    EXPECT_EQ(ImportDateText({1880, 1, 1}), " ");
    EXPECT_EQ(WithScpExtension(u"/tmp/ecg_01"), u"/tmp/ecg_01.scp");
    EXPECT_EQ(WithScpExtension(u"/tmp/ecg.01"), u"/tmp/ecg.01");
    EXPECT_EQ(WithScpExtension(u"/tmp/a.b/ecg_01"), u"/tmp/a.b/ecg_01");
}

TEST_F(DBFormImportTest, ImportRegistersTheFileAndASecondImportOffersThePatient)
{
    REQUIRE_SHARED_DATA(data);
    const fs::path source = data / "ecgtoolkit" / "Example.scp";
    auto form = Make();
    int dialogs = 0;
    SetDialogRunner([&](QDialog& d) {
        ++dialogs;
        auto* choice = qobject_cast<ImportExam*>(&d);
        EXPECT_NE(choice, nullptr);
        if (!choice)
            return int(QDialog::Rejected);
        // The selected patient is the recording's: Enter takes it.
        EXPECT_EQ(choice->m_list->selectedItems().size(), 1);
        EXPECT_TRUE(choice->m_ok->isEnabled());
        QTest::mouseClick(choice->m_ok, Qt::LeftButton);
        return d.result();
    });
    Choose(source);
    form->ScpHesFileImport(1);
    EXPECT_EQ(dialogs, 0) << "a patient like no other is made without asking";
    ASSERT_EQ(form->currentPatientDB().GetSize(), 1);
    ASSERT_EQ(form->currentExamDB().GetSize(), 1);
    const ExamData& exam = form->currentExamDB().At(0);
    EXPECT_EQ(exam.nExamLength, 10000);
    const fs::path stored = SetDBFileName(exam.nPatientID, exam.nExamID, folder / "DataBase", kFileScp);
    EXPECT_EQ(fs::file_size(stored), fs::file_size(source));
    EXPECT_EQ(g_nCurrExamID, exam.nExamID);

    // The same file again: asked about as a copy (answered Yes), then offered.
    form->ScpHesFileImport(1);
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(form->currentPatientDB().GetSize(), 1);
    EXPECT_EQ(form->currentExamDB().GetSize(), 2);
    EXPECT_EQ(form->storeTab(0)->m_examListView->topLevelItemCount(), 2);
}

TEST_F(DBFormImportTest, AFileThatIsNoEcgRegistersNothing)
{
    auto form = Make();
    const fs::path junk = folder / "not-an-ecg.scp";
    std::ofstream(junk) << "this is a letter, not an electrocardiogram";
    Choose(junk);
    form->ScpHesFileImport(1);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Unsupported file format"});
    EXPECT_EQ(form->currentPatientDB().GetSize(), 0);
    EXPECT_EQ(form->currentExamDB().GetSize(), 0);
    // The box warns and says why, in the reader's words where no text of ours exists.
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(sink.messages[0].detail.empty());
}

TEST_F(DBFormImportTest, WfdbRecordImportsLikeAnScpFile)
{
    REQUIRE_SHARED_DATA(data);
    auto form = Make();
    QString offered;
    SetFileChooser([&](FileDialogKind, const QString& filter) {
        offered = filter;
        return QString::fromStdString((data / "ludb" / "data" / "1.hea").string());
    });
    EXPECT_EQ(form->ScpHesFileImport(1), 1);
    EXPECT_TRUE(offered.contains("WFDB record (*.hea)")) << offered.toStdString();
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;
    ASSERT_EQ(form->currentExamDB().GetSize(), 1);
    const ExamData exam = form->currentExamDB().At(0);
    const fs::path stored = SetDBFileName(exam.nPatientID, exam.nExamID, folder / "DataBase", kFileScp);
    // The store holds an SCP-ECG file of the record's eight independent
    // leads (the limb leads derive from I and II), with the record's samples.
    ExamFile file;
    ExamData read;
    ASSERT_EQ(file.ReadScp(stored, read), 1) << file.LastError();
    EXPECT_EQ(read.nSamples, 5000);
    EXPECT_EQ(read.nSampleInterval, 2000);
    EXPECT_EQ(file.Leads().nLeads, 8);
    WfdbRecord record;
    std::string error;
    ASSERT_TRUE(ReadWfdbRecord(data / "ludb" / "data" / "1.hea", record, error)) << error;
    sig_lead_group leads;
    ExamData wfdbExam;
    ecg_scp_data rec;
    ASSERT_TRUE(WfdbToLeadGroup(record, leads, wfdbExam, rec, error)) << error;
    for (int slot : {0, 1, 7})
        for (int i : {0, 1234, 4999})
            EXPECT_EQ(file.Leads().pLeads[std::size_t(slot)]->pSamples[i] * int64_t(read.nAmplitudeUnit),
                      leads.pLeads[std::size_t(slot)]->pSamples[i] * int64_t(wfdbExam.nAmplitudeUnit))
                << "slot " << slot << " sample " << i;

    // A record without limb leads I and II is refused with the reason.
    const fs::path hea = folder / "two.hea";
    std::ofstream(hea) << "two 2 500 10\ntwo.dat 16 200 12 0 0 0 0 V1\ntwo.dat 16 200 12 0 0 0 0 V2\n";
    std::ofstream(folder / "two.dat", std::ios::binary) << std::string(40, '\0');
    Choose(hea);
    EXPECT_EQ(form->ScpHesFileImport(1), 1);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(sink.messages[0].detail.empty());
    EXPECT_EQ(form->currentExamDB().GetSize(), 1);
}

TEST_F(DBFormImportTest, ARefusedFileSaysWhyInTheInterfaceLanguage)
{
    REQUIRE_SHARED_DATA(data);
    auto form = Make();
    struct Case {
        fs::path file;
        int language;
        std::string text, detail;
    };
    const Case cases[] = {
        {data / "pc80b" / "1.SCP", kLangEnglish, "Unsupported file format",
         "The recording has a lead that is not supported (code 101)."},
        {data / "pc80b" / "1.SCP", kLangPolish, "Nieobsługiwany format pliku",
         "Zapis zawiera nieobsługiwane odprowadzenie (kod 101)."},
        {folder / "gone.scp", kLangFrench, "", "Le fichier ne peut pas être ouvert."},
        {folder / "cut.scp", kLangItalian, "",
         "La lunghezza della registrazione (34144 byte) non corrisponde alla dimensione del file (3000 byte)."},
        {folder / "rec.hea", kLangPolish, "",
         "Sygnał 2 nagłówka: format 8 nie jest obsługiwany (obsługiwane są formaty 16 i 212)."},
    };
    // A recording cut short in transfer, and a WFDB header of a format not read.
    {
        std::ifstream in(data / "ecgtoolkit" / "Example.scp", std::ios::binary);
        std::string head(3000, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(folder / "cut.scp", std::ios::binary) << head;
        std::ofstream(folder / "rec.hea") << "rec 2 500 1000\nrec.dat 16 200 12 0 0 0 0 I\nrec.dat 8 200 12 0 0 0 0 II\n";
        std::ofstream(folder / "rec.dat", std::ios::binary) << std::string(4000, '\0');
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string() + " " + std::to_string(c.language));
        SelectStringTable(c.language);
        sink.messages.clear();
        Choose(c.file);
        form->ScpHesFileImport(1);
        ASSERT_EQ(sink.messages.size(), 1u);
        if (!c.text.empty()) {
            EXPECT_EQ(sink.messages[0].text, c.text);
        }
        EXPECT_EQ(sink.messages[0].detail, c.detail);
        EXPECT_EQ(sink.messages[0].icon, MsgIcon::Warning);
    }
    SelectStringTable(kLangEnglish);
    EXPECT_EQ(form->currentExamDB().GetSize(), 0);
}

TEST_F(DBFormImportTest, AFileWithoutAmplitudeScaleRegistersNothing)
{
    REQUIRE_SHARED_DATA(data);
    auto form = Make();
    Choose(data / "swifteen-scp-writer" / "test.scp");
    form->ScpHesFileImport(1);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Amplitude unknown: the file gives no amplitude scale."});
    EXPECT_EQ(form->currentPatientDB().GetSize(), 0);
    EXPECT_EQ(form->currentExamDB().GetSize(), 0);
}

// An export that cannot be made says so: a target that cannot be written,
// and a long recording, which has no SCP-ECG file to export.
TEST_F(DBFormImportTest, AnExportThatCannotBeMadeIsSaid)
{
    REQUIRE_SHARED_DATA(data);
    auto form = Make();
    Choose(data / "ecgtoolkit" / "Example.scp");
    form->ScpHesFileImport(1);
    ASSERT_EQ(form->currentExamDB().GetSize(), 1);
    for (int nAna : {1, 0}) {
        sink.messages.clear();
        Choose(folder / "absent" / "x.scp");
        EXPECT_EQ(form->ExportScpExam(nAna), 0);
        EXPECT_EQ(sink.texts(), std::vector<std::string>{TextUtf8(StringId::kFileNotWritten)}) << nAna;
    }
    EXPECT_FALSE(fs::exists(folder / "absent"));

    ExamFile scp;
    ExamData e;
    ASSERT_EQ(scp.ReadScp(data / "ecgtoolkit" / "Example.scp", e), 1);
    EcgHesFile hes;
    hes.szAnaInputFile = folder / "example.hes";
    const PatientData clark = PatientFromRecord(scp.Record(), 0);
    ASSERT_EQ(hes.ConvertScpFileToHes(&scp.Leads(), &clark, &e, 0, &scp.Record()), 1);
    SetDialogRunner([](QDialog& d) {
        QTest::mouseClick(qobject_cast<ImportExam*>(&d)->m_newPatient, Qt::LeftButton);
        QTest::mouseClick(qobject_cast<ImportExam*>(&d)->m_ok, Qt::LeftButton);
        return d.result();
    });
    Choose(hes.szAnaInputFile);
    ASSERT_EQ(form->ScpHesFileImport(0), 1);
    ASSERT_EQ(form->currentExamDB().GetSize(), 2);
    sink.messages.clear();
    Choose(folder / "long.scp");
    EXPECT_EQ(form->ExportScpExam(1), 0);
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "long.scp"));
}

TEST_F(DBFormImportTest, ExportWithAndWithoutAnalysisAndRenameRewritesTheFile)
{
    REQUIRE_SHARED_DATA(data);
    auto form = Make();
    Choose(data / "ecgtoolkit" / "Example.scp");
    form->ScpHesFileImport(1);
    ASSERT_EQ(form->currentExamDB().GetSize(), 1);
    const ExamData exam = form->currentExamDB().At(0);

    // With analysis: the very bytes that were imported.
    const fs::path same = folder / "export_same";
    Choose(same);
    EXPECT_EQ(form->ExportScpExam(1), 1);
    const fs::path sameFile = fs::path(same.string() + ".scp");
    EXPECT_EQ(fs::file_size(sameFile), fs::file_size(data / "ecgtoolkit" / "Example.scp"));

    // Without analysis: a new record of the same signal, readable again.
    const fs::path plain = folder / "plain.scp";
    Choose(plain);
    EXPECT_EQ(form->ExportScpExam(0), 1);
    ExamFile original, rewritten;
    ExamData a, b;
    ASSERT_EQ(original.ReadScp(sameFile, a), 1);
    ASSERT_EQ(rewritten.ReadScp(plain, b), 1);
    EXPECT_EQ(a.nSamples, b.nSamples);
    EXPECT_EQ(rewritten.Record().diagnosis.nStatements, 0);
    for (int lead = 0; lead < 8; ++lead)
        for (int i = 0; i < a.nSamples; i += 97)
            ASSERT_EQ(original.Leads().pLeads[std::size_t(lead)]->pSamples[i],
                      rewritten.Leads().pLeads[std::size_t(lead)]->pSamples[i])
                << "lead " << lead << " sample " << i;

    // A new surname reaches the examination's own file, in the code page of
    // the interface language.
    g_nLanguage = 1;
    SetDialogRunner([](QDialog& d) {
        auto* f = qobject_cast<PatientDataForm*>(&d);
        f->m_surname->setText(QString::fromUtf8("Żółkiewska"));
        QTest::mouseClick(f->m_ok, Qt::LeftButton);
        return d.result();
    });
    form->EditPatient();
    ExamFile after;
    ExamData c;
    ASSERT_EQ(after.ReadScp(SetDBFileName(exam.nPatientID, exam.nExamID, folder / "DataBase", kFileScp), c), 1);
    EXPECT_EQ(BufferText(PatientFromRecord(after.Record(), 1).szSurname), u"Żółkiewska");
    EXPECT_EQ(c.nSamples, a.nSamples);
    // Only the patient section changed: the recording (Huffman-coded, twelve
    // leads) and its analysis are the recorder's bytes.
    std::vector<uint8_t> recorded, renamed;
    ASSERT_TRUE(ReadWholeFile(data / "ecgtoolkit" / "Example.scp", recorded));
    ASSERT_TRUE(ReadWholeFile(SetDBFileName(exam.nPatientID, exam.nExamID, folder / "DataBase", kFileScp), renamed));
    EXPECT_EQ(SectionsExcept(renamed, {1}), SectionsExcept(recorded, {1}));
    EXPECT_EQ(after.Record().diagnosis.nStatements, original.Record().diagnosis.nStatements);
    g_nLanguage = 0;
}

// A file keeps its patient texts in the code page it declares, whatever the
// interface language: imported, shown (the record's copy of the stored
// patient) and renamed, the file read alone gives the names back whole.
TEST_F(DBFormImportTest, NamesStayInTheCodePageTheFileDeclares)
{
    REQUIRE_SHARED_DATA(data);
    struct Case {
        int written, shown;
        std::u16string first, last, renamed;
    };
    const Case cases[] = {
        {kLangPolish, kLangFrench, u"Jaźń", u"Gęślą", u"Żółć-Łania"},
        {kLangFrench, kLangPolish, u"Bérangère", u"Lefèvre", u"Mérou-Noël"},
    };
    ExamFile example;
    ExamData read;
    ASSERT_EQ(example.ReadScp(data / "ecgtoolkit" / "Example.scp", read), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const fs::path source = folder / ("written" + std::to_string(c.written) + ".scp");
        ASSERT_EQ(example.SaveExamData(read, Named(c.first, c.last, {1961, 4, 12}), source, 0, c.written), 1);
        auto form = Make();
        g_nLanguage = c.shown;
        Choose(source);
        ASSERT_EQ(form->ScpHesFileImport(1), 1);
        PatientData stored;
        ASSERT_TRUE(form->currentPatientDB().SetCurrent(form->currentPatientDB().At(0).nPatientID));
        ASSERT_TRUE(form->currentPatientDB().GetCurrent(stored));
        EXPECT_EQ(BufferText(stored.szSurname), c.last);
        EXPECT_EQ(BufferText(stored.szFirstName), c.first);

        form->ReviewExamination();
        const ecg_scp_data& shown = form->reviewWindow()->Exam().Record();
        const PatientData copy = PatientFromRecord(shown, shown.TextLanguage(g_nLanguage.load()));
        EXPECT_EQ(BufferText(copy.szSurname), c.last);
        EXPECT_EQ(BufferText(copy.szFirstName), c.first);
        form->reviewWindow()->CloseAndShowParent();

        SetDialogRunner([&c](QDialog& d) {
            auto* f = qobject_cast<PatientDataForm*>(&d);
            f->m_surname->setText(QString::fromStdU16String(c.renamed));
            QTest::mouseClick(f->m_ok, Qt::LeftButton);
            return d.result();
        });
        form->EditPatient();
        const ExamData exam = form->currentExamDB().At(0);
        ExamFile after;
        ExamData again;
        ASSERT_EQ(after.ReadScp(SetDBFileName(exam.nPatientID, exam.nExamID, folder / "DataBase", kFileScp), again), 1);
        EXPECT_EQ(after.Record().nTextLanguage, c.written == kLangPolish ? kLangPolish : kLangEnglish);
        const PatientData renamed = PatientFromRecord(after.Record(), after.Record().TextLanguage(g_nLanguage.load()));
        EXPECT_EQ(BufferText(renamed.szSurname), c.renamed);
        EXPECT_EQ(BufferText(renamed.szFirstName), c.first);
        SetDialogRunner({});
        fs::remove_all(folder / "DataBase");
    }
    g_nLanguage = 0;
}

TEST_F(DBFormImportTest, ReviewHandsTheScreenToTheReviewWindowAndBack)
{
    REQUIRE_SHARED_DATA(data);
    auto form = Make();
    sink.messages.clear();
    form->ReviewExamination();
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"Choose examination please"});

    Choose(data / "ecgtoolkit" / "Example.scp");
    form->ScpHesFileImport(1);
    ASSERT_GT(g_nCurrExamID, 0);
    EXPECT_TRUE(form->storeTab(0)->m_btnReview->isEnabled());
    form->ReviewExamination();
    ReviewWindow* review = form->reviewWindow();
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(review->isVisible());
    EXPECT_FALSE(form->isVisible());
    review->CloseAndShowParent();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(review->isVisible());
    EXPECT_EQ(sink.messages.size(), 1u) << sink.messages.back().text;
}
