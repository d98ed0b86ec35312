#pragma once
// The connection window of the live link: "Connecting..." with a progress
// bar while the link comes up, what went wrong when it failed, "Ok" (hide
// and stay hidden) and "Try Again" (start the transmission again). The texts
// per state are device::ConnectionStateTexts.

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class ConnectStateForm : public QWidget {
    Q_OBJECT
public:
    explicit ConnectStateForm(QWidget* parent = nullptr);

    // Texts and buttons for a link state; enables "Try Again" after a failure.
    void SetConTextFields(int linkState, int connectType);
    // The display timer's step: hidden while streaming or without a live
    // view; otherwise the state's texts, and shown when the state changed
    // and the user has not dismissed the window.
    void FollowState(int linkState, bool liveViewOn, int connectType);

    // "Try Again": the review window starts the transmission again.
    std::function<void()> onTryAgain;
    int m_nPrevConnState = 0;  // the state last shown; -1: dismissed by the user

    QLabel* m_text1;
    QLabel* m_text2;
    QProgressBar* m_progress;
    QPushButton* m_buttonOk;
    QPushButton* m_buttonTryAgain;

protected:
    void closeEvent(QCloseEvent* event) override;
};
