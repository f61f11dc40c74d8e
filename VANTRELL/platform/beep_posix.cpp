// The beep service on Linux: the PC speaker's input device where there is one, else silence.
#include "platform/beep.h"

#include "platform/handle.h"
#include "platform/last_error.h"

#include <fcntl.h>
#include <filesystem>
#include <linux/input.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint32_t kLowestFrequency = 37;
constexpr uint32_t kHighestFrequency = 32767;

// The pcspkr driver's event device (e.g. /dev/input/by-path/platform-pcspkr-event-spkr),
// silenced and closed however the tone is left, also by a terminated thread.
class Speaker {
public:
    Speaker() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(kInputByPath, error)) {
            if (entry.path().filename().string().ends_with("-pcspkr-event-spkr")) {
                m_fd = open(entry.path().c_str(), O_WRONLY | O_CLOEXEC);
                break;
            }
        }
    }
    ~Speaker() {
        if (m_sounding) {
            Send(0);
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    void Sound(uint32_t frequency) { m_sounding = m_fd >= 0 && Send(frequency); }

private:
    static constexpr const char* kInputByPath = "/dev/input/by-path";

    bool Send(uint32_t frequency) {
        input_event event{};
        event.type = EV_SND;
        event.code = SND_TONE;
        event.value = static_cast<int>(frequency);
        return write(m_fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }

    int m_fd = -1;
    bool m_sounding = false;
};

} // namespace

ToneEnd Beep(uint32_t frequency, uint32_t durationMs, Handle stop) {
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) {
        SetLastError(kErrorInvalidParameter);
        return ToneEnd::Refused;
    }
    Speaker speaker;
    speaker.Sound(frequency);
    return WaitForSingleObject(stop, durationMs) == kWaitTimeout ? ToneEnd::Played
                                                                 : ToneEnd::Stopped;
}

} // namespace platform
