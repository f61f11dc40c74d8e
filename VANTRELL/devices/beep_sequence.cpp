// The tone sequence player.
#include "devices/beep_sequence.h"

#include "devices/device_beeper.h"
#include "devices/stop_signal.h"

namespace {

constexpr size_t kToneWithoutPause = 8;
constexpr size_t kToneSize = 12;

uint32_t LittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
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
                if (WaitForStop(stopEvent, 0)) {
                    return result;
                }
                if (CDeviceBeeper::BeepTone(LittleEndian32(data + at),
                                            LittleEndian32(data + at + 4), stopEvent) ||
                    WaitForStop(stopEvent, 0)) {
                    return result;
                }
                if (at + kToneSize <= size &&
                    WaitForStop(stopEvent, LittleEndian32(data + at + 8))) {
                    return result;
                }
            }
        }
        if (repeatCount == 0) {
            return result;
        }
        if (pauseMs != 0 && WaitForStop(stopEvent, pauseMs)) {
            return result;
        }
        if (WaitForStop(stopEvent, 0)) {
            return result;
        }
    }
}
