// The server end of a local named pipe, on Windows: where tests serve the bus I/O device
// themselves (platform::DevicePipeNameForTesting names the pipe), as the device server serves its
// Unix socket on Linux. Windows only: on other systems ListenOnPipe is not built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform {

/// One client of the pipe. Reads and writes block; Cancel ends them from any thread.
class PipeConnection {
public:
    virtual ~PipeConnection() = default;
    /// Reads what the client sent, at most `bytes.size()` bytes; 0 once the client has gone or
    /// the connection was cancelled.
    virtual size_t Read(std::span<uint8_t> bytes) = 0;
    /// Writes all of `bytes`; false once the client has gone or the connection was cancelled.
    virtual bool Write(std::span<const uint8_t> bytes) = 0;
    /// Ends the connection: a blocked Read or Write returns, later ones fail. Any thread.
    virtual void Cancel() = 0;
};

/// The pipe's listening end: every client that connects gets an instance of its own.
class PipeListener {
public:
    virtual ~PipeListener() = default;
    /// Waits for the next client; nullptr once Stop was called, or when the system fails.
    virtual std::unique_ptr<PipeConnection> Accept() = 0;
    /// Makes a waiting and every later Accept return nullptr. Any thread.
    virtual void Stop() = 0;
};

/// Creates the pipe `name` (UTF-8, e.g. "\\\\.\\pipe\\..."). nullptr with the last error set
/// when it cannot: 5 (access denied) when another server already serves that name.
std::unique_ptr<PipeListener> ListenOnPipe(std::string_view name);

} // namespace platform
