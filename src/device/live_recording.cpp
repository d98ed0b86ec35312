#include "device/live_recording.h"

#include "core/atomic_file.h"
#include "core/globals.h"
#include "core/message_sink.h"
#include "formats/auxlib.h"
#include "formats/ecg_record.h"
#include "formats/scp_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace device {
namespace {

constexpr int kPollMs = 100;
constexpr int kHesCountOffset = 1002;
constexpr int kLiveAmplitudeUnit = 500;   // nV per unit
constexpr int kLiveSampleInterval = 2000; // µs

void PutLe32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void RecordingProgress::StartProgress(const LiveRing& ring, int mode) {
    g_nBreakSave = 0;
    m_nSavingMode = mode;
    m_nExamLen = mode == kRecordAutomatic ? kAutomaticLengthMs : -1;
    m_nCurrExamLen = 0;
    m_bRestarted = false;
    // Position and count are published together; take the count first so the
    // start never lies after frames the count does not include.
    m_nStartFrame = ring.FramesWritten();
    m_nStartBuffPos = static_cast<int32_t>((m_nStartFrame % LiveRing::kFrames) * LiveRing::kFrameWords);
}

int RecordingProgress::SetSaveProgress(const LiveRing& ring) {
    const int64_t now = ring.FramesWritten();
    if (now < m_nStartFrame) {
        m_bRestarted = true;  // a new transmission began: keep the length reached
        return 0;
    }
    const int64_t ms = std::min<int64_t>((now - m_nStartFrame) * 2, kMaxManualLengthMs + 2);
    m_nCurrExamLen = static_cast<int32_t>(ms);
    return m_nSavingMode == kRecordAutomatic && now > m_nStartFrame && m_nCurrExamLen >= m_nExamLen ? 1 : 0;
}

int RecordingProgress::Percent() const {
    if (m_nExamLen <= 0) return -1;
    return static_cast<int>(std::min<int64_t>(100, int64_t(m_nCurrExamLen) * 100 / m_nExamLen));
}

namespace {

// Created with the store files' permissions (never readable by others), not
// fopen's 0666 less the umask.
std::FILE* OpenDataFileForWriting(const std::filesystem::path& file) {
#ifdef _WIN32
    return _wfopen(file.c_str(), L"wb");
#else
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(kDataFileMode));
    if (fd < 0) return nullptr;
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) ::close(fd);
    return out;
#endif
}

}  // namespace

bool LongRecordingWriter::Start(const std::filesystem::path& file, const std::array<uint8_t, kHesHeaderBytes>& header,
                                const LiveRing& ring, int64_t startFrame) {
    m_file = OpenDataFileForWriting(file);
    if (!m_file) return false;
    m_path = file;
    if (std::fwrite(header.data(), 1, header.size(), m_file) != header.size()) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    m_ring = &ring;
    m_nNext = startFrame;
    m_nFrames = 0;
    m_bFinish = false;
    m_bFailed = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Writes the frames from m_nNext up to end (what the ring still holds), then
// brings the header's count up to date. False on a write failure.
bool LongRecordingWriter::WriteUpTo(int64_t end) {
    static_assert(kHesFrameBytes == 16);
    std::vector<uint8_t> batch;
    batch.reserve(static_cast<std::size_t>(std::min<int64_t>(std::max<int64_t>(end - m_nNext, 0), 4096)) * 16);
    // Frames overwritten before they could be written (a writer more than
    // 130 s behind) are written as empty frames, keeping the time true.
    const int64_t oldest = m_ring->FramesWritten() - LiveRing::kFrames + 1;
    while (m_nNext < end) {
        batch.clear();
        for (; m_nNext < end && batch.size() < 4096 * 16; ++m_nNext) {
            LiveRing::Frame f{};
            if (m_nNext >= oldest) f = m_ring->ReadFrame(static_cast<int32_t>((m_nNext % LiveRing::kFrames) * 13));
            for (int k = 0; k < 8; ++k) {
                const auto u = static_cast<uint16_t>(f[k]);
                batch.push_back(static_cast<uint8_t>(u & 0xFF));
                batch.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
        const std::size_t written = std::fwrite(batch.data(), 1, batch.size(), m_file);
        m_nFrames += static_cast<int64_t>(written / 16);
        if (written != batch.size()) {
            m_bFailed = true;
            break;
        }
    }
    // The count says only what is in the file.
    uint8_t count[4];
    PutLe32(count, static_cast<uint32_t>(m_nFrames.load()));
    const long at = std::ftell(m_file);
    bool ok = std::fflush(m_file) == 0 && std::fseek(m_file, kHesCountOffset, SEEK_SET) == 0 &&
              std::fwrite(count, 1, 4, m_file) == 4 && std::fseek(m_file, at, SEEK_SET) == 0 && std::fflush(m_file) == 0;
    if (!ok) m_bFailed = true;
    return !m_bFailed;
}

void LongRecordingWriter::Run() {
    while (!m_bFinish.load() && !m_bFailed.load()) {
        const int state = g_nSaveEcg.load();
        if (state != save_state::kRecording && state != save_state::kStarting) break;
        const int64_t available = m_ring->FramesWritten();
        if (available < m_nNext) {
            TraceLine("live recording: the transmission restarted; the recording ends here");
            break;
        }
        if (available > m_nNext) WriteUpTo(available);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    const int64_t end = m_nEndFrame.load();
    if (!m_bFailed.load()) {
        const int64_t available = m_ring->FramesWritten();
        WriteUpTo(std::min(available >= m_nNext ? available : m_nNext, end >= 0 ? end : available));
    }
    std::fclose(m_file);
    m_file = nullptr;
    // Frames that arrived after the stop but were written before it reached
    // this thread are taken back, so the file holds exactly the recording.
    if (end >= 0 && m_nNext > end && !m_bFailed.load()) TakeBack(m_nNext - end);
}

void LongRecordingWriter::TakeBack(int64_t frames) {
    const int64_t keep = std::max<int64_t>(0, m_nFrames.load() - frames);
    std::error_code ec;
    std::filesystem::resize_file(m_path, static_cast<std::uintmax_t>(kHesHeaderBytes + keep * kHesFrameBytes), ec);
    std::FILE* file = ec ? nullptr : std::fopen(m_path.c_str(), "r+b");
    uint8_t count[4];
    PutLe32(count, static_cast<uint32_t>(keep));
    if (!file || std::fseek(file, kHesCountOffset, SEEK_SET) != 0 || std::fwrite(count, 1, 4, file) != 4) m_bFailed = true;
    if (file && std::fclose(file) != 0) m_bFailed = true;
    if (!m_bFailed.load()) {
        m_nFrames = keep;
        m_nNext -= frames;
    }
}

void LongRecordingWriter::Finish(int64_t endFrame) {
    if (!m_thread.joinable()) return;
    m_nEndFrame = endFrame;
    m_bFinish = true;
    m_thread.join();
}

bool WriteLiveScpFile(const ExamSignalRequest& r) {
    const int samples = std::min(r.lengthMs / 2, kScpMaxLeadSamples);
    ScpFileData writer(kScpWriterCapacity);
    writer.AddSection0();
    writer.AddSection1(r.patient, r.exam, r.bAnalysis ? 1 : 0, g_nLanguage.load());
    writer.AddSection3(kIndependentLeads, 0, samples);
    writer.AddSection6(r.exam->nAmplitudeUnit, r.exam->nSampleInterval, 0, samples * 2, r.ring.data(), r.startWord, 0);
    if (r.scan && !r.scan->spikeTimesMs.empty()) {
        ecg_scp_data rec;
        for (int32_t t : r.scan->spikeTimesMs) {
            spikeMeasurement s;
            s.nTime = static_cast<uint16_t>(t);
            s.nAmplitude = 1000;
            rec.globalMeas.spikeList.push_back(s);
        }
        rec.globalMeas.nSpikes = static_cast<uint8_t>(rec.globalMeas.spikeList.size());
        writer.AddSection7(&rec);
    }
    return writer.SaveScpFile(r.file) == 1;
}

int32_t SaveLiveExam(CExamDataBase& examBase, ExamData& exam, const PatientData& patient, const LiveRing& ring,
                     int32_t startWord, int32_t lengthMs, bool exists) {
    // The stretch in its place in a ring-sized buffer, as the writer addresses it.
    std::vector<int16_t> snapshot(LiveRing::kWords, 0);
    const int32_t words = std::min(lengthMs / 2, LiveRing::kFrames) * LiveRing::kFrameWords;
    std::vector<int16_t> stretch;
    ring.CopyOut(startWord, words, stretch);
    for (int32_t i = 0, w = LiveRing::Wrap(startWord); i < words; ++i, w = w + 1 == LiveRing::kWords ? 0 : w + 1)
        snapshot[static_cast<std::size_t>(w)] = stretch[static_cast<std::size_t>(i)];
    exam.nAmplitudeUnit = kLiveAmplitudeUnit;
    exam.nSampleInterval = kLiveSampleInterval;
    const int32_t id =
        examBase.AddExam(exam, patient, snapshot, startWord, lengthMs, false, exists, 1, WriteLiveScpFile);
    if (id <= 0) return 0;
    if (std::filesystem::exists(SetDBFileName(exam.nPatientID, id, examBase.GetPath(), kFileScp))) return id;
    // No signal file (a full disk): a new entry that would point to nothing is taken back.
    if (!exists) {
        int32_t next = 0;
        examBase.RemoveExam(exam, next);
    }
    return 0;
}

bool LiveRecording::Start(ExamData exam, const PatientData& patient, const online_sig_filters& filters, int mode) {
    g_nSaveEcg = save_state::kStarting;
    m_exam = exam;
    m_patient = patient;
    m_exam.nHighPassFilter = filters.nIsolineFilter;
    m_exam.nLowPassFilter = filters.nLowPassFilter;
    m_exam.nMainsFilter = filters.nMainsFilter;
    m_exam.nAmplitudeUnit = kLiveAmplitudeUnit;
    m_exam.nSampleInterval = kLiveSampleInterval;
    m_exam.nSamplingRate = 500;
    g_nCurrPatientID = m_exam.nPatientID;
    m_bLongFile = false;
    m_progress.StartProgress(m_ring, mode);
    if (mode == kRecordManual) {
        m_exam.nExamID = -1;
        if (m_examBase.AddExam(m_exam, m_patient, {}, 0, 1, false, false, 1) <= 0) {
            g_nSaveEcg = save_state::kIdle;
            return false;
        }
        g_nCurrExamID = m_exam.nExamID;
        ecg_scp_data rec;
        CopyPatientDataToScp(&m_patient, &rec);
        std::array<uint8_t, kHesHeaderBytes> header{};
        EcgHesFile().SetHesHeader(&m_patient, header.data(), 1, &m_exam, &rec);
        const auto file = SetDBFileName(m_exam.nPatientID, m_exam.nExamID, m_storePath, kFileLongRecording);
        // Without the file the recording goes on; the entry and (up to 60 s) the SCP-ECG file remain.
        m_bLongFile = !file.empty() && m_writer.Start(file, header, m_ring, m_progress.StartFrame());
    }
    g_nSaveEcg = save_state::kRecording;
    return true;
}

bool LiveRecording::Tick() {
    const int complete = m_progress.SetSaveProgress(m_ring);
    if (complete == 1 || g_nBreakSave.load() == 1 || m_progress.Restarted()) return true;
    // The link is gone (cable pulled, recorder silent): keep what was recorded now.
    if (g_nGetExamState.load() < 0) return true;
    return m_progress.Mode() == kRecordManual && m_progress.LengthMs() > kMaxManualLengthMs;
}

int32_t LiveRecording::Finish() {
    m_progress.SetSaveProgress(m_ring);
    const bool broken = g_nBreakSave.load() == 1 || m_progress.Restarted();
    int32_t length = m_progress.LengthMs();
    if (m_progress.Mode() == kRecordAutomatic && !broken) length = std::min(length, kAutomaticLengthMs);
    length = std::min(length, kMaxManualLengthMs);
    if (m_nLimitMs > 0) length = std::min(length, m_nLimitMs);
    m_nLengthMs = length;
    m_writer.Finish(m_progress.StartFrame() + length / 2);
    g_nSaveEcg = save_state::kFinishing;

    int32_t id = 0;
    if (m_progress.Mode() == kRecordManual) {
        m_exam.nExamLength = std::max(length, 1);
        if (m_examBase.SetCurrent(m_exam.nExamID)) m_examBase.UpdateExamData(m_exam);
        id = m_exam.nExamID;
    }
    // A recording whose start the ring no longer holds (or a restarted
    // transmission) gets no SCP-ECG file rather than a wrong one.
    const bool intact = !m_progress.Restarted() &&
                        m_ring.FramesWritten() - m_progress.StartFrame() <= LiveRing::kFrames;
    if (length > 0 && length <= kScpRecordingLimitMs && intact) {
        if (m_progress.Mode() == kRecordAutomatic) m_exam.nExamID = -1;
        const int32_t saved = SaveLiveExam(m_examBase, m_exam, m_patient, m_ring, m_progress.StartWord(), length,
                                           m_progress.Mode() == kRecordManual);
        if (saved > 0) id = saved;
    }
    if (id > 0) g_nCurrExamID = id;
    g_nSaveEcg = save_state::kSaved;
    return id;
}

}  // namespace device
