#pragma once
// The review window's online mode: the live link's session and ring, the
// live sweep laid over the trace area, the connection, lead-off and
// recording-progress windows, and the 48 ms display timer that drives them
// all. ReviewWindow keeps one and hands it its Start button, F1-F3 and closing.

#include "device/live_recording.h"
#include "device/live_ring.h"
#include "device/online_com.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class ReviewWindow;
class ConnectStateForm;
class InopForm;
class LiveSignalView;
class SaveExamProgress;

class OnlineView : public QObject {
    Q_OBJECT
public:
    explicit OnlineView(ReviewWindow& form);
    ~OnlineView() override;

    // The window steps of StartCommunication: the sweep, the Start button
    // as a disabled "Close", the draw timer, then the acquisition thread
    // unless a transmission runs.
    void Start(bool bShowSignal);
    // Ends the live view: the receive loop stops, the windows hide, the timer stops.
    void CloseOnlineView();
    // The Start button (and F3) in online mode.
    void StartButton();
    // Leads, group, speed or amplitude changed: the sweep starts again.
    void LayoutChanged();
    void Place();
    bool Running() const { return m_timerDraw.isActive(); }
    // A recording runs with the link streaming: the window must not close.
    bool RecordingRuns() const;

    // The transport the acquisition thread opens; by default the serial
    // port chosen in the communication settings.
    void SetOpener(device::LiveTransportOpener opener) { m_opener = std::move(opener); }

    LiveSignalView* View() const { return m_view; }
    ConnectStateForm* ConnectForm() const { return m_connectForm; }
    InopForm* Inop() const { return m_inop; }
    SaveExamProgress* Progress() const { return m_progress; }
    device::LiveSession& Session() { return *m_session; }
    device::LiveRing& Ring() { return *m_ring; }

    // The display timer's body (public for the tests).
    void Tick();

private:
    void HalfSecondStep();
    void FollowButton(int state);
    void StartRecording();
    void FinishRecording(bool hideProgress);
    void ReviewNewExam();
    void SetStartButton(int role, const QString& image, const QString& tip, bool enabled);

    ReviewWindow& m_form;
    std::unique_ptr<device::LiveRing> m_ring;
    std::unique_ptr<device::LiveSession> m_session;
    std::unique_ptr<device::LiveRecording> m_recording;
    device::LiveTransportOpener m_opener;
    LiveSignalView* m_view;
    ConnectStateForm* m_connectForm;
    InopForm* m_inop;
    SaveExamProgress* m_progress;
    QTimer m_timerDraw;
    QElapsedTimer m_halfSecond;
    int m_nPrevHR = -1;
    bool m_bInopShown = false;
    ExamData m_newExam;
};
