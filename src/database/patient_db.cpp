#include "database/patient_db.h"

#include "core/atomic_file.h"
#include "core/text.h"
#include "formats/auxlib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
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

// The first four surname units, folded as the patient order folds them, as
// one number: comparing two of them gives the order of those units, with a
// shorter surname first. Sorting on it first keeps most comparisons to two
// numbers side by side.
uint64_t SortKey(std::u16string_view surname)
{
    uint64_t key = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        char16_t c = i < surname.size() ? surname[i] : 0;
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        key = (key << 16) | c;
    }
    return key;
}

struct SortItem {
    uint64_t key;
    uint32_t index;
};

// By key, a byte at a time from the lowest; each pass is stable, so equal
// keys keep their file order. Passes where every key has the same byte are
// skipped (the high bytes of Latin letters).
void SortByKey(std::vector<SortItem>& items)
{
    std::vector<SortItem> out(items.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (const SortItem& it : items)
            ++start[((it.key >> shift) & 0xFF) + 1];
        if (std::find(start.begin(), start.end(), items.size()) != start.end())
            continue;
        for (std::size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        for (const SortItem& it : items)
            out[start[(it.key >> shift) & 0xFF]++] = it;
        items.swap(out);
    }
}

// Walks the fields of the record at d[pos], calling field(type, data, size)
// for each; pos ends after the last field. False when a field reaches past end.
template <class OnField>
bool WalkRecord(const uint8_t* d, std::size_t& pos, std::size_t end, OnField&& field)
{
    if (pos + 4 > end)
        return false;
    const int64_t length = dbfile::GetI32(d + pos);
    pos += 4;
    int64_t consumed = 0;
    while (consumed < length - 4) {
        if (pos + 4 > end)
            return false;
        const uint16_t type = dbfile::GetU16(d + pos);
        const std::size_t size = dbfile::GetU16(d + pos + 2);
        pos += 4;
        if (pos + size > end)
            return false;
        field(type, d + pos, size);
        pos += size;
        consumed += int64_t(4 + size);
    }
    return true;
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

// dbfile::ReadText into a field that is still all zero: only the units
// themselves are written.
void ReadTextIntoZeroed(char16_t* text, std::size_t cap, const uint8_t* d, std::size_t size)
{
    const std::size_t bytes = std::min(size, cap * 2);
    const std::size_t units = std::min(bytes / 2, cap - 1);  // the last unit stays the terminator
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text, d, units * sizeof(char16_t));
    } else {
        for (std::size_t i = 0; i < units; ++i)
            text[i] = char16_t(d[2 * i] | (d[2 * i + 1] << 8));
    }
    if (bytes % 2 != 0 && units < cap - 1)
        text[units] = d[bytes - 1];
}

// seen: the text fields read so far into a patient that started all zero;
// a field given twice is read over the first one whole.
void ReadField(PatientData& p, uint16_t type, const uint8_t* d, std::size_t size, uint32_t& seen)
{
    std::size_t cap = 0;
    if (char16_t* text = TextField(p, type, cap)) {
        if (size > cap * 2)
            return;
        const uint32_t bit = 1u << (type - kId);
        if (seen & bit)
            dbfile::ReadText(text, cap, d, size);
        else
            ReadTextIntoZeroed(text, cap, d, size);
        seen |= bit;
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

bool CPatientDataBase::IndexRecord(List& list, const uint8_t* d, std::size_t& pos, std::size_t end, Slot& slot)
{
    // The fields a full read would keep: the last acceptable one of each type.
    const uint8_t* surname = nullptr;
    const uint8_t* firstName = nullptr;
    std::size_t surnameSize = 0, firstNameSize = 0;
    slot = Slot{};
    slot.record = pos;
    const bool whole = WalkRecord(d, pos, end, [&](uint16_t type, const uint8_t* data, std::size_t size) {
        if (type == kId && size <= 50)
            slot.id = dbfile::ReadInt(data, size, 4);
        else if (type == kSurname && size <= kPatientTextLen * 2)
            surname = data, surnameSize = size;
        else if (type == kFirstName && size <= kPatientTextLen * 2)
            firstName = data, firstNameSize = size;
    });
    if (!whole)
        return false;
    slot.length = uint32_t(pos - slot.record);
    slot.names = list.names.size();
    // The units a full read keeps (dbfile::ReadText into the field, up to
    // its terminator), appended straight from the record's bytes.
    const auto append = [&](const uint8_t* data, std::size_t size) {
        if (!data)
            return uint16_t(0);
        const std::size_t units = std::min<std::size_t>((size + 1) / 2, kPatientTextLen - 1);
        std::size_t n = 0;
        for (; n < units; ++n) {
            const char16_t c = 2 * n + 1 < size ? char16_t(data[2 * n] | (data[2 * n + 1] << 8)) : data[2 * n];
            if (c == 0)
                break;
            list.names.push_back(c);
        }
        return uint16_t(n);
    };
    slot.surnameLen = append(surname, surnameSize);
    slot.firstNameLen = append(firstName, firstNameSize);
    return true;
}

bool CPatientDataBase::ParseRecords(std::vector<uint8_t>& bytes, bool mayTake, std::size_t pos, std::size_t end,
                                    int32_t count, std::size_t& stop)
{
    m_pending = List{};
    // Opening again after ClearList reuses the memory of the list before,
    // rather than touching fresh pages for every record.
    if (m_list.slots.empty()) {
        std::swap(m_pending, m_list);
        m_pending.bytes.clear();
        m_pending.names.clear();
    }
    // Every record takes at least 4 bytes: the count cannot ask for more.
    m_pending.slots.reserve(std::size_t(std::max<int64_t>(0, std::min<int64_t>(count, int64_t(end - pos) / 4))));
    // Offsets count from the start of the file's bytes, which the list
    // keeps: taken over from the file buffer, or else copied.
    std::size_t at = pos;
    bool whole = true;
    for (int32_t r = 0; r < count && whole; ++r) {
        Slot slot;
        whole = IndexRecord(m_pending, bytes.data(), at, end, slot);
        if (whole)
            m_pending.slots.push_back(slot);
    }
    if (mayTake)
        m_pending.bytes.swap(bytes);
    else
        m_pending.bytes.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
    stop = at;
    return whole;
}

CPatientDataBase::Slot CPatientDataBase::AppendRecord(const PatientData& patient)
{
    std::size_t pos = m_list.bytes.size();
    AppendPatientRecord(m_list.bytes, patient);
    Slot slot;
    IndexRecord(m_list, m_list.bytes.data(), pos, m_list.bytes.size(), slot);
    return slot;
}

void CPatientDataBase::TrimTo(std::size_t bytes, std::size_t names)
{
    m_list.bytes.resize(bytes);
    m_list.names.resize(names);
}

void CPatientDataBase::Decode(const Slot& slot, PatientData& patient) const
{
    patient = PatientData{};
    std::size_t pos = slot.record;
    uint32_t seen = 0;
    WalkRecord(m_list.bytes.data(), pos, slot.record + slot.length, [&](uint16_t type, const uint8_t* data,
                                                                      std::size_t size) {
        ReadField(patient, type, data, size, seen);
    });
}

PatientData CPatientDataBase::At(std::size_t i) const
{
    PatientData patient;
    Decode(m_list.slots[i], patient);
    return patient;
}

bool CPatientDataBase::Less(const Slot& a, const Slot& b) const
{
    const char16_t* na = m_list.names.data() + a.names;
    const char16_t* nb = m_list.names.data() + b.names;
    return PatientOrderLess({na, a.surnameLen}, {na + a.surnameLen, a.firstNameLen}, a.id, {nb, b.surnameLen},
                            {nb + b.surnameLen, b.firstNameLen}, b.id);
}

// Stable sort in the patient order, moving the small slots only. A file
// that our writer left in list order is only checked.
void CPatientDataBase::Sort()
{
    std::vector<Slot>& slots = m_list.slots;
    const auto less = [&](const Slot& a, const Slot& b) { return Less(a, b); };
    if (std::is_sorted(slots.begin(), slots.end(), less))
        return;
    std::vector<SortItem> items(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i)
        items[i] = {SortKey({m_list.names.data() + slots[i].names, slots[i].surnameLen}), uint32_t(i)};
    SortByKey(items);
    // Equal keys (the same first four surname letters) go by the whole order.
    for (auto run = items.begin(); run != items.end();) {
        const auto next = std::find_if(run, items.end(), [&](const SortItem& it) { return it.key != run->key; });
        if (next - run > 1)
            std::stable_sort(run, next,
                             [&](const SortItem& a, const SortItem& b) { return Less(slots[a.index], slots[b.index]); });
        run = next;
    }
    std::vector<Slot> sorted;
    sorted.reserve(slots.size());
    for (const SortItem& it : items)
        sorted.push_back(slots[it.index]);
    slots.swap(sorted);
}

void CPatientDataBase::AdoptPending(bool sort, bool keepCursor)
{
    const int32_t cursorId = keepCursor && !IsLast() ? CursorId() : 0;
    const bool pastEnd = keepCursor && IsLast();
    m_list = std::move(m_pending);
    m_pending = List{};
    ListChanged();
    if (sort)
        Sort();
    m_nCursor = 0;
    if (pastEnd)
        m_nCursor = m_list.slots.size();
    else if (keepCursor)
        CursorTo(cursorId);
}

void CPatientDataBase::ClearList()
{
    m_list.slots.clear();
    m_list.bytes.clear();
    m_list.names.clear();
    m_nCursor = 0;
    ListChanged();
}

void CPatientDataBase::SerializeRecords(std::vector<uint8_t>& out) const
{
    // A record nobody changed is written as it was read.
    out.reserve(out.size() + m_list.bytes.size() + 1000);
    for (const Slot& slot : m_list.slots) {
        const uint8_t* p = m_list.bytes.data() + slot.record;
        out.insert(out.end(), p, p + slot.length);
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

void CPatientDataBase::BuildIdTable() const
{
    const std::vector<Slot>& slots = m_list.slots;
    m_bIdTableBuilt = true;
    int64_t lowest = 0, highest = 0;
    for (const Slot& slot : slots) {
        lowest = std::min<int64_t>(lowest, slot.id);
        highest = std::max<int64_t>(highest, slot.id);
    }
    // Identifiers are handed out from 1 upwards; a table several times the
    // list's size would come only from a file written elsewhere.
    m_bIdTableUsable = lowest >= 0 && highest <= 4 * int64_t(slots.size()) + 1024;
    if (!m_bIdTableUsable)
        return;
    m_idTable.assign(std::size_t(highest) + 1, 0);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        uint32_t& at = m_idTable[std::size_t(slots[i].id)];
        if (at == 0)
            at = uint32_t(i + 1);
    }
}

std::size_t CPatientDataBase::IndexOf(int32_t id) const
{
    const std::vector<Slot>& slots = m_list.slots;
    if (!m_bIdTableBuilt)
        BuildIdTable();
    if (m_bIdTableUsable) {
        if (id < 0 || std::size_t(id) >= m_idTable.size() || m_idTable[std::size_t(id)] == 0)
            return slots.size();
        return m_idTable[std::size_t(id)] - 1;
    }
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].id == id)
            return i;
    return slots.size();
}

bool CPatientDataBase::GetById(int32_t id, PatientData& patient) const
{
    const std::size_t at = IndexOf(id);
    if (at == m_list.slots.size())
        return false;
    Decode(m_list.slots[at], patient);
    return true;
}

int32_t CPatientDataBase::CursorId() const { return IsLast() ? 0 : m_list.slots[m_nCursor].id; }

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
    const std::size_t bytesBefore = m_list.bytes.size(), namesBefore = m_list.names.size();
    PatientData record = patient;
    record.nPatientID = id;
    const Slot slot = AppendRecord(record);
    std::vector<Slot>& slots = m_list.slots;
    // Inserting after the equal ones keeps the order a sort after an append gives.
    const auto at = std::upper_bound(slots.begin(), slots.end(), slot,
                                     [&](const Slot& a, const Slot& b) { return Less(a, b); });
    const std::size_t index = std::size_t(at - slots.begin());
    slots.insert(at, slot);
    ListChanged();
    const int32_t previousLast = m_nLastID;
    m_nLastID = id;
    if (!Commit()) {
        slots.erase(slots.begin() + std::ptrdiff_t(index));
        ListChanged();
        TrimTo(bytesBefore, namesBefore);
        m_nLastID = previousLast;
        m_nCursor = pastEnd ? slots.size() : IndexOf(cursorId);
        return 0;
    }
    m_nCursor = pastEnd ? slots.size() : IndexOf(cursorId);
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
        auto stored = std::make_unique<PatientData>();
        for (const Slot& slot : m_list.slots) {
            Decode(slot, *stored);
            if (SamePerson(*stored, patient))
                return slot.id;
        }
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
        std::vector<Slot>& slots = m_list.slots;
        const std::size_t index = IndexOf(patient.nPatientID);
        if (index == slots.size()) {
            // Already gone (removed on another workstation): nothing to write.
            if (m_nCursor >= slots.size())
                m_nCursor = 0;
            neighbourId = CursorId();
            return true;
        }
        if (index > 0)
            neighbourId = slots[index - 1].id;
        else if (index + 1 < slots.size())
            neighbourId = slots[index + 1].id;
        const Slot removed = slots[index];
        slots.erase(slots.begin() + std::ptrdiff_t(index));
        ListChanged();
        m_nCursor = neighbourId != 0 ? IndexOf(neighbourId) : 0;
        if (!Commit()) {
            slots.insert(slots.begin() + std::ptrdiff_t(index), removed);
            ListChanged();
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
        std::vector<Slot>& slots = m_list.slots;
        const std::size_t oldCursor = m_nCursor;
        std::size_t index = m_nCursor;
        if (IsLast() || slots[index].id != patient.nPatientID) {
            index = IndexOf(patient.nPatientID);
            m_nCursor = slots.size();
            if (index == slots.size())
                return false;
        }
        const std::size_t bytesBefore = m_list.bytes.size(), namesBefore = m_list.names.size();
        const Slot old = slots[index];
        slots[index] = AppendRecord(patient);
        ListChanged();  // the record names the identifier it was given
        if (!Commit()) {
            slots[index] = old;
            ListChanged();
            TrimTo(bytesBefore, namesBefore);
            m_nCursor = oldCursor;
            return false;
        }
        return true;
    });
}

bool CPatientDataBase::GetCurrent(PatientData& patient, int32_t expectedId)
{
    if (m_list.slots.empty())
        return false;
    if (IsLast()) {
        ShowDBError(DBError::PatientCursorPastEnd);
        if (expectedId > 0)
            SetCurrent(expectedId);
    }
    if (IsLast())
        return false;
    Decode(m_list.slots[m_nCursor], patient);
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
    auto stored = std::make_unique<PatientData>();
    for (m_nCursor = 0; m_nCursor < m_list.slots.size(); ++m_nCursor) {
        Decode(m_list.slots[m_nCursor], *stored);
        if (SamePerson(*stored, patient)) {
            patientId = stored->nPatientID;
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
