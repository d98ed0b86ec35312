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
