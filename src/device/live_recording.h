#pragma once
// Recording the live signal as a new examination: the recorded length
// followed every half second (`RecordingProgress`), the long-recording file
// written continuously by a thread of its own (`LongRecordingWriter`), the
// SCP-ECG file of a stretch of the ring through the examination database
// (`SaveLiveExam`), and the whole start-to-finish sequence without windows
// (`LiveRecording`), which the review window drives from its Start button
// and its display timer.
//
// Lengths and positions are counted in frames written since the
// transmission began (LiveRing::FramesWritten), so a ring wrap, a stalled
// link or a restarted transmission never makes a recording claim more
// signal than it holds.

#include "core/records.h"
#include "database/exam_db.h"
#include "device/live_ring.h"
#include "formats/display_filters.h"
#include "formats/hes_file.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

namespace device {

constexpr int kRecordAutomatic = 0;
constexpr int kRecordManual = 1;
constexpr int32_t kAutomaticLengthMs = 10000;
constexpr int32_t kMaxManualLengthMs = 86400000;  // 24 hours
constexpr int32_t kScpRecordingLimitMs = 60000;    // longer ones are kept as a long recording only

// Recording states of g_nSaveEcg.
namespace save_state {
constexpr int kIdle = 0, kRecording = 1, kFinishing = 2, kSaved = 3, kViewClosed = 4, kStarting = 8;
}

class RecordingProgress {
public:
    // Starts at the next frame the link writes; clears g_nBreakSave.
    void StartProgress(const LiveRing& ring, int mode);
    // Every half second. 1 when an automatic recording reached its length.
    int SetSaveProgress(const LiveRing& ring);
    int32_t LengthMs() const { return m_nCurrExamLen; }
    int Percent() const;  // of the automatic length; -1 in manual mode
    int32_t StartWord() const { return m_nStartBuffPos; }
    int64_t StartFrame() const { return m_nStartFrame; }
    int Mode() const { return m_nSavingMode; }
    // The transmission restarted under the recording: it ends with what it had.
    bool Restarted() const { return m_bRestarted; }

private:
    int32_t m_nExamLen = kAutomaticLengthMs;
    int32_t m_nCurrExamLen = 0;
    int32_t m_nStartBuffPos = 0;
    int64_t m_nStartFrame = 0;
    int m_nSavingMode = kRecordAutomatic;
    bool m_bRestarted = false;
};

// The long-recording file: the 1024-byte header, then 16 bytes per frame
// (I, II, V1-V6), empty frames as zeros. The frame count in the header is
// brought up to date after every batch, so a file cut by a crash, a pulled
// cable or a full disk says how many whole frames it holds.
class LongRecordingWriter {
public:
    ~LongRecordingWriter() { Finish(-1); }
    // Creates the file and starts the thread, which writes from startFrame on
    // while g_nSaveEcg is 1 or 8. False when the file cannot be created.
    bool Start(const std::filesystem::path& file, const std::array<uint8_t, kHesHeaderBytes>& header,
               const LiveRing& ring, int64_t startFrame);
    // Ends the thread after it wrote up to endFrame (-1: what has arrived).
    void Finish(int64_t endFrame);
    int64_t FramesInFile() const { return m_nFrames.load(); }
    bool Failed() const { return m_bFailed.load(); }

private:
    void Run();
    bool WriteUpTo(int64_t end);
    void TakeBack(int64_t frames);

    const LiveRing* m_ring = nullptr;
    std::FILE* m_file = nullptr;
    std::filesystem::path m_path;
    int64_t m_nNext = 0;
    std::atomic<int64_t> m_nFrames{0};
    std::atomic<int64_t> m_nEndFrame{-1};
    std::atomic<bool> m_bFinish{false};
    std::atomic<bool> m_bFailed{false};
    std::thread m_thread;
};

// The SCP-ECG writer for AddExam: sections 0, 1, 3, 6 from the ring and 7
// when pacemaker spikes were marked.
bool WriteLiveScpFile(const ExamSignalRequest& request);

// AddExam with a snapshot of the stretch of the ring (the link goes on
// writing it meanwhile); gives the examination identifier, 0 on failure.
int32_t SaveLiveExam(CExamDataBase& examBase, ExamData& exam, const PatientData& patient, const LiveRing& ring,
                     int32_t startWord, int32_t lengthMs, bool exists);

// One recording from Start to the saved examination.
class LiveRecording {
public:
    LiveRecording(CExamDataBase& examBase, std::filesystem::path storePath, const LiveRing& ring)
        : m_examBase(examBase), m_storePath(std::move(storePath)), m_ring(ring) {}

    // exam: time, date and patient set by the caller; the filters go into
    // its fields 12-14. A manual recording gets its database entry and its
    // long-recording file at once. False when the entry cannot be made.
    bool Start(ExamData exam, const PatientData& patient, const online_sig_filters& filters, int mode);
    // Every half second: true when the recording must be finished now (the
    // automatic length reached, the transmission broke or the link was lost,
    // 24 hours reached).
    bool Tick();
    // Finishes and stores; gives the examination identifier, 0 when nothing was stored.
    int32_t Finish();
    // A manual recording of a set length (ecgtool record) stores no more than
    // `ms` even when the stop comes a tick late; 0: no limit.
    void LimitLength(int32_t ms) { m_nLimitMs = ms; }

    const RecordingProgress& Progress() const { return m_progress; }
    const ExamData& Exam() const { return m_exam; }
    int32_t LengthMs() const { return m_nLengthMs; }
    bool LongFileWritten() const { return m_bLongFile; }

private:
    CExamDataBase& m_examBase;
    std::filesystem::path m_storePath;
    const LiveRing& m_ring;
    ExamData m_exam;
    PatientData m_patient;
    RecordingProgress m_progress;
    LongRecordingWriter m_writer;
    bool m_bLongFile = false;
    int32_t m_nLengthMs = 0;
    int32_t m_nLimitMs = 0;
};

}  // namespace device
