#include "database/db_list_file.h"

#include "core/atomic_file.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include <dirent.h>

namespace fs = std::filesystem;

namespace {
std::mutex g_hookMutex;
std::function<void()> g_beforeReplace;
} // namespace

void CDBListFile::SetBeforeReplaceHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    g_beforeReplace = std::move(hook);
}

CDBListFile::CDBListFile(std::shared_ptr<DBFileBuffer> buffer, std::string_view header, const char* fileName,
                         DBError saveError)
    : m_pBuffer(buffer ? std::move(buffer) : std::make_shared<DBFileBuffer>()), m_header(header),
      m_pszFileName(fileName), m_saveError(saveError)
{
}

int CDBListFile::LoadPending(int32_t& lastId)
{
    DropPending();
    lastId = 0;
    DBFileBuffer& bytes = *m_pBuffer;
    if (!ReadWholeFile(FilePath(), bytes)) {
        const dbfile::FileStamp stamp = dbfile::ReadFileStamp(FilePath());
        m_lastStatus = stamp.exists && !stamp.regular ? dbfile::FrameStatus::NotAFile : dbfile::FrameStatus::Missing;
        return 0;
    }
    return ParsePending(bytes, lastId);
}

int CDBListFile::ParsePending(std::vector<uint8_t>& bytes, int32_t& lastId)
{
    DropPending();
    lastId = 0;
    dbfile::FrameInfo info;
    m_lastStatus = dbfile::OpenFrame(bytes, m_header, info);
    if (m_lastStatus != dbfile::FrameStatus::Ok)
        return 0;
    lastId = info.lastId;
    if (info.count < 0) {
        m_lastStatus = dbfile::FrameStatus::BadCount;
        return -1;
    }
    std::size_t stop = info.recordsBegin;
    if (!ParseRecords(bytes, &bytes == m_pBuffer.get(), info.recordsBegin, info.dataEnd, info.count, stop))
        return -1;
    // The writer leaves at most the odd-length byte after the last record:
    // more means the count is too small, and the records after it would be
    // dropped by the next save.
    if (info.dataEnd - stop > 1) {
        m_lastStatus = dbfile::FrameStatus::BadCount;
        return -1;
    }
    return 1;
}

bool CDBListFile::OpenListFile(const fs::path& storePath)
{
    ClearList();
    m_strPath = storePath;
    m_nLastID = 0;
    // Both walk the store folder, which holds a folder per patient: they
    // wait for the first change (temporary files) or the first identifier.
    m_bTempFilesDue = true;
    // The stamp is taken before the read: a change in between is then seen
    // as a change by the next refresh instead of being missed.
    m_stamp = dbfile::ReadFileStamp(FilePath());
    int32_t lastId = 0;
    const int loaded = LoadPending(lastId);
    AdoptPending(loaded == 1, false);
    m_nLastID = lastId;
    m_bDiskValid = loaded == 1 || !m_stamp.exists;
    m_bFolderIdsDue = loaded != 1;
    return loaded == 1;
}

void CDBListFile::RemoveAbandonedTempFiles()
{
    // A temporary file older than a stale lock belongs to no write in
    // progress: it is what a killed write left behind.
    const std::string prefix = std::string(m_pszFileName) + ".tmp";
    // Both times by the file system's clock: another host's may differ from ours.
    fs::file_time_type now;
    if (!FileSystemNow(m_strPath, now))
        return;
    const auto bound = now - GetStoreLockTimes().stale;
    // The names are compared as the directory gives them: the folder holds
    // one entry per patient, and only ours are looked at further.
    DIR* dir = ::opendir(m_strPath.c_str());
    if (!dir)
        return;
    std::vector<fs::path> abandoned;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const fs::path file = m_strPath / entry->d_name;
        std::error_code ec;
        const auto written = fs::last_write_time(file, ec);
        if (!ec && written < bound)
            abandoned.push_back(file);
    }
    ::closedir(dir);
    for (const fs::path& file : abandoned) {
        std::error_code ec;
        fs::remove(file, ec);
    }
}

bool CDBListFile::ReadFileBytes(std::vector<uint8_t>& bytes)
{
    ClearList();
    int32_t lastId = 0;
    const int loaded = ParsePending(bytes, lastId);
    AdoptPending(loaded == 1, false);
    m_nLastID = lastId;
    m_bFolderIdsDue = false;
    return loaded == 1;
}

bool CDBListFile::RefreshIfChanged()
{
    if (!HasStore())
        return true;
    const dbfile::FileStamp now = dbfile::ReadFileStamp(FilePath());
    if (now == m_stamp)
        return true;
    if (!now.exists) {
        // The file went away: the list in memory is all there is, and the
        // next change writes it back.
        m_stamp = now;
        m_bDiskValid = true;
        return true;
    }
    int32_t lastId = 0;
    const int loaded = LoadPending(lastId);
    m_stamp = now;
    if (loaded != 1) {
        DropPending();
        m_bDiskValid = false;
        return false;
    }
    AdoptPending(true, true);
    m_nLastID = std::max(m_nLastID, lastId);
    m_bDiskValid = true;
    return true;
}

bool CDBListFile::BeginChange(CStoreLock& lock)
{
    if (!HasStore()) {
        ShowDBError(DBError::NoStoreFolder);
        return false;
    }
    std::string why;
    if (!lock.Acquire(m_strPath / (std::string(m_pszFileName) + ".lock"), &why)) {
        ShowDBError(lock.WasBusy() ? DBError::StoreBusy : DBError::StoreNotWritable, why);
        return false;
    }
    if (m_bTempFilesDue) {
        m_bTempFilesDue = false;
        RemoveAbandonedTempFiles();
    }
    RefreshIfChanged();
    return true;
}

bool CDBListFile::KeepDamagedCopy()
{
    char stamp[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const fs::path aside = m_strPath / (std::string(m_pszFileName) + ".damaged-" + stamp);
    std::error_code ec;
    fs::copy_file(FilePath(), aside, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ShowDBError(DBError::DamagedFileNotKept, FilePath().string() + ": " + ec.message());
        return false;
    }
    ShowDBError(DBError::DamagedFileKept, aside.string());
    return true;
}

bool CDBListFile::Commit()
{
    if (!m_bDiskValid && dbfile::ReadFileStamp(FilePath()).exists && !KeepDamagedCopy())
        return false;

    DBFileBuffer& out = *m_pBuffer;
    dbfile::Key key;
    dbfile::BeginFrame(out, m_header, m_nLastID, RecordCount(), key);
    SerializeRecords(out);
    dbfile::EndFrame(out, key);

    // The file must still be the one the change was applied to: a writer
    // that lost its lock while stalled must not put its old list back.
    const dbfile::FileStamp applied = m_stamp;
    const auto stillCurrent = [&] {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(g_hookMutex);
            hook = g_beforeReplace;
        }
        if (hook)
            hook();
        return dbfile::ReadFileStamp(FilePath()) == applied;
    };
    std::string error;
    const ReplaceResult result = WriteFileAtomicallyIf(
        FilePath(), std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), stillCurrent, &error);
    if (result == ReplaceResult::Changed) {
        m_bConflict = true;
        return false;
    }
    if (result != ReplaceResult::Written) {
        ShowDBError(m_saveError, error);
        return false;
    }
    m_stamp = dbfile::ReadFileStamp(FilePath());
    m_bDiskValid = true;
    m_lastStatus = dbfile::FrameStatus::Ok;
    return true;
}

void CDBListFile::TakeInFolderIds() const
{
    if (!m_bFolderIdsDue)
        return;
    m_bFolderIdsDue = false;
    if (HasStore())
        m_nLastID = std::max(m_nLastID, HighestFolderId());
}

bool CDBListFile::NextId(int32_t& id) const
{
    TakeInFolderIds();
    if (m_nLastID == INT32_MAX) {
        ShowDBError(DBError::IdentifiersExhausted);
        return false;
    }
    id = m_nLastID < 0 ? 1 : m_nLastID + 1;
    return true;
}
