// Inside the platform layer: registry-editor files ("Windows Registry Editor Version 5.00" or
// "REGEDIT4") parsed into keys and values. On Linux such a file is the registry; on every system a
// test may put one in place of the registry (SetRegistryFileForTesting).
#pragma once

#include "platform/file.h"
#include "platform/registry.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_file {

struct Value {
    RegistryType type = RegistryType::None;
    std::vector<uint8_t> data;
};

/// Values of one key by case-folded name.
using ValueMap = std::map<std::u16string, Value>;

/// Finds HKEY_LOCAL_MACHINE\subKey in the bytes of a registry file: kRegistrySuccess and its
/// values (none for a key named only through its subkeys), or kRegistryNotFound.
uint32_t FindKey(std::string_view fileBytes, const char16_t* subKey, ValueMap& values);

/// What reading a registry file gives the key opening (ReadWholeFile, platform/file.h): success
/// with its bytes, success with none for a missing file (an empty registry),
/// kRegistryAccessDenied, or kRegistryFileUnusable.
uint32_t ReadResult(WholeFile result);

/// QueryValue (platform/registry.h) over the values of a key found by FindKey.
uint32_t QueryValue(const ValueMap& values, const char16_t* name, RegistryType* type, void* data,
                    uint32_t* size);

/// The registry file a test put in place of the registry (UTF-8 path); empty when none.
std::string FileForTesting();

} // namespace platform::registry_file
