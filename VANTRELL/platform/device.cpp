// The device folder a test sets, the same for every system's device files.
#include "platform/device.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex g_directoryMutex;
std::string g_directoryOverride;

} // namespace

std::string SetDeviceDirectoryForTesting(std::string directory) {
    std::lock_guard lock(g_directoryMutex);
    std::swap(directory, g_directoryOverride);
    return directory;
}

namespace detail {

std::string DeviceDirectoryForTesting() {
    std::lock_guard lock(g_directoryMutex);
    return g_directoryOverride;
}

} // namespace detail
} // namespace platform
