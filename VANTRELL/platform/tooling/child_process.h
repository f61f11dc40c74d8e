// Programs a process starts and the environment it hands on to them and to the libraries it
// loads: what the host simulator needs to run the device server beside the module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

/// A program started with its standard output read through a pipe (standard error is shared
/// with ours). Destroying a running child ends it as Stop() does.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// What happens to the child's standard error.
    enum class ErrorOutput { Shared, WithOutput };

    /// Starts `program` (a path) with `arguments`; its standard error is ours, or goes into the
    /// output read here. False, with the last error set, when the program cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               ErrorOutput errors = ErrorOutput::Shared);
    /// Reads the next line of the child's standard output, without its line break ("\n" or
    /// "\r\n", alike on every system); a last line without a break is returned as it stands.
    /// False at the end of the output (the child closed it or ended).
    bool ReadLine(std::string& line);
    /// Asks the child to end (a termination request it can handle), or with `force`, ends it
    /// at once. Does not wait; safe while another thread reads the child's output.
    void RequestEnd(bool force = false);
    /// Asks the child to end, waits for it (after `graceMs` it is ended by force) and returns
    /// its exit status; -1 if it was not running. Not while another thread reads its output.
    int Stop(unsigned graceMs = 2000);
    /// Waits up to `timeoutMs` for the child to end by itself and returns its exit status
    /// (128 + signal number when a signal ended it); -1 on time-out or when it was not running.
    int Wait(unsigned timeoutMs);
    bool IsRunning() const { return m_pid > 0; }

private:
    /// Reads what the child has written next into `buffer`, waiting for it; 0 at the end of the
    /// output, which is then closed (and stays so).
    std::size_t ReadOutput(char* buffer, std::size_t size);

    int m_pid = 0;
    int m_output = -1;
    std::string m_pending;
};

/// Sets an environment variable of this process (an empty value gives an empty variable).
bool SetEnvironmentVariable(const std::string& name, const std::string& value);

/// Removes an environment variable of this process; true also when it was not set.
bool UnsetEnvironmentVariable(const std::string& name);

/// The full path of the running program (UTF-8).
std::string GetExecutablePath();

} // namespace platform
