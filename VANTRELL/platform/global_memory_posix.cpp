// Global memory blocks on Linux: malloc blocks whose handle is the pointer itself.
#include "platform/global_memory.h"

#include "platform/last_error.h"

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

std::atomic<const GlobalMemoryHooks*> g_hooks{nullptr};

} // namespace

void* GlobalAllocFixed(std::size_t bytes) noexcept {
    const GlobalMemoryHooks* hooks = g_hooks.load(std::memory_order_acquire);
    // malloc(0) may return nullptr; a fixed block of 0 bytes is still a block.
    const std::size_t size = bytes == 0 ? 1 : bytes;
    void* block = hooks != nullptr ? hooks->allocate(hooks->context, size) : std::malloc(size);
    if (block == nullptr)
        SetLastError(kErrorNotEnoughMemory);
    return block;
}

GlobalBlockHandle GlobalHandleOf(void* block) noexcept {
    return block;
}

bool GlobalFreeHandle(GlobalBlockHandle handle) noexcept {
    if (handle == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    const GlobalMemoryHooks* hooks = g_hooks.load(std::memory_order_acquire);
    if (hooks != nullptr)
        hooks->release(hooks->context, handle);
    else
        std::free(handle);
    return true;
}

const GlobalMemoryHooks* SetGlobalMemoryHooksForTesting(const GlobalMemoryHooks* hooks) noexcept {
    return g_hooks.exchange(hooks, std::memory_order_acq_rel);
}

} // namespace platform
