// CDeviceBusIoBase: the connection to the bus I/O device and its port requests.
#pragma once

#include "platform/handle.h"

#include <cstddef>
#include <cstdint>

/// Opens the bus I/O device \\.\Global\PqBusIo and sends it control requests. Every
/// failing operation keeps the system error in dwLastError and reports false; none raises.
class CDeviceBusIoBase {
public:
    /// Characters of szDevicePath, including the terminating zero.
    static constexpr size_t kDevicePathSize = 260;

    CDeviceBusIoBase();
    /// Closes the device if it is still open.
    ~CDeviceBusIoBase();
    CDeviceBusIoBase(const CDeviceBusIoBase&) = delete;
    CDeviceBusIoBase& operator=(const CDeviceBusIoBase&) = delete;

    /// Opens the device unless it is open already; returns whether it is connected.
    bool Connect();
    /// Closes the device; true if it was not open or closed cleanly.
    bool Disconnect();
    /// Sends one control request and waits for its answer. The request always carries
    /// 12 input bytes (a BUSIO_PORT_REQUEST): the first inputSize of them from `input`,
    /// the rest zero. Stores the number of bytes returned in *bytesReturned if given.
    bool IoControl(uint32_t code, uint32_t* bytesReturned, const void* input, uint32_t inputSize,
                   void* output, uint32_t outputSize);

    platform::Handle hDevice; ///< kInvalidHandleValue while not open
    uint32_t dwLastError = 0; ///< last system error of a device operation
    char16_t szDevicePath[kDevicePathSize] = {};
    int32_t bConnected = 0; ///< non-zero while the device is open
};
