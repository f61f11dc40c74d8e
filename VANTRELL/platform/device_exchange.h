// One control request in the device server protocol of platform/device.h, over any byte
// stream: the request header and input out, the answer header and the returned bytes in.
#pragma once

#include "platform/last_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::detail {

/// A request's header: control code, input length and output length.
inline constexpr size_t kDeviceRequestHeaderSize = 12;
/// An answer's header: the device's error code and the count of bytes returned.
inline constexpr size_t kDeviceAnswerHeaderSize = 8;

inline void PutLittleEndian32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint32_t GetLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

/// Sends the request through `send(bytes, size)` and reads its answer through
/// `receive(bytes, size)`, which takes exactly `size` bytes and discards them when `bytes` is
/// null; both return false with the last error set when the stream fails. Keeps up to
/// `outputSize` returned bytes in `output` and their number in `returned`. False with the
/// device's error code, or 234 (more data) when the device returned more than `outputSize`
/// bytes. Throws std::bad_alloc when the request cannot be held.
template <class Send, class Receive>
bool ExchangeDeviceRequest(Send&& send, Receive&& receive, uint32_t code, const void* input,
                           uint32_t inputSize, void* output, uint32_t outputSize,
                           uint32_t& returned) {
    std::vector<uint8_t> request(kDeviceRequestHeaderSize + inputSize);
    PutLittleEndian32(request.data(), code);
    PutLittleEndian32(request.data() + 4, inputSize);
    PutLittleEndian32(request.data() + 8, outputSize);
    if (inputSize > 0) {
        std::memcpy(request.data() + kDeviceRequestHeaderSize, input, inputSize);
    }
    uint8_t answer[kDeviceAnswerHeaderSize];
    if (!send(request.data(), request.size()) || !receive(answer, sizeof answer)) {
        return false;
    }
    const uint32_t error = GetLittleEndian32(answer);
    const uint32_t count = GetLittleEndian32(answer + 4);
    const uint32_t kept = std::min(count, output ? outputSize : 0);
    if (!receive(static_cast<uint8_t*>(output), kept) || !receive(nullptr, count - kept)) {
        return false;
    }
    returned = kept;
    if (error != kErrorSuccess) {
        SetLastError(error);
        return false;
    }
    if (kept < count) {
        SetLastError(kErrorMoreData);
        return false;
    }
    return true;
}

} // namespace platform::detail
