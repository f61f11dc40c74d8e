// The beep service on Windows.
#include "platform/beep.h"

#include "win32.h"

namespace platform {

bool Beep(uint32_t frequency, uint32_t durationMs) {
    return ::Beep(frequency, durationMs) != FALSE;
}

} // namespace platform
