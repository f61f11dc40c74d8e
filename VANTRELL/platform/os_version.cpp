// The operating system's version, or the version a test has set.
#include "platform/os_version.h"
#include "platform/system_calls.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex g_overrideMutex;
std::optional<OsVersion> g_override;

} // namespace

bool GetOsVersion(OsVersion& version) {
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override) {
            version = *g_override;
            return true;
        }
    }
    return SystemOsVersion(version);
}

std::optional<OsVersion> SetOsVersionForTesting(std::optional<OsVersion> version) {
    std::lock_guard lock(g_overrideMutex);
    return std::exchange(g_override, version);
}

} // namespace platform
