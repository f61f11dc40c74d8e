// Crashes on Windows: an unhandled-exception filter that reports the fault and ends the process.
#include "platform/crash_exit.h"

#include "win32.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

std::atomic<int> g_exitCode{1};

LONG WINAPI ExitOnUnhandledException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
    std::fprintf(stderr, "\nfatal: unhandled exception 0x%08lX at %p\n",
                 record != nullptr ? record->ExceptionCode : 0ul,
                 record != nullptr ? record->ExceptionAddress : nullptr);
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(g_exitCode.load()));
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void ExitOnCrash(int exitCode) {
    g_exitCode.store(exitCode);
    // No error boxes: nobody is there to close them.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(&ExitOnUnhandledException);
}

} // namespace platform
