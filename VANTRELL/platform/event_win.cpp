// Events on Windows: unnamed event objects.
#include "platform/event.h"

#include "win32.h"

namespace platform {

Handle CreateEvent(EventReset reset, bool initiallySignalled) {
    return ::CreateEventW(nullptr, reset == EventReset::Manual, initiallySignalled, nullptr);
}

bool SetEvent(Handle event) {
    return ::SetEvent(event) != FALSE;
}

bool ResetEvent(Handle event) {
    return ::ResetEvent(event) != FALSE;
}

} // namespace platform
