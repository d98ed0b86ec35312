#include "windows/database/get_exam_progress.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "device/port_choice.h"
#include "platform/serial_ports.h"
#include "windows/database/com_settings_form.h"
#include "platform/ui_text.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

CGetExamProgress::CGetExamProgress(const std::filesystem::path& receivedFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ecgRec(std::make_unique<EcgReceiver>(OpenRecorderPort)) {
    setObjectName("GetExamProgress");
    setWindowTitle(QStringLiteral("Ordal"));
    m_ecgRec->SetFolder(receivedFolder);
    // Failures after the recorder began to send are worth telling the user;
    // a silent recorder being polled is not.
    m_ecgRec->SetStateObserver([this](int state) {
        if (state == 1)
            m_highestState = 0;
        if (state > m_highestState)
            m_highestState = state;
        if ((state == kExamStateFailed || state == kExamStateNoData) && m_highestState >= 8)
            ++m_failedTransfers;
        if (state == kExamStatePortError) {
            QMutexLocker lock(&m_errorMutex);
            m_lastPortError = QString::fromStdString(m_ecgRec->LastError());
        }
    });
    m_label1 = new QLabel(this);
    m_label2 = new QLabel(this);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_btnOk = new QPushButton(QStringLiteral("Ok"), this);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_label1);
    box->addWidget(m_label2);
    box->addWidget(m_progressBar);
    box->addWidget(m_btnOk, 0, Qt::AlignRight);
    m_label1->setText(T(StringId::kWaitingData));
    m_label2->setText(T(StringId::kSendExaminationComputer));
    connect(m_btnOk, &QPushButton::clicked, this, &QWidget::hide);
    connect(&m_timer, &QTimer::timeout, this, &CGetExamProgress::OnTimer);
    m_timer.start(500);
}

CGetExamProgress::~CGetExamProgress() {
    g_nAppExit = 1;
    WaitForDownloadThread();
}

QString CGetExamProgress::lastPortError() const {
    QMutexLocker lock(&m_errorMutex);
    return m_lastPortError;
}

void CGetExamProgress::WaitForDownloadThread() {
    if (!m_currGetExamThread)
        return;
    // Every wait of the thread polls g_nAppExit; a write waits at most its
    // time-out.
    if (!m_currGetExamThread->wait(QDeadlineTimer(10000)))
        TraceLine("GetExamProc did not end in time");
    delete m_currGetExamThread;
    m_currGetExamThread = nullptr;
}

int CGetExamProgress::StartProgressTimer() {
    if (device::CurrentPort().empty()) {
        TraceLine("FindRightComPort");
        ComSettingsForm::FindRightComPort();
    }
    if (device::CurrentPort().empty())
        ComSettingsForm::SetToFirstOne();
    if (g_nAppExit.load() == 1)
        return 0;
    g_nGetExamAuto = 3;
    // The previous thread has ended (the loop starts one only after it).
    WaitForDownloadThread();
    m_currGetExamThread = QThread::create([this] {
        RunDownloadThread(*m_ecgRec, m_timings);
        if (g_nGetExamAuto.load() == 30) {
            ++m_portErrors;
            QMutexLocker lock(&m_errorMutex);
            m_lastPortError = QString::fromStdString(m_ecgRec->LastError());
        }
    });
    m_currGetExamThread->setObjectName("GetExamProc");
    m_currGetExamThread->start(QThread::TimeCriticalPriority);
    return 1;
}

void CGetExamProgress::OnTimer() {
    const int state = g_nGetExamState.load();
    // While the live view runs the link state is the live link's.
    if (g_nShowOnline.load() == 1) {
        hide();
        return;
    }
    if (state <= 0) {
        if (state == 0) {
            m_progressBar->setValue(0);
            hide();
        }
        return;
    }
    if (state > 101)
        return;
    m_progressBar->setValue(std::min(state, 100));
    if (state <= 7) {
        hide();
        m_btnOk->show();
        m_label1->setText(T(StringId::kWaitingData));
    } else if (state <= 99) {
        m_label2->hide();
        show();
        raise();
        m_btnOk->hide();
        m_label1->setText(T(StringId::kReceiving));
    }
}

void CGetExamProgress::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}
