// The registry on Windows: keys of HKEY_LOCAL_MACHINE opened for reading, in the 64-bit view when
// asked for.
#include "platform/registry.h"

#include "win32.h"

namespace platform {

namespace {

HKEY Native(RegistryKeyData* key) {
    return reinterpret_cast<HKEY>(key);
}

} // namespace

void RegistryKeyCloser::operator()(RegistryKeyData* key) const {
    ::RegCloseKey(Native(key));
}

uint32_t OpenLocalMachineKey(const char16_t* subKey, RegistryView view, RegistryKey* key) {
    key->reset();
    const REGSAM access = KEY_READ | (view == RegistryView::Force64 ? KEY_WOW64_64KEY : 0);
    HKEY opened = nullptr;
    const LONG result =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(subKey), 0, access, &opened);
    if (result == ERROR_SUCCESS) {
        key->reset(reinterpret_cast<RegistryKeyData*>(opened));
    }
    return static_cast<uint32_t>(result);
}

uint32_t QueryValue(const RegistryKey& key, const char16_t* name, RegistryType* type, void* data,
                    uint32_t* size) {
    DWORD valueType = REG_NONE;
    DWORD valueSize = size != nullptr ? *size : 0;
    const LONG result =
        ::RegQueryValueExW(Native(key.get()), name != nullptr ? win32::Wide(name) : nullptr,
                           nullptr, &valueType, static_cast<BYTE*>(data), &valueSize);
    if (type != nullptr) {
        *type = static_cast<RegistryType>(valueType);
    }
    if (size != nullptr) {
        *size = valueSize;
    }
    return static_cast<uint32_t>(result);
}

} // namespace platform
