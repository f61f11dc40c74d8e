// Event objects: a signalled state that threads wait on with WaitForSingleObject.
//
// An auto-reset event releases one wait per signal and turns non-signalled again as that
// wait returns; a manual-reset event stays signalled, releasing every wait, until reset.
// Events are unnamed: they are shared between the threads of one process only.
#pragma once

#include "platform/handle.h"

namespace platform {

enum class EventReset { Automatic, Manual };

/// A new event; close it with CloseHandle. Null with the last error set on failure.
Handle CreateEvent(EventReset reset, bool initiallySignalled);

/// Signals the event. False, last error 6, for a handle that is not an open event.
bool SetEvent(Handle event);

/// Makes the event non-signalled. False, last error 6, for a handle that is not an open event.
bool ResetEvent(Handle event);

} // namespace platform
