// The registry on Linux: a registry-editor file, parsed anew at every key open.
#include "platform/registry.h"

#include "platform/file.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "registry_file.h"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/vantrell/registry.reg";

/// The file in use: the one a test put in place, else the one the environment names, else the
/// default.
std::string RegistryFilePath() {
    std::string path = registry_file::FileForTesting();
    if (!path.empty()) {
        return path;
    }
    const char* named = std::getenv("VANTRELL_REGISTRY");
    return named != nullptr && *named != '\0' ? named : kDefaultRegistryFile;
}

/// Reads the registry file: kRegistrySuccess and its bytes (none when it does not exist),
/// kRegistryAccessDenied, or kRegistryFileUnusable for a path that names no regular file of at
/// most kMaxRegistryFileBytes.
uint32_t ReadRegistryFile(std::string& bytes) {
    return registry_file::ReadResult(
        ReadWholeFile(Utf8ToUtf16(RegistryFilePath()).c_str(), kMaxRegistryFileBytes, bytes));
}

} // namespace

struct RegistryKeyData {
    registry_file::ValueMap values;
};

void RegistryKeyCloser::operator()(RegistryKeyData* key) const {
    delete key;
}

uint32_t OpenLocalMachineKey(const char16_t* subKey, RegistryView /*view*/, RegistryKey* key) {
    key->reset();
    std::string bytes;
    if (uint32_t error = ReadRegistryFile(bytes); error != kRegistrySuccess) {
        return error;
    }
    registry_file::ValueMap values;
    if (uint32_t error = registry_file::FindKey(bytes, subKey, values); error != kRegistrySuccess) {
        return error;
    }
    key->reset(new RegistryKeyData{std::move(values)});
    return kRegistrySuccess;
}

uint32_t QueryValue(const RegistryKey& key, const char16_t* name, RegistryType* type, void* data,
                    uint32_t* size) {
    if (!key) {
        return kErrorInvalidHandle;
    }
    return registry_file::QueryValue(key->values, name, type, data, size);
}

} // namespace platform
