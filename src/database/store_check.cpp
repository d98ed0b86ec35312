#include "database/store_check.h"

#include "core/atomic_file.h"
#include "core/text.h"
#include "database/db_file.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"
#include "formats/checksum.h"
#include "formats/hes_file.h"
#include "formats/scp_sections.h"

#include <map>
#include <set>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An SCP-ECG record of a resting examination is well under this; a larger
// file is reported instead of read.
constexpr uint64_t kMaxSignalCheck = uint64_t(256) << 20;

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
    // The writer leaves at most the odd-length byte after the last record:
    // more is records the count leaves out, which the next save would drop.
    const std::size_t rest = info.dataEnd - pos;
    if (rest > 1) {
        report.errors.push_back(name + ": the record count says " + std::to_string(info.count) + " but " +
                                std::to_string(rest) + " more bytes of records follow");
        return false;
    }
    return true;
}

bool CheckFile(const fs::path& folder, const char* fileName, std::string_view header, bool exam,
               std::vector<RecordInfo>& records, int32_t& lastId, StoreCheckReport& report)
{
    const std::string name = fileName;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(folder / fileName, bytes, &why)) {
        report.errors.push_back(name + ": missing or unreadable (" + why + ")");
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

// An SCP-ECG record: CRC and record length, then section 0 from byte 6.
// Returns the damage found, empty when the header is sound; a CRC that does
// not match is only a warning (readers report it and go on).
std::string CheckScpHeader(const fs::path& file, std::string& warning, std::vector<uint8_t>& b)
{
    std::string why;
    if (!ReadWholeFile(file, b, &why, kMaxSignalCheck))
        return "unreadable (" + why + ")";
    if (b.size() < 6 + 16)
        return "truncated (" + std::to_string(b.size()) + " bytes, no room for section 0)";
    const uint32_t length = uint32_t(b[2]) | uint32_t(b[3]) << 8 | uint32_t(b[4]) << 16 | uint32_t(b[5]) << 24;
    if (length > b.size())
        return "truncated (" + std::to_string(b.size()) + " of " + std::to_string(length) + " bytes)";
    if (length < 6 + 16)
        return "impossible record length " + std::to_string(length);
    const uint16_t sectionId = dbfile::GetU16(b.data() + 8);
    const uint32_t sectionLength = uint32_t(dbfile::GetI32(b.data() + 10));
    if (sectionId != 0 || sectionLength < 16 || sectionLength > length - 6)
        return "not an SCP-ECG record (no section 0 at its start)";
    if (crypto_crc16_ymodem(b.data() + 2, length - 2) != dbfile::GetU16(b.data()))
        warning = "its record CRC does not match";
    return {};
}

std::string CheckHesHeader(const fs::path& file)
{
    const int fd = OpenRegularFile(file);
    if (fd < 0)
        return "unreadable (not a regular file or no access)";
    struct stat st{};
    const bool sized = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!sized || st.st_size < kHesHeaderBytes)
        return "truncated (no room for its 1024-byte header)";
    return {};
}

std::u16string Trimmed(std::u16string text)
{
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
    text.erase(0, std::min(text.find_first_not_of(u" \t"), text.size()));
    return text;
}

// The patient number and surname an SCP-ECG record names (section 1, tags 2
// and 0) when they are not those of the patient the store files it under:
// an examination put under another patient before such files were rewritten
// would carry that other patient's identity out of the store. A record that
// names nobody is not reported; one that declares no code page is read in
// both of the program's.
std::string OtherPatientNamed(const std::vector<uint8_t>& b, const PatientData& patient)
{
    scp::SectionTable table;
    std::string error;
    if (!scp::LocateSections(b.data(), b.size(), table, error, nullptr) || !table[1].present)
        return {};
    std::string number, surname;
    int declared = -1;
    scp::ForEachTag(table[1].data(), table[1].dataSize(), [&](uint8_t tag, const uint8_t* v, std::size_t len) {
        const std::string_view value(reinterpret_cast<const char*>(v), len);
        if (tag == 0)
            surname = value.substr(0, value.find('\0'));
        else if (tag == 2)
            number = value.substr(0, value.find('\0'));
        else if (tag == 14)
            declared = scp::DeclaredTextLanguage(v, len);
    });
    const std::u16string ownNumber = Trimmed(std::u16string(BufferText(patient.szPatientNumber)));
    const std::u16string ownSurname = Trimmed(std::u16string(BufferText(patient.szSurname)));
    std::u16string shownNumber, shownSurname;
    for (int language : {1, 0}) {
        if (declared >= 0 && language != declared)
            continue;
        shownNumber = Trimmed(ConvertToWChar(number, language));
        shownSurname = Trimmed(ConvertToWChar(surname, language));
        if (shownNumber.empty() && shownSurname.empty())
            return {};
        if (shownNumber == ownNumber && shownSurname == ownSurname)
            return {};
    }
    return "its SCP-ECG file names the patient \"" + ToUtf8(shownSurname) + "\", number \"" + ToUtf8(shownNumber) +
           "\", not the store's \"" + ToUtf8(ownSurname) + "\", number \"" + ToUtf8(ownNumber) + "\"";
}

// Every examination's signal: its SCP-ECG record, or a long recording; and,
// with the store's patient, that the record names that patient.
void CheckSignalFile(const fs::path& folder, const RecordInfo& e, const std::string& what, const PatientData* patient,
                     StoreCheckReport& report)
{
    std::error_code ec;
    const fs::path scp = SetDBFileName(e.patientId, e.id, folder, kFileScp);
    const fs::path hes = SetDBFileName(e.patientId, e.id, folder, kFileLongRecording);
    const bool hasScp = fs::exists(fs::symlink_status(scp, ec));
    const bool hasHes = fs::exists(fs::symlink_status(hes, ec));
    if (!hasScp && !hasHes) {
        report.errors.push_back(what + ": no signal file in " + ExamFolder(folder, e.patientId, e.id).string());
        return;
    }
    if (hasScp) {
        std::string warning;
        std::vector<uint8_t> bytes;
        const std::string damage = CheckScpHeader(scp, warning, bytes);
        if (!damage.empty())
            report.errors.push_back(what + ": " + scp.string() + " is " + damage);
        if (!warning.empty())
            report.warnings.push_back(what + ": " + scp.string() + ": " + warning);
        if (damage.empty() && patient != nullptr)
            if (const std::string other = OtherPatientNamed(bytes, *patient); !other.empty())
                report.warnings.push_back(what + ": " + other);
    }
    if (hasHes) {
        const std::string damage = CheckHesHeader(hes);
        if (!damage.empty())
            report.errors.push_back(what + ": " + hes.string() + " is " + damage);
    }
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
            } else if (name.rfind(base + ".lock.", 0) == 0) {
                report.warnings.push_back(name + ": a lock file a program stopped before it could take or break it");
            }
        }
    }
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind(".incoming.", 0) == 0)
            report.warnings.push_back(entry.path().filename().string() +
                                      ": examination files of an interrupted copy (no record names them)");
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
    // The patients' names only from a patient file found sound above.
    CPatientDataBase named;
    const bool namesRead = patientsOk && named.OpenPatientFile(folder);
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
            else {
                PatientData owner;
                const bool known = namesRead && named.GetById(e.patientId, owner);
                CheckSignalFile(folder, e, what, known ? &owner : nullptr, report);
            }
        }
    }
    return report;
}
