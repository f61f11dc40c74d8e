// The operating system's version on Windows: RtlGetVersion of ntdll, which reports the real
// version whatever the program's manifest says.
#include "platform/os_version.h"

#include "win32.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_overrideMutex;
std::optional<OsVersion> g_override;

// ntdll's status result; 0 is success.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

} // namespace

bool GetOsVersion(OsVersion& version) {
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override) {
            version = *g_override;
            return true;
        }
    }
    auto rtlGetVersion = win32::SystemFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
    if (rtlGetVersion == nullptr) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0) {
        ::SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    version = OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
    return true;
}

void SetOsVersionForTesting(std::optional<OsVersion> version) {
    std::lock_guard lock(g_overrideMutex);
    g_override = version;
}

} // namespace platform
