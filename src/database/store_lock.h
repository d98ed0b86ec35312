#pragma once
// A lock file in the store folder held for one read-modify-write of a
// database file, so that two workstations sharing a store on a network disk
// never write over each other's change.
//
// The lock is a file created exclusively and holding "host pid time". A lock
// whose file is older than the stale bound, or that names a process of this
// host that no longer runs, was left by a crashed program and is broken.

#include <chrono>
#include <filesystem>
#include <string>

struct StoreLockTimes {
    std::chrono::milliseconds wait{10000};   // how long a change waits for the lock
    std::chrono::milliseconds stale{30000};  // a lock older than this is broken
};

// Process-wide, so tests can shorten them.
void SetStoreLockTimes(const StoreLockTimes& times);
StoreLockTimes GetStoreLockTimes();

class CStoreLock {
public:
    CStoreLock() = default;
    ~CStoreLock() { Release(); }
    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    // Waits up to the bound; on false, why says who holds the lock or what failed.
    bool Acquire(const std::filesystem::path& lockFile, std::string* why = nullptr);
    void Release();
    bool Held() const { return !m_path.empty(); }
    // After a failed Acquire: true when another program held the lock, false
    // when the lock file could not be made at all (read-only or missing folder).
    bool WasBusy() const { return m_bBusy; }

    // The text a lock of this process holds ("host pid time").
    static std::string OwnerText();

private:
    std::filesystem::path m_path;
    std::string m_token;
    bool m_bBusy = false;
};
