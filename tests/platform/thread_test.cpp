// Threads: the start gate, exit codes, waits, termination and sleep.
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// Tests threads from creation to exit code: the suspended start, waits, forced termination and the
// event that tells when a thread has left the library. The thread procedures share a Probe with
// the test: one records that it ran and returns 42, the other reports that it runs and then sleeps
// until it is released. The Probe lives on the test's stack, so a thread that uses it must have
// ended before the test returns.
struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> threadId{0};
    std::atomic<bool> release{false};
};

// The id is stored before ran, so whoever sees ran as true also finds the id.
uint32_t RecordAndReturn42(void* parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    probe->threadId = platform::GetCurrentThreadId();
    probe->ran = true;
    return 42;
}

// Returns 7 only after release is set; until then it looks again after each sleep of a
// millisecond, and only termination ends it earlier.
uint32_t SleepUntilReleased(void* parameter) {
    auto* probe = static_cast<Probe*>(parameter);
    probe->ran = true;
    while (!probe->release) {
        platform::Sleep(1);
    }
    return 7;
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    Probe probe;
    uint32_t id = 0;
    platform::Handle thread =
        platform::CreateThread(RecordAndReturn42, &probe, platform::ThreadStart::Suspended, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // The 10 ms give a thread that wrongly started the time to show itself.
    EXPECT_EQ(platform::WaitForSingleObject(thread, 10), platform::kWaitTimeout);
    EXPECT_FALSE(probe.ran);
    uint32_t code = 0;
    ASSERT_TRUE(platform::GetExitCodeThread(thread, code));
    EXPECT_EQ(code, platform::kStillActive);

    EXPECT_TRUE(platform::SetThreadPriority(thread, platform::ThreadPriority::Normal));
    // The result is the suspend count before the call: 1 for the suspended start, and 0 further
    // down, when the thread has already ended.
    EXPECT_EQ(platform::ResumeThread(thread), 1u);
    EXPECT_EQ(platform::WaitForSingleObject(thread, platform::kInfinite), platform::kWaitObject0);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.threadId, id);
    ASSERT_TRUE(platform::GetExitCodeThread(thread, code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(platform::ResumeThread(thread), 0u);
    EXPECT_TRUE(platform::CloseHandle(thread));
}

TEST(Thread, TerminateEndsAThreadWithTheGivenCode) {
    Probe probe;
    platform::Handle thread =
        platform::CreateThread(SleepUntilReleased, &probe, platform::ThreadStart::Running, nullptr);
    ASSERT_NE(thread, nullptr);
    // Makes sure the procedure has been entered before it is terminated. As release is never set,
    // the exit code cannot be its 7 and has to be the given 99.
    while (!probe.ran) {
        platform::Sleep(0);
    }
    ASSERT_TRUE(platform::TerminateThread(thread, 99));
    EXPECT_EQ(platform::WaitForSingleObject(thread, 5000), platform::kWaitObject0);
    uint32_t code = 0;
    ASSERT_TRUE(platform::GetExitCodeThread(thread, code));
    EXPECT_EQ(code, 99u);
    platform::CloseHandle(thread);
}

TEST(Thread, AThreadSignalsThatItLeftTheLibraryAfterItsProcedure) {
    Probe probe;
    // With manual reset the event stays signalled after a wait has succeeded, so the test can wait
    // for it twice.
    platform::Handle left = platform::CreateEvent(platform::EventReset::Manual, false);
    platform::Handle thread = platform::CreateThread(SleepUntilReleased, &probe,
                                                     platform::ThreadStart::Running, nullptr, left);
    ASSERT_NE(thread, nullptr);
    // The thread is still in its loop, so neither this wait nor the next may succeed until release
    // is set.
    EXPECT_EQ(platform::WaitForThreadToLeave(thread, left, 10), platform::kWaitTimeout);
    EXPECT_EQ(platform::WaitForSingleObject(left, 0), platform::kWaitTimeout);
    probe.release = true;
    EXPECT_EQ(platform::WaitForThreadToLeave(thread, left, platform::kInfinite),
              platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(left, platform::kInfinite), platform::kWaitObject0);
    EXPECT_TRUE(platform::CloseHandle(left)) << "the thread signalled through a handle of its own";
    // The thread signals the event before it ends, so the exit code is read only after a wait for
    // the thread itself.
    EXPECT_EQ(platform::WaitForSingleObject(thread, platform::kInfinite), platform::kWaitObject0);
    uint32_t code = 0;
    ASSERT_TRUE(platform::GetExitCodeThread(thread, code));
    EXPECT_EQ(code, 7u) << "the procedure's result is the exit code";
    EXPECT_TRUE(platform::CloseHandle(thread));
}

TEST(Thread, ClosingANeverResumedThreadEndsItWithoutRunning) {
    Probe probe;
    platform::Handle thread = platform::CreateThread(RecordAndReturn42, &probe,
                                                     platform::ThreadStart::Suspended, nullptr);
    ASSERT_TRUE(platform::CloseHandle(thread));
    // Gives the procedure a chance to run if closing had let it through the start gate.
    platform::Sleep(5);
    EXPECT_FALSE(probe.ran);
}

TEST(Thread, OperationsOnAnEventHandleFailWithInvalidHandle) {
    platform::Handle event = platform::CreateEvent(platform::EventReset::Automatic, false);
    uint32_t code = 0;
    // Cleared first, so the code read below must come from the failed ResumeThread.
    platform::SetLastError(0);
    EXPECT_EQ(platform::ResumeThread(event), platform::kResumeFailed);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
    EXPECT_FALSE(platform::GetExitCodeThread(event, code));
    EXPECT_FALSE(platform::TerminateThread(event, 0));
    platform::CloseHandle(event);
}

TEST(Thread, SleepTakesItsTimeAndZeroOnlyYields) {
    // steady_clock never goes backwards, so the differences are elapsed time. Sleep(15) may take
    // longer than asked but not less.
    auto start = std::chrono::steady_clock::now();
    platform::Sleep(0);
    auto afterYield = std::chrono::steady_clock::now();
    platform::Sleep(15);
    auto afterSleep = std::chrono::steady_clock::now();
    EXPECT_LT(afterYield - start, 15ms);
    EXPECT_GE(afterSleep - afterYield, 15ms);
}

} // namespace
