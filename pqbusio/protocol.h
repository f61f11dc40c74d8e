// The device server's side of the control-request protocol: framing, decoding and
// the answers to the two port requests.
//
// A request is three little-endian 32-bit words (control code, input length,
// output length) followed by the input bytes; the answer is a 32-bit Windows
// error code (0 for success), a 32-bit count of bytes returned, and those bytes.
#pragma once

#include "port_backend.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pqbusio {

inline constexpr size_t kRequestHeaderSize = 12;
/// Longest input or output a request may announce; longer ones are malformed.
inline constexpr uint32_t kMaxTransferLength = 4096;

struct RequestHeader {
    uint32_t code = 0;
    uint32_t inputLength = 0;
    uint32_t outputLength = 0;
};

struct Answer {
    uint32_t error = kErrorSuccess;
    std::vector<uint8_t> data;
};

uint32_t ReadLittleEndian32(const uint8_t* bytes);
void AppendLittleEndian32(std::vector<uint8_t>& out, uint32_t value);

/// Performs one control request on the backend.
Answer HandleRequest(PortBackend& backend, const RequestHeader& header,
                     std::span<const uint8_t> input);

/// The answer's bytes as they go back to the client.
std::vector<uint8_t> EncodeAnswer(const Answer& answer);

/// Splits a connection's byte stream into requests.
class RequestReader {
public:
    enum class Status { NeedMore, Complete, Malformed };

    void Append(std::span<const uint8_t> bytes);
    /// Complete: `header` and `input` describe the next request, valid until the next
    /// call. Malformed: the stream cannot be trusted any more; answer and close.
    Status Next(RequestHeader& header, std::span<const uint8_t>& input);

private:
    std::vector<uint8_t> m_buffer;
    size_t m_consumed = 0;
};

/// How a server performs one complete request (HandleRequest on its backend, under whatever
/// lock the server needs).
using RequestHandler =
    std::function<Answer(const RequestHeader& header, std::span<const uint8_t> input)>;

/// Answers, in turn, every request complete in `reader`: a well-formed one with `handle`, a
/// malformed one with an invalid-parameter error. The answers are appended to `answers`, for
/// the server to send all at once. True when the connection waits for more; false when it is to
/// be closed after these answers: the last request was malformed.
bool AnswerRequests(RequestReader& reader, const RequestHandler& handle,
                    std::vector<uint8_t>& answers);

} // namespace pqbusio
