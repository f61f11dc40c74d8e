// The tone outputs: the events written to a speaker's input device, and the square wave played
// on a sound device (ALSA's file device, configured here, standing in for a sound card).
#include "device_harness.h"
#include "devices/busio_request.h"
#include "tone_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <linux/input.h>
#include <thread>
#include <vector>

namespace {

using pqbusio::kAudioSampleRate;

std::vector<input_event> EventsIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<input_event> events;
    for (input_event event; in.read(reinterpret_cast<char*>(&event), sizeof event);) {
        events.push_back(event);
    }
    return events;
}

TEST(EvdevSpeaker, WritesOneToneEventPerChangeAndSilenceAtTheEnd) {
    PrivateFolder folder;
    std::string device = folder.File("event-spkr");
    std::ofstream(device).close(); // a plain file records what a device would receive
    {
        std::string error;
        auto speaker = pqbusio::OpenEvdevSpeaker(device, error);
        ASSERT_TRUE(speaker) << error;
        speaker->Sound(2303.4, 0);
        speaker->Sound(1000.2, 1);
        speaker->Silence(2);
        speaker->Sound(0.3, 3); // rounds to 0 Hz, which would mean silence: the lowest tone instead
    }
    std::vector<input_event> events = EventsIn(device);
    const int expected[] = {2303, 1000, 0, 1, 0};
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, EV_SND) << i;
        EXPECT_EQ(events[i].code, SND_TONE) << i;
        EXPECT_EQ(events[i].value, expected[i]) << i;
    }
}

TEST(EvdevSpeaker, AMissingDeviceIsReported) {
    PrivateFolder folder;
    std::string error;
    EXPECT_FALSE(pqbusio::OpenEvdevSpeaker(folder.File("none/event-spkr"), error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

std::vector<int16_t> SamplesIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<int16_t> samples;
    for (char bytes[2]; in.read(bytes, 2);) {
        samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) |
                                               static_cast<uint8_t>(bytes[1]) << 8));
    }
    return samples;
}

// Lengths of the runs of equal samples from `begin` to `end`.
std::vector<size_t> Runs(const std::vector<int16_t>& samples, size_t begin, size_t end) {
    std::vector<size_t> runs;
    for (size_t i = begin; i < end;) {
        size_t j = i;
        while (j < end && samples[j] == samples[i]) {
            ++j;
        }
        runs.push_back(j - i);
        i = j;
    }
    return runs;
}

// Port writes as the module makes them, on the speaker model that the server drives.
void ProgramCount(pqbusio::SpeakerModel& model, uint16_t count) {
    model.WritePort(TIMER1_CONTROL_PORT, 0xB6);
    model.WritePort(TIMER1_DATA_PORT2, static_cast<uint8_t>(count & 0xFF));
    model.WritePort(TIMER1_DATA_PORT2, static_cast<uint8_t>(count >> 8));
}

TEST(AudioSpeaker, SoundsWithinTwentyMillisecondsOfThePortWriteAndJoinsBackToBackTones) {
    PrivateFolder folder;
    std::string file = folder.File("sound.raw");
    double openedMs = 0;
    std::vector<pqbusio::RecordedTone> tones;
    {
        std::string error;
        auto speaker = pqbusio::OpenAudioSpeaker("file:FILE=" + file + ",FORMAT=raw", error);
        ASSERT_TRUE(speaker) << error;
        // The first sample is due no later than now: measured from here, latencies are upper
        // bounds.
        openedMs = pqbusio::SteadyClockMs();
        pqbusio::SpeakerModel model;
        model.SetToneListener([&](pqbusio::ToneEvent event, const pqbusio::RecordedTone& tone) {
            pqbusio::FollowTone(*speaker, event, tone);
        });
        ProgramCount(model, 1193); // 1000 Hz
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        model.WritePort(SPEAKER_CONTROL_PORT, 0x03); // on
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // A new count while the speaker sounds: one tone ends as the next, 1500 Hz, starts.
        model.WritePort(TIMER1_DATA_PORT2, 795 & 0xFF);
        model.WritePort(TIMER1_DATA_PORT2, 795 >> 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        model.WritePort(SPEAKER_CONTROL_PORT, 0x00); // off
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        tones = model.Tones(); // with the times of the port writes that started and ended them
    }
    ASSERT_EQ(tones.size(), 2u);
    std::vector<int16_t> samples = SamplesIn(file);
    auto soundingMs = [&](size_t sample) {
        return openedMs + 1000.0 * static_cast<double>(sample) / kAudioSampleRate;
    };
    auto firstSound =
        std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(firstSound, samples.end());
    size_t start = static_cast<size_t>(firstSound - samples.begin());
    auto lastSound =
        std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; });
    size_t end = static_cast<size_t>(samples.rend() - lastSound);

    double latencyMs = soundingMs(start) - tones[0].startMs;
    EXPECT_GE(latencyMs, 0);
    EXPECT_LT(latencyMs, 20);
    EXPECT_LT(soundingMs(end) - tones[1].endMs, 20) << "silence as soon";

    // A square wave all through: half periods of 24 samples at 1000 Hz, then 16 at 1500 Hz
    // (give or take the sample that rounding puts on either side), with no silent sample and
    // no shorter or longer half period where the tones meet.
    std::vector<size_t> runs = Runs(samples, start, end);
    ASSERT_GT(runs.size(), 4u);
    size_t longHalves = 0, shortHalves = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) { // the last half period is cut by the silence
        EXPECT_TRUE(runs[i] >= 15 && runs[i] <= 25)
            << "half period " << i << " of " << runs[i] << " samples";
        longHalves += runs[i] >= 23;
        shortHalves += runs[i] <= 17;
    }
    for (size_t i = start; i < end; ++i) {
        ASSERT_NE(samples[i], 0) << "a gap at sample " << i;
    }
    // As long as the model's tones, to a few half periods.
    auto lengthMs = [](const pqbusio::RecordedTone& tone) { return tone.endMs - tone.startMs; };
    EXPECT_NEAR(longHalves, lengthMs(tones[0]) * 2, 4) << "half periods of 1000 Hz";
    EXPECT_NEAR(shortHalves, lengthMs(tones[1]) * 3, 6) << "half periods of 1500 Hz";
}

TEST(AudioSpeaker, AnUnknownDeviceIsReported) {
    std::string error;
    EXPECT_FALSE(pqbusio::OpenAudioSpeaker("no-such-device", error));
    EXPECT_NE(error.find("no-such-device"), std::string::npos) << error;
}

} // namespace
