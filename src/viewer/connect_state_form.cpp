#include "viewer/connect_state_form.h"

#include "device/live_view_state.h"
#include "viewer/live_text.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ConnectStateForm::ConnectStateForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    auto* column = new QVBoxLayout(this);
    m_text1 = new QLabel(this);
    m_text1->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);  // busy while connecting
    m_text2 = new QLabel(this);
    m_text2->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    m_buttonOk = new QPushButton(this);
    m_buttonTryAgain = new QPushButton(this);
    buttons->addStretch();
    buttons->addWidget(m_buttonOk);
    buttons->addWidget(m_buttonTryAgain);
    column->addWidget(m_text1);
    column->addWidget(m_progress);
    column->addWidget(m_text2);
    column->addLayout(buttons);
    connect(m_buttonOk, &QPushButton::clicked, this, [this] {
        hide();
        m_nPrevConnState = -1;
    });
    connect(m_buttonTryAgain, &QPushButton::clicked, this, [this] {
        m_buttonTryAgain->setEnabled(false);
        if (onTryAgain) onTryAgain();
    });
    SetConTextFields(device::link_state::kConnecting, device::kConnectSerial);
}

void ConnectStateForm::SetConTextFields(int linkState, int connectType) {
    setWindowTitle(LiveText(StringId::kConnecting));
    m_buttonOk->setText(LiveText(StringId::kOk));
    m_buttonTryAgain->setText(LiveText(StringId::kTryAgainButton));
    const device::ConnectionTexts t = device::ConnectionStateTexts(linkState, connectType);
    m_text1->setText(LiveText(t.message));
    m_text2->setText(t.detail ? LiveText(t.detail) : QString());
    m_text2->setVisible(t.detail != 0);
    m_progress->setVisible(t.progress);
    m_buttonTryAgain->setEnabled(t.tryAgain);
}

void ConnectStateForm::FollowState(int linkState, bool liveViewOn, int connectType) {
    if (!liveViewOn || linkState == device::link_state::kStreaming) {
        if (isVisible()) hide();
        return;
    }
    SetConTextFields(linkState, connectType);
    if (linkState != m_nPrevConnState && m_nPrevConnState != -1) {
        show();
        m_nPrevConnState = linkState;
    }
}

void ConnectStateForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}
