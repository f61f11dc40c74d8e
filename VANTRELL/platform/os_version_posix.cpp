// The operating system's version on POSIX systems: the kernel release, seen as version 6 or later.
#include "platform/os_version.h"
#include "platform/system_calls.h"

#include "platform/last_error.h"

#include <cstdio>
#include <sys/utsname.h>

namespace platform {

namespace {

// The first version from which the module drives the speaker through the bus I/O device.
constexpr uint32_t kBusIoMajorVersion = 6;

} // namespace

bool SystemOsVersion(OsVersion& version) {
    utsname names;
    if (uname(&names) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    OsVersion kernel;
    std::sscanf(names.release, "%u.%u.%u", &kernel.major, &kernel.minor, &kernel.build);
    if (kernel.major < kBusIoMajorVersion) {
        kernel.major = kBusIoMajorVersion;
    }
    version = kernel;
    return true;
}

} // namespace platform
