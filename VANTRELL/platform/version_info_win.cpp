// Version resources on Windows: the system's version queries over a module's VERSIONINFO.
#include "platform/version_info.h"

#include "win32.h"

namespace platform {

uint32_t GetFileVersionInfoSize(const char16_t* fileName) {
    DWORD ignored = 0;
    return ::GetFileVersionInfoSizeW(win32::Wide(fileName), &ignored);
}

bool GetFileVersionInfo(const char16_t* fileName, void* block, uint32_t size) {
    if (block == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The system cuts the record to the block without a word; a cut record would let later
    // queries trust lengths that run past the block.
    const uint32_t needed = GetFileVersionInfoSize(fileName);
    if (needed == 0) {
        return false;
    }
    if (needed > size) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return ::GetFileVersionInfoW(win32::Wide(fileName), 0, size, block) != FALSE;
}

bool VerQueryValue(const void* block, const char16_t* subBlock, const void** value,
                   uint32_t* length) {
    if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    void* found = nullptr;
    UINT foundLength = 0;
    if (!::VerQueryValueW(block, win32::Wide(subBlock), &found, &foundLength)) {
        ::SetLastError(kErrorResourceNameNotFound);
        return false;
    }
    *value = found;
    *length = foundLength;
    return true;
}

} // namespace platform
