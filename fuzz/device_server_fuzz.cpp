// Fuzz target: the device server's request decoding, as its clients reach it. A server runs in
// this process (on its own thread, its socket in a scratch folder) over a backend whose answers
// depend on the request alone. Each input opens a few connections and sends them bytes in pieces,
// interleaved: any bytes, and well-formed requests between them; after each piece the connection
// takes the answers that have arrived. Then each connection ends its sending and reads to the
// end: it must have received exactly the answers to the complete requests of its stream, in
// order, up to the first malformed one (answered with error 87, after which the server closes
// it). So garbage on one connection never costs another its answers, and
// a request split across pieces is answered as if it came whole. A last connection must still be
// served.
//
// Input: a byte giving the number of connections (1 to 6), then operations: a byte whose low
// three bits choose the connection and whose high bits choose what to send, followed by the
// operation's bytes.
#include "devices/busio_request.h"
#include "protocol.h"
#include "server.h"
#include "unix_socket.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// Answers from the request alone, so that every answer can be foreseen whatever the order in
/// which the connections' requests arrive. Two ports fail, one read and one write.
class FixedPorts final : public pqbusio::PortBackend {
public:
    static constexpr uint16_t kFailingRead = 0x99;
    static constexpr uint16_t kFailingWrite = 0x98;

    uint32_t ReadPort(uint16_t port, uint8_t& value) override {
        value = uint8_t(port * 7 + 1);
        return port == kFailingRead ? pqbusio::kErrorGenFailure : pqbusio::kErrorSuccess;
    }
    uint32_t WritePort(uint16_t port, uint8_t) override {
        return port == kFailingWrite ? pqbusio::kErrorAccessDenied : pqbusio::kErrorSuccess;
    }
};

FixedPorts g_ports;
pqbusio::Server* g_server = nullptr;
std::string g_folder;

[[noreturn]] void Fail(const char* what, size_t connection) {
    std::fprintf(stderr, "device_server_fuzz: connection %zu: %s\n", connection, what);
    std::abort();
}

/// The bytes a connection must receive for the bytes it sent.
std::vector<uint8_t> ExpectedAnswers(const std::vector<uint8_t>& sent) {
    FixedPorts ports;
    pqbusio::RequestReader reader;
    reader.Append(sent);
    std::vector<uint8_t> answers;
    pqbusio::RequestHeader header;
    std::span<const uint8_t> input;
    for (;;) {
        auto status = reader.Next(header, input);
        if (status == pqbusio::RequestReader::Status::NeedMore)
            return answers;
        pqbusio::Answer answer = status == pqbusio::RequestReader::Status::Complete
                                     ? pqbusio::HandleRequest(ports, header, input)
                                     : pqbusio::Answer{pqbusio::kErrorInvalidParameter, {}};
        std::vector<uint8_t> bytes = pqbusio::EncodeAnswer(answer);
        answers.insert(answers.end(), bytes.begin(), bytes.end());
        if (status == pqbusio::RequestReader::Status::Malformed)
            return answers;
    }
}

struct Client {
    int fd = -1;
    std::vector<uint8_t> sent;
    std::vector<uint8_t> received;
};

/// Takes the answers that have arrived, as a client does that reads what it is sent.
void TakeAnswers(Client& client) {
    uint8_t chunk[4096];
    for (ssize_t got; (got = recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
        client.received.insert(client.received.end(), chunk, chunk + got);
}

void Send(Client& client, const uint8_t* bytes, size_t size) {
    client.sent.insert(client.sent.end(), bytes, bytes + size);
    // Once the server has closed a connection after a malformed request, sending fails: what
    // it was sent after that request gets no answer anyway.
    while (size > 0) {
        ssize_t written = send(client.fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue; // the fuzzer's timer signal
        if (written <= 0)
            return;
        bytes += written;
        size -= size_t(written);
    }
    TakeAnswers(client);
}

/// A well-formed request from five input bytes: the control code, the port, the size and value
/// fields and the output length are chosen, and its input is whole.
std::vector<uint8_t> WellFormedRequest(const uint8_t* at) {
    static const uint32_t kCodes[] = {IOCTL_BUSIO_READ_PORT, IOCTL_BUSIO_WRITE_PORT, 0,
                                      IOCTL_BUSIO_READ_PORT + 4};
    static const uint16_t kPorts[] = {0x42, 0x43, 0x61, FixedPorts::kFailingRead,
                                      FixedPorts::kFailingWrite};
    std::vector<uint8_t> bytes;
    const uint32_t port = (at[1] & 0x80) != 0 ? 0x10000u + at[1] : kPorts[at[1] % 5];
    const uint32_t inputLength = (at[0] & 0x10) != 0 ? at[4] % 16 : 12;
    pqbusio::AppendLittleEndian32(bytes, kCodes[at[0] % 4]);
    pqbusio::AppendLittleEndian32(bytes, inputLength);
    pqbusio::AppendLittleEndian32(bytes, at[3] % 6);
    std::vector<uint8_t> input;
    pqbusio::AppendLittleEndian32(input, port);
    pqbusio::AppendLittleEndian32(input, at[2]);
    pqbusio::AppendLittleEndian32(input, (at[0] & 0x20) != 0 ? 2 : 1);
    input.resize(inputLength, 0);
    bytes.insert(bytes.end(), input.begin(), input.end());
    return bytes;
}

/// Reads until the server closes the connection; fails if it neither answers nor closes.
void ReadToTheEnd(Client& client, size_t connection) {
    for (;;) {
        pollfd ready{client.fd, POLLIN, 0};
        const int count = poll(&ready, 1, 20000);
        if (count < 0 && errno == EINTR)
            continue; // the fuzzer's timer signal
        if (count <= 0)
            Fail("the server neither answered nor closed the connection", connection);
        uint8_t chunk[4096];
        ssize_t got = recv(client.fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        client.received.insert(client.received.end(), chunk, chunk + got);
    }
}

void Connect(Client& client) {
    std::string error;
    client.fd = pqbusio::ConnectToSocket(g_server->SocketPath(), error);
    if (client.fd < 0) {
        std::fprintf(stderr, "device_server_fuzz: %s\n", error.c_str());
        std::abort();
    }
}

/// Ends the sending of every client, then checks what each received.
void CheckAnswers(std::vector<Client>& clients) {
    for (Client& client : clients)
        shutdown(client.fd, SHUT_WR);
    for (size_t i = 0; i < clients.size(); ++i) {
        ReadToTheEnd(clients[i], i);
        close(clients[i].fd);
        const std::vector<uint8_t> expected = ExpectedAnswers(clients[i].sent);
        if (clients[i].received != expected) {
            std::fprintf(stderr,
                         "device_server_fuzz: %zu bytes sent, %zu bytes of answers received, "
                         "%zu expected\n",
                         clients[i].sent.size(), clients[i].received.size(), expected.size());
            Fail("the answers differ from those of the requests sent", i);
        }
    }
}

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = (std::filesystem::temp_directory_path() / "vantrell-device-fuzz-XXXXXX").string();
    if (mkdtemp(g_folder.data()) == nullptr) {
        std::perror("device_server_fuzz: mkdtemp");
        std::abort();
    }
    std::atexit(RemoveScratch);
    // The server serves until the process ends; its thread is never joined.
    g_server = new pqbusio::Server({g_folder, "PqBusIo"}, g_ports);
    std::string error;
    if (!g_server->Open(error)) {
        std::fprintf(stderr, "device_server_fuzz: %s\n", error.c_str());
        std::abort();
    }
    std::thread([] { g_server->Run(); }).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<Client> clients(1 + data[0] % 6);
    for (Client& client : clients)
        Connect(client);
    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        Client& client = clients[(op & 7) % clients.size()];
        const size_t left = size - at;
        if ((op & 0x80) == 0) {
            // Any bytes: a length byte, then that many (as many as are left).
            if (left == 0)
                break;
            const size_t length = std::min<size_t>(data[at], left - 1);
            Send(client, data + at + 1, length);
            at += 1 + length;
        } else {
            // A well-formed request, sent whole or in two pieces split where the input says.
            if (left < 6)
                break;
            std::vector<uint8_t> request = WellFormedRequest(data + at);
            const size_t split = data[at + 5] % (request.size() + 1);
            Send(client, request.data(), split);
            Send(client, request.data() + split, request.size() - split);
            at += 6;
        }
    }
    CheckAnswers(clients);

    // A connection after all of that is served as ever.
    std::vector<Client> last(1);
    Connect(last[0]);
    const uint8_t read[] = {0, 0, 0, 4, 0, 0}; // port 0x42, four bytes of output
    std::vector<uint8_t> request = WellFormedRequest(read);
    Send(last[0], request.data(), request.size());
    CheckAnswers(last);
    return 0;
}
