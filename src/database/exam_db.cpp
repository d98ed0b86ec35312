#include "database/exam_db.h"

#include "core/atomic_file.h"
#include "formats/auxlib.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum ExamField : uint16_t { kId = 10, kPatientId = 11, kTime = 15, kDate = 16, kLength = 19, kAnalysisPos = 21 };

constexpr bool IsExamField(uint16_t type)
{
    return type == kId || type == kPatientId || type == kTime || type == kDate || type == kLength ||
           type == kAnalysisPos;
}

constexpr int32_t kDescVersion = 1;
constexpr std::string_view kDescHeader = "Corvantis  ExamDescFile  ";
constexpr std::size_t kDescHeaderSize = 25;
enum DescField : uint16_t { kText1 = 11, kText2 = 12, kDescription = 13 };

bool ParseId(const std::string& name, const char* prefix, int32_t& id)
{
    const std::size_t n = std::strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0)
        return false;
    const auto [ptr, err] = std::from_chars(name.data() + n, name.data() + name.size(), id);
    return err == std::errc() && ptr == name.data() + name.size();
}

// A real folder, not a link that could lead out of the store.
bool IsPlainFolder(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// Our writer's record: 55 bytes, the six fields in its order and sizes.
constexpr std::size_t kExamRecordSize = 55;
constexpr std::array<std::pair<std::size_t, uint32_t>, 6> kWrittenFields{{
    {4, kId | 4u << 16}, {12, kPatientId | 4u << 16}, {20, kTime | 3u << 16},
    {27, kDate | 8u << 16}, {39, kLength | 4u << 16}, {47, kAnalysisPos | 4u << 16},
}};

// Reads a record laid out exactly as our writer lays it out, which is
// nearly every record, without walking its fields; false for any other.
bool ReadWrittenRecord(const uint8_t* p, int64_t length, std::size_t avail, ExamData& e)
{
    if (length != int64_t(kExamRecordSize) || avail < kExamRecordSize)
        return false;
    for (const auto& [at, head] : kWrittenFields)
        if (uint32_t(dbfile::GetU16(p + at)) != (head & 0xFFFF) || uint32_t(dbfile::GetU16(p + at + 2)) != head >> 16)
            return false;
    e.nExamID = dbfile::GetI32(p + 8);
    e.nPatientID = dbfile::GetI32(p + 16);
    e.examTime = {int8_t(p[24]), int8_t(p[25]), int8_t(p[26])};
    e.examDate.year = dbfile::GetI32(p + 31);
    e.examDate.month = int8_t(p[35]);
    e.examDate.day = int8_t(p[36]);
    e.nExamLength = dbfile::GetI32(p + 43);
    e.nAnalysisPos = dbfile::GetI32(p + 51);
    if (e.nExamLength <= 0)
        e.nExamLength = 1;
    return true;
}

} // namespace

LiveSignalScan ScanLiveSignal(std::span<const int16_t> ring, int32_t startWord, int32_t lengthMs)
{
    LiveSignalScan scan;
    scan.nLengthMs = lengthMs;
    if (ring.empty() || lengthMs <= 0)
        return scan;
    const int64_t size = int64_t(ring.size());
    const int64_t start = ((int64_t(startWord) % size) + size) % size;
    int invalidRun = 0;
    int64_t lastSpike = -1;
    const int64_t frames = lengthMs / 2;
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t pos = (start + kLiveFrameWords * i) % size;
        const uint8_t status = uint8_t(ring[std::size_t((pos + kLiveFrameWords - 1) % size)]);
        invalidRun = (status & 0x80) ? 0 : invalidRun + 1;
        if ((status & 0x20) && (lastSpike < 0 ? i > 49 : i - lastSpike > 49)) {
            lastSpike = i;
            if (scan.spikeTimesMs.size() < 255)
                scan.spikeTimesMs.push_back(int32_t(2 * i));
        }
        if (invalidRun > 3) {
            scan.nLengthMs = int32_t(2 * (i + 1));
            scan.bCut = true;
            break;
        }
    }
    return scan;
}

void AppendExamRecord(std::vector<uint8_t>& out, const ExamData& e)
{
    // Always the same 55 bytes: laid out in place rather than pushed byte by byte.
    constexpr std::size_t kRecordSize = kExamRecordSize;
    const std::size_t at = out.size();
    out.resize(at + kRecordSize);
    uint8_t* p = out.data() + at;
    auto u16 = [&p](uint16_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p += 2;
    };
    auto i32 = [&p](int32_t v) {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            *p++ = uint8_t(u >> (8 * i));
    };
    auto field32 = [&](uint16_t type, int32_t v) {
        u16(type);
        u16(4);
        i32(v);
    };
    i32(int32_t(kRecordSize));
    field32(kId, e.nExamID);
    field32(kPatientId, e.nPatientID);
    u16(kTime);
    u16(3);
    *p++ = uint8_t(e.examTime.hour);
    *p++ = uint8_t(e.examTime.minute);
    *p++ = uint8_t(e.examTime.second);
    u16(kDate);
    u16(8);
    i32(e.examDate.year);
    *p++ = uint8_t(e.examDate.month);
    *p++ = uint8_t(e.examDate.day);
    *p++ = 0;
    *p++ = 0;
    field32(kLength, e.nExamLength);
    field32(kAnalysisPos, e.nAnalysisPos);
}

CExamDataBase::CExamDataBase(std::shared_ptr<DBFileBuffer> buffer)
    : CDBListFile(std::move(buffer), dbfile::kExamHeader, dbfile::kExamFileName, DBError::ExamFileNotSaved)
{
}

bool CExamDataBase::OpenExamDBFile(const fs::path& storePath) { return OpenListFile(storePath); }

void CExamDataBase::ReserveForFile(std::size_t fileBytes)
{
    GetFileBuffer()->reserve(fileBytes);
    m_list.reserve(fileBytes / kExamRecordSize);
}

bool CExamDataBase::ParseRecords(std::vector<uint8_t>& bytes, bool, std::size_t pos, std::size_t end,
                                 int32_t count, std::size_t& stop)
{
    const uint8_t* d = bytes.data();
    m_pending.clear();
    m_pendingOtherFields.clear();
    // Opening again after ClearList reuses the memory of the list before,
    // rather than touching fresh pages for every record.
    if (m_list.empty())
        m_pending.swap(m_list);
    // Every record takes at least 4 bytes: the count cannot ask for more.
    m_pending.reserve(std::size_t(std::max<int64_t>(0, std::min<int64_t>(count, int64_t(end - pos) / 4))));
    for (int32_t r = 0; r < count; ++r) {
        if (pos + 4 > end)
            return false;
        const int64_t length = dbfile::GetI32(d + pos);
        // Filled in place: a record built aside and copied in stalls on
        // the copy (its fields are stored in small pieces).
        ExamData& e = m_pending.emplace_back();
        if (ReadWrittenRecord(d + pos, length, end - pos, e)) {
            pos += kExamRecordSize;
            continue;
        }
        pos += 4;
        int64_t consumed = 0;
        bool complete = true;
        std::vector<uint8_t> other;
        while (consumed < length - 4) {
            if (pos + 4 > end) {
                complete = false;
                break;
            }
            const uint16_t type = dbfile::GetU16(d + pos);
            const std::size_t size = dbfile::GetU16(d + pos + 2);
            pos += 4;
            if (pos + size > end) {
                complete = false;
                break;
            }
            const uint8_t* p = d + pos;
            pos += size;
            consumed += int64_t(4 + size);
            if (!IsExamField(type)) {
                other.insert(other.end(), p - 4, p + size);
                continue;
            }
            if (size > 50)
                continue;
            switch (type) {
            case kId: e.nExamID = dbfile::ReadInt(p, size, 4); break;
            case kPatientId: e.nPatientID = dbfile::ReadInt(p, size, 4); break;
            case kTime:
                e.examTime.hour = size > 0 ? int8_t(p[0]) : 0;
                e.examTime.minute = size > 1 ? int8_t(p[1]) : 0;
                e.examTime.second = size > 2 ? int8_t(p[2]) : 0;
                break;
            case kDate:
                e.examDate.year = dbfile::ReadInt(p, size, 4);
                e.examDate.month = size > 4 ? int8_t(p[4]) : 0;
                e.examDate.day = size > 5 ? int8_t(p[5]) : 0;
                break;
            case kLength: e.nExamLength = dbfile::ReadInt(p, size, 4); break;
            case kAnalysisPos: e.nAnalysisPos = dbfile::ReadInt(p, size, 4); break;
            default: break;
            }
        }
        if (!complete) {
            m_pending.pop_back();
            return false;
        }
        if (e.nExamLength <= 0)
            e.nExamLength = 1;
        if (!other.empty())
            m_pendingOtherFields[e.nExamID] = std::move(other);
    }
    stop = pos;
    return true;
}

void CExamDataBase::AdoptPending(bool, bool keepCursor)
{
    const bool pastEnd = keepCursor && IsLast();
    const int32_t cursorId = CursorId();
    m_list.swap(m_pending);
    m_pending = {};
    m_otherFields.swap(m_pendingOtherFields);
    m_pendingOtherFields = {};
    m_nCursor = 0;
    if (pastEnd)
        m_nCursor = m_list.size();
    else if (keepCursor)
        m_nCursor = IndexOf(cursorId);
}

void CExamDataBase::ClearList()
{
    m_list.clear();
    m_otherFields.clear();
    m_nCursor = 0;
}

void CExamDataBase::SerializeRecords(std::vector<uint8_t>& out) const
{
    out.reserve(out.size() + m_list.size() * 55 + 1000);
    for (const ExamData& e : m_list) {
        const std::size_t at = out.size();
        AppendExamRecord(out, e);
        if (m_otherFields.empty())
            continue;
        if (const auto it = m_otherFields.find(e.nExamID); it != m_otherFields.end()) {
            out.insert(out.end(), it->second.begin(), it->second.end());
            const uint32_t length = uint32_t(out.size() - at);
            for (int i = 0; i < 4; ++i)
                out[at + std::size_t(i)] = uint8_t(length >> (8 * i));
        }
    }
}

int32_t CExamDataBase::HighestFolderId() const
{
    int32_t best = 0;
    std::error_code ec;
    for (const auto& pat : fs::directory_iterator(m_strPath, ec)) {
        int32_t id = 0;
        if (!ParseId(pat.path().filename().string(), "pat", id) || !IsPlainFolder(pat.path()))
            continue;
        std::error_code ec2;
        for (const auto& ex : fs::directory_iterator(pat.path(), ec2))
            if (ParseId(ex.path().filename().string(), "ex", id))
                best = std::max(best, id);
    }
    return best;
}

std::size_t CExamDataBase::IndexOf(int32_t id) const
{
    for (std::size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].nExamID == id)
            return i;
    return m_list.size();
}

bool CExamDataBase::UpdateDBFile()
{
    return RunChange([&] {
        CStoreLock lock;
        return BeginChange(lock) && Commit();
    });
}

bool CExamDataBase::CreateFolders(int32_t patientId, int32_t examId)
{
    const fs::path patient = PatientFolder(m_strPath, patientId);
    const fs::path exam = ExamFolder(m_strPath, patientId, examId);
    if (patient.empty() || exam.empty())
        return false;
    std::error_code ec;
    if (CreateDataFolder(patient, ec))
        CreateDataFolder(exam, ec);
    if (ec) {
        ShowDBError(DBError::FolderNotCreated, exam.string() + ": " + ec.message());
        return false;
    }
    return true;
}

int32_t CExamDataBase::AppendLocked(ExamData& exam)
{
    int32_t id = 0;
    if (!NextId(id))
        return 0;
    const int32_t previousLast = m_nLastID;
    ExamData record = exam;
    record.nExamID = id;
    m_list.push_back(record);
    m_nLastID = id;
    if (!Commit()) {
        m_list.pop_back();
        m_nLastID = previousLast;
        if (m_nCursor > m_list.size())
            m_nCursor = m_list.size();
        return 0;
    }
    exam.nExamID = id;
    return id;
}

int32_t CExamDataBase::AddExam(ExamData& exam, const PatientData& patient, std::span<const int16_t> ring,
                               int32_t startWord, int32_t lengthMs, bool bAnalysis, bool bInDatabase, int fileChoice,
                               const ExamSignalWriter& writer)
{
    // The cut is known before the record is written, so the stored length
    // and the signal file always agree.
    LiveSignalScan scan;
    scan.nLengthMs = lengthMs;
    if (!ring.empty() && !bAnalysis)
        scan = ScanLiveSignal(ring, startWord, lengthMs);

    if (!bAnalysis && !bInDatabase) {
        ExamData record = exam;
        record.nExamLength = scan.nLengthMs;
        record.nAnalysisPos = -1;
        const bool appended = RunChange([&] {
            CStoreLock lock;
            return BeginChange(lock) && AppendLocked(record) != 0;
        });
        if (!appended)
            return 0;
        exam.nExamID = record.nExamID;
        exam.nExamLength = record.nExamLength;
        exam.nAnalysisPos = -1;
    } else if (scan.bCut) {
        exam.nExamLength = scan.nLengthMs;
        SetCurrent(exam.nExamID);
        UpdateExamData(exam);
    }
    CreateFolders(exam.nPatientID, exam.nExamID);
    if (ring.empty())
        return exam.nExamID;

    if (exam.nAmplitudeUnit < 20 || exam.nAmplitudeUnit > 1000000)
        exam.nAmplitudeUnit = 500;
    if (exam.nSampleInterval < 50 || exam.nSampleInterval > 1000000)
        exam.nSampleInterval = 2000;
    ExamSignalRequest request;
    request.exam = &exam;
    request.patient = &patient;
    request.ring = ring;
    request.startWord = startWord;
    request.lengthMs = scan.nLengthMs;
    request.bAnalysis = bAnalysis;
    request.scan = &scan;
    const fs::path folder = ExamFolder(m_strPath, exam.nPatientID, exam.nExamID);
    request.file = folder.empty() ? fs::path() : folder / (fileChoice == 2 ? "ecgdata2.scp" : "ecgdata.scp");
    if (request.file.empty() || !writer || !writer(request))
        ShowDBError(DBError::SignalNotWritten, request.file.string());
    return exam.nExamID;
}

bool CExamDataBase::CopyExam(ExamData& exam)
{
    return RunChange([&] {
        CStoreLock lock;
        if (!BeginChange(lock) || AppendLocked(exam) == 0)
            return false;
        CreateFolders(exam.nPatientID, exam.nExamID);
        return true;
    });
}

bool CExamDataBase::AddExamWithFiles(ExamData& exam, const std::vector<FileSource>& files)
{
    if (!HasStore()) {
        ShowDBError(DBError::NoStoreFolder);
        return false;
    }
    static std::atomic<unsigned> counter{0};
    std::vector<std::pair<int, fs::path>> staged;
    std::error_code ec;
    const auto dropStaged = [&] {
        for (const auto& s : staged)
            fs::remove(s.second, ec);
    };
    for (const FileSource& f : files) {
        const fs::path temp = m_strPath / (".incoming." + std::to_string(::getpid()) + "." +
                                           std::to_string(counter.fetch_add(1)) + ".tmp");
        std::string error;
        if (!CopyFileDurably(f.source, temp, &error)) {
            dropStaged();
            ShowDBError(DBError::ExamFilesNotCopied, error);
            return false;
        }
        staged.emplace_back(f.kind, temp);
    }
    std::string failure;
    const bool added = RunChange([&] {
        CStoreLock lock;
        int32_t id = 0;
        if (!BeginChange(lock) || !NextId(id) || !CreateFolders(exam.nPatientID, id))
            return false;
        std::vector<std::pair<fs::path, fs::path>> placed;  // (target, staged name)
        const auto putBack = [&] {
            for (const auto& [target, temp] : placed)
                fs::rename(target, temp, ec);
            RemoveExamData(exam.nPatientID, id);
        };
        for (const auto& [kind, temp] : staged) {
            const fs::path target = SetDBFileName(exam.nPatientID, id, m_strPath, kind);
            std::error_code moveError;
            if (!target.empty())
                fs::rename(temp, target, moveError);
            if (target.empty() || moveError) {
                failure = target.string() + ": " + (target.empty() ? "no file name" : moveError.message());
                putBack();
                return false;
            }
            placed.emplace_back(target, temp);
        }
        SyncFolder(ExamFolder(m_strPath, exam.nPatientID, id));
        ExamData record = exam;
        if (AppendLocked(record) != id) {
            putBack();
            return false;
        }
        exam.nExamID = id;
        return true;
    });
    dropStaged();
    if (!added && !failure.empty())
        ShowDBError(DBError::ExamFilesNotCopied, failure);
    return added;
}

bool CExamDataBase::RemoveExamData(int32_t patientId, int32_t examId)
{
    const fs::path folder = ExamFolder(m_strPath, patientId, examId);
    if (!HasStore() || folder.empty() || !IsPlainFolder(PatientFolder(m_strPath, patientId)) ||
        !IsPlainFolder(folder))
        return false;
    std::error_code ec;
    for (int kind : {kFileScp, kFileDescription, kFileLongRecording, kFileScp2}) {
        const fs::path file = SetDBFileName(patientId, examId, m_strPath, kind);
        if (!file.empty())
            fs::remove(file, ec);
    }
    // Only an empty folder goes; anything else the user put there stays.
    fs::remove(folder, ec);
    return true;
}

bool CExamDataBase::RemoveExam(const ExamData& exam, int32_t& nextId)
{
    return RunChange([&] {
        nextId = 0;
        CStoreLock lock;
        if (!BeginChange(lock))
            return false;
        const std::size_t index = IndexOf(exam.nExamID);
        int32_t patientId = exam.nPatientID;
        if (index < m_list.size()) {
            const ExamData removed = m_list[index];
            patientId = removed.nPatientID;
            const std::size_t oldCursor = m_nCursor;
            m_list.erase(m_list.begin() + std::ptrdiff_t(index));
            if (!Commit()) {
                m_list.insert(m_list.begin() + std::ptrdiff_t(index), removed);
                m_nCursor = oldCursor;
                return false;
            }
        }
        // The files go only once the list no longer names the examination.
        RemoveExamData(patientId, exam.nExamID);
        m_nCursor = m_list.size();
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            if (m_list[i].nPatientID == patientId) {
                m_nCursor = i;
                nextId = m_list[i].nExamID;
                break;
            }
        }
        return true;
    });
}

bool CExamDataBase::DelAllExams(int32_t patientId)
{
    return RunChange([&] {
        CStoreLock lock;
        if (!BeginChange(lock))
            return false;
        std::vector<int32_t> removed;
        for (const ExamData& e : m_list)
            if (e.nPatientID == patientId)
                removed.push_back(e.nExamID);
        if (!removed.empty()) {
            const int32_t cursorId = CursorId();
            const bool pastEnd = IsLast();
            std::vector<ExamData> before = m_list;
            std::erase_if(m_list, [&](const ExamData& e) { return e.nPatientID == patientId; });
            if (!Commit()) {
                m_list.swap(before);
                m_nCursor = pastEnd ? m_list.size() : IndexOf(cursorId);
                return false;
            }
            m_nCursor = pastEnd ? m_list.size() : IndexOf(cursorId);
        }
        for (int32_t examId : removed)
            RemoveExamData(patientId, examId);
        const fs::path folder = PatientFolder(m_strPath, patientId);
        if (HasStore() && !folder.empty() && IsPlainFolder(folder)) {
            std::error_code ec;
            fs::remove(folder, ec);  // fails, as it should, while the folder holds anything
        }
        return true;
    });
}

bool CExamDataBase::UpdateLocked(const ExamData& exam)
{
    if (IsLast())
        return false;
    std::size_t index = m_nCursor;
    if (m_list[index].nExamID != exam.nExamID) {
        index = IndexOf(exam.nExamID);
        if (index == m_list.size())
            return false;
    }
    const ExamData old = m_list[index];
    m_list[index] = exam;
    if (!Commit()) {
        m_list[index] = old;
        return false;
    }
    return true;
}

bool CExamDataBase::UpdateExamData(const ExamData& exam)
{
    if (IsLast())
        return false;
    return RunChange([&] {
        CStoreLock lock;
        return BeginChange(lock) && UpdateLocked(exam);
    });
}

bool CExamDataBase::GetCurrent(ExamData& exam, int32_t expectedId)
{
    if (m_list.empty())
        return false;
    if (IsLast() && expectedId > 0)
        SetCurrent(expectedId);
    if (IsLast())
        return false;
    exam = m_list[m_nCursor];
    if (expectedId > 0 && exam.nExamID != expectedId)
        ShowDBError(DBError::ExamCursorMismatch);
    return true;
}

bool CExamDataBase::SetCurrent(int32_t id)
{
    m_nCursor = IndexOf(id);
    return !IsLast();
}

bool CExamDataBase::MoveFirst()
{
    m_nCursor = 0;
    return true;
}

bool CExamDataBase::MoveNext()
{
    if (!IsLast())
        ++m_nCursor;
    return true;
}

bool CExamDataBase::RemoveAll()
{
    ClearList();
    return true;
}

// ---------------------------------------------------------------------------
// Description file

void BuildExamDesc(const ExamDescription& d, std::vector<uint8_t>& out)
{
    out.clear();
    dbfile::PutI32(out, kDescVersion);
    out.insert(out.end(), kDescHeader.begin(), kDescHeader.end());
    dbfile::PutI32(out, 3);
    dbfile::PutTextField(out, kText1, d.szText1, kDescReservedLen);
    dbfile::PutTextField(out, kText2, d.szText2, kDescReservedLen);
    dbfile::PutTextField(out, kDescription, d.szDescription, kDescTextLen);
}

bool ParseExamDesc(const uint8_t* data, std::size_t size, ExamDescription& d)
{
    d.ClearPrevData();
    if (size < 8 || dbfile::GetI32(data) != kDescVersion)
        return false;
    std::size_t pos = 4 + kDescHeaderSize;
    if (pos + 4 > size)
        return false;
    const int32_t count = dbfile::GetI32(data + pos);
    pos += 4;
    for (int32_t i = 0; i < count; ++i) {
        if (pos + 4 > size)
            return false;
        const uint16_t type = dbfile::GetU16(data + pos);
        const std::size_t fieldSize = dbfile::GetU16(data + pos + 2);
        pos += 4;
        char16_t* text = nullptr;
        std::size_t cap = 0;
        switch (type) {
        case kText1: text = d.szText1; cap = kDescReservedLen; break;
        case kText2: text = d.szText2; cap = kDescReservedLen; break;
        case kDescription: text = d.szDescription; cap = kDescTextLen; break;
        default: break;
        }
        if (text && fieldSize > cap * 2) {
            pos += fieldSize;
            continue;
        }
        if (pos + fieldSize > size)
            return false;
        if (text)
            dbfile::ReadText(text, cap, data + pos, fieldSize);
        pos += fieldSize;
    }
    return true;
}

bool CExamDataBase::OpenExamDesc(ExamDescription& description, const fs::path& file)
{
    description.ClearPrevData();
    DBFileBuffer& bytes = *GetFileBuffer();
    if (file.empty() || !ReadWholeFile(file, bytes))
        return false;
    return ParseExamDesc(bytes.data(), bytes.size(), description);
}

bool CExamDataBase::SaveExamDesc(const ExamDescription& description, const fs::path& file)
{
    if (file.empty()) {
        ShowDBError(DBError::DescriptionNotSaved, "no examination folder");
        return false;
    }
    DBFileBuffer& bytes = *GetFileBuffer();
    BuildExamDesc(description, bytes);
    std::string error;
    if (!WriteFileAtomically(file, bytes, &error)) {
        ShowDBError(DBError::DescriptionNotSaved, error);
        return false;
    }
    return true;
}
