// Waiting for shared flags: a change through SetSharedFlag ends the wait, a
// plain store is seen too, and the bound holds when nothing changes.

#include "core/flag_wait.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CoreFlagWait, EndsOnTheChangeWhetherNotifiedOrStoredAndKeepsItsBound)
{
    for (const bool notified : {true, false}) {
        SCOPED_TRACE(notified ? "SetSharedFlag" : "plain store");
        std::atomic<int> busy{1};
        std::thread transfer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (notified)
                SetSharedFlag(busy, 0);
            else
                busy = 0;
        });
        // A bound far beyond the change: the wait must end because of it.
        EXPECT_TRUE(WaitForSharedFlags([&] { return busy.load() == 0; }, std::chrono::minutes(5)));
        transfer.join();
    }
    std::atomic<int> never{1};
    EXPECT_FALSE(WaitForSharedFlags([&] { return never.load() == 0; }, std::chrono::milliseconds(30)));
    EXPECT_TRUE(WaitForSharedFlags([] { return true; }, std::chrono::milliseconds(0)));
}
