// Tests of the cross-process named mutex: names, waits, ownership and an owner that dies.
#include "platform/named_mutex.h"

#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using platform::MutexWait;

/// A name no other test run uses.
std::u16string UniqueName(std::u16string_view base) {
    // The name is the base followed by the clock's tick count in decimal, so a mutex left over
    // from an earlier run is not opened by accident.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::u16string name(base);
    for (char c : std::to_string(stamp)) {
        // The digits are ASCII, so widening each char gives the same character in UTF-16.
        name.push_back(char16_t(c));
    }
    return name;
}

/// An open mutex, closed at the end of the scope.
struct Mutex {
    // The constructor cannot return a failure; tests that depend on the creation compare handle
    // with null before they wait on it.
    explicit Mutex(std::u16string_view name) : handle(platform::CreateNamedMutex(name)) {}
    ~Mutex() { platform::CloseNamedMutex(handle); }
    platform::NamedMutexHandle handle;
};

/// How a wait of another thread ends.
MutexWait WaitOnOtherThread(platform::NamedMutexHandle handle, uint32_t timeoutMs) {
    MutexWait result = MutexWait::Failed;
    // A second thread is needed because a wait by the holder itself succeeds again at once. The
    // thread is joined in the same statement, so result is complete when it is read and the
    // captured references stay valid.
    std::thread([&] {
        result = platform::WaitForNamedMutex(handle, timeoutMs);
        // Ownership belongs to the thread, so what was taken here has to be given back before the
        // thread ends; otherwise the next wait would find an abandoned mutex instead of a free
        // one.
        if (result == MutexWait::Acquired || result == MutexWait::Abandoned) {
            platform::ReleaseNamedMutex(handle);
        }
    }).join();
    return result;
}

TEST(NamedMutexName, EveryNameMapsToItsOwnSystemName) {
    // Replacing each slash with an underscore would turn this name into exactly the second one
    // compared below, so the mapping has to keep the two characters apart.
    const std::u16string base = u"CFileDebug_/var/log/trace file.log";
    EXPECT_EQ(platform::SystemMutexName(base), platform::SystemMutexName(base));
    EXPECT_NE(platform::SystemMutexName(base),
              platform::SystemMutexName(u"CFileDebug__var_log_trace file.log"));
    // Both names agree in their first 200 characters and differ only in the last, so a mapping
    // that merely cut long names short would merge them.
    const std::u16string longName(200, u'/');
    EXPECT_NE(platform::SystemMutexName(longName + u"a"),
              platform::SystemMutexName(longName + u"b"));
}

TEST(NamedMutex, LongNamesWithSlashesAreDistinctMutexes) {
    const std::u16string prefix = UniqueName(u"CFileDebug_") + std::u16string(200, u'/');
    Mutex first(prefix + u"a");
    Mutex second(prefix + u"b");
    ASSERT_NE(first.handle, nullptr);
    ASSERT_NE(second.handle, nullptr);
    ASSERT_EQ(platform::WaitForNamedMutex(first.handle, 20), MutexWait::Acquired);
    // With first held by this thread, the other thread gets second only if the two names lead to
    // separate mutexes.
    EXPECT_EQ(WaitOnOtherThread(second.handle, 20), MutexWait::Acquired);
    platform::ReleaseNamedMutex(first.handle);
}

TEST(NamedMutex, HeldMutexMakesOthersTimeOut) {
    Mutex mutex(UniqueName(u"CFileDebug_held"));
    ASSERT_NE(mutex.handle, nullptr);
    ASSERT_EQ(platform::WaitForNamedMutex(mutex.handle, 20), MutexWait::Acquired);
    EXPECT_EQ(WaitOnOtherThread(mutex.handle, 20), MutexWait::TimedOut);
    // A timeout of 0 asks without waiting, and a held mutex must still be reported as timed out
    // rather than as a failure.
    EXPECT_EQ(WaitOnOtherThread(mutex.handle, 0), MutexWait::TimedOut);
    ASSERT_TRUE(platform::ReleaseNamedMutex(mutex.handle));
    EXPECT_EQ(WaitOnOtherThread(mutex.handle, 20), MutexWait::Acquired);
}

TEST(NamedMutex, SameNameIsSameMutexOtherNameIsNot) {
    const std::u16string name = UniqueName(u"CFileDebug_same");
    Mutex first(name);
    Mutex second(name);
    Mutex other(name + u"x");
    ASSERT_EQ(platform::WaitForNamedMutex(first.handle, 20), MutexWait::Acquired);
    // Two handles opened by the same name lead to one mutex, so holding it through first blocks a
    // wait through second, while one added letter gives a mutex that is free.
    EXPECT_EQ(WaitOnOtherThread(second.handle, 20), MutexWait::TimedOut);
    EXPECT_EQ(WaitOnOtherThread(other.handle, 20), MutexWait::Acquired);
    platform::ReleaseNamedMutex(first.handle);
}

TEST(NamedMutex, HolderMayWaitAgainAndReleasesEachWait) {
    Mutex mutex(UniqueName(u"CFileDebug_again"));
    ASSERT_EQ(platform::WaitForNamedMutex(mutex.handle, 20), MutexWait::Acquired);
    ASSERT_EQ(platform::WaitForNamedMutex(mutex.handle, 20), MutexWait::Acquired);
    ASSERT_TRUE(platform::ReleaseNamedMutex(mutex.handle));
    // Two waits need two releases: the hold count goes 2, 1, 0, and at 1 other threads are still
    // kept out.
    EXPECT_EQ(WaitOnOtherThread(mutex.handle, 20), MutexWait::TimedOut);
    ASSERT_TRUE(platform::ReleaseNamedMutex(mutex.handle));
    EXPECT_EQ(WaitOnOtherThread(mutex.handle, 20), MutexWait::Acquired);
}

TEST(NamedMutex, ReleaseWithoutHoldingFails) {
    Mutex mutex(UniqueName(u"CFileDebug_notheld"));
    // Cleared first, so that the code read below must come from the failed release.
    platform::SetLastError(0);
    EXPECT_FALSE(platform::ReleaseNamedMutex(mutex.handle));
    EXPECT_EQ(platform::GetLastError(), 288u);
}

TEST(NamedMutex, LastCloseRemovesTheSharedSegment) {
    const std::u16string name = UniqueName(u"CFileDebug_removed");
    // A system name with a leading slash is a POSIX shared-memory name, which Linux shows as a
    // file under /dev/shm; the path below is built by putting that folder in front of the slash.
    if (platform::SystemMutexName(name).front() != '/') {
        GTEST_SKIP() << "the system keeps named mutexes without shared-memory files";
    }
    const std::filesystem::path segment = "/dev/shm" + platform::SystemMutexName(name);
    {
        Mutex first(name);
        Mutex second(name);
        ASSERT_TRUE(std::filesystem::exists(segment));
        platform::CloseNamedMutex(first.handle);
        // The destructor of first still runs at the end of the block and would otherwise pass the
        // closed handle a second time.
        first.handle = nullptr;
        EXPECT_TRUE(std::filesystem::exists(segment));
    }
    // The end of the block closed second, the last open handle, and that close has to remove the
    // file.
    EXPECT_FALSE(std::filesystem::exists(segment));
}

TEST(NamedMutex, OwnerThatDiesDoesNotBlockOthers) {
    const std::u16string name = UniqueName(u"CFileDebug_dies");
    Mutex mutex(name);
    // EXPECT_EXIT runs the block in a child process, so the owner that dies is a whole process and
    // not just a thread. The parent keeps its own handle open meanwhile, so the mutex outlives the
    // child and its state can be examined afterwards.
    EXPECT_EXIT(
        {
            platform::NamedMutexHandle child = platform::CreateNamedMutex(name);
            bool held = platform::WaitForNamedMutex(child, 20) == MutexWait::Acquired;
            std::_Exit(held ? 0 : 1); // ends without releasing
        },
        ::testing::ExitedWithCode(0), "");
    // Where the system tells (Linux, Windows; not every emulation) the wait says abandoned.
    const MutexWait taken = platform::WaitForNamedMutex(mutex.handle, 20);
    // Both answers mean that this thread now owns the mutex, so it must be able to release it and
    // leave it free for others.
    EXPECT_TRUE(taken == MutexWait::Abandoned || taken == MutexWait::Acquired);
    ASSERT_TRUE(platform::ReleaseNamedMutex(mutex.handle));
    EXPECT_EQ(WaitOnOtherThread(mutex.handle, 20), MutexWait::Acquired);
}

} // namespace
