// Fixed blocks of the system's global memory allocator, the currency of host message buffers.
//
// Whoever receives a block gives it back through the block's handle. On Windows the blocks come
// from GlobalAlloc(GMEM_FIXED); on Linux from malloc, the handle being the pointer itself, so a
// Linux host frees a buffer it receives with free().
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

/// Opaque handle of a global memory block.
using GlobalBlockHandle = void*;

/// Allocates a fixed block of `bytes` bytes. Returns nullptr on failure (last error 8).
void* GlobalAllocFixed(std::size_t bytes) noexcept;

/// The handle of the block that `block` points to (nullptr for nullptr).
GlobalBlockHandle GlobalHandleOf(void* block) noexcept;

/// Frees a block through its handle. Returns true on success; nullptr frees nothing and fails.
bool GlobalFreeHandle(GlobalBlockHandle handle) noexcept;

/// Copies `text` and a terminating 0 into a new fixed block of (length + 1) UTF-16 units.
/// Returns nullptr for an empty text, or when the allocation fails.
char16_t* GlobalAllocText(std::u16string_view text) noexcept;

/// Frees the block that `text` points to (if any) and empties the pointer.
void GlobalFreeText(char16_t*& text) noexcept;

/// Replacement allocator for tests (failing allocations, recording the order of operations).
/// Both operations must draw from and return to the C heap (malloc/free), because blocks may
/// cross the moment the hooks are installed or removed.
struct GlobalMemoryHooks {
    void* context;
    void* (*allocate)(void* context, std::size_t bytes);
    void (*release)(void* context, void* block);
};

/// Routes every allocation and release through `hooks` until called again; nullptr restores
/// the system allocator. The hooks must outlive their installation. Returns the hooks in force
/// before.
const GlobalMemoryHooks* SetGlobalMemoryHooksForTesting(const GlobalMemoryHooks* hooks) noexcept;

} // namespace platform
