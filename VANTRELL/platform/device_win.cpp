// Devices on Windows: device files opened with CreateFileW and sent DeviceIoControl requests.
//
// While a test has set a device folder, \\.\Global\NAME is instead the named pipe of a device
// server of the test (DevicePipeNameForTesting), which answers the requests in the device
// server protocol of platform/device.h.
#include "platform/device.h"

#include "platform/device_exchange.h"
#include "platform/text.h"
#include "win32.h"

#include <algorithm>
#include <new>

namespace platform {

namespace {

constexpr std::u16string_view kGlobalPrefix = u"\\\\.\\Global\\";
// The limit for one wait, not for the whole opening: OpenTestDevice waits anew each time it finds
// the pipe busy again.
constexpr DWORD kPipeBusyWaitMs = 2000;

// A transfer that ends early means the device server went away.
bool TransferFailed() {
    const DWORD error = ::GetLastError();
    ::SetLastError(error == ERROR_SUCCESS || error == ERROR_NO_DATA ||
                           error == ERROR_PIPE_NOT_CONNECTED
                       ? ERROR_BROKEN_PIPE
                       : error);
    return false;
}

// Goes on after a partial write until all bytes are out. A call that succeeds but writes nothing
// counts as a failure, since repeating it might never end.
bool WriteAll(HANDLE pipe, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(pipe, bytes, static_cast<DWORD>(size), &written, nullptr) ||
            written == 0) {
            return TransferFailed();
        }
        bytes += written;
        size -= written;
    }
    return true;
}

// Reads exactly `size` bytes; a null `bytes` discards them.
bool ReadAll(HANDLE pipe, uint8_t* bytes, size_t size) {
    // Unwanted bytes pass through this buffer at most 256 at a time, so discarding a large answer
    // needs no allocation.
    uint8_t discard[256];
    while (size > 0) {
        uint8_t* target = bytes ? bytes : discard;
        const DWORD wanted = static_cast<DWORD>(bytes ? size : std::min(size, sizeof discard));
        DWORD got = 0;
        if (!::ReadFile(pipe, target, wanted, &got, nullptr) || got == 0) {
            ::SetLastError(::GetLastError() == ERROR_SUCCESS ? ERROR_BROKEN_PIPE
                                                             : ::GetLastError());
            return TransferFailed();
        }
        if (bytes) {
            bytes += got;
        }
        size -= got;
    }
    return true;
}

Handle OpenTestDevice(const std::string& directory, std::u16string_view name) {
    if (name.empty() || name.find_first_of(u"/\\") != std::u16string_view::npos) {
        ::SetLastError(ERROR_INVALID_NAME);
        return kInvalidHandleValue;
    }
    const std::u16string pipe = Utf8ToUtf16(DevicePipeNameForTesting(directory, Utf16ToUtf8(name)));
    for (;;) {
        HANDLE device = ::CreateFileW(win32::Wide(pipe.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        if (device != INVALID_HANDLE_VALUE) {
            return device;
        }
        // Every instance is taken for the moment: wait for the server's next one.
        if (::GetLastError() != ERROR_PIPE_BUSY ||
            !::WaitNamedPipeW(win32::Wide(pipe.c_str()), kPipeBusyWaitMs)) {
            if (::GetLastError() != ERROR_PIPE_BUSY) {
                ::SetLastError(ERROR_FILE_NOT_FOUND); // no server: the device is not there
            }
            return kInvalidHandleValue;
        }
    }
}

bool TestDeviceControl(HANDLE pipe, uint32_t code, const void* input, uint32_t inputSize,
                       void* output, uint32_t outputSize, uint32_t& returned) {
    return detail::ExchangeDeviceRequest(
        [pipe](const uint8_t* bytes, size_t size) { return WriteAll(pipe, bytes, size); },
        [pipe](uint8_t* bytes, size_t size) { return ReadAll(pipe, bytes, size); }, code, input,
        inputSize, output, outputSize, returned);
}

} // namespace

Handle OpenDevice(const char16_t* path) {
    const std::u16string_view text = path ? path : u"";
    if (const std::string directory = detail::DeviceDirectoryForTesting();
        !directory.empty() && text.starts_with(kGlobalPrefix)) {
        return OpenTestDevice(directory, text.substr(kGlobalPrefix.size()));
    }
    if (path == nullptr) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return kInvalidHandleValue;
    }
    HANDLE device =
        ::CreateFileW(win32::Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return device == INVALID_HANDLE_VALUE ? kInvalidHandleValue : device;
}

bool DeviceIoControl(Handle device, uint32_t code, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned) {
    if (bytesReturned) {
        *bytesReturned = 0;
    }
    if (device == nullptr || device == kInvalidHandleValue) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    uint32_t returned = 0;
    bool ok;
    // The handle itself decides, not the current test folder: a device opened through a pipe keeps
    // working after the test has cleared its folder.
    if (::GetFileType(device) == FILE_TYPE_PIPE) { // a test's device server
        if (inputSize > 0 && input == nullptr) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        try {
            ok = TestDeviceControl(device, code, input, inputSize, output, outputSize, returned);
        } catch (const std::bad_alloc&) {
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    } else {
        // A synchronous request needs somewhere to put the count, so a local one is passed even
        // when the caller wants none.
        DWORD count = 0;
        // The leading :: picks the system's function over this one of the same name. The cast is
        // needed because its input parameter is not const.
        ok = ::DeviceIoControl(device, code, const_cast<void*>(input), inputSize, output,
                               outputSize, &count, nullptr) != FALSE;
        returned = count;
    }
    if (bytesReturned) {
        *bytesReturned = returned;
    }
    return ok;
}

} // namespace platform
