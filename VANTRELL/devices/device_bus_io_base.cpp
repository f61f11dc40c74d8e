// The bus I/O device connection: open, close and control requests.
#include "devices/device_bus_io_base.h"

#include "debug/trace.h"
#include "devices/busio_request.h"
#include "platform/device.h"
#include "platform/format.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cstring>

// Keeps one connection to the bus I/O device and passes control requests through it. Connect must
// succeed before IoControl can reach the device; until then requests fail here, without a system
// call. hDevice decides whether the device is open, and bConnected follows it. A successful
// Connect or IoControl does not clear dwLastError, so it is meaningful only after a failure.
CDeviceBusIoBase::CDeviceBusIoBase() : hDevice(platform::kInvalidHandleValue) {}

CDeviceBusIoBase::~CDeviceBusIoBase() {
    Disconnect();
}

bool CDeviceBusIoBase::Connect() {
    VANTRELL_TRACE(4, u"\nCDeviceBusIoBase    : connect to BUSIO device...");
    if (!bConnected) {
        platform::Format(szDevicePath, kDevicePathSize, u"\\\\.\\Global\\%s", u"PqBusIo");
        if (hDevice == platform::kInvalidHandleValue) {
            hDevice = platform::OpenDevice(szDevicePath);
            if (hDevice == platform::kInvalidHandleValue) {
                dwLastError = platform::GetLastError();
            }
        }
        bConnected = hDevice != platform::kInvalidHandleValue;
    }
    VANTRELL_TRACE(4, u"\nCDeviceBusIoBase    : %sconnected", bConnected ? u"" : u"not");
    return bConnected != 0;
}

bool CDeviceBusIoBase::Disconnect() {
    // Returns before touching dwLastError, so the reason for a failed open survives a later
    // Disconnect.
    if (hDevice == platform::kInvalidHandleValue) {
        return true;
    }
    bool closed = platform::CloseHandle(hDevice);
    // The handle is dropped even if the close failed, so it is never closed twice.
    hDevice = platform::kInvalidHandleValue;
    bConnected = 0;
    dwLastError = closed ? platform::kErrorSuccess : platform::GetLastError();
    return closed;
}

bool CDeviceBusIoBase::IoControl(uint32_t code, uint32_t* bytesReturned, const void* input,
                                 uint32_t inputSize, void* output, uint32_t outputSize) {
    if (hDevice == platform::kInvalidHandleValue) {
        // An earlier error, such as the one from a failed open, says more than an invalid handle
        // and is kept.
        if (dwLastError == platform::kErrorSuccess) {
            dwLastError = platform::kErrorInvalidHandle;
        }
        if (bytesReturned) {
            *bytesReturned = 0;
        }
        return false;
    }
    // The device always reads a whole port request; never read past a shorter input.
    uint8_t request[sizeof(BUSIO_PORT_REQUEST)] = {};
    if (input) {
        // Longer input is cut: of 16 bytes only the first 12 are sent.
        std::memcpy(request, input, std::min<size_t>(inputSize, sizeof request));
    }
    uint32_t returned = 0;
    bool ok = platform::DeviceIoControl(hDevice, code, request, sizeof request, output, outputSize,
                                        &returned);
    if (!ok) {
        dwLastError = platform::GetLastError();
    }
    if (bytesReturned) {
        *bytesReturned = returned;
    }
    return ok;
}
