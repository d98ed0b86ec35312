// The review window's online mode on the offscreen platform, with the live
// simulator on a memory link: the Start button's roles, an automatic
// recording that becomes an examination and opens for review, and a pulled
// cable that turns the button into "Close".
#include "core/globals.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "device/live_recording.h"
#include "device/live_view_state.h"
#include "live_recorder.h"
#include "live_source.h"
#include "support/temp_dir.h"
#include "viewer/connect_state_form.h"
#include "viewer/review_window.h"
#include "viewer/inop_form.h"
#include "viewer/live_view.h"
#include "viewer/online_view.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

bool Until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// A store, the review window and the simulator behind a memory link.
struct OnlineFixture {
    TempDir dir;
    CPatientDataBase patients;
    CExamDataBase exams;
    ReviewWindow window;
    std::atomic<bool> stop{false};
    std::thread recorder;

    explicit OnlineFixture(recsim::LiveSimOptions options) {
        g_nAppExit = 0;
        g_nGetExamState = 0;
        g_nSaveEcg = 0;
        g_nBreakSave = 0;
        patients.OpenPatientFile(dir.path());
        exams.OpenExamDBFile(dir.path());
        window.m_pCurrPatientData.nPatientID = 4;
        window.resize(1280, 800);
        window.SetReviewMode(0);
        window.SetTopPanel(1);
        auto [program, simulator] = device::MakeMemoryLink();
        auto programEnd = std::make_shared<std::unique_ptr<device::Transport>>(std::move(program));
        window.onlineView()->SetOpener([programEnd] { return std::move(*programEnd); });
        recorder = std::thread([this, options, link = std::shared_ptr<device::Transport>(std::move(simulator))] {
            recsim::LiveRecorderSim sim(std::make_unique<recsim::SyntheticEcg>(72), options);
            sim.Serve(*link, stop);
        });
        window.show();
        window.StartCommunication(-1, 1, &patients, &exams);
    }
    ~OnlineFixture() {
        window.CloseOnlineView();
        stop = true;
        recorder.join();
    }
};

TEST(OnlineMode, AutomaticRecordingBecomesTheNewExaminationAndOpensForReview) {
    recsim::LiveSimOptions options;
    options.packetsPerSecond = 2500;  // 10 s of signal in 2 s
    OnlineFixture f(options);
    ReviewWindow& w = f.window;
    EXPECT_EQ(w.m_nButtonStart, 7) << "a disabled Close while connecting";
    ASSERT_TRUE(Until([&] { return w.m_nButtonStart == device::kButtonStart; }, 10000));
    EXPECT_TRUE(w.onlineView()->View()->isVisible());
    EXPECT_TRUE(w.labelHR->isVisible());
    EXPECT_FALSE(w.onlineView()->ConnectForm()->isVisible());
    ASSERT_TRUE(Until([&] { return w.onlineView()->View()->SweepX() > LiveSignalView::kSweepStart; }, 5000));

    w.comboRecordType->setCurrentIndex(0);
    w.buttonStart_Click();
    EXPECT_EQ(w.m_nButtonStart, 3);
    EXPECT_FALSE(w.buttonDataBase->isEnabled());
    ASSERT_TRUE(Until([&] { return g_nSaveEcg.load() == device::save_state::kSaved; }, 15000));
    EXPECT_EQ(w.m_nButtonStart, 5);
    EXPECT_TRUE(w.buttonDataBase->isEnabled());
    ASSERT_EQ(f.exams.GetSize(), 1);
    const ExamData stored = f.exams.At(0);
    EXPECT_EQ(stored.nPatientID, 4);
    EXPECT_EQ(stored.nExamLength, 10000);
    EXPECT_EQ(g_nCurrExamID, stored.nExamID);

    // Start again: the live view ends and the new examination is reviewed.
    w.buttonStart_Click();
    EXPECT_EQ(w.ReviewMode(), 1);
    EXPECT_EQ(g_nShowOnline.load(), 0);
    EXPECT_FALSE(w.onlineView()->View()->isVisible());
    EXPECT_EQ(w.ExamLength(), 10000);
    EXPECT_EQ(w.m_nButtonStart, 1);
}

TEST(OnlineMode, ElectrodeOffShowsTheLeadOffWindowAndAPulledCableTurnsStartIntoClose) {
    recsim::LiveSimOptions options;
    options.electrodesOff = 0x08;
    options.pullCableAfter = 2000;
    OnlineFixture f(options);
    ReviewWindow& w = f.window;
    ASSERT_TRUE(Until([&] { return w.m_nButtonStart == device::kButtonStart; }, 10000));
    ASSERT_TRUE(Until([&] { return w.onlineView()->Inop()->isVisible(); }, 3000));
    ASSERT_TRUE(Until([&] { return w.m_nButtonStart == device::kButtonClose; }, 8000));
    EXPECT_TRUE(w.buttonStart->isEnabled());
    EXPECT_TRUE(w.onlineView()->ConnectForm()->isVisible());
    // Close leaves the window.
    w.buttonStart_Click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(g_nShowOnline.load(), 0);
}

}  // namespace
