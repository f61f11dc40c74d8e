// The operating system's version on Windows: RtlGetVersion of ntdll, which reports the real
// version whatever the program's manifest says.
#include "platform/os_version.h"
#include "platform/system_calls.h"

#include "win32.h"

namespace platform {

namespace {

// ntdll's status result; 0 is success.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

// Looked up once as the library loads: the beep thread asks for the version before every tone,
// also while a host unloads the library, when the lookup would wait for the loader lock that
// the unload holds.
const RtlGetVersionFunction g_rtlGetVersion =
    win32::SystemFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");

} // namespace

bool SystemOsVersion(OsVersion& version) {
    const RtlGetVersionFunction rtlGetVersion = g_rtlGetVersion;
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

} // namespace platform
