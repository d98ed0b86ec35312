// The review window: loading examinations and changing the view.
#include "viewer/review_window.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "formats/scp_writer.h"
#include "formats/wfdb.h"
#include "interface/exam_files.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "strings/error.h"
#include "strings/string_table.h"
#include "viewer/diagnostic_form.h"
#include "viewer/file_errors.h"
#include "viewer/display_filters.h"
#include "viewer/filter_form.h"
#include "viewer/review_window_internal.h"
#include "viewer/online_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

using namespace form1_detail;

namespace {

constexpr int kStrUnsupported = 55;
constexpr int kStrAmplitudeUnknown = 534;

// Reads the file into a scratch record, leaving the window's own untouched:
// the message that refuses it, 0 when it can be shown.
int ScpFileProblem(const std::filesystem::path& file)
{
    sig_lead_group leads;
    leads.CreateLeads(kRecordLeads, kLeadCapacity);
    CEcgScpData reader(&leads);
    ExamData exam;
    ecg_scp_data rec;
    if (reader.ReadScpFile(file, &exam, &rec) != 1)
        return kStrUnsupported;
    // Without the amplitude scale every drawn millivolt would be a guess.
    return exam.nAmplitudeUnit > 0 ? 0 : kStrAmplitudeUnknown;
}

} // namespace

// ============================================================================
// Loading

QString ReviewWindow::PatientTitle(const PatientData& p, const char* gap) const
{
    return QStringLiteral("Lumbrix II ") + QString::fromLatin1(gap) + Utf16(p.szFirstName, kPatientTextLen) +
           QStringLiteral("  ") + Utf16(p.szSurname, kPatientTextLen) + QStringLiteral(" ") +
           Utf16(p.szSecondSurname, kPatientTextLen);
}

int ReviewWindow::SetEcgData(const std::filesystem::path& fileName, int nShowName, ExamData* pOutExamData, int nBuffer,
                      const ExamData* pInExamData, int32_t nPatientID)
{
    if (nPatientID > 0)
        m_pCurrPatientData.nPatientID = nPatientID;
    const bool second = nBuffer == 2;
    if (second)
        EnsureComparisonObjects();
    ExamData& exam = second ? m_pSecondExamData : m_pCurrExamData;
    ExamFile& file = second ? *m_exam2 : *m_exam;
    ecg_scp_data& rec = file.Record();
    if (pInExamData) {
        exam = *pInExamData;
        if (!second)
            g_nCurrExamID = exam.nExamID;
    }

    m_nCurrSigPos = 0;
    exam.nLongExam = 0;
    if (!second)
        m_unusableLeads.clear();
    int result = file.ReadScp(fileName, exam);
    if (result == 0) {
        // No signal of its own: a long recording keeps its signal in the
        // long-recording file and its record in the second SCP-ECG file.
        const int32_t patientId = exam.nPatientID > 0 ? exam.nPatientID : m_pCurrPatientData.nPatientID;
        const std::filesystem::path scp2 = SetDBFileName(patientId, exam.nExamID, StoreFolder(), kFileScp2);
        const std::filesystem::path hes = SetDBFileName(patientId, exam.nExamID, StoreFolder(), kFileLongRecording);
        std::error_code ec;
        if (!hes.empty() && std::filesystem::exists(hes, ec)) {
            exam.nLongExam = 1;
            result = file.ReadLongRecording(scp2, hes, exam, CurrentFilters());
            if (result == 1) {
                SetNewSignalBuffer();
                file.Reader().nFileLen = exam.nExamLength;
            }
        }
    }
    if (result == 1 && exam.nAmplitudeUnit <= 0) {
        ShowMessage(Str(kStrAmplitudeUnknown));
        file.Clear();
        exam.nSamples = 0;
        m_bSetNewPoints = 1;
        update();
        return 0;
    }
    if (result == 1) {
        if (m_pCurrPatientData.nPatientID > 0 && exam.nPatientID > 0)
            CopyPatientDataToScp(&m_pCurrPatientData, &rec);
        if (exam.nLongExam != 1)
            exam.nExamLength = exam.nSamplingRate > 0 ? int32_t(int64_t(exam.nSamples) * 1000 / exam.nSamplingRate) : 0;
        if (pOutExamData)
            *pOutExamData = exam;
        if (nShowName == 1) {
            const int lang = rec.TextLanguage(g_nLanguage.load());
            auto name = [lang](const char* s) {
                return QString::fromStdU16String(ConvertToWChar(std::string_view(s, strnlen(s, 50)), lang));
            };
            setWindowTitle(QStringLiteral("Lumbrix II ") + QStringLiteral("   ") + name(rec.szFirstName) +
                           QStringLiteral("  ") + name(rec.szLastName) + QStringLiteral(" ") +
                           name(rec.szSecondLastName) +
                           (rec.bUnreadableText ? QStringLiteral("  ") + Text(StringId::kUnreadableText) : QString()));
        }
        if (!second) {
            m_displayFilters->SetMainsHz(filterForm()->Filters().nMainsFilter);
            m_displayFilters->OpenExamination(exam.nLongExam == 1 ? nullptr : file.Reader().pLeadGroup, exam);
        } else {
            m_displayFilters->SetComparedRecord(exam.nLongExam == 1 ? nullptr : file.Reader().pLeadGroup, exam.nSamplingRate);
        }
        // Re-apply leads, group and scales as if chosen again.
        const int group = m_nCurrSigGroup;
        SetLeadNumberData(std::max(0, comboLeadsNumber->currentIndex()));
        if (group != 0) {
            m_bFilling = true;
            comboLeadNames->setCurrentIndex(std::min(group, comboLeadNames->count() - 1));
            m_bFilling = false;
            SetLeadNameData(comboLeadNames->currentIndex());
        }
        SetViewSpeedAmplitude();
        SetNewSignalBuffer();
        if (!second)
            FindUnusableLeads();
        update();
        return 1;
    }
    if (result == 0) {
        ShowUnsupportedFile(exam.nLongExam == 1 ? std::string() : file.LastError());
        m_bSetNewPoints = 1;
        update();
        return 0;
    }
    return 1;
}

int ReviewWindow::OpenExamFile(const ExamData& exam, int nBufferNo, PatientData* patient, CPatientDataBase* patientBase,
                        CExamDataBase* examBase)
{
    m_pPatientBase = patientBase;
    m_pExamBase = examBase;
    SetDrawSigValues();
    m_pExamDesc->ClearPrevData();
    const std::filesystem::path file = SetDBFileName(exam.nPatientID, exam.nExamID, StoreFolder(), kFileScp);
    if (nBufferNo == 2)
        m_pSecondExamData = exam;
    else
        m_pCurrExamData = exam;

    // Looked up without moving the cursor the database window relies on.
    const bool found =
        patientBase != nullptr && exam.nPatientID > 0 && patientBase->GetById(exam.nPatientID, m_pCurrPatientData);
    if (found) {
        setWindowTitle(PatientTitle(m_pCurrPatientData, "     "));
        if (patient)
            *patient = m_pCurrPatientData;
    }
    ExamData in = nBufferNo == 2 ? m_pSecondExamData : m_pCurrExamData;
    SetEcgData(file, 1, nullptr, nBufferNo, &in, -1);
    if (found)
        setWindowTitle(PatientTitle(m_pCurrPatientData, "     "));
    return found ? 1 : 0;
}

int ReviewWindow::OpenExamFileDlg(CPatientDataBase* patientBase, CExamDataBase* examBase)
{
    m_pPatientBase = patientBase;
    m_pExamBase = examBase;
    const QString file = ChooseExamFile(false, {QStringLiteral("scp files (*.scp)"), QStringLiteral("WFDB record (*.hea)"),
                                                QStringLiteral("All files (*.*)")});
    if (file.isEmpty())
        return 0;
    std::filesystem::path chosen(file.toStdU16String());
    // A WFDB record is read as the SCP-ECG file made from it; the reader
    // keeps the bytes, so the file may go afterwards.
    QTemporaryDir converted;
    if (IsWfdbRecordPath(chosen)) {
        const std::filesystem::path scp(converted.filePath(QStringLiteral("record.scp")).toStdU16String());
        std::string error;
        if (!converted.isValid() || WfdbToScpFile(chosen, scp, g_nLanguage.load(), error) != 1) {
            ShowUnsupportedFile(error);
            return 0;
        }
        chosen = scp;
    }
    // A file that cannot be read leaves the examination on screen as it was.
    if (const int problem = ScpFileProblem(chosen); problem != 0) {
        ShowMessage(Str(problem));
        return 0;
    }
    ClearExaminationData();
    m_pCurrPatientData.nPatientID = -1;
    m_pCurrExamData.nPatientID = -1;
    SetEcgData(chosen, 1, nullptr, 1, nullptr, -1);
    return 1;
}

void ReviewWindow::ClearExaminationData()
{
    ClearCaliper();
    m_unusableLeads.clear();
    m_nComparison = 0;
    m_pExamDesc->ClearPrevData();
    m_exam->Clear();
    m_displayFilters->CloseExamination();
    if (m_exam2)
        m_exam2->Clear();
    m_pCurrPatientData.nPatientID = -1;
    m_pCurrExamData.nPatientID = -1;
    m_pCurrExamData.nSamples = 0;
    m_pCurrExamData.nLongExam = 0;
    m_pSecondExamData.nSamples = 0;
    m_currSigGroup.nLeads = 0;
    m_currSigGroup2.nLeads = 0;
    m_bSetNewPoints = 1;
    ApplyCommandAvailability();
}

void ReviewWindow::EnsureComparisonObjects()
{
    for (int i = 12; i < kScreenBuffers; ++i) {
        if (!m_signalPoints[std::size_t(i)])
            m_signalPoints[std::size_t(i)] = std::make_unique<ScreenPointBuffer>();
        m_signalPointPtrs[std::size_t(i)] = m_signalPoints[std::size_t(i)].get();
    }
    if (!m_exam2)
        m_exam2 = std::make_unique<ExamFile>();
}

int ReviewWindow::SetNewSignalBuffer()
{
    ClearCaliper();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_nScreenLenMS = NavScreenLenMS(m_nCurrXSize + 20, m_nCurrSpeed, TwoColumns());
    m_bSetNewPoints = 1;
    int result = 1;
    ExamFile* second = m_nComparison == 1 ? m_exam2.get() : nullptr;
    const bool compareLong = second != nullptr && m_pSecondExamData.nLongExam == 1 && second->IsLongRecording();
    const bool firstLong = m_pCurrExamData.nLongExam == 1 && m_exam->IsLongRecording();
    if (compareLong || firstLong) {
        const int len = m_nCurrSpeed > 0 ? int(int64_t((m_nCurrXSize + 20) / 4) * 10000 / m_nCurrSpeed) : 0;
        if (compareLong) {
            result = second->Long()->SetScreenData(m_nCurrSigPos, len, &m_pSecondExamData, CurrentFilters());
            if (result == 0)
                ShowError(MakeError(ErrorModule::Formats, 68383, StringId::kErrorNumber, "68383b"));
        }
        if (firstLong) {
            result = m_exam->Long()->SetScreenData(m_nCurrSigPos, len, &m_pCurrExamData, CurrentFilters());
            if (result == 0)
                ShowError(NumberedError(ErrorModule::Formats, 68383));
        }
    }
    if (firstLong)
        SetEcgLeadData(m_nCurrSigGroup, &m_currSigGroup, &m_exam->Signal());
    else if (const sig_lead_group* filtered = m_displayFilters->Shown())
        SetEcgLeadData(m_nCurrSigGroup, &m_currSigGroup, filtered);
    else
        m_exam->Reader().SetEcgLeadData(m_nCurrSigGroup, &m_currSigGroup);
    if (second != nullptr) {
        if (compareLong)
            SetEcgLeadData(m_nCurrSigGroup, &m_currSigGroup2, &second->Signal());
        else if (const sig_lead_group* filtered = m_displayFilters->ShownCompared())
            SetEcgLeadData(m_nCurrSigGroup, &m_currSigGroup2, filtered);
        else
            second->Reader().SetEcgLeadData(m_nCurrSigGroup, &m_currSigGroup2);
    }
    QApplication::restoreOverrideCursor();
    return result;
}

int ReviewWindow::CompareExamFiles(const ExamData& mainExam, const ExamData& secondExam, CPatientDataBase* patientBase,
                            CExamDataBase* examBase)
{
    m_nComparison = 1;
    EnsureComparisonObjects();
    m_pCurrExamData = mainExam;
    m_pSecondExamData = secondExam;
    const int second = OpenExamFile(secondExam, 2, nullptr, patientBase, examBase);
    const int first = OpenExamFile(mainExam, 1, nullptr, patientBase, examBase);
    if (first == 1 && second == 1) {
        setWindowTitle(Text(StringId::kExaminationComparison) + QStringLiteral("   ") +
                       Utf16(m_pCurrPatientData.szFirstName, kPatientTextLen) + QStringLiteral("  ") +
                       Utf16(m_pCurrPatientData.szSurname, kPatientTextLen));
        ApplyCommandAvailability();
        for (QWidget* w : std::initializer_list<QWidget*>{buttonEmail, buttonPDF, buttonDesc, buttonPrint1,
                                                          buttonPrint2, buttonStart})
            w->setEnabled(false);
        for (QAction* a : {m_actExamFirst, m_actExamSecond, m_actExamThird, m_actPdf, m_actAnalysis,
                           m_actPrintConf1, m_actPrintConf2, m_actPrintSignal, m_actPrintReport, m_actSave,
                           m_actAnaInterp})
            a->setEnabled(false);
        SetNewSignalBuffer();
        update();
        return 1;
    }
    ShowError(MakeError(ErrorModule::Window, 29483, StringId::kComparisonImpossible));
    return 0;
}

// ============================================================================
// View changes

void ReviewWindow::SelectComboIndex(QComboBox* combo, int index)
{
    const bool filling = m_bFilling;
    m_bFilling = true;
    combo->setCurrentIndex(index);
    m_bFilling = filling;
}

void ReviewWindow::SetViewSpeedAmplitude()
{
    const int ti = comboTimeScale->currentIndex();
    if (ti >= 0 && ti < int(timeScaleArray.size()))
        m_nCurrSpeed = timeScaleArray[std::size_t(ti)].value;
    const int ai = comboAmplitude->currentIndex();
    if (ai >= 0 && ai < int(amplitudeArray.size()))
        m_nCurrAmplitude = amplitudeArray[std::size_t(ai)].value;
    ClearCaliper();
    m_fSamplePerPixel = 1250.0f / float(m_nCurrSpeed);
    m_nScreenLenMS = ViewScreenLenMS(m_nCurrXSize + 20, m_nCurrSpeed);
    m_nCurrSigPos = PositionAfterScaleChange(m_nCurrSigPos, m_pCurrExamData.nExamLength, m_nScreenLenMS,
                                             m_pCurrExamData.nLongExam == 1);
    if (!m_bReviewMode && m_online)
        m_online->LayoutChanged();
}

void ReviewWindow::SetLeadNumberData(int index)
{
    if (index < 0 || index >= int(leadNumberArray.size()))
        return;
    m_bChangingLeadCount = true;
    const int n = leadNumberArray[std::size_t(index)].value;
    SelectComboIndex(comboLeadsNumber, index);
    m_currSigGroup.nLeads = int8_t(n);
    m_currSigGroup2.nLeads = int8_t(n);
    FillLeadNamesCombo(n, 0);
    m_nCurrSigGroup = 0;
    SetLeadNameData(0);
    m_bChangingLeadCount = false;
    update();
}

void ReviewWindow::SetLeadNameData(int group)
{
    if (group < 0)
        return;
    m_nCurrSigGroup = group;
    SelectComboIndex(comboLeadNames, group);
    if (m_bReviewMode) {
        SetNewSignalBuffer();
    }
    SetLeadNameList();
    ShowDividingLine();
    SetDrawSigValues();
    if (!m_bReviewMode && m_online)
        m_online->LayoutChanged();
    if (!m_bChangingLeadCount)
        update();
}

void ReviewWindow::SetLeadNameList()
{
    m_LeadNameList.clear();
    const std::vector<QString> names = LeadNames(m_currSigGroup.nLeads, m_nCurrSigGroup);
    for (std::size_t i = 0; i < names.size(); ++i)
        m_LeadNameList[int(i)] = names[i];
}

void ReviewWindow::InvalidateOnline(int x, int width) { update(QRect(x, 0, width, height())); }

