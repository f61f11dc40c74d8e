// The tone stream's socket and its observers.
#include "tone_stream.h"

#include "unix_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pqbusio {

std::string ToneStreamName(const std::string& deviceName) {
    return deviceName + ".tones";
}

ToneStream::~ToneStream() {
    Close();
}

bool ToneStream::Open(const std::string& path, std::string& error, int listeningFd) {
    Close();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_ownSocket = listeningFd < 0;
    m_listenFd = m_ownSocket ? ListenOnSocket(path, error) : listeningFd;
    if (m_listenFd < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    m_path = path;
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_acceptor = std::thread([this] { AcceptObservers(); });
    return true;
}

void ToneStream::Publish(const std::string& line) {
    std::string text = line + "\n";
    std::lock_guard guard(m_lock);
    std::erase_if(m_observers, [&](int fd) {
        ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(text.size())) {
            return false;
        }
        close(fd); // gone, or too far behind: a partial line would garble the rest
        return true;
    });
}

void ToneStream::Close() {
    if (m_acceptor.joinable()) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = write(m_wakeWrite, &byte, 1);
        m_acceptor.join();
    }
    for (int* fd : {&m_listenFd, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    if (m_ownSocket) {
        unlink(m_path.c_str());
        m_ownSocket = false;
    }
    m_path.clear();
    std::lock_guard guard(m_lock);
    for (int fd : m_observers) {
        close(fd);
    }
    m_observers.clear();
}

size_t ToneStream::ObserverCount() const {
    std::lock_guard guard(m_lock);
    return m_observers.size();
}

void ToneStream::AcceptObservers() {
    for (;;) {
        pollfd fds[] = {{m_wakeRead, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        std::string greeting = "pqbusio: tone stream of " + m_path + "\n";
        for (int fd; (fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            shutdown(fd, SHUT_RD); // observers only listen
            std::lock_guard guard(m_lock);
            if (send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                static_cast<ssize_t>(greeting.size())) {
                m_observers.push_back(fd);
            } else {
                close(fd);
            }
        }
    }
}

} // namespace pqbusio
