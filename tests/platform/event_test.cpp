// Events and waits: auto and manual reset, time-outs, and handles closed while waited on.
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A time-out of 0 makes each wait a poll: it reports the present state and returns. The first
// finds the event unsignalled, the second takes the signal and thereby resets the event, and the
// third times out again.
TEST(Event, AutoResetReleasesOneWaitPerSignal) {
    platform::Handle event = platform::CreateEvent(platform::EventReset::Automatic, false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitTimeout);
    ASSERT_TRUE(platform::SetEvent(event));
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitTimeout);
    EXPECT_TRUE(platform::CloseHandle(event));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    // Created already signalled, so the first wait succeeds without SetEvent. The second succeeds
    // as well, because a wait on a manual event does not use up the signal; only ResetEvent clears
    // it.
    platform::Handle event = platform::CreateEvent(platform::EventReset::Manual, true);
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitObject0);
    ASSERT_TRUE(platform::ResetEvent(event));
    EXPECT_EQ(platform::WaitForSingleObject(event, 0), platform::kWaitTimeout);
    platform::CloseHandle(event);
}

TEST(Event, WaitTimesOutAfterItsTime) {
    platform::Handle event = platform::CreateEvent(platform::EventReset::Automatic, false);
    // The steady clock is not moved by changes to the system time, which could otherwise falsify
    // the measured 20 ms.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::WaitForSingleObject(event, 20), platform::kWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    platform::CloseHandle(event);
}

TEST(Event, SignalFromAnotherThreadEndsAWait) {
    platform::Handle event = platform::CreateEvent(platform::EventReset::Automatic, false);
    std::thread setter([event] {
        // The pause lets the main thread normally reach its wait first. The result does not depend
        // on it, since an automatic event keeps its signal until a wait takes it.
        std::this_thread::sleep_for(5ms);
        platform::SetEvent(event);
    });
    EXPECT_EQ(platform::WaitForSingleObject(event, platform::kInfinite), platform::kWaitObject0);
    // The setter uses the handle, so it has to finish before the handle is closed.
    setter.join();
    platform::CloseHandle(event);
}

TEST(Event, HandleClosedDuringAWaitStaysValidForThatWait) {
    // The handle is closed once the waiter is about to wait. Whether its wait has begun by then
    // cannot be seen from outside: a waiter that had not begun fails with an invalid handle,
    // and the round is played again; one that had must see its whole time-out run out.
    bool closedDuringTheWait = false;
    for (int round = 0; round < 20 && !closedDuringTheWait; ++round) {
        platform::Handle event = platform::CreateEvent(platform::EventReset::Automatic, false);
        std::atomic<bool> waiting{false};
        std::atomic<uint32_t> result{1234};
        std::thread waiter([&] {
            waiting = true;
            result = platform::WaitForSingleObject(event, 200);
        });
        while (!waiting) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(platform::CloseHandle(event));
        waiter.join();
        if (result == platform::kWaitFailed) {
            continue; // the wait began after the close
        }
        EXPECT_EQ(result, platform::kWaitTimeout);
        closedDuringTheWait = true;
    }
    EXPECT_TRUE(closedDuringTheWait);
}

TEST(Event, ClosedOrNullHandlesFailWithInvalidHandle) {
    platform::Handle event = platform::CreateEvent(platform::EventReset::Automatic, false);
    platform::CloseHandle(event);
    // A handle that was closed and one that never existed have to be treated alike.
    for (platform::Handle handle : {event, platform::Handle{nullptr}}) {
        // Cleared on each pass, so the code read below comes from this wait and not from the
        // previous handle.
        platform::SetLastError(0);
        EXPECT_EQ(platform::WaitForSingleObject(handle, 0), platform::kWaitFailed);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
        EXPECT_FALSE(platform::SetEvent(handle));
        EXPECT_FALSE(platform::CloseHandle(handle));
    }
}

} // namespace
