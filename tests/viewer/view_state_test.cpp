#include "viewer/view_state.h"

#include <QLocale>
#include <gtest/gtest.h>

TEST(ViewStateTest, RowGeometryOfEveryLayout)
{
    struct Case {
        int leads, group, height, spacing, first;
        bool two;
    };
    const Case cases[] = {
        {12, 1, 600, 42, 91, false},  // one column of twelve: (600-85-5)/12, 70 + 21
        {12, 0, 600, 85, 112, true},  // two columns of six
        {6, 0, 600, 85, 112, false},
        {3, 2, 600, 170, 155, false},
        {1, 5, 600, 510, 325, false},
        {0, 0, 600, 100, 100, false}, // nothing loaded
    };
    for (const Case& c : cases) {
        const RowGeometry g = ComputeRowGeometry(c.leads, c.group, c.height, 85);
        EXPECT_EQ(g.nYDiff, c.spacing) << c.leads << "/" << c.group;
        EXPECT_EQ(g.nYStartPos, c.first) << c.leads << "/" << c.group;
        EXPECT_EQ(g.bTwoColumns, c.two);
    }
    // Leads 7-12 of two columns share the rows of leads 1-6.
    const RowGeometry two = ComputeRowGeometry(12, 0, 600, 85);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(two.pYSigBase[std::size_t(i + 6)], two.pYSigBase[std::size_t(i)]);
    EXPECT_EQ(ComputeRowGeometry(12, 1, 600, 85).pYSigBase[11], 91 + 11 * 42);
}

TEST(ViewStateTest, NavigationTable)
{
    const int L = 30000, S = 9500;
    EXPECT_EQ(NavEnd(0, L, S), 25250);
    EXPECT_EQ(NavNext(24500, L, S), 24500); // 25500 would pass 25250
    EXPECT_EQ(NavNext(24000, L, S), 25000);
    EXPECT_EQ(NavNextPage(10000, L, S), 19500);
    EXPECT_EQ(NavNextPage(20000, L, S), 24750); // a whole page would pass, half a page does not
    EXPECT_EQ(NavNextPage(24750, L, S), 24750);
    EXPECT_EQ(NavPrev(300), 0);
    EXPECT_EQ(NavPrev(5000), 4000);
    EXPECT_EQ(NavPrevPage(5000, S), 0);
    EXPECT_EQ(NavPrevPage(20000, S), 10500);
    EXPECT_EQ(NavBegin(), 0);
    // An examination shorter than a screen: End, Next and next page do nothing.
    for (auto f : {NavEnd, NavNext, NavNextPage})
        EXPECT_EQ(f(0, 8000, S), 0);
}

TEST(ViewStateTest, ScreenLengthsAndShortExaminations)
{
    EXPECT_EQ(ViewScreenLenMS(1920, 250), (1720 / 4) * 10000 / 250);
    EXPECT_EQ(NavScreenLenMS(1920, 250, false), 475 * 40);
    EXPECT_EQ(NavScreenLenMS(1920, 250, true), 237 * 40);
    EXPECT_EQ(NavScreenLenMS(1920, 25, false), 190000);
    // Shorter than one screen: from 0, a long recording half a screen back.
    EXPECT_EQ(PositionAfterScaleChange(4000, 8000, 10000, false), 0);
    EXPECT_EQ(PositionAfterScaleChange(7000, 8000, 10000, true), 2000);
    EXPECT_EQ(PositionAfterScaleChange(3000, 8000, 10000, true), 0);
    EXPECT_EQ(PositionAfterScaleChange(3000, 80000, 10000, true), 3000);
}

TEST(ViewStateTest, CaliperValuesAndHeads)
{
    QLocale::setDefault(QLocale::c());
    const ArrowDrawing up = ComputeArrow(300, 400, 300, 360, 10, 250);
    EXPECT_TRUE(up.bAmplitude);
    EXPECT_EQ(up.text, "1.00 mV");
    EXPECT_EQ(ComputeArrow(300, 360, 300, 400, 10, 250).text, "1.00 mV");
    EXPECT_EQ(ComputeArrow(300, 360, 300, 400, 20, 250).text, "0.50 mV");

    const ArrowDrawing right = ComputeArrow(200, 300, 300, 300, 10, 250);
    EXPECT_FALSE(right.bAmplitude);
    EXPECT_EQ(right.text, "1000.0 ms");
    EXPECT_EQ(right.textPos, QPoint(270, 320));
    EXPECT_EQ(ComputeArrow(300, 300, 200, 300, 10, 250).text, "1000.0 ms");
    EXPECT_EQ(ComputeArrow(200, 300, 300, 300, 10, 500).text, "500.0 ms");

    // Heads point inwards (towards the other end) on a long drag, outwards on a short one.
    ASSERT_EQ(right.lines.size(), 7u);
    EXPECT_LT(right.lines[3].b.x(), 300); // head at the end goes back along the shaft
    const ArrowDrawing shortDrag = ComputeArrow(200, 300, 215, 300, 10, 250);
    EXPECT_TRUE(shortDrag.bShort);
    EXPECT_GT(shortDrag.lines[4].b.x(), 215);
    EXPECT_LT(shortDrag.lines[3].b.x(), 200);

    // The system's decimal separator.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    EXPECT_EQ(ComputeArrow(300, 400, 300, 360, 10, 250).text, "1,00 mV");
    EXPECT_EQ(ComputeArrow(200, 300, 300, 300, 10, 250).text, "1000,0 ms");
    QLocale::setDefault(QLocale::c());
}

TEST(ViewStateTest, GroupListsAndRowNames)
{
    EXPECT_EQ(LeadGroupList(1).size(), 12u);
    EXPECT_EQ(LeadGroupList(3)[1], "aVR-aVL-aVF");
    EXPECT_EQ(LeadGroupList(6).size(), 2u);
    EXPECT_EQ(LeadNames(3, 3), (std::vector<QString>{"V4", "V5", "V6"}));
    EXPECT_EQ(LeadNames(1, 3), (std::vector<QString>{"aVR"}));
    EXPECT_EQ(LeadNames(12, 1).size(), 12u);
    EXPECT_EQ(LeadNumberIndex(6), 2);
    EXPECT_EQ(LeadNumberIndex(7), -1);
}
