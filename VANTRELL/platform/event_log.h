// Event-log sources: the name under which a service's entries appear in the system's event log.
//
// On Windows a source is registered with the event log service; on Linux it is the identity
// under which syslog records the process's entries (facility daemon, with the process id).
#pragma once

namespace platform {

struct EventLogSource;

/// Handle of a registered event-log source; nullptr when none.
using EventLogSourceHandle = EventLogSource*;

/// Registers the event source `name` on the local machine. Returns nullptr on failure
/// (last error set; 87 for an empty name).
EventLogSourceHandle RegisterEventLogSource(const char16_t* name);

/// Deregisters a source returned by RegisterEventLogSource. Returns false for a handle that is
/// not registered (last error 6); the handle is invalid afterwards in either case.
bool DeregisterEventLogSource(EventLogSourceHandle source);

} // namespace platform
