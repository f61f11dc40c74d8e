// CDeviceBeeper: the PC speaker, switched on at a frequency through the bus I/O device.
#pragma once

#include "devices/device_bus_io_base.h"
#include "platform/handle.h"

#include <atomic>
#include <cstdint>

/// Programs timer channel 2 and the speaker port through the bus I/O device. An object
/// lives for one tone: constructed, connected, switched on and off, disconnected.
class CDeviceBeeper : public CDeviceBusIoBase {
public:
    /// The timer clock the counts are computed from, in Hz.
    static constexpr uint32_t kTimerClockHz = 1193167;

    CDeviceBeeper() = default;
    /// Disconnects if still connected.
    ~CDeviceBeeper();

    /// Programs the timer for `frequencyHz` and connects it to the speaker. False if the
    /// count is out of the timer's range (frequencies below 19 Hz, above the timer clock,
    /// and 0) or the speaker port could not be read or written; failures are traced.
    bool SwitchOn(uint32_t frequencyHz);
    /// Disconnects the timer from the speaker; true if the speaker port was written.
    bool SwitchOff();

    /// Plays one tone and returns when it is over: its duration is a wait on the stop event
    /// (WaitForStop), and the speaker is switched off when the wait ends, whichever way. True
    /// if the tone was cut short by a stop. Chooses the route for every tone: the system's beep
    /// service before OS version 6, the bus I/O device from version 6 on (no device: no tone
    /// and no delay). A frequency of 0 is a rest: a silent wait for the duration, on either
    /// route, without touching the speaker.
    static bool BeepTone(uint32_t frequencyHz, uint32_t durationMs,
                         const std::atomic<platform::Handle>& stopEvent);
    /// Plays one tone its whole length, with nothing to stop it (for tools and tests).
    static void BeepTone(uint32_t frequencyHz, uint32_t durationMs);

private:
    bool ReadPort(uint32_t port, uint8_t& value);
    bool WritePort(uint32_t port, uint8_t value);
    /// Traces a failed port access at level 1 with dwLastError.
    void TraceFailure(const char16_t* what) const;
};
