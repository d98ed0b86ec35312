#include "viewer/live_view.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Ring = device::LiveRing;

// A ring the test writes as the live loop would.
struct Feed {
    Ring ring;
    int64_t frames = 0;
    int32_t pos = 0;
    void Add(int count, int16_t leadI = 0, bool valid = true) {
        for (int i = 0; i < count; ++i) {
            Ring::Frame f{};
            f[0] = leadI;
            if (valid) f[Ring::kStatusWord] = Ring::kValidSample;
            ring.WriteFrame(pos, f);
            pos = Ring::Next(pos);
            ring.Publish(pos, ++frames);
        }
    }
};

struct View {
    Feed feed;
    LiveSignalView view;
    explicit View(int speed, int leads = 12, int group = 1, int width = 1000) {
        view.resize(width, 600);
        view.SetRing(&feed.ring);
        view.SetLayout(leads, group, speed, 10);
    }
};

TEST(LiveSignalView, TwentyFourFramesAt25MmPerSecondMoveFourOrFiveColumns) {
    View v(250);
    int total = 0;
    for (int tick = 0; tick < 10; ++tick) {
        v.feed.Add(24);
        const int moved = v.view.DrawTick();
        EXPECT_TRUE(moved == 4 || moved == 5) << tick << " " << moved;
        total += moved;
    }
    EXPECT_EQ(total, 240 / 5);
    EXPECT_EQ(v.view.SweepX(), LiveSignalView::kSweepStart + 48);
}

TEST(LiveSignalView, ColumnsAt10MmPerSecondAlternateThirteenAndTwelveFrames) {
    View v(100);
    const int steps[][2] = {{12, 0}, {1, 1}, {12, 1}, {13, 1}, {12, 1}};
    for (const auto& [frames, columns] : steps) {
        v.feed.Add(frames);
        EXPECT_EQ(v.view.DrawTick(), columns) << frames;
    }
}

TEST(LiveSignalView, EveryColumnKeepsItsMinimumAndMaximum) {
    View v(100, 1, 0);  // one row: lead I
    v.feed.Add(30);
    v.view.DrawTick();
    v.feed.Add(6);
    v.feed.Add(1, 2000);  // 1 mV in one frame of a 12.5-frame column
    v.feed.Add(6);
    ASSERT_GT(v.view.DrawTick(), 0);
    const int base = v.view.RowBaseline(0);
    const auto& pts = v.view.Points(0);
    const int top = std::min_element(pts.begin(), pts.end(), [](QPoint a, QPoint b) { return a.y() < b.y(); })->y();
    EXPECT_EQ(top, base - 40);  // 10 mm/mV at 40 px/cm
}

TEST(LiveSignalView, AMissingFrameDrawsNothingAndLeavesAGapMark) {
    View v(250);
    v.feed.Add(30);
    v.view.DrawTick();
    const int x = v.view.SweepX();
    v.feed.Add(10);
    v.feed.Add(1, 0, false);
    v.feed.Add(9);
    const int moved = v.view.DrawTick();
    EXPECT_EQ(moved, -4);
    EXPECT_EQ(v.view.SweepX(), x + 4);
    const int y = v.view.RowBaseline(0);
    for (int px = x - 3; px <= x - 1; ++px) EXPECT_EQ(v.view.Image().pixel(px, y), qRgb(0, 0, 0)) << px;
}

TEST(LiveSignalView, ABacklogOfTwoSecondsMovesTheSweepWithoutDrawing) {
    View v(250);
    v.feed.Add(20);
    v.view.DrawTick();
    const int x = v.view.SweepX();
    v.feed.Add(1000);
    EXPECT_EQ(v.view.DrawTick(), -200);
    EXPECT_EQ(v.view.SweepX(), x + 200);
    EXPECT_EQ(v.view.DrawnPosition(), v.feed.ring.Position());
}

TEST(LiveSignalView, BacklogsAreCaughtUpFiftyFramesPerTick) {
    View v(250);
    v.feed.Add(200);  // 400 ms behind
    EXPECT_EQ(v.view.DrawTick(), 10);  // 50 frames
    EXPECT_EQ(v.view.DrawnPosition(), 50 * 13);
}

TEST(LiveSignalView, TwoColumnsOfTwelveLeadsRestartAtHalfTheWidth) {
    View v(1000, 12, 0, 800);
    ASSERT_TRUE(v.view.TwoColumns());
    int restarts = 0, prev = v.view.SweepX();
    for (int tick = 0; tick < 40; ++tick) {
        v.feed.Add(24);
        v.view.DrawTick();
        EXPECT_LT(v.view.SweepX(), 400);
        if (v.view.SweepX() < prev) ++restarts;
        prev = v.view.SweepX();
    }
    EXPECT_GE(restarts, 1);
}

TEST(LiveSignalView, ARestartedRingIsFollowedWithoutDrawing) {
    View v(250);
    v.feed.Add(30);
    v.view.DrawTick();
    Feed fresh;  // a new transmission: the position went back
    v.view.SetRing(&fresh.ring);
    fresh.Add(5);
    EXPECT_EQ(v.view.DrawTick(), 0);
    EXPECT_EQ(v.view.DrawnPosition(), 5 * 13);
}

TEST(LiveSignalView, HeartRateTextShowsOnlyPlausibleRates) {
    const QString label = "  HR: ";
    EXPECT_EQ(LiveSignalView::HeartRateText(label, 72), "  HR: 72");
    EXPECT_EQ(LiveSignalView::HeartRateText(label, 0), "  HR: ");
    EXPECT_EQ(LiveSignalView::HeartRateText(label, 300), "  HR: ");
}

}  // namespace

#include "device/live_view_state.h"
#include "strings/string_table.h"
#include "viewer/connect_state_form.h"
#include "viewer/inop_form.h"

#include <QLabel>
#include <QPushButton>

namespace {

uint16_t Word(uint8_t electrodes, uint8_t status) { return dsp::LiveStatusWord(electrodes, status); }

TEST(InopForm, OnlyTheUnconnectedElectrodeIsLargeAndBlinks) {
    SelectStringTable(0);
    QWidget review;
    review.resize(1200, 900);
    InopForm inop(&review);
    EXPECT_EQ(inop.size(), QSize(369, 58));
    EXPECT_EQ(inop.Heading()->text(), "Unconnected lead(s):");
    inop.ShowInop(Word(0x08, 0));  // C3
    ASSERT_TRUE(inop.isVisible());
    EXPECT_EQ(inop.pos(), QPoint(2, 82));
    const QColor first = inop.ElectrodeLabel(5)->palette().color(QPalette::WindowText);
    EXPECT_TRUE(inop.ElectrodeLabel(5)->font().bold());
    EXPECT_EQ(inop.ElectrodeLabel(5)->text(), "C3");
    for (int i = 0; i < dsp::kElectrodes; ++i)
        if (i != 5) {
            EXPECT_FALSE(inop.ElectrodeLabel(i)->font().bold()) << i;
        }
    inop.ShowInop(Word(0x08, 0));
    EXPECT_NE(inop.ElectrodeLabel(5)->palette().color(QPalette::WindowText), first);  // blinks
}

TEST(InopForm, ClosedByTheUserItComesBackWhenAnElectrodeChanges) {
    QWidget review;
    InopForm inop(&review);
    inop.ShowInop(Word(0x40, 0));  // F
    ASSERT_TRUE(inop.isVisible());
    inop.CloseByUser();
    inop.ShowInop(Word(0x40, 0));
    EXPECT_FALSE(inop.isVisible());
    inop.ShowInop(Word(0x40, 0x40));  // R as well
    EXPECT_TRUE(inop.isVisible());
    EXPECT_TRUE(inop.ElectrodeLabel(0)->font().bold());  // "R"
}

TEST(ConnectStateForm, FollowsTheLinkAndOffersTryAgainAfterAFailure) {
    SelectStringTable(0);
    ConnectStateForm form;
    EXPECT_EQ(form.m_buttonTryAgain->text(), "Try Again");
    int tries = 0;
    form.onTryAgain = [&] { ++tries; };
    form.FollowState(device::link_state::kConnecting, true, device::kConnectSerial);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.m_text1->text(), "Connecting...");
    EXPECT_FALSE(form.m_buttonTryAgain->isEnabled());
    form.FollowState(device::link_state::kStreaming, true, device::kConnectSerial);
    EXPECT_FALSE(form.isVisible());
    form.FollowState(device::link_state::kOpenFailed, true, device::kConnectSerial);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.m_text1->text().startsWith("Open COM error."));
    ASSERT_TRUE(form.m_buttonTryAgain->isEnabled());
    form.m_buttonTryAgain->click();
    EXPECT_EQ(tries, 1);
    EXPECT_FALSE(form.m_buttonTryAgain->isEnabled());
    // "Ok" hides it for good, whatever the state does.
    form.m_buttonOk->click();
    form.FollowState(device::link_state::kClosedAfterNoAnswer, true, device::kConnectBluetooth);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.m_text1->text().startsWith("Connection error."));
}

}  // namespace

#include "core/globals.h"
#include "viewer/save_exam_progress.h"

#include <QProgressBar>

namespace {

TEST(SaveExamProgress, ShowsTheLengthTheBarAndTheBreak) {
    SelectStringTable(0);
    Feed feed;
    feed.Add(10);
    device::RecordingProgress progress;
    progress.StartProgress(feed.ring, device::kRecordAutomatic);
    SaveExamProgress window;
    window.StartProgress(device::kRecordAutomatic);
    EXPECT_EQ(window.size(), QSize(350, 41));
    feed.Add(2500);
    progress.SetSaveProgress(feed.ring);
    window.Show(progress, false);
    EXPECT_EQ(window.m_line1->text(), "Examination length: 5 s");
    EXPECT_EQ(window.m_bar->value(), 50);
    window.Show(progress, true);
    EXPECT_EQ(window.size(), QSize(562, 161));
    EXPECT_TRUE(window.m_line1->text().endsWith("Error: Saving has been break."));
    EXPECT_TRUE(window.m_line2->text().startsWith("Signal transmission problem."));
    EXPECT_FALSE(window.m_bar->isVisible());

    device::RecordingProgress manual;
    manual.StartProgress(feed.ring, device::kRecordManual);
    window.StartProgress(device::kRecordManual);
    EXPECT_EQ(window.size(), QSize(350, 31));
    feed.Add(500 * 65);
    manual.SetSaveProgress(feed.ring);
    window.Show(manual, false);
    EXPECT_EQ(window.m_line1->text(), "Examination length: 1 min 05 s                Max: 24 H");
    EXPECT_FALSE(window.m_bar->isVisible());
}

}  // namespace

namespace {

// Dark pixels (trace, text) in a rectangle of a rendered view on white paper.
int DarkPixels(const QImage& image, const QRect& wanted) {
    const QRect r = wanted & image.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

// The sweep's restart erases the left strip; every paint puts the row names
// and the calibration mark back over it.
TEST(LiveSignalView, RowNamesAndTheCalibrationMarkAreDrawnOverTheSweep) {
    View v(250, 12, 0);  // two columns of six rows
    QImage paper(v.view.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    v.view.SetBackground(paper);
    v.view.SetRowNames(LeadNames(12, 0));
    ASSERT_EQ(v.view.RowNames().size(), 12u);
    EXPECT_EQ(v.view.RowNames()[0], "I");
    v.feed.Add(24);
    v.view.DrawTick();
    const QImage shown = v.view.grab().toImage();
    const int base = v.view.RowBaseline(0);
    EXPECT_GT(DarkPixels(shown, QRect(5, base - 18, 20, 16)), 0) << "name of the first row";
    const int right = v.view.RowBaseline(6);
    EXPECT_GT(DarkPixels(shown, QRect(v.view.width() / 2 + 10, right - 18, 20, 16)), 0) << "first row of the right column";
    EXPECT_GT(DarkPixels(shown, QRect(0, 0, 23, v.view.height())), 10) << "calibration mark";
    v.view.SetRowNames({});
    const QImage bare = v.view.grab().toImage();
    EXPECT_EQ(DarkPixels(bare, QRect(5, base - 18, 20, 16)), 0);
}

}  // namespace
