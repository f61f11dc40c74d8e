// System facts on Linux: the library folder, no WOW64, the kernel's and the process's machine.
#include "platform/system_calls.h"
#include "platform/system_info.h"

#include <string_view>
#include <sys/utsname.h>

namespace platform {

namespace {

uint16_t ArchitectureOfMachine(std::string_view machine) {
    if (machine == "x86_64") {
        return kProcessorArchitectureAmd64;
    }
    if (machine == "aarch64" || machine == "arm64") {
        return kProcessorArchitectureArm64;
    }
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        return kProcessorArchitectureIntel; // i386 to i686
    }
    if (machine == "ia64") {
        return kProcessorArchitectureIa64;
    }
    if (machine.starts_with("arm")) {
        return kProcessorArchitectureArm;
    }
    return kProcessorArchitectureUnknown;
}

} // namespace

// Debian and most distributions keep the system's shared libraries below /usr/lib (with /lib a
// link to it); a file anywhere below it counts as a system library.
std::u16string SystemDirectory() {
    return u"/usr/lib";
}

std::optional<std::u16string> SystemWow64Directory() {
    return std::nullopt;
}

std::optional<uint16_t> SystemNativeProcessorArchitecture() {
    utsname names{};
    if (uname(&names) != 0) {
        return std::nullopt;
    }
    return ArchitectureOfMachine(names.machine);
}

uint16_t SystemProcessorArchitecture() {
#if defined(__x86_64__)
    return kProcessorArchitectureAmd64;
#elif defined(__aarch64__)
    return kProcessorArchitectureArm64;
#elif defined(__i386__)
    return kProcessorArchitectureIntel;
#elif defined(__arm__)
    return kProcessorArchitectureArm;
#else
    return kProcessorArchitectureUnknown;
#endif
}

} // namespace platform
