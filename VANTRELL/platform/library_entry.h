// The library's load and unload notifications: the platform delivers them to LibraryEntry,
// which the library defines (on Windows from DllMain, on Linux from load and unload hooks).
#pragma once

#include <cstdint>

namespace platform {

/// Reasons of LibraryEntry, with the values Windows gives them.
inline constexpr uint32_t kProcessDetach = 0;
inline constexpr uint32_t kProcessAttach = 1;
inline constexpr uint32_t kThreadAttach = 2;
inline constexpr uint32_t kThreadDetach = 3;

/// Turns off the thread attach and detach notifications for the library `module` (Linux sends
/// none). True on success.
bool DisableThreadNotifications(void* module);

} // namespace platform

/// The library's entry point: `module` is the library's handle, `reason` one of the reasons
/// above. Returns nonzero for success.
int LibraryEntry(void* module, uint32_t reason, void* reserved);
