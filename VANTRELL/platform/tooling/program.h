// The test or tool program itself: the kind of system it runs on, for the few tests and tools
// whose subject exists on one kind only (a registry file, a device server on a socket), and how it
// ends when it crashes, for test programs run where a crash's exit status cannot be trusted (Wine
// reports crashes with changing codes, or starts its debugger).
#pragma once

namespace platform {

enum class SystemKind { Windows, Linux };

/// The kind of system this build is for.
SystemKind CurrentSystemKind();

/// From now on, a fault (an access violation, a stack overflow, ...) that no handler takes ends
/// the process at once with exitCode, after a line on standard error naming the fault. On Linux
/// a crash already ends the process with a status that names its signal, so nothing changes.
void ExitOnCrash(int exitCode);

} // namespace platform
