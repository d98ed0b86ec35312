#include "core/flag_wait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// The one wake-up channel of the shared flags (synchronisation only, no state
// of the program lives here).
std::mutex& WakeMutex()
{
    static std::mutex m;
    return m;
}

std::condition_variable& Wake()
{
    static std::condition_variable cv;
    return cv;
}

} // namespace

void SetSharedFlag(std::atomic<int>& flag, int value)
{
    {
        // Under the mutex, so that a waiter between its check and its wait
        // cannot miss the change.
        std::lock_guard<std::mutex> lock(WakeMutex());
        flag.store(value);
    }
    Wake().notify_all();
}

bool WaitForSharedFlags(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock<std::mutex> lock(WakeMutex());
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        Wake().wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kFlagRecheck));
    }
    return true;
}
