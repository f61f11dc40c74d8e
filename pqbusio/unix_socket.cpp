// Listening and connecting Unix stream sockets.
#include "unix_socket.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pqbusio {

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int Connect(const sockaddr_un& address) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int failure = errno;
        close(fd);
        errno = failure;
        fd = -1;
    }
    return fd;
}

} // namespace

int ListenOnSocket(const std::string& path, std::string& error) {
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        error = "socket path too long: " + path;
        return -1;
    }
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_socket(status)) {
            error = path + " exists and is not a socket";
            return -1;
        }
        if (int live = Connect(address); live >= 0) {
            close(live);
            error = "another server already answers on " + path;
            return -1;
        }
        unlink(path.c_str()); // left behind by a server that died
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = SystemError("socket");
        return -1;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = SystemError("bind " + path);
        close(fd);
        return -1;
    }
    if (listen(fd, SOMAXCONN) != 0) {
        error = SystemError("listen " + path);
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

std::map<std::string, int> TakeActivatedSockets() {
    constexpr int kFirstActivatedFd = 3;
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    bool ours = pid && count && std::strtol(pid, nullptr, 10) == getpid();
    int fds = ours ? static_cast<int>(std::strtol(count, nullptr, 10)) : 0;
    for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) {
        unsetenv(name);
    }
    std::map<std::string, int> sockets;
    for (int fd = kFirstActivatedFd; fd < kFirstActivatedFd + fds; ++fd) {
        sockaddr_un address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
            continue;
        }
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        sockets[address.sun_path] = fd;
    }
    return sockets;
}

int ConnectToSocket(const std::string& path, std::string& error) {
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        error = "socket path too long: " + path;
        return -1;
    }
    int fd = Connect(address);
    if (fd < 0) {
        error = SystemError("cannot connect to " + path);
    }
    return fd;
}

} // namespace pqbusio
