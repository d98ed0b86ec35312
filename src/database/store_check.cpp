#include "database/store_check.h"

#include "core/atomic_file.h"
#include "database/db_file.h"
#include "formats/auxlib.h"

#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct RecordInfo {
    int32_t id = 0;
    int32_t patientId = 0;  // examinations only
};

// Walks the records of a valid frame; false on the first damage found.
bool WalkRecords(const std::vector<uint8_t>& b, const dbfile::FrameInfo& info, const std::string& name, bool exam,
                 std::vector<RecordInfo>& out, StoreCheckReport& report)
{
    std::size_t pos = info.recordsBegin;
    if (info.count < 0) {
        report.errors.push_back(name + ": negative record count " + std::to_string(info.count));
        return false;
    }
    for (int32_t r = 0; r < info.count; ++r) {
        const std::string where = name + ": record " + std::to_string(r + 1) + " of " + std::to_string(info.count);
        if (pos + 4 > info.dataEnd) {
            report.errors.push_back(where + " lies past the end of the data");
            return false;
        }
        const int32_t length = dbfile::GetI32(b.data() + pos);
        if (length < 4 || pos + std::size_t(length) > info.dataEnd) {
            report.errors.push_back(where + " has an impossible length " + std::to_string(length));
            return false;
        }
        if (exam && length != 55)
            report.warnings.push_back(where + " is " + std::to_string(length) + " bytes long (55 expected)");
        RecordInfo rec;
        std::size_t p = pos + 4;
        const std::size_t end = pos + std::size_t(length);
        while (p < end) {
            if (p + 4 > end) {
                report.errors.push_back(where + ": a field header crosses the record's end");
                return false;
            }
            const uint16_t type = dbfile::GetU16(b.data() + p);
            const uint16_t size = dbfile::GetU16(b.data() + p + 2);
            p += 4;
            if (p + size > end) {
                report.errors.push_back(where + ": field " + std::to_string(type) + " crosses the record's end");
                return false;
            }
            if (type == 10 && size >= 4)
                rec.id = dbfile::GetI32(b.data() + p);
            if (exam && type == 11 && size >= 4)
                rec.patientId = dbfile::GetI32(b.data() + p);
            p += size;
        }
        out.push_back(rec);
        pos = end;
    }
    const std::size_t rest = info.dataEnd - pos;
    if (rest > 1)
        report.warnings.push_back(name + ": " + std::to_string(rest) + " bytes after the last record");
    return true;
}

bool CheckFile(const fs::path& folder, const char* fileName, std::string_view header, bool exam,
               std::vector<RecordInfo>& records, int32_t& lastId, StoreCheckReport& report)
{
    const std::string name = fileName;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(folder / fileName, bytes)) {
        report.errors.push_back(name + ": missing or unreadable");
        return false;
    }
    dbfile::FrameInfo info;
    const dbfile::FrameStatus status = dbfile::OpenFrame(bytes, header, info);
    if (status != dbfile::FrameStatus::Ok) {
        std::string text = name + ": " + dbfile::FrameStatusText(status) + " (" + std::to_string(bytes.size()) + " bytes";
        if (status == dbfile::FrameStatus::BadVersion && bytes.size() >= 4)
            text += ", version " + std::to_string(dbfile::GetI32(bytes.data()));
        report.errors.push_back(text + ")");
        return false;
    }
    lastId = info.lastId;
    if (!WalkRecords(bytes, info, name, exam, records, report))
        return false;
    std::set<int32_t> seen;
    for (const RecordInfo& r : records) {
        if (r.id <= 0)
            report.errors.push_back(name + ": identifier " + std::to_string(r.id) + " is not positive");
        else if (!seen.insert(r.id).second)
            report.errors.push_back(name + ": identifier " + std::to_string(r.id) + " appears twice");
        else if (r.id > lastId)
            report.errors.push_back(name + ": identifier " + std::to_string(r.id) + " is above the last identifier " +
                                    std::to_string(lastId));
    }
    return true;
}

} // namespace

StoreCheckReport CheckStoreFolder(const fs::path& folder)
{
    StoreCheckReport report;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        report.errors.push_back(folder.string() + ": not a folder");
        return report;
    }
    // Leftovers of a program that stopped in the middle of a change.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        for (const char* file : {dbfile::kPatientFileName, dbfile::kExamFileName}) {
            const std::string base = file;
            if (name == base + ".lock") {
                std::vector<uint8_t> owner;
                ReadWholeFile(entry.path(), owner);
                std::string who(owner.begin(), owner.end());
                who = who.substr(0, who.find('\n'));
                report.warnings.push_back(name + " present (held by " + (who.empty() ? "?" : who) +
                                          "); a change may be in progress or a program stopped");
            } else if (name.rfind(base + ".tmp", 0) == 0) {
                report.warnings.push_back(name + ": temporary file of an interrupted write");
            } else if (name.rfind(base + ".damaged-", 0) == 0) {
                report.warnings.push_back(name + ": a damaged file kept aside earlier");
            }
        }
    }
    std::vector<RecordInfo> patients, exams;
    int32_t lastPatient = 0, lastExam = 0;
    const bool patientsOk =
        CheckFile(folder, dbfile::kPatientFileName, dbfile::kPatientHeader, false, patients, lastPatient, report);
    const bool examsOk = CheckFile(folder, dbfile::kExamFileName, dbfile::kExamHeader, true, exams, lastExam, report);
    report.patients = int(patients.size());
    report.exams = int(exams.size());
    std::set<int32_t> patientIds;
    for (const RecordInfo& p : patients)
        patientIds.insert(p.id);
    if (examsOk) {
        for (const RecordInfo& e : exams) {
            const std::string what = "examination " + std::to_string(e.id);
            if (patientsOk && !patientIds.count(e.patientId))
                report.warnings.push_back(what + " belongs to patient " + std::to_string(e.patientId) +
                                          ", who is not in the patient file");
            const fs::path exFolder = ExamFolder(folder, e.patientId, e.id);
            if (exFolder.empty() || !fs::is_directory(exFolder, ec))
                report.errors.push_back(what + ": folder " +
                                        (exFolder.empty() ? std::string("(no valid identifiers)") : exFolder.string()) +
                                        " is missing");
            else if (!fs::exists(SetDBFileName(e.patientId, e.id, folder, kFileScp), ec) &&
                     !fs::exists(SetDBFileName(e.patientId, e.id, folder, kFileLongRecording), ec))
                report.warnings.push_back(what + ": no signal file in " + exFolder.string());
        }
    }
    return report;
}
