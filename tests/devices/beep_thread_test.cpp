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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kClock = 1193167;

// Each word goes out low byte first. Two words make a tone of frequency and duration (8 bytes); a
// third adds the pause after it (12 bytes).
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    return bytes;
}

/// Short waits for the forced-termination tests, the defaults again afterwards.
class ShortTimeouts {
public:
    // The setter hands back the values it replaces, which the destructor restores. The timeouts
    // are shared by all threads of the class, so this object has to be declared before the CThread
    // it is meant for and so outlive it.
    ShortTimeouts() : m_previous(CThread::SetTimeoutsForTesting({50, 10, 50})) {}
    ~ShortTimeouts() { CThread::SetTimeoutsForTesting(m_previous); }

private:
    ThreadTimeouts m_previous;
};

/// A device whose port writes hang until released, so that a beep thread blocked in a
/// request ignores its stop event.
class HangingBackend final : public pqbusio::PortBackend {
public:
    // Reads answer at once; only writes block. Switching a tone on begins with a write, so the
    // player gets stuck on its very first access.
    uint32_t ReadPort(uint16_t, uint8_t& value) override {
        value = 0;
        return pqbusio::kErrorSuccess;
    }
    // Announces that a write has arrived, then blocks. Waiting gives up the mutex, which is what
    // lets WaitUntilHanging and Release take it. Once released, later writes pass straight
    // through, because the flag is not reset.
    uint32_t WritePort(uint16_t, uint8_t) override {
        std::unique_lock lock(m_mutex);
        m_hanging = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        return pqbusio::kErrorSuccess;
    }
    // Also succeeds if the write arrived before this call, since the flag is tested first. After
    // 10 s it returns false, so a test fails instead of hanging.
    bool WaitUntilHanging() {
        std::unique_lock lock(m_mutex);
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

// A wait of 0 ms only polls the handle. It relies on hThread still being open, also after Stop.
bool Ended(CThread& thread) {
    return platform::WaitForSingleObject(thread.hThread, 0) == platform::kWaitObject0;
}

TEST(BeepThread, StopWithoutAThreadReturnsTrueAtOnce) {
    CBeepThread thread;
    EXPECT_EQ(thread.dwEventError, 0u);
    auto start = Clock::now();
    EXPECT_TRUE(thread.Stop());
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST(BeepThread, StopEndsTheThreadAtOnceWhereverThePlayerIs) {
    struct Row {
        const char* name;
        std::vector<uint8_t> sequence;
        uint32_t pauseBetweenPasses;
        size_t tonesBeforeStop; // the stop comes once this many tones have ended
    };
    // Each row parks the player in a different wait, long enough for the stop to fall inside it.
    // All sequences repeat endlessly, so none ends by itself.
    const Row rows[] = {
        {"during a tone", Bytes({1000, 150}), 0, 0},
        {"during the tone's own pause", Bytes({1000, 1, 10000}), 0, 1},
        {"during the pause between passes", Bytes({1000, 1}), 10000, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EmulatedSpeaker speaker;
        CBeepThread thread;
        ASSERT_TRUE(
            thread.Start(row.sequence.data(), row.sequence.size(), -1, row.pauseBetweenPasses));
        if (row.tonesBeforeStop == 0) {
            // Tones() lists only tones that have ended, so it cannot show one in progress.
            // Switching on takes five port accesses: three timer writes, then a read and a write
            // of the speaker port. From the fifth on, the tone sounds.
            ASSERT_TRUE(WaitUntil([&] { return speaker.model.Accesses().size() >= 5; }));
        } else {
            ASSERT_TRUE(
                WaitUntil([&] { return speaker.model.Tones().size() >= row.tonesBeforeStop; }));
        }
        auto start = Clock::now();
        EXPECT_TRUE(thread.Stop());
        EXPECT_LT(Clock::now() - start, 2s); // the pauses would have taken 10 s
        EXPECT_TRUE(Ended(thread));
        // A tone cut short is still switched off and recorded, so the first row expects max(0, 1)
        // = 1. In the other rows a second tone would mean that the player went on after the stop.
        EXPECT_EQ(speaker.model.Tones().size(), std::max<size_t>(row.tonesBeforeStop, 1));
    }
}

TEST(BeepThread, StartStopStartPlaysTheSecondSequence) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto first = Bytes({1000, 1, 1});
    const auto second = Bytes({2000, 1, 1});
    ASSERT_TRUE(thread.Start(first.data(), first.size(), -1, 1));
    // The stop may come before the first thread has looked at its event. A signal left over from
    // it must not reach the thread started next.
    EXPECT_TRUE(thread.Stop());
    ASSERT_TRUE(thread.Start(second.data(), second.size(), -1, 1));
    EXPECT_TRUE(WaitUntil([&] {
        auto tones = speaker.model.Tones();
        // The count tells the sequences apart: 1193167 / 2000 = 596 for the second, 1193 for the
        // first.
        return !tones.empty() && tones.back().count == kClock / 2000;
    })) << "the second thread saw the first stop signal";
    EXPECT_FALSE(Ended(thread));
    EXPECT_TRUE(thread.Stop());
}

TEST(BeepThread, StartingASequenceStopsThePlayingOne) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto first = Bytes({1000, 1, 1});
    const auto second = Bytes({2000, 1, 1});
    ASSERT_TRUE(thread.Start(first.data(), first.size(), -1, 1));
    ASSERT_TRUE(WaitUntil([&] { return !speaker.model.Tones().empty(); }));
    ASSERT_TRUE(thread.Start(second.data(), second.size(), -1, 1));
    // Taken after Start has returned, by which time the first thread must have ended. Every tone
    // from this index on therefore has to belong to the second sequence.
    size_t switched = speaker.model.Tones().size();
    ASSERT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() >= switched + 3; }));
    EXPECT_TRUE(thread.Stop());
    auto tones = speaker.model.Tones();
    for (size_t i = switched; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].count, kClock / 2000) << "tone " << i;
    }
}

TEST(BeepThread, SevenBytesAreRefusedWhileTheSequenceKeepsPlaying) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto sequence = Bytes({1000, 1, 1});
    ASSERT_TRUE(thread.Start(sequence.data(), 8, -1, 1));
    // Seven bytes are one short of a tone. The refusal has to come before the running thread is
    // touched, or the tones awaited below would not follow.
    EXPECT_FALSE(thread.Start(sequence.data(), 7, -1, 1));
    EXPECT_FALSE(thread.Start(nullptr, 12, -1, 1));
    size_t before = speaker.model.Tones().size();
    EXPECT_TRUE(WaitUntil([&] { return speaker.model.Tones().size() >= before + 2; }));
    EXPECT_FALSE(Ended(thread));
    EXPECT_TRUE(thread.Stop());
}

TEST(BeepThread, FiniteSequenceEndsByItselfWithExitCodeZero) {
    EmulatedSpeaker speaker;
    CBeepThread thread;
    const auto sequence = Bytes({1000, 1, 1, 1100, 1});
    // 20 bytes hold two tones, the second without its own pause. Two passes give the 4 tones
    // expected below.
    ASSERT_TRUE(thread.Start(sequence.data(), sequence.size(), 2, 1));
    ASSERT_EQ(platform::WaitForSingleObject(thread.hThread, 10000), platform::kWaitObject0);
    // Starts at 1 so that the 0 checked below must come from the thread.
    uint32_t exitCode = 1;
    ASSERT_TRUE(platform::GetExitCodeThread(thread.hThread, exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(speaker.model.Tones().size(), 4u);
    EXPECT_TRUE(thread.Stop());
}

TEST(BeepThread, ThreadStuckInTheDeviceIsTerminatedAfterTheTimeouts) {
    // These locals are destroyed in reverse order, so the short timeouts and the device outlast
    // the thread object in the inner scope.
    ShortTimeouts timeouts;
    HangingBackend hanging;
    InProcessDevice device(hanging);
    TraceCapture capture(5);
    uint32_t threadId = 0;
    {
        CBeepThread thread;
        const auto sequence = Bytes({1000, 1});
        ASSERT_TRUE(thread.Start(sequence.data(), sequence.size(), -1, 1));
        // Kept outside the scope, because the warning is checked after the thread object is gone.
        threadId = thread.dwThreadId;
        ASSERT_TRUE(hanging.WaitUntilHanging());
        EXPECT_FALSE(thread.Stop()); // the thread does not end within the stop wait
        // Drops what Stop traced, so the text checked below comes from the destructor that runs at
        // the closing brace.
        capture.Clear();
    }
    // Only now may the write return: released earlier, the thread could have ended by itself and
    // no termination would be needed.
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
    std::atomic<bool> done{false}; ///< the thread's last access
};

// Reports that it runs, then polls until released. The Ignorer must stay alive until done is set,
// after which the thread no longer touches it.
uint32_t IgnoreEverything(void* parameter) {
    auto* ignorer = static_cast<Ignorer*>(parameter);
    ignorer->running = true;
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
            // The handle is put into the object directly, so only the destructor deals with the
            // thread; no Stop comes first.
            thread.hThread = platform::CreateThread(
                IgnoreEverything, &ignorer, platform::ThreadStart::Running, &thread.dwThreadId);
            ASSERT_NE(thread.hThread, nullptr);
            // Makes sure the thread is in its loop, so the destructor meets one that will not end
            // by itself.
            ASSERT_TRUE(WaitUntil([&] { return ignorer.running.load(); }));
            observer = thread.hThread;
        }
        std::string text = capture.Utf8();
        bool warned = text.find("WARNING! RUNNING THREAD") != std::string::npos;
        EXPECT_EQ(warned, terminate != 0) << text;
        // The copied handle value should no longer be valid, so closing it a second time has to
        // fail.
        EXPECT_FALSE(platform::CloseHandle(observer)) << "the destructor closes the handle";
        ignorer.release = true;
        // A surviving thread still uses the Ignorer on this loop's stack, so it must finish before
        // the iteration ends. A terminated one never sets done, and waiting for it would only run
        // into the timeout.
        if (!terminate) {
            EXPECT_TRUE(WaitUntil([&] { return ignorer.done.load(); })) << "the thread runs on";
        }
    }
}

TEST(Thread, DestructorGivesAnEndingThreadItsGraceAndDoesNotWarn) {
    TraceCapture capture(5);
    Ignorer ignorer;
    // Released in advance, the thread returns as soon as it has set its flags.
    ignorer.release = true;
    {
        CThread thread;
        thread.hThread = platform::CreateThread(IgnoreEverything, &ignorer,
                                                platform::ThreadStart::Running, &thread.dwThreadId);
    }
    // The thread may not even have begun when the destructor starts, so this shows that the
    // destructor waited long enough for it to run.
    EXPECT_TRUE(ignorer.running);
    EXPECT_EQ(capture.Utf8().find("WARNING"), std::string::npos);
}

} // namespace
