// The hospital interface window and the review window's output files for the
// hospital's patient (offscreen widgets, settings in a sandbox).

#include "core/globals.h"
#include "formats/auxlib.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "support/temp_dir.h"
#include "interface/exam_files.h"
#include "viewer/review_window.h"
#include "viewer/sanvira_form.h"
#include "viewer/viewer_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string Text(int id)
{
    const std::u16string_view s = Str(id);
    return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString();
}
std::string Text(StringId id) { return Text(static_cast<int>(id)); }

struct HospitalState {
    HospitalState() { Reset(); }
    ~HospitalState() { Reset(); }
    static void Reset()
    {
        SanviraForm::m_nInterfaceOn = 0;
        SanviraForm::m_nPatientID = 0;
        SanviraForm::m_pPatientBase = nullptr;
        SanviraForm::m_nCreateOutFiles = 0;
        SanviraForm::m_nTheSamePdfName = 1;
        SanviraForm::m_nExitOn = 0;
        g_nAppExit = 0;
        SelectStringTable(0);
    }
};

} // namespace

TEST(SanviraFormTest, TurnOnStoreAndTurnOffAgain)
{
    SettingsSandbox settings;
    HospitalState state;
    RecordingSink sink;
    SanviraForm form(QStringLiteral("/opt/lumbrix"), kHospitalHalden);
    form.SetSanviraStrings();
    EXPECT_EQ(form.windowTitle().toStdString(), Text(StringId::kHaldenInterfaceConfiguration));
    EXPECT_EQ(form.m_checkOn->text().toStdString(), Text(StringId::kTurnHalden));
    EXPECT_FALSE(form.m_checkOn->isChecked());
    EXPECT_FALSE(form.m_editInput->isEnabled());
    EXPECT_FALSE(form.m_radioUtf8->isEnabled());
    EXPECT_TRUE(form.m_checkPdfName->isEnabled());
    EXPECT_TRUE(form.m_checkPdfName->isChecked()) << "no stored key: the fixed name";
    EXPECT_FALSE(form.m_ok->isEnabled());
    EXPECT_EQ(form.m_editCommand->text(), QStringLiteral("/opt/lumbrix/lumbrix"));

    form.m_checkOn->setChecked(true);
    EXPECT_FALSE(form.m_ok->isEnabled());
    form.m_editInput->setText("/his/in");
    EXPECT_FALSE(form.m_ok->isEnabled());
    form.m_editOutput->setText("/his/out");
    EXPECT_TRUE(form.m_ok->isEnabled());
    form.m_radioUnicode->setChecked(true);
    form.m_radioUtf8->setChecked(true);
    EXPECT_FALSE(form.m_radioUnicode->isChecked());
    form.m_checkPdfName->setChecked(false);
    form.m_ok->click();
    QSettings raw = settings.raw();
    EXPECT_EQ(raw.value("Sanvira/on").toString(), "2");
    EXPECT_EQ(raw.value("Sanvira/input_folder").toString(), "/his/in");
    EXPECT_EQ(raw.value("Sanvira/output_folder").toString(), "/his/out");
    EXPECT_EQ(raw.value("Sanvira/xmlencoding").toString(), "2");
    EXPECT_EQ(raw.value("Sanvira/pdfthesamename").toString(), "0");
    EXPECT_EQ(SanviraForm::m_nInterfaceOn, kHospitalHalden) << "current at once";
    EXPECT_EQ(sink.texts(), std::vector<std::string>{Text(StringId::kCloseApplicationOpenAgain)});

    // Shown again: the stored state; unticking empties the folders and allows Ok.
    form.SetSanviraStrings();
    EXPECT_TRUE(form.m_checkOn->isChecked());
    EXPECT_TRUE(form.m_radioUtf8->isChecked());
    EXPECT_FALSE(form.m_checkPdfName->isChecked());
    EXPECT_EQ(form.m_editOutput->text(), "/his/out");
    form.m_checkOn->setChecked(false);
    EXPECT_TRUE(form.m_editInput->text().isEmpty());
    EXPECT_TRUE(form.m_ok->isEnabled());
    form.m_ok->click();
    EXPECT_EQ(settings.raw().value("Sanvira/on").toString(), "0");
    EXPECT_EQ(SanviraForm::m_nInterfaceOn, kHospitalOff);
    EXPECT_EQ(sink.texts().size(), 2u);

    // Cancel stores nothing, but the PDF-name box holds for this run.
    form.SetSanviraStrings();
    form.m_checkPdfName->setChecked(true);
    form.m_cancel->click();
    EXPECT_EQ(SanviraForm::m_nTheSamePdfName, 1);
    EXPECT_EQ(settings.raw().value("Sanvira/pdfthesamename").toString(), "0");
}

TEST(SanviraFormTest, OnWithEmptyFoldersTakesTheProgramAndPdfFolders)
{
    SettingsSandbox settings;
    HospitalState state;
    settings.raw().setValue("Settings/pdf_folder", "/home/doc/pdf");
    SanviraForm::m_nInterfaceOn = kHospitalSanvira;
    SanviraForm form(QStringLiteral("/opt/lumbrix"), kHospitalSanvira);
    form.SetSanviraStrings();
    EXPECT_TRUE(form.m_checkOn->isChecked());
    EXPECT_EQ(form.m_editInput->text(), "/opt/lumbrix");
    EXPECT_EQ(form.m_editOutput->text(), "/home/doc/pdf");
    EXPECT_TRUE(form.m_ok->isEnabled());
}

class HospitalReviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        exam = store.AddExam(10000, {{200, 100, 1.0}, {1000, 100, 1.0}});
        form.m_strInputFolder = QString::fromStdString(in.path().string());
        form.m_strOutputFolder = QString::fromStdString(out.path().string());
        SanviraForm::m_nInterfaceOn = kHospitalSanvira;
        SanviraForm::m_nPatientID = store.patient.nPatientID;
        SanviraForm::m_pPatientBase = &store.patients;
        window = MakeReviewWindow();
        window->m_nPrintPauseMs = 0;
        window->SetSanviraForm(&form);
        window->SetReviewMode(1);
        window->SetFormStrings();
        ASSERT_EQ(window->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    }
    std::size_t OutputCount() const
    {
        return std::size_t(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()));
    }

    SettingsSandbox settings;
    HospitalState state;
    TestStore store;
    ExamData exam;
    TempDir in, out;
    SanviraForm form{QString(), kHospitalSanvira};
    std::unique_ptr<ReviewWindow> window;
};

TEST_F(HospitalReviewTest, ClosingAsksUnlessRequestedAndWritesBothFiles)
{
    RecordingSink sink(MsgAnswer::No);
    window->closeExamination_Click();
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.texts().front(), Text(StringId::kCreateOutputFilesQuestion));
    EXPECT_EQ(OutputCount(), 0u) << "No makes nothing";

    // A new examination of the patient was recorded: no question.
    ASSERT_EQ(window->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    window->SetReviewMode(1);
    SanviraForm::m_nCreateOutFiles = 1;
    SanviraForm::m_nTheSamePdfName = 1;
    window->closeExamination_Click();
    EXPECT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(SanviraForm::m_nCreateOutFiles, 0);
    EXPECT_EQ(SanviraForm::m_nExitOn, 1);
    EXPECT_TRUE(fs::exists(out / "cardiaque.xml"));
    EXPECT_TRUE(fs::exists(out / "cardiaque.pdf"));
    EXPECT_EQ(OutputCount(), 2u) << "no work file left";

    // Back in the database window: the exit question, once.
    sink.answer = MsgAnswer::No;
    window->CloseAndShowParent();
    EXPECT_EQ(sink.texts().back(), Text(StringId::kExitQuestion));
    EXPECT_EQ(SanviraForm::m_nExitOn, 0);
    EXPECT_EQ(g_nAppExit.load(), 0);
}

TEST_F(HospitalReviewTest, AnotherPatientOrAMissingFolderMakesNoFile)
{
    RecordingSink sink(MsgAnswer::Yes);
    SanviraForm::m_nPatientID = store.patient.nPatientID + 1;
    window->closeExamination_Click();
    EXPECT_TRUE(sink.messages.empty()) << "not the hospital's patient: nothing asked";

    ASSERT_EQ(window->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    window->SetReviewMode(1);
    SanviraForm::m_nPatientID = store.patient.nPatientID;
    form.m_strOutputFolder = QString::fromStdString((out / "gone").string());
    SanviraForm::m_nCreateOutFiles = 1;
    window->closeExamination_Click();
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.texts().front(), Text(StringId::kHospitalOutputNotWritten) + "\n" + (out / "gone").string());
    EXPECT_EQ(OutputCount(), 0u);
}

// The stored file cannot be read back for the output: the user is told why
// and nothing goes out.
TEST_F(HospitalReviewTest, AnExaminationFileThatCannotBeReadIsSaidWithItsReason)
{
    const fs::path scp = SetDBFileName(exam.nPatientID, exam.nExamID, store.dir.path(), kFileScp);
    fs::remove(scp);
    RecordingSink sink(MsgAnswer::Yes);
    SanviraForm::m_nCreateOutFiles = 1;
    window->closeExamination_Click();
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.texts().front(), "error 34927\n" + Text(StringId::kCannotOpenFile));
    EXPECT_EQ(OutputCount(), 0u);
}

TEST_F(HospitalReviewTest, TheDoctorsSavedInterpretationGoesOutEscaped)
{
    RecordingSink sink(MsgAnswer::Yes);
    ecg_scp_data& r = window->Exam().Record();
    statement_field s(200);
    s.SetText("T waves <inverted> & \"check\" V1-V3");
    r.diagnosis.statements = {s};
    r.diagnosis.nStatements = 1;
    r.leadMeas.fields.clear();
    for (int i = 0; i < 12; ++i)
        r.leadMeas.fields.emplace_back(-i);
    r.leadMeas.nLeads = 12;
    qrsMeasurement q;
    q.nPOn = 100;
    q.nPOff = 200;
    q.nQRSOn = 260;
    q.nQRSOff = 350;
    q.nPR = 160;
    q.nQT = 400;
    r.globalMeas.qrsList = {q};
    r.globalMeas.nQrsTypes = 1;
    r.globalMeas.nRR = 1000;
    ASSERT_EQ(window->SaveAnalysisToExamFile(), 1);

    SanviraForm::m_nCreateOutFiles = 1;
    window->closeExamination_Click();
    std::ifstream in(out / "cardiaque.xml", std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(xml.find("T waves &lt;inverted&gt; &amp; &quot;check&quot; V1-V3\r\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<fr>60</fr>\r\n<rr>1000</rr>\r\n<p>100</p>\r\n<pr>160</pr>\r\n<qrs>90</qrs>"), std::string::npos)
        << xml;
    EXPECT_TRUE(sink.messages.empty()) << sink.texts().front();
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + (out / "cardiaque.xml").string() + "'").c_str()), 0);
    }
}
