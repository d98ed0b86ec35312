#pragma once
// Polls a condition of another thread's progress, at most `limit` long.
#include <chrono>
#include <thread>

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
