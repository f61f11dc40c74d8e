// Allocation failures on purpose, for out-of-memory tests and fuzz targets.
//
// A program linked with allocation_failure.cpp has its global operator new and delete replaced
// and, while a Countdown lives, the platform layer's global memory blocks routed through it too.
// A countdown counts the allocations of the thread that made it (never those of other threads,
// such as a tone player, whose timing would make the count differ from run to run) and makes
// the chosen one fail: operator new throws std::bad_alloc (the nothrow forms return nullptr) and
// a global memory block is not given (nullptr, last error 8). Allocations after the failed one
// succeed again, as they would once memory is released.
//
// A test fails the 1st, 2nd, 3rd, ... allocation of a path in turn until a run completes with no
// failure injected:
//
//     for (uint64_t n = 1;; ++n) {
//         allocation_failure::Countdown countdown(n);
//         RunThePath();
//         if (!countdown.Injected())
//             break;
//     }
//
// A fuzz target takes n from its input instead.
#pragma once

#include "platform/global_memory.h"

#include <cstdint>

namespace allocation_failure {

/// Fails the `failAt`-th allocation of this thread from its construction on (1: the next one;
/// 0: none, only counting). One countdown at a time per process; not copyable. The global memory
/// blocks it does not fail come from `blocks` when given (else malloc, and free at their
/// release), so that a test may track them as well.
class Countdown {
public:
    explicit Countdown(uint64_t failAt, const platform::GlobalMemoryHooks* blocks = nullptr);
    /// Stops counting; allocations of the thread succeed again.
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    /// Whether the chosen allocation was reached and failed.
    bool Injected() const;
    /// The allocations counted so far, the failed one included.
    uint64_t Counted() const;
};

/// While alive, this thread's allocations are neither counted nor failed: for the code around
/// the path under test (a test's host, its checks) that runs on the same thread.
class Uncounted {
public:
    Uncounted();
    ~Uncounted();
    Uncounted(const Uncounted&) = delete;
    Uncounted& operator=(const Uncounted&) = delete;
};

} // namespace allocation_failure
