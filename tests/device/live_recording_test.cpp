#include "device/live_recording.h"

#include "core/globals.h"
#include "device/online_com.h"
#include "formats/auxlib.h"
#include "formats/ecg_record.h"
#include "formats/scp_reader.h"
#include "formats/signal_helpers.h"
#include "live_source.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace device;
namespace fs = std::filesystem;

namespace {

// A store, a link that is fed the simulator's packets straight from bytes,
// and the source to compare against.
struct Fixture {
    TempDir dir;
    RecordingSink sink;
    CExamDataBase db;
    online_sig_filters filters{12, 150, 60};
    LiveRing ring;
    COnlineCom link{&filters, &ring};
    recsim::SyntheticEcg source{72};
    int64_t fed = 0;  // packets made, lost ones included
    PatientData patient;

    Fixture() {
        g_nAppExit = 0;
        g_nBreakSave = 0;
        g_nSaveEcg = 0;
        g_nGetExamState = link_state::kStreaming;  // the bytes come as from a streaming link
        db.OpenExamDBFile(dir.path());
        patient.nPatientID = 3;
        link.BeginStream();
    }
    // Feeds `count` packets; numbers in `lose` (packet indices) are not sent.
    void Feed(int64_t count, std::pair<int64_t, int64_t> lose = {-1, -1}) {
        std::vector<uint8_t> bytes;
        for (int64_t end = fed + count; fed < end; ++fed) {
            if (fed >= lose.first && fed < lose.second) continue;
            live::DataPacket p;
            p.number = static_cast<int>(fed % live::kPacketNumbers);
            p.samples = source.At(fed);
            uint8_t decoded[live::kDataPacketSize], frame[64];
            live::EncodeDataPacket(p, decoded);
            const int n = live::BuildRecorderFrame(decoded, live::kDataPacketSize - 1, frame);
            bytes.insert(bytes.end(), frame, frame + n);
            if (bytes.size() > 20000) {
                link.FeedBytes(bytes.data(), static_cast<int>(bytes.size()));
                bytes.clear();
            }
        }
        link.FeedBytes(bytes.data(), static_cast<int>(bytes.size()));
    }
    ExamData NewExam() const {
        ExamData e;
        e.nPatientID = patient.nPatientID;
        return e;
    }
    // Leads I..V6 of the stored SCP-ECG file, frame by frame, and its sample count.
    int ReadScp(int32_t examId, std::vector<recsim::LiveSample>& out) const {
        sig_lead_group group;
        group.CreateLeads(kRecordLeads, kDecodeBufferSamples);
        CEcgScpData reader(&group);
        ExamData exam;
        ecg_scp_data rec;
        if (!reader.ReadScpFile(SetDBFileName(patient.nPatientID, examId, dir.path(), kFileScp), &exam, &rec)) return -1;
        out.resize(static_cast<std::size_t>(exam.nSamples));
        for (int i = 0; i < exam.nSamples; ++i)
            for (int l = 0; l < 8; ++l) out[static_cast<std::size_t>(i)][l] = group.pLeads[l]->pSamples[i];
        EXPECT_EQ(exam.nAmplitudeUnit, 500);
        return exam.nSamples;
    }
};

std::vector<uint8_t> ReadAll(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

int64_t HesCount(const std::vector<uint8_t>& bytes) {
    return bytes.size() < 1006 ? -1 : int64_t(bytes[1002]) | int64_t(bytes[1003]) << 8 | int64_t(bytes[1004]) << 16 |
                                          int64_t(bytes[1005]) << 24;
}

int16_t HesSample(const std::vector<uint8_t>& bytes, int64_t frame, int lead) {
    const std::size_t at = 1024 + static_cast<std::size_t>(frame) * 16 + static_cast<std::size_t>(lead) * 2;
    return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST(LiveRecording, AutomaticTenSecondsEqualTheSourceAlsoAcrossTheRingWrap) {
    for (int64_t before : {int64_t{100}, int64_t{LiveRing::kFrames - 2000}}) {
        Fixture f;
        f.Feed(before);
        LiveRecording recording(f.db, f.dir.path(), f.ring);
        ASSERT_TRUE(recording.Start(f.NewExam(), f.patient, f.filters, kRecordAutomatic));
        f.Feed(2500);
        EXPECT_FALSE(recording.Tick());
        EXPECT_EQ(recording.Progress().Percent(), 50);
        f.Feed(2600);
        ASSERT_TRUE(recording.Tick());
        const int32_t id = recording.Finish();
        ASSERT_GT(id, 0);
        EXPECT_EQ(g_nSaveEcg.load(), save_state::kSaved);
        EXPECT_EQ(g_nCurrExamID, id);
        std::vector<recsim::LiveSample> stored;
        ASSERT_EQ(f.ReadScp(id, stored), 5000) << before;
        for (int i = 0; i < 5000; ++i)
            for (int l = 0; l < 8; ++l)
                ASSERT_NEAR(stored[static_cast<std::size_t>(i)][l], f.source.At(before + i)[l], 1) << before << " " << i;
        ASSERT_EQ(f.db.GetSize(), 1);
        EXPECT_EQ(f.db.At(0).nExamLength, 10000);
        EXPECT_EQ(f.db.At(0).nLowPassFilter, 150);
        EXPECT_FALSE(fs::exists(SetDBFileName(3, id, f.dir.path(), kFileLongRecording)));
    }
}

TEST(LiveRecording, AGapOfSixSamplesEndsAnAutomaticRecordingWithTheLengthReached) {
    Fixture f;
    f.Feed(50);
    LiveRecording recording(f.db, f.dir.path(), f.ring);
    ASSERT_TRUE(recording.Start(f.NewExam(), f.patient, f.filters, kRecordAutomatic));
    f.Feed(1500);
    EXPECT_FALSE(recording.Tick());
    f.Feed(20, {f.fed + 2, f.fed + 8});  // six packets lost
    ASSERT_TRUE(recording.Tick());
    const int32_t id = recording.Finish();
    ASSERT_GT(id, 0);
    std::vector<recsim::LiveSample> stored;
    // Cut at the gap: the file holds what was recorded before it, and says so.
    const int samples = f.ReadScp(id, stored);
    EXPECT_EQ(samples, 1500 + 2 + 4);
    EXPECT_EQ(f.db.At(0).nExamLength, samples * 2);
}

TEST(LiveRecording, ManualFortyFiveSecondsGiveTheLongRecordingAndTheScpFile) {
    Fixture f;
    f.Feed(10);
    g_nCurrExamID = 0;
    LiveRecording recording(f.db, f.dir.path(), f.ring);
    ASSERT_TRUE(recording.Start(f.NewExam(), f.patient, f.filters, kRecordManual));
    ASSERT_TRUE(recording.LongFileWritten());
    const int32_t entry = g_nCurrExamID;
    ASSERT_GT(entry, 0);
    // The link goes on while the writer polls: 45 s of signal in about a second.
    for (int i = 0; i < 45; ++i) {
        f.Feed(500);
        EXPECT_FALSE(recording.Tick());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(recording.Finish(), entry);
    const auto hes = ReadAll(SetDBFileName(3, entry, f.dir.path(), kFileLongRecording));
    EXPECT_EQ(HesCount(hes), 22500);
    ASSERT_EQ(hes.size(), 1024u + 22500u * 16u);
    for (int64_t k : {int64_t{0}, int64_t{11111}, int64_t{22499}})
        for (int l = 0; l < 8; ++l) EXPECT_EQ(HesSample(hes, k, l), f.source.At(10 + k)[l]) << k;
    std::vector<recsim::LiveSample> stored;
    EXPECT_EQ(f.ReadScp(entry, stored), 22500);
    ASSERT_EQ(f.db.GetSize(), 1);
    EXPECT_EQ(f.db.At(0).nExamLength, 45000);
    // A patient's recording, like every store file, is never readable by others.
    const auto perms = std::filesystem::status(SetDBFileName(3, entry, f.dir.path(), kFileLongRecording)).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);
}

TEST(LiveRecording, ManualRecordingLongerThanTheRingKeepsEveryFrameWithoutAnScpFile) {
    Fixture f;
    LiveRecording recording(f.db, f.dir.path(), f.ring);
    ASSERT_TRUE(recording.Start(f.NewExam(), f.patient, f.filters, kRecordManual));
    const int64_t total = LiveRing::kFrames + 5000;  // 140 s
    for (int64_t done = 0; done < total; done += 2500) {
        f.Feed(2500);
        recording.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const int32_t id = recording.Finish();
    EXPECT_GT(id, 0);
    const auto hes = ReadAll(SetDBFileName(3, id, f.dir.path(), kFileLongRecording));
    ASSERT_EQ(HesCount(hes), total);
    for (int64_t k : {int64_t{0}, int64_t{LiveRing::kFrames - 1}, int64_t{LiveRing::kFrames}, total - 1})
        EXPECT_EQ(HesSample(hes, k, 1), f.source.At(k)[1]) << k;
    EXPECT_FALSE(fs::exists(SetDBFileName(3, id, f.dir.path(), kFileScp)));
    EXPECT_EQ(f.db.At(0).nExamLength, total * 2);
}

TEST(LiveRecording, ACutManualRecordingKeepsWhatArrivedWithItsTrueLength) {
    Fixture f;
    LiveRecording recording(f.db, f.dir.path(), f.ring);
    ASSERT_TRUE(recording.Start(f.NewExam(), f.patient, f.filters, kRecordManual));
    f.Feed(3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // The cable is pulled: nothing more arrives; the user stops the recording.
    const int32_t id = recording.Finish();
    const auto hes = ReadAll(SetDBFileName(3, id, f.dir.path(), kFileLongRecording));
    EXPECT_EQ(HesCount(hes), 3000);
    EXPECT_EQ(hes.size(), 1024u + 3000u * 16u);
    std::vector<recsim::LiveSample> stored;
    EXPECT_EQ(f.ReadScp(id, stored), 3000);
    EXPECT_EQ(f.db.At(0).nExamLength, 6000);
}

TEST(LiveRecording, NoSignalSinceTheStartStoresNothing) {
    Fixture f;
    f.Feed(100);
    LiveRecording recording(f.db, f.dir.path(), f.ring);
    ASSERT_TRUE(recording.Start(f.NewExam(), f.patient, f.filters, kRecordAutomatic));
    EXPECT_FALSE(recording.Tick());
    EXPECT_EQ(recording.Finish(), 0);
    EXPECT_EQ(f.db.GetSize(), 0);
}

}  // namespace
