// The review window's traces: they reach the right edge of the paper in
// every layout, speed and common screen size, and are drawn smooth unless the
// reader switches that off.

#include "viewer_fixture.h"

#include "strings/string_table.h"
#include "support/settings_sandbox.h"
#include "viewer/review_window.h"

#include <QAction>
#include <QComboBox>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

double RightEnd(const ScreenPointBuffer& b)
{
    double x = 0;
    for (const QPointF& p : b)
        x = std::max(x, p.x());
    return x;
}

} // namespace

TEST(ReviewTraceFill, TracesReachTheRightEdgeOfThePaper)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    TestStore store;
    std::vector<Pulse> beats;
    for (int t = 500; t < 60000; t += 800)
        beats.push_back({t, 80, 1.0});
    const ExamData exam = store.AddExam(60000, beats);
    struct Layout {
        int countIndex, group;
        const char* name;
    } layouts[] = {{3, 0, "12 in two columns"}, {3, 1, "12 in one column"}, {2, 0, "6"}, {1, 0, "3"}, {0, 0, "1"}};
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        auto w = MakeReviewWindow(size.width(), size.height());
        w->SetReviewMode(1);
        w->SetFormStrings();
        ASSERT_EQ(w->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
        for (const Layout& l : layouts) {
            w->SetLeadNumberData(l.countIndex);
            if (l.group != 0)
                w->SetLeadNameData(l.group);
            for (int speedIndex = 0; speedIndex < w->comboTimeScale->count(); ++speedIndex) {
                w->comboTimeScale->setCurrentIndex(speedIndex);
                w->buttonBegin_Click();
                if (w->m_nScreenLenMS >= exam.nExamLength - 1000)
                    continue; // the examination ends before the paper does
                w->grab();
                const int W = w->m_nCurrXSize;
                const bool two = w->TwoColumns();
                for (int i = 0; i < w->LeadCount(); ++i) {
                    const bool rightColumn = !two || i >= w->LeadCount() / 2;
                    const double edge = rightColumn ? W : W / 2.0;
                    EXPECT_GE(RightEnd(*w->m_signalPointPtrs[std::size_t(i)]), edge - 30)
                        << size.width() << "x" << size.height() << ", " << l.name << ", " << w->m_nCurrSpeed / 10.0
                        << " mm/s, row " << i;
                }
            }
        }
    }
}

TEST(ReviewTraceFill, SmoothTracesAreASettingAndBlendTheEdges)
{
    SettingsSandbox settings;
    SelectStringTable(kLangEnglish);
    TestStore store;
    const ExamData exam = store.AddExam(10000, {{1000, 2000, 1.0}, {3000, 1000, -0.7}});
    auto w = MakeReviewWindow();
    w->SetReviewMode(1);
    w->SetFormStrings();
    ASSERT_EQ(w->OpenExamFile(exam, 1, nullptr, &store.patients, &store.exams), 1);
    w->SetLeadNumberData(0); // one lead: lead I, large
    QAction* smooth = w->findChild<QAction*>(QStringLiteral("actSmoothTraces"));
    ASSERT_NE(smooth, nullptr);
    EXPECT_TRUE(smooth->isChecked()); // on by default
    const QImage smoothImg = w->grab().toImage();
    smooth->trigger();
    EXPECT_FALSE(smooth->isChecked());
    const QImage jaggedImg = w->grab().toImage();
    // Smoothed, the steps' edges get part-covered pixels, between the black
    // core and the paper, where the jagged trace has paper or black.
    int blended = 0, black = 0;
    for (int x = 30; x < 600; ++x)
        for (int y = 85; y < 700; ++y) {
            const QRgb a = smoothImg.pixel(x, y), b = jaggedImg.pixel(x, y);
            if (a != b && qGray(a) > 70 && qGray(a) < 170)
                ++blended;
            if (IsTracePixel(b))
                ++black;
        }
    EXPECT_GT(black, 500);
    EXPECT_GT(blended, black / 10); // none when both draw alike
    // Kept for the next window.
    auto again = MakeReviewWindow();
    EXPECT_FALSE(again->findChild<QAction*>(QStringLiteral("actSmoothTraces"))->isChecked());
}
