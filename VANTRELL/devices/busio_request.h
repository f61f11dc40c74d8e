// The request layout, control codes and port numbers of the bus I/O device.
//
// The module programs the PC speaker through the bus I/O device, which reads
// and writes single bytes of I/O ports on its behalf. This header is the whole
// contract between the two sides; the device server includes it as well.
#pragma once

#include <cstdint>

/// Input of every port request: 12 bytes, little-endian.
struct BUSIO_PORT_REQUEST {
    uint32_t dwPort;  ///< I/O port number.
    uint32_t dwSize;  ///< Access size in bytes; always 1.
    uint32_t dwValue; ///< Value to write (low byte used); ignored by a read.
};
static_assert(sizeof(BUSIO_PORT_REQUEST) == 12);

/// Device type of the bus I/O device in its control codes.
inline constexpr uint32_t BUSIO_DEVICE_TYPE = 0x9CCE;

/// A control code in the standard layout: device type, any access, buffered method.
constexpr uint32_t BusIoControlCode(uint32_t function) {
    return (BUSIO_DEVICE_TYPE << 16) | (function << 2);
}

/// Reads one byte from a port; output: a 4-byte buffer whose first byte is the port's value.
inline constexpr uint32_t IOCTL_BUSIO_READ_PORT = BusIoControlCode(0x804);
/// Writes the low byte of `dwValue` to a port; no output.
inline constexpr uint32_t IOCTL_BUSIO_WRITE_PORT = BusIoControlCode(0x805);
static_assert(IOCTL_BUSIO_READ_PORT == 0x9CCE2010);
static_assert(IOCTL_BUSIO_WRITE_PORT == 0x9CCE2014);

/// Mode register of the interval timer.
inline constexpr uint32_t TIMER1_CONTROL_PORT = 0x43;
/// Count register of the timer's channel 2, which drives the speaker.
inline constexpr uint32_t TIMER1_DATA_PORT2 = 0x42;
/// Speaker control: bit 0 gates timer channel 2, bit 1 connects it to the speaker.
inline constexpr uint32_t SPEAKER_CONTROL_PORT = 0x61;
