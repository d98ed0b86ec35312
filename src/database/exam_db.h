#pragma once
// The examinations of one store: "dbexam2.dat" in the store folder, held in
// file order with a cursor, the examination folders "pat%d/ex%d" and their
// files, and the examination description files. Every change locks the
// file, takes in what another workstation wrote meanwhile, applies itself
// and writes the whole file before it returns (see db_list_file.h).

#include "core/records.h"
#include "database/db_list_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

// The live ring buffer of the acquisition: frames of 13 words, the last one
// a status word (0x80 the sample is valid, 0x20 a pacemaker spike).
constexpr int32_t kLiveRingWords = 845000;
constexpr int32_t kLiveFrameWords = 13;

struct LiveSignalScan {
    int32_t nLengthMs = 0;            // the length, cut at the first run of more than 3 invalid frames
    bool bCut = false;
    std::vector<int32_t> spikeTimesMs; // pacemaker spikes taken, at most 255
};

// Walks length/2 frames from the start word (modulo the ring's size).
LiveSignalScan ScanLiveSignal(std::span<const int16_t> ring, int32_t startWord, int32_t lengthMs);

// What AddExam hands to the SCP-ECG writer for a new examination's signal.
struct ExamSignalRequest {
    const ExamData* exam = nullptr;        // identifier, length, amplitude unit and interval set
    const PatientData* patient = nullptr;
    std::span<const int16_t> ring;
    int32_t startWord = 0;
    int32_t lengthMs = 0;                  // after the cut
    bool bAnalysis = false;
    const LiveSignalScan* scan = nullptr;  // the spikes to store with the record
    std::filesystem::path file;            // where the file goes
};
// Writes the SCP-ECG file; false when it could not.
using ExamSignalWriter = std::function<bool(const ExamSignalRequest&)>;

class CExamDataBase : public CDBListFile {
public:
    explicit CExamDataBase(std::shared_ptr<DBFileBuffer> buffer = nullptr);

    bool OpenExamDBFile(const std::filesystem::path& storePath);
    bool UpdateDBFile();
    // Takes the memory an opening of a file of that size needs (the file
    // buffer and the list) on the calling thread, for an opening that
    // runs on another one (see OpenStoreDatabases).
    void ReserveForFile(std::size_t fileBytes);

    // Adds an acquired examination (unless bAnalysis or bInDatabase), creates
    // its folders and, with a signal ring, has writer store the signal as
    // "ecgdata.scp" ("ecgdata2.scp" for file choice 2). Gives the
    // examination's identifier, 0 when it could not be added.
    int32_t AddExam(ExamData& exam, const PatientData& patient, std::span<const int16_t> ring, int32_t startWord,
                    int32_t lengthMs, bool bAnalysis, bool bInDatabase, int fileChoice,
                    const ExamSignalWriter& writer = {});
    // Gives the examination the next identifier, adds it, creates its folders.
    bool CopyExam(ExamData& exam);
    // Adds an examination together with its files (kind, source), so that
    // no record ever names a missing or partial signal: each file is first
    // copied into the store folder under a temporary name and flushed; then,
    // under the lock, the files are moved into the new examination's folder
    // and only then is the record written. When any step fails nothing of
    // the examination stays and the user is told.
    struct FileSource {
        int kind = 0;
        std::filesystem::path source;
    };
    bool AddExamWithFiles(ExamData& exam, const std::vector<FileSource>& files);
    bool RemoveExam(const ExamData& exam, int32_t& nextId);
    bool DelAllExams(int32_t patientId);
    // Deletes the files of kinds 1, 2, 4, 5 and the folder when it is empty.
    bool RemoveExamData(int32_t patientId, int32_t examId);
    bool UpdateExamData(const ExamData& exam);

    bool GetCurrent(ExamData& exam, int32_t expectedId = -1);
    bool SetCurrent(int32_t examId);
    bool MoveFirst();
    bool MoveNext();
    bool IsLast() const { return m_nCursor >= m_list.size(); }
    int GetSize() const { return int(m_list.size()); }
    bool RemoveAll();

    // The description file (no scrambling, no CRC). Open empties the texts
    // first; Save reports a failed write.
    bool OpenExamDesc(ExamDescription& description, const std::filesystem::path& file);
    bool SaveExamDesc(const ExamDescription& description, const std::filesystem::path& file);

    const ExamData& At(std::size_t i) const { return m_list[i]; }

protected:
    bool ParseRecords(std::vector<uint8_t>& bytes, bool mayTake, std::size_t begin, std::size_t end,
                      int32_t count, std::size_t& stop) override;
    void AdoptPending(bool sort, bool keepCursor) override;
    void DropPending() override
    {
        m_pending = {};
        m_pendingOtherFields = {};
    }
    void ClearList() override;
    int32_t RecordCount() const override { return int32_t(m_list.size()); }
    void SerializeRecords(std::vector<uint8_t>& out) const override;
    int32_t HighestFolderId() const override;

private:
    std::size_t IndexOf(int32_t examId) const;
    int32_t CursorId() const { return IsLast() ? 0 : m_list[m_nCursor].nExamID; }
    // Appends under the held lock; 0 on failure.
    int32_t AppendLocked(ExamData& exam);
    bool CreateFolders(int32_t patientId, int32_t examId);
    bool UpdateLocked(const ExamData& exam);

    std::vector<ExamData> m_list;
    std::vector<ExamData> m_pending;
    // Fields another writer put in a record that this program does not know,
    // as read (type, size, bytes), by examination id: written back with the
    // record so a store shared with another version loses nothing.
    std::unordered_map<int32_t, std::vector<uint8_t>> m_otherFields;
    std::unordered_map<int32_t, std::vector<uint8_t>> m_pendingOtherFields;
    std::size_t m_nCursor = 0;
};

void AppendExamRecord(std::vector<uint8_t>& out, const ExamData& exam);

// The description file's bytes, and the reading of them (texts emptied first).
void BuildExamDesc(const ExamDescription& description, std::vector<uint8_t>& out);
bool ParseExamDesc(const uint8_t* data, std::size_t size, ExamDescription& description);
