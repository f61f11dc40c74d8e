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
/// Safe to call while other threads open devices.
std::string SetDeviceDirectoryForTesting(std::string directory);

} // namespace platform
