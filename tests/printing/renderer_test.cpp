// The trace renderer in screen mode fills the review window's point buffers;
// these show its column rules without rendering anything.

#include "print_fixture.h"

#include "printing/print_manager.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// What a review window would show: its rows, a compared examination's rows,
// its position; handed to the composer as the window does.
sig_lead_group shown;
sig_lead_group compared;
int32_t viewPos = 0;

struct Buffers {
    std::vector<std::unique_ptr<ScreenPointBuffer>> owned;
    ScreenPointBuffers ptrs{};
    Buffers()
    {
        for (int i = 0; i < kScreenBuffers; ++i) {
            owned.push_back(std::make_unique<ScreenPointBuffer>());
            owned.back()->fill(QPointF(-1, -1));
            ptrs[std::size_t(i)] = owned.back().get();
        }
    }
    const ScreenPointBuffer& operator[](int i) const { return *owned[std::size_t(i)]; }
};

int Used(const ScreenPointBuffer& b) { return ScreenPointsUsed(b); }

void Draw(CPrintManager& pm, SyntheticExam& ex, Buffers& buf, int speed, double widthCm, int twoColumns = 0,
          int comparison = 0, const ExamData* second = nullptr)
{
    ScreenPaintEvent e;
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter painter(&img);
    e.Graphics = &painter;
    pm.SetView(&shown, &compared, viewPos);
    pm.DrawSignal(nullptr, &e, nullptr, widthCm, 0, 600, 100, speed, 10, 0, twoColumns, nullptr, &ex.record, &ex.exam,
                  second, comparison, 0, &buf.ptrs);
}

} // namespace

TEST(TraceRenderer, FlatSignalIsOneContinuousLine)
{
    SyntheticExam ex(10);
    viewPos = 0;
    shown.nLeads = 3;
    SetEcgLeadData(0, &shown, &ex.leads);
    CPrintManager pm;
    Buffers buf;
    Draw(pm, ex, buf, 250, 10);
    const ScreenPointBuffer& b = buf[0];
    // Baseline of the first of three rows of 200 px starting at 100.
    const int used = Used(b);
    EXPECT_GT(used, 300);
    for (int i = 0; i < used; ++i)
        ASSERT_DOUBLE_EQ(b[std::size_t(i)].y(), 200.0) << i;
    // First column two points, then three per column: the connector's start
    // one pixel back, then top and bottom.
    EXPECT_DOUBLE_EQ(b[0].x(), 31.0);
    EXPECT_DOUBLE_EQ(b[1].x(), 31.0);
    EXPECT_DOUBLE_EQ(b[2].x(), 31.0);
    EXPECT_DOUBLE_EQ(b[3].x(), 32.0);
    EXPECT_DOUBLE_EQ(b[4].x(), 32.0);
    EXPECT_DOUBLE_EQ(b[5].x(), 32.0);
    // Leads beyond the group are left undefined only as the (0, -100) marker.
    EXPECT_EQ(buf[3][0], QPointF(0, -100));
    EXPECT_EQ(buf[3][kScreenPoints - 1], QPointF(0, -100));
}

TEST(TraceRenderer, SlowPaperStartsWithAPlainVertical)
{
    SyntheticExam ex(30, [](int, int i) { return (i / 7) % 2 ? 500 : -500; });
    viewPos = 0;
    shown.nLeads = 1;
    SetEcgLeadData(0, &shown, &ex.leads);
    CPrintManager pm;
    for (int speed : {25, 50}) {
        Buffers buf;
        Draw(pm, ex, buf, speed, 10);
        const ScreenPointBuffer& b = buf[0];
        // Three points per column (midpoint, bottom, top), all on the column's x:
        // no connector reaches back from the trace's first column.
        const int used = Used(b);
        EXPECT_EQ(used % 3, 0) << speed;
        EXPECT_DOUBLE_EQ(b[0].x(), b[1].x());
        EXPECT_DOUBLE_EQ(b[0].x(), b[2].x());
        EXPECT_DOUBLE_EQ(b[0].x(), 31.0); // left edge + 30, then one step
    }
}

TEST(TraceRenderer, TooManyPointsAreCutAndTheBufferStaysDefined)
{
    // A signal that changes sides every sample needs three points per pixel.
    SyntheticExam ex(60, [](int, int i) { return i % 2 ? 800 : -800; });
    viewPos = 0;
    shown.nLeads = 1;
    SetEcgLeadData(0, &shown, &ex.leads);
    CPrintManager pm;
    Buffers buf;
    Draw(pm, ex, buf, 250, kScreenPoints / 3 / 40.0 + 10); // 400 px wider than the buffer holds
    const ScreenPointBuffer& b = buf[0];
    const int used = Used(b);
    EXPECT_GE(used, kScreenPoints - 6);
    EXPECT_LE(used, kScreenPoints);
    EXPECT_EQ(b[kScreenPoints - 1], b[std::size_t(used - 1)]);
}

TEST(TraceRenderer, SparseSamplesLeaveNoGaps)
{
    SyntheticExam ex(10, [](int, int i) { return i * 10; });
    ex.exam.nSamplingRate = 100; // q = 0.25 at 100 mm/s on screen
    ex.exam.nSamples = 1000;
    viewPos = 0;
    shown.nLeads = 1;
    SetEcgLeadData(0, &shown, &ex.leads);
    CPrintManager pm;
    Buffers buf;
    Draw(pm, ex, buf, 1000, 10);
    const ScreenPointBuffer& b = buf[0];
    const int used = Used(b);
    ASSERT_GT(used, 100);
    // Every pixel column from the first to the last appears.
    double lastX = b[0].x();
    for (int i = 1; i < used; ++i) {
        EXPECT_LE(b[std::size_t(i)].x() - lastX, 1.0) << i;
        lastX = std::max(lastX, b[std::size_t(i)].x());
    }
}

TEST(TraceRenderer, TwoColumnsOnlyForTwelveLeadsAndComparisonFillsTheSecondHalf)
{
    SyntheticExam ex(10, [](int slot, int i) { return slot * 10 + i % 3; });
    viewPos = 0;
    CPrintManager pm;
    {
        shown.nLeads = 12;
        SetEcgLeadData(0, &shown, &ex.leads);
        Buffers buf;
        Draw(pm, ex, buf, 250, 25, 1);
        // Lead 6 (V1) sits in the right column on the first row, beside lead 0.
        EXPECT_NEAR(buf[6][0].y(), buf[0][0].y(), 10.0);
        EXPECT_DOUBLE_EQ(buf[6][0].x() - buf[0][0].x(), 25 * 40 / 2 + 1);
    }
    {
        shown.nLeads = 6;
        SetEcgLeadData(0, &shown, &ex.leads);
        Buffers buf;
        Draw(pm, ex, buf, 250, 25, 1);
        EXPECT_DOUBLE_EQ(buf[5][0].x(), buf[0][0].x()); // one column
        EXPECT_GT(buf[5][0].y(), buf[4][0].y());
    }
    {
        shown.nLeads = 3;
        SetEcgLeadData(0, &shown, &ex.leads);
        compared.nLeads = 3;
        SetEcgLeadData(0, &compared, &ex.leads);
        Buffers buf;
        Draw(pm, ex, buf, 250, 25, 0, 1, &ex.exam);
        // Compared traces fill buffers 3..5 on the same rows, the first
        // examination's traces sit 20 px higher.
        EXPECT_NE(buf[3][0], QPointF(0, -100));
        EXPECT_NEAR(buf[3][0].y() - buf[0][0].y(), 20.0, 1.0);
        EXPECT_EQ(buf[6][0], QPointF(0, -100));
    }
}

TEST(TraceRenderer, RepresentativeBeatsComeInDisplayOrder)
{
    const reference_beats beats;
    const char* names[12] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int i = 0; i < 12; ++i) {
        sig_single_lead* l = CPrintManager::SetAnaLead(&beats.group, i);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(LeadNameFromCode(l->nLeadID), names[i]);
    }
    EXPECT_EQ(CPrintManager::SetAnaLead(&beats.group, 12), nullptr);
    EXPECT_EQ(CPrintManager::SetAnaLead(&beats.group, -1), nullptr);
}

TEST(TraceRenderer, PacemakerSpikesOnlyInsideTheirColumnsWindow)
{
    SyntheticExam ex(20);
    ex.record.globalMeas.spikeList = {{0, 0, 0, 0, 0, 0}, {1000, 0, 0, 0, 0, 0}, {4000, 0, 0, 0, 0, 0},
                                      {6000, 0, 0, 0, 0, 0}};
    ex.record.globalMeas.nSpikes = 4;
    viewPos = 0;
    shown.nLeads = 12;
    SetEcgLeadData(0, &shown, &ex.leads);
    QImage img(1100, 700, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter painter(&img);
        ScreenPaintEvent e{&painter};
        CPrintManager pm;
        // Two columns of 12.5 cm: each column shows 5 s.
        pm.SetView(&shown, &compared, viewPos);
        pm.DrawSignal(nullptr, &e, nullptr, 25, 0, 600, 20, 250, 10, 0, 1, nullptr, &ex.record, &ex.exam, nullptr, 0, 0,
                      nullptr);
    }
    std::vector<int> columns;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == QColor(220, 20, 60).rgb()) {
                if (columns.empty() || columns.back() < x - 3)
                    columns.push_back(x);
                break;
            }
    // 1 s and 4 s in the left column (30 + 100 and 30 + 400 px) and the same
    // in the right one (531 + ...); 0 s is not later than the start and 6 s
    // lies beyond each column's window.
    ASSERT_EQ(columns.size(), 4u) << ::testing::PrintToString(columns);
    EXPECT_NEAR(columns[0], 130, 2);
    EXPECT_NEAR(columns[1], 430, 2);
    EXPECT_NEAR(columns[2], 631, 2);
    EXPECT_NEAR(columns[3], 931, 2);
}
