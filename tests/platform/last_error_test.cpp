// Tests of the thread's last error and the errno mapping.
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

// Checks that a stored error code stays with the thread that stored it, and that errno values
// translate to the expected codes. The translation is tested twice: as a plain function over a
// table, then through SetLastErrorFromErrno, which reads errno and leaves its result where
// GetLastError finds it.
TEST(LastError, IsKeptPerThread) {
    // The threads meet through atomics alone: starting and joining a thread are system calls
    // that may set the last error themselves.
    std::atomic<int> step{0};
    // Starts at 99, so the expected 0 can only come from the other thread's read.
    uint32_t seenByOtherThread = 99;
    std::thread other([&] {
        // The step goes 0, 1, 2: 1234 is stored before 1, and 5678 before 2, so each thread reads
        // after the other has stored.
        while (step.load() != 1) {
        }
        seenByOtherThread = platform::GetLastError();
        platform::SetLastError(5678);
        step.store(2);
    });
    platform::SetLastError(1234);
    step.store(1);
    while (step.load() != 2) {
    }
    // Read ahead of the join, which may itself change the value.
    const uint32_t keptByThisThread = platform::GetLastError();
    other.join();
    EXPECT_EQ(seenByOtherThread, 0u);
    EXPECT_EQ(keptByThisThread, 1234u);
}

struct ErrnoRow {
    const char* name;
    int errnoValue;
    uint32_t code;
};

TEST(LastError, ErrnoValuesMapToWindowsCodes) {
    // Several errno values may share a code, as EBUSY and EAGAIN do; EDOM has none of its own and
    // falls to kErrorGenFailure.
    const ErrnoRow rows[] = {
        {"none", 0, 0},
        {"no such file", ENOENT, platform::kErrorFileNotFound},
        {"not a directory", ENOTDIR, platform::kErrorPathNotFound},
        {"access", EACCES, platform::kErrorAccessDenied},
        {"permission", EPERM, platform::kErrorAccessDenied},
        {"bad descriptor", EBADF, platform::kErrorInvalidHandle},
        {"out of memory", ENOMEM, platform::kErrorNotEnoughMemory},
        {"invalid argument", EINVAL, platform::kErrorInvalidParameter},
        {"exists", EEXIST, platform::kErrorAlreadyExists},
        {"busy", EBUSY, platform::kErrorBusy},
        {"try again", EAGAIN, platform::kErrorBusy},
        {"disk full", ENOSPC, platform::kErrorDiskFull},
        {"broken pipe", EPIPE, platform::kErrorBrokenPipe},
        {"refused", ECONNREFUSED, platform::kErrorConnectionRefused},
        {"timed out", ETIMEDOUT, platform::kErrorTimeout},
        {"range", ERANGE, platform::kErrorInsufficientBuffer},
        {"unknown", EDOM, platform::kErrorGenFailure},
    };
    for (const ErrnoRow& row : rows) {
        EXPECT_EQ(platform::ErrorFromErrno(row.errnoValue), row.code) << row.name;
    }
}

TEST(LastError, SetFromErrnoTakesTheCurrentErrno) {
    // Nothing that could change errno may come between this line and the next.
    errno = ENOENT;
    platform::SetLastErrorFromErrno();
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

} // namespace
