// The beep service on Windows. The system's Beep cannot be interrupted, so a tone is sounded in
// short slices with the stop event tested between them. Some systems (Wine, machines without a
// speaker) return from Beep at once; the rest of each slice is waited on the stop event, so
// every system keeps the tone's length.
#include "platform/beep.h"

#include "win32.h"

#include <algorithm>

namespace platform {

namespace {

constexpr uint32_t kLowestFrequency = 37;
constexpr uint32_t kHighestFrequency = 32767;
// The longest a stop waits on a system whose Beep sounds the whole slice.
constexpr uint32_t kSliceMs = 20;

} // namespace

ToneEnd Beep(uint32_t frequency, uint32_t durationMs, Handle stop) {
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return ToneEnd::Refused;
    }
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        const ULONGLONG elapsed = ::GetTickCount64() - start;
        if (elapsed >= durationMs) {
            return ToneEnd::Played;
        }
        const auto slice = static_cast<DWORD>(std::min<ULONGLONG>(durationMs - elapsed, kSliceMs));
        const ULONGLONG sliceStart = ::GetTickCount64();
        ::Beep(frequency, slice); // fails without a speaker: then the tone is silence
        const ULONGLONG sounded = ::GetTickCount64() - sliceStart;
        const DWORD rest = sounded < slice ? static_cast<DWORD>(slice - sounded) : 0;
        if (::WaitForSingleObject(stop, rest) != WAIT_TIMEOUT) {
            return ToneEnd::Stopped;
        }
    }
}

} // namespace platform
