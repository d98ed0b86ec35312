// The review window: the analysis command, the print commands and the PDF
// command.
#include "viewer/review_window.h"

#include "analysis/make_analysis.h"
#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "formats/scp_writer.h"
#include "interface/exam_files.h"
#include "mail/email_form.h"
#include "platform/dialogs.h"
#include "printing/pdf_forms.h"
#include "printing/print_configure.h"
#include "strings/error.h"
#include "strings/string_table.h"
#include "viewer/analysis_time_form.h"
#include "viewer/diagnostic_form.h"
#include "viewer/file_errors.h"
#include "viewer/filter_form.h"
#include "viewer/review_window_internal.h"
#include "viewer/online_view.h"

#include <QDesktopServices>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

using namespace form1_detail;

namespace {

// "The analysis could not be written to the examination file."
constexpr int kStrAnalysisNotSaved = 330;

constexpr int kAnalysedMs = 10000;
// The short analysis line of a signal page needs an analysis only for
// examinations that are hardly longer than the analysed stretch.
constexpr int kShortLineMaxMs = 15000;

// The long recording as the print composer loads it page by page.
class LongPrintSource : public ILongPrintSource {
public:
    LongPrintSource(CLongMData* data, ExamData* exam, const online_sig_filters* filters)
        : m_data(data), m_exam(exam), m_filters(filters)
    {
    }
    int SetScreenData(int32_t startMs, int32_t lengthMs) override
    {
        return m_data->SetScreenData(startMs, lengthMs, m_exam, m_filters);
    }

private:
    CLongMData* m_data;
    ExamData* m_exam;
    const online_sig_filters* m_filters;
};

} // namespace

void ReviewWindow::SetDiagnosticForm(DiagnosticForm* diagnosticForm)
{
    m_diagnosticForm = diagnosticForm;
    if (m_diagnosticForm) {
        m_diagnosticForm->SetPrintManager(&ViewPrintManager());
        if (m_diagnosticForm->ProgramFolder().isEmpty())
            m_diagnosticForm->SetProgramFolder(m_pStrMainAppPath);
    }
}

DiagnosticForm* ReviewWindow::diagnosticForm()
{
    if (m_diagnosticForm == nullptr) {
        m_ownDiagnosticForm = std::make_unique<DiagnosticForm>(this);
        SetDiagnosticForm(m_ownDiagnosticForm.get());
    }
    return m_diagnosticForm;
}

bool ReviewWindow::ExamShown() const { return m_pCurrExamData.nSamples != 0; }

int ReviewWindow::RunMakeAnalysis(ExamFile& exam, int nShowAnaError, int nAnaTimePos)
{
    diagnosticForm()->Driver().SetBirthDateDialog(m_hooks.birthDate);
    return diagnosticForm()->MakeAnalysis(exam, &m_pCurrExamData, &m_pCurrPatientData, m_pPatientBase, nShowAnaError,
                                          nAnaTimePos);
}

void ReviewWindow::buttonStart_Click()
{
    if (!m_bReviewMode && m_online) {
        m_online->StartButton();
        return;
    }
    if (m_bReviewMode && m_nButtonStart == 1)
        AnalysisCommand();
}

void ReviewWindow::AnalysisCommand()
{
    if (!m_bReviewMode || m_nComparison == 1 || Exam().Reader().nFileLen <= 0)
        return;
    const int32_t L = m_pCurrExamData.nExamLength;
    if (L < kAnalysedMs) {
        ShowMessage(Str(StringId::kAnalysisTooShort));
        return;
    }
    int32_t start = 0;
    if (m_pCurrExamData.nAnalysisPos >= 0) {
        start = m_pCurrExamData.nAnalysisPos;
    } else if (L > kAnalysedMs) {
        AnalysisTime dialog(this);
        const int accepted = RunDialog(dialog);
        RestoreWorkingDirectory();
        if (accepted != QDialog::Accepted)
            return;
        if (dialog.m_nAnaTimePos == 1)
            start = L - m_nCurrSigPos < kAnalysedMs ? L - kAnalysedMs : m_nCurrSigPos;
        else
            start = 0;
    }
    if (start < 0) {
        ShowError(NumberedError(ErrorModule::Analysis, 63322, true));
        start = 0;
    }
    if (start != m_nCurrSigPos) {
        m_nCurrSigPos = start;
        SetNewSignalBuffer();
        update();
    }
    RunAnalysisAndShow(Exam(), true);
}

void ReviewWindow::AnalysisAndInterpretation()
{
    if (!m_bReviewMode || m_nComparison == 1)
        return;
    if (!ExamShown()) {
        ShowMessage(Str(StringId::kOpenOrReceiveExamination));
        return;
    }
    RunAnalysisAndShow(Exam(), true);
}

void ReviewWindow::RunAnalysisAndShow(ExamFile& exam, bool bRunEngine)
{
    // The record already holds the analysis of this stretch (made earlier or
    // read from the file, perhaps with the doctor's edits): show it instead
    // of replacing it with a fresh run.
    const bool stored = CPrintManager::HasValidAnalysis(&exam.Record()) && m_pCurrExamData.nAnalysisPos >= 0 &&
                        m_pCurrExamData.nAnalysisPos == m_nCurrSigPos;
    if (bRunEngine && !stored) {
        if (RunMakeAnalysis(exam, 1, m_nCurrSigPos) == 0)
            return;
        m_pCurrExamData.nAnalysisPos = m_nCurrSigPos;
    }
    if (exam.Record().diagnosis.nStatements == 0 || exam.Record().leadMeas.nLeads == 0 ||
        m_pCurrExamData.nAnalysisPos < 0) {
        ShowMessage(Str(StringId::kNoAnalysisInterpretationData));
        return;
    }
    if (m_pCurrPatientData.nPatientID >= 0 && m_pExamBase != nullptr) {
        const std::filesystem::path file =
            SetDBFileName(m_pCurrExamData.nPatientID, m_pCurrExamData.nExamID, StoreFolder(), kFileDescription);
        if (!file.empty())
            m_pExamBase->OpenExamDesc(*m_pExamDesc, file);
    }
    DiagnosticForm* form = diagnosticForm();
    form->FillDiagnosticTable1(width(), true, m_pExamDesc.get(), &m_pCurrPatientData, m_pPatientBase,
                               &m_pCurrExamData, &exam);
    form->FillDiagnosticTable2();
    form->FillDiagnosticTable3();
    form->FillDiagnosticTable4();
    ViewPrintManager(); // the window prints from the analysed stretch
    RunDialog(*form);
    RestoreWorkingDirectory();
    if (form->m_nOkClicked == 1)
        SaveAnalysisToExamFile(exam);
    SetNewSignalBuffer();
    update();
}

int ReviewWindow::SaveAnalysisToExamFile() { return SaveAnalysisToExamFile(Exam()); }

int ReviewWindow::SaveAnalysisToExamFile(ExamFile& exam)
{
    const bool dbExam = m_pCurrExamData.nExamID > 0 && m_pCurrExamData.nPatientID > 0 && m_pPatientBase != nullptr &&
                        m_pCurrPatientData.nPatientID == m_pCurrExamData.nPatientID;
    if (!dbExam || m_pCurrExamData.nLongExam == 1)
        return 0;
    // The description edited in the diagnostic window goes with it.
    if (m_pExamBase != nullptr) {
        const std::filesystem::path desc =
            SetDBFileName(m_pCurrExamData.nPatientID, m_pCurrExamData.nExamID, StoreFolder(), kFileDescription);
        if (!desc.empty())
            m_pExamBase->SaveExamDesc(*m_pExamDesc, desc);
    }
    // The analysis goes into the file as it was recorded; the signal is never
    // coded again.
    const std::filesystem::path file =
        SetDBFileName(m_pCurrExamData.nPatientID, m_pCurrExamData.nExamID, StoreFolder(), kFileScp);
    std::string why;
    if (file.empty() || SaveAnalysisIntoScp(exam, file, &why) != 1) {
        ShowError(MakeError(ErrorModule::Interface, 1, kStrAnalysisNotSaved, ToUtf8(FileErrorReason(why)), u"\n"));
        return 0;
    }
    exam.SetFileRewritten(true);
    if (m_pExamBase != nullptr) {
        // The analysed stretch is remembered with the examination record; only
        // that field changes there.
        for (int i = 0; i < m_pExamBase->GetSize(); ++i) {
            if (m_pExamBase->At(std::size_t(i)).nExamID != m_pCurrExamData.nExamID)
                continue;
            ExamData record = m_pExamBase->At(std::size_t(i));
            if (record.nAnalysisPos != m_pCurrExamData.nAnalysisPos) {
                record.nAnalysisPos = m_pCurrExamData.nAnalysisPos;
                if (!m_pExamBase->UpdateExamData(record))
                    TraceLine(std::string_view("analysis position not stored with the examination"));
            }
            break;
        }
    }
    return 1;
}

// ============================================================================
// Printing

void ReviewWindow::EnsureAnalysis(ExamFile& exam, const PrintSignalParams& params)
{
    const int32_t L = m_pCurrExamData.nExamLength;
    const bool wanted =
        params.printReport == 1 || (params.anaWithSignal == 1 && L >= kAnalysedMs && L < kShortLineMaxMs);
    if (!wanted || CPrintManager::HasValidAnalysis(&exam.Record()))
        return;
    // Printing goes on whatever the result.
    if (RunMakeAnalysis(exam, 0, 0) == 1)
        m_pCurrExamData.nAnalysisPos = 0;
}

void ReviewWindow::PrintSignal(int nConf, bool bShowDialog)
{
    if (!m_bReviewMode || m_nComparison == 1)
        return;
    if (!ExamShown()) {
        ShowMessage(Str(StringId::kOpenOrReceiveExamination));
        return;
    }
    const int conf = nConf == kPrintConfSecond ? kPrintConfSecond : kPrintConfMain;
    m_nCurrConfType = conf;
    ExamFile& exam = Exam();
    const bool longExam = m_pCurrExamData.nLongExam == 1 && exam.IsLongRecording();
    const ExamFile::SignalScope signal(exam);
    PrintSignalParams params;
    PrintSignalParams probe;
    const bool stored = ReadPrintParams(probe, conf) == 1;
    const int confirmed =
        PrintSignalConfiguration(exam.Reader().pLeadGroup, &params, m_pCurrExamData.nExamLength, bShowDialog, conf);
    RestoreWorkingDirectory();
    // A dialog that was shown prints only when it was confirmed.
    if ((bShowDialog || !stored) && confirmed != 1) {
        SetNewSignalBuffer();
        update();
        return;
    }
    params.longExam = longExam ? 1 : 0;
    EnsureAnalysis(exam, params);
    params.examLength = m_pCurrExamData.nExamLength;
    params.anaStartTime = std::max(m_pCurrExamData.nAnalysisPos, 0);
    LongPrintSource source(exam.Long(), &m_pCurrExamData, CurrentFilters());
    PrintExam(exam, 1, params, longExam ? &source : nullptr, m_pExamDesc.get());
    RestoreWorkingDirectory();
    if (m_nPrintPauseMs > 0)
        QThread::msleep(unsigned(m_nPrintPauseMs));
    // Printing fills the shared lead groups with its own pages.
    SetNewSignalBuffer();
    update();
}

void ReviewWindow::PrintAnalysisReport()
{
    if (!m_bReviewMode || m_nComparison == 1)
        return;
    if (!ExamShown()) {
        ShowMessage(Str(StringId::kOpenOrReceiveExamination));
        return;
    }
    if (!CPrintManager::HasValidAnalysis(&Exam().Record())) {
        ShowMessage(Str(StringId::kNoAnalysisInterpretationData));
        return;
    }
    PrintSignalParams p = AnalysisReportParams(m_pCurrExamData.nExamLength, m_pCurrExamData.nAnalysisPos);
    PrintExam(Exam(), 2, p, nullptr, m_pExamDesc.get());
    RestoreWorkingDirectory();
    SetNewSignalBuffer();
    update();
}

void ReviewWindow::PrintExamDescription(const ExamDescription& description)
{
    PrintExam(Exam(), 3, PrintSignalParams(), nullptr, &description);
    RestoreWorkingDirectory();
}

void ReviewWindow::PrintExam(ExamFile& exam, int nKind, const PrintSignalParams& params, ILongPrintSource* longSource,
                             const ExamDescription* description)
{
    ViewPrintManager().printChoosePrinterAndPrint(nKind, &exam.Record(), &params, longSource, description,
                                                  &m_pCurrExamData, &m_pCurrPatientData, &exam.Reader());
}

int ReviewWindow::ShowPrintConfiguration(int nConf)
{
    const int conf = nConf == kPrintConfSecond ? kPrintConfSecond : kPrintConfMain;
    PrintSignalParams params;
    params.speed = 250;
    params.amplitude = 10;
    params.leadNo = 3;
    params.onePage = 1;
    params.autoLeads = 1;
    params.examLength = m_pCurrExamData.nExamLength;
    PrintConfigure dialog(Exam().Reader().pLeadGroup, &params, true, conf, this);
    if (dialog.ReadAndSetPrintParams(0, conf) == 0)
        dialog.LoadControls();
    const int result = RunDialog(dialog);
    RestoreWorkingDirectory();
    return result == QDialog::Accepted ? 1 : 0;
}

void ReviewWindow::buttonPDF_Click()
{
    if (!m_bReviewMode || m_nComparison == 1)
        return;
    ExamFile& exam = Exam();
    const bool longExam = m_pCurrExamData.nLongExam == 1 && exam.IsLongRecording();
    const ExamFile::SignalScope signal(exam);
    if (ExamShown()) {
        // The short analysis line of the stored main set may need an analysis;
        // it is made before the options are asked, so the report can be chosen too.
        PrintSignalParams stored;
        if (ReadPrintParams(stored, kPrintConfMain) == 1) {
            stored.printReport = 0;
            EnsureAnalysis(exam, stored);
        }
    }
    std::function<bool(const QString&)> open = m_hooks.openFile;
    if (!open)
        open = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    LongPrintSource source(exam.Long(), &m_pCurrExamData, CurrentFilters());
    const PdfExportResult r = RunPdfExport(ViewPrintManager(), &exam.Record(), &m_pCurrExamData, &m_pCurrPatientData,
                                           &exam.Reader(), longExam ? &source : nullptr, open, MailPdfFolder());
    RestoreWorkingDirectory();
    if (r.result == 1 && r.email)
        OpenEmailForm(exam, r.path, longExam ? &source : nullptr);
    SetNewSignalBuffer();
    update();
}

void ReviewWindow::sendEmailToolStripMenuItem_Click()
{
    if (!m_bReviewMode || m_nComparison == 1)
        return;
    ExamFile& exam = Exam();
    const bool longExam = m_pCurrExamData.nLongExam == 1 && exam.IsLongRecording();
    const ExamFile::SignalScope signal(exam);
    LongPrintSource source(exam.Long(), &m_pCurrExamData, CurrentFilters());
    OpenEmailForm(exam, QString(), longExam ? &source : nullptr);
    SetNewSignalBuffer();
    update();
}

void ReviewWindow::OpenEmailForm(ExamFile& exam, const QString& pdfPath, ILongPrintSource* longSource)
{
    // The main print set, read afresh, with its lead group prepared.
    PrintSignalParams params;
    PrintSignalConfiguration(exam.Reader().pLeadGroup, &params, m_pCurrExamData.nExamLength, false, kPrintConfMain);
    EmailForm form(&m_pCurrExamData, m_pPrintManager.get(), StoreFolder(), pdfPath, m_pCurrExamData.nLongExam,
                   longSource, &exam.Record(), &params, &m_pCurrPatientData, &exam.Reader(), MailPdfFolder(), this);
    RunDialog(form);
    RestoreWorkingDirectory();
}
