// The program on Windows: the system's kind, and an unhandled-exception filter that reports a
// crash and ends the process.
#include "platform/tooling/program.h"

#include "platform/win32.h"

#include <atomic>
#include <cstdio>

namespace platform {

SystemKind CurrentSystemKind() {
    return SystemKind::Windows;
}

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
