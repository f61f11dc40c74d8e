// The load and unload hooks of the shared library: they run the library's entry point as the
// loader of Windows would, right after the trace facility is constructed and right before it
// is destroyed. Built into the shared library only.
#include "platform/library_entry.h"

#include <dlfcn.h>

namespace {

void* LibraryHandle();

/// Constructed after the trace facility (and destroyed before it), so that the entry point
/// can trace at attach and at detach.
struct LibraryLifetime {
    LibraryLifetime() { LibraryEntry(LibraryHandle(), platform::kProcessAttach, nullptr); }
    ~LibraryLifetime() { LibraryEntry(LibraryHandle(), platform::kProcessDetach, nullptr); }
};

// One step after VANTRELL_INIT_FIRST (platform/abi.h), the priority of g_Debug.
__attribute__((init_priority(102))) LibraryLifetime g_libraryLifetime;

/// The base address of this library, which stands for its handle.
void* LibraryHandle() {
    Dl_info info{};
    return dladdr(&g_libraryLifetime, &info) != 0 ? info.dli_fbase : nullptr;
}

} // namespace
