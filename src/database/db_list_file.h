#pragma once
// What the patient and the examination database have in common: one list
// file in the store folder, read whole and written whole, and the rule that
// every change is one locked read-modify-write:
//   lock the file -> re-read it if another workstation changed it -> apply
//   the change to that fresh list -> write the whole file -> unlock.
// The mutating operations of the two databases do all of it themselves, so
// no caller can forget a step.

#include "database/db_errors.h"
#include "database/db_file.h"
#include "database/store_lock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

class CDBListFile {
public:
    CDBListFile(const CDBListFile&) = delete;
    CDBListFile& operator=(const CDBListFile&) = delete;

    const std::filesystem::path& GetPath() const { return m_strPath; }
    // The last identifier handed out; after a damaged or missing file also
    // what the store's folders show (looked at on first need, not at open).
    int32_t GetLastID() const
    {
        TakeInFolderIds();
        return m_nLastID;
    }
    std::shared_ptr<DBFileBuffer> GetFileBuffer() const { return m_pBuffer; }
    std::filesystem::path FilePath() const { return m_strPath / m_pszFileName; }
    // How the last opening or re-reading found the file.
    dbfile::FrameStatus LastStatus() const { return m_lastStatus; }

    // Re-reads the file when another workstation changed it since this one
    // read or wrote it; the cursor stays on the same record when it is still
    // there. False when the changed file cannot be read (the list stays).
    bool RefreshIfChanged();

    // Replaces the list by the records of a file's bytes, as the opening does
    // (the bytes are unscrambled in place); true when they were read whole.
    // For the fuzz targets and tools; no store folder is involved.
    bool ReadFileBytes(std::vector<uint8_t>& bytes);

    // Called between writing the new file and renaming it over the old one,
    // so tests can stall a writer or change the file under it there.
    static void SetBeforeReplaceHook(std::function<void()> hook);

protected:
    CDBListFile(std::shared_ptr<DBFileBuffer> buffer, std::string_view header, const char* fileName,
                DBError saveError);
    virtual ~CDBListFile() = default;

    // Parses the records in bytes[begin, end) into the pending list; false
    // when a field reaches past the end (the records before it stay
    // pending). stop: where the last record ended. With mayTake the list may
    // keep the bytes themselves (swapping them for its old memory) instead
    // of copying them: the file buffer is scratch once it is parsed.
    virtual bool ParseRecords(std::vector<uint8_t>& bytes, bool mayTake, std::size_t begin, std::size_t end,
                              int32_t count, std::size_t& stop) = 0;
    // Replaces the list by the pending one. sort: put it in list order;
    // keepCursor: the cursor stays on the same record, else goes first.
    virtual void AdoptPending(bool sort, bool keepCursor) = 0;
    virtual void DropPending() = 0;
    virtual void ClearList() = 0;
    virtual int32_t RecordCount() const = 0;
    virtual void SerializeRecords(std::vector<uint8_t>& out) const = 0;
    // The greatest identifier that the store's folders show, so that a lost
    // or damaged file never makes an identifier be handed out twice.
    virtual int32_t HighestFolderId() const = 0;

    // The opening: true when the file was read whole.
    bool OpenListFile(const std::filesystem::path& storePath);
    // Lock and refresh; on false nothing may change (the user was told).
    bool BeginChange(CStoreLock& lock);
    // Writes the whole file; on false the caller undoes its change (the user
    // was told).
    bool Commit();
    // Runs one locked change (BeginChange ... Commit). When its write found
    // the file changed under it since the refresh (its lock was broken while
    // it was stalled), the change was undone by the caller and starts over
    // on the fresh file, a few times at most.
    template <class Attempt>
    auto RunChange(Attempt&& attempt)
    {
        for (int round = 1;; ++round) {
            m_bConflict = false;
            auto result = attempt();
            if (!m_bConflict)
                return result;
            if (round == kChangeRounds) {
                ShowDBError(DBError::StoreBusy, FilePath().string() + " kept changing during the write");
                return result;
            }
        }
    }
    // The next identifier, not yet taken; false when none is left.
    bool NextId(int32_t& id) const;
    // After an open that did not read the file whole, the folders' highest
    // identifier joins m_nLastID here, once: a walk over every folder of a
    // large store is not paid by an open that only reads.
    void TakeInFolderIds() const;
    bool HasStore() const { return !m_strPath.empty(); }

    std::filesystem::path m_strPath;
    mutable int32_t m_nLastID = 0;

private:
    // 1 read whole, 0 not a valid file, -1 valid frame but a record cut short.
    int LoadPending(int32_t& lastId);
    int ParsePending(std::vector<uint8_t>& bytes, int32_t& lastId);
    bool KeepDamagedCopy();
    void RemoveAbandonedTempFiles();

    static constexpr int kChangeRounds = 5;
    bool m_bConflict = false;  // the last Commit found the file changed since the refresh
    std::shared_ptr<DBFileBuffer> m_pBuffer;
    std::string_view m_header;
    const char* m_pszFileName;
    DBError m_saveError;
    dbfile::FileStamp m_stamp;
    bool m_bDiskValid = true;  // the file under m_stamp read whole (or is missing)
    mutable bool m_bFolderIdsDue = false;  // TakeInFolderIds has yet to look at the folders
    bool m_bTempFilesDue = false;  // the first change since the opening removes abandoned temporary files
    dbfile::FrameStatus m_lastStatus = dbfile::FrameStatus::Missing;
};
