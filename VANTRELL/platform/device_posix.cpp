// Devices on POSIX systems: \\.\Global\NAME is a Unix stream socket served by a device server.
#include "platform/device.h"

#include "handle_table_posix.h"
#include "platform/device_exchange.h"
#include "platform/last_error.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::u16string_view kGlobalPrefix = u"\\\\.\\Global\\";
constexpr const char* kDefaultDeviceDirectory = "/run/vantrell";
constexpr uint32_t kErrorInvalidName = 123;
constexpr int kTerminationCheckMs = 20;

// The test's folder wins over the environment, and the environment over the default. A variable
// that is set but empty counts as not set.
std::string DeviceDirectory() {
    if (std::string directory = detail::DeviceDirectoryForTesting(); !directory.empty()) {
        return directory;
    }
    const char* fromEnvironment = std::getenv("VANTRELL_DEVICE_DIR");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultDeviceDirectory;
}

// The name becomes the last part of a socket path, so separators and the dot names are refused:
// they would lead out of the device folder.
bool PlainName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\") == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

// Sets the last error for a failed socket transfer; a closed connection counts as broken.
void SetTransferError(int errnoValue) {
    // Zero stands for a connection the other side closed in order, which leaves no errno value;
    // ReceiveAll passes it for that case.
    SetLastError(errnoValue == 0 || errnoValue == EPIPE || errnoValue == ECONNRESET
                     ? kErrorBrokenPipe
                     : ErrorFromErrno(errnoValue));
}

bool SendAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a send to a closed connection into EPIPE. Without it SIGPIPE would by
        // default end the whole process. A send may also take just part of the bytes, so the loop
        // goes on from where it stopped.
        ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            SetTransferError(errno);
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Waits until the socket has data, in slices, so that a thread terminated while its device
// does not answer still ends.
bool WaitReadable(int fd) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        int count = poll(&ready, 1, kTerminationCheckMs);
        // A positive count can also mean a hang-up or a socket error; the recv that follows then
        // reports it.
        if (count > 0) {
            return true;
        }
        if (count < 0 && errno != EINTR) {
            SetTransferError(errno);
            return false;
        }
        // Reached after each 20 ms slice without data and after an interrupted poll, so a waiting
        // thread notices its termination soon.
        detail::EndIfTerminated();
    }
}

// Receives exactly `size` bytes; a null `bytes` discards them.
bool ReceiveAll(int fd, uint8_t* bytes, size_t size) {
    uint8_t discard[256];
    while (size > 0) {
        if (!WaitReadable(fd)) {
            return false;
        }
        uint8_t* target = bytes ? bytes : discard;
        // Discarding reuses the small buffer: 600 unwanted bytes are read as 256, 256 and 88 if
        // each recv fills its request. The stated size is never exceeded, so bytes of a later
        // answer stay in the socket.
        size_t wanted = bytes ? size : std::min(size, sizeof discard);
        ssize_t got = recv(fd, target, wanted, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // recv returning 0 does not set errno, which may hold an old value, so 0 is passed
            // explicitly and becomes a broken pipe.
            SetTransferError(got == 0 ? 0 : errno);
            return false;
        }
        if (bytes) {
            bytes += got;
        }
        size -= static_cast<size_t>(got);
    }
    return true;
}

class DeviceObject final : public detail::HandleObject {
public:
    explicit DeviceObject(int fd) : m_fd(fd) {}
    ~DeviceObject() override { close(m_fd); }
    DeviceObject(const DeviceObject&) = delete;
    DeviceObject& operator=(const DeviceObject&) = delete;

    bool Control(uint32_t code, const void* input, uint32_t inputSize, void* output,
                 uint32_t outputSize, uint32_t& returned) {
        // One request and its answer at a time on a connection.
        std::lock_guard lock(m_mutex);
        return detail::ExchangeDeviceRequest(
            [this](const uint8_t* bytes, size_t size) { return SendAll(m_fd, bytes, size); },
            [this](uint8_t* bytes, size_t size) { return ReceiveAll(m_fd, bytes, size); }, code,
            input, inputSize, output, outputSize, returned);
    }

private:
    int m_fd;
    std::mutex m_mutex;
};

} // namespace

Handle OpenDevice(const char16_t* path) {
    // A null path is treated as empty; it lacks the prefix and so ends as file not found.
    std::u16string_view text = path ? path : u"";
    if (!text.starts_with(kGlobalPrefix)) {
        SetLastError(kErrorFileNotFound);
        return kInvalidHandleValue;
    }
    std::u16string_view name = text.substr(kGlobalPrefix.size());
    if (!PlainName(name)) {
        SetLastError(kErrorInvalidName);
        return kInvalidHandleValue;
    }
    // With the default folder, \\.\Global\bus0 becomes /run/vantrell/bus0.
    std::string socketPath = DeviceDirectory() + "/" + Utf16ToUtf8(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the terminating zero copied below needs a place in
    // sun_path.
    if (socketPath.size() >= sizeof address.sun_path) {
        SetLastError(kErrorFilenameExcedRange);
        return kInvalidHandleValue;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    // SOCK_CLOEXEC keeps the connection from passing to programs this process starts, where it
    // would stay open after the handle is closed here.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return kInvalidHandleValue;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved first, since close may change it.
        int error = errno;
        close(fd);
        // No socket, or one that no server listens on: the device is not there.
        SetLastError(error == ENOENT || error == ECONNREFUSED || error == ENOTDIR
                         ? kErrorFileNotFound
                         : ErrorFromErrno(error));
        return kInvalidHandleValue;
    }
    std::shared_ptr<DeviceObject> device;
    try {
        // Until the object exists the descriptor belongs to this function, which must close it on
        // failure; afterwards the object's destructor does that.
        device = std::make_shared<DeviceObject>(fd);
    } catch (const std::bad_alloc&) {
        close(fd);
        SetLastError(kErrorNotEnoughMemory);
        return kInvalidHandleValue;
    }
    Handle handle = detail::AddHandle(std::move(device));
    // AddHandle reports failure as null, but callers of OpenDevice test for kInvalidHandleValue.
    return handle ? handle : kInvalidHandleValue;
}

bool DeviceIoControl(Handle device, uint32_t code, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned) {
    if (bytesReturned) {
        *bytesReturned = 0;
    }
    auto object = detail::FindHandleAs<DeviceObject>(device);
    if (!object) {
        return false;
    }
    if ((inputSize > 0 && !input) || inputSize > 0xFFFFFFFFu - detail::kDeviceRequestHeaderSize) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    uint32_t returned = 0;
    bool ok;
    try {
        ok = object->Control(code, input, inputSize, output, outputSize, returned);
    } catch (const std::bad_alloc&) {
        SetLastError(kErrorNotEnoughMemory);
        return false;
    }
    if (bytesReturned) {
        *bytesReturned = returned;
    }
    return ok;
}

} // namespace platform
