#pragma once
// A lock file in the store folder held for one read-modify-write of a
// database file, so that two workstations sharing a store on a network disk
// never write over each other's change.
//
// The lock is a file holding "host pid time", made whole under a unique name
// and linked to the lock name (atomic, also on network disks). Its holder
// touches it while it works. A lock is broken only when its holder is
// provably gone: a process of this host that no longer runs, or a lock of
// another host that was not touched for the stale bound by the clock of the
// file system that holds it (a fresh probe file's time, never this
// machine's clock) and that did not change while this program watched it
// for a few refresh periods (so a holder whose own clock is off, on a file
// system that takes the writer's time, still counts as alive). A holder that is merely stopped (a paused
// virtual machine, a laptop asleep) keeps its lock on this host; whoever
// loses a lock all the same finds out before its rename (see db_list_file).

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

struct StoreLockTimes {
    std::chrono::milliseconds wait{10000};    // how long a change waits for the lock
    std::chrono::milliseconds stale{60000};   // another host's lock untouched this long is broken
    std::chrono::milliseconds refresh{0};     // how often the holder touches it; 0: stale/30, 10 ms to 2 s
};

// Process-wide, so tests can shorten them.
void SetStoreLockTimes(const StoreLockTimes& times);
StoreLockTimes GetStoreLockTimes();

// The time of the clock of the file system that holds folder, read from a
// probe file written there just now; false when the folder cannot be written.
bool FileSystemNow(const std::filesystem::path& folder, std::filesystem::file_time_type& now);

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
    void StartRefresher();
    void StopRefresher();

    std::filesystem::path m_path;
    std::string m_token;
    bool m_bBusy = false;

    std::thread m_refresher;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
};
