// The device server on Windows: a named pipe in place of the Unix socket, for tests that serve
// the bus I/O device themselves (platform::DevicePipeNameForTesting names it after the folder).
//
// Each connection is served by a thread of its own with blocking reads; the backend is called
// under one lock, as the single-threaded loop of the Linux server calls it. The class's three
// descriptors hold, here, the pipe instance that waits for the next client and the stop event
// (kernel handles fit in 32 bits, see HandleToLong).
#include "server.h"

#include "platform/device.h"
#include "platform/win32.h"
#include "protocol.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace pqbusio {

namespace {

// Serves the clients of a named pipe with one thread per connection. Open creates the stop event
// and the first pipe instance, which Run needs. Run waits for a client on the current instance,
// hands it to a thread running Serve and creates the next instance to wait on. The threads share
// the backend under a mutex, while each has its own RequestReader. RequestStop sets the event; Run
// then breaks off the connections, joins the threads and closes the pipe handles.
constexpr DWORD kBufferSize = 4096;
constexpr int kNone = -1;

std::wstring Wide(const std::string& utf8) {
    // The first call, without a buffer, returns the length needed and the second fills it. UTF-8
    // can take more bytes than UTF-16 units, so the input's size would not do.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

HANDLE NewInstance(const std::wstring& pipe, bool first) {
    // The first-instance flag makes creation fail with access denied if the name is already in
    // use, which Open reports as another server. Later instances must leave it out, since by then
    // the name exists.
    return ::CreateNamedPipeW(pipe.c_str(),
                              PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                  (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                  PIPE_REJECT_REMOTE_CLIENTS,
                              PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, nullptr);
}

// Blocking transfers on a handle opened for overlapped use: each waits on its own event.
bool Transfer(HANDLE pipe, bool write, void* bytes, DWORD size, DWORD& done) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) {
        return false;
    }
    BOOL ok = write ? ::WriteFile(pipe, bytes, size, nullptr, &overlapped)
                    : ::ReadFile(pipe, bytes, size, nullptr, &overlapped);
    // Immediate success and a pending transfer both go through GetOverlappedResult, which waits if
    // needed and supplies the byte count. Any other error leaves `ok` false.
    if (ok || ::GetLastError() == ERROR_IO_PENDING) {
        ok = ::GetOverlappedResult(pipe, &overlapped, &done, TRUE);
    }
    ::CloseHandle(overlapped.hEvent);
    // Moving no bytes counts as failure unless none were asked for, so `done` is above zero after
    // each successful read.
    return ok != FALSE && (done > 0 || size == 0);
}

void Serve(HANDLE pipe, PortBackend& backend, std::mutex& backendLock) {
    RequestReader reader;
    uint8_t chunk[kBufferSize];
    // Ends when a read fails, because the client left or Run broke off the connection. The handle
    // stays open here; Run closes it after joining the thread.
    for (DWORD got = 0; Transfer(pipe, false, chunk, sizeof chunk, got);) {
        reader.Append({chunk, got});
        RequestHeader header;
        std::span<const uint8_t> input;
        for (;;) {
            const auto status = reader.Next(header, input);
            if (status == RequestReader::Status::NeedMore) {
                break;
            }
            // Preset to the answer for a malformed stream; a complete request replaces it.
            Answer answer{kErrorInvalidParameter, {}};
            if (status == RequestReader::Status::Complete) {
                // Held for the backend call alone, so a client slow to take its answer does not
                // hold up the others.
                std::lock_guard lock(backendLock);
                answer = HandleRequest(backend, header, input);
            }
            std::vector<uint8_t> bytes = EncodeAnswer(answer);
            DWORD sent = 0;
            if (!Transfer(pipe, true, bytes.data(), static_cast<DWORD>(bytes.size()), sent) ||
                sent != bytes.size() || status == RequestReader::Status::Malformed) {
                return;
            }
        }
    }
}

} // namespace

Server::Server(ServerOptions options, PortBackend& backend)
    : m_options(std::move(options)), m_backend(backend),
      m_path(platform::DevicePipeNameForTesting(m_options.directory, m_options.name)) {}

Server::~Server() {
    // The third descriptor is not used here. The event is still open after Run and is closed now,
    // while Run has already given up the pipe instance.
    for (int handle : {m_listenFd, m_wakeRead}) {
        if (handle != kNone) {
            ::CloseHandle(LongToHandle(handle));
        }
    }
}

bool Server::Open(std::string& error) {
    if (m_options.name.empty() || m_options.name.find_first_of("/\\") != std::string::npos ||
        m_options.name == "." || m_options.name == "..") {
        error = "invalid device name \"" + m_options.name + "\"";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_options.directory, ec);
    if (ec) {
        error = "cannot create " + m_options.directory + ": " + ec.message();
        return false;
    }
    // Manual reset: once set it stays set, so a stop requested before Run begins to wait is not
    // lost.
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE first = NewInstance(Wide(m_path), true);
    if (stop == nullptr || first == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        error = code == ERROR_ACCESS_DENIED ? "another server already answers on " + m_path
                                            : "cannot create " + m_path + ": error " +
                                                  std::to_string(code);
        if (stop != nullptr) {
            ::CloseHandle(stop);
        }
        return false;
    }
    m_wakeRead = HandleToLong(stop);
    m_listenFd = HandleToLong(first);
    return true;
}

void Server::RequestStop() {
    // Without a successful Open there is no event to set.
    if (m_wakeRead != kNone) {
        ::SetEvent(LongToHandle(m_wakeRead));
    }
}

void Server::Run() {
    const std::wstring pipe = Wide(m_path);
    HANDLE stop = LongToHandle(m_wakeRead);
    std::mutex backendLock;
    std::mutex connectionsLock;
    std::vector<HANDLE> connections;
    std::vector<std::thread> threads;
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // Each pass disposes of `waiting` in one way: passed to a thread, or closed. The loop ends on
    // a stop or when no further instance can be created.
    for (HANDLE waiting = LongToHandle(m_listenFd); waiting != INVALID_HANDLE_VALUE;) {
        ::ResetEvent(overlapped.hEvent);
        // A client may connect between the creation of the instance and this call. That is
        // reported as a failure with ERROR_PIPE_CONNECTED, yet the connection is usable.
        bool connected = ::ConnectNamedPipe(waiting, &overlapped) != FALSE ||
                         ::GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected && ::GetLastError() == ERROR_IO_PENDING) {
            const HANDLE events[] = {overlapped.hEvent, stop};
            // Anything but the connect event, thus the stop or a failed wait, gives up this
            // instance.
            if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
                ::CancelIoEx(waiting, &overlapped);
                // The system may write to `overlapped` until the cancelled connect has finished,
                // so wait for that before closing the handle and leaving.
                DWORD ignored = 0;
                ::GetOverlappedResult(waiting, &overlapped, &ignored, TRUE);
                ::CloseHandle(waiting);
                break;
            }
            DWORD ignored = 0;
            connected = ::GetOverlappedResult(waiting, &overlapped, &ignored, FALSE) != FALSE;
        }
        if (connected) {
            std::lock_guard lock(connectionsLock);
            connections.push_back(waiting);
            // `waiting` is captured by value because the loop soon assigns the next instance to
            // it. The references stay valid because the threads are joined before Run returns.
            threads.emplace_back([&, waiting] { Serve(waiting, m_backend, backendLock); });
        } else {
            ::CloseHandle(waiting);
        }
        waiting = NewInstance(pipe, false);
    }
    // The loop has closed this handle or passed it on, so the destructor must not close it again.
    m_listenFd = kNone;
    // Ending the connections ends their threads' reads.
    {
        std::lock_guard lock(connectionsLock);
        for (HANDLE connection : connections) {
            ::CancelIoEx(connection, nullptr);
            ::DisconnectNamedPipe(connection);
        }
    }
    // Joined before the handles are closed, or a thread could still use a closed handle whose
    // value the system has given out again.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (HANDLE connection : connections) {
        ::CloseHandle(connection);
    }
    ::CloseHandle(overlapped.hEvent);
    // All serving threads have ended, so the backend is called without the lock.
    m_backend.Finish();
}

} // namespace pqbusio
