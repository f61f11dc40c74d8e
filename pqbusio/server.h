// The device server: the Unix stream socket on which the bus I/O device's control
// requests arrive, and the loop that answers them.
#pragma once

#include "platform/tooling/pipe_server.h"
#include "port_backend.h"

#include <memory>

#include <string>

namespace pqbusio {

struct ServerOptions {
    std::string directory;     ///< Folder of the socket; created if missing.
    std::string name;          ///< File name of the socket, e.g. "PqBusIo".
    int idleTimeoutMs = 30000; ///< A connection without a request for this long is closed.
    int maxConnections = 64;   ///< Beyond this, one is dropped, idle and hostile first.
    /// A socket already listening at the path, handed over by the service manager: served as
    /// it is and left in place at the end. -1 to create the socket.
    int listeningFd = -1;
};

/// What opening a server checks and prepares on every system: a device name that is a plain
/// name (not empty, "." or "..", no "/" or "\\"), and its folder, created if missing. False
/// with `error` set when either fails.
bool PrepareToServe(const ServerOptions& options, std::string& error);

/// Serves one socket with one backend. Connections are served side by side, so a client
/// that stalls holds up no one else.
class Server {
public:
    Server(ServerOptions options, PortBackend& backend);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Creates the socket (unless one was handed over), replacing a stale one left by a dead
    /// server. False with `error` set if it cannot, or if another server answers on the path.
    bool Open(std::string& error);
    /// Answers requests until RequestStop; then closes every connection, removes the
    /// socket and lets the backend finish.
    void Run();
    /// Makes Run return soon. Safe to call from a signal handler and from any thread.
    void RequestStop();

    const std::string& SocketPath() const { return m_path; }

private:
    struct Connection;

    ServerOptions m_options;
    PortBackend& m_backend;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    /// On Windows, the named pipe served in place of the socket.
    std::unique_ptr<platform::PipeListener> m_pipe;
};

} // namespace pqbusio
