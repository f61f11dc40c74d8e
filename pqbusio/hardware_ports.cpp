// The real speaker ports through /dev/port, limited to what sounding a tone needs.
#include "port_backend.h"

#include "devices/busio_request.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pqbusio {

namespace {

// Sounds the PC speaker by reading and writing single bytes of the port file, each at the offset
// of its port number. An access first passes SpeakerPort, which admits three ports, and a write is
// then narrowed further: by timer channel for the control port, by bit for the speaker port.
// Failures are turned from errno into the Windows codes that the device answers with.
constexpr uint8_t kSelectMask = 0xC0;
constexpr uint8_t kSelectChannel2 = 0x80;
constexpr uint8_t kSpeakerGateAndData = 0x03;

uint32_t ErrorFromErrno(int error) {
    return error == EACCES || error == EPERM ? kErrorAccessDenied : kErrorGenFailure;
}

class HardwarePorts final : public PortBackend {
public:
    explicit HardwarePorts(int fd) : m_fd(fd) {}
    ~HardwarePorts() override { close(m_fd); }
    HardwarePorts(const HardwarePorts&) = delete;
    HardwarePorts& operator=(const HardwarePorts&) = delete;

    uint32_t ReadPort(uint16_t port, uint8_t& value) override {
        if (!SpeakerPort(port)) {
            return kErrorAccessDenied;
        }
        return Read(port, value);
    }

    uint32_t WritePort(uint16_t port, uint8_t value) override {
        if (!SpeakerPort(port)) {
            return kErrorAccessDenied;
        }
        // The top two bits of a control word select the channel: 0xB6 & 0xC0 is 0x80 and passes,
        // 0x36 & 0xC0 is 0 and is refused.
        if (port == TIMER1_CONTROL_PORT && (value & kSelectMask) != kSelectChannel2) {
            return kErrorAccessDenied; // channel 0 keeps the system's time
        }
        if (port == SPEAKER_CONTROL_PORT) {
            uint8_t current = 0;
            if (uint32_t error = Read(port, current); error != kErrorSuccess) {
                return error;
            }
            // The low two bits come from the caller, the upper six from the port as just read:
            // with 0x30 there, writing 0xFF stores 0x33.
            value = (current & ~kSpeakerGateAndData) | (value & kSpeakerGateAndData);
        }
        return pwrite(m_fd, &value, 1, port) == 1 ? kErrorSuccess : ErrorFromErrno(errno);
    }

private:
    static bool SpeakerPort(uint16_t port) {
        return port == TIMER1_CONTROL_PORT || port == TIMER1_DATA_PORT2 ||
               port == SPEAKER_CONTROL_PORT;
    }

    uint32_t Read(uint16_t port, uint8_t& value) {
        return pread(m_fd, &value, 1, port) == 1 ? kErrorSuccess : ErrorFromErrno(errno);
    }

    // Owned: the destructor closes it, so a copy would close it twice.
    int m_fd;
};

} // namespace

std::unique_ptr<PortBackend> OpenHardwarePorts(std::string& error, const std::string& portFile) {
    int fd = open(portFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + portFile + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<HardwarePorts>(fd);
}

} // namespace pqbusio
