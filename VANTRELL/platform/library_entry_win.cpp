// Library notifications on Windows: the loader's per-thread notifications can be turned off.
#include "platform/library_entry.h"

#include "win32.h"

namespace platform {

bool DisableThreadNotifications(void* module) {
    return ::DisableThreadLibraryCalls(static_cast<HMODULE>(module)) != FALSE;
}

} // namespace platform
