// Examination files in and out of the database window's current store.

#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/wfdb.h"
#include "interface/exam_files.h"
#include "interface/import_match.h"
#include "platform/dialogs.h"
#include "strings/error.h"
#include "windows/database/db_form.h"
#include "windows/database/import_exam.h"
#include "platform/ui_text.h"
#include "viewer/file_errors.h"
#include "viewer/review_window.h"
#include "viewer/sanvira_form.h"

#include <QDir>
#include <QTemporaryDir>

namespace fs = std::filesystem;

int DBForm::ScpHesFileImport(int nScp)
{
    const QString filter = nScp ? QStringLiteral("scp files (*.scp);;WFDB record (*.hea);;All files (*)")
                                : QStringLiteral("hes files (*.hes);;All files (*)");
    const QString file = ChooseFile(this, FileDialogKind::Open, filter, T(StringId::kExaminationImport));
    if (file.isEmpty())
        return 1;
    AddExamToDataBase(nScp, file);
    return 1;
}

int DBForm::AddExamToDataBase(int nScpFormat, const QString& strFileName)
{
    ExamData exam;
    exam.nExamID = -1;
    exam.nAnalysisPos = 0;
    g_nCurrExamID = -1;
    ExamFile file;
    fs::path path = fs::path(strFileName.toStdU16String());
    // A WFDB record enters the store as the SCP-ECG file made from it.
    QTemporaryDir converted;
    std::string wfdbError;
    if (nScpFormat && IsWfdbRecordPath(path)) {
        const fs::path scp = fs::path(converted.filePath(QStringLiteral("record.scp")).toStdU16String());
        if (!converted.isValid() || WfdbToScpFile(path, scp, g_nLanguage.load(), wfdbError) != 1) {
            TraceLine("Import of " + strFileName.toStdString() + " failed: " + wfdbError);
            g_nCurrExamID = 0;
            ShowUnsupportedFile(wfdbError);
            return 0;
        }
        path = scp;
    }
    const int read = nScpFormat ? file.ReadScp(path, exam) : file.ReadHes(path, exam);
    if (read != 1) {
        TraceLine("Import of " + strFileName.toStdString() + " failed: " + file.LastError());
        g_nCurrExamID = 0;
        ShowUnsupportedFile(file.LastError());
        return 0;
    }
    if (exam.nAmplitudeUnit <= 0) {
        // Without the amplitude scale every drawn millivolt would be a guess.
        ShowMessage(T(StringId::kAmplitudeUnknown).toStdU16String());
        g_nCurrExamID = 0;
        return 0;
    }
    PatientData imported = PatientFromRecord(file.Record(), file.Record().TextLanguage(g_nLanguage.load()));

    // A patient of the store that may be this one is chosen by the user;
    // with none, a new patient is made without asking.
    int32_t chosen = 0;
    const int32_t hospital = HospitalPatientInStore();
    if (!ConfirmImportOfCopy(exam, file, strFileName, nScpFormat != 0) || !ChooseImportPatient(imported, chosen)) {
        g_nCurrExamID = 0;
        UpdatePatientList();
        return 0;
    }
    int32_t patientId = 0;
    const int32_t examId = RegisterImportedExam(*m_pCurrPatientDB, *m_pCurrExamDB,
                                                fs::path(StoreFolder(m_nCurrStoreId).toStdU16String()), path,
                                                nScpFormat != 0, exam, imported, chosen, patientId, g_nLanguage.load());
    if (examId <= 0) {
        g_nCurrExamID = 0;
        UpdatePatientList();
        return 0;
    }
    m_nCurrPatientID = patientId;
    g_nCurrExamID = examId;
    // A new examination of the hospital's patient: its output files are made
    // without asking when it is closed.
    if (hospital > 0 && patientId == hospital)
        SanviraForm::m_nCreateOutFiles = 1;
    UpdatePatientList();
    return 1;
}

int DBForm::ExportScpExam(int nAna)
{
    if (g_nCurrExamID <= 0 || m_nCurrPatientID <= 0) {
        ShowMessage(T(StringId::kChooseExaminationPlease).toStdU16String());
        return 0;
    }
    ExamData exam;
    PatientData patient;
    if (!m_pCurrExamDB->SetCurrent(g_nCurrExamID) || !m_pCurrExamDB->GetCurrent(exam) ||
        !m_pCurrPatientDB->SetCurrent(m_nCurrPatientID) || !m_pCurrPatientDB->GetCurrent(patient)) {
        ShowError(MakeError(ErrorModule::Window, 2983, StringId::kChoosePatientAndExam));
        return 0;
    }
    ExamFile file;
    const fs::path source = SetDBFileName(exam.nPatientID, exam.nExamID,
                                          fs::path(StoreFolder(m_nCurrStoreId).toStdU16String()), kFileScp);
    ExamData read = exam;
    // Said, not passed over: a long recording has no SCP-ECG file of its own,
    // and a damaged file gives its reason.
    if (source.empty() || file.ReadScp(source, read) != 1) {
        const std::u16string why = FileErrorReason(file.LastError());
        ShowMessage(why.empty() ? T(StringId::kCannotOpenFile).toStdU16String() : why);
        return 0;
    }
    const QString chosen = ChooseFile(this, FileDialogKind::Save, QStringLiteral("scp files (*.scp);;All files (*)"),
                                      T(StringId::kSaveExamination));
    if (chosen.isEmpty())
        return 0;
    const fs::path target(WithScpExtension(chosen.toStdU16String()));
    int written = 0;
    if (nAna == 1) {
        written = file.SaveToFile(target);
    } else {
        // The database's examination record with the signal fields of the file.
        read.nExamID = exam.nExamID;
        read.nPatientID = exam.nPatientID;
        written = file.SaveExamData(read, patient, target, 0, g_nLanguage.load());
    }
    if (written != 1)
        ShowError(MakeError(ErrorModule::Window, 0, StringId::kFileNotWritten));
    return written;
}

void DBForm::ImportXmlPatient()
{
    if (!m_sanviraForm || !m_pCurrPatientDB)
        return;
    PatientData patient;
    if (m_sanviraForm->ReadPatientData(&patient) != 1) {
        SanviraForm::m_nInterfaceOn = kHospitalOff;
        return;
    }
    int32_t id = 0;
    if (!m_pCurrPatientDB->FindPatient(patient, id) || id <= 0) {
        patient.nPatientID = 0;
        if (!m_pCurrPatientDB->AddPatient(patient)) {
            SanviraForm::m_nInterfaceOn = kHospitalOff;
            return;
        }
        id = patient.nPatientID;
    }
    m_nCurrPatientID = id;
    SanviraForm::m_nPatientID = id;
    SanviraForm::m_pPatientBase = m_pCurrPatientDB;
    UpdatePatientList();
    TraceLine("Hospital interface: patient " + std::to_string(id) + " is current");
}

void DBForm::ShowSanviraForm(int nInterfaceType)
{
    // The window of the flavour that is on is kept; with the interface off it
    // is made on first use.
    if (!m_sanviraForm || (SanviraForm::m_nInterfaceOn == kHospitalOff &&
                           m_sanviraForm->InterfaceType() != nInterfaceType)) {
        m_sanviraForm = std::make_unique<SanviraForm>(m_pStrMainAppPath, nInterfaceType, this);
        m_form1->SetSanviraForm(m_sanviraForm.get());
    }
    m_sanviraForm->SetSanviraStrings();
    RunDialog(*m_sanviraForm);
}
