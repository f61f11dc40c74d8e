// Decoding of control requests and the port requests' answers.
#include "protocol.h"

#include "devices/busio_request.h"

#include <algorithm>

namespace pqbusio {

namespace {

// Also the largest value that fits the uint16_t the backend takes. Without this bound the
// narrowing cast would wrap, and a request for port 0x10061 would reach port 0x61.
constexpr uint32_t kMaxPort = 0xFFFF;
// The read answer: a 4-byte buffer whose first byte is the port's value.
constexpr uint32_t kReadAnswerLength = 4;

// Also carries the result of a write: with kErrorSuccess it is a successful answer that returns no
// bytes.
Answer Fail(uint32_t error) {
    return Answer{error, {}};
}

} // namespace

// The caller guarantees four readable bytes. Each byte is widened before its shift, because a
// uint8_t promotes to a signed int and a top byte of 0x80 or more would be shifted into the sign
// bit.
uint32_t ReadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void AppendLittleEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

Answer HandleRequest(PortBackend& backend, const RequestHeader& header,
                     std::span<const uint8_t> input) {
    if (header.code != IOCTL_BUSIO_READ_PORT && header.code != IOCTL_BUSIO_WRITE_PORT) {
        return Fail(kErrorInvalidFunction);
    }
    // Longer input is accepted and its extra bytes are ignored.
    if (input.size() < sizeof(BUSIO_PORT_REQUEST)) {
        return Fail(kErrorInsufficientBuffer);
    }
    BUSIO_PORT_REQUEST request{ReadLittleEndian32(input.data()),
                               ReadLittleEndian32(input.data() + 4),
                               ReadLittleEndian32(input.data() + 8)};
    if (request.dwSize != 1 || request.dwPort > kMaxPort) {
        return Fail(kErrorInvalidParameter);
    }
    auto port = static_cast<uint16_t>(request.dwPort);
    // Only the low byte of dwValue reaches the port: 0x1B6 writes 0xB6.
    if (header.code == IOCTL_BUSIO_WRITE_PORT) {
        return Fail(backend.WritePort(port, static_cast<uint8_t>(request.dwValue)));
    }
    // Checked before the port is touched, because a read can change the device's state: in the
    // speaker model it moves on to the other byte of the count.
    if (header.outputLength == 0) {
        return Fail(kErrorInsufficientBuffer);
    }
    uint8_t value = 0;
    if (uint32_t error = backend.ReadPort(port, value); error != kErrorSuccess) {
        return Fail(error);
    }
    Answer answer;
    // An output length of 1 gets one byte, 4 or more gets the value and three zeros. The length is
    // not zero here, so the first byte exists.
    answer.data.assign(std::min(header.outputLength, kReadAnswerLength), 0);
    answer.data[0] = value;
    return answer;
}

std::vector<uint8_t> EncodeAnswer(const Answer& answer) {
    std::vector<uint8_t> out;
    out.reserve(8 + answer.data.size());
    AppendLittleEndian32(out, answer.error);
    AppendLittleEndian32(out, static_cast<uint32_t>(answer.data.size()));
    out.insert(out.end(), answer.data.begin(), answer.data.end());
    return out;
}

// Bytes already handed out are dropped here and not in Next, so the input span of the last request
// stays valid until this call moves the buffer.
void RequestReader::Append(std::span<const uint8_t> bytes) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_consumed));
    m_consumed = 0;
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

RequestReader::Status RequestReader::Next(RequestHeader& header, std::span<const uint8_t>& input) {
    size_t available = m_buffer.size() - m_consumed;
    if (available < kRequestHeaderSize) {
        return Status::NeedMore;
    }
    const uint8_t* start = m_buffer.data() + m_consumed;
    header = RequestHeader{ReadLittleEndian32(start), ReadLittleEndian32(start + 4),
                           ReadLittleEndian32(start + 8)};
    // Checked before waiting for the input, so an oversized length is refused as soon as the
    // header is in. Nothing is consumed, so another call would report Malformed again.
    if (header.inputLength > kMaxTransferLength || header.outputLength > kMaxTransferLength) {
        return Status::Malformed;
    }
    // The header is not consumed either; the next call decodes it afresh once more bytes have
    // come.
    if (available < kRequestHeaderSize + header.inputLength) {
        return Status::NeedMore;
    }
    input = std::span<const uint8_t>(start + kRequestHeaderSize, header.inputLength);
    m_consumed += kRequestHeaderSize + header.inputLength;
    return Status::Complete;
}

bool AnswerRequests(RequestReader& reader, const RequestHandler& handle,
                    std::vector<uint8_t>& answers) {
    RequestHeader header;
    std::span<const uint8_t> input;
    for (;;) {
        const RequestReader::Status status = reader.Next(header, input);
        if (status == RequestReader::Status::NeedMore) {
            return true;
        }
        const Answer answer = status == RequestReader::Status::Complete
                                  ? handle(header, input)
                                  : Answer{kErrorInvalidParameter, {}};
        const std::vector<uint8_t> bytes = EncodeAnswer(answer);
        answers.insert(answers.end(), bytes.begin(), bytes.end());
        // The error is already among the answers. Going on would loop forever, since the reader
        // stays at the malformed header.
        if (status == RequestReader::Status::Malformed) {
            return false;
        }
    }
}

} // namespace pqbusio
