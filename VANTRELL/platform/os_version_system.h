// The system's own version, which each platform's version file supplies. The shared version file
// puts a test's version before it.
#pragma once

#include "platform/os_version.h"

namespace platform {

/// GetOsVersion as the system answers it.
bool SystemOsVersion(OsVersion& version);

} // namespace platform
