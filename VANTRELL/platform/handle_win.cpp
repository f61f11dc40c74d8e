// Handles on Windows: the system's kernel object handles.
#include "platform/handle.h"

#include "win32.h"

namespace platform {

uint32_t WaitForSingleObject(Handle handle, uint32_t timeoutMs) {
    return ::WaitForSingleObject(handle, timeoutMs);
}

bool CloseHandle(Handle handle) {
    if (handle == nullptr) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return ::CloseHandle(handle) != FALSE;
}

} // namespace platform
