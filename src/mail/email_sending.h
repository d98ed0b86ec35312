#pragma once
// The progress window of an SMTP send. It follows the shared send state with
// its own timer (1500 ms) and shows the result and the error text.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class EmailSending : public QDialog {
    Q_OBJECT
public:
    explicit EmailSending(QWidget* parent = nullptr);

    // Resets the bar and shows the window (not modal).
    void Start();
    // The timer's step.
    void timer_Tick();
    // The bar's position, 0 to 100.
    double Progress() const { return m_fProgress; }
    bool Running() const { return m_bRunning; }

    QLabel* labelText = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonOk = nullptr;
    QPlainTextEdit* textError = nullptr;
    QTimer* timer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void SetBar(double value);
    double m_fProgress = 0;
    bool m_bRunning = false;
};
