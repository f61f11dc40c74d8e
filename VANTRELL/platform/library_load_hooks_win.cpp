// The DLL's entry point: the loader's notifications go to the library's entry point. The
// runtime calls it after constructing the library's globals (the trace facility among them) at
// attach, and before destroying them at detach. Built into the DLL only.
#include "platform/library_entry.h"

#include "win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    return LibraryEntry(module, reason, reserved) != 0 ? TRUE : FALSE;
}
