// The print configuration dialog, the grid dialog and the two PDF export
// dialogs, driven without a display.

#include "print_fixture.h"

#include "platform/dialogs.h"
#include "printing/pdf_forms.h"
#include "printing/print_configure.h"
#include "printing/print_manager.h"
#include "core/text.h"
#include "strings/string_table.h"
#include "support/recording_sink.h"
#include "support/settings_sandbox.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

void Put(const SettingsSandbox& box, const QString& key, const QString& value)
{
    QSettings s = box.raw();
    s.setValue(key, value);
    s.sync();
}

struct ConfigureFixture : ::testing::Test {
    SettingsSandbox box;
    SyntheticExam ex{1};
    PrintSignalParams p = TestParams(true, 12);
};

} // namespace

TEST_F(ConfigureFixture, LoadsTheStoredSetIntoTheControls)
{
    Put(box, "Printing2/speed", "25");
    Put(box, "Printing2/amplitude", "20");
    Put(box, "Printing2/canalNo", "12");
    Put(box, "Printing2/landscape", "1");
    Put(box, "Printing2/autoCanals", "1");
    Put(box, "Printing2/2columns", "1");
    Put(box, "Printing2/downIIchannel", "1");
    Put(box, "Printing2/onePage", "7");
    Put(box, "Printing2/printReport", "0");
    PrintConfigure dlg(&ex.leads, &p, false, kPrintConfSecond);
    EXPECT_EQ(dlg.windowTitle(), "Second printing configuration");
    EXPECT_EQ(dlg.m_labelHeading->text(), "Second printing configuration - Printing for patient");
    ASSERT_EQ(dlg.ReadAndSetPrintParams(0, kPrintConfSecond), 1);
    EXPECT_EQ(dlg.m_comboSpeed->currentText(), "2.5 mm/s");
    EXPECT_EQ(dlg.m_comboAmplitude->currentText(), "20 mm/mV");
    EXPECT_TRUE(dlg.m_radioMorePages->isChecked());
    EXPECT_EQ(dlg.m_editPages->text(), "7");
    EXPECT_TRUE(dlg.m_radio2Columns->isChecked());
    EXPECT_TRUE(dlg.m_checkDownII->isEnabled());
    EXPECT_TRUE(dlg.m_checkDownII->isChecked());
    EXPECT_FALSE(dlg.m_checkInterpret->isEnabled());
    EXPECT_FALSE(dlg.m_radioTime->isEnabled());

    // Portrait clears the strip and stores 0, the two-column choice stays.
    dlg.m_radioPortrait->click();
    EXPECT_EQ(p.downIIchannel, 0);
    EXPECT_EQ(p.twoColumns, 1);
    EXPECT_FALSE(dlg.m_checkDownII->isEnabled());
    EXPECT_FALSE(dlg.m_radio2Columns->isEnabled());
}

// Reading a set makes it the dialog's own: saving goes to the set read last,
// even when the dialog was opened for the other one.
TEST_F(ConfigureFixture, SavingGoesToTheSetReadLast)
{
    Put(box, "Printing/speed", "500");
    Put(box, "Printing2/speed", "250");
    PrintConfigure dlg(&ex.leads, &p, false, kPrintConfMain);
    ASSERT_EQ(dlg.ReadAndSetPrintParams(1, kPrintConfSecond), 1);
    p.amplitude = 40;
    dlg.SavePrintParams();
    EXPECT_EQ(box.raw().value("Printing2/amplitude").toString(), "40");
    EXPECT_NE(box.raw().value("Printing/amplitude").toString(), "40");
    PrintConfigure mainDlg(&ex.leads, &p, false, kPrintConfMain);
    p.amplitude = 5;
    mainDlg.SavePrintParams();
    EXPECT_EQ(box.raw().value("Printing/amplitude").toString(), "5");
    EXPECT_EQ(box.raw().value("Printing2/amplitude").toString(), "40");
}

TEST_F(ConfigureFixture, ManualSelectionNeedsALeadAndClearsTheStrip)
{
    RecordingSink sink;
    PrintConfigure dlg(&ex.leads, &p, false, kPrintConfMain);
    dlg.LoadControls();
    p.downIIchannel = 1;
    dlg.m_checkManual->click();
    EXPECT_EQ(p.autoLeads, 0);
    EXPECT_EQ(p.downIIchannel, 0);
    EXPECT_TRUE(dlg.m_checkLeads[1]->isEnabled());
    EXPECT_TRUE(dlg.m_buttonSavePrint->isHidden());
    EXPECT_FALSE(dlg.m_buttonSavePrintNoLead->isHidden());
    dlg.m_buttonSavePrintNoLead->click();
    ASSERT_EQ(sink.texts().size(), 1u);
    EXPECT_EQ(sink.texts()[0], "Choose at least one lead.");
    EXPECT_EQ(dlg.result(), 0);

    dlg.m_checkLeads[1]->click();  // II
    dlg.m_checkLeads[10]->click(); // V5
    EXPECT_FALSE(dlg.m_buttonSavePrint->isHidden());
    dlg.m_checkAuto->click();
    EXPECT_EQ(p.downIIchannel, 0);
    dlg.m_checkManual->click();
    dlg.m_buttonSavePrint->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.PrintGroup().nLeads, 2);
    EXPECT_EQ(box.raw().value("Printing/manualSet").toString(), "010000000010");
}

TEST_F(ConfigureFixture, PageCountBoxAndSaveTakeOverTheScope)
{
    PrintConfigure dlg(&ex.leads, &p, true, kPrintConfMain);
    dlg.LoadControls();
    EXPECT_TRUE(dlg.m_buttonSavePrint->isHidden());
    dlg.m_editPages->setText("1500");
    dlg.m_radioMorePages->click();
    EXPECT_EQ(p.onePage, 2); // out of 1 ... 999 while choosing
    dlg.m_editPages->setText("abc");
    EXPECT_TRUE(dlg.m_editPages->text().isEmpty());
    EXPECT_FALSE(dlg.m_buttonSave->isEnabled());
    dlg.m_editPages->setText("1500");
    EXPECT_TRUE(dlg.m_buttonSave->isEnabled());
    dlg.m_radioCurrent->click();
    dlg.m_buttonSave->click();
    EXPECT_EQ(p.onePage, 1500);
    EXPECT_EQ(p.startTime, -1);
    EXPECT_EQ(box.raw().value("Printing/onePage").toString(), "1500");
    EXPECT_EQ(box.raw().value("Printing/startTime").toString(), "-1");
}

TEST_F(ConfigureFixture, GridDialogSetsTheThicknessInStepsOfFive)
{
    p.gridThickness = 35;
    PrintConfigure dlg(&ex.leads, &p, false, kPrintConfMain);
    int seen = -1;
    const DialogRunner old = SetDialogRunner([&](QDialog& d) {
        auto* grid = dynamic_cast<PrintedGrid*>(&d);
        if (!grid)
            return int(QDialog::Rejected);
        seen = grid->m_slider->value();
        grid->m_slider->setValue(20);
        return int(QDialog::Accepted);
    });
    dlg.m_buttonGrid->click();
    SetDialogRunner(old);
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(p.gridThickness, 100);
}

TEST_F(ConfigureFixture, EntryShowsTheDialogWhenNoSetIsStored)
{
    int shown = 0;
    const DialogRunner old = SetDialogRunner([&](QDialog& d) {
        ++shown;
        auto* cfg = dynamic_cast<PrintConfigure*>(&d);
        if (!cfg)
            return int(QDialog::Rejected);
        EXPECT_EQ(cfg->m_comboSpeed->currentText(), "25 mm/s");
        cfg->m_buttonSavePrint->click();
        return cfg->result();
    });
    PrintSignalParams params;
    EXPECT_EQ(PrintSignalConfiguration(&ex.leads, &params, 10000, false, kPrintConfMain), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(params.examLength, 10000);
    // Now a set is stored: no dialog unless asked.
    sig_lead_group printed;
    EXPECT_EQ(PrintSignalConfiguration(&ex.leads, &params, 10000, false, kPrintConfMain, &printed), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(printed.nLeads, 3);
    SetDialogRunner(old);
}

TEST(PdfForms, InfoFormEnablesByContentAndRemembersTheGridChoice)
{
    SettingsSandbox box;
    SyntheticExam ex(1);
    PrintSignalParams p = TestParams(true);
    p.mmGridPdf = 1;
    p.pdfGridLines = 1;
    {
        PdfInfoForm form(&p, &ex.record, nullptr);
        EXPECT_FALSE(form.m_checkAna->isEnabled());
        EXPECT_TRUE(form.m_checkAna->text().endsWith("   No analysis and interpretation data."));
        EXPECT_TRUE(form.m_radioLines->isChecked());
        form.m_checkSignal->click();
        EXPECT_FALSE(form.m_buttonSave->isEnabled());
        EXPECT_FALSE(form.m_buttonEmail->isEnabled());
        EXPECT_FALSE(form.m_radioColour->isEnabled());
        form.m_checkSignal->click();
        EXPECT_TRUE(form.m_buttonSave->isEnabled());
        form.m_radioNoGrid->click();
        EXPECT_FALSE(form.m_radioLines->isEnabled());
        form.m_radioBlackWhite->click();
        form.m_radioPoints->click();
        form.m_buttonEmail->click();
        EXPECT_EQ(form.m_bSendEmail, 1);
        EXPECT_EQ(form.m_bSaveToPulpit, 0);
    }
    EXPECT_EQ(box.raw().value("Printing/mm_grid_pdf").toString(), "2");
    EXPECT_EQ(box.raw().value("Printing/pdf_grid_lines").toString(), "0");

    ex.AddAnalysis();
    p.printReport = 1;
    PdfInfoForm form(&p, &ex.record, nullptr);
    EXPECT_TRUE(form.m_checkAna->isEnabled());
    EXPECT_TRUE(form.m_checkAna->isChecked());
    EXPECT_TRUE(form.m_radioPoints->isChecked());
    form.m_buttonCancel->click();
    EXPECT_EQ(form.m_bSendEmail + form.m_bSaveToPulpit, 0);
}

TEST(PdfForms, FileNameProposesIdSurnameDateAndRemembersTheFolder)
{
    SettingsSandbox box;
    TempDir dir;
    SyntheticExam ex(1);
    std::strcpy(ex.record.szPatientID, "123");
    std::strcpy(ex.record.szLastName, "ABC");
    EXPECT_EQ(PdfFileName::DefaultFileName(&ex.record, &ex.exam), "123ABC20110305.pdf");
    ExamData old = ex.exam;
    old.examDate.year = 1890;
    EXPECT_EQ(PdfFileName::DefaultFileName(&ex.record, &old), "123ABC.pdf");
    std::strcpy(ex.record.szLastName, "A/B");
    EXPECT_EQ(PdfFileName::DefaultFileName(&ex.record, &old).contains('/'), false);

    std::strcpy(ex.record.szLastName, "ABC");
    CopyArrayToBuff(ex.patient.szPatientNumber, u"123"); // the stored patient the file was written from
    CopyArrayToBuff(ex.patient.szSurname, u"ABC");
    PdfFileName form(&ex.record, &ex.patient, &ex.exam, nullptr);
    EXPECT_EQ(form.m_editName->text(), "123ABC20110305.pdf");
    EXPECT_TRUE(form.m_checkOpen->isChecked());
    const QString chosen = QString::fromStdString(dir.path().string());
    const DialogRunner prev = SetDialogRunner([&](QDialog& d) {
        auto* fd = dynamic_cast<QFileDialog*>(&d);
        if (!fd)
            return int(QDialog::Rejected);
        fd->setDirectory(chosen);
        fd->selectFile(chosen);
        return int(QDialog::Accepted);
    });
    form.m_buttonBrowse->click();
    SetDialogRunner(prev);
    EXPECT_EQ(form.m_strDestPath, chosen);
    EXPECT_EQ(box.raw().value("Settings/pdf_folder").toString(), chosen);
    form.m_editName->setText("report");
    form.m_buttonOk->click();
    EXPECT_EQ(form.m_strFileName, "report"); // used as typed

    PdfFileName again(&ex.record, &ex.patient, &ex.exam, nullptr);
    EXPECT_EQ(again.m_strDestPath, chosen);
}

namespace {

// Points HOME (and with it the documents folder) at a fresh folder.
class HomeSandbox {
public:
    HomeSandbox() : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~HomeSandbox()
    {
        qputenv("HOME", m_home);
        if (m_config.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_config);
    }
    TempDir dir;

private:
    QByteArray m_home, m_config;
};

} // namespace

TEST(PdfForms, FirstPdfGoesToAFolderThatExistsUnderTheFullName)
{
    SettingsSandbox box;
    HomeSandbox home;
    SyntheticExam ex(1);
    std::strcpy(ex.record.szPatientID, "77");
    std::strcpy(ex.record.szLastName, "Brz?czyszczykiewicz"); // what an 8-bit field kept
    CopyArrayToBuff(ex.patient.szPatientNumber, u"77");
    CopyArrayToBuff(ex.patient.szSurname, u"Brzęczyszczykiewicz");
    EXPECT_EQ(PdfFileName::DefaultFileName(&ex.record, &ex.exam, &ex.patient), u"77Brzęczyszczykiewicz20110305.pdf");

    // No folder stored, no documents folder yet: it is made.
    const QString documents = QString::fromStdString((home.dir / "Documents").string());
    PdfFileName first(&ex.record, &ex.patient, &ex.exam, nullptr);
    EXPECT_EQ(first.m_strDestPath, documents);
    EXPECT_TRUE(QFileInfo(documents).isDir());
    EXPECT_EQ(first.m_editName->text(), u"77Brzęczyszczykiewicz20110305.pdf");

    // A stored folder that is gone (an unplugged disk) gives way; one that exists is kept.
    Put(box, "Settings/pdf_folder", QString::fromStdString((home.dir / "gone").string()));
    EXPECT_EQ(PdfFileName::DefaultFolder(), documents);
    Put(box, "Settings/pdf_folder", QString::fromStdString(home.dir.path().string()));
    EXPECT_EQ(PdfFileName::DefaultFolder().toStdString(), home.dir.path().string());
}

namespace {

// Runs the export with the dialogs answered by `answer`, in a fresh working folder.
PdfExportResult Export(SyntheticExam& ex, const TempDir& cwd, const std::function<int(QDialog&)>& answer,
                       const std::function<bool(const QString&)>& open = {})
{
    const QString keep = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(cwd.path().string()));
    const DialogRunner old = SetDialogRunner(answer);
    CPrintManager pm;
    PdfExportResult r = RunPdfExport(pm, &ex.record, &ex.exam, &ex.patient, ex.reader.get(), nullptr, open,
                                     QString::fromStdString((cwd.path() / "mail" / "pdf").string()));
    SetDialogRunner(old);
    QDir::setCurrent(keep);
    return r;
}

} // namespace

TEST(PdfForms, ExportWritesToTheMailFolderForEmailAndToTheChosenFolderForSaving)
{
    SettingsSandbox box;
    TempDir cwd, dest;
    SyntheticExam ex(10);
    std::strcpy(ex.record.szPatientID, "123");
    std::strcpy(ex.record.szLastName, "ABC");
    CopyArrayToBuff(ex.patient.szPatientNumber, u"123");
    CopyArrayToBuff(ex.patient.szSurname, u"ABC");
    PrintSignalParams stored = TestParams(true);
    SavePrintParams(stored, kPrintConfMain);

    int fileDialogs = 0;
    PdfExportResult r = Export(ex, cwd, [&](QDialog& d) {
        if (auto* info = dynamic_cast<PdfInfoForm*>(&d)) {
            info->m_buttonEmail->click();
            return info->result();
        }
        ++fileDialogs;
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.email);
    EXPECT_EQ(fileDialogs, 0);
    // In the folder it was given, made for it; nothing in the working folder.
    EXPECT_TRUE(std::filesystem::exists(cwd / "mail" / "pdf" / "123ABC20110305.pdf"));
    EXPECT_FALSE(std::filesystem::exists(cwd / "temp_ana"));

    RecordingSink sink;
    QString opened;
    r = Export(
        ex, cwd,
        [&](QDialog& d) {
            if (auto* info = dynamic_cast<PdfInfoForm*>(&d)) {
                info->m_buttonSave->click();
                return info->result();
            }
            if (auto* name = dynamic_cast<PdfFileName*>(&d)) {
                name->m_strDestPath = QString::fromStdString(dest.path().string());
                name->m_editName->setText("mine.pdf");
                name->m_buttonOk->click();
                return name->result();
            }
            return int(QDialog::Rejected);
        },
        [&](const QString& path) {
            opened = path;
            return false;
        });
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(std::filesystem::exists(dest / "mine.pdf"));
    EXPECT_EQ(opened.toStdString(), (dest / "mine.pdf").string());
    ASSERT_EQ(sink.texts().size(), 1u);
    EXPECT_EQ(sink.texts()[0], "Pdf open error");

    // Saving again under the same name asks first; No goes back to the name,
    // and the file is replaced only after Yes.
    const auto sizeBefore = std::filesystem::file_size(dest / "mine.pdf");
    std::filesystem::resize_file(dest / "mine.pdf", 10);
    int names = 0;
    sink.messages.clear();
    sink.answers = {MsgAnswer::No, MsgAnswer::Yes};
    r = Export(ex, cwd, [&](QDialog& d) {
        if (auto* info = dynamic_cast<PdfInfoForm*>(&d)) {
            info->m_buttonSave->click();
            return info->result();
        }
        if (auto* name = dynamic_cast<PdfFileName*>(&d)) {
            ++names;
            name->m_strDestPath = QString::fromStdString(dest.path().string());
            name->m_editName->setText("mine.pdf");
            name->m_checkOpen->setChecked(false);
            name->m_buttonOk->click();
            return name->result();
        }
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(names, 2);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_TRUE(sink.messages[0].defaultNo);
    EXPECT_NE(sink.messages[0].text.find("already exists"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(dest / "mine.pdf"), sizeBefore);

    // Cancelled at the file name: nothing written, the grid choice kept.
    r = Export(ex, cwd, [&](QDialog& d) {
        if (auto* info = dynamic_cast<PdfInfoForm*>(&d)) {
            info->m_radioBlackWhite->click();
            info->m_buttonSave->click();
            return info->result();
        }
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(box.raw().value("Printing/mm_grid_pdf").toString(), "2");
}

// A folder that cannot take the file: the user is told in the interface
// language, with the system's reason, and nothing is written.
TEST(PdfForms, ExportIntoAPathThatCannotBeWrittenSaysWhyInTheInterfaceLanguage)
{
    SettingsSandbox box;
    TempDir cwd, dest;
    SyntheticExam ex(10);
    std::ofstream(dest / "plain_file") << "x";
    SelectStringTable(kLangPolish);
    RecordingSink sink;
    const PdfExportResult r = Export(ex, cwd, [&](QDialog& d) {
        if (auto* info = dynamic_cast<PdfInfoForm*>(&d)) {
            info->m_buttonSave->click();
            return info->result();
        }
        if (auto* name = dynamic_cast<PdfFileName*>(&d)) {
            name->m_strDestPath = QString::fromStdString((dest / "plain_file").string());
            name->m_editName->setText("mine.pdf");
            name->m_buttonOk->click();
            return name->result();
        }
        return int(QDialog::Rejected);
    });
    SelectStringTable(kLangEnglish);
    EXPECT_EQ(r.result, 2);
    ASSERT_EQ(sink.texts().size(), 1u);
    const std::string polish = ToUtf8(LanguageTable(kLangPolish)[210].pszText);
    EXPECT_EQ(sink.texts()[0].rfind(polish + "\n", 0), 0u) << sink.texts()[0];
    EXPECT_GT(sink.texts()[0].size(), polish.size() + 1) << "the reason follows the message";
    EXPECT_FALSE(std::filesystem::exists(dest / "plain_file" / "mine.pdf"));
}
