// The tone sequence player.
#include "devices/beep_sequence.h"

#include "devices/device_beeper.h"

namespace {

constexpr size_t kToneWithoutPause = 8;
constexpr size_t kToneSize = 12;

uint32_t LittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// True if the player must stop: no stop event any more, or a wait on it that ended for
// another reason than its time-out (signalled, or the handle closed meanwhile).
bool StopRequested(const std::atomic<platform::Handle>& stopEvent, uint32_t timeoutMs) {
    platform::Handle event = stopEvent.load(std::memory_order_acquire);
    return event == nullptr ||
           platform::WaitForSingleObject(event, timeoutMs) != platform::kWaitTimeout;
}

} // namespace

bool PlayBeepSequence(const uint8_t* data, size_t size, int32_t repeatCount, uint32_t pauseMs,
                      const std::atomic<platform::Handle>& stopEvent) {
    if (!data) {
        return false;
    }
    bool result = false;
    for (;;) {
        // Only positive counts run out; every negative one plays until stopped.
        if (repeatCount > 0) {
            --repeatCount;
        }
        if (size >= kToneWithoutPause) {
            result = true;
            for (size_t at = 0; at + kToneWithoutPause <= size; at += kToneSize) {
                if (StopRequested(stopEvent, 0)) {
                    return result;
                }
                CDeviceBeeper::BeepTone(LittleEndian32(data + at), LittleEndian32(data + at + 4));
                if (StopRequested(stopEvent, 0)) {
                    return result;
                }
                if (at + kToneSize <= size &&
                    StopRequested(stopEvent, LittleEndian32(data + at + 8))) {
                    return result;
                }
            }
        }
        if (repeatCount == 0) {
            return result;
        }
        if (pauseMs != 0 && StopRequested(stopEvent, pauseMs)) {
            return result;
        }
        if (StopRequested(stopEvent, 0)) {
            return result;
        }
    }
}
