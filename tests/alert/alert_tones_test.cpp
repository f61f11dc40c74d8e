// Which tones the alert module plays, heard on an emulated speaker served inside the test: the
// default and pushed sequences, the tone for the newest pending alert, and what stops a tone.
#include "alert_driver.h"

#include "devices/thread.h"
#include "pqbusio/device_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace alert_test;
using namespace std::chrono_literals;

/// An 8-byte sequence: one tone of `hertz` for `ms`, without a pause.
std::u16string OneTone(uint32_t hertz, uint32_t ms) {
    auto word = [](uint32_t value) {
        std::u16string digits;
        for (int shift = 0; shift < 32; shift += 8)
            digits += Hex((value >> shift) & 0xFF);
        return digits;
    };
    return u"<STATUS>0</STATUS><DATA Type=\"BINARY\">" + word(hertz) + word(ms) + u"</DATA>";
}

class AlertTones : public ::testing::Test {
protected:
    /// The frequencies heard so far, to the nearest 50 Hz (the timer's whole count moves a
    /// tone by a few hertz).
    std::vector<int> Heard() const {
        std::vector<int> heard;
        for (const pqbusio::RecordedTone& tone : speaker.model.Tones())
            heard.push_back(static_cast<int>(tone.frequencyHz / 50 + 0.5) * 50);
        return heard;
    }
    bool HeardAtLeast(size_t count) {
        return WaitUntil([&] { return speaker.model.Tones().size() >= count; });
    }
    /// Pushes one-tone sequences: warning 1000 Hz, error 3000 Hz.
    void PushShortSequences() {
        driver.Reply(HostMessage(0xE002, 0x401, OneTone(1000, 20)));
        driver.Reply(HostMessage(0xE002, 0x402, OneTone(3000, 20)));
    }

    EmulatedSpeaker speaker{0x0C};
    AlertDriver driver;
};

TEST_F(AlertTones, WarningAlertPlaysTheDefaultWarningSequence) {
    driver.StartWithBeep(true);
    driver.ReportAlert(2);
    ASSERT_TRUE(HeardAtLeast(3));
    std::this_thread::sleep_for(200ms); // the next pass is 15 s away
    EXPECT_EQ(Heard(), (std::vector<int>{2300, 2400, 2300}));
}

TEST_F(AlertTones, PushedSequencesReplaceTheDefaults) {
    driver.StartWithBeep(true);
    PushShortSequences();
    driver.ReportAlert(2);
    ASSERT_TRUE(HeardAtLeast(1));
    driver.ReportAlert(3);
    ASSERT_TRUE(HeardAtLeast(2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Heard(), (std::vector<int>{1000, 3000}));
}

TEST_F(AlertTones, RefusedSequenceKeepsTheOldOne) {
    driver.StartWithBeep(true);
    PushShortSequences();
    driver.Reply(HostMessage(0xE002, 0x402,
                             u"<STATUS>0</STATUS><DATA Type=\"BASE64\">"
                             u"AAAAAAAAAAAAAAAA</DATA>"));
    driver.ReportAlert(3);
    ASSERT_TRUE(HeardAtLeast(1));
    EXPECT_EQ(Heard(), std::vector<int>{3000});
}

TEST_F(AlertTones, BeepSwitchedOnPlaysForTheNewestPendingAlert) {
    driver.StartWithBeep(false);
    PushShortSequences();
    driver.ReportAlert(2, 2); // own state 2: warning
    driver.ReportAlert(2, 3); // own state 3: error, the newest
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Heard().empty());
    driver.Reply(HostMessage(0xE002, 0x400, ByteData(1)));
    ASSERT_TRUE(HeardAtLeast(1));
    EXPECT_EQ(Heard(), std::vector<int>{3000});
}

TEST_F(AlertTones, BeepSwitchedOnWithNothingPendingPlaysNothing) {
    driver.StartWithBeep(false);
    PushShortSequences();
    driver.Reply(HostMessage(0xE002, 0x400, ByteData(1)));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(AlertTones, AcknowledgementStopsTheSequence) {
    driver.StartWithBeep(true);
    driver.ReportAlert(2);
    ASSERT_TRUE(HeardAtLeast(1));
    std::u16string answer;
    EXPECT_EQ(driver.Request(HostMessage(0x2241, 0, u""), answer), 1);
    std::this_thread::sleep_for(900ms); // what is left of the sequence
    EXPECT_LE(Heard().size(), 2u);
}

TEST_F(AlertTones, AcknowledgementWithNothingPendingLetsTheSequencePlay) {
    driver.StartWithBeep(true);
    EXPECT_TRUE(driver.module.PlaySeverityTone(CAlertExtensionModule::kSeverityWarning));
    ASSERT_TRUE(HeardAtLeast(1));
    std::u16string answer;
    EXPECT_EQ(driver.Request(HostMessage(0x2241, 0, u""), answer), 1);
    ASSERT_TRUE(HeardAtLeast(3));
    EXPECT_EQ(Heard(), (std::vector<int>{2300, 2400, 2300}));
}

TEST_F(AlertTones, SystemStatusOkStopsTheSequence) {
    driver.StartWithBeep(true);
    driver.ReportAlert(2);
    ASSERT_TRUE(HeardAtLeast(1));
    driver.ReportAlert(1);
    std::this_thread::sleep_for(900ms);
    EXPECT_LE(Heard().size(), 2u);
}

TEST(AlertTonesStop, EveryStopSilencesALongPushedToneAtOnce) {
    struct Row {
        const char* name;
        std::function<void(AlertDriver&)> stop;
    };
    const Row rows[] = {
        {"acknowledgement",
         [](AlertDriver& driver) {
             std::u16string answer;
             driver.Request(HostMessage(0x2241, 0, u""), answer);
         }},
        {"system status OK", [](AlertDriver& driver) { driver.ReportAlert(1); }},
        {"beep switched off",
         [](AlertDriver& driver) { driver.Reply(HostMessage(0xE002, 0x400, ByteData(0))); }},
        {"a new sequence", [](AlertDriver& driver) { driver.ReportAlert(3); }},
        {"Stop", [](AlertDriver& driver) { driver.module.Stop(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EmulatedSpeaker speaker;
        AlertDriver driver;
        driver.StartWithBeep(true);
        driver.Reply(HostMessage(0xE002, 0x401, OneTone(1000, 60000)));
        driver.Reply(HostMessage(0xE002, 0x402, OneTone(3000, 20)));
        driver.ReportAlert(2);
        ASSERT_TRUE(WaitUntil([&] { return speaker.model.Accesses().size() >= 5; }));
        row.stop(driver);
        ASSERT_TRUE(WaitUntil([&] { return !speaker.model.Tones().empty(); }));
        const pqbusio::RecordedTone tone = speaker.model.Tones().front();
        EXPECT_NEAR(tone.frequencyHz, 1000, 10);
        EXPECT_LT(tone.endMs - tone.startMs, 10000.0) << "the 60 s tone was cut short";
    }
}

TEST(AlertTonesStop, DestroyingTheModuleSilencesALongToneAtOnce) {
    EmulatedSpeaker speaker;
    {
        AlertDriver driver;
        driver.StartWithBeep(true);
        driver.Reply(HostMessage(0xE002, 0x401, OneTone(1000, 60000)));
        driver.ReportAlert(2);
        ASSERT_TRUE(WaitUntil([&] { return speaker.model.Accesses().size() >= 5; }));
    }
    // The module's destruction does not wait for its tone thread, which ends on its own.
    ASSERT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() == 1; }));
    EXPECT_LT(speaker.model.Tones()[0].endMs - speaker.model.Tones()[0].startMs, 10000.0);
    CThread::WaitForEndingThreads();
}

} // namespace
