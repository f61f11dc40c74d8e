// The tone outputs: the events written to a speaker's input device, and the square wave played
// on a sound device (ALSA's file device, configured here, standing in for a sound card).
#include "device_harness.h"
#include "devices/busio_request.h"
#include "tone_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// What the sound device recorded of a 1000 Hz tone followed at once by a 1500 Hz one, with the
// speaker model's record of the port writes that started and ended them.
struct TwoToneRecording {
    double openedMs = 0; ///< when the first sample was due, at the latest
    std::vector<pqbusio::RecordedTone> tones;
    std::vector<int16_t> samples;
    size_t start = 0, end = 0; ///< of the sound among the samples
};

::testing::AssertionResult RecordTwoTones(const std::string& file, TwoToneRecording& recording) {
    {
        std::string error;
        auto speaker = pqbusio::OpenAudioSpeaker("file:FILE=" + file + ",FORMAT=raw", error);
        if (!speaker) {
            return ::testing::AssertionFailure() << error;
        }
        // The first sample is due no later than now: measured from here, latencies are upper
        // bounds.
        recording.openedMs = pqbusio::SteadyClockMs();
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
        recording.tones = model.Tones(); // with the times of the port writes
    }
    if (recording.tones.size() != 2) {
        return ::testing::AssertionFailure() << recording.tones.size() << " tones";
    }
    recording.samples = SamplesIn(file);
    const std::vector<int16_t>& samples = recording.samples;
    auto firstSound =
        std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    if (firstSound == samples.end()) {
        return ::testing::AssertionFailure() << "no sound";
    }
    recording.start = static_cast<size_t>(firstSound - samples.begin());
    auto lastSound =
        std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; });
    recording.end = static_cast<size_t>(samples.rend() - lastSound);
    return ::testing::AssertionSuccess();
}

double SoundingMs(const TwoToneRecording& recording, size_t sample) {
    return recording.openedMs + 1000.0 * static_cast<double>(sample) / kAudioSampleRate;
}

// Whether each change sounded within 20 ms of its port write, as a square wave all through.
::testing::AssertionResult SoundedInTime(const TwoToneRecording& r) {
    const std::vector<pqbusio::RecordedTone>& tones = r.tones;
    double latencyMs = SoundingMs(r, r.start) - tones[0].startMs;
    if (latencyMs < 0 || latencyMs >= 20) {
        return ::testing::AssertionFailure() << "sounded " << latencyMs << " ms after the write";
    }
    if (SoundingMs(r, r.end) - tones[1].endMs >= 20) {
        return ::testing::AssertionFailure()
               << "silent only " << SoundingMs(r, r.end) - tones[1].endMs << " ms after";
    }
    // Half periods of 24 samples at 1000 Hz, then 16 at 1500 Hz (give or take the sample that
    // rounding puts on either side), with no silent sample and no shorter or longer half
    // period where the tones meet.
    std::vector<size_t> runs = Runs(r.samples, r.start, r.end);
    if (runs.size() <= 4) {
        return ::testing::AssertionFailure() << runs.size() << " half periods";
    }
    size_t longHalves = 0, shortHalves = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) { // the last half period is cut by the silence
        if (runs[i] < 15 || runs[i] > 25) {
            return ::testing::AssertionFailure()
                   << "half period " << i << " of " << runs[i] << " samples";
        }
        longHalves += runs[i] >= 23;
        shortHalves += runs[i] <= 17;
    }
    for (size_t i = r.start; i < r.end; ++i) {
        if (r.samples[i] == 0) {
            return ::testing::AssertionFailure() << "a gap at sample " << i;
        }
    }
    // As long as the model's tones, to a few half periods.
    auto lengthMs = [](const pqbusio::RecordedTone& tone) { return tone.endMs - tone.startMs; };
    double longWanted = lengthMs(tones[0]) * 2, shortWanted = lengthMs(tones[1]) * 3;
    if (std::abs(double(longHalves) - longWanted) > 4 ||
        std::abs(double(shortHalves) - shortWanted) > 6) {
        return ::testing::AssertionFailure()
               << longHalves << " half periods of 1000 Hz for " << longWanted << ", " << shortHalves
               << " of 1500 Hz for " << shortWanted;
    }
    return ::testing::AssertionSuccess();
}

TEST(AudioSpeaker, SoundsWithinTwentyMillisecondsOfThePortWriteAndJoinsBackToBackTones) {
    PrivateFolder folder;
    // Up to three recordings, so that one whose threads the machine's load held back longer
    // than the margin does not fail the test: a fault of the player's shows in every one.
    ::testing::AssertionResult inTime = ::testing::AssertionFailure();
    for (int attempt = 0; attempt < 3 && !inTime; ++attempt) {
        TwoToneRecording recording;
        ASSERT_TRUE(
            RecordTwoTones(folder.File("sound" + std::to_string(attempt) + ".raw"), recording));
        inTime = SoundedInTime(recording);
    }
    EXPECT_TRUE(inTime);
}

TEST(AudioSpeaker, AnUnknownDeviceIsReported) {
    std::string error;
    EXPECT_FALSE(pqbusio::OpenAudioSpeaker("no-such-device", error));
    EXPECT_NE(error.find("no-such-device"), std::string::npos) << error;
}

} // namespace
