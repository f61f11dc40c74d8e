// Child programs through posix_spawn with a pipe on their standard output.
#include "platform/tooling/child_process.h"

#include "platform/last_error.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

/// Waits for the child for up to `timeoutMs`; returns its exit status, or -1 on time-out.
int WaitForExit(int pid, unsigned timeoutMs) {
    for (unsigned waited = 0;; waited += 10) {
        int status = 0;
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (ended < 0 || waited >= timeoutMs)
            return -1;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         ErrorOutput errors) {
    Stop();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (errors == ErrorOutput::WithOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int failure = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (failure != 0) {
        close(pipeEnds[0]);
        SetLastError(ErrorFromErrno(failure));
        return false;
    }
    m_pid = pid;
    m_output = pipeEnds[0];
    m_pending.clear();
    return true;
}

std::size_t ChildProcess::ReadOutput(char* buffer, std::size_t size) {
    while (m_output >= 0) {
        const ssize_t count = read(m_output, buffer, size);
        if (count > 0)
            return static_cast<std::size_t>(count);
        if (count < 0 && errno == EINTR)
            continue;
        CloseIfOpen(m_output);
    }
    return 0;
}

void ChildProcess::RequestEnd(bool force) {
    if (m_pid > 0)
        kill(m_pid, force ? SIGKILL : SIGTERM);
}

int ChildProcess::Stop(unsigned graceMs) {
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    int status = WaitForExit(m_pid, graceMs);
    if (status < 0) {
        kill(m_pid, SIGKILL);
        status = WaitForExit(m_pid, 1000);
    }
    m_pid = 0;
    CloseIfOpen(m_output);
    return status;
}

int ChildProcess::Wait(unsigned timeoutMs) {
    if (m_pid <= 0)
        return -1;
    int status = WaitForExit(m_pid, timeoutMs);
    if (status >= 0) {
        m_pid = 0;
        CloseIfOpen(m_output);
    }
    return status;
}

bool SetEnvironmentVariable(const std::string& name, const std::string& value) {
    int result = setenv(name.c_str(), value.c_str(), 1);
    if (result != 0)
        SetLastErrorFromErrno();
    return result == 0;
}

bool UnsetEnvironmentVariable(const std::string& name) {
    int result = unsetenv(name.c_str());
    if (result != 0)
        SetLastErrorFromErrno();
    return result == 0;
}

std::string GetExecutablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length < 0) {
        SetLastErrorFromErrno();
        return {};
    }
    return std::string(path, static_cast<size_t>(length));
}

} // namespace platform
