// The speaker beeper: port programming through the bus I/O device, failures, and the route
// of a tone.
#include "devices/busio_request.h"
#include "devices/device_beeper.h"
#include "platform/last_error.h"
#include "platform/os_version.h"
#include "pqbusio/device_harness.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using pqbusio::PortAccess;
using Kind = pqbusio::PortAccess::Kind;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Builds an expected access, for comparison with the log of the emulated speaker.
PortAccess Write(uint16_t port, uint8_t value) {
    return {Kind::Write, port, value};
}
// The value is what the port is expected to answer.
PortAccess Read(uint16_t port, uint8_t value) {
    return {Kind::Read, port, value};
}

/// Fixes the OS version reported to the beeper for a test's lifetime.
class ScopedOsVersion {
public:
    // The override holds for the whole process until the destructor clears it, so two of these
    // must not overlap.
    explicit ScopedOsVersion(platform::OsVersion version) {
        platform::SetOsVersionForTesting(version);
    }
    ~ScopedOsVersion() { platform::SetOsVersionForTesting(std::nullopt); }
};

TEST(Beeper, SwitchOnAt1000HzProgramsCount1193AndOpensTheSpeakerGate) {
    EmulatedSpeaker speaker(0x0C); // parity and channel checks disabled, as firmware leaves it
    TraceCapture capture(5);
    CDeviceBeeper beeper;
    ASSERT_TRUE(beeper.Connect());
    EXPECT_TRUE(beeper.SwitchOn(1000));
    EXPECT_TRUE(beeper.SwitchOff());
    EXPECT_TRUE(beeper.Disconnect());

    // The count 1193 is 0x04A9 and goes out low byte first: A9, then 04. The speaker port is read
    // before each write so that its other bits survive: 0x0C becomes 0x0F with the two lowest bits
    // set, and 0x0C again once they are cleared.
    std::vector<PortAccess> expected{Write(0x43, 0xB6), Write(0x42, 0xA9), Write(0x42, 0x04),
                                     Read(0x61, 0x0C),  Write(0x61, 0x0F), Read(0x61, 0x0F),
                                     Write(0x61, 0x0C)};
    EXPECT_EQ(speaker.model.Accesses(), expected);
    auto tones = speaker.model.Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].count, 1193u);
    // Slightly above 1000 Hz, because the count is rounded down to a whole number.
    EXPECT_NEAR(tones[0].frequencyHz, 1000.15, 0.01);
    std::string text = capture.Utf8();
    EXPECT_NE(text.find("\nCDeviceBusIoBase    : connect to BUSIO device..."), std::string::npos);
    EXPECT_NE(text.find("\nCDeviceBusIoBase    : connected"), std::string::npos);
    EXPECT_NE(text.find("\nCDeviceBeeper       : Switch beeper on (1000 Hz): OK"),
              std::string::npos);
    EXPECT_NE(text.find("\nCDeviceBeeper       : Switch beeper off: OK"), std::string::npos);
}

TEST(Beeper, CountsOutsideTheTimersRangeAreRefusedWithoutAnyPortAccess) {
    struct Row {
        const char* name;
        uint32_t frequency;
        bool played;
        uint32_t count; // programmed, or traced as invalid
    };
    // The count is 1193167 divided by the frequency and must lie between 1 and 65535 to fit the
    // two data bytes. 18 Hz gives 66287, which is too large; 19 Hz gives 62798, which fits. One
    // step above the clock the division yields 0.
    const Row rows[] = {
        {"18 Hz is below the timer's range", 18, false, 66287},
        {"19 Hz is the lowest that plays", 19, true, 62798},
        {"0 Hz has no count", 0, false, 0},
        {"above the timer clock the count would be 0", 1193168, false, 0},
        {"the timer clock itself gives count 1", 1193167, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EmulatedSpeaker speaker;
        TraceCapture capture(5);
        CDeviceBeeper beeper;
        ASSERT_TRUE(beeper.Connect());
        EXPECT_EQ(beeper.SwitchOn(row.frequency), row.played);
        std::string text = capture.Utf8();
        if (row.played) {
            auto accesses = speaker.model.Accesses();
            // Three timer writes, then a read and a write of the speaker port. The data bytes are
            // entries 1 and 2: for 62798 (0xF54E) they are 4E and F5.
            ASSERT_EQ(accesses.size(), 5u);
            EXPECT_EQ(accesses[1], Write(0x42, static_cast<uint8_t>(row.count & 0xFF)));
            EXPECT_EQ(accesses[2], Write(0x42, static_cast<uint8_t>(row.count >> 8)));
        } else {
            // The range check comes before the first write, so a refused tone leaves the timer as
            // it was. The trace shows the full count, not one cut to 16 bits.
            EXPECT_TRUE(speaker.model.Accesses().empty());
            EXPECT_NE(text.find("\nCDeviceBeeper       : ERROR! Invalid beeper count " +
                                std::to_string(row.count) + "!"),
                      std::string::npos)
                << text;
            EXPECT_NE(
                text.find("Switch beeper on (" + std::to_string(row.frequency) + " Hz): ERROR"),
                std::string::npos);
        }
    }
}

TEST(Beeper, RejectingDeviceGivesFourErrorsAndTheToneStillTakesItsTime) {
    pqbusio::RejectBackend reject(pqbusio::kErrorGenFailure);
    InProcessDevice device(reject);
    TraceCapture capture(5);
    {
        CDeviceBeeper beeper;
        // Connecting succeeds although the device rejects every request, so the failures appear
        // only once ports are accessed.
        ASSERT_TRUE(beeper.Connect());
        EXPECT_FALSE(beeper.SwitchOn(1000));
        EXPECT_EQ(beeper.dwLastError, pqbusio::kErrorGenFailure);
    }
    std::string text = capture.Utf8();
    // A failed write does not end the attempt: all three timer writes are tried, then the speaker
    // port is read.
    for (const char* line : {
             "\nCDeviceBeeper       : ERROR 0x1F! FAILED to write TIMER1_CONTROL_PORT!",
             "\nCDeviceBeeper       : ERROR 0x1F! FAILED to write TIMER1_DATA_PORT2 (Low byte)!",
             "\nCDeviceBeeper       : ERROR 0x1F! FAILED to write TIMER1_DATA_PORT2 (High byte)!",
             "\nCDeviceBeeper       : ERROR 0x1F! FAILED to read SPEAKER_CONTROL_PORT!",
             "\nCDeviceBeeper       : Switch beeper on (1000 Hz): ERROR",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Counts only messages that carry an error code; the closing "(1000 Hz): ERROR" line has none.
    // A fifth would mean that the speaker port was written although its value could not be read.
    size_t errors = 0;
    for (size_t at = text.find("ERROR 0x"); at != std::string::npos;
         at = text.find("ERROR 0x", at + 1)) {
        ++errors;
    }
    EXPECT_EQ(errors, 4u);

    // Leaves only the trace of BeepTone, which does its own connecting and switching. It keeps the
    // tone's time even if switching on fails, so a sequence does not lose its rhythm.
    capture.Clear();
    auto start = Clock::now();
    CDeviceBeeper::BeepTone(1000, 30);
    EXPECT_GE(Clock::now() - start, 30ms);
    EXPECT_NE(capture.Utf8().find("Switch beeper off: ERROR"), std::string::npos);
}

TEST(Beeper, NoDeviceMeansNotConnectedAndNoDelay) {
    // Has to exist before Connect looks for the device, so that none is found.
    PrivateDeviceFolder emptyFolder;
    TraceCapture capture(5);
    CDeviceBeeper beeper;
    EXPECT_FALSE(beeper.Connect());
    EXPECT_EQ(beeper.dwLastError, platform::kErrorFileNotFound);
    EXPECT_NE(capture.Utf8().find("\nCDeviceBusIoBase    : notconnected"), std::string::npos);

    auto start = Clock::now();
    CDeviceBeeper::BeepTone(1000, 10000);
    // Without a connection the wait is skipped altogether, unlike with a device that rejects its
    // requests. The limit of 5 s leaves room for a slow machine.
    EXPECT_LT(Clock::now() - start, 5s); // the tone would have taken 10 s
}

TEST(Beeper, IoControlWithoutADeviceFailsWithInvalidHandle) {
    CDeviceBeeper beeper;
    BUSIO_PORT_REQUEST request{0x61, 1, 0};
    // Starts at 99 so that the 0 checked below proves the count is written on failure too.
    uint32_t returned = 99;
    EXPECT_FALSE(
        beeper.IoControl(IOCTL_BUSIO_WRITE_PORT, &returned, &request, sizeof request, nullptr, 0));
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(beeper.dwLastError, platform::kErrorInvalidHandle);
}

TEST(Beeper, IoControlSendsTwelveBytesEvenForAShorterInput) {
    EmulatedSpeaker speaker;
    CDeviceBeeper beeper;
    ASSERT_TRUE(beeper.Connect());
    uint32_t portOnly = 0x61; // the missing size field goes out as 0, which the device refuses
    uint8_t answer[4] = {};
    EXPECT_FALSE(beeper.IoControl(IOCTL_BUSIO_READ_PORT, nullptr, &portOnly, sizeof portOnly,
                                  answer, sizeof answer));
    EXPECT_EQ(beeper.dwLastError, pqbusio::kErrorInvalidParameter);

    // A complete request, passed with a stated length of 200. Only its twelve bytes are to be
    // sent, and the device then answers with 4.
    BUSIO_PORT_REQUEST request{0x61, 1, 0};
    uint32_t returned = 0;
    EXPECT_TRUE(
        beeper.IoControl(IOCTL_BUSIO_READ_PORT, &returned, &request, 200, answer, sizeof answer));
    EXPECT_EQ(returned, 4u);
}

TEST(Beeper, TheRouteIsChosenFromTheOsVersionForEveryTone) {
    struct Row {
        const char* name;
        platform::OsVersion version;
        const char* route;
        size_t tonesOnDevice;
    };
    // Both rows run in one process, so a route chosen once and remembered would fail the second.
    const Row rows[] = {
        {"before version 6: the system's beep service", {5, 2, 3790}, "Beep using OS API", 0},
        {"from version 6: the bus I/O device", {6, 0, 6000}, "Beep using PQSPK", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EmulatedSpeaker speaker;
        // Declared inside the loop, so the override is gone before the next row sets its own.
        ScopedOsVersion version(row.version);
        TraceCapture capture(5);
        auto start = Clock::now();
        CDeviceBeeper::BeepTone(1000, 20);
        // Either route has to block for the length of the tone, as the player relies on it for
        // timing.
        EXPECT_GE(Clock::now() - start, 20ms);
        std::string text = capture.Utf8();
        EXPECT_NE(text.find("\nCDeviceBeeper       : Beep 1000 Hz 20 msec"), std::string::npos);
        EXPECT_NE(text.find(std::string("\nCDeviceBeeper       : ") + row.route),
                  std::string::npos);
        EXPECT_EQ(speaker.model.Tones().size(), row.tonesOnDevice);
    }
}

TEST(Beeper, FrequencyZeroIsARestThatLeavesTheSpeakerAlone) {
    EmulatedSpeaker speaker;
    TraceCapture capture(5);
    auto start = Clock::now();
    CDeviceBeeper::BeepTone(0, 20);
    EXPECT_GE(Clock::now() - start, 20ms);
    EXPECT_TRUE(speaker.model.Accesses().empty());
    // Compares the whole trace, so a line about a route, a connection or a switch would fail the
    // test.
    EXPECT_EQ(capture.Utf8(), "\nCDeviceBeeper       : Beep 0 Hz 20 msec");
}

} // namespace
