// Writing values of the system registry under HKEY_LOCAL_MACHINE, for the programs around the
// module (the host simulator sets the module's trace settings for a run); the module only reads.
//
// Windows alone has a registry to write; on Linux the registry is a file the programs write
// themselves (see registry.h), and these calls fail with kRegistryNotSupported.
#pragma once

#include "platform/registry.h"

#include <cstdint>

namespace platform {

inline constexpr uint32_t kRegistryNotSupported = 50;

/// Sets the DWORD value `name` of HKEY_LOCAL_MACHINE\subKey in the 64-bit view, creating the
/// key if needed. Returns kRegistrySuccess or the system's error (kRegistryAccessDenied without
/// administrator rights).
uint32_t SetLocalMachineDword(const char16_t* subKey, const char16_t* name, uint32_t value);

/// Removes the value `name` of HKEY_LOCAL_MACHINE\subKey in the 64-bit view. kRegistrySuccess,
/// kRegistryNotFound when there is no such value, or the system's error.
uint32_t DeleteLocalMachineValue(const char16_t* subKey, const char16_t* name);

} // namespace platform
