#include "database/stores.h"

#include "core/atomic_file.h"
#include "core/text.h"
#include "database/db_errors.h"

#include <fstream>
#include <future>
#include <system_error>

namespace fs = std::filesystem;

namespace {
fs::path ToPath(const std::u16string& s) { return fs::path(ToUtf8(s)); }
} // namespace

bool IsValidStoreFolder(const fs::path& folder)
{
    std::ifstream in(folder / dbfile::kPatientFileName, std::ios::binary);
    uint8_t v[4] = {};
    if (!in || !in.read(reinterpret_cast<char*>(v), 4))
        return false;
    const int32_t version = dbfile::GetI32(v);
    return version >= 2 && version < 100;
}

bool OpenStoreDatabases(CPatientDataBase& patients, CExamDataBase& exams, const fs::path& folder)
{
    // glibc gives each thread its own arena: blocks taken on a short-lived
    // worker are not reused by later openings and stay resident.
    const dbfile::FileStamp examFile = dbfile::ReadFileStamp(folder / dbfile::kExamFileName);
    if (examFile.regular && examFile.size <= kMaxWholeFile)
        exams.ReserveForFile(std::size_t(examFile.size));
    const auto openExams = [&] { return exams.OpenExamDBFile(folder); };
    std::future<bool> examsOpened;
    try {
        examsOpened = std::async(std::launch::async, openExams);
    } catch (const std::system_error&) {
        // No thread to be had: one after the other.
        examsOpened = std::async(std::launch::deferred, openExams);
    }
    // Should this throw, the future's destructor still waits for the worker,
    // which holds references into this frame.
    const bool opened = patients.OpenPatientFile(folder);
    examsOpened.get();
    return opened;
}

int PlaceStoreInSlot(StoreTable& table, int slot, const std::u16string& folder, const std::u16string& name)
{
    if (slot < 0 || slot >= kStoreCount) {
        ShowDBError(DBError::StoreTableFull);
        return 0;
    }
    table[std::size_t(slot)].nNumber = slot;
    table[std::size_t(slot)].path = folder.substr(0, kStoreTextMax);
    table[std::size_t(slot)].name = name.substr(0, kStoreTextMax);
    return 1;
}

CStoreSet::CStoreSet(fs::path listFile)
    : m_listFile(std::move(listFile)), m_pPatientBuffer(std::make_shared<DBFileBuffer>()),
      m_pExamBuffer(std::make_shared<DBFileBuffer>())
{
    for (int i = 0; i < kStoreCount; ++i)
        m_table[std::size_t(i)].nNumber = i;
}

void CStoreSet::OpenStore(int slot)
{
    Store& s = m_stores[std::size_t(slot)];
    if (!s.patients)
        s.patients = std::make_unique<CPatientDataBase>(m_pPatientBuffer);
    if (!s.exams)
        s.exams = std::make_unique<CExamDataBase>(m_pExamBuffer);
    OpenStoreDatabases(*s.patients, *s.exams, ToPath(m_table[std::size_t(slot)].path));
}

void CStoreSet::SaveTable()
{
    if (!SaveDBPaths(m_table, m_listFile))
        ShowDBError(DBError::StoreListNotSaved, m_listFile.string());
}

int CStoreSet::OpenStores(int defaultStoreId)
{
    m_nStoreCount = ReadDBPaths(m_table, m_listFile);
    if (m_table[0].path.empty())
        m_table[0].path = u"DataBase";
    for (int i = 0; i < kStoreCount; ++i) {
        m_table[std::size_t(i)].nNumber = i;
        m_table[std::size_t(i)].nDefault = i == defaultStoreId ? 1 : 0;
    }
    for (int i = 0; i < m_nStoreCount; ++i)
        OpenStore(i);
    m_nCurrStoreId = 0;
    return m_nStoreCount;
}

bool CStoreSet::OpenStartStore()
{
    int start = 0;
    for (int i = 0; i < m_nStoreCount; ++i)
        if (m_table[std::size_t(i)].nDefault == 1)
            start = i;
    if (!m_stores[0].patients)
        OpenStore(0);
    const fs::path path = ToPath(m_table[std::size_t(start)].path);
    return OpenStoreDatabases(*m_stores[0].patients, *m_stores[0].exams, path);
}

int CStoreSet::AddStore(const std::u16string& folder, const std::u16string& name)
{
    if (!PlaceStoreInSlot(m_table, m_nStoreCount, folder, name))
        return -1;
    const int slot = m_nStoreCount;
    SaveTable();
    OpenStore(slot);
    ++m_nStoreCount;
    m_nCurrStoreId = slot;
    return slot;
}

bool CStoreSet::RemoveStore(int store)
{
    if (store < 1 || store >= kStoreCount || store >= m_nStoreCount) {
        ShowDBError(DBError::StoreNotRemovable);
        return false;
    }
    m_table[std::size_t(store)].path.clear();
    for (int i = store; i + 1 < kStoreCount; ++i) {
        m_table[std::size_t(i)] = m_table[std::size_t(i + 1)];
        m_table[std::size_t(i)].nNumber = i;
        m_stores[std::size_t(i)] = std::move(m_stores[std::size_t(i + 1)]);
    }
    m_table[kStoreCount - 1] = StoreDescription{};
    m_table[kStoreCount - 1].nNumber = kStoreCount - 1;
    m_stores[kStoreCount - 1] = Store{};
    SaveTable();
    --m_nStoreCount;
    if (m_nStoreCount < 0) {
        ShowDBError(DBError::StoreCountNegative);
        m_nStoreCount = 0;
    }
    m_nCurrStoreId = 0;
    return true;
}

bool CStoreSet::ChangeStoreName(int store, const std::u16string& name)
{
    if (store < 1 || store >= m_nStoreCount)
        return false;
    m_table[std::size_t(store)].name = name.substr(0, kStoreTextMax);
    SaveTable();
    return true;
}

int CStoreSet::SetCurrentStoreDB(int store)
{
    m_nCurrStoreId = (store >= 1 && store < m_nStoreCount && store < kStoreCount) ? store : 0;
    return m_nCurrStoreId;
}

int CStoreSet::ApplyStoreList(const StoreTable& table)
{
    const int current = m_nCurrStoreId;
    bool currentChanged = false;
    const int openBefore = m_nStoreCount;
    // Changed and renamed slots first, then the emptied ones from the top
    // down, so moving later stores down never skips one.
    for (int i = 0; i < kStoreCount; ++i) {
        const StoreDescription& n = table[std::size_t(i)];
        StoreDescription& o = m_table[std::size_t(i)];
        if (!n.path.empty() && n.path != o.path) {
            o.path = n.path.substr(0, kStoreTextMax);
            o.name = n.name.substr(0, kStoreTextMax);
            o.nReserved = n.nReserved;
            OpenStore(i);
            if (i >= m_nStoreCount) {
                m_nStoreCount = i + 1;
            } else {
                m_nCurrStoreId = i;
                currentChanged = true;
            }
        } else if (!n.path.empty() && n.name != o.name) {
            o.name = n.name.substr(0, kStoreTextMax);
        }
    }
    for (int i = std::min(openBefore, kStoreCount) - 1; i >= 0; --i) {
        if (table[std::size_t(i)].path.empty() && !m_table[std::size_t(i)].path.empty()) {
            if (RemoveStore(i))
                currentChanged = true;
        }
    }
    m_nCurrStoreId = currentChanged ? 0 : (current < m_nStoreCount ? current : 0);
    SaveTable();
    return m_nCurrStoreId;
}
