// GlobalMemoryRecorder: watches the global memory blocks of a test (order, failures, leaks).
#pragma once

#include "platform/global_memory.h"

#include <cstddef>
#include <mutex>
#include <vector>

/// Routes the global memory layer through a recorder for its lifetime (one at a time).
///
/// Every allocation and release is recorded in order. A block released while recording is
/// filled with 0xDD and kept until the recorder ends, so no later allocation of the test reuses
/// its address and a released block is told apart from a new one.
class GlobalMemoryRecorder {
public:
    struct Operation {
        enum class Kind { Allocate, Release };
        Kind kind;
        const void* block; ///< nullptr for a failed allocation
        std::size_t bytes; ///< requested size (allocations only)
    };

    GlobalMemoryRecorder();
    /// Frees the kept blocks and restores the system allocator.
    ~GlobalMemoryRecorder();
    GlobalMemoryRecorder(const GlobalMemoryRecorder&) = delete;
    GlobalMemoryRecorder& operator=(const GlobalMemoryRecorder&) = delete;

    /// Makes the `n`-th allocation from now fail (1: the next one); 0 makes none fail.
    void FailAllocation(int n);

    /// The operations so far, oldest first.
    std::vector<Operation> Operations() const;
    /// Blocks allocated while recording and not yet released.
    std::size_t BlocksInUse() const;
    /// True if `block` was allocated while recording and has not been released.
    bool IsInUse(const void* block) const;

private:
    struct Block {
        void* address;
        std::size_t bytes;
    };

    static void* Allocate(void* context, std::size_t bytes);
    static void Release(void* context, void* block);

    mutable std::mutex m_lock;
    platform::GlobalMemoryHooks m_hooks;
    int m_failCountdown = 0;
    std::vector<Operation> m_operations;
    std::vector<Block> m_inUse;
    std::vector<void*> m_released;
};
