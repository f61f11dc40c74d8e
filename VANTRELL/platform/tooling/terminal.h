// The terminal a program runs at: whether its standard streams are terminals, and the user's
// requests to stop it. For the programs around the module (the host simulator, benchmarks),
// never used by the module itself.
#pragma once

namespace platform {

enum class StandardStream { Input, Output, Error };

/// Whether the stream is a terminal (a console on Windows) rather than a file or a pipe.
bool IsTerminal(StandardStream stream);

/// From now on a request to stop the program (SIGINT or SIGTERM; on Windows Ctrl-C, Ctrl-Break
/// or closing the console) does not end it but is remembered for StopRequested. A request
/// interrupts a read of standard input that waits, which then fails, so that a program reading
/// commands can notice it.
void CatchStopRequests();

/// Whether a stop was requested since CatchStopRequests.
bool StopRequested();

} // namespace platform
