// Tick count and local time on Windows: GetTickCount64 and GetLocalTime.
#include "platform/clock.h"
#include "platform/system_calls.h"

#include "win32.h"

namespace platform {

uint64_t SystemTickCount64() {
    return ::GetTickCount64();
}

LocalTime SystemLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return LocalTime{now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                     now.wMinute, now.wSecond, now.wMilliseconds};
}

} // namespace platform
