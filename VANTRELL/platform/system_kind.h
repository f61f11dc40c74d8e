// Which kind of system the program runs on, for the few tests and tools whose subject exists on
// one kind only (a registry file, a device server on a socket).
#pragma once

namespace platform {

enum class SystemKind { Windows, Linux };

/// The kind of system this build is for.
SystemKind CurrentSystemKind();

} // namespace platform
