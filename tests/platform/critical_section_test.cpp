// The critical section: re-entry by its owner, exclusion of other threads.
#include "platform/critical_section.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Ownership is counted. Enter makes the depth 1, the guard 2 and TryEnter 3; Leave and the end of
// the guard's scope bring it back to 1, so the section is still held when the other thread tries
// it.
TEST(CriticalSection, OwnerReentersAndOthersWaitUntilEveryEnterIsLeft) {
    platform::CriticalSection section;
    section.Enter();
    {
        platform::CriticalSectionGuard again(section);
        EXPECT_TRUE(section.TryEnter());
        section.Leave();
    }
    bool otherGotIt = true;
    // The attempt needs a thread of its own, because the owner would simply re-enter. Joining at
    // once makes the result readable here without a race.
    std::thread([&] { otherGotIt = section.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    section.Leave();
    std::thread([&] {
        otherGotIt = section.TryEnter();
        // A thread that got the section has to leave it before it ends.
        if (otherGotIt) {
            section.Leave();
        }
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(CriticalSection, GuardsCountersAcrossThreads) {
    platform::CriticalSection section;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            // The section works directly with std::lock_guard. Without the lock, the two threads'
            // increments could overlap and the total fall short of 20000.
            std::lock_guard lock(section);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}

} // namespace
