// The device server's request decoding and its answers to the port requests.
#include "devices/busio_request.h"
#include "protocol.h"
#include "speaker_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pqbusio;

// Builds requests and answers in their wire form, four bytes per word with the low byte first:
// 0x61 becomes 61 00 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        AppendLittleEndian32(bytes, word);
    }
    return bytes;
}

TEST(Protocol, PortRequestsAndTheirFailures) {
    struct Row {
        const char* name;
        uint32_t code;
        std::vector<uint8_t> input;
        uint32_t outputLength;
        uint32_t error;
        std::vector<uint8_t> data;
    };
    // The input words are port, access size and value. Reads expect 0x30 because each row's
    // speaker starts with that in its port, and every refused request must come back without data.
    const Row rows[] = {
        {"read gives the byte first in a 4-byte buffer",
         IOCTL_BUSIO_READ_PORT,
         Words({0x61, 1, 0}),
         4,
         kErrorSuccess,
         {0x30, 0, 0, 0}},
        {"read into a shorter buffer",
         IOCTL_BUSIO_READ_PORT,
         Words({0x61, 1, 0}),
         1,
         kErrorSuccess,
         {0x30}},
        {"read without an output buffer",
         IOCTL_BUSIO_READ_PORT,
         Words({0x61, 1, 0}),
         0,
         kErrorInsufficientBuffer,
         {}},
        {"write returns nothing",
         IOCTL_BUSIO_WRITE_PORT,
         Words({0x61, 1, 0x33}),
         0,
         kErrorSuccess,
         {}},
        {"unknown control code", 0x9CCE2018, Words({0x61, 1, 0}), 4, kErrorInvalidFunction, {}},
        {"input shorter than a port request",
         IOCTL_BUSIO_WRITE_PORT,
         Words({0x61, 1}),
         0,
         kErrorInsufficientBuffer,
         {}},
        {"access size other than one byte",
         IOCTL_BUSIO_WRITE_PORT,
         Words({0x61, 2, 0}),
         0,
         kErrorInvalidParameter,
         {}},
        {"port number beyond the I/O space",
         IOCTL_BUSIO_READ_PORT,
         Words({0x10000, 1, 0}),
         4,
         kErrorInvalidParameter,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new model for each row, so the 0x33 written by one row cannot change what another
        // reads.
        SpeakerModel speaker(SteadyClockMs, 0x30);
        // The header states the true length of the input, so the short row is refused for its 8
        // bytes where a port request needs 12, not for a header that disagrees with its data.
        Answer answer = HandleRequest(
            speaker, {row.code, static_cast<uint32_t>(row.input.size()), row.outputLength},
            row.input);
        EXPECT_EQ(answer.error, row.error);
        EXPECT_EQ(answer.data, row.data);
    }
}

TEST(Protocol, RejectBackendFailsValidRequestsWithItsCode) {
    RejectBackend reject(kErrorInvalidFunction);
    auto input = Words({0x61, 1, 0});
    // Well-formed requests of three words, 12 bytes, so the error comes from the backend and not
    // from the checks made before it is called.
    EXPECT_EQ(HandleRequest(reject, {IOCTL_BUSIO_READ_PORT, 12, 4}, input).error,
              kErrorInvalidFunction);
    EXPECT_EQ(HandleRequest(reject, {IOCTL_BUSIO_WRITE_PORT, 12, 0}, input).error,
              kErrorInvalidFunction);
}

TEST(Protocol, AnswerLayoutIsErrorCountAndBytes) {
    // The four data bytes 7, 0, 0, 0 equal the word 7 in little-endian form, so the whole answer
    // can be written as three words: error, byte count, data.
    EXPECT_EQ(EncodeAnswer({kErrorSuccess, {7, 0, 0, 0}}), Words({0, 4, 7}));
    // kErrorGenFailure is 31. Without data the answer is just the two leading words.
    EXPECT_EQ(EncodeAnswer({kErrorGenFailure, {}}), Words({31, 0}));
}

TEST(Protocol, ReaderSplitsAStreamIntoRequestsWhateverTheChunks) {
    // Each request is a 12-byte header (code, input length, output length) and 12 bytes of input,
    // so the two make a stream of 48 bytes.
    auto stream = Words({IOCTL_BUSIO_WRITE_PORT, 12, 0, 0x43, 1, 0xB6});
    auto second = Words({IOCTL_BUSIO_READ_PORT, 12, 4, 0x61, 1, 0});
    stream.insert(stream.end(), second.begin(), second.end());
    // Chunks of 1, 5 and 13 bytes break off inside headers and inputs; the last size delivers both
    // requests at once.
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{13}, stream.size()}) {
        SCOPED_TRACE(chunk);
        RequestReader reader;
        std::vector<RequestHeader> seen;
        std::vector<uint32_t> ports;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            // The final chunk may be shorter: with 13 bytes at a time, 9 remain after the third.
            size_t length = std::min(chunk, stream.size() - at);
            reader.Append({stream.data() + at, length});
            RequestHeader header;
            std::span<const uint8_t> input;
            // Loops because one chunk can complete more than one request. The input is only a
            // view, so its first word, the port, is read before the reader is used again.
            while (reader.Next(header, input) == RequestReader::Status::Complete) {
                seen.push_back(header);
                ports.push_back(ReadLittleEndian32(input.data()));
            }
        }
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].code, IOCTL_BUSIO_WRITE_PORT);
        EXPECT_EQ(seen[1].outputLength, 4u);
        EXPECT_EQ(ports, (std::vector<uint32_t>{0x43, 0x61}));
    }
}

TEST(Protocol, ReaderCallsAnOversizedRequestMalformed) {
    RequestReader reader;
    // Only the header is appended. The stated length alone must settle the matter, without waiting
    // for input that has not arrived.
    auto header = Words({IOCTL_BUSIO_WRITE_PORT, kMaxTransferLength + 1, 0});
    reader.Append(header);
    RequestHeader decoded;
    std::span<const uint8_t> input;
    EXPECT_EQ(reader.Next(decoded, input), RequestReader::Status::Malformed);
}

} // namespace
