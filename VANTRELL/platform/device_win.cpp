// Devices on Windows: device files opened with CreateFileW and sent DeviceIoControl requests.
#include "platform/device.h"

#include "win32.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_directoryMutex;
std::string g_directoryOverride; // kept for the interface; Windows names devices itself

} // namespace

Handle OpenDevice(const char16_t* path) {
    if (path == nullptr) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return kInvalidHandleValue;
    }
    HANDLE device = ::CreateFileW(win32::Wide(path), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    return device == INVALID_HANDLE_VALUE ? kInvalidHandleValue : device;
}

bool DeviceIoControl(Handle device, uint32_t code, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned) {
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(device, code, const_cast<void*>(input), inputSize, output,
                                      outputSize, &returned, nullptr);
    if (bytesReturned) {
        *bytesReturned = returned;
    }
    return ok != FALSE;
}

std::string SetDeviceDirectoryForTesting(std::string directory) {
    std::lock_guard lock(g_directoryMutex);
    std::swap(directory, g_directoryOverride);
    return directory;
}

} // namespace platform
