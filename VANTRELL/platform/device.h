// Devices: opening a device by its path and sending it synchronous control requests.
//
// On Windows these are the system's device files. On Linux the path \\.\Global\NAME names
// the Unix stream socket NAME in the folder given by the environment variable
// VANTRELL_DEVICE_DIR (default /run/vantrell), served by a device server such as pqbusio.
// A request goes out as three little-endian 32-bit words (control code, input length,
// output length) and the input bytes; the answer is a 32-bit Windows error code (0 for
// success), a 32-bit count of bytes returned, and those bytes.
#pragma once

#include "platform/handle.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// Opens an existing device for reading, sharing it for reading and writing with others.
/// Returns kInvalidHandleValue with the last error set on failure: 2 (file not found) when
/// no device answers at the path, 123 (invalid name) for a name that is not a plain name.
Handle OpenDevice(const char16_t* path);

/// Sends a control request and waits for its answer. Copies up to outputSize returned bytes
/// to output and stores their number in *bytesReturned (if given). Returns false with the
/// last error set to the device's error code, 6 for a handle that is not an open device,
/// 109 (broken pipe) when the connection to the device is lost, or 234 (more data) when the
/// device returned more than outputSize bytes.
bool DeviceIoControl(Handle device, uint32_t code, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned);

/// Makes OpenDevice look for devices in `directory` (UTF-8 path) instead of the folder
/// named by the environment; an empty text restores that. Returns the previous override.
/// Safe to call while other threads open devices. On Windows, where devices are the system's,
/// OpenDevice then connects to the named pipe DevicePipeNameForTesting(directory, NAME) instead,
/// which a device server of the test serves with the requests and answers described above.
std::string SetDeviceDirectoryForTesting(std::string directory);

/// The named pipe ("\\.\pipe\vantrell-device-<hash of directory>-<name>", UTF-8) that
/// stands for the device `name` of the test's device folder `directory` on Windows.
inline std::string DevicePipeNameForTesting(std::string_view directory, std::string_view name) {
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a: the same folder always gives the same pipe
    for (unsigned char c : directory) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    std::string pipe = "\\\\.\\pipe\\vantrell-device-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        pipe.push_back("0123456789abcdef"[(hash >> shift) & 0xF]);
    }
    return pipe + "-" + std::string(name);
}

namespace detail {
/// The folder a test set with SetDeviceDirectoryForTesting; empty when none is set.
std::string DeviceDirectoryForTesting();
} // namespace detail

} // namespace platform
