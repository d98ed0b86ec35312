#include "database/patient_db.h"

#include "core/atomic_file.h"
#include "core/text.h"
#include "formats/auxlib.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace fs = std::filesystem;

namespace {

enum PatientField : uint16_t {
    kId = 10, kNumber = 11, kFirstName = 12, kSurname = 13, kReserved1 = 14, kBirthDate = 15, kReserved2 = 16,
    kCity = 17, kPostalCode = 18, kStreet = 19, kHouseNumber = 20, kSecondSurname = 21, kHeight = 22,
    kWeight = 23, kSex = 24, kInsurance = 25, kPhone = 26, kReservedNumber = 27, kCountry = 28, kInfo = 29,
};

template <std::size_t N>
bool SameText(const char16_t (&a)[N], const char16_t (&b)[N])
{
    return BufferText(a) == BufferText(b);
}

bool SamePerson(const PatientData& a, const PatientData& b)
{
    return a.bornDate == b.bornDate && SameText(a.szFirstName, b.szFirstName) && SameText(a.szSurname, b.szSurname) &&
           SameText(a.szPatientNumber, b.szPatientNumber);
}

bool Less(const std::unique_ptr<PatientData>& a, const std::unique_ptr<PatientData>& b) { return *a < *b; }

// The first four surname units, folded as the patient order folds them, as
// one number: comparing two of them gives the order of those units, with a
// shorter surname first. Sorting on it first keeps most comparisons away
// from the 2.5 KB records.
uint64_t SortKey(const PatientData& p)
{
    uint64_t key = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        char16_t c = ended ? 0 : p.szSurname[i];
        ended = ended || c == 0;
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        key = (key << 16) | c;
    }
    return key;
}

// Stable sort in the patient order, moving pointers only.
void SortPatients(std::vector<std::unique_ptr<PatientData>>& list)
{
    struct Item {
        uint64_t key;
        uint32_t index;
    };
    std::vector<Item> items(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        items[i] = {SortKey(*list[i]), uint32_t(i)};
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.key != b.key)
            return a.key < b.key;
        const PatientData& pa = *list[a.index];
        const PatientData& pb = *list[b.index];
        if (pa < pb)
            return true;
        if (pb < pa)
            return false;
        return a.index < b.index;
    });
    std::vector<std::unique_ptr<PatientData>> sorted;
    sorted.reserve(list.size());
    for (const Item& it : items)
        sorted.push_back(std::move(list[it.index]));
    list.swap(sorted);
}

// A text field by type, or nullptr.
char16_t* TextField(PatientData& p, uint16_t type, std::size_t& cap)
{
    cap = kPatientTextLen;
    switch (type) {
    case kNumber: return p.szPatientNumber;
    case kFirstName: return p.szFirstName;
    case kSurname: return p.szSurname;
    case kReserved1: return p.szReserved1;
    case kReserved2: return p.szReserved2;
    case kCity: return p.szCity;
    case kPostalCode: return p.szPostalCode;
    case kStreet: return p.szStreet;
    case kHouseNumber: return p.szHouseNumber;
    case kSecondSurname: return p.szSecondSurname;
    case kInsurance: return p.szInsuranceNumber;
    case kPhone: return p.szPhoneNumber;
    case kCountry: return p.szCountry;
    case kInfo: cap = kPatientInfoLen; return p.szAdditionalInfo;
    default: return nullptr;
    }
}

void ReadField(PatientData& p, uint16_t type, const uint8_t* d, std::size_t size)
{
    std::size_t cap = 0;
    if (char16_t* text = TextField(p, type, cap)) {
        if (size <= cap * 2)
            dbfile::ReadText(text, cap, d, size);
        return;
    }
    if (size > 50)
        return;
    switch (type) {
    case kId: p.nPatientID = dbfile::ReadInt(d, size, 4); break;
    case kBirthDate:
        p.bornDate.year = dbfile::ReadInt(d, size, 4);
        p.bornDate.month = size > 4 ? int8_t(d[4]) : 0;
        p.bornDate.day = size > 5 ? int8_t(d[5]) : 0;
        break;
    case kHeight: p.nHeight = int16_t(dbfile::ReadInt(d, size, 2)); break;
    case kWeight: p.nWeight = int16_t(dbfile::ReadInt(d, size, 2)); break;
    case kReservedNumber: p.nReserved = int16_t(dbfile::ReadInt(d, size, 2)); break;
    case kSex: p.nSex = int8_t(dbfile::ReadInt(d, size, 1)); break;
    default: break;
    }
}

} // namespace

void AppendPatientRecord(std::vector<uint8_t>& out, const PatientData& p)
{
    using namespace dbfile;
    const std::size_t start = out.size();
    PutI32(out, 0);
    PutI32Field(out, kId, p.nPatientID);
    PutTextField(out, kNumber, p.szPatientNumber, kPatientTextLen);
    PutTextField(out, kFirstName, p.szFirstName, kPatientTextLen);
    PutTextField(out, kSurname, p.szSurname, kPatientTextLen);
    PutTextField(out, kReserved1, p.szReserved1, kPatientTextLen);
    PutDateField(out, kBirthDate, p.bornDate.year, p.bornDate.month, p.bornDate.day);
    PutTextField(out, kReserved2, p.szReserved2, kPatientTextLen);
    PutTextField(out, kCity, p.szCity, kPatientTextLen);
    PutTextField(out, kPostalCode, p.szPostalCode, kPatientTextLen);
    PutTextField(out, kStreet, p.szStreet, kPatientTextLen);
    PutTextField(out, kHouseNumber, p.szHouseNumber, kPatientTextLen);
    PutTextField(out, kSecondSurname, p.szSecondSurname, kPatientTextLen);
    PutI16Field(out, kHeight, p.nHeight);
    PutI16Field(out, kWeight, p.nWeight);
    PutI8Field(out, kSex, p.nSex);
    PutTextField(out, kInsurance, p.szInsuranceNumber, kPatientTextLen);
    PutTextField(out, kPhone, p.szPhoneNumber, kPatientTextLen);
    PutI16Field(out, kReservedNumber, p.nReserved);
    PutTextField(out, kCountry, p.szCountry, kPatientTextLen);
    PutTextField(out, kInfo, p.szAdditionalInfo, kPatientInfoLen);
    SetI32(out, start, int32_t(out.size() - start));
}

CPatientDataBase::CPatientDataBase(std::shared_ptr<DBFileBuffer> buffer)
    : CDBListFile(std::move(buffer), dbfile::kPatientHeader, dbfile::kPatientFileName, DBError::PatientFileNotSaved)
{
}

bool CPatientDataBase::OpenPatientFile(const fs::path& storePath) { return OpenListFile(storePath); }

bool CPatientDataBase::ParseRecords(const uint8_t* d, std::size_t pos, std::size_t end, int32_t count,
                                    std::size_t& stop)
{
    m_pending.clear();
    // Every record takes at least 4 bytes: the count cannot ask for more.
    m_pending.reserve(std::size_t(std::max<int64_t>(0, std::min<int64_t>(count, int64_t(end - pos) / 4))));
    for (int32_t r = 0; r < count; ++r) {
        if (pos + 4 > end)
            return false;
        const int64_t length = dbfile::GetI32(d + pos);
        pos += 4;
        auto p = std::make_unique<PatientData>();
        int64_t consumed = 0;
        while (consumed < length - 4) {
            if (pos + 4 > end)
                return false;
            const uint16_t type = dbfile::GetU16(d + pos);
            const std::size_t size = dbfile::GetU16(d + pos + 2);
            pos += 4;
            if (pos + size > end)
                return false;
            ReadField(*p, type, d + pos, size);
            pos += size;
            consumed += int64_t(4 + size);
        }
        m_pending.push_back(std::move(p));
    }
    stop = pos;
    return true;
}

void CPatientDataBase::AdoptPending(bool sort, bool keepCursor)
{
    const int32_t cursorId = keepCursor && !IsLast() ? CursorId() : 0;
    const bool pastEnd = keepCursor && IsLast();
    m_list.swap(m_pending);
    m_pending.clear();
    if (sort)
        SortPatients(m_list);
    m_nCursor = 0;
    if (pastEnd)
        m_nCursor = m_list.size();
    else if (keepCursor)
        CursorTo(cursorId);
}

void CPatientDataBase::ClearList()
{
    m_list.clear();
    m_nCursor = 0;
}

void CPatientDataBase::SerializeRecords(std::vector<uint8_t>& out) const
{
    // The records lie apart on the heap and only the start of each text
    // field is read: fetching the next record ahead hides the memory latency.
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        if (i + 1 < m_list.size()) {
            const char* next = reinterpret_cast<const char*>(m_list[i + 1].get());
            for (std::size_t off = 0; off < sizeof(PatientData); off += 64)
                __builtin_prefetch(next + off);
        }
        AppendPatientRecord(out, *m_list[i]);
    }
}

int32_t CPatientDataBase::HighestFolderId() const
{
    int32_t best = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_strPath, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 3 && name.compare(0, 3, "pat") == 0) {
            int32_t id = 0;
            const auto [ptr, err] = std::from_chars(name.data() + 3, name.data() + name.size(), id);
            if (err == std::errc() && ptr == name.data() + name.size())
                best = std::max(best, id);
        }
    }
    return best;
}

std::size_t CPatientDataBase::IndexOf(int32_t id) const
{
    for (std::size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i]->nPatientID == id)
            return i;
    return m_list.size();
}

int32_t CPatientDataBase::CursorId() const { return IsLast() ? 0 : m_list[m_nCursor]->nPatientID; }

void CPatientDataBase::CursorTo(int32_t id) { m_nCursor = IndexOf(id); }

bool CPatientDataBase::UpdateDBFile()
{
    return RunChange([&] {
        CStoreLock lock;
        return BeginChange(lock) && Commit();
    });
}

int32_t CPatientDataBase::AddLocked(PatientData& patient)
{
    int32_t id = 0;
    if (!NextId(id))
        return 0;
    const bool pastEnd = IsLast();
    const int32_t cursorId = CursorId();
    auto record = std::make_unique<PatientData>(patient);
    record->nPatientID = id;
    // Inserting after the equal ones keeps the order a sort after an append gives.
    const auto at = std::upper_bound(m_list.begin(), m_list.end(), record, Less);
    const std::size_t index = std::size_t(at - m_list.begin());
    m_list.insert(at, std::move(record));
    const int32_t previousLast = m_nLastID;
    m_nLastID = id;
    if (!Commit()) {
        m_list.erase(m_list.begin() + std::ptrdiff_t(index));
        m_nLastID = previousLast;
        m_nCursor = pastEnd ? m_list.size() : IndexOf(cursorId);
        return 0;
    }
    m_nCursor = pastEnd ? m_list.size() : IndexOf(cursorId);
    patient.nPatientID = id;
    std::error_code ec;
    const fs::path folder = PatientFolder(m_strPath, id);
    CreateDataFolder(folder, ec);
    if (ec)
        ShowDBError(DBError::FolderNotCreated, folder.string() + ": " + ec.message());
    return id;
}

bool CPatientDataBase::AddPatient(PatientData& patient)
{
    return RunChange([&] {
        CStoreLock lock;
        return BeginChange(lock) && AddLocked(patient) > 0;
    });
}

int32_t CPatientDataBase::CopyPatient(const PatientData& patient)
{
    return RunChange([&] {
        CStoreLock lock;
        if (!BeginChange(lock))
            return 0;
        for (const auto& p : m_list)
            if (SamePerson(*p, patient))
                return p->nPatientID;
        PatientData copy = patient;
        return AddLocked(copy);
    });
}

bool CPatientDataBase::DelPatient(const PatientData& patient, int32_t& neighbourId)
{
    return RunChange([&] {
        neighbourId = 0;
        CStoreLock lock;
        if (!BeginChange(lock))
            return false;
        const std::size_t index = IndexOf(patient.nPatientID);
        if (index == m_list.size()) {
            // Already gone (removed on another workstation): nothing to write.
            if (m_nCursor >= m_list.size())
                m_nCursor = 0;
            neighbourId = CursorId();
            return true;
        }
        if (index > 0)
            neighbourId = m_list[index - 1]->nPatientID;
        else if (index + 1 < m_list.size())
            neighbourId = m_list[index + 1]->nPatientID;
        std::unique_ptr<PatientData> removed = std::move(m_list[index]);
        m_list.erase(m_list.begin() + std::ptrdiff_t(index));
        m_nCursor = neighbourId != 0 ? IndexOf(neighbourId) : 0;
        if (!Commit()) {
            m_list.insert(m_list.begin() + std::ptrdiff_t(index), std::move(removed));
            m_nCursor = index;
            neighbourId = 0;
            return false;
        }
        return true;
    });
}

bool CPatientDataBase::UpdatePatientData(const PatientData& patient)
{
    return RunChange([&] {
        CStoreLock lock;
        if (!BeginChange(lock))
            return false;
        const std::size_t oldCursor = m_nCursor;
        std::size_t index = m_nCursor;
        if (IsLast() || m_list[index]->nPatientID != patient.nPatientID) {
            index = IndexOf(patient.nPatientID);
            m_nCursor = m_list.size();
            if (index == m_list.size())
                return false;
        }
        const PatientData old = *m_list[index];
        *m_list[index] = patient;
        if (!Commit()) {
            *m_list[index] = old;
            m_nCursor = oldCursor;
            return false;
        }
        return true;
    });
}

bool CPatientDataBase::GetCurrent(PatientData& patient, int32_t expectedId)
{
    if (m_list.empty())
        return false;
    if (IsLast()) {
        ShowDBError(DBError::PatientCursorPastEnd);
        if (expectedId > 0)
            SetCurrent(expectedId);
    }
    if (IsLast())
        return false;
    patient = *m_list[m_nCursor];
    if (expectedId > 0 && patient.nPatientID != expectedId) {
        ShowDBError(DBError::PatientCursorMismatch);
        return false;
    }
    return true;
}

bool CPatientDataBase::SetCurrent(int32_t id)
{
    m_nCursor = IndexOf(id);
    return !IsLast();
}

bool CPatientDataBase::FindPatient(const PatientData& patient, int32_t& patientId)
{
    for (m_nCursor = 0; m_nCursor < m_list.size(); ++m_nCursor) {
        if (SamePerson(*m_list[m_nCursor], patient)) {
            patientId = m_list[m_nCursor]->nPatientID;
            return true;
        }
    }
    return false;
}

bool CPatientDataBase::QuickFindPatient(const PatientData& patient, int32_t& patientId)
{
    return FindPatient(patient, patientId);
}

bool CPatientDataBase::MoveFirst()
{
    m_nCursor = 0;
    return true;
}

bool CPatientDataBase::MoveNext()
{
    if (IsLast())
        return false;
    ++m_nCursor;
    return true;
}

bool CPatientDataBase::RemoveAll()
{
    ClearList();
    return true;
}
