// The global values and lead configurations every output shows.

#include "formats/global_values.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

measurement_field Lead(std::initializer_list<std::pair<int, int>> values)
{
    measurement_field f(0);
    for (int16_t& v : f.values)
        v = 0;
    for (const auto& [index, value] : values)
        f.values[index] = int16_t(value);
    return f;
}

} // namespace

TEST(QrsConfiguration, WavesInOrderWithTheirSize)
{
    struct Case {
        measurement_field lead;
        const char* config;
    } cases[] = {
        {Lead({{4, 20}, {9, -150}, {5, 40}, {10, 1200}, {6, 30}, {11, -300}}), "qRs"},
        {Lead({{5, 30}, {10, 250}, {6, 50}, {11, -1100}}), "rS"},
        {Lead({{5, 30}, {10, 300}, {6, 40}, {11, -700}, {7, 30}, {12, 900}}), "rSR'"},
        {Lead({{4, 90}, {9, -800}}), "QS"},
        {Lead({{6, 80}, {11, -300}}), "qs"},
        {Lead({{4, 30}, {9, -600}, {5, 40}, {10, 1500}}), "QR"},
        {Lead({{4, 19999}, {9, 19999}, {5, 19999}, {10, 19999}, {6, 19999}, {11, 19999}}), "\xE2\x80\x94"},
        {Lead({}), "\xE2\x80\x94"}, // a flat lead: no wave at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(QrsConfiguration(c.lead), c.config);
}

TEST(GlobalValues, RateQTrAndValuesNotMeasured)
{
    ecg_scp_data rec;
    EXPECT_EQ(ReadGlobalValues(rec).heartRate, -1);
    EXPECT_FALSE(ReadGlobalValues(rec).any);
    qrsMeasurement q;
    q.nPOn = 100, q.nPOff = 210, q.nQRSOn = 260, q.nQRSOff = 350, q.nTOff = 680;
    q.nPR = 160, q.nQT = 420;
    rec.globalMeas.qrsList = {q};
    rec.globalMeas.nQrsTypes = 1;
    rec.globalMeas.nRR = 845;
    rec.globalMeas.nQTc = 457;
    GlobalValues g = ReadGlobalValues(rec);
    EXPECT_EQ(g.heartRate, 71); // 60000 / 845, as the window has always shown it
    EXPECT_EQ(g.pDur, 110);
    EXPECT_EQ(g.pr, 160);
    EXPECT_EQ(g.qrsDur, 90);
    EXPECT_EQ(g.qt, 420);
    EXPECT_EQ(g.qtc, 457);
    EXPECT_EQ(g.qtr, QTrFromQtAndRR(420, 845));
    EXPECT_EQ(QTrFromQtAndRR(420, 845), 117); // 390 ms * sqrt(0.845 s) = 358.5 ms predicted

    // As the engine writes a missing P wave and T end: zero length.
    rec.globalMeas.qrsList[0].nPOn = rec.globalMeas.qrsList[0].nPOff = 260;
    rec.globalMeas.qrsList[0].nPR = 0;
    rec.globalMeas.qrsList[0].nTOff = 350;
    rec.globalMeas.qrsList[0].nQT = 90; // what a reader derives from T end minus QRS onset
    g = ReadGlobalValues(rec);
    EXPECT_EQ(g.pDur, -1);
    EXPECT_EQ(g.pr, -1);
    EXPECT_EQ(g.qt, -1);
    EXPECT_EQ(g.qtc, -1);
    EXPECT_EQ(g.qtr, -1);
    EXPECT_EQ(g.qrsDur, 90);
    EXPECT_EQ(MeasuredText(g.qt), "\xE2\x80\x94");
    EXPECT_EQ(MeasuredText(90), "90");
}
