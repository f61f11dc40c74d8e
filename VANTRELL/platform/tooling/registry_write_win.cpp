// Values written to HKEY_LOCAL_MACHINE on Windows.
#include "platform/tooling/registry_write.h"

#include "platform/win32.h"

namespace platform {

uint32_t SetLocalMachineDword(const char16_t* subKey, const char16_t* name, uint32_t value) {
    HKEY key = nullptr;
    LONG result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(subKey), 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        return static_cast<uint32_t>(result);
    }
    const DWORD data = value;
    result = ::RegSetValueExW(key, win32::Wide(name), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&data), sizeof data);
    ::RegCloseKey(key);
    return static_cast<uint32_t>(result);
}

uint32_t DeleteLocalMachineValue(const char16_t* subKey, const char16_t* name) {
    HKEY key = nullptr;
    LONG result = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(subKey), 0,
                                  KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
    if (result != ERROR_SUCCESS) {
        return static_cast<uint32_t>(result);
    }
    result = ::RegDeleteValueW(key, win32::Wide(name));
    ::RegCloseKey(key);
    return static_cast<uint32_t>(result);
}

} // namespace platform
