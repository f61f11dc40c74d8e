// The beep service on Windows. Some systems (Wine, machines without a speaker) return from Beep
// at once; the rest of the tone's time is waited here, so every system keeps the tone's length.
#include "platform/beep.h"

#include "win32.h"

namespace platform {

namespace {

constexpr uint32_t kLowestFrequency = 37;
constexpr uint32_t kHighestFrequency = 32767;

} // namespace

bool Beep(uint32_t frequency, uint32_t durationMs) {
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const ULONGLONG start = ::GetTickCount64();
    ::Beep(frequency, durationMs); // fails without a speaker: then the tone is silence
    const ULONGLONG elapsed = ::GetTickCount64() - start;
    if (elapsed < durationMs) {
        ::Sleep(static_cast<DWORD>(durationMs - elapsed));
    }
    return true;
}

} // namespace platform
