// The real-port backend's limits, on a plain file laid out like /dev/port.
#include "device_harness.h"
#include "devices/busio_request.h"
#include "port_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace pqbusio;

/// 256 ports, each reading its initial value from the file.
std::unique_ptr<PortBackend> PortsOnFile(const PrivateFolder& folder, uint8_t speakerPort) {
    // The position in the file is the port number, so one byte at SPEAKER_CONTROL_PORT sets what
    // that port reads at first.
    std::string ports(256, '\0');
    ports[SPEAKER_CONTROL_PORT] = static_cast<char>(speakerPort);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the backend opens it.
    std::ofstream(folder.File("ports"), std::ios::binary) << ports;
    std::string error;
    auto backend = OpenHardwarePorts(error, folder.File("ports"));
    EXPECT_TRUE(backend) << error;
    return backend;
}

TEST(HardwarePorts, OnlyTheSpeakerCanBeProgrammed) {
    PrivateFolder folder;
    auto ports = PortsOnFile(folder, 0x0C);
    ASSERT_TRUE(ports);
    uint8_t value = 0;
    // The top two bits of a timer control byte select the channel: 0xB6 is 10110110, channel 2,
    // which drives the speaker, while 0x36 is 00110110, channel 0.
    EXPECT_EQ(ports->WritePort(TIMER1_CONTROL_PORT, 0xB6), kErrorSuccess);
    EXPECT_EQ(ports->WritePort(TIMER1_DATA_PORT2, 0xA9), kErrorSuccess);
    EXPECT_EQ(ports->WritePort(TIMER1_CONTROL_PORT, 0x36), kErrorAccessDenied) << "channel 0";
    EXPECT_EQ(ports->WritePort(0x40, 0x00), kErrorAccessDenied) << "channel 0's count";
    EXPECT_EQ(ports->ReadPort(0x60, value), kErrorAccessDenied) << "the keyboard";

    // Only the gate and data bits of the speaker port change.
    EXPECT_EQ(ports->WritePort(SPEAKER_CONTROL_PORT, 0xF3), kErrorSuccess);
    // Of 0xF3 only the low two bits get through: 0x0C with both set reads 0x0F. Writing 0x00 then
    // clears just those two and leaves 0x0C.
    EXPECT_EQ(ports->ReadPort(SPEAKER_CONTROL_PORT, value), kErrorSuccess);
    EXPECT_EQ(value, 0x0F);
    EXPECT_EQ(ports->WritePort(SPEAKER_CONTROL_PORT, 0x00), kErrorSuccess);
    EXPECT_EQ(ports->ReadPort(SPEAKER_CONTROL_PORT, value), kErrorSuccess);
    EXPECT_EQ(value, 0x0C);
}

TEST(HardwarePorts, MissingPortFileIsReported) {
    PrivateFolder folder;
    std::string error;
    EXPECT_FALSE(OpenHardwarePorts(error, folder.File("absent")));
    // The message has to name the path that could not be opened.
    EXPECT_NE(error.find("absent"), std::string::npos);
}

} // namespace
