// The worker thread and the beep thread: start, stop, restart, and forced termination.
#include "devices/beep_thread.h"
#include "devices/thread.h"
#include "platform/thread.h"
#include "pqbusio/device_harness.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Exercises CBeepThread on an emulated speaker, on one whose gate can hold the player inside the
// device, and on a backend that hangs, and then CThread alone with a plain thread function. The
// tests mostly wait for a recorded state, such as a number of port accesses or ended tones, before
// they act, so that a stop meets the player at a known place. Stop may return false while the
// player is still busy, and StopsPlaying therefore repeats it until it returns true. Speakers and
// backends are declared before the thread object and so outlive it.
constexpr uint32_t kClock = 1193167;

/// Short waits for the forced-termination tests, the defaults again afterwards.
class ShortTimeouts {
public:
    // The static setter returns the values that were in force. Keeping them lets the destructor
    // put them back, or the short waits would carry over into later tests.
    ShortTimeouts() : m_previous(CThread::SetTimeoutsForTesting({1000, 10, 50})) {}
    ~ShortTimeouts() { CThread::SetTimeoutsForTesting(m_previous); }

private:
    ThreadTimeouts m_previous;
};

/// A device whose port writes hang until released, so that a beep thread blocked in a
/// request ignores its stop event.
class HangingBackend final : public pqbusio::PortBackend {
public:
    // Reads return at once, so a thread can hang only in a write.
    uint32_t ReadPort(uint16_t, uint8_t& value) override {
        value = 0;
        return pqbusio::kErrorSuccess;
    }
    uint32_t WritePort(uint16_t, uint8_t) override {
        std::unique_lock lock(m_mutex);
        // Set under the lock before waiting, so that WaitUntilHanging sees it even when it is
        // called later. The wait below gives the mutex up, which lets the other two methods in.
        m_hanging = true;
        m_changed.notify_all();
        // The predicate guards against spurious wake-ups and lets a write pass at once when
        // Release came first. m_released is not cleared again, so later writes do not hang either.
        m_changed.wait(lock, [this] { return m_released; });
        return pqbusio::kErrorSuccess;
    }
    bool WaitUntilHanging() {
        std::unique_lock lock(m_mutex);
        // Gives up after 10 s and returns false, so a thread that does not reach the device fails
        // the test instead of blocking it.
        return m_changed.wait_for(lock, 10s, [this] { return m_hanging; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hanging = false;
    bool m_released = false;
};

/// Waits until Stop reports that nothing plays any more.
bool StopsPlaying(CBeepThread& thread) {
    // Each poll asks the player to stop again, so a request that came too early for it is followed
    // by another.
    return WaitUntil([&] { return thread.Stop(); });
}

double LengthMs(const pqbusio::RecordedTone& tone) {
    return tone.endMs - tone.startMs;
}

TEST(BeepThread, StopWithoutASequenceReturnsTrue) {
    CBeepThread thread;
    EXPECT_EQ(thread.dwEventError, 0u);
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(thread.hThread, nullptr) << "the thread starts with the first sequence";
}

TEST(BeepThread, StopSilencesAtOnceWhereverThePlayerIs) {
    struct Row {
        const char* name;
        std::vector<uint8_t> sequence;
        uint32_t pauseBetweenPasses;
        size_t tonesBeforeStop; // the stop comes once this many tones have ended
    };
    // Each row repeats without end and holds one 60 s stretch, so the player can finish in time
    // only if the stop interrupts that tone or pause.
    const Row rows[] = {
        {"in the middle of a 60 s tone", SequenceBytes({1000, 60000}), 0, 0},
        {"during the tone's own pause", SequenceBytes({1000, 1, 60000}), 0, 1},
        {"during the pause between passes", SequenceBytes({1000, 1}), 60000, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EmulatedSpeaker speaker;
        CBeepThread thread;
        ASSERT_TRUE(
            thread.Start(row.sequence.data(), row.sequence.size(), -1, row.pauseBetweenPasses));
        if (row.tonesBeforeStop == 0) {
            // A tone is recorded when it ends, so the 60 s tone cannot be awaited through Tones().
            // The port accesses show that it has begun.
            ASSERT_TRUE(WaitUntil([&] { return speaker.model.Accesses().size() >= 5; }));
        } else {
            ASSERT_TRUE(
                WaitUntil([&] { return speaker.model.Tones().size() >= row.tonesBeforeStop; }));
        }
        // The result is left unchecked because the player may need longer than this one call
        // waits. StopsPlaying then settles it.
        thread.Stop();
        ASSERT_TRUE(StopsPlaying(thread));
        auto tones = speaker.model.Tones();
        // In the first row the interrupted tone itself is recorded, max(0, 1) = 1. In the others
        // the one tone had already ended, and a second would mean that the player went on after
        // the stop.
        ASSERT_EQ(tones.size(), std::max<size_t>(row.tonesBeforeStop, 1));
        EXPECT_LT(LengthMs(tones.back()), 10000.0) << "the tone was cut short";
    }
}

TEST(BeepThread, StartStopStartPlaysTheSecondSequence) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto first = SequenceBytes({1000, 1, 1});
    const auto second = SequenceBytes({2000, 1, 1});
    ASSERT_TRUE(thread.Start(first.data(), first.size(), -1, 1));
    // The next Start follows without waiting for the player, so a stop signal left over from here
    // would silence the second sequence too.
    thread.Stop();
    ASSERT_TRUE(thread.Start(second.data(), second.size(), -1, 1));
    EXPECT_TRUE(WaitUntil([&] {
        auto tones = speaker.model.Tones();
        // The second sequence's count is 1193167 / 2000 = 596, against 1193 for the first. Two
        // tones with that count last show that the second one plays.
        return tones.size() >= 2 && tones.back().count == kClock / 2000;
    })) << "the second sequence saw the first stop signal";
    thread.Stop();
    EXPECT_TRUE(StopsPlaying(thread));
}

TEST(BeepThread, StartingASequenceSilencesThePlayingOneAtOnce) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto first = SequenceBytes({1000, 60000});
    const auto second = SequenceBytes({2000, 1, 1});
    ASSERT_TRUE(thread.Start(first.data(), first.size(), -1, 1));
    // Makes sure that the second Start interrupts a tone under way and not a player that has yet
    // to begin.
    ASSERT_TRUE(WaitUntil([&] { return speaker.model.Accesses().size() >= 5; }));
    ASSERT_TRUE(thread.Start(second.data(), second.size(), -1, 1));
    // The interrupted first tone and at least three of the second sequence, so the loop below has
    // several neighbours to compare.
    ASSERT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() >= 4; }));
    thread.Stop();
    EXPECT_TRUE(StopsPlaying(thread));
    auto tones = speaker.model.Tones();
    EXPECT_EQ(tones[0].count, kClock / 1000);
    EXPECT_LT(LengthMs(tones[0]), 10000.0);
    for (size_t i = 1; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].count, kClock / 2000) << "tone " << i;
        // A tone that began before the previous one ended would mean two players on the speaker at
        // the same time.
        EXPECT_GE(tones[i].startMs, tones[i - 1].endMs) << "tone " << i << " overlaps";
    }
}

TEST(BeepThread, SevenBytesAreRefusedWhileTheSequenceKeepsPlaying) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto sequence = SequenceBytes({1000, 1, 1});
    // Of the 12 bytes only frequency and length are passed, so the tone has no pause of its own.
    // Eight bytes are the shortest size accepted, one more than the refused call below.
    ASSERT_TRUE(thread.Start(sequence.data(), 8, -1, 1));
    EXPECT_FALSE(thread.Start(sequence.data(), 7, -1, 1));
    EXPECT_FALSE(thread.Start(nullptr, 12, -1, 1));
    // Counted after both refusals. One further tone could be the one already sounding, so two are
    // awaited to show that the sequence goes on.
    size_t before = speaker.model.Tones().size();
    EXPECT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() >= before + 2; }));
    thread.Stop();
    EXPECT_TRUE(StopsPlaying(thread));
}

TEST(BeepThread, FiniteSequenceEndsByItself) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto sequence = SequenceBytes({1000, 1, 1, 1100, 1});
    // The 20 bytes hold two tones, the second without a pause, so two passes give four tones.
    ASSERT_TRUE(thread.Start(sequence.data(), sequence.size(), 2, 1));
    ASSERT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() >= 4; }));
    // Longer than a third pass would take, so an extra tone would be counted below. It also gives
    // the player time to finish after its last tone.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(thread.Stop()) << "nothing plays after the second pass";
    EXPECT_EQ(speaker.model.Tones().size(), 4u);
}

TEST(BeepThread, StartAfterAStopThatDidNotFinishLeavesOnePlayerThatStops) {
    GatedSpeaker gated;
    gated.model.SetAccessLogging(true);
    InProcessDevice device(gated);
    CBeepThread thread;
    const auto first = SequenceBytes({1000, 60000});
    const auto second = SequenceBytes({2000, 1, 1});
    ASSERT_TRUE(thread.Start(first.data(), first.size(), -1, 1));
    // The tone must be sounding before the gate closes, so that what gets held is the write that
    // ends it.
    ASSERT_TRUE(WaitUntil([&] { return gated.model.Accesses().size() >= 5; }));
    gated.Close(); // switching the tone off now waits in the device
    thread.Stop();
    ASSERT_TRUE(gated.WaitUntilHeld());
    EXPECT_FALSE(thread.Stop()) << "the player is still in the device";
    // Starting is accepted although the earlier player is still held in the device. The Stop that
    // follows must reach whichever player is left once the gate opens.
    ASSERT_TRUE(thread.Start(second.data(), second.size(), -1, 1));
    thread.Stop();
    gated.Open();
    ASSERT_TRUE(StopsPlaying(thread)) << "a later Stop reaches the player";
    // Taken after Stop has returned true, so a tone added during the sleep would come from a
    // player that was left behind.
    size_t tones = gated.model.Tones().size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gated.model.Tones().size(), tones) << "nothing plays after Stop returned true";
}

TEST(BeepThread, DestructionMidToneSilencesAndEndsTheThreadWithoutTerminatingIt) {
    EmulatedSpeaker speaker;
    TraceCapture capture(5);
    {
        CBeepThread thread;
        const auto sequence = SequenceBytes({1000, 60000});
        ASSERT_TRUE(thread.Start(sequence.data(), sequence.size(), -1, 1));
        ASSERT_TRUE(WaitUntil([&] { return speaker.model.Accesses().size() >= 5; }));
    }
    // The destructor does not wait for the thread; the tone stops all the same.
    ASSERT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() == 1; }));
    EXPECT_LT(LengthMs(speaker.model.Tones()[0]), 10000.0);
    // The thread outlives its object here. Waiting for it completes the trace before the search,
    // so a late warning is not missed.
    CThread::WaitForEndingThreads();
    // The text must match the spelling of the warning exactly, because a search for absence passes
    // for a word that is not traced at all.
    EXPECT_EQ(capture.Utf8().find("TEMINATED"), std::string::npos) << capture.Utf8();
}

TEST(BeepThread, ThreadStuckInTheDeviceIsTerminatedAfterTheTimeouts) {
    // Declared first and so destroyed last, when the device and the trace capture are already
    // gone.
    ShortTimeouts timeouts;
    HangingBackend hanging;
    InProcessDevice device(hanging);
    TraceCapture capture(5);
    uint32_t threadId = 0;
    {
        CBeepThread thread;
        const auto sequence = SequenceBytes({1000, 1});
        ASSERT_TRUE(thread.Start(sequence.data(), sequence.size(), -1, 1));
        threadId = thread.dwThreadId;
        // The thread must be inside the write before it is asked to stop, or it could see the stop
        // event and end normally.
        ASSERT_TRUE(hanging.WaitUntilHanging());
        EXPECT_FALSE(thread.Stop()); // the thread does not end within the stop wait
        // Drops what was traced so far, so that the text checked below comes from the destructor
        // and the wait after it.
        capture.Clear();
    }
    CThread::WaitForEndingThreads(); // as the library's unload does
    // Only after the wait: released earlier, the thread would leave the device and end by itself,
    // and there would be no termination to report.
    hanging.Release();
    std::string text = capture.Utf8();
    EXPECT_NE(text.find("\n~CThread - name=\"\" (bTerminateThread=1)"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\n ###  WARNING! RUNNING THREAD " + std::to_string(threadId) +
                        " () TEMINATED!  ###\n"),
              std::string::npos)
        << text;
}

/// What a thread that ignores every stop request shares with its test.
struct Ignorer {
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    // Once this is set the thread no longer touches the Ignorer, so the test may let it go out of
    // scope.
    std::atomic<bool> done{false}; ///< the thread's last access
};

uint32_t IgnoreEverything(void* parameter) {
    auto* ignorer = static_cast<Ignorer*>(parameter);
    ignorer->running = true;
    // Sees nothing but the release flag, so no stop request can end the loop. The flags are atomic
    // because the test sets and reads them from another thread.
    while (!ignorer->release) {
        platform::Sleep(1);
    }
    ignorer->done = true;
    return 5;
}

TEST(Thread, DestructorTerminatesOnlyWithTerminateSet) {
    ShortTimeouts timeouts;
    for (int32_t terminate : {1, 0}) {
        SCOPED_TRACE(terminate ? "terminate set" : "terminate cleared");
        Ignorer ignorer;
        platform::Handle observer = nullptr;
        TraceCapture capture(5);
        {
            CThread thread;
            thread.bTerminateThread = terminate;
            thread.hThread = platform::CreateThread(
                IgnoreEverything, &ignorer, platform::ThreadStart::Running, &thread.dwThreadId);
            ASSERT_NE(thread.hThread, nullptr);
            // The destructor has to meet a thread that is already running, and only then is its
            // effect on it tested.
            ASSERT_TRUE(WaitUntil([&] { return ignorer.running.load(); }));
            // Copies the handle value, since the object that holds it is gone when the handle is
            // checked.
            observer = thread.hThread;
        }
        std::string text = capture.Utf8();
        bool warned = text.find("WARNING! RUNNING THREAD") != std::string::npos;
        EXPECT_EQ(warned, terminate != 0) << text;
        // Closing the same handle again must fail, which shows that the destructor had closed it
        // in both cases.
        EXPECT_FALSE(platform::CloseHandle(observer)) << "the destructor closes the handle";
        ignorer.release = true;
        if (!terminate) {
            // With terminate cleared the thread still uses the local Ignorer, so the test waits
            // for its last access before the iteration ends. A terminated thread would not set
            // done, so that case does not wait.
            EXPECT_TRUE(WaitUntil([&] { return ignorer.done.load(); })) << "the thread runs on";
        }
    }
}

TEST(Thread, DestructorGivesAnEndingThreadItsGraceAndDoesNotWarn) {
    TraceCapture capture(5);
    Ignorer ignorer;
    // Set before the thread starts, so that it leaves its loop at once and is about to end when
    // the destructor runs.
    ignorer.release = true;
    {
        CThread thread;
        thread.hThread = platform::CreateThread(IgnoreEverything, &ignorer,
                                                platform::ThreadStart::Running, &thread.dwThreadId);
    }
    // Without this check, a thread that did not run at all would pass as one that ended in time.
    EXPECT_TRUE(ignorer.running);
    EXPECT_EQ(capture.Utf8().find("WARNING"), std::string::npos);
}

} // namespace
