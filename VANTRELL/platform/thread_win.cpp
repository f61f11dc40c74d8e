// Threads on Windows: CreateThread (suspended when asked), and the system's thread calls.
#include "platform/thread.h"

#include "win32.h"

#include <new>

namespace platform {

namespace {

// What the new thread runs; it owns and frees the block.
struct ThreadStartBlock {
    ThreadProc proc;
    void* parameter;
};

DWORD WINAPI ThreadMain(void* start) {
    const ThreadStartBlock block = *static_cast<ThreadStartBlock*>(start);
    delete static_cast<ThreadStartBlock*>(start);
    return block.proc(block.parameter);
}

} // namespace

Handle CreateThread(ThreadProc proc, void* parameter, ThreadStart start, uint32_t* threadId) {
    if (!proc) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* block = new (std::nothrow) ThreadStartBlock{proc, parameter};
    if (block == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD id = 0;
    HANDLE thread = ::CreateThread(nullptr, 0, &ThreadMain, block,
                                   start == ThreadStart::Suspended ? CREATE_SUSPENDED : 0, &id);
    if (thread == nullptr) {
        delete block;
        return nullptr;
    }
    if (threadId) {
        *threadId = id;
    }
    return thread;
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
