// Named pipe server on Windows: overlapped pipe instances, so that waits for a client and
// transfers end when asked to.
#include "platform/tooling/pipe_server.h"

#include "platform/text.h"
#include "platform/win32.h"

namespace platform {

namespace {

constexpr DWORD kBufferSize = 4096;

HANDLE NewInstance(const std::wstring& name, bool first) {
    return ::CreateNamedPipeW(
        name.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, nullptr);
}

class WinPipeConnection final : public PipeConnection {
public:
    explicit WinPipeConnection(HANDLE pipe) : m_pipe(pipe) {}
    ~WinPipeConnection() override { ::CloseHandle(m_pipe); }

    size_t Read(std::span<uint8_t> bytes) override {
        DWORD done = 0;
        return Transfer(false, bytes.data(), DWORD(bytes.size()), done) ? done : 0;
    }

    bool Write(std::span<const uint8_t> bytes) override {
        DWORD done = 0;
        return Transfer(true, const_cast<uint8_t*>(bytes.data()), DWORD(bytes.size()), done) &&
               done == bytes.size();
    }

    void Cancel() override {
        ::CancelIoEx(m_pipe, nullptr);
        ::DisconnectNamedPipe(m_pipe);
    }

private:
    // A blocking transfer on a handle opened for overlapped use: it waits on its own event.
    bool Transfer(bool write, void* bytes, DWORD size, DWORD& done) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (overlapped.hEvent == nullptr) {
            return false;
        }
        BOOL ok = write ? ::WriteFile(m_pipe, bytes, size, nullptr, &overlapped)
                        : ::ReadFile(m_pipe, bytes, size, nullptr, &overlapped);
        if (ok || ::GetLastError() == ERROR_IO_PENDING) {
            ok = ::GetOverlappedResult(m_pipe, &overlapped, &done, TRUE);
        }
        ::CloseHandle(overlapped.hEvent);
        return ok != FALSE && (done > 0 || size == 0);
    }

    HANDLE m_pipe;
};

class WinPipeListener final : public PipeListener {
public:
    WinPipeListener(std::wstring name, HANDLE first, HANDLE stop, HANDLE connected)
        : m_name(std::move(name)), m_waiting(first), m_stop(stop), m_connected(connected) {}

    ~WinPipeListener() override {
        if (m_waiting != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_waiting);
        }
        ::CloseHandle(m_stop);
        ::CloseHandle(m_connected);
    }

    std::unique_ptr<PipeConnection> Accept() override {
        while (m_waiting != INVALID_HANDLE_VALUE) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = m_connected;
            ::ResetEvent(m_connected);
            bool connected = ::ConnectNamedPipe(m_waiting, &overlapped) != FALSE ||
                             ::GetLastError() == ERROR_PIPE_CONNECTED;
            if (!connected && ::GetLastError() == ERROR_IO_PENDING) {
                const HANDLE events[] = {m_connected, m_stop};
                if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    ::CancelIoEx(m_waiting, &overlapped);
                    DWORD ignored = 0;
                    ::GetOverlappedResult(m_waiting, &overlapped, &ignored, TRUE);
                    break;
                }
                DWORD ignored = 0;
                connected = ::GetOverlappedResult(m_waiting, &overlapped, &ignored, FALSE) != FALSE;
            }
            HANDLE client = m_waiting;
            m_waiting = NewInstance(m_name, false);
            if (connected) {
                return std::make_unique<WinPipeConnection>(client);
            }
            ::CloseHandle(client);
        }
        if (m_waiting != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_waiting);
            m_waiting = INVALID_HANDLE_VALUE;
        }
        return nullptr;
    }

    void Stop() override { ::SetEvent(m_stop); }

private:
    std::wstring m_name;
    HANDLE m_waiting; ///< the instance the next client connects to
    HANDLE m_stop;    ///< set by Stop
    HANDLE m_connected;
};

} // namespace

std::unique_ptr<PipeListener> ListenOnPipe(std::string_view name) {
    const std::wstring wide = win32::WideString(Utf8ToUtf16(name));
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE connected = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE first = NewInstance(wide, true);
    if (stop == nullptr || connected == nullptr || first == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        for (HANDLE event : {stop, connected}) {
            if (event != nullptr) {
                ::CloseHandle(event);
            }
        }
        ::SetLastError(error);
        return nullptr;
    }
    return std::make_unique<WinPipeListener>(wide, first, stop, connected);
}

} // namespace platform
