// The thread's last error on POSIX systems: a thread-local code.
#include "platform/last_error.h"

namespace platform {

namespace {

thread_local uint32_t t_lastError = kErrorSuccess;

} // namespace

uint32_t GetLastError() {
    return t_lastError;
}

void SetLastError(uint32_t code) {
    t_lastError = code;
}

} // namespace platform
