// The tone sequence player: which tones and pauses a sequence plays, passes, and stops.
#include "devices/beep_sequence.h"
#include "platform/event.h"
#include "pqbusio/device_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using pqbusio::RecordedTone;

// Runs PlayBeepSequence against an emulated speaker and compares the tones its model recorded, by
// timer count and by start and end time, with the ones the sequence bytes ask for. The table tests
// go through Play, which sets up a new speaker and stop event for each call, so tones of one row
// cannot show up in the next. Lower bounds on the gaps show that a pause was played, and upper
// bounds on the time after the last tone show that one was left out.
constexpr uint32_t kClock = 1193167; // the beeper's timer clock

// Integer division drops the remainder, so 1000 Hz gives 1193167 / 1000 = 1193. The frequency must
// not be zero.
uint32_t CountFor(uint32_t frequency) {
    return kClock / frequency;
}

/// A stop event for the player, owned by the test.
class StopEvent {
public:
    StopEvent() : handle(platform::CreateEvent(platform::EventReset::Automatic, false)) {}
    ~StopEvent() { platform::CloseHandle(handle.load()); }
    std::atomic<platform::Handle> handle;
};

struct Played {
    bool result;
    std::vector<RecordedTone> tones;
    double endMs; // when the player returned, on the recorder's clock
};

// The size is passed apart from the vector so that a test can cut a sequence short. It must not
// exceed sequence.size() when the player reads that far.
Played Play(const std::vector<uint8_t>& sequence, int32_t repeatCount, uint32_t pauseMs,
            size_t size) {
    EmulatedSpeaker speaker;
    StopEvent stop;
    bool result = PlayBeepSequence(sequence.data(), size, repeatCount, pauseMs, stop.handle);
    // Braced initializers are evaluated from left to right, so the clock is read last, after the
    // player has returned and the tones have been fetched.
    return {result, speaker.model.Tones(), pqbusio::SteadyClockMs()};
}

TEST(BeepSequence, TonesAndPausesPlayedBySequenceLength) {
    // 5 ms tones; the pauses are long enough that their presence or absence shows.
    const std::vector<uint8_t> sixTones = SequenceBytes(
        {1000, 5, 40, 1100, 5, 41, 1200, 5, 42, 1300, 5, 43, 1400, 5, 44, 1500, 5, 45});
    struct Row {
        const char* name;
        size_t size;
        bool result;
        std::vector<uint32_t> frequencies;
        bool lastPausePlays;
    };
    // A tone with its pause takes 12 bytes: frequency, length and pause at 4 bytes each. So 19
    // bytes are one full entry and 7 bytes too few for another tone, while 20 bytes are 12 + 8,
    // enough for a second tone but not for its pause.
    const Row rows[] = {
        {"7 bytes play nothing", 7, false, {}, false},
        {"8 bytes: one tone without a pause", 8, true, {1000}, false},
        {"19 bytes: the first tone and its pause only", 19, true, {1000}, true},
        {"20 bytes: the second tone without its pause", 20, true, {1000, 1100}, false},
        {"36 bytes: three tones with their pauses", 36, true, {1000, 1100, 1200}, true},
        {"72 bytes: six tones with their pauses",
         72,
         true,
         {1000, 1100, 1200, 1300, 1400, 1500},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Played played = Play(sixTones, 0, 0, row.size);
        EXPECT_EQ(played.result, row.result);
        ASSERT_EQ(played.tones.size(), row.frequencies.size());
        for (size_t i = 0; i < played.tones.size(); ++i) {
            EXPECT_EQ(played.tones[i].count, CountFor(row.frequencies[i]));
            EXPECT_GE(played.tones[i].endMs - played.tones[i].startMs, 5.0);
            if (i + 1 < played.tones.size()) {
                // The pauses grow by 1 ms per tone, so the gap after tone i is at least 40 + i:
                // between the second and third tone it is 41 ms.
                EXPECT_GE(played.tones[i + 1].startMs - played.tones[i].endMs, 40.0 + i);
            }
        }
        if (!played.tones.empty()) {
            // Time between the end of the last tone and the player's return. With 36 bytes three
            // tones play and the last pause is 40 + 3 - 1 = 42 ms, so the tail must reach 42.
            double tail = played.endMs - played.tones.back().endMs;
            double lastPause = 40.0 + static_cast<double>(played.tones.size()) - 1;
            if (row.lastPausePlays) {
                EXPECT_GE(tail, lastPause);
            } else {
                EXPECT_LT(tail, lastPause);
            }
        }
    }
}

TEST(BeepSequence, RepeatCountsGiveTheirPassesWithThePauseBetween) {
    // Eight bytes, so the tone has no pause of its own and each gap measured below comes from the
    // 30 ms pause between passes.
    const std::vector<uint8_t> oneTone = SequenceBytes({1000, 2});
    struct Row {
        const char* name;
        int32_t repeatCount;
        size_t passes;
    };
    const Row rows[] = {
        {"0 plays one pass", 0, 1},
        {"1 plays one pass", 1, 1},
        {"3 play three passes", 3, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Played played = Play(oneTone, row.repeatCount, 30, oneTone.size());
        ASSERT_EQ(played.tones.size(), row.passes);
        for (size_t i = 1; i < played.tones.size(); ++i) {
            EXPECT_GE(played.tones[i].startMs - played.tones[i - 1].endMs, 30.0);
        }
        EXPECT_LT(played.endMs - played.tones.back().endMs, 30.0); // no pause after the last
    }
}

TEST(BeepSequence, EndlessSequenceRunsUntilItsStopEventIsSet) {
    EmulatedSpeaker speaker;
    StopEvent stop;
    const std::vector<uint8_t> oneTone = SequenceBytes({1000, 1, 1});
    std::thread player(
        [&] { PlayBeepSequence(oneTone.data(), oneTone.size(), -1, 1, stop.handle); });
    // One pass plays one tone, so three tones prove that the sequence was repeated.
    EXPECT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() >= 3; }));
    platform::SetEvent(stop.handle.load());
    // Returns only once the player has seen the stop event. It must come before the locals go out
    // of scope, because the thread's lambda holds them by reference.
    player.join();
    size_t afterStop = speaker.model.Tones().size();
    // A further pass would take about 3 ms (tone, its pause, pause between passes), so a player
    // still running would add tones within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(speaker.model.Tones().size(), afterStop);
}

TEST(BeepSequence, NullStopEventStopsBeforeTheFirstTone) {
    EmulatedSpeaker speaker;
    std::atomic<platform::Handle> none{nullptr};
    const std::vector<uint8_t> oneTone = SequenceBytes({1000, 1});
    // The count of -1 would repeat without end, so returning at all shows that the null handle
    // counts as a stop. The result is still true, unlike for a sequence that is refused.
    EXPECT_TRUE(PlayBeepSequence(oneTone.data(), oneTone.size(), -1, 1, none));
    EXPECT_TRUE(speaker.model.Tones().empty());
}

TEST(BeepSequence, NullDataPlaysNothing) {
    std::atomic<platform::Handle> none{nullptr};
    // Twelve bytes would be enough for a tone and its pause, so the refusal is due to the null
    // pointer and not to the size.
    EXPECT_FALSE(PlayBeepSequence(nullptr, 12, 0, 0, none));
}

TEST(BeepSequence, DefaultSequencesHoldTheirTones) {
    EXPECT_EQ(kDefaultWarningSequence.size(), 36u);
    EXPECT_EQ(kDefaultErrorSequence.size(), 72u);
    std::vector<uint8_t> warning(kDefaultWarningSequence.begin(), kDefaultWarningSequence.end());
    EXPECT_EQ(warning, SequenceBytes({2300, 150, 100, 2400, 400, 100, 2300, 150, 100}));
    std::vector<uint8_t> error(kDefaultErrorSequence.begin(), kDefaultErrorSequence.end());
    std::vector<uint8_t> pair = SequenceBytes({2300, 150, 100, 2400, 400, 100});
    std::vector<uint8_t> threePairs;
    // Three pairs of 24 bytes make up the 72 bytes checked above.
    for (int i = 0; i < 3; ++i) {
        threePairs.insert(threePairs.end(), pair.begin(), pair.end());
    }
    EXPECT_EQ(error, threePairs);
}

} // namespace
