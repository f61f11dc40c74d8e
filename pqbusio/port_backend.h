// Where the device server's port reads and writes go: the emulator, the real
// ports, or a backend that refuses everything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pqbusio {

/// Windows error codes that the device answers with.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;

/// Single-byte port access. Each operation returns a Windows error code, 0 on success.
class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual uint32_t ReadPort(uint16_t port, uint8_t& value) = 0;
    virtual uint32_t WritePort(uint16_t port, uint8_t value) = 0;
    /// Called once when the server stops, so that a sounding tone can be closed.
    virtual void Finish() {}
};

/// Fails every access with one error code.
class RejectBackend final : public PortBackend {
public:
    explicit RejectBackend(uint32_t error = kErrorGenFailure) : m_error(error) {}
    uint32_t ReadPort(uint16_t, uint8_t&) override { return m_error; }
    uint32_t WritePort(uint16_t, uint8_t) override { return m_error; }

private:
    uint32_t m_error;
};

/// Opens the real speaker ports through /dev/port (root, x86 hardware). Only the
/// timer's channel 2 and the speaker's gate and data bits can be changed through it:
/// other ports, control words for other timer channels and the other bits of port
/// 0x61 are refused or kept, so that a client cannot disturb the rest of the machine.
/// Returns null with `error` set when the ports cannot be opened. `portFile` is a file laid
/// out like /dev/port, one byte per port at its number's offset (tests pass a plain file).
std::unique_ptr<PortBackend> OpenHardwarePorts(std::string& error,
                                               const std::string& portFile = "/dev/port");

} // namespace pqbusio
