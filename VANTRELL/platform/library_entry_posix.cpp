// Library notifications on Linux: there are no per-thread ones to turn off.
#include "platform/library_entry.h"

namespace platform {

bool DisableThreadNotifications(void*) {
    return true;
}

} // namespace platform
