#include "live_source.h"

#include "formats/wfdb.h"
#include "support/shared_data.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(LiveSource, SyntheticEcgRepeatsEachBeatAtItsRate) {
    for (double bpm : {40.0, 75.0, 180.0}) {
        recsim::SyntheticEcg ecg(bpm);
        const double period = 500 * 60.0 / bpm;
        // The same phase one beat later gives the same sample; the R wave is the largest in lead II.
        const int64_t r = 150 + static_cast<int64_t>(std::lround(3 * period));
        EXPECT_NEAR(ecg.At(r)[1], ecg.At(r + static_cast<int64_t>(std::lround(period)))[1], 40) << bpm;
        EXPECT_GT(ecg.At(r)[1], 2000) << bpm;  // over 1 mV in 0.5 µV units
        EXPECT_EQ(ecg.Next(), ecg.At(0));
    }
}

TEST(LiveSource, WfdbRecordPlaysItsSamplesInTheLiveUnit) {
    REQUIRE_SHARED_DATA(data);
    const auto record = data / "ludb" / "data" / "1.hea";
    std::string error;
    auto source = recsim::RecordSource::Open(record, error);
    ASSERT_TRUE(source) << error;
    WfdbRecord wfdb;
    ASSERT_TRUE(ReadWfdbRecord(record, wfdb, error)) << error;
    const int iI = wfdb.SignalOfLead(1), iV6 = wfdb.SignalOfLead(8);
    // 500 Hz already: sample for sample, µV doubled.
    EXPECT_GE(source->Frames(), 4990);
    for (int64_t i : {int64_t{0}, int64_t{1234}, int64_t{4000}}) {
        EXPECT_NEAR(source->Frame(i)[0], 2 * wfdb.samples[std::size_t(iI)][std::size_t(i)] * wfdb.nAmplitudeUnit / 1000, 2) << i;
        EXPECT_NEAR(source->Frame(i)[7], 2 * wfdb.samples[std::size_t(iV6)][std::size_t(i)] * wfdb.nAmplitudeUnit / 1000, 2) << i;
    }
    // Played in a loop.
    for (int64_t i = 0; i < source->Frames(); ++i) source->Next();
    EXPECT_EQ(source->Next(), source->Frame(0));
}

TEST(LiveSource, ScpExaminationIsResampledTo500PerSecond) {
    REQUIRE_SHARED_DATA(data);
    std::string error;
    auto scp = recsim::RecordSource::Open(data / "ecgtoolkit" / "Example.scp", error);
    ASSERT_TRUE(scp) << error;
    EXPECT_NEAR(scp->Frames(), 5000, 2);  // 10 s at 500 Hz
    auto contec = recsim::RecordSource::Open(data / "ecg-contec" / "0000050.ECG.scp", error);
    ASSERT_TRUE(contec) << error;         // 800 Hz: 32,767 samples become about 20,480 frames
    EXPECT_NEAR(contec->Frames(), 32767 * 500 / 800, 2);
    EXPECT_FALSE(recsim::RecordSource::Open(data / "healforce" / "62.SCP", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(recsim::OpenSource("synthetic:500", error));
    EXPECT_TRUE(recsim::OpenSource("synthetic:60", error));
}

}  // namespace
