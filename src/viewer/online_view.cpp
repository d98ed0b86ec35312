#include "viewer/online_view.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "device/live_view_state.h"
#include "device/port_choice.h"
#include "device/port_names.h"
#include "platform/settings.h"
#include "platform/live_port.h"
#include "viewer/connect_state_form.h"
#include "viewer/filter_form.h"
#include "viewer/review_window.h"
#include "viewer/review_window_internal.h"
#include "viewer/inop_form.h"
#include "viewer/live_text.h"
#include "viewer/live_view.h"
#include "viewer/sanvira_form.h"
#include "viewer/save_exam_progress.h"
#include "viewer/tool_strip_overflow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QToolButton>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

constexpr int kDrawMs = 48;
constexpr int kHalfSecondMs = 500;
constexpr int kButtonConnecting = 7, kButtonWait = 3, kButtonStop = 4, kButtonReview = 5;

// The serial port of the communication settings (the stored choice, else
// the one the download link found), read when the thread opens it.
std::unique_ptr<device::Transport> OpenChosenPort() {
    auto error = std::make_shared<platform::OpenError>();
    std::string port = device::CurrentPort();
    if (port.empty()) {
        port = device::PortPathFromSetting(ReadSettingText(QStringLiteral("Communication"), QStringLiteral("PortCom"))
                                               .trimmed()
                                               .toStdString());
    }
    std::unique_ptr<device::Transport> link = platform::LiveLinkOpener(platform::kLiveSerial, port, error)();
    if (!link) TraceLine("live link: " + error->Get());
    return link;
}

}  // namespace

OnlineView::OnlineView(ReviewWindow& form)
    : m_form(form), m_ring(std::make_unique<device::LiveRing>()), m_opener(OpenChosenPort) {
    m_session = std::make_unique<device::LiveSession>(m_form.CurrentFilters(), m_ring.get());
    m_view = new LiveSignalView(&m_form);
    m_view->setObjectName(QStringLiteral("liveSignalView"));
    m_view->SetRing(m_ring.get());
    m_view->hide();
    m_connectForm = new ConnectStateForm(&m_form);
    m_connectForm->setObjectName(QStringLiteral("connectStateForm"));
    m_connectForm->onTryAgain = [this] { m_form.StartCommunication(-1, 1, nullptr, nullptr); };
    m_inop = new InopForm(&m_form);
    m_progress = new SaveExamProgress(&m_form);
    m_progress->setObjectName(QStringLiteral("saveExamProgress"));
    m_timerDraw.setInterval(kDrawMs);
    connect(&m_timerDraw, &QTimer::timeout, this, &OnlineView::Tick);
}

OnlineView::~OnlineView() {
    m_timerDraw.stop();
    m_session->Stop();
}

void OnlineView::Place() {
    const int top = m_form.m_menuBar->sizeHint().height() + form1_detail::kToolStripHeight;
    m_view->setGeometry(0, top, m_form.width(), std::max(m_form.height() - top, 1));
}

void OnlineView::LayoutChanged() {
    const int leads = m_form.m_currSigGroup.nLeads > 0 ? m_form.m_currSigGroup.nLeads : 12;
    m_view->SetLayout(leads, m_form.m_nCurrSigGroup, m_form.m_nCurrSpeed, m_form.m_nCurrAmplitude);
    m_view->SetRowNames(LeadNames(leads, m_form.m_nCurrSigGroup));
}

void OnlineView::SetStartButton(int role, const QString& image, const QString& tip, bool enabled) {
    m_form.m_nButtonStart = role;
    m_form.buttonStart->setIconSize(QSize(role == kButtonReview ? 120 : 32, 32));
    m_form.buttonStart->setIcon(QIcon(m_form.BmpPath(image)));
    m_form.buttonStart->setToolTip(tip);
    m_form.buttonStart->setEnabled(enabled);
}

void OnlineView::Start(bool bShowSignal) {
    if (bShowSignal) {
        Place();
        if (!m_form.m_background.isNull()) m_view->SetBackground(m_form.m_background.toImage());
        LayoutChanged();
        m_view->show();
        m_view->raise();
        m_form.m_toolOverflow->RaisePanel();
        SetStartButton(kButtonConnecting, QStringLiteral("close_button.png"), LiveText(StringId::kClose), false);
        m_form.m_actExamThird->setEnabled(false);
        g_nSaveEcg = device::save_state::kIdle;
        m_inop->SetInopStrings(m_form.width(), m_form.height());
        m_nPrevHR = -1;
        m_timerDraw.start();
        m_connectForm->m_nPrevConnState = 0;
    }
    m_view->ResetDrawValues();
    // The download of stored examinations lets go of the port first (it
    // stops between attempts once the live view is on).
    device::LiveTransportOpener opener = [open = m_opener] {
        for (int i = 0; i < 500 && g_nCOMBusy.load() == 1 && g_nShowOnline.load() == 1 && g_nAppExit.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return open ? open() : nullptr;
    };
    m_session->Start(std::move(opener), platform::kLiveSerial);
    if (bShowSignal) m_form.setFocus();
}

bool OnlineView::RecordingRuns() const {
    return g_nSaveEcg.load() == device::save_state::kRecording &&
           g_nGetExamState.load() == device::link_state::kStreaming;
}

void OnlineView::FollowButton(int state) {
    const int role = device::StartButtonRole(state, g_nSaveEcg.load() != 0, m_form.m_nButtonStart);
    if (role == m_form.m_nButtonStart) return;
    if (role == device::kButtonStart) {
        SetStartButton(role, QStringLiteral("start_button.png"), QStringLiteral("Start"), true);
        m_form.labelHR->setVisible(true);
        m_form.m_actExamThird->setEnabled(true);
    } else if (role == device::kButtonClose) {
        SetStartButton(role, QStringLiteral("close_button.png"), LiveText(StringId::kClose), true);
        m_form.m_actExamThird->setEnabled(false);
    }
}

void OnlineView::Tick() {
    const int state = g_nGetExamState.load();
    FollowButton(state);
    m_connectForm->FollowState(state, g_nShowOnline.load() == 1, device::kConnectSerial);
    if (g_nShowOnline.load() != 1) return;
    if (state != device::link_state::kStreaming) {
        // A recording whose link went away still ends and keeps what arrived.
        if (m_recording && g_nSaveEcg.load() == device::save_state::kRecording) HalfSecondStep();
        return;
    }
    m_view->DrawTick();
    HalfSecondStep();
}

void OnlineView::HalfSecondStep() {
    if (m_halfSecond.isValid() && m_halfSecond.elapsed() <= kHalfSecondMs) return;
    m_halfSecond.start();
    if (m_recording && g_nSaveEcg.load() == device::save_state::kRecording) {
        const bool broken = g_nBreakSave.load() == 1;
        m_progress->Show(m_recording->Progress(), broken);
        if (m_recording->Tick()) {
            FinishRecording(!broken);
            return;
        }
    }
    const int rate = m_session->Link().HeartRate();
    if (rate != m_nPrevHR) {
        m_nPrevHR = rate;
        m_form.labelHR->setText(LiveSignalView::HeartRateText(LiveText(StringId::kHeartRatePrefix), rate));
    }
    if (g_bShowInop.load() == 1) {
        const int32_t drawn = m_view->DrawnPosition();
        const int32_t last = drawn >= device::LiveRing::kFrameWords ? drawn - device::LiveRing::kFrameWords
                                                                   : device::LiveRing::kLastFrame;
        m_inop->ShowInop(static_cast<uint16_t>(m_ring->ReadFrame(last)[device::LiveRing::kStatusWord]));
        m_bInopShown = true;
    } else if (m_bInopShown) {
        m_inop->hide();
    }
}

void OnlineView::StartButton() {
    const int saving = g_nSaveEcg.load();
    if (saving == device::save_state::kSaved) {
        ReviewNewExam();
        return;
    }
    if (g_nGetExamState.load() < 0) {
        m_form.CloseExamination(false);
        m_form.CloseAndShowParent();
        return;
    }
    if (saving == device::save_state::kRecording && m_recording &&
        m_recording->Progress().Mode() == device::kRecordManual) {
        FinishRecording(true);
        return;
    }
    if (saving == device::save_state::kIdle && g_nGetExamState.load() == device::link_state::kStreaming)
        StartRecording();
}

void OnlineView::StartRecording() {
    if (!m_form.m_pExamBase || m_form.m_pCurrPatientData.nPatientID <= 0) return;
    const int mode = m_form.comboRecordType->currentIndex() == 1 ? device::kRecordManual : device::kRecordAutomatic;
    ExamData exam;
    exam.nPatientID = m_form.m_pCurrPatientData.nPatientID;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    exam.examDate = {t.tm_year + 1900, int8_t(t.tm_mon + 1), int8_t(t.tm_mday)};
    exam.examTime = {int8_t(t.tm_hour), int8_t(t.tm_min), int8_t(t.tm_sec)};
    m_recording = std::make_unique<device::LiveRecording>(*m_form.m_pExamBase, m_form.StoreFolder(), *m_ring);
    if (!m_recording->Start(exam, m_form.m_pCurrPatientData, *m_form.CurrentFilters(), mode)) {
        m_recording.reset();
        ShowMessage(Str(StringId::kRecordingNotSaved));
        return;
    }
    m_form.buttonDataBase->setEnabled(false);
    if (mode == device::kRecordAutomatic) {
        SetStartButton(kButtonWait, QStringLiteral("wait_button.png"), LiveText(StringId::kPleaseWait), false);
        m_form.m_actExamThird->setEnabled(false);
    } else {
        SetStartButton(kButtonStop, QStringLiteral("stop_button.png"), QStringLiteral("Stop"), true);
        m_form.m_actExamThird->setText(QStringLiteral("Stop"));
    }
    m_form.filterForm()->EnableSet(0);
    m_progress->StartProgress(mode);
    const QPoint top = m_view->mapToGlobal(QPoint((m_view->width() - m_progress->width()) / 2, 0));
    m_progress->move(top);
    m_progress->show();
    m_halfSecond.start();
    m_form.setFocus();
}

void OnlineView::FinishRecording(bool hideProgress) {
    m_form.filterForm()->EnableSet(1);
    m_form.buttonDataBase->setEnabled(true);
    // A new examination of the hospital's patient gets its output files without a question.
    if (m_form.IsHospitalPatientShown()) SanviraForm::m_nCreateOutFiles = 1;
    m_form.m_actExamThird->setText(QStringLiteral("Start"));
    m_form.m_actExamThird->setEnabled(true);
    SetStartButton(kButtonReview, QStringLiteral("review_%1.png").arg(form1_detail::LanguageSuffix()),
                   LiveText(StringId::kExaminationReview), true);
    const int32_t id = m_recording->Finish();
    if (hideProgress) m_progress->hide();
    m_newExam = m_recording->Exam();
    m_newExam.nExamID = id;
    if (id > 0 && m_form.m_pExamBase->SetCurrent(id)) m_form.m_pExamBase->GetCurrent(m_newExam, id);
    m_recording.reset();
    if (id <= 0) {
        // Nothing stored: the button starts a recording again once the link streams.
        g_nSaveEcg = device::save_state::kIdle;
        m_form.m_nButtonStart = kButtonConnecting;
        ShowMessage(Str(StringId::kRecordingNotSaved));
    }
}

void OnlineView::ReviewNewExam() {
    CloseOnlineView();
    PatientData patient = m_form.m_pCurrPatientData;
    m_form.ClearExaminationData();
    m_form.SetReviewMode(1);
    m_form.SetFormStrings();
    m_form.SetTopPanel(1);
    m_form.OpenExamFile(m_newExam, 1, &patient, m_form.m_pPatientBase, m_form.m_pExamBase);
    m_form.update();
}

void OnlineView::CloseOnlineView() {
    if (m_recording && g_nSaveEcg.load() == device::save_state::kRecording) FinishRecording(true);
    g_nShowOnline = 0;
    m_timerDraw.stop();
    m_session->Stop();
    m_form.labelHR->setVisible(false);
    g_nSaveEcg = device::save_state::kViewClosed;
    m_progress->hide();
    if (m_form.m_filterForm && m_form.m_filterForm->IsShown()) m_form.m_filterForm->SetShown(false);
    m_inop->hide();
    m_bInopShown = false;
    m_connectForm->hide();
    m_view->hide();
}
