// The review window: navigation, keys and the commands of the menus and toolbar.
#include "viewer/review_window.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "database/db_errors.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"
#include "interface/exam_files.h"
#include "formats/hes_file.h"
#include "formats/scp_reader.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "strings/error.h"
#include "strings/string_table.h"
#include "viewer/filter_form.h"
#include "viewer/review_window_internal.h"
#include "viewer/online_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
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

// ============================================================================
// Navigation and cycling

void ReviewWindow::AfterNavigation(int32_t newPos)
{
    m_nCurrSigPos = newPos;
    SetNewSignalBuffer();
    update();
}

void ReviewWindow::buttonBegin_Click() { AfterNavigation(NavBegin()); }
void ReviewWindow::buttonEnd_Click() { AfterNavigation(NavEnd(m_nCurrSigPos, ExamLength(), m_nScreenLenMS)); }
void ReviewWindow::buttonPrev_Click() { AfterNavigation(NavPrev(m_nCurrSigPos)); }
void ReviewWindow::buttonNext_Click() { AfterNavigation(NavNext(m_nCurrSigPos, ExamLength(), m_nScreenLenMS)); }
void ReviewWindow::buttonNextPage_Click() { AfterNavigation(NavNextPage(m_nCurrSigPos, ExamLength(), m_nScreenLenMS)); }
void ReviewWindow::PrevPage() { AfterNavigation(NavPrevPage(m_nCurrSigPos, m_nScreenLenMS)); }

void ReviewWindow::NextLeadNumber() { SetLeadNumberData((comboLeadsNumber->currentIndex() + 1) % 4); }

void ReviewWindow::NextLeadGroup()
{
    const int n = m_currSigGroup.nLeads;
    const int groups = n == 1 ? 12 : n == 3 ? 4 : 2;
    SetLeadNameData((m_nCurrSigGroup + 1) % groups);
}

void ReviewWindow::NextTimeScale()
{
    SelectComboIndex(comboTimeScale, (comboTimeScale->currentIndex() + 1) % int(timeScaleArray.size()));
    SetViewSpeedAmplitude();
    if (m_bReviewMode)
        SetNewSignalBuffer();
    update();
}

void ReviewWindow::NextAmplitude()
{
    SelectComboIndex(comboAmplitude, (comboAmplitude->currentIndex() + 1) % int(amplitudeArray.size()));
    SetViewSpeedAmplitude();
    if (m_bReviewMode)
        SetNewSignalBuffer();
    update();
}

void ReviewWindow::KeyDownProc(QKeyEvent* event)
{
    const int key = event->key();
    if (m_bReviewMode) {
        switch (key) {
        case Qt::Key_PageUp: PrevPage(); break;
        case Qt::Key_PageDown: buttonNextPage_Click(); break;
        case Qt::Key_Left: buttonPrev_Click(); break;
        case Qt::Key_Right: buttonNext_Click(); break;
        default: return;
        }
    } else if (key == Qt::Key_F5) {
        buttonFilters_Click();
    } else {
        return;
    }
    event->accept();
    setFocus();
}

void ReviewWindow::keyPressEvent(QKeyEvent* event)
{
    KeyDownProc(event);
    if (!event->isAccepted())
        QWidget::keyPressEvent(event);
}

bool ReviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The toolbar boxes hand navigation keys to the window.
    if (event->type() == QEvent::KeyPress &&
        (watched == comboLeadsNumber || watched == comboLeadNames || watched == comboTimeScale ||
         watched == comboAmplitude)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Left || k == Qt::Key_Right ||
            (k == Qt::Key_F5 && !m_bReviewMode)) {
            key->setAccepted(false);
            KeyDownProc(key);
            return key->isAccepted();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ============================================================================
// Commands

void ReviewWindow::buttonFilters_Click()
{
    FilterForm* form = filterForm();
    if (form->IsShown()) {
        form->SetShown(false);
        return;
    }
    if (m_bReviewMode) {
        const online_sig_filters recorded{m_pCurrExamData.nHighPassFilter, m_pCurrExamData.nLowPassFilter,
                                          m_pCurrExamData.nMainsFilter};
        form->SetFilterStrings(1, &recorded);
    } else {
        form->SetFilterStrings(0, nullptr);
    }
    form->move(mapToGlobal(QPoint(520, 82)));
    form->SetShown(true);
}

void ReviewWindow::buttonPatient_Click()
{
    if (!m_hooks.patientData)
        return;
    if (m_pCurrPatientData.nPatientID > 0 && m_pPatientBase != nullptr) {
        PatientData edited = m_pCurrPatientData;
        if (!m_hooks.patientData(edited, 2))
            return;
        if (m_pPatientBase->UpdatePatientData(edited)) {
            m_pCurrPatientData = edited;
            m_bUpdatePatientList = 1;
        }
    } else {
        PatientData shown = m_pCurrPatientData;
        m_hooks.patientData(shown, 0);
    }
    RestoreWorkingDirectory();
}

void ReviewWindow::buttonDesc_Click()
{
    if (!m_hooks.description || m_pExamBase == nullptr)
        return;
    const std::filesystem::path file =
        SetDBFileName(m_pCurrExamData.nPatientID, m_pCurrExamData.nExamID, StoreFolder(), kFileDescription);
    if (file.empty())
        return; // a loose file has no place for a description
    m_pExamBase->OpenExamDesc(*m_pExamDesc, file);
    if (!m_hooks.description(*m_pExamDesc))
        return;
    if (m_pCurrPatientData.nPatientID != m_pCurrExamData.nPatientID) {
        ShowDBError(DBError::ReopenExamination);
        return;
    }
    m_pExamBase->SaveExamDesc(*m_pExamDesc, file);
}

void ReviewWindow::saveExamination_Click()
{
    if (m_pCurrExamData.nSamples == 0) {
        ShowMessage(Str(StringId::kOpenOrReceiveExamination));
        return;
    }
    ExportScpFile(1, nullptr, nullptr);
}

int ReviewWindow::ExportScpFile(int bAnalysis, const ExamData* exam, const PatientData* patient)
{
    const ExamData kept = exam ? *exam : m_pCurrExamData;
    QString name = ChooseExamFile(true, {QStringLiteral("scp files (*.scp)"), QStringLiteral("All files (*.*)")});
    if (name.isEmpty())
        return 0;
    if (!QFileInfo(name).fileName().contains(QLatin1Char('.')))
        name += QStringLiteral(".scp");
    const std::filesystem::path path(name.toStdU16String());
    int written = 0;
    if (bAnalysis == 1 && Exam().FileRewritten()) {
        // The file holds the analysis saved since it was read.
        const std::filesystem::path source =
            SetDBFileName(m_pCurrExamData.nPatientID, m_pCurrExamData.nExamID, StoreFolder(), kFileScp);
        std::error_code ec;
        written = !source.empty() && std::filesystem::copy_file(source, path,
                                                                std::filesystem::copy_options::overwrite_existing, ec)
                      ? 1
                      : 0;
    } else if (bAnalysis == 1) {
        written = Exam().SaveToFile(path);
    } else {
        m_pCurrExamData = kept;
        written = SaveExamData(&m_pCurrExamData, patient ? patient : &m_pCurrPatientData, path, 0);
    }
    if (written != 1)
        ShowError(MakeError(ErrorModule::Window, 0, StringId::kFileNotWritten));
    return written;
}

int ReviewWindow::SaveExamData(const ExamData* exam, const PatientData* patient, const std::filesystem::path& path, int nAna)
{
    if (exam == nullptr || patient == nullptr)
        return 0;
    const ExamFile& file = Exam();
    const sig_lead_group& source = exam->nLongExam == 1 && file.IsLongRecording() ? file.Signal() : file.Leads();
    return WriteScpRecord(*exam, *patient, source, file.Record(), path, nAna, g_nLanguage.load(),
                          &file.RefBeats().group);
}

void ReviewWindow::CloseExamination(bool bRepaint)
{
    HospitalOutputOnClose();
    g_nSaveEcg = 0;
    m_bReviewMode = 0;
    ClearExaminationData();
    if (bRepaint)
        update();
}

void ReviewWindow::closeExamination_Click() { CloseExamination(true); }

void ReviewWindow::buttonDataBase_Click()
{
    CloseExamination(false);
    CloseAndShowParent();
}

void ReviewWindow::endMenu_Click() { close(); }

void ReviewWindow::closeEvent(QCloseEvent* event)
{
    // The window is never destroyed: a close request hides it instead.
    event->ignore();
    const bool recording = !m_bReviewMode && g_nSaveEcg.load() == 1 && g_nGetExamState.load() == 10;
    if (recording)
        return;
    CloseExamination(false);
    CloseAndShowParent();
}

void ReviewWindow::CloseAndShowParent()
{
    CloseOnlineView();
    const bool refresh = m_bUpdatePatientList != 0;
    if (m_filterForm && m_filterForm->IsShown())
        m_filterForm->SetShown(false);
    if (m_parentForm)
        m_parentForm->show();
    hide();
    Q_EMIT parentShown(refresh);
    m_bUpdatePatientList = 0;
    HospitalExitOffer();
    if (m_parentForm) {
        if (g_nAppExit.load() == 0)
            m_parentForm->activateWindow();
        else
            m_parentForm->close();
    }
}

