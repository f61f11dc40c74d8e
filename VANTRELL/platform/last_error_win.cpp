// The thread's last error on Windows: the system's own.
#include "platform/last_error.h"

#include "win32.h"

namespace platform {

uint32_t GetLastError() {
    return ::GetLastError();
}

void SetLastError(uint32_t code) {
    ::SetLastError(code);
}

} // namespace platform
