#pragma once
// The download progress window ("Ordal", always on top) and the download
// threads it starts. It owns the program's one download link.

#include "device/download_loop.h"
#include "device/ecg_receiver.h"

#include <QMutex>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

class CGetExamProgress : public QWidget {
    Q_OBJECT
public:
    CGetExamProgress(const std::filesystem::path& receivedFolder, QWidget* parent = nullptr);
    ~CGetExamProgress() override;

    // Called by the communication thread: chooses the port when none is
    // chosen and starts one download thread; 1 when it started.
    int StartProgressTimer();
    void SetTimings(const DownloadLoopTimings& timings) { m_timings = timings; }
    // Tests and the demo point the link at another opener.
    EcgReceiver& receiver() { return *m_ecgRec; }

    // Transfers that failed after the recorder had begun sending, and port
    // errors, so far; the list window shows the latest.
    int failedTransfers() const { return m_failedTransfers.load(); }
    int portErrors() const { return m_portErrors.load(); }
    QString lastPortError() const;

    QProgressBar* m_progressBar = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QPushButton* m_btnOk = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnTimer();
    void WaitForDownloadThread();

    std::unique_ptr<EcgReceiver> m_ecgRec;
    QThread* m_currGetExamThread = nullptr;  // touched by the communication thread only
    DownloadLoopTimings m_timings;
    QTimer m_timer;
    std::atomic<int> m_failedTransfers{0};
    std::atomic<int> m_portErrors{0};
    int m_highestState = 0;  // download thread only
    mutable QMutex m_errorMutex;
    QString m_lastPortError;  // guarded by m_errorMutex
};
