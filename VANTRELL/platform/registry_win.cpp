// The registry on Windows: keys of HKEY_LOCAL_MACHINE opened for reading, in the 64-bit view when
// asked for; or, for a test, a registry-editor file in its place.
#include "platform/registry.h"

#include "platform/file.h"
#include "platform/text.h"
#include "registry_file.h"
#include "win32.h"

namespace platform {

namespace {

// The file a test put in place of the registry, read whole, as on Linux: false when there is
// none; otherwise `result` tells what reading it gave the key opening.
bool ReadFileForTesting(std::string& bytes, uint32_t& result) {
    const std::string path = registry_file::FileForTesting();
    if (path.empty()) {
        return false;
    }
    result = registry_file::ReadResult(
        ReadWholeFile(Utf8ToUtf16(path).c_str(), kMaxRegistryFileBytes, bytes));
    return true;
}

} // namespace

/// An open key: the system's, or the values of a key of the test's registry file.
struct RegistryKeyData {
    HKEY system = nullptr;
    registry_file::ValueMap values;
};

void RegistryKeyCloser::operator()(RegistryKeyData* key) const {
    if (key->system != nullptr) {
        ::RegCloseKey(key->system);
    }
    delete key;
}

uint32_t OpenLocalMachineKey(const char16_t* subKey, RegistryView view, RegistryKey* key) {
    key->reset();
    uint32_t fileResult = kRegistrySuccess;
    if (std::string bytes; ReadFileForTesting(bytes, fileResult)) {
        if (fileResult != kRegistrySuccess) {
            return fileResult;
        }
        registry_file::ValueMap values;
        fileResult = registry_file::FindKey(bytes, subKey, values);
        if (fileResult == kRegistrySuccess) {
            key->reset(new RegistryKeyData{nullptr, std::move(values)});
        }
        return fileResult;
    }
    const REGSAM access = KEY_READ | (view == RegistryView::Force64 ? KEY_WOW64_64KEY : 0);
    HKEY opened = nullptr;
    const LONG result =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, win32::Wide(subKey), 0, access, &opened);
    if (result == ERROR_SUCCESS) {
        key->reset(new RegistryKeyData{opened, {}});
    }
    return static_cast<uint32_t>(result);
}

uint32_t QueryValue(const RegistryKey& key, const char16_t* name, RegistryType* type, void* data,
                    uint32_t* size) {
    if (!key) {
        return ERROR_INVALID_HANDLE;
    }
    if (key->system == nullptr) {
        return registry_file::QueryValue(key->values, name, type, data, size);
    }
    DWORD valueType = REG_NONE;
    DWORD valueSize = size != nullptr ? *size : 0;
    const LONG result =
        ::RegQueryValueExW(key->system, name != nullptr ? win32::Wide(name) : nullptr, nullptr,
                           &valueType, static_cast<BYTE*>(data), &valueSize);
    if (type != nullptr) {
        *type = static_cast<RegistryType>(valueType);
    }
    if (size != nullptr) {
        *size = valueSize;
    }
    return static_cast<uint32_t>(result);
}

} // namespace platform
