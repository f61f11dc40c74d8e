// The device server's socket and connection loop.
#include "server.h"

#include "protocol.h"
#include "unix_socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pqbusio {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Serves the clients of a Unix socket from a single thread, with non-blocking descriptors and
// poll. Open claims the path and creates the listening socket and a wake-up pipe, and has to
// succeed before Run. Run then polls the pipe, the listening socket and the connections together,
// feeds received bytes to each connection's reader and sends the answers. RequestStop just writes
// a byte to the pipe, which wakes the poll and ends the loop.
constexpr int kPollIntervalMs = 1000;
constexpr size_t kReadChunk = 4096;

// Reads errno, so call it before any cleanup that may change it, as the listen failure in Open
// does ahead of its unlink.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

struct Server::Connection {
    int fd = -1;
    RequestReader reader;
    SteadyClock::time_point lastActivity;
    bool answered = false; ///< has had a complete request answered
};

namespace {

/// Whether answers sent on the connection still wait in its socket, unread by the client.
bool AnswersUnread(int fd) {
    int queued = 0;
    return ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0;
}

/// The connection to drop when the server is full and another client arrives: the one idle the
/// longest among those that have not had a request answered yet, else among those that leave
/// their answers unread, else the one idle the longest. So clients that only connect, send a
/// request byte by byte, or send requests without reading the answers make room for each other
/// and never push out one in the middle of its exchanges, such as the module between switching
/// a tone on and switching it off.
template <typename Connections> size_t ConnectionToDrop(const Connections& connections) {
    auto standing = [](const auto& connection) {
        return !connection.answered ? 0 : AnswersUnread(connection.fd) ? 1 : 2;
    };
    auto before = [&](const auto& a, const auto& b) {
        const int standingA = standing(a), standingB = standing(b);
        return standingA != standingB ? standingA < standingB : a.lastActivity < b.lastActivity;
    };
    return static_cast<size_t>(std::min_element(connections.begin(), connections.end(), before) -
                               connections.begin());
}

} // namespace

Server::Server(ServerOptions options, PortBackend& backend)
    : m_options(std::move(options)), m_backend(backend),
      m_path((std::filesystem::path(m_options.directory) / m_options.name).string()) {}

Server::~Server() {
    for (int fd : {m_listenFd, m_wakeRead, m_wakeWrite}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool Server::Open(std::string& error) {
    if (!PrepareToServe(m_options, error)) {
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = SystemError("pipe");
        return false;
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    if (m_options.listeningFd >= 0) {
        m_listenFd = m_options.listeningFd;
        return true;
    }
    m_listenFd = ListenOnSocket(m_path, error);
    return m_listenFd >= 0;
}

void Server::RequestStop() {
    char byte = 1;
    // A full pipe already holds a stop request, so a failed write loses nothing.
    [[maybe_unused]] ssize_t ignored = write(m_wakeWrite, &byte, 1);
}

void Server::Run() {
    std::vector<Connection> connections;
    auto closeConnection = [&](size_t index) {
        close(connections[index].fd);
        connections.erase(connections.begin() + static_cast<ptrdiff_t>(index));
    };
    const RequestHandler handle = [&](const RequestHeader& header, std::span<const uint8_t> input) {
        return HandleRequest(m_backend, header, input);
    };
    // Answers every complete request buffered for a connection, all in one send: each send is
    // a buffer of its own in the client's socket, so answers sent one by one to a client that
    // sends many requests before it reads would fill its socket after a few hundred. False to
    // close the connection.
    auto serve = [&](Connection& connection) {
        std::vector<uint8_t> answers;
        const bool more = AnswerRequests(connection.reader, handle, answers);
        if (answers.empty()) {
            return true;
        }
        connection.answered = true;
        // A client that does not take its answers is not served.
        ssize_t sent =
            send(connection.fd, answers.data(), answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent == static_cast<ssize_t>(answers.size()) && more;
    };

    for (bool stopping = false; !stopping;) {
        std::vector<pollfd> fds{{m_wakeRead, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        auto now = SteadyClock::now();
        int timeout = kPollIntervalMs;
        for (const Connection& connection : connections) {
            fds.push_back({connection.fd, POLLIN, 0});
            auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                connection.lastActivity + std::chrono::milliseconds(m_options.idleTimeoutMs) - now);
            timeout = std::clamp(static_cast<int>(idle.count()) + 1, 0, timeout);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            stopping = true;
        }
        now = SteadyClock::now();
        // Walk backwards so that closing a connection keeps the indexes of the rest.
        for (size_t i = connections.size(); i-- > 0;) {
            Connection& connection = connections[i];
            short events = fds[i + 2].revents;
            bool keep = true;
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t chunk[kReadChunk];
                ssize_t got = recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0) {
                    connection.lastActivity = now;
                    connection.reader.Append({chunk, static_cast<size_t>(got)});
                    keep = serve(connection);
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    keep = false;
                }
            }
            if (keep && now - connection.lastActivity >=
                            std::chrono::milliseconds(m_options.idleTimeoutMs)) {
                keep = false;
            }
            if (!keep) {
                closeConnection(i);
            }
        }
        if (fds[1].revents & POLLIN) {
            for (int fd;
                 (fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                if (!connections.empty() &&
                    static_cast<int>(connections.size()) >= m_options.maxConnections) {
                    closeConnection(ConnectionToDrop(connections));
                }
                connections.push_back(Connection{fd, {}, now});
            }
        }
    }
    for (size_t i = connections.size(); i-- > 0;) {
        closeConnection(i);
    }
    close(m_listenFd);
    m_listenFd = -1;
    if (m_options.listeningFd < 0) {
        unlink(m_path.c_str());
    }
    m_backend.Finish();
}

} // namespace pqbusio
