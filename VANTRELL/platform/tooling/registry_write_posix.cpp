// Linux has no system registry to write: its registry is a file (registry.h).
#include "platform/tooling/registry_write.h"

namespace platform {

uint32_t SetLocalMachineDword(const char16_t*, const char16_t*, uint32_t) {
    return kRegistryNotSupported;
}

uint32_t DeleteLocalMachineValue(const char16_t*, const char16_t*) {
    return kRegistryNotSupported;
}

} // namespace platform
