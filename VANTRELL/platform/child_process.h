// Programs a process starts and the environment it hands on to them and to the libraries it
// loads: what the host simulator needs to run the device server beside the module.
#pragma once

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

    /// Starts `program` (a path) with `arguments`. False, with the last error set, when the
    /// program cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments);
    /// Reads the next line of the child's standard output, without its line break. False at
    /// the end of the output (the child closed it or ended).
    bool ReadLine(std::string& line);
    /// Asks the child to end (a termination request it can handle, then waits for it; after
    /// `graceMs` it is killed) and returns its exit status; -1 if it was not running.
    int Stop(unsigned graceMs = 2000);
    bool IsRunning() const { return m_pid > 0; }

private:
    int m_pid = 0;
    int m_output = -1;
    std::string m_pending;
};

/// Sets (or, with an empty value, removes) an environment variable of this process.
bool SetEnvironmentVariable(const std::string& name, const std::string& value);

/// The full path of the running program (UTF-8).
std::string GetExecutablePath();

} // namespace platform
