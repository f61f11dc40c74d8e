// The PC speaker through its input event device.
#include "tone_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

namespace pqbusio {

namespace {

class EvdevSpeaker final : public ToneOutput {
public:
    EvdevSpeaker(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~EvdevSpeaker() override {
        Send(0);
        close(m_fd);
    }
    EvdevSpeaker(const EvdevSpeaker&) = delete;
    EvdevSpeaker& operator=(const EvdevSpeaker&) = delete;

    // The device sounds each change as it arrives.
    void Sound(double frequencyHz, double) override {
        // A tone rounded down to 0 Hz would stop the speaker instead.
        Send(std::max(1, static_cast<int>(std::lround(frequencyHz))));
    }
    void Silence(double) override { Send(0); }

private:
    void Send(int frequencyHz) {
        input_event event{};
        event.type = EV_SND;
        event.code = SND_TONE;
        event.value = frequencyHz;
        ssize_t written;
        do {
            written = write(m_fd, &event, sizeof event);
        } while (written < 0 && errno == EINTR);
        if (written == static_cast<ssize_t>(sizeof event)) {
            m_failing = false;
        } else if (!m_failing) {
            // Said once per run of failures: the port requests are still answered.
            m_failing = true;
            std::fprintf(stderr, "pqbusio: cannot sound %s: %s\n", m_path.c_str(),
                         written < 0 ? std::strerror(errno) : "short write");
        }
    }

    int m_fd;
    std::string m_path;
    bool m_failing = false;
};

} // namespace

std::unique_ptr<ToneOutput> OpenEvdevSpeaker(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<EvdevSpeaker>(fd, path);
}

} // namespace pqbusio
