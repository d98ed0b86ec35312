#pragma once
// Waiting for the shared flags to change without fixed sleeps. A writer that
// sets a flag through SetSharedFlag wakes every waiter at once; a flag stored
// directly (g_nCOMBusy = 0) is still seen, within kFlagRecheck, because the
// waits look again that often.

#include <atomic>
#include <chrono>
#include <functional>

inline constexpr std::chrono::milliseconds kFlagRecheck{20};

// Stores the value and wakes the waiters.
void SetSharedFlag(std::atomic<int>& flag, int value);

// Blocks the calling thread until done() holds or `bound` has passed; true
// when done() held. done() is called again after every wake-up.
bool WaitForSharedFlags(const std::function<bool()>& done, std::chrono::milliseconds bound);
