// The speaker beeper: timer and speaker port programming, and one tone by either route.
#include "devices/device_beeper.h"

#include "debug/trace.h"
#include "devices/busio_request.h"
#include "devices/stop_signal.h"
#include "platform/beep.h"
#include "platform/event.h"
#include "platform/os_version.h"

namespace {

// Channel 2, low byte then high byte, square-wave mode, binary counting.
constexpr uint8_t kTimerChannel2SquareWave = 0xB6;
// Setting these bits starts the sound and clearing them ends it: 0x30 becomes 0x33, then 0x30
// again.
constexpr uint8_t kSpeakerGateAndData = 0x03;
// The count is sent as two bytes, so this is the largest that fits. 19 Hz gives 62798 and passes;
// 18 Hz gives 66287 and is refused.
constexpr uint32_t kMaxTimerCount = 65535;
// From this major version on the speaker is programmed through the bus I/O device.
constexpr uint32_t kBusIoMajorVersion = 6;

} // namespace

CDeviceBeeper::~CDeviceBeeper() {
    if (bConnected) {
        Disconnect();
    }
}

bool CDeviceBeeper::ReadPort(uint32_t port, uint8_t& value) {
    BUSIO_PORT_REQUEST request{port, 1, 0};
    uint8_t answer[4] = {};
    bool ok =
        IoControl(IOCTL_BUSIO_READ_PORT, nullptr, &request, sizeof request, answer, sizeof answer);
    // The buffer starts at zero, so `value` is 0 if a failed request wrote nothing; callers must
    // go by the result, not by the value.
    value = answer[0];
    return ok;
}

bool CDeviceBeeper::WritePort(uint32_t port, uint8_t value) {
    BUSIO_PORT_REQUEST request{port, 1, value};
    return IoControl(IOCTL_BUSIO_WRITE_PORT, nullptr, &request, sizeof request, nullptr, 0);
}

// Call it straight after the failed access, since the next failing request overwrites dwLastError.
void CDeviceBeeper::TraceFailure(const char16_t* what) const {
    VANTRELL_TRACE(1, u"\nCDeviceBeeper       : ERROR 0x%X! FAILED to %s", dwLastError, what);
}

bool CDeviceBeeper::SwitchOn(uint32_t frequencyHz) {
    // Frequency 0 has no count; above the timer clock the count would be 0, which the
    // timer takes as 65536 and so the lowest tone instead of the highest.
    uint32_t count = frequencyHz == 0 ? 0 : kTimerClockHz / frequencyHz;
    bool result = false;
    if (count == 0 || count > kMaxTimerCount) {
        VANTRELL_TRACE(1, u"\nCDeviceBeeper       : ERROR! Invalid beeper count %d!", count);
    } else {
        // The mode byte comes first: it makes the timer take the next two writes to the data port
        // as the low and the high byte of the count. For 2300 Hz the count is 518 (0x0206), sent
        // as 0x06, then 0x02. A failed timer write is traced but leaves the result alone, which
        // rests on the speaker port.
        if (!WritePort(TIMER1_CONTROL_PORT, kTimerChannel2SquareWave)) {
            TraceFailure(u"write TIMER1_CONTROL_PORT!");
        }
        if (!WritePort(TIMER1_DATA_PORT2, static_cast<uint8_t>(count & 0xFF))) {
            TraceFailure(u"write TIMER1_DATA_PORT2 (Low byte)!");
        }
        if (!WritePort(TIMER1_DATA_PORT2, static_cast<uint8_t>(count >> 8))) {
            TraceFailure(u"write TIMER1_DATA_PORT2 (High byte)!");
        }
        uint8_t speaker = 0;
        // The port's other bits have other uses, so they are read first and written back
        // unchanged. Opening the gate after the timer writes lets the tone start with its count
        // already loaded.
        if (!ReadPort(SPEAKER_CONTROL_PORT, speaker)) {
            TraceFailure(u"read SPEAKER_CONTROL_PORT!");
        } else {
            result = WritePort(SPEAKER_CONTROL_PORT,
                               static_cast<uint8_t>(speaker | kSpeakerGateAndData));
            if (!result) {
                TraceFailure(u"write SPEAKER_CONTROL_PORT");
            }
        }
    }
    VANTRELL_TRACE(4, u"\nCDeviceBeeper       : Switch beeper on (%i Hz): %s", frequencyHz,
                   result ? u"OK" : u"ERROR");
    return result;
}

bool CDeviceBeeper::SwitchOff() {
    bool written = false;
    uint8_t speaker = 0;
    // Without the current byte the other bits could not be kept, so a failed read leaves the port
    // unwritten.
    if (ReadPort(SPEAKER_CONTROL_PORT, speaker)) {
        written =
            WritePort(SPEAKER_CONTROL_PORT, static_cast<uint8_t>(speaker & ~kSpeakerGateAndData));
        if (!written) {
            TraceFailure(u"write SPEAKER_CONTROL_PORT");
        }
    } else {
        TraceFailure(u"read SPEAKER_CONTROL_PORT!");
    }
    VANTRELL_TRACE(4, u"\nCDeviceBeeper       : Switch beeper off: %s", written ? u"OK" : u"ERROR");
    return written;
}

bool CDeviceBeeper::BeepTone(uint32_t frequencyHz, uint32_t durationMs,
                             const std::atomic<platform::Handle>& stopEvent) {
    VANTRELL_TRACE(3, u"\nCDeviceBeeper       : Beep %d Hz %d msec", frequencyHz, durationMs);
    if (frequencyHz == 0) {
        return WaitForStop(stopEvent, durationMs);
    }
    platform::OsVersion version;
    platform::GetOsVersion(version);
    if (version.major < kBusIoMajorVersion) {
        VANTRELL_TRACE(4, u"\nCDeviceBeeper       : Beep using OS API");
        platform::Handle stop = stopEvent.load(std::memory_order_acquire);
        return stop == nullptr ||
               platform::Beep(frequencyHz, durationMs, stop) == platform::ToneEnd::Stopped;
    }
    VANTRELL_TRACE(4, u"\nCDeviceBeeper       : Beep using PQSPK");
    CDeviceBeeper beeper;
    bool stopped = false;
    if (beeper.Connect()) {
        beeper.SwitchOn(frequencyHz);
        stopped = WaitForStop(stopEvent, durationMs);
        beeper.SwitchOff();
        beeper.Disconnect();
    }
    return stopped;
}

void CDeviceBeeper::BeepTone(uint32_t frequencyHz, uint32_t durationMs) {
    std::atomic<platform::Handle> neverSignalled{
        platform::CreateEvent(platform::EventReset::Manual, false)};
    BeepTone(frequencyHz, durationMs, neverSignalled);
    if (platform::Handle event = neverSignalled.load()) {
        platform::CloseHandle(event);
    }
}
