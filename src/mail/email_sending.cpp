#include "mail/email_sending.h"

#include "core/globals.h"
#include "mail/send_state.h"
#include "platform/ui_text.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kBarSteps = 1000; // tenths of a percent, for the slow last steps
}

EmailSending::EmailSending(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EmailSending"));
    setWindowTitle(T(StringId::kSendEmail));
    auto* layout = new QVBoxLayout(this);
    labelText = new QLabel(QStringLiteral("Sending e-mail message...."), this);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, kBarSteps);
    progressBar->setTextVisible(false);
    textError = new QPlainTextEdit(this);
    textError->setReadOnly(true);
    textError->hide();
    auto* buttons = new QHBoxLayout;
    buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    buttonOk->hide();
    buttonCancel = new QPushButton(T(StringId::kCancel), this);
    buttons->addStretch();
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    layout->addWidget(labelText);
    layout->addWidget(progressBar);
    layout->addWidget(textError);
    layout->addLayout(buttons);
    resize(400, 160);

    timer = new QTimer(this);
    timer->setInterval(1500);
    connect(timer, &QTimer::timeout, this, &EmailSending::timer_Tick);
    // "Cancel" only hides the window; the send goes on.
    connect(buttonCancel, &QPushButton::clicked, this, &QWidget::hide);
    connect(buttonOk, &QPushButton::clicked, this, [this] {
        m_bRunning = false;
        hide();
    });
}

void EmailSending::SetBar(double value)
{
    m_fProgress = value;
    progressBar->setValue(int(value * kBarSteps / 100.0 + 0.5));
}

void EmailSending::Start()
{
    SetBar(0);
    progressBar->show();
    labelText->setText(QStringLiteral("Sending e-mail message...."));
    textError->clear();
    textError->hide();
    buttonOk->hide();
    buttonCancel->setEnabled(false);
    m_bRunning = true;
    show();
    timer->start();
}

void EmailSending::timer_Tick()
{
    const int state = g_mailSent.load();
    if (state == kMailStarted || state == kMailHandedOver) {
        double p = m_fProgress;
        if (p < 50)
            p += 2;
        else if (p < 75)
            p += 1;
        else if (p < 90)
            p += 0.2;
        else if (p < 100)
            p += 0.1;
        SetBar(std::min(p, 100.0));
        buttonCancel->setEnabled(m_fProgress >= 30);
        return;
    }
    if (state == kMailSent || state == kMailSentShown) {
        timer->stop();
        SetBar(100);
        QTimer::singleShot(500, this, [this] { progressBar->hide(); });
        buttonOk->show();
        labelText->setText(T(StringId::kEmailSent));
        m_bRunning = false;
        return;
    }
    if (state == kMailIdleOrFailed || state == kMailFailedShown) {
        timer->stop();
        progressBar->hide();
        labelText->setText(T(StringId::kEmailSendingError));
        const std::u16string error = EmailErrorDesc();
        textError->setPlainText(QString::fromStdU16String(error));
        textError->show();
        buttonOk->show();
        buttonCancel->setEnabled(true);
        m_bRunning = false;
    }
}

void EmailSending::closeEvent(QCloseEvent* event)
{
    // Not closed while the bar runs: only "Cancel" hides it then.
    if (m_bRunning)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void EmailSending::reject()
{
    hide();
}
