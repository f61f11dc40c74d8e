// The device server's connections: several clients side by side, idle ones closed, and
// malformed requests refused without harm to the rest.
#include "device_harness.h"
#include "devices/busio_request.h"
#include "platform/device.h"
#include "platform/last_error.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

/// The server on its own thread with chosen options, in a private folder.
class ServerOnThread {
public:
    // The socket is opened before the thread starts, so a test can connect as soon as the
    // constructor returns, and a failure to open is thrown on the test's own thread.
    ServerOnThread(pqbusio::PortBackend& backend, int idleTimeoutMs)
        : m_server({m_folder.Folder().Path(), "PqBusIo", idleTimeoutMs}, backend) {
        std::string error;
        if (!m_server.Open(error)) {
            throw std::runtime_error(error);
        }
        m_thread = std::thread([this] { m_server.Run(); });
    }
    // Run must have returned before the members go away; destroying a thread that was not joined
    // would end the process.
    ~ServerOnThread() {
        m_server.RequestStop();
        m_thread.join();
    }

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
