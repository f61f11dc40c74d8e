// The operating system's version, which decides how the module sounds a tone.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

/// Fills `version` and returns true; false, with the last error set and `version`
/// untouched, if the system cannot say. Windows reports its own version numbers. Linux
/// reports the kernel's release numbers with the major number at least 6: every Linux
/// system reaches the speaker through the bus I/O device, which the module uses from
/// version 6 on.
bool GetOsVersion(OsVersion& version);

/// Makes GetOsVersion report `version` (nullopt: the system's own again). Safe to call
/// while other threads ask. Returns the version in force before.
std::optional<OsVersion> SetOsVersionForTesting(std::optional<OsVersion> version);

} // namespace platform
