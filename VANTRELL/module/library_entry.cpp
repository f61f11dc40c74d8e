// The library's outer frame: load and unload, the one module object, and the three exports
// through which the host creates it, destroys it and asks for its name.
#include "module/exports.h"

#include "alert/alert_module.h"
#include "debug/load_banner.h"
#include "debug/trace.h"
#include "devices/thread.h"
#include "platform/library_entry.h"

#include <new>

namespace {

/// The one module object; empty until EM_Create.
CAlertExtensionModule* g_pModule = nullptr;
/// The name every "EM DLL" line shows; set to the module name at attach.
const char16_t* g_pszModuleName = u"EM_?????";

void Attach(void* module) {
    platform::DisableThreadNotifications(module);
    g_pszModuleName = kModuleName;
    try {
        PrintLoadBanner(kModuleName);
    } catch (...) {
        // Out of memory: the library loads without its banner rather than end the host.
    }
    VANTRELL_TRACE(4, u"\nEM DLL (%-10s) : DLL_PROCESS_ATTACH", g_pszModuleName);
}

/// `processEnding`: the process ends (on Windows, every other thread is gone already).
void Detach(bool processEnding) {
    VANTRELL_TRACE(2, u"\nEM DLL (%-10s) : DLL_PROCESS_DETACH", g_pszModuleName);
    VANTRELL_TRACE(1, u"\n");
    if (g_pModule != nullptr) {
        VANTRELL_TRACE(4, u"\nEM DLL (%-10s) : DLL_PROCESS_DETACH - deleting module...",
                       g_pszModuleName);
        EM_Delete();
        VANTRELL_TRACE(4, u"\nEM DLL (%-10s) : DLL_PROCESS_DETACH - module deleted",
                       g_pszModuleName);
    }
    // EM_Delete does not wait for the module's tone thread, so it may still be switching the
    // speaker off; the library is unmapped when this returns, so it waits here until the thread
    // has left the library's code. That is an event the thread signals itself, which it can do
    // while a Windows unload holds the loader lock (platform/thread_win.cpp). At the process's
    // end on Windows the system has ended the other threads before this, without signalling.
    if (!processEnding) {
        CThread::WaitForEndingThreads();
    }
    VANTRELL_TRACE(5, u"\nEM DLL (%-10s) : DLL_PROCESS_DETACH finished", g_pszModuleName);
}

} // namespace

int LibraryEntry(void* module, uint32_t reason, void* reserved) {
    switch (reason) {
    case platform::kProcessAttach:
        Attach(module);
        return 1;
    case platform::kProcessDetach:
        // Windows passes a non-null `reserved` at the process's end, null at FreeLibrary.
        Detach(reserved != nullptr);
        return 1;
    case platform::kThreadAttach:
    case platform::kThreadDetach:
        return 1;
    default:
        return 0;
    }
}

int EM_Create(CIExtensionModule** module) {
    if (g_pModule != nullptr) {
        VANTRELL_TRACE(1, u"\nEM DLL (%-10s) : ## ERROR: Module already existing!\n",
                       g_pszModuleName);
    } else {
        VANTRELL_TRACE(2, u"\nEM DLL (%-10s) : Create module", g_pszModuleName);
        // A constructor that throws must not unwind into the host: it counts as a module that
        // could not be created.
        try {
            g_pModule = new (std::nothrow) CAlertExtensionModule;
        } catch (...) {
            g_pModule = nullptr;
        }
        if (g_pModule == nullptr)
            VANTRELL_TRACE(1, u"\nEM DLL (%-10s) : ## ERROR: Module could not be created!\n",
                           g_pszModuleName);
    }
    if (module != nullptr)
        *module = g_pModule;
    return g_pModule != nullptr ? 1 : 0;
}

int EM_Delete() {
    if (g_pModule == nullptr) {
        VANTRELL_TRACE(1, u"\nEM DLL (%-10s) : Module already destroyed!", g_pszModuleName);
        return 0;
    }
    VANTRELL_TRACE(1, u"\nEM DLL (%-10s) : Destroy module...", g_pszModuleName);
    // Destructors let no exception out (they are noexcept), so the destruction cannot fail here:
    // an exception inside it would end the process before any handler could run.
    CAlertExtensionModule* module = g_pModule;
    g_pModule = nullptr;
    delete module;
    VANTRELL_TRACE(1, u"\nEM DLL (%-10s) : .. Module destroyed successfully!", g_pszModuleName);
    return 1;
}

const char16_t* EM_GetModuleName() {
    return kModuleName;
}
