// Global memory blocks on Windows: fixed blocks of GlobalAlloc, freed through GlobalHandle.
//
// Test hooks hand out C heap blocks, which the system's GlobalHandle and GlobalFree do not know,
// and such a block may be freed after the hooks are gone (or a system block while they are in
// place); so the blocks the hooks handed out are remembered until they are freed.
#include "platform/global_memory.h"

#include "win32.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace platform {
namespace {

std::atomic<const GlobalMemoryHooks*> g_hooks{nullptr};
std::atomic<bool> g_hooksUsed{false};

std::mutex g_hookBlocksLock;
std::unordered_set<void*>& HookBlocks() {
    static auto* blocks = new std::unordered_set<void*>; // outlives late frees at exit
    return *blocks;
}

bool IsHookBlock(void* block) {
    if (!g_hooksUsed.load(std::memory_order_acquire))
        return false;
    std::lock_guard lock(g_hookBlocksLock);
    return HookBlocks().count(block) != 0;
}

void* AllocateThroughHooks(const GlobalMemoryHooks& hooks, std::size_t bytes) {
    void* block = hooks.allocate(hooks.context, bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        std::lock_guard lock(g_hookBlocksLock);
        HookBlocks().insert(block);
    } catch (const std::bad_alloc&) {
        hooks.release(hooks.context, block);
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return block;
}

void FreeHookBlock(void* block) {
    {
        std::lock_guard lock(g_hookBlocksLock);
        HookBlocks().erase(block);
    }
    if (const GlobalMemoryHooks* hooks = g_hooks.load(std::memory_order_acquire))
        hooks->release(hooks->context, block);
    else
        std::free(block);
}

} // namespace

void* GlobalAllocFixed(std::size_t bytes) noexcept {
    if (const GlobalMemoryHooks* hooks = g_hooks.load(std::memory_order_acquire))
        return AllocateThroughHooks(*hooks, bytes);
    // A fixed block's handle is its address.
    return reinterpret_cast<void*>(::GlobalAlloc(GMEM_FIXED, bytes));
}

GlobalBlockHandle GlobalHandleOf(void* block) noexcept {
    if (block == nullptr)
        return nullptr;
    return IsHookBlock(block) ? block : ::GlobalHandle(block);
}

bool GlobalFreeHandle(GlobalBlockHandle handle) noexcept {
    if (handle == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (IsHookBlock(handle)) {
        FreeHookBlock(handle);
        return true;
    }
    return ::GlobalFree(static_cast<HGLOBAL>(handle)) == nullptr;
}

const GlobalMemoryHooks* SetGlobalMemoryHooksForTesting(const GlobalMemoryHooks* hooks) noexcept {
    if (hooks != nullptr)
        g_hooksUsed.store(true, std::memory_order_release);
    return g_hooks.exchange(hooks, std::memory_order_acq_rel);
}

} // namespace platform
