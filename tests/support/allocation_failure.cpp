// The allocation countdown: replacements of the global operator new and delete, and hooks on
// the platform layer's global memory blocks.
//
// This file is linked only into the programs that ask for it (its operator new replaces the
// standard one for the whole program), and in a translation unit of its own, so that no compiler
// sees the replacement delete's free() beside a new-expression and takes them for a mismatch.
#include "allocation_failure.h"

#include "platform/global_memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_failure {
namespace {

/// The countdown state of a thread. Plain data: thread-local storage that needs no constructor,
/// so operator new may use it before anything else runs.
struct ThreadCount {
    bool armed;
    bool injected;
    int uncounted; ///< nesting depth of Uncounted scopes
    uint64_t counted;
    uint64_t failAt;
};

thread_local ThreadCount t_count;
/// Where the blocks that are not failed come from; nullptr: malloc and free.
std::atomic<const platform::GlobalMemoryHooks*> g_blocks{nullptr};

/// Counts one allocation of this thread; true when it is the one to fail.
bool ShouldFail() {
    ThreadCount& count = t_count;
    if (!count.armed || count.uncounted != 0)
        return false;
    ++count.counted;
    if (count.failAt == 0 || count.counted != count.failAt)
        return false;
    count.injected = true;
    return true;
}

void* AllocateBlock(void*, std::size_t bytes) {
    if (ShouldFail())
        return nullptr;
    const platform::GlobalMemoryHooks* blocks = g_blocks.load();
    return blocks != nullptr ? blocks->allocate(blocks->context, bytes) : std::malloc(bytes);
}

void ReleaseBlock(void*, void* block) {
    const platform::GlobalMemoryHooks* blocks = g_blocks.load();
    if (blocks != nullptr)
        blocks->release(blocks->context, block);
    else
        std::free(block);
}

const platform::GlobalMemoryHooks g_blockHooks{nullptr, &AllocateBlock, &ReleaseBlock};

} // namespace

Countdown::Countdown(uint64_t failAt, const platform::GlobalMemoryHooks* blocks) {
    t_count = ThreadCount{true, false, 0, 0, failAt};
    g_blocks.store(blocks);
    platform::SetGlobalMemoryHooksForTesting(&g_blockHooks);
}

Countdown::~Countdown() {
    platform::SetGlobalMemoryHooksForTesting(nullptr);
    g_blocks.store(nullptr);
    t_count.armed = false;
}

bool Countdown::Injected() const {
    return t_count.injected;
}

uint64_t Countdown::Counted() const {
    return t_count.counted;
}

Uncounted::Uncounted() {
    ++t_count.uncounted;
}

Uncounted::~Uncounted() {
    --t_count.uncounted;
}

} // namespace allocation_failure

namespace {

void* Allocate(std::size_t size) {
    if (allocation_failure::ShouldFail())
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
    if (allocation_failure::ShouldFail())
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
