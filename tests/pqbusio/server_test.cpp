// The device server's connections: several clients side by side, idle ones closed, malformed
// requests refused without harm to the rest, and room made for well-formed clients when idle
// and hostile ones fill the server.
#include "device_harness.h"
#include "devices/busio_request.h"
#include "platform/device.h"
#include "platform/last_error.h"
#include "protocol.h"
#include "unix_socket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

/// The server on its own thread with chosen options, in a private folder.
class ServerOnThread {
public:
    ServerOnThread(pqbusio::PortBackend& backend, int idleTimeoutMs, int maxConnections = 64)
        : m_server({m_folder.Folder().Path(), "PqBusIo", idleTimeoutMs, maxConnections}, backend) {
        std::string error;
        if (!m_server.Open(error)) {
            throw std::runtime_error(error);
        }
        m_thread = std::thread([this] { m_server.Run(); });
    }
    ~ServerOnThread() {
        m_server.RequestStop();
        m_thread.join();
    }

    std::string SocketPath() const { return m_server.SocketPath(); }

private:
    // Declared first because m_server is built from its path. Members are destroyed in reverse
    // order, so the folder also outlasts the server.
    PrivateDeviceFolder m_folder;
    pqbusio::Server m_server;
    std::thread m_thread;
};

// Succeeds only if all four answer bytes came back; the port's value is the first. The buffer
// starts zeroed, so value is 0 if the request failed without filling it.
bool ReadSpeakerPort(platform::Handle device, uint8_t& value) {
    BUSIO_PORT_REQUEST request{SPEAKER_CONTROL_PORT, 1, 0};
    uint8_t answer[4] = {};
    uint32_t returned = 0;
    bool ok = platform::DeviceIoControl(device, IOCTL_BUSIO_READ_PORT, &request, sizeof request,
                                        answer, sizeof answer, &returned);
    value = answer[0];
    return ok && returned == 4;
}

TEST(Server, ASilentClientHoldsUpNoOne) {
    pqbusio::SpeakerModel speaker(pqbusio::SteadyClockMs, 0x20);
    // The 30 second limit is far longer than the test, so the silent connection stays open
    // throughout instead of being dropped as idle.
    ServerOnThread server(speaker, 30000);
    platform::Handle silent = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    ASSERT_NE(silent, platform::kInvalidHandleValue);
    std::vector<platform::Handle> others;
    // All three are opened before the first one is used, so the server holds four connections at
    // once.
    for (int i = 0; i < 3; ++i) {
        others.push_back(platform::OpenDevice(u"\\\\.\\Global\\PqBusIo"));
        ASSERT_NE(others.back(), platform::kInvalidHandleValue);
    }
    for (platform::Handle device : others) {
        uint8_t value = 0;
        EXPECT_TRUE(ReadSpeakerPort(device, value));
        EXPECT_EQ(value, 0x20);
        platform::CloseHandle(device);
    }
    platform::CloseHandle(silent);
}

TEST(Server, IdleConnectionsAreClosed) {
    pqbusio::SpeakerModel speaker;
    ServerOnThread server(speaker, 20);
    platform::Handle device = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    ASSERT_NE(device, platform::kInvalidHandleValue);
    // Ten times the idle limit of 20 ms, which leaves room for a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint8_t value = 0;
    EXPECT_FALSE(ReadSpeakerPort(device, value));
    // The client learns of the closed connection only when it next uses it.
    EXPECT_EQ(platform::GetLastError(), platform::kErrorBrokenPipe);
    platform::CloseHandle(device);
}

TEST(Server, MalformedRequestIsAnsweredAndItsConnectionClosedAlone) {
    pqbusio::SpeakerModel speaker;
    ServerOnThread server(speaker, 30000);
    platform::Handle bad = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    platform::Handle good = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    // One byte over the limit, the smallest length that counts as malformed.
    std::vector<uint8_t> oversized(pqbusio::kMaxTransferLength + 1);
    EXPECT_FALSE(platform::DeviceIoControl(bad, IOCTL_BUSIO_WRITE_PORT, oversized.data(),
                                           static_cast<uint32_t>(oversized.size()), nullptr, 0,
                                           nullptr));
    // The refusal arrives as a proper answer with its code; only the next request on this handle
    // finds the connection closed.
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
    uint8_t value = 0;
    EXPECT_FALSE(ReadSpeakerPort(bad, value));
    // The second connection was open all along and must not notice.
    EXPECT_TRUE(ReadSpeakerPort(good, value));

    // An unknown code is only refused: the connection goes on.
    BUSIO_PORT_REQUEST request{0x61, 1, 0};
    EXPECT_FALSE(
        platform::DeviceIoControl(good, 0x12345678, &request, sizeof request, nullptr, 0, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidFunction);
    EXPECT_TRUE(ReadSpeakerPort(good, value));
    platform::CloseHandle(bad);
    platform::CloseHandle(good);
}

/// A client of the socket that is not the module: it sends what it is given and never reads.
class RawClient {
public:
    RawClient(const std::string& path, std::vector<uint8_t> bytes) {
        std::string error;
        m_fd = pqbusio::ConnectToSocket(path, error);
        if (m_fd >= 0 && !bytes.empty()) {
            [[maybe_unused]] ssize_t sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    ~RawClient() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    RawClient(RawClient&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    /// Whether the server has sent something or closed the connection (waits up to `ms`); reads
    /// nothing.
    bool AnswersArrived(int ms) const {
        pollfd ready{m_fd, POLLIN, 0};
        return poll(&ready, 1, ms) == 1;
    }
    /// Whether the server has closed the connection (waits up to `ms` for it).
    bool ClosedByServer(int ms) const {
        pollfd ready{m_fd, POLLIN, 0};
        char byte;
        return poll(&ready, 1, ms) == 1 && recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_fd = -1;
};

TEST(Server, IdleAndHostileClientsNeitherLockOutNorDisturbTheModule) {
    constexpr int kMaxConnections = 8;
    pqbusio::SpeakerModel speaker(pqbusio::SteadyClockMs, 0x20);
    ServerOnThread server(speaker, 30000, kMaxConnections);
    // The module, between two requests (as between switching a tone on and off).
    platform::Handle module = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    uint8_t value = 0;
    ASSERT_TRUE(ReadSpeakerPort(module, value));

    // Many times the server's room: clients that only connect, that send half a request, and
    // that send requests whose answers they never read.
    std::vector<uint8_t> halfRequest{0x01, 0x20, 0x04};
    std::vector<uint8_t> unreadRequests;
    for (int i = 0; i < 50; ++i) {
        pqbusio::AppendLittleEndian32(unreadRequests, IOCTL_BUSIO_READ_PORT);
        pqbusio::AppendLittleEndian32(unreadRequests, 12);
        pqbusio::AppendLittleEndian32(unreadRequests, 4);
        for (uint32_t word : {uint32_t{SPEAKER_CONTROL_PORT}, 1u, 0u}) {
            pqbusio::AppendLittleEndian32(unreadRequests, word);
        }
    }
    std::vector<RawClient> others;
    for (int i = 0; i < 4 * kMaxConnections; ++i) {
        others.emplace_back(server.SocketPath(), i % 3 == 0   ? std::vector<uint8_t>{}
                                                 : i % 3 == 1 ? halfRequest
                                                              : unreadRequests);
        ASSERT_TRUE(others.back().Connected());
        // Each served before the next arrives, so those answered fill the server in the end.
        if (i % 3 == 2) {
            ASSERT_TRUE(others.back().AnswersArrived(5000));
        }
    }
    // The first of them, idle the longest, has made room for a later one.
    EXPECT_TRUE(others.front().ClosedByServer(5000));

    EXPECT_TRUE(ReadSpeakerPort(module, value));
    EXPECT_EQ(value, 0x20);
    // A new well-formed client is let in and served.
    platform::Handle newcomer = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    EXPECT_TRUE(ReadSpeakerPort(newcomer, value));
    EXPECT_TRUE(ReadSpeakerPort(module, value));
    platform::CloseHandle(newcomer);
    platform::CloseHandle(module);
}

// Requests that arrive together are answered together: answers sent one by one would each take
// a buffer of the client's socket, which a few hundred fill before the client reads them.
TEST(Server, ManyRequestsSentBeforeTheClientReadsAreAllAnswered) {
    constexpr int kRequests = 1000;
    pqbusio::SpeakerModel speaker(pqbusio::SteadyClockMs, 0x20);
    ServerOnThread server(speaker, 30000);
    std::vector<uint8_t> requests;
    for (int i = 0; i < kRequests; ++i) {
        for (uint32_t word :
             {IOCTL_BUSIO_READ_PORT, 12u, 4u, uint32_t{SPEAKER_CONTROL_PORT}, 1u, 0u}) {
            pqbusio::AppendLittleEndian32(requests, word);
        }
    }
    std::string error;
    int fd = pqbusio::ConnectToSocket(server.SocketPath(), error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_EQ(send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(requests.size()));
    shutdown(fd, SHUT_WR);
    std::vector<uint8_t> answers;
    uint8_t chunk[4096];
    for (ssize_t got; (got = recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        answers.insert(answers.end(), chunk, chunk + got);
    }
    close(fd);
    const std::vector<uint8_t> answer = pqbusio::EncodeAnswer({0, {0x20, 0, 0, 0}});
    ASSERT_EQ(answers.size(), kRequests * answer.size());
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), answers.end() - answer.size()));
}

TEST(Server, DeviceNamesThatAreNotPlainNamesAreRefused) {
    PrivateDeviceFolder folder;
    // Joined to the device folder, these names would mean its parent, an entry in a subfolder and
    // the folder itself.
    for (const char16_t* path : {u"\\\\.\\Global\\..", u"\\\\.\\Global\\a/b", u"\\\\.\\Global\\"}) {
        EXPECT_EQ(platform::OpenDevice(path), platform::kInvalidHandleValue);
        EXPECT_EQ(platform::GetLastError(), 123u);
    }
    // A path without the device prefix is reported as not found, a different code from that for a
    // bad device name.
    EXPECT_EQ(platform::OpenDevice(u"C:\\PqBusIo"), platform::kInvalidHandleValue);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

} // namespace
