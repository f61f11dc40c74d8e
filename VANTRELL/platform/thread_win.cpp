// Threads on Windows: CreateThread (suspended when asked), the system's thread calls, and the
// end of a thread that the library's unload may be waiting for.
#include "platform/thread.h"

#include "win32.h"

#include <new>

namespace platform {

namespace {

// What the new thread runs; it owns and frees the block, and its own handle of the event that
// tells when it has left the library's code.
struct ThreadStartBlock {
    ThreadProc proc;
    void* parameter;
    HANDLE leftLibrary;
    PAPCFUNC exitThread;
};

// The system's ExitThread, looked up while the loader lock is free (GetProcAddress may take it).
// The address a plain &::ExitThread gives may be an import thunk, which is this library's code.
PAPCFUNC SystemExitThread() {
    static const PAPCFUNC exitThread = reinterpret_cast<PAPCFUNC>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "ExitThread")));
    return exitThread;
}

// Ends the calling thread after signalling `leftLibrary`, running none of this library's code
// once the event is signalled.
//
// A host may unload the library (FreeLibrary) while one of its threads still plays. The
// library's process detach runs under the loader lock, and while that lock is held no thread
// can finish ending: ExitThread first delivers DLL_THREAD_DETACH and the TLS callbacks of the
// loaded modules (among them the static TLS callbacks that the mingw runtime and winpthread
// put into this image), and that takes the lock. A detach that waits for a thread's handle
// therefore waits out its whole time-out. What it can wait for is an event that the thread
// signals itself; but then the thread must not run any more of the library's code, which may
// be unmapped as soon as the detach returns, and even returning from SetEvent into this
// function would be such code. So the thread queues the system's ExitThread as an APC to
// itself and signals and waits in one system call (SignalObjectAndWait, alertable, on its own
// handle, which cannot become signalled while it runs): the wait returns only to deliver the
// APC, and ExitThread does not return. The rest of the thread's end, which waits for the
// loader lock and then notifies the modules still loaded, is the system's code.
//
// That is what FreeLibraryAndExitThread gives a thread holding a reference to its library. The
// thread holds none, on purpose: with one, the host's FreeLibrary would not unload the library
// while a tone plays, so the module would never be told to stop.
//
// The thread is started with CreateThread, not with the C runtime's _beginthreadex: msvcrt.dll
// keeps its per-thread data itself and frees it at the thread's DLL_THREAD_DETACH, which still
// comes. A thread that ends after the library was unmapped gets no TLS callback of this image
// any more, so such a thread must leave nothing for them to free (no thread_local object with
// a destructor).
[[noreturn]] void ExitSignalling(HANDLE leftLibrary, PAPCFUNC exitThread, DWORD code) {
    if (exitThread != nullptr &&
        ::QueueUserAPC(exitThread, ::GetCurrentThread(), static_cast<ULONG_PTR>(code)) != 0) {
        ::SignalObjectAndWait(leftLibrary, ::GetCurrentThread(), INFINITE, TRUE);
    }
    // Reached only if the APC could not be queued: signal and end the plain way.
    ::SetEvent(leftLibrary);
    ::CloseHandle(leftLibrary);
    ::ExitThread(code);
}

DWORD WINAPI ThreadMain(void* start) {
    const ThreadStartBlock block = *static_cast<ThreadStartBlock*>(start);
    delete static_cast<ThreadStartBlock*>(start);
    const DWORD code = block.proc(block.parameter);
    if (block.leftLibrary != nullptr) {
        ExitSignalling(block.leftLibrary, block.exitThread, code);
    }
    return code;
}

HANDLE DuplicateForThread(HANDLE event) {
    HANDLE own = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), event, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return own;
}

} // namespace

Handle CreateThread(ThreadProc proc, void* parameter, ThreadStart start, uint32_t* threadId,
                    Handle leftLibrary) {
    if (!proc) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE ownLeft = nullptr;
    if (leftLibrary != nullptr && (ownLeft = DuplicateForThread(leftLibrary)) == nullptr) {
        return nullptr;
    }
    auto* block = new (std::nothrow) ThreadStartBlock{proc, parameter, ownLeft, SystemExitThread()};
    DWORD id = 0;
    HANDLE thread =
        block == nullptr
            ? nullptr
            : ::CreateThread(nullptr, 0, &ThreadMain, block,
                             start == ThreadStart::Suspended ? CREATE_SUSPENDED : 0, &id);
    if (thread == nullptr) {
        const DWORD error = block == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ::GetLastError();
        delete block;
        if (ownLeft != nullptr) {
            ::CloseHandle(ownLeft);
        }
        ::SetLastError(error);
        return nullptr;
    }
    if (threadId) {
        *threadId = id;
    }
    return thread;
}

uint32_t WaitForThreadToLeave(Handle thread, Handle leftLibrary, uint32_t timeoutMs) {
    if (leftLibrary == nullptr) {
        return ::WaitForSingleObject(thread, timeoutMs);
    }
    const HANDLE either[] = {thread, leftLibrary};
    const DWORD result = ::WaitForMultipleObjects(2, either, FALSE, timeoutMs);
    return result == WAIT_OBJECT_0 + 1 ? WAIT_OBJECT_0 : result;
}

uint32_t ResumeThread(Handle thread) {
    return ::ResumeThread(thread);
}

bool SetThreadPriority(Handle thread, ThreadPriority priority) {
    (void)priority; // Normal is the only priority the module asks for
    return ::SetThreadPriority(thread, THREAD_PRIORITY_NORMAL) != FALSE;
}

bool GetExitCodeThread(Handle thread, uint32_t& exitCode) {
    DWORD code = 0;
    if (!::GetExitCodeThread(thread, &code)) {
        return false;
    }
    exitCode = code;
    return true;
}

bool TerminateThread(Handle thread, uint32_t exitCode) {
    return ::TerminateThread(thread, exitCode) != FALSE;
}

void Sleep(uint32_t ms) {
    ::Sleep(ms);
}

} // namespace platform
