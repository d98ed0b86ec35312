// The review window's analysis, diagnostic window, print and PDF commands on
// a real store: SCP-ECG files imported into a temporary store, the engine's
// tables in a temporary program folder, every dialog answered by the test.

#include "viewer_fixture.h"

#include "analysis/analysis_driver.h"
#include "analysis/make_analysis.h"
#include "core/atomic_file.h"
#include "core/globals.h"
#include "core/text.h"
#include "engine/tables.h"
#include "formats/auxlib.h"
#include "formats/global_values.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "interface/exam_files.h"
#include "interface/hospital_xml.h"
#include "mail/email_form.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "printing/pdf_forms.h"
#include "printing/print_configure.h"
#include "printing/print_manager.h"
#include "strings/string_table.h"
#include "support/paths.h"
#include "support/recording_sink.h"
#include "support/scp_compare.h"
#include "support/settings_sandbox.h"
#include "support/shared_data.h"
#include "viewer/analysis_time_form.h"
#include "viewer/diagnostic_form.h"
#include "viewer/review_window.h"
#include "viewer/sanvira_form.h"
#include "viewer/representative_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Installs a dialog runner for the scope and counts the dialogs by kind.
class Dialogs {
public:
    explicit Dialogs(DialogRunner runner) : m_old(SetDialogRunner(std::move(runner))) {}
    ~Dialogs() { SetDialogRunner(m_old); }

private:
    DialogRunner m_old;
};

std::string PdfText(const fs::path& pdf)
{
    const fs::path txt = pdf.string() + ".txt";
    const std::string cmd = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::ifstream in(txt);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool HasSubstr(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The analysis report of the record with its statements as a PDF file; the
// file's text, empty when it was not written.
std::string ReportPdfText(ecg_scp_data& record, const ExamData& exam, const PatientData& patient, const fs::path& pdf)
{
    CPrintManager pm;
    PrintSignalParams p;
    p.printReport = 1;
    p.landscape = 0;
    p.printAnaInterpret = 1;
    p.examLength = exam.nExamLength;
    if (pm.PrintToPdfFile(0, &record, &exam, &p, pdf.string(), nullptr, &patient, nullptr) != 1)
        return {};
    return PdfText(pdf);
}

// The hospital interface on for the store's patient, its output in a
// temporary folder; off again at the end of the scope.
struct HospitalInterface {
    HospitalInterface(TestStore& store, int samePdfName) : form(QString(), kHospitalSanvira)
    {
        form.m_strOutputFolder = QString::fromStdString(out.path().string());
        form.m_nEncoding = kXmlUtf8;
        SanviraForm::m_nInterfaceOn = kHospitalSanvira;
        SanviraForm::m_nPatientID = store.patient.nPatientID;
        SanviraForm::m_pPatientBase = &store.patients;
        SanviraForm::m_nTheSamePdfName = samePdfName;
    }
    ~HospitalInterface()
    {
        SanviraForm::m_nInterfaceOn = 0;
        SanviraForm::m_nPatientID = 0;
        SanviraForm::m_pPatientBase = nullptr;
        SanviraForm::m_nExitOn = 0;
        SanviraForm::m_nTheSamePdfName = 1;
    }
    TempDir out;
    SanviraForm form;
};

class AnalysisWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectStringTable(kLangEnglish);
        QLocale::setDefault(QLocale::c());
        g_nLanguage = 0;
        SaveUserSettings(kSetBackground, 0);
        for (const char* name : {"english.bin", "polish.bin", "french.bin", "italy.bin", "german.bin", "spain.bin",
                                 "ped02_98.bin", "ped05_95.bin", "ped25_75.bin", "hes.cfg"}) {
            const fs::path from = TestBinDir() / name;
            ASSERT_TRUE(fs::exists(from)) << from << " is made by the build";
            fs::copy_file(from, program.path() / name, fs::copy_options::overwrite_existing);
        }
        fs::create_directories(program.path() / "temp_ana");
    }

    // Example.scp (or another public file) registered under the store's
    // patient, as the import does.
    ExamData ImportExample(const char* name = "ecgtoolkit/Example.scp")
    {
        const fs::path source = SharedDataDir() / name;
        ExamFile file;
        ExamData exam;
        EXPECT_EQ(file.ReadScp(source, exam), 1) << file.LastError();
        int32_t owner = 0;
        const int32_t id = RegisterImportedExam(store.patients, store.exams, store.dir.path(), source, true, exam,
                                                store.patient, store.patient.nPatientID, owner, 0);
        EXPECT_GT(id, 0);
        for (int i = 0; i < store.exams.GetSize(); ++i)
            if (store.exams.At(std::size_t(i)).nExamID == id)
                return store.exams.At(std::size_t(i));
        return {};
    }
    std::unique_ptr<ReviewWindow> Window()
    {
        auto w = MakeReviewWindow();
        DiagnosticForm* d = w->diagnosticForm();
        d->SetProgramFolder(QString::fromStdString(program.path().string()));
        d->m_nReanalysisPauseMs = 0;
        w->m_nPrintPauseMs = 0;
        return w;
    }
    void Open(ReviewWindow& w, const ExamData& exam)
    {
        w.SetReviewMode(1);
        w.SetFormStrings();
        w.SetTopPanel(1);
        ASSERT_EQ(w.OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    }
    // The examination shown for the hospital's patient and closed: the
    // output files made; CreateSanviraFiles' result.
    int CloseForHospital(const ExamData& exam, HospitalInterface& hospital)
    {
        auto h = Window();
        Open(*h, exam);
        h->SetSanviraForm(&hospital.form);
        RecordingSink sink;
        return h->CreateSanviraFiles();
    }

    SettingsSandbox settings;
    TestStore store;
    TempDir program;
};

QString Cell(QTreeWidget* v, int row, int col)
{
    QTreeWidgetItem* item = v->topLevelItem(row);
    return item ? item->text(col) : QStringLiteral("<no row>");
}

int Rows(QTreeWidget* v) { return v->topLevelItemCount(); }

// Answers the analysis-time question with "Beginning of the examination".
bool AnswerBeginning(QDialog& d, int& result)
{
    auto* t = dynamic_cast<AnalysisTime*>(&d);
    if (t == nullptr)
        return false;
    t->m_radioBegin->setChecked(true);
    t->m_buttonOk->click();
    result = t->result();
    return true;
}

// The Analysis command from the beginning of the examination; `edit` works
// in the diagnostic window, which is then closed with Save.
void AnalyseFromBeginningAndSave(ReviewWindow& w, const std::function<void(DiagnosticForm&)>& edit)
{
    Dialogs dialogs([&](QDialog& d) {
        if (int answer = 0; AnswerBeginning(d, answer))
            return answer;
        auto* f = dynamic_cast<DiagnosticForm*>(&d);
        if (!f)
            return int(QDialog::Rejected);
        edit(*f);
        f->button1->click();
        return f->result();
    });
    w.AnalysisCommand();
}

} // namespace

TEST_F(AnalysisWindowTest, AnalysisOfARealExaminationFillsTheDiagnosticTables)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData exam = ImportExample();
    auto w = Window();
    Open(*w, exam);
    RecordingSink sink;
    TempDir out;
    int timeDialogs = 0, diagnostic = 0, printJobs = 0;
    QImage beats;
    Dialogs dialogs([&](QDialog& d) {
        if (auto* t = dynamic_cast<AnalysisTime*>(&d)) {
            ++timeDialogs;
            EXPECT_TRUE(t->m_radioCurrent->isChecked());
            t->m_radioBegin->setChecked(true);
            t->m_buttonOk->click();
            return t->result();
        }
        if (auto* p = dynamic_cast<QPrintDialog*>(&d)) {
            ++printJobs;
            p->printer()->setOutputFormat(QPrinter::PdfFormat);
            p->printer()->setOutputFileName(
                QString::fromStdString((out.path() / ("job" + std::to_string(printJobs) + ".pdf")).string()));
            return int(QDialog::Accepted);
        }
        if (auto* r = dynamic_cast<Representative*>(&d)) {
            EXPECT_TRUE(r->HasBeats());
            r->resize(659, 551);
            beats = r->grab().toImage();
            return int(QDialog::Accepted);
        }
        auto* f = dynamic_cast<DiagnosticForm*>(&d);
        if (!f)
            return int(QDialog::Rejected);
        ++diagnostic;
        const ecg_scp_data& rec = w->Exam().Record();
        // Table 1: 22 rows, the leads in display order, values of the lead records.
        EXPECT_EQ(Rows(f->diagnosticView1), 22);
        EXPECT_EQ(f->diagnosticView1->columnCount(), 13);
        EXPECT_EQ(f->diagnosticView1->headerItem()->text(1), "I");
        EXPECT_EQ(f->diagnosticView1->headerItem()->text(7), "V1");
        // The QRS configuration is each lead's measured one, not a fixed text.
        QStringList configs;
        for (int c = 0; c < 12; ++c) {
            const QString cell = Cell(f->diagnosticView1, 1, c + 1);
            EXPECT_EQ(cell.toStdString(), QrsConfiguration(rec.leadMeas.fields[std::size_t(c)])) << c;
            EXPECT_NE(cell, QString::fromUtf8(kNotMeasuredText)) << c;
            configs << cell;
        }
        EXPECT_NE(configs, (QStringList{"QRS", "QRS", "*RS", "RSR", "QRS", "RS", "RS", "RS", "RS", "RS", "QRS", "QRS"}));
        if (std::getenv("LUMBRIX_VIEWER_SHOTS") != nullptr)
            std::printf("QRS configurations I..V6: %s\n", configs.join(' ').toStdString().c_str());
        EXPECT_EQ(Cell(f->diagnosticView1, 2, 0), "Q duration [ms]");
        EXPECT_EQ(Cell(f->diagnosticView1, 5, 0), QString::fromUtf8("R amplitude  [µV]"));
        for (int c = 0; c < 12; ++c) {
            const int16_t r = rec.leadMeas.fields[std::size_t(c)].values[10];
            EXPECT_EQ(Cell(f->diagnosticView1, 5, c + 1), DiagnosticValueText(r)) << c;
        }
        EXPECT_TRUE(f->labelAnaTime->text().startsWith("Analysis start time:  "));
        // Table 2: every statement, editable.
        EXPECT_EQ(Rows(f->diagnosticView2), rec.diagnosis.nStatements);
        EXPECT_EQ(Cell(f->diagnosticView2, 0, 0).toStdString(), std::string(rec.diagnosis.statements[0].Text()));
        EXPECT_TRUE(f->diagnosticView2->topLevelItem(0)->flags() & Qt::ItemIsEditable);
        // Tables 3 and 4 for the one QRS type.
        EXPECT_EQ(Cell(f->diagnosticView3, 0, 0), "  HR: ");
        EXPECT_EQ(Cell(f->diagnosticView3, 0, 1), QString::number(60000 / rec.globalMeas.nRR));
        EXPECT_GE(Rows(f->diagnosticView3), 4);
        EXPECT_EQ(Rows(f->listViewVector), 3);
        EXPECT_TRUE(Cell(f->listViewVector, 1, 1).endsWith(QChar(0x00B0)));
        EXPECT_EQ(f->button1->text(), "Save");
        EXPECT_FALSE(f->richTextExamDesc->isHidden());
        f->buttonRepre->click();
        // "Reanalysis" fills the statements again from the record: an unsaved edit goes.
        const QString machine = Cell(f->diagnosticView2, 0, 0);
        f->diagnosticView2->topLevelItem(0)->setText(0, "scratch");
        f->buttonReana->click();
        EXPECT_EQ(Cell(f->diagnosticView2, 0, 0), machine);
        // The report and the description go to the printer.
        f->buttonPrintRap->click();
        f->richTextExamDesc->setPlainText("Description for the printer");
        f->buttonPrintDesc->click();
        return int(QDialog::Rejected);
    });
    w->buttonStart->click();
    EXPECT_TRUE(sink.messages.empty()) << (sink.texts().empty() ? "" : sink.texts().front());
    EXPECT_EQ(diagnostic, 1);
    EXPECT_EQ(timeDialogs, exam.nExamLength > 10000 ? 1 : 0);
    EXPECT_EQ(w->m_pCurrExamData.nAnalysisPos, 0);
    EXPECT_EQ(w->m_nCurrSigPos, 0);
    EXPECT_GT(w->Exam().Record().diagnosis.nStatements, 0);
    EXPECT_EQ(w->Exam().Record().leadMeas.nLeads, 12);
    // The representative beats were drawn: dark trace pixels on the background.
    ASSERT_FALSE(beats.isNull());
    int dark = 0;
    for (int y = 40; y < beats.height() - 40; ++y)
        for (int x = 0; x < beats.width(); x += 2)
            dark += IsTracePixel(beats.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(dark, 200);
    // The lead names stand whole inside the left edge: no ink in the first
    // two columns, the names' ink right of them.
    int edge = 0, names = 0;
    for (int y = 40; y < beats.height() - 40; ++y) {
        for (int x = 0; x < 2; ++x)
            edge += qGray(beats.pixel(x, y)) < 110 ? 1 : 0;
        for (int x = 2; x < 30; ++x)
            names += qGray(beats.pixel(x, y)) < 110 ? 1 : 0;
    }
    EXPECT_EQ(edge, 0);
    EXPECT_GT(names, 20);
    ASSERT_EQ(printJobs, 2);
    EXPECT_TRUE(HasSubstr(PdfText(out.path() / "job1.pdf"), "Analysis and interpretation result"));
    EXPECT_TRUE(HasSubstr(PdfText(out.path() / "job2.pdf"), "Description for the printer"));
}

// The run log of the window's analysis: beside the tables of its program
// folder, never in the working directory (without a program folder it goes
// to the user's own folder: viewer_folder_tests).
TEST_F(AnalysisWindowTest, RunLogGoesToTheProgramFolderNeverTheWorkingDirectory)
{
    REQUIRE_SHARED_DATA(data);
    ExamData exam = ImportExample();
    auto w = Window();
    Open(*w, exam);
    TempDir elsewhere;
    const fs::path logFile = program.path() / "RUNHES.LST";
    fs::remove(logFile);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(elsewhere.path().string())));
    EXPECT_EQ(w->diagnosticForm()->MakeAnalysis(w->Exam(), &exam, &store.patient, &store.patients, 0, 0), 1);
    QDir::setCurrent(previous);
    ASSERT_TRUE(fs::is_regular_file(logFile)) << logFile;
    std::ifstream log(logFile);
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find(" Analysis OK"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "written into the working directory";
}

TEST_F(AnalysisWindowTest, MissingBirthDateIsAskedThroughTheHook)
{
    PatientData p = store.patient;
    p.bornDate = {};
    ASSERT_TRUE(store.patients.UpdatePatientData(p));
    const ExamData exam = store.AddExam(10000, {{1000, 200, 1.0}});
    auto w = Window();
    int asked = 0;
    ReviewWindowHooks hooks;
    hooks.birthDate = [&](ARBaseDate& d) {
        ++asked;
        d = {1980, 5, 6};
        return true;
    };
    w->SetHooks(hooks);
    Open(*w, exam);
    w->diagnosticForm()->Driver().SetTypedAnalysisEngine([](const hes::sAnalyseInputType&, hes::EngineAnalysis& a) { return a.result = 110; });
    RecordingSink sink;
    w->AnalysisCommand();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(store.patients.SetCurrent(p.nPatientID));
    PatientData stored;
    ASSERT_TRUE(store.patients.GetCurrent(stored));
    EXPECT_EQ(stored.bornDate.year, 1980);
    EXPECT_EQ(stored.bornDate.month, 5);
}

TEST_F(AnalysisWindowTest, LengthRuleAndStartTimeDialog)
{
    // 9 999 ms: refused with 237, no dialog, the view unchanged.
    const ExamData shortExam = store.AddExam(9999, {{1000, 200, 1.0}});
    const ExamData exact = store.AddExam(10000, {{1000, 200, 1.0}}, 11);
    const ExamData longer = store.AddExam(30000, {{1000, 200, 1.0}}, 12);
    auto w = Window();
    // A stand-in engine that finds too few complexes: the message by result code.
    w->diagnosticForm()->Driver().SetTypedAnalysisEngine([](const hes::sAnalyseInputType&, hes::EngineAnalysis& a) { return a.result = 110; });
    std::vector<std::string> shown;
    int nextAnswer = 0; // 0 cancel, 1 current position, 2 beginning
    Dialogs dialogs([&](QDialog& d) {
        if (auto* t = dynamic_cast<AnalysisTime*>(&d)) {
            shown.push_back("time");
            if (nextAnswer == 0) {
                t->m_buttonCancel->click();
            } else {
                (nextAnswer == 1 ? t->m_radioCurrent : t->m_radioBegin)->setChecked(true);
                t->m_buttonOk->click();
            }
            return t->result();
        }
        shown.push_back(dynamic_cast<DiagnosticForm*>(&d) ? "diagnostic" : "other");
        return int(QDialog::Rejected);
    });

    Open(*w, shortExam);
    {
        RecordingSink sink;
        w->m_actAnalysis->trigger();
        ASSERT_EQ(sink.texts().size(), 1u);
        EXPECT_EQ(sink.texts()[0], "Analysis is imposible: Examination is too short. (min 10 s)");
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(w->m_pCurrExamData.nAnalysisPos, -1);
    }

    // Exactly 10 s: no dialog, the analysis runs from 0 and reports the engine's code.
    Open(*w, exact);
    {
        RecordingSink sink;
        w->AnalysisCommand();
        EXPECT_TRUE(shown.empty());
        ASSERT_EQ(sink.texts().size(), 1u);
        EXPECT_EQ(sink.texts()[0], "Analysis error: Not enough complexes found.");
        EXPECT_EQ(w->m_pCurrExamData.nAnalysisPos, -1); // a failed run sets no position
    }

    // 30 s: the dialog; Cancel stops before anything moves.
    Open(*w, longer);
    w->m_nCurrSigPos = 25000;
    {
        RecordingSink sink;
        nextAnswer = 0;
        w->AnalysisCommand();
        EXPECT_EQ(shown, std::vector<std::string>{"time"});
        EXPECT_TRUE(sink.messages.empty());
        EXPECT_EQ(w->m_nCurrSigPos, 25000);
    }
    // "Current review position" with fewer than 10 s after it: length − 10 000.
    {
        RecordingSink sink;
        nextAnswer = 1;
        w->AnalysisCommand();
        EXPECT_EQ(w->m_nCurrSigPos, 20000);
        ASSERT_EQ(sink.texts().size(), 1u);
        EXPECT_EQ(sink.texts()[0], "Analysis error: Not enough complexes found.");
    }
    // "Beginning of the examination".
    {
        RecordingSink sink;
        nextAnswer = 2;
        w->AnalysisCommand();
        EXPECT_EQ(w->m_nCurrSigPos, 0);
    }
    // A stored analysis position is taken without asking.
    shown.clear();
    w->m_pCurrExamData.nAnalysisPos = 5000;
    {
        RecordingSink sink;
        w->AnalysisCommand();
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(w->m_nCurrSigPos, 5000);
    }
}

TEST_F(AnalysisWindowTest, ASaveThatCannotBeWrittenSaysSo)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData exam = ImportExample();
    const fs::path scp = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp);
    auto w = Window();
    Open(*w, exam);
    // The examination file turned into a folder under the window's feet.
    fs::remove(scp);
    fs::create_directory(scp);
    RecordingSink sink;
    AnalyseFromBeginningAndSave(*w, [](DiagnosticForm&) {});
    ASSERT_EQ(sink.texts().size(), 1u);
    const std::string said = "The analysis could not be written to the examination file.\n";
    EXPECT_EQ(sink.texts()[0].rfind(said, 0), 0u) << sink.texts()[0];
    EXPECT_GT(sink.texts()[0].size(), said.size()) << "the reason follows the message";
    EXPECT_TRUE(fs::is_directory(scp));
}

TEST_F(AnalysisWindowTest, EditedStatementAndAnalysisAreInTheFileWhenReopened)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData exam = ImportExample();
    const fs::path scp = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp);
    const auto before = fs::file_size(scp);
    std::vector<uint8_t> imported;  // its patient section names the store's patient
    ASSERT_TRUE(ReadWholeFile(scp, imported));
    auto w = Window();
    Open(*w, exam);
    RecordingSink sink;
    std::string machineSecond;
    int statements = 0;
    AnalyseFromBeginningAndSave(*w, [&](DiagnosticForm& f) {
        statements = Rows(f.diagnosticView2);
        if (statements > 1)
            machineSecond = Cell(f.diagnosticView2, 1, 0).toStdString();
        f.diagnosticView2->topLevelItem(0)->setText(0, "Sinus rhythm, reviewed by the doctor");
        f.richTextExamDesc->setPlainText("Checked at rest.");
    });
    EXPECT_TRUE(sink.messages.empty()) << (sink.texts().empty() ? "" : sink.texts().front());
    ASSERT_GT(statements, 0);
    EXPECT_NE(fs::file_size(scp), before);
    {
        // Save put the analysis into the recording as stored: every other
        // section is byte for byte the imported file's, and all but the
        // patient's (the Huffman-coded rhythm among them) the recorder's.
        std::vector<uint8_t> recorded, saved;
        ASSERT_TRUE(ReadWholeFile(SharedDataDir() / "ecgtoolkit" / "Example.scp", recorded));
        ASSERT_TRUE(ReadWholeFile(scp, saved));
        EXPECT_EQ(SectionsOutsideAnalysis(saved), SectionsOutsideAnalysis(imported));
        EXPECT_EQ(SectionsExcept(saved, {1, 5, 7, 8, 10}), SectionsExcept(recorded, {1, 5, 7, 8, 10}));
        scp::SectionTable b;
        std::string err;
        ASSERT_TRUE(scp::LocateSections(saved.data(), saved.size(), b, err, nullptr)) << err;
        EXPECT_TRUE(b.recordCrcOk);
        EXPECT_TRUE(b[8].present && b[10].present);
    }

    // "Save examination" hands over the file with the saved analysis.
    const fs::path exported = store.dir / "exported.scp";
    {
        Dialogs dialogs([&](QDialog& d) {
            auto* fd = qobject_cast<QFileDialog*>(&d);
            if (fd == nullptr)
                return int(QDialog::Rejected);
            fd->selectFile(QString::fromStdString(exported.string()));
            return int(QDialog::Accepted);
        });
        w->saveExamination_Click();
    }
    {
        ExamFile copy;
        ExamData e;
        ASSERT_EQ(copy.ReadScp(exported, e), 1);
        ASSERT_GT(copy.Record().diagnosis.nStatements, 0);
        EXPECT_EQ(copy.Record().diagnosis.statements[0].Text(), "Sinus rhythm, reviewed by the doctor");
    }

    // Open the store again from disk, as the next session would.
    CPatientDataBase patients;
    CExamDataBase exams(nullptr);
    ASSERT_TRUE(patients.OpenPatientFile(store.dir.path()));
    ASSERT_TRUE(exams.OpenExamDBFile(store.dir.path()));
    ExamData again;
    for (int i = 0; i < exams.GetSize(); ++i)
        if (exams.At(std::size_t(i)).nExamID == exam.nExamID)
            again = exams.At(std::size_t(i));
    EXPECT_EQ(again.nAnalysisPos, 0);

    w->CloseExamination(false);
    EXPECT_EQ(w->Exam().Record().diagnosis.nStatements, 0);
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    ASSERT_EQ(w->OpenExamFile(again, 1, nullptr, &patients, &exams), 1);
    const ecg_scp_data& rec = w->Exam().Record();
    ASSERT_EQ(rec.diagnosis.nStatements, statements);
    EXPECT_EQ(rec.diagnosis.statements[0].Text(), "Sinus rhythm, reviewed by the doctor");
    if (statements > 1) {
        EXPECT_EQ(std::string(rec.diagnosis.statements[1].Text()), machineSecond);
    }
    EXPECT_EQ(rec.leadMeas.nLeads, 12);
    EXPECT_EQ(rec.globalMeas.nQrsTypes, 1);

    // "Analysis" now shows the stored analysis with the doctor's text, without a new run.
    w->diagnosticForm()->Driver().SetTypedAnalysisEngine([](const hes::sAnalyseInputType&, hes::EngineAnalysis& a) { return a.result = 110; });
    QString first, desc;
    {
        Dialogs dialogs([&](QDialog& d) {
            if (auto* f = dynamic_cast<DiagnosticForm*>(&d)) {
                first = Cell(f->diagnosticView2, 0, 0);
                desc = f->richTextExamDesc->toPlainText();
            }
            return int(QDialog::Rejected);
        });
        w->AnalysisCommand();
    }
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(first, "Sinus rhythm, reviewed by the doctor");
    EXPECT_EQ(desc, "Checked at rest.");
}

TEST(DiagnosticTables, ValuesRatiosAndGlobalRows)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    QLocale::setDefault(QLocale::c());
    ExamFile examFile; // the examination the window is handed
    ecg_scp_data& rec = examFile.Record();
    for (int i = 0; i < 12; ++i) {
        measurement_field f(-i);
        std::fill(std::begin(f.values), std::end(f.values), int16_t(0));
        rec.leadMeas.fields.push_back(f);
    }
    rec.leadMeas.nLeads = 12;
    int16_t* l0 = rec.leadMeas.fields[0].values;
    l0[9] = -120;   // Q amplitude
    l0[10] = 800;   // R amplitude
    l0[11] = 19999; // S amplitude not present
    l0[4] = 24;
    int16_t* l1 = rec.leadMeas.fields[1].values;
    l1[9] = -50;
    l1[10] = 0;     // R 0: no Q/R
    l1[11] = -200;
    rec.globalMeas.nQrsTypes = 1;
    rec.globalMeas.nRR = 800;
    rec.globalMeas.nQTc = 0;
    rec.globalMeas.nQTr = kMeasNotComputed;
    qrsMeasurement q;
    q.nPOn = 40;
    q.nPOff = 140;
    q.nPR = -1;
    q.nQRSOn = 160;
    q.nQRSOff = 250;
    q.nQT = kMeasNotComputed;
    q.nPAxis = 45;
    q.nQRSAxis = kMeasRejected;
    q.nTAxis = -30;
    rec.globalMeas.qrsList.push_back(q);
    statement_field s(32);
    s.SetText("Normal ECG");
    rec.diagnosis.statements.push_back(s);
    rec.diagnosis.nStatements = 1;
    ExamData exam;
    exam.nExamLength = 10000;
    PatientData loose; // identifier -1: no description
    loose.nPatientID = -1;

    DiagnosticForm f;
    ASSERT_EQ(f.FillDiagnosticTable1(0, false, nullptr, &loose, nullptr, &exam, &examFile), 1);
    EXPECT_EQ(Cell(f.diagnosticView1, 2, 1), "24");
    EXPECT_EQ(Cell(f.diagnosticView1, 7, 1), "—");    // 19999: not measured
    EXPECT_EQ(Cell(f.diagnosticView1, 8, 1), "0.15"); // Q/R
    EXPECT_EQ(Cell(f.diagnosticView1, 9, 1), "—");    // R/S with S not present
    EXPECT_EQ(Cell(f.diagnosticView1, 8, 2), "");     // R 0
    EXPECT_EQ(Cell(f.diagnosticView1, 9, 2), "0.00");
    EXPECT_EQ(Cell(f.diagnosticView1, 11, 0), "");
    EXPECT_EQ(Cell(f.diagnosticView1, 13, 0), "ST amplitude");
    SelectStringTable(kLangPolish);
    f.FillDiagnosticTable1(0, false, nullptr, &loose, nullptr, &exam, &examFile);
    EXPECT_EQ(Cell(f.diagnosticView1, 13, 0), "Amplituda ST");
    SelectStringTable(kLangEnglish);
    EXPECT_EQ(f.button1->text(), "Ok");
    EXPECT_TRUE(f.richTextExamDesc->isHidden());

    ASSERT_EQ(f.FillDiagnosticTable3(), 1);
    std::map<QString, QString> rows;
    for (int i = 0; i < Rows(f.diagnosticView3); ++i)
        rows[Cell(f.diagnosticView3, i, 0)] = Cell(f.diagnosticView3, i, 1);
    EXPECT_EQ(rows["  HR: "], "75");
    EXPECT_EQ(rows["P"], "100");
    EXPECT_EQ(rows["PR"], "120");
    EXPECT_EQ(rows["*QRS"], "90");
    // QT not measured: QT, and the QTc and QTr that rest on it, read "—".
    EXPECT_EQ(rows["QT"], "—");
    EXPECT_EQ(rows["QTc"], "—");
    EXPECT_EQ(rows["QTr"], "—");

    // No P waves (fibrillation): P and PR were not measured and read "—".
    rec.globalMeas.qrsList[0].nPDur = kMeasNotComputed;
    rec.globalMeas.qrsList[0].nPR = kMeasNotComputed;
    ASSERT_EQ(f.FillDiagnosticTable3(), 1);
    rows.clear();
    for (int i = 0; i < Rows(f.diagnosticView3); ++i)
        rows[Cell(f.diagnosticView3, i, 0)] = Cell(f.diagnosticView3, i, 1);
    EXPECT_EQ(rows["P"], "—");
    EXPECT_EQ(rows["PR"], "—");
    EXPECT_EQ(rows["*QRS"], "90");
    rec.globalMeas.qrsList[0].nPDur = 100;
    rec.globalMeas.qrsList[0].nPR = -1;

    ASSERT_EQ(f.FillDiagnosticTable4(), 1);
    EXPECT_EQ(Cell(f.listViewVector, 0, 1), QString("45") + QChar(0x00B0));
    EXPECT_EQ(Cell(f.listViewVector, 1, 1), "");
    EXPECT_EQ(Cell(f.listViewVector, 2, 1), QString("-30") + QChar(0x00B0));

    // No QRS type: the heart rate row alone, table 3 gives 0.
    rec.globalMeas.nQrsTypes = 0;
    rec.globalMeas.qrsList.clear();
    EXPECT_EQ(f.FillDiagnosticTable3(), 0);
    EXPECT_EQ(Rows(f.diagnosticView3), 1);
    EXPECT_EQ(f.FillDiagnosticTable4(), 1);
    EXPECT_EQ(Rows(f.listViewVector), 0);
}

TEST(DiagnosticTables, InterpretationBoxFollowsItsSetting)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    ExamFile examFile; // the examination the window is handed
    ExamData exam;
    PatientData loose;
    DiagnosticForm f;
    f.FillDiagnosticTable1(0, true, nullptr, &loose, nullptr, &exam, &examFile);
    // Missing value: ticked, the list shown.
    f.FillDiagnosticTable2();
    EXPECT_TRUE(f.checkBoxInterpretation->isChecked());
    EXPECT_FALSE(f.diagnosticView2->isHidden());
    // The user's choice is stored and hides the list.
    f.checkBoxInterpretation->setChecked(false);
    EXPECT_TRUE(f.diagnosticView2->isHidden());
    EXPECT_EQ(settings.raw().value("Settings/interpretation").toString(), "0");
    // A stored value other than "1" unticks it on the next filling, "1" ticks it.
    f.checkBoxInterpretation->blockSignals(true);
    f.checkBoxInterpretation->setChecked(true);
    f.checkBoxInterpretation->blockSignals(false);
    f.FillDiagnosticTable2();
    EXPECT_FALSE(f.checkBoxInterpretation->isChecked());
    SaveSettingText("Settings", "interpretation", "1");
    f.FillDiagnosticTable2();
    EXPECT_TRUE(f.checkBoxInterpretation->isChecked());
    EXPECT_FALSE(f.diagnosticView2->isHidden());
    EXPECT_EQ(settings.raw().value("Settings/interpretation").toString(), "1");
}

TEST_F(AnalysisWindowTest, PdfCommandWritesSignalAndAnalysis)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData exam = ImportExample();
    auto w = Window();
    Open(*w, exam);
    // The analysis first (nothing saved), then the PDF with the report.
    {
        Dialogs dialogs([&](QDialog& d) {
            if (auto* t = dynamic_cast<AnalysisTime*>(&d)) {
                t->m_buttonOk->click();
                return t->result();
            }
            return int(QDialog::Rejected);
        });
        w->AnalysisCommand();
    }
    ASSERT_GT(w->Exam().Record().diagnosis.nStatements, 0);
    const std::string firstStatement(w->Exam().Record().diagnosis.statements[0].Text());
    TempDir out;
    std::vector<std::string> seen;
    std::vector<QString> opened;
    ReviewWindowHooks hooks;
    hooks.openFile = [&](const QString& p) {
        opened.push_back(p);
        return true;
    };
    w->SetHooks(hooks);
    RecordingSink sink;
    {
        Dialogs dialogs([&](QDialog& d) {
            if (auto* c = dynamic_cast<PrintConfigure*>(&d)) {
                seen.push_back("configure"); // no main set stored yet
                c->m_buttonSavePrint->click();
                return c->result();
            }
            if (auto* info = dynamic_cast<PdfInfoForm*>(&d)) {
                seen.push_back("info");
                EXPECT_TRUE(info->m_checkAna->isEnabled());
                info->m_checkAna->setChecked(true);
                info->m_buttonSave->click();
                return info->result();
            }
            if (auto* name = dynamic_cast<PdfFileName*>(&d)) {
                seen.push_back("name");
                name->m_strDestPath = QString::fromStdString(out.path().string());
                name->m_editName->setText("report.pdf");
                name->m_buttonOk->click();
                return name->result();
            }
            seen.push_back("other");
            return int(QDialog::Rejected);
        });
        w->buttonPDF->click();
    }
    EXPECT_TRUE(sink.messages.empty()) << (sink.texts().empty() ? "" : sink.texts().front());
    EXPECT_EQ(seen, (std::vector<std::string>{"configure", "info", "name"}));
    const fs::path pdf = out.path() / "report.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toStdString(), pdf.string());
    const std::string text = PdfText(pdf);
    EXPECT_TRUE(HasSubstr(text, "Nowak")) << text.substr(0, 400);
    EXPECT_TRUE(HasSubstr(text, "Analysis and interpretation result"));
    EXPECT_TRUE(HasSubstr(text, firstStatement.substr(0, 12))) << firstStatement;
}

TEST_F(AnalysisWindowTest, EmailCommandAndPdfExportOpenTheEmailWindow)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData exam = ImportExample();
    auto w = Window();
    Open(*w, exam);
    RecordingSink sink;
    struct Seen {
        bool scp = false, pdf = false;
        QString pdfPath;
        fs::path examFile;
    };
    std::vector<Seen> forms;
    Dialogs dialogs([&](QDialog& d) {
        if (auto* c = dynamic_cast<PrintConfigure*>(&d)) {
            c->m_buttonSavePrint->click();
            return c->result();
        }
        if (auto* info = dynamic_cast<PdfInfoForm*>(&d)) {
            info->m_buttonEmail->click();
            return info->result();
        }
        if (auto* mail = dynamic_cast<EmailForm*>(&d)) {
            forms.push_back({mail->checkScp->isChecked(), mail->checkPdf->isChecked(), mail->m_pPdfFilePath,
                             mail->ExamFilePath()});
            EXPECT_TRUE(mail->m_pPdfFilePath.isEmpty() || QFile::exists(mail->m_pPdfFilePath));
            mail->reject();
            return int(QDialog::Rejected);
        }
        return int(QDialog::Rejected);
    });
    // The e-mail command: the examination file of the store, preselected alone.
    EXPECT_TRUE(w->buttonEmail->isEnabled());
    w->buttonEmail->click();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_TRUE(forms[0].scp);
    EXPECT_FALSE(forms[0].pdf);
    EXPECT_TRUE(fs::exists(forms[0].examFile)) << forms[0].examFile;
    EXPECT_EQ(forms[0].examFile.filename(), "ecgdata.scp");
    // "Send by e-mail" of the PDF export: only the PDF, deleted when the window closes.
    w->buttonPDF->click();
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_FALSE(forms[1].scp);
    EXPECT_TRUE(forms[1].pdf);
    // In the window's program folder, whatever the working folder is.
    const QString mailFolder = QString::fromStdString((TestBinDir() / "temp_ana").string()) + '/';
    EXPECT_TRUE(forms[1].pdfPath.startsWith(mailFolder)) << forms[1].pdfPath.toStdString();
    EXPECT_FALSE(QFile::exists(forms[1].pdfPath));
    EXPECT_TRUE(sink.messages.empty()) << (sink.texts().empty() ? "" : sink.texts().front());
}

TEST_F(AnalysisWindowTest, PrintCommandsUseTheStoredConfigurations)
{
    const ExamData exam = store.AddExam(12000, {{1000, 200, 1.0}});
    auto w = Window();
    Open(*w, exam);
    TempDir out;
    // Stored sets: main with 12 leads per page, second with 1.
    PrintSignalParams main;
    main.speed = 250;
    main.amplitude = 10;
    main.leadNo = 12;
    main.autoLeads = 1;
    main.anaWithSignal = 0;
    SavePrintParams(main, kPrintConfMain);
    PrintSignalParams second = main;
    second.leadNo = 1;
    SavePrintParams(second, kPrintConfSecond);

    int jobs = 0;
    std::vector<std::string> seen;
    bool confirmConfigure = false;
    Dialogs dialogs([&](QDialog& d) {
        if (auto* p = dynamic_cast<QPrintDialog*>(&d)) {
            ++jobs;
            seen.push_back("print");
            p->printer()->setOutputFormat(QPrinter::PdfFormat);
            p->printer()->setOutputFileName(
                QString::fromStdString((out.path() / ("job" + std::to_string(jobs) + ".pdf")).string()));
            return int(QDialog::Accepted);
        }
        if (auto* c = dynamic_cast<PrintConfigure*>(&d)) {
            seen.push_back("configure");
            if (confirmConfigure) {
                c->m_buttonSavePrint->click();
                return c->result();
            }
            c->m_buttonCancel->click();
            return int(QDialog::Rejected);
        }
        seen.push_back("other");
        return int(QDialog::Rejected);
    });
    RecordingSink sink;
    w->buttonPrint1->click();
    EXPECT_EQ(w->m_nCurrConfType, 1);
    w->buttonPrint2->click();
    EXPECT_EQ(w->m_nCurrConfType, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"print", "print"}));
    ASSERT_TRUE(fs::exists(out.path() / "job1.pdf"));
    ASSERT_TRUE(fs::exists(out.path() / "job2.pdf"));
    const std::string doctor = PdfText(out.path() / "job1.pdf");
    const std::string patient = PdfText(out.path() / "job2.pdf");
    // One page of 12 leads for the doctor, twelve pages of one lead for the patient.
    auto pages = [](const std::string& text) {
        int n = 0;
        for (std::size_t at = text.find("Time scale:"); at != std::string::npos; at = text.find("Time scale:", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(pages(doctor), 1) << doctor.substr(0, 400);
    EXPECT_TRUE(HasSubstr(doctor, "V6"));
    EXPECT_EQ(pages(patient), 12);
    EXPECT_TRUE(HasSubstr(patient, "Nowak"));
    // The shown leads are the window's again after the job.
    EXPECT_EQ(w->m_currSigGroup.pLeads[0], w->Exam().Leads().pLeads[0]);

    // The menu entries ask first: Cancel prints nothing, "Save and Print" prints.
    seen.clear();
    w->m_actPrintConf2->trigger();
    EXPECT_EQ(seen, std::vector<std::string>{"configure"});
    confirmConfigure = true;
    w->m_actPrintConf1->trigger();
    EXPECT_EQ(seen, (std::vector<std::string>{"configure", "configure", "print"}));

    // The report without an analysis: message 54, nothing printed.
    seen.clear();
    w->m_actPrintReport->trigger();
    EXPECT_TRUE(seen.empty());
    ASSERT_FALSE(sink.texts().empty());
    EXPECT_EQ(sink.texts().back(), "No analysis and interpretation data.");

    // Without an examination: message 56.
    w->CloseExamination(false);
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    w->buttonPrint1->click();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(sink.texts().back(), "Open the examination file or read it from ecg unit.");
}

TEST_F(AnalysisWindowTest, ConfigurationForTheDatabaseWindowOnlySaves)
{
    auto w = Window();
    bool savePrintShown = true;
    Dialogs dialogs([&](QDialog& d) {
        auto* c = dynamic_cast<PrintConfigure*>(&d);
        if (!c)
            return int(QDialog::Rejected);
        savePrintShown = !c->m_buttonSavePrint->isHidden();
        c->m_buttonSave->click();
        return c->result();
    });
    w->ShowPrintConfiguration(2);
    EXPECT_FALSE(savePrintShown);
    PrintSignalParams p;
    EXPECT_EQ(ReadPrintParams(p, kPrintConfSecond), 1);
    EXPECT_EQ(ReadPrintParams(p, kPrintConfMain), 0);
}

TEST_F(AnalysisWindowTest, CommandsFollowTheLoginAndTheMode)
{
    auto w = Window();
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    EXPECT_TRUE(w->m_actPrintConf1->isEnabled());
    EXPECT_TRUE(w->buttonStart->isEnabled());
    EXPECT_TRUE(w->buttonEmail->isEnabled());
    g_nLogins = 1;
    g_nUserType = 0;
    w->SetTopPanel(1);
    EXPECT_FALSE(w->m_actPrintConf1->isEnabled());
    EXPECT_TRUE(w->m_actPrintConf2->isEnabled());
    g_nUserType = 1;
    w->SetTopPanel(1);
    EXPECT_TRUE(w->m_actPrintConf1->isEnabled());
    g_nLogins = 0;
    g_nUserType = 0;
}

TEST(DiagnosticTables, PolishStatementsKeepTheirLettersAcrossSave)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    g_nLanguage = kLangPolish;
    ExamFile examFile;
    ecg_scp_data& rec = examFile.Record();
    // As the engine's Polish table holds them (ISO 8859-2): "ą" 0xB1, "Ą"
    // 0xA1, "ź" 0xBC, "Ś" 0xA6. Read as Windows-1250 and converted once more,
    // "Ą" became "ˇ" and "ź" became "Ľ".
    const std::string engineText = "Zab\xB1 \xA1\xBC \xA6";
    statement_field s(32);
    s.SetText(engineText);
    rec.diagnosis.statements.push_back(s);
    rec.diagnosis.nStatements = 1;
    rec.nTextLanguage = int8_t(kLangPolish);
    rec.leadMeas.nLeads = 0;
    ExamData exam;
    PatientData loose;
    loose.nPatientID = -1;
    DiagnosticForm f;
    f.FillDiagnosticTable1(0, true, nullptr, &loose, nullptr, &exam, &examFile);
    f.FillDiagnosticTable2();
    EXPECT_EQ(Cell(f.diagnosticView2, 0, 0), QString::fromUtf8("Zabą Ąź Ś"));
    ASSERT_EQ(examFile.Edits().Texts().size(), 1u);
    Dialogs dialogs([](QDialog&) { return int(QDialog::Accepted); });
    f.button1_Click();
    // Saved unchanged, and shown the same again.
    EXPECT_EQ(rec.diagnosis.statements[0].Text(), engineText);
    f.FillDiagnosticTable2();
    EXPECT_EQ(Cell(f.diagnosticView2, 0, 0), QString::fromUtf8("Zabą Ąź Ś"));
    g_nLanguage = 0;
}

TEST_F(AnalysisWindowTest, FreshPolishStatementsAreShownAsTheEngineWroteThem)
{
    REQUIRE_SHARED_DATA(data);
    // The Polish table with every "a" of its texts made "Ą" (0xA1) and every
    // "e" made "ź" (0xBC): the two letters a second reading as Windows-1250
    // turned into "ˇ" and "Ľ".
    {
        const fs::path table = program.path() / "polish.bin";
        std::string bytes;
        {
            std::ifstream in(table, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_GT(bytes.size(), std::size_t(hes::kTextAreaAt));
        for (std::size_t i = hes::kTextAreaAt; i < bytes.size(); ++i) {
            if (bytes[i] == 'a')
                bytes[i] = '\xA1';
            else if (bytes[i] == 'e')
                bytes[i] = '\xBC';
        }
        std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
    }
    g_nLanguage = kLangPolish;
    const ExamData exam = ImportExample();

    // The hospital system's result of a fresh analysis, made on closing.
    {
        HospitalInterface hospital(store, 1);
        ASSERT_EQ(CloseForHospital(exam, hospital), 1);
        std::ifstream in(hospital.out.path() / "cardiaque.xml", std::ios::binary);
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t from = xml.find("<electrocardiogramme>");
        ASSERT_NE(from, std::string::npos) << xml;
        const std::string statements = xml.substr(from);
        EXPECT_TRUE(HasSubstr(statements, "\xC4\x84") || HasSubstr(statements, "\xC5\xBA")) << statements;
        EXPECT_FALSE(HasSubstr(statements, "\xCB\x87") || HasSubstr(statements, "\xC4\xBD")) << statements;
    }

    auto w = Window();
    Open(*w, exam);
    std::vector<std::string> fromEngine;
    std::vector<QString> shown;
    AnalyseFromBeginningAndSave(*w, [&](DiagnosticForm& f) {
        for (const statement_field& s : w->Exam().Record().diagnosis.statements)
            fromEngine.emplace_back(s.Text());
        for (int i = 0; i < Rows(f.diagnosticView2); ++i)
            shown.push_back(Cell(f.diagnosticView2, i, 0));
    });
    g_nLanguage = 0;
    ASSERT_FALSE(fromEngine.empty());
    ASSERT_EQ(shown.size(), fromEngine.size());
    bool replaced = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], QString::fromStdU16String(ConvertToWChar(fromEngine[i], kLangPolish))) << i;
        EXPECT_FALSE(shown[i].contains(QChar(0x02C7)) || shown[i].contains(QChar(0x013D))) << shown[i].toStdString();
        replaced = replaced || shown[i].contains(QChar(0x0104)) || shown[i].contains(QChar(0x017A));
    }
    EXPECT_TRUE(replaced);
    // Saved with the letters the doctor saw.
    const ecg_scp_data& rec = w->Exam().Record();
    ASSERT_EQ(rec.diagnosis.statements.size(), fromEngine.size());
    for (std::size_t i = 0; i < fromEngine.size(); ++i)
        EXPECT_EQ(rec.diagnosis.statements[i].Text(), fromEngine[i]) << i;

    // And printed with them.
    TempDir out;
    g_nLanguage = kLangPolish;
    const std::string text = ReportPdfText(w->Exam().Record(), exam, store.patient, out.path() / "pl.pdf");
    g_nLanguage = 0;
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(HasSubstr(text, "\xC4\x84") || HasSubstr(text, "\xC5\xBA")) << text.substr(0, 800);
    EXPECT_FALSE(HasSubstr(text, "\xCB\x87") || HasSubstr(text, "\xC4\xBD")) << text.substr(0, 800);
}

// The hospital system's PDF under the usual report name: the patient's
// number and surname as the hospital gave them, whichever letters the
// interface language's 8-bit code page lacks, in the file's name and text.
TEST_F(AnalysisWindowTest, HospitalPdfKeepsTheLettersOfTheUsualName)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData exam = ImportExample();
    struct Case {
        int language;
        std::u16string first;
        std::u16string surname;
    };
    const Case cases[] = {
        {kLangFrench, u"Łucja", u"Żółć"},      // ISO 8859-1 has only the "ó"
        {kLangPolish, u"François", u"Nicolò"}, // ISO 8859-2 has no "ò"
        {kLangItalian, u"Nicolò", u"François"},
        {kLangEnglish, u"Łucja", u"Żółć"},
    };
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", int(exam.examDate.year), int(exam.examDate.month),
                  int(exam.examDate.day));
    for (const Case& c : cases) {
        CopyArrayToBuff(store.patient.szFirstName, c.first.c_str());
        CopyArrayToBuff(store.patient.szSurname, c.surname.c_str());
        ASSERT_TRUE(store.patients.UpdatePatientData(store.patient));
        g_nLanguage = c.language;
        HospitalInterface hospital(store, 0);
        ASSERT_EQ(CloseForHospital(exam, hospital), 1);
        g_nLanguage = 0;
        const fs::path pdf = hospital.out.path() / (ToUtf8(u"P-1" + c.surname) + date + ".pdf");
        std::string found;
        for (const auto& e : fs::directory_iterator(hospital.out.path()))
            found += " \"" + e.path().filename().string() + "\"";
        ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf.filename() << " missing; the folder holds" << found;
        EXPECT_TRUE(HasSubstr(PdfText(pdf), ToUtf8(c.first + u" " + c.surname))) << ToUtf8(c.surname);
    }
}

TEST_F(AnalysisWindowTest, Screenshots)
{
    const char* shots = std::getenv("LUMBRIX_VIEWER_SHOTS");
    if (shots == nullptr)
        GTEST_SKIP() << "LUMBRIX_VIEWER_SHOTS not set";
    REQUIRE_SHARED_DATA(data);
    const fs::path folder(shots);
    // The second file has its chest leads off.
    for (const char* file : {"ecgtoolkit/Example.scp", "ecg-contec/0000050.ECG.scp"}) {
        const bool first = std::string(file).find("Example") != std::string::npos;
        const ExamData exam = ImportExample(file);
        auto w = Window();
        Open(*w, exam);
        Dialogs dialogs([&](QDialog& d) {
            if (auto* t = dynamic_cast<AnalysisTime*>(&d)) {
                t->m_buttonOk->click();
                return t->result();
            }
            if (auto* r = dynamic_cast<Representative*>(&d)) {
                r->show();
                QApplication::processEvents();
                r->grab().save(QString::fromStdString((folder / "representative.png").string()));
                return int(QDialog::Accepted);
            }
            if (auto* f = dynamic_cast<DiagnosticForm*>(&d)) {
                f->resize(1240, 640);
                f->show();
                QApplication::processEvents();
                f->grab().save(QString::fromStdString(
                    (folder / (first ? "diagnostic_window.png" : "diagnostic_window_contec.png")).string()));
                if (first)
                    f->buttonRepre->click();
            }
            return int(QDialog::Rejected);
        });
        w->AnalysisCommand();
    }
}

TEST_F(AnalysisWindowTest, LongRecordingIsAnalysedAndPrintedFromItsLoadedStretch)
{
    REQUIRE_SHARED_DATA(data);
    // Example.scp kept only as a long-recording file beside its second SCP-ECG file.
    const ExamData exam = ImportExample();
    const fs::path scp = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp);
    const fs::path scp2 = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp2);
    {
        ExamFile file;
        ExamData read;
        ASSERT_EQ(file.ReadScp(scp, read), 1);
        EcgHesFile hes;
        hes.szAnaInputFile = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileLongRecording);
        ASSERT_EQ(hes.ConvertScpFileToHes(&file.Leads(), &store.patient, &read, 0, &file.Record()), 1);
    }
    fs::rename(scp, scp2);
    const auto scp2Size = fs::file_size(scp2);
    auto w = Window();
    Open(*w, exam);
    ASSERT_EQ(w->m_pCurrExamData.nLongExam, 1);
    TempDir out;
    RecordingSink sink;
    int shown = 0, jobs = 0;
    Dialogs dialogs([&](QDialog& d) {
        if (auto* t = dynamic_cast<AnalysisTime*>(&d)) {
            t->m_buttonOk->click();
            return t->result();
        }
        if (auto* f = dynamic_cast<DiagnosticForm*>(&d)) {
            ++shown;
            EXPECT_GT(Rows(f->diagnosticView2), 0);
            f->button1->click();
            return f->result();
        }
        if (auto* p = dynamic_cast<QPrintDialog*>(&d)) {
            ++jobs;
            p->printer()->setOutputFormat(QPrinter::PdfFormat);
            p->printer()->setOutputFileName(QString::fromStdString((out.path() / "long.pdf").string()));
            return int(QDialog::Accepted);
        }
        if (auto* c = dynamic_cast<PrintConfigure*>(&d)) {
            c->m_buttonSavePrint->click();
            return c->result();
        }
        return int(QDialog::Rejected);
    });
    w->AnalysisCommand();
    EXPECT_TRUE(sink.messages.empty()) << (sink.texts().empty() ? "" : sink.texts().front());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(w->Exam().Record().leadMeas.nLeads, 12);
    // A long recording keeps the saved analysis in memory; its files stay as they were.
    EXPECT_EQ(fs::file_size(scp2), scp2Size);
    EXPECT_FALSE(fs::exists(scp));
    // The reader's own leads are back after the analysis.
    EXPECT_EQ(w->Exam().Reader().pLeadGroup, &w->Exam().Leads());

    w->PrintSignal(1, false);
    EXPECT_EQ(jobs, 1);
    const std::string text = PdfText(out.path() / "long.pdf");
    EXPECT_TRUE(HasSubstr(text, "Nowak")) << text.substr(0, 300);
    EXPECT_TRUE(HasSubstr(text, "HR=")); // the short analysis line of a 10 s examination
    EXPECT_EQ(w->Exam().Reader().pLeadGroup, &w->Exam().Leads());
}

namespace {

// The number after `label` in text (blanks between), -1 when absent.
int NumberAfter(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label);
    if (at == std::string::npos)
        return -1;
    std::size_t p = at + label.size();
    while (p < text.size() && (text[p] == ' ' || text[p] == ':'))
        ++p;
    return p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) ? std::atoi(text.c_str() + p) : -1;
}

std::map<QString, QString> GlobalRows(DiagnosticForm& f)
{
    std::map<QString, QString> rows;
    for (int i = 0; i < Rows(f.diagnosticView3); ++i)
        rows[Cell(f.diagnosticView3, i, 0).trimmed()] = Cell(f.diagnosticView3, i, 1);
    return rows;
}

} // namespace

// Heart rate and QTr read the same in the diagnostic window, on the PDF
// report, from `ecgtool analyse --json` and after the saved analysis is
// opened again.
TEST_F(AnalysisWindowTest, GlobalValuesAreTheSameInEveryOutput)
{
    REQUIRE_SHARED_DATA(data);
    const ExamData exam = ImportExample();
    auto w = Window();
    Open(*w, exam);
    std::map<QString, QString> fresh, reopened;
    const auto analyse = [&](std::map<QString, QString>& rows, bool save) {
        Dialogs dialogs([&](QDialog& d) {
            if (auto* t = dynamic_cast<AnalysisTime*>(&d)) {
                t->m_radioBegin->setChecked(true);
                t->m_buttonOk->click();
                return t->result();
            }
            auto* f = dynamic_cast<DiagnosticForm*>(&d);
            if (!f)
                return int(QDialog::Rejected);
            rows = GlobalRows(*f);
            if (save)
                f->button1->click();
            return save ? f->result() : int(QDialog::Rejected);
        });
        w->AnalysisCommand();
    };
    analyse(fresh, true);
    ASSERT_FALSE(fresh["HR:"].isEmpty());
    const int hr = fresh["HR:"].toInt(), qtr = fresh["QTr"].toInt();
    EXPECT_GT(hr, 30);
    EXPECT_GT(qtr, 50);

    TempDir out;
    CPrintManager pm;
    PrintSignalParams p;
    p.printReport = 1;
    p.landscape = 0;
    p.examLength = exam.nExamLength;
    ASSERT_EQ(pm.PrintToPdfFile(0, &w->Exam().Record(), &w->m_pCurrExamData, &p, (out / "r.pdf").string(), nullptr,
                                &store.patient, nullptr),
              1);
    const std::string report = PdfText(out / "r.pdf");
    EXPECT_EQ(NumberAfter(report, "HR"), hr) << report;
    EXPECT_EQ(NumberAfter(report, "QTr"), qtr) << report;

    const fs::path json = out / "a.json";
    const fs::path source = SharedDataDir() / "ecgtoolkit" / "Example.scp";
    const std::string cmd = "cd '" + TestBinDir().string() + "' && ./ecgtool analyse '" + source.string() +
                            "' --json > '" + json.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(json);
    const std::string tool{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(NumberAfter(tool, "\"heart_rate\""), hr) << tool.substr(0, 400);
    EXPECT_EQ(NumberAfter(tool, "\"qtr\""), qtr) << tool.substr(0, 400);

    // The saved analysis, opened again from the store, reads the same.
    CExamDataBase exams(nullptr);
    ASSERT_TRUE(exams.OpenExamDBFile(store.dir.path()));
    ExamData again;
    for (int i = 0; i < exams.GetSize(); ++i)
        if (exams.At(std::size_t(i)).nExamID == exam.nExamID)
            again = exams.At(std::size_t(i));
    w->CloseExamination(false);
    w->SetReviewMode(1);
    w->SetTopPanel(1);
    ASSERT_EQ(w->OpenExamFile(again, 1, nullptr, &store.patients, &exams), 1);
    analyse(reopened, false);
    EXPECT_EQ(reopened["HR:"], fresh["HR:"]);
    EXPECT_EQ(reopened["QTr"], fresh["QTr"]);
    EXPECT_EQ(reopened["QT"], fresh["QT"]);
    EXPECT_EQ(reopened["P"], fresh["P"]);
    EXPECT_EQ(reopened["PR"], fresh["PR"]);
}

// A statement saved under Polish reads the same under English, on screen and
// in the PDF: the file declares its code page and the reader follows it.
TEST(DiagnosticTables, StatementsReadWithTheCodePageTheFileDeclares)
{
    REQUIRE_SHARED_DATA(data);
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    TempDir dir;
    ExamFile file;
    ExamData exam;
    ASSERT_EQ(file.ReadScp(SharedDataDir() / "ecgtoolkit" / "Example.scp", exam), 1);
    ecg_scp_data& written = file.Record();
    written.diagnosis.statements.clear();
    statement_field s(64);
    s.SetText(ConvertToChar(u"Zaburzenie przewodzenia śródkomorowego", kLangPolish));
    written.diagnosis.statements.push_back(s);
    written.diagnosis.nStatements = 1;
    written.leadMeas.nLeads = 12;
    written.leadMeas.fields.assign(12, measurement_field(0));
    written.nTextLanguage = kLangPolish;
    PatientData patient;
    CopyArrayToBuff(patient.szSurname, u"Nowak");
    const fs::path saved = dir / "pl.scp";
    g_nLanguage = kLangPolish;
    ASSERT_EQ(file.SaveExamData(exam, patient, saved, 1, kLangPolish), 1);

    // Read back and shown under English, and under English saved again.
    g_nLanguage = kLangEnglish;
    for (int round = 0; round < 2; ++round) {
        ExamFile again;
        ExamData e;
        ASSERT_EQ(again.ReadScp(saved, e), 1);
        EXPECT_EQ(again.Record().nTextLanguage, kLangPolish) << round;
        ecg_scp_data rec = again.Record();
        PatientData loose;
        loose.nPatientID = -1;
        DiagnosticForm f;
        f.FillDiagnosticTable1(0, false, nullptr, &loose, nullptr, &e, &again);
        f.FillDiagnosticTable2();
        EXPECT_EQ(Cell(f.diagnosticView2, 0, 0), QString::fromUtf8("Zaburzenie przewodzenia śródkomorowego")) << round;
        EXPECT_TRUE(HasSubstr(ReportPdfText(rec, e, patient, dir / "pl.pdf"), "śródkomorowego")) << round;
        ASSERT_EQ(again.SaveExamData(e, patient, saved, 1, kLangEnglish), 1);
    }
    g_nLanguage = 0;
}
