#include "device/online_com.h"

#include "core/globals.h"
#include "live_recorder.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace device;
using namespace std::chrono_literals;

namespace {

void ResetFlags() {
    g_nAppExit = 0;
    g_nShowOnline = 1;
    g_nGetExamState = 0;
    g_nBreakSave = 0;
    g_nChangeFilters = 0;
    g_bShowInop = 0;
}

std::vector<uint8_t> DataFrame(int number, int16_t leadI = 100, int16_t leadII = 300, uint8_t electrodes = 0,
                               uint8_t status = 0) {
    live::DataPacket p;
    p.number = number;
    p.samples = {leadI, leadII, 1, 2, 3, 4, 5, 6};
    p.electrodes = electrodes;
    p.status = status;
    uint8_t decoded[live::kDataPacketSize];
    live::EncodeDataPacket(p, decoded);
    std::vector<uint8_t> frame(2 * live::kDataPacketSize + 4);
    frame.resize(live::BuildRecorderFrame(decoded, live::kDataPacketSize - 1, frame.data()));
    return frame;
}

struct Receiver {
    online_sig_filters filters;
    LiveRing ring;
    COnlineCom link{&filters, &ring};
    Receiver() {
        ResetFlags();
        link.BeginStream();
    }
    void Feed(const std::vector<uint8_t>& bytes) { link.FeedBytes(bytes.data(), static_cast<int>(bytes.size())); }
    void FeedNumbers(std::initializer_list<int> numbers) {
        for (int n : numbers) Feed(DataFrame(n));
    }
    int Frames() const { return ring.Position() / LiveRing::kFrameWords; }
    bool Valid(int frame) const { return ring.Word(frame * 13 + 12) & LiveRing::kValidSample; }
};

TEST(LiveReceiver, GapsInPacketNumbersBecomeEmptyFramesInTheirPlace) {
    struct Case {
        std::initializer_list<int> numbers;
        std::vector<bool> valid;  // frame by frame
        int breakSave;
    } cases[] = {
        {{10, 11, 14}, {1, 1, 0, 0, 1}, 0},
        {{10, 16}, {1, 0, 0, 0, 0, 0, 1}, 1},
        {{10, 15}, {1, 0, 0, 0, 0, 1}, 1},  // four missing: more than the recording tolerates
        {{2046, 2047, 0, 1}, {1, 1, 1, 1}, 0},
        // A loss across the wrap of the numbering keeps the time true too.
        {{2046, 1}, {1, 0, 0, 1}, 0},
        {{7, 7, 8}, {1, 1}, 0},  // a repeated number is stored once
    };
    for (const auto& c : cases) {
        Receiver r;
        r.FeedNumbers(c.numbers);
        ASSERT_EQ(r.Frames(), static_cast<int>(c.valid.size()));
        for (std::size_t k = 0; k < c.valid.size(); ++k) EXPECT_EQ(r.Valid(static_cast<int>(k)), c.valid[k]) << k;
        EXPECT_EQ(g_nBreakSave.load(), c.breakSave);
        int empties = 0;
        for (bool v : c.valid) empties += !v;
        EXPECT_EQ(r.link.Counters().lostSamples.load(), empties);
    }
}

TEST(LiveReceiver, FrameHoldsLeadsDerivedLeadsAndStatus) {
    Receiver r;
    r.Feed(DataFrame(0, -301, 501, 0x08, 0x27));
    const auto f = r.ring.ReadFrame(0);
    EXPECT_EQ(f[0], -301);
    EXPECT_EQ(f[1], 501);
    EXPECT_EQ(f[7], 6);
    EXPECT_EQ(f[8], 802);               // III = II - I
    EXPECT_EQ(f[9], -100);              // aVR = -(I + II) / 2
    EXPECT_EQ(f[10], -301 - 250);       // aVL = I - II / 2
    EXPECT_EQ(f[11], 501 + 150);        // aVF = II - I / 2, truncated towards 0
    EXPECT_EQ(static_cast<uint16_t>(f[12]), 0x0880);
    EXPECT_EQ(g_bShowInop.load(), 1);
    // Derived leads that leave the 16-bit range saturate instead of wrapping.
    r.Feed(DataFrame(1, -30000, 30000));
    EXPECT_EQ(r.ring.ReadFrame(13)[8], 32767);
    r.Feed(DataFrame(2, 5, 5, 0, 0x40));  // R off alone
    EXPECT_EQ(g_bShowInop.load(), 1);
    r.Feed(DataFrame(3));
    EXPECT_EQ(g_bShowInop.load(), 0);
}

TEST(LiveReceiver, PacketsSplitAcrossReadsAndDamagedOnesLoseNothingElse) {
    Receiver r;
    std::vector<uint8_t> stream;
    for (int n = 0; n < 40; ++n) {
        auto f = DataFrame(n);
        if (n == 17) f[6] ^= 0x02;  // damaged: the CRC no longer matches
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Reads of awkward sizes, as a serial port delivers them.
    for (std::size_t at = 0; at < stream.size(); at += 7)
        r.link.FeedBytes(stream.data() + at, static_cast<int>(std::min<std::size_t>(7, stream.size() - at)));
    ASSERT_EQ(r.Frames(), 40);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(r.Valid(k), k != 17) << k;
    EXPECT_EQ(r.link.Counters().rejected.load(), 1);
    EXPECT_EQ(r.link.Counters().lostSamples.load(), 1);
}

TEST(LiveReceiver, RingWrapsAfter65000FramesAndTheStreamIsKeptAlive) {
    auto [programEnd, recorderEnd] = MakeMemoryLink();
    Receiver r;
    r.link.SetTransport(std::move(programEnd));
    std::vector<uint8_t> chunk;
    for (int n = 0; n < LiveRing::kFrames; ++n) {
        const auto f = DataFrame(n % live::kPacketNumbers, static_cast<int16_t>(n % 1000));
        chunk.insert(chunk.end(), f.begin(), f.end());
        if (chunk.size() > 4000 || n + 1 == LiveRing::kFrames) {
            r.Feed(chunk);
            chunk.clear();
        }
    }
    EXPECT_EQ(r.ring.Position(), 0);
    EXPECT_EQ(r.ring.FramesWritten(), LiveRing::kFrames);
    EXPECT_EQ(r.ring.ReadFrame(LiveRing::kLastFrame)[0], (LiveRing::kFrames - 1) % 1000);
    EXPECT_EQ(r.link.Counters().lostSamples.load(), 0);
    // One keep-streaming packet per 250 frames.
    std::vector<uint8_t> sent(64 * 1024);
    const int n = recorderEnd->Read(sent.data(), static_cast<int>(sent.size()), 100);
    int keepAlive = 0;
    for (int pos = 0; pos + 1 < n; ++pos)
        if (sent[pos] == live::kFrameByte && sent[pos + 1] == live::kTypeKeepStreaming) ++keepAlive;
    EXPECT_NEAR(keepAlive, LiveRing::kFrames / 250, 2);
    // The next frame starts the ring again.
    r.Feed(DataFrame(LiveRing::kFrames % live::kPacketNumbers, 42));
    EXPECT_EQ(r.ring.Position(), 13);
    EXPECT_EQ(r.ring.ReadFrame(0)[0], 42);
}

// The recorder simulator on the other end of a memory link.
struct LiveLink {
    online_sig_filters filters;
    LiveRing ring;
    LiveSession session{&filters, &ring};
    std::unique_ptr<Transport> recorderEnd;
    std::unique_ptr<Transport> programEnd;
    std::unique_ptr<recsim::LiveRecorderSim> sim;
    std::atomic<bool> stopSim{false};
    std::thread simThread;

    explicit LiveLink(recsim::LiveSimOptions options, double bpm = 75) {
        ResetFlags();
        g_nShowOnline = 0;
        auto [a, b] = MakeMemoryLink();
        programEnd = std::move(a);
        recorderEnd = std::move(b);
        sim = std::make_unique<recsim::LiveRecorderSim>(std::make_unique<recsim::SyntheticEcg>(bpm), options);
        simThread = std::thread([this] { sim->Serve(*recorderEnd, stopSim); });
    }
    ~LiveLink() {
        session.Stop();
        stopSim = true;
        simThread.join();
    }
    bool Start() {
        return session.Start([this]() -> std::unique_ptr<Transport> { return std::move(programEnd); }, 0);
    }
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
        return ::WaitFor(pred, limit);
    }
};

TEST(LiveLink, StreamsASyntheticEcgInTimeWithItsHeartRateAndStopsCleanly) {
    recsim::LiveSimOptions options;
    options.packetsPerSecond = 1000;  // twice real time: 14 s of signal in 7 s
    LiveLink l(options, 75);
    ASSERT_TRUE(l.Start());
    EXPECT_FALSE(l.Start());  // a second start during a running one does nothing
    ASSERT_TRUE(l.WaitFor([] { return g_nGetExamState.load() == link_state::kStreaming; }, 3000ms));
    EXPECT_FALSE(l.Start());
    EXPECT_EQ(g_nGetExamState.load(), link_state::kStreaming);
    ASSERT_TRUE(l.WaitFor([&] { return l.ring.FramesWritten() >= 7000; }, 20000ms));
    EXPECT_NEAR(l.session.Link().HeartRate(), 75, 1);
    l.session.Stop();
    EXPECT_EQ(g_nGetExamState.load(), link_state::kClosed);
    EXPECT_EQ(l.sim->Log().stops.load(), 1);
    EXPECT_EQ(l.sim->Log().filters.load(), 1);
    EXPECT_GE(l.sim->Log().keepStreaming.load(), 7000 / 250 - 1);
    // Every frame is the source's sample of the same index.
    const recsim::SyntheticEcg source(75);
    const int64_t frames = l.ring.FramesWritten();
    for (int64_t k = 0; k < frames; ++k) {
        const auto f = l.ring.ReadFrame(static_cast<int32_t>(k * 13));
        const auto want = source.At(k);
        ASSERT_TRUE(f[12] & LiveRing::kValidSample) << k;
        for (int i = 0; i < 8; ++i) ASSERT_EQ(f[i], want[i]) << k;
    }
}

// The download of stored examinations shares the port and the link state:
// a live view opened while a download attempt polls the recorder (states 1
// to 9) still starts its own transmission.
TEST(LiveLink, StartsWhileTheDownloadLoopLeftItsStateBehind) {
    for (int downloadState : {1, 6, 9}) {
        SCOPED_TRACE(downloadState);
        LiveLink l(recsim::LiveSimOptions{});
        g_nGetExamState = downloadState;
        ASSERT_TRUE(l.Start());
        ASSERT_TRUE(l.WaitFor([] { return g_nGetExamState.load() == link_state::kStreaming; }, 3000ms));
        EXPECT_FALSE(l.Start());
        l.session.Stop();
        EXPECT_EQ(l.sim->Log().starts.load(), 1);
    }
}

TEST(LiveLink, AReaderBehindTheWritePositionAlwaysSeesWholeFrames) {
    recsim::LiveSimOptions options;
    options.packetsPerSecond = 1000;
    LiveLink l(options, 90);
    ASSERT_TRUE(l.Start());
    const recsim::SyntheticEcg source(90);
    int64_t checked = 0;
    // As the display does: take the position once, read only frames below it.
    ASSERT_TRUE(l.WaitFor([&] {
        const int64_t written = l.ring.FramesWritten();
        for (int64_t k = checked; k < written; ++k) {
            const auto f = l.ring.ReadFrame(static_cast<int32_t>(k * 13));
            EXPECT_EQ(f[0], source.At(k)[0]) << k;
            EXPECT_TRUE(f[12] & LiveRing::kValidSample) << k;
        }
        checked = written;
        return checked >= 2500;
    }, 6000ms));
}

TEST(LiveLink, LostAndDamagedPacketsLeaveEmptyFramesAndNeverShiftTheSignal) {
    recsim::LiveSimOptions options;
    options.packetsPerSecond = 1000;
    options.loseEvery = 400;
    options.loseRun = 3;     // three missing: filled, the recording goes on
    options.corruptEvery = 97;
    LiveLink l(options, 60);
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(l.WaitFor([&] { return l.ring.FramesWritten() >= 3000; }, 8000ms));
    l.session.Stop();
    const recsim::SyntheticEcg source(60);
    const int64_t frames = l.ring.FramesWritten();
    int64_t empty = 0;
    for (int64_t k = 0; k < frames; ++k) {
        const auto f = l.ring.ReadFrame(static_cast<int32_t>(k * 13));
        const bool lost = k % 400 >= 397, damaged = k % 97 == 96;
        if (lost || damaged) {
            ASSERT_EQ(f, LiveRing::Frame{}) << k;
            ++empty;
            continue;
        }
        const auto want = source.At(k);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(f[i], want[i]) << k;
    }
    EXPECT_EQ(l.session.Link().Counters().lostSamples.load(), empty);
    EXPECT_EQ(g_nBreakSave.load(), 0);
}

TEST(LiveLink, FilterChangeIsSentDuringStreamingAndConfirmedByTheEcho) {
    recsim::LiveSimOptions options;
    options.electrodesOff = 0x40;  // F
    options.electrodesOffFrom = 200;
    LiveLink l(options);
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(l.WaitFor([] { return g_nGetExamState.load() == link_state::kStreaming; }, 3000ms));
    l.filters = online_sig_filters{5, 150, 60};
    g_nChangeFilters = 1;
    ASSERT_TRUE(l.WaitFor([] { return g_nChangeFilters.load() == 3; }, 1000ms));
    EXPECT_EQ(l.sim->Log().filters.load(), 2);
    EXPECT_EQ(l.sim->Log().lastIsoline.load(), 5);
    EXPECT_EQ(l.sim->Log().lastLowPass.load(), 150);
    EXPECT_EQ(l.sim->Log().lastMains.load(), 60);
    ASSERT_TRUE(l.WaitFor([] { return g_bShowInop.load() == 1; }, 2000ms));
}

TEST(LiveLink, ASilentRecorderEndsWithNoAnswerAndAClosedLink) {
    recsim::LiveSimOptions options;
    options.silent = true;
    LiveLink l(options);
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(l.WaitFor([] { return g_nGetExamState.load() == link_state::kClosedAfterNoAnswer; }, 6000ms));
    EXPECT_TRUE(l.Start());  // "Try Again" starts a new transmission
}

TEST(LiveLink, APulledCableEndsWithNoDataWithinThreeSeconds) {
    recsim::LiveSimOptions options;
    options.pullCableAfter = 1000;
    LiveLink l(options);
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(l.WaitFor([&] { return l.ring.FramesWritten() >= 1000; }, 5000ms));
    const auto pulled = std::chrono::steady_clock::now();
    ASSERT_TRUE(l.WaitFor([] { return g_nGetExamState.load() == link_state::kNoData; }, 3500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - pulled, 3000ms);
    EXPECT_EQ(l.ring.FramesWritten(), 1000);
}

TEST(LiveLink, AnUnopenablePortIsReported) {
    ResetFlags();
    online_sig_filters filters;
    LiveRing ring;
    LiveSession session(&filters, &ring);
    ASSERT_TRUE(session.Start([] { return std::unique_ptr<Transport>(); }, 0));
    session.Stop();
    EXPECT_EQ(g_nGetExamState.load(), link_state::kOpenFailed);
}

}  // namespace

#include "device/live_view_state.h"

namespace {

TEST(LiveViewState, StartButtonFollowsTheLinkState) {
    struct Case {
        int state;
        bool recording;
        int role, expected;
    } cases[] = {
        {10, false, 7, kButtonStart}, {10, true, 4, 4},           {1, false, 7, 7},
        {-900, false, 6, kButtonClose}, {-101, false, 7, kButtonClose}, {-110, false, 7, kButtonClose},
        {-111, true, 4, kButtonClose}, {102, false, 6, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(StartButtonRole(c.state, c.recording, c.role), c.expected) << c.state;
}

TEST(LiveViewState, ConnectionWindowNamesWhatWentWrongAndOffersTryAgain) {
    struct Case {
        int state, type, message, detail;
        bool tryAgain;
    } cases[] = {
        {1, kConnectSerial, 97, 98, false},     {2, kConnectBluetooth, 97, 98, false},
        {-101, kConnectSerial, 70, 0, true},    {-101, kConnectBluetooth, 249, 0, true},
        {-111, kConnectSerial, 71, 240, true},  {-900, kConnectSerial, 127, 0, true},
    };
    for (const auto& c : cases) {
        const auto t = ConnectionStateTexts(c.state, c.type);
        EXPECT_EQ(t.message, c.message) << c.state;
        EXPECT_EQ(t.detail, c.detail) << c.state;
        EXPECT_EQ(t.tryAgain, c.tryAgain) << c.state;
    }
}

}  // namespace

#include "device/live_recording.h"
#include "formats/auxlib.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <fstream>

namespace {

TEST(LiveLink, APulledCableDuringAManualRecordingKeepsWhatWasRecorded) {
    recsim::LiveSimOptions options;
    options.packetsPerSecond = 1000;
    options.pullCableAfter = 4000;
    LiveLink l(options, 70);
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(l.WaitFor([] { return g_nGetExamState.load() == link_state::kStreaming; }, 3000ms));
    TempDir dir;
    RecordingSink sink;
    CExamDataBase db;
    db.OpenExamDBFile(dir.path());
    PatientData patient;
    patient.nPatientID = 1;
    ExamData exam;
    exam.nPatientID = 1;
    g_nSaveEcg = 0;
    LiveRecording recording(db, dir.path(), l.ring);
    ASSERT_TRUE(recording.Start(exam, patient, l.filters, kRecordManual));
    const int64_t start = recording.Progress().StartFrame();
    const auto began = std::chrono::steady_clock::now();
    // The display timer's half-second steps until the recording must end.
    ASSERT_TRUE(l.WaitFor([&] { return recording.Tick(); }, 10000ms));
    EXPECT_EQ(g_nGetExamState.load(), link_state::kNoData);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 8000ms);
    const int32_t id = recording.Finish();
    ASSERT_GT(id, 0);
    const int64_t recorded = l.ring.FramesWritten() - start;
    std::ifstream hes(SetDBFileName(1, id, dir.path(), kFileLongRecording), std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<int64_t>(hes.tellg()), 1024 + recorded * 16);
    EXPECT_EQ(db.At(0).nExamLength, recorded * 2);
    EXPECT_TRUE(std::filesystem::exists(SetDBFileName(1, id, dir.path(), kFileScp)));
}

}  // namespace
