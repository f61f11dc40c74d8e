// Library notifications on Windows: the loader's per-thread notifications can be turned off.
#include "platform/library_entry.h"

#include "win32.h"

namespace platform {

// Built with the mingw-w64 runtime linked statically, the DLL has a static TLS directory, and
// the loader keeps calling a library with one on every thread start and end: Windows ignores
// this call then, Wine refuses it (error 126). The directory comes from the runtime, not from
// the module's code:
// - the runtime's DLL start-up (dllcrt2.o) always links its TLS support (tlssup.o), the
//   directory and two callbacks with nothing to do here: no dynamic TLS initialisers, no key
//   destructors of the runtime's own;
// - winpthreads adds a third callback, and that one is needed: at a thread's end it frees what
//   winpthreads and the compiler's emulated TLS keep for a thread of the host once an
//   exception has been thrown on it in this library (the C++ runtime's per-thread exception
//   state lives there). Without it every such host thread would leave about 1 KB behind.
// So the notifications stay on, and the library's entry point answers them at once.
bool DisableThreadNotifications(void* module) {
    return ::DisableThreadLibraryCalls(static_cast<HMODULE>(module)) != FALSE;
}

} // namespace platform
