// The review window's side of the hospital-system interface: the output
// files for the hospital's patient when its examination is closed, and the
// offer to end the program afterwards.
#include "viewer/review_window.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "formats/auxlib.h"
#include "formats/scp_reader.h"
#include "interface/exam_files.h"
#include "interface/hospital_xml.h"
#include "platform/dialogs.h"
#include "printing/pdf_forms.h"
#include "printing/print_configure.h"
#include "strings/error.h"
#include "viewer/diagnostic_form.h"
#include "viewer/file_errors.h"
#include "viewer/display_filters.h"
#include "viewer/review_window_internal.h"
#include "viewer/sanvira_form.h"

#include <QApplication>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The main print set. No one sits at an unattended run: the configuration
// dialog, which appears only when no set is stored, is answered with Cancel
// and so leaves the defaults.
void HospitalPrintParams(const sig_lead_group* leads, PrintSignalParams& params, int examLength)
{
    DialogRunner previous = SetDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    PrintSignalConfiguration(leads, &params, examLength, false, kPrintConfMain);
    SetDialogRunner(std::move(previous));
}

} // namespace

bool ReviewWindow::IsHospitalPatientShown() const
{
    return m_sanviraForm != nullptr && SanviraForm::m_nInterfaceOn != kHospitalOff &&
           m_pCurrPatientData.nPatientID > 0 && m_pCurrPatientData.nPatientID == SanviraForm::m_nPatientID &&
           m_pPatientBase != nullptr && m_pPatientBase == SanviraForm::m_pPatientBase;
}

void ReviewWindow::HospitalOutputOnClose()
{
    if (!IsHospitalPatientShown() || !(m_bReviewMode || g_nSaveEcg.load() > 2))
        return;
    if (SanviraForm::m_nCreateOutFiles == 1 ||
        AskYesNo(Str(StringId::kCreateOutputFilesQuestion), m_sanviraForm->FlavourCaption().toStdU16String()))
        CreateSanviraFiles();
    SanviraForm::m_nCreateOutFiles = 0;
}

void ReviewWindow::HospitalExitOffer()
{
    if (SanviraForm::m_nInterfaceOn == kHospitalOff || SanviraForm::m_nExitOn != 1)
        return;
    SanviraForm::m_nExitOn = 0;
    if (AskYesNo(Str(StringId::kExitQuestion)))
        g_nAppExit = 1;
}

int ReviewWindow::CreateSanviraFiles()
{
    if (m_sanviraForm == nullptr)
        return 0;
    SanviraForm::m_nExitOn = 1;
    SanviraProgress progress(SanviraForm::m_nInterfaceOn, this);
    progress.show();
    WaitPaintingMs(400);
    progress.SetProgress(10);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto finish = [&] {
        QApplication::restoreOverrideCursor();
        WaitPaintingMs(50);
        progress.SetProgress(100);
        progress.hide();
        SetNewSignalBuffer();
        update();
    };

    // The examination as stored, with the patient of the database.
    const fs::path scp = SetDBFileName(m_pCurrExamData.nPatientID, m_pCurrExamData.nExamID, StoreFolder(), kFileScp);
    ExamData exam = m_pCurrExamData;
    ExamFile& file = Exam();
    // Read again from the store, the file still holds what the doctor saved.
    const bool rewritten = file.FileRewritten();
    if (scp.empty() || file.ReadScp(scp, exam) != 1) {
        Error e = NumberedError(ErrorModule::Interface, 34927, true);
        if (const std::u16string why = FileErrorReason(file.Reader().LastRead().error); !why.empty())
            e.detail += u"\n" + why;
        ShowError(e);
        finish();
        return 1;
    }
    exam.nExamLength = exam.nSamplingRate > 0 ? int32_t(int64_t(exam.nSamples) * 1000 / exam.nSamplingRate) : 0;
    file.SetFileRewritten(rewritten);
    m_pCurrExamData = exam;
    if (m_pCurrPatientData.nPatientID > 0)
        CopyPatientDataToScp(&m_pCurrPatientData, &file.Record());
    WaitPaintingMs(400);
    progress.SetProgress(20);

    // An interpretation the doctor saved since the file was read is handed
    // over as it stands; otherwise the first 10 seconds are analysed.
    int nAna = 0;
    if (file.FileRewritten() && CPrintManager::HasValidAnalysis(&file.Record())) {
        nAna = 1;
    } else if (RunMakeAnalysis(file, 0, 0) == 1) {
        nAna = 1;
        m_pCurrExamData.nAnalysisPos = 0;
    }
    WaitPaintingMs(200);
    progress.SetProgress(40);

    // The usual name from the hospital's patient as stored: the record's 8-bit
    // copy of it has only the letters of the interface language's code page.
    fs::path pdf;
    std::error_code ec;
    const QString usualName = PdfFileName::DefaultFileName(&file.Record(), &m_pCurrExamData, &m_pCurrPatientData);
    const bool named = m_sanviraForm->OutputPdfPath(usualName, pdf) && fs::is_directory(pdf.parent_path(), ec);
    WaitPaintingMs(250);
    progress.SetProgress(60);
    if (!m_pPrintManager) {
        QApplication::restoreOverrideCursor();
        progress.hide();
        ShowError(NumberedError(ErrorModule::Interface, 53917));
        return 0;
    }
    PrintSignalParams params;
    HospitalPrintParams(file.Reader().pLeadGroup, params, m_pCurrExamData.nExamLength);
    params.longExam = 0;
    params.examLength = m_pCurrExamData.nExamLength;
    params.anaStartTime = 0;

    // The PDF first, so a poller never finds "cardiaque.xml" without it;
    // each appears whole under its name.
    // The hospital system gets the recording as recorded, whatever the reader filtered.
    m_pPrintManager->SetDisplayRecord(nullptr);
    m_pPrintManager->ClearDisplayFilters();
    bool written = named && PublishFile(pdf, [&](const fs::path& temp) {
        return m_pPrintManager->PrintToPdfFile(1, &file.Record(), &m_pCurrExamData, &params, temp.string(), nullptr,
                                               &m_pCurrPatientData, &file.Reader()) == 1;
    });
    m_displayFilters->Publish();
    WaitPaintingMs(50);
    written = written && m_sanviraForm->CreateXmlOutFile(nAna, &file.Record()) == 1;
    WaitPaintingMs(300);
    progress.SetProgress(90);
    if (written) {
        TraceLine("Hospital interface: output files written for patient " +
                  std::to_string(m_pCurrPatientData.nPatientID));
    } else {
        QApplication::restoreOverrideCursor();
        ShowMessage(form1_detail::Text(StringId::kHospitalOutputNotWritten).toStdU16String() + u"\n" +
                    m_sanviraForm->OutputFolder().toStdU16String());
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    finish();
    return 1;
}
