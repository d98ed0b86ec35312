#pragma once
// The recording's progress window: the recorded length (and "Max: 24 H" in
// manual mode), a progress bar towards the 10 s of an automatic recording,
// and the break message when the transmission lost samples. It shows what
// device::RecordingProgress counted; the review window's display timer
// calls Show every half second.

#include "device/live_recording.h"

#include <QWidget>

class QLabel;
class QProgressBar;

class SaveExamProgress : public QWidget {
    Q_OBJECT
public:
    explicit SaveExamProgress(QWidget* parent = nullptr);

    // Laid out for the mode of a recording that starts.
    void StartProgress(int mode);
    // The recorded length; broken: the transmission lost more than 4 samples.
    void Show(const device::RecordingProgress& progress, bool broken);
    int StopSaving() { return 1; }

    QLabel* m_line1;
    QLabel* m_line2;
    QProgressBar* m_bar;

private:
    int m_nPrevProgressValue = -1;
};
