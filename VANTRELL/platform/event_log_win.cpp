// Event-log sources on Windows: RegisterEventSourceW on the local machine.
#include "platform/event_log.h"

#include "win32.h"

namespace platform {

EventLogSourceHandle RegisterEventLogSource(const char16_t* name) {
    if (name == nullptr || *name == u'\0') {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<EventLogSourceHandle>(
        ::RegisterEventSourceW(nullptr, win32::Wide(name)));
}

bool DeregisterEventLogSource(EventLogSourceHandle source) {
    if (source == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return ::DeregisterEventSource(reinterpret_cast<HANDLE>(source)) != FALSE;
}

} // namespace platform
