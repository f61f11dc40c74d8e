// Tests of the tick count and the local time.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The sleep lasts at least 20 ms, but both readings are whole milliseconds, so the difference may
// come out one short and 19 is accepted. The wide upper bound leaves room for a busy machine while
// still catching a count in a finer unit: 20 ms read in microseconds would give about 20000.
TEST(Clock, TickCountAdvancesInMilliseconds) {
    const uint64_t start = platform::GetTickCount64();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t elapsed = platform::GetTickCount64() - start;
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
    // The 32-bit count has to be the low half of the 64-bit one, so it starts again from zero
    // after 2^32 ms, about 49.7 days.
    EXPECT_EQ(platform::GetTickCount(), static_cast<uint32_t>(platform::GetTickCount64()));
}

TEST(Clock, TestSourceDrivesTheTickCountUntilRestored) {
    platform::SetTickCountSourceForTesting([]() -> uint32_t { return 0xFFFFFFF0u; });
    EXPECT_EQ(platform::GetTickCount(), 0xFFFFFFF0u);
    // The source supplies only 32 bits, and the 64-bit count passes them on with a zero upper
    // half.
    EXPECT_EQ(platform::GetTickCount64(), 0xFFFFFFF0u);
    // The source outlives the test that sets it, so it has to be removed here or later tests would
    // read a frozen count.
    platform::SetTickCountSourceForTesting(nullptr);
    EXPECT_NE(platform::GetTickCount(), 0xFFFFFFF0u);
}

TEST(Clock, LocalTimeHasPlausibleFields) {
    const platform::LocalTime now = platform::GetLocalTime();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    // 60 allows for a leap second.
    EXPECT_LE(now.second, 60);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

TEST(Clock, TestSourceFixesTheLocalTime) {
    platform::SetLocalTimeSourceForTesting(
        [] { return platform::LocalTime{2031, 12, 24, 23, 59, 58, 999}; });
    const platform::LocalTime fixed = platform::GetLocalTime();
    // The real clock comes back before the checks, which work on the copy already taken.
    platform::SetLocalTimeSourceForTesting(nullptr);
    EXPECT_EQ(fixed.year, 2031);
    EXPECT_EQ(fixed.millisecond, 999);
}

} // namespace
