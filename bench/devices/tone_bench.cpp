// Stop latency of the beep thread and the timing of played tones, measured on the emulated
// speaker. The peer is the floor the platform gives: a bare std::thread stopped through a
// condition variable, and a plain sleep of the tone's length.
#include "devices/beep_sequence.h"
#include "devices/beep_thread.h"
#include "platform/event.h"
#include "pqbusio/device_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void ReportMedians(benchmark::State& state, const std::vector<double>& ours,
                   const std::vector<double>& peer, const char* name) {
    double oursMedian = Median(ours), peerMedian = Median(peer);
    state.counters[std::string(name) + "_median_ms"] = oursMedian;
    state.counters["peer_median_ms"] = peerMedian;
    state.counters["ratio"] = peerMedian > 0 ? oursMedian / peerMedian : 0;
}

// From CBeepThread::Stop until it reports that nothing plays, while the player waits in the
// 10 s pause between passes (Stop itself only signals).
void BM_StopLatencyInPause(benchmark::State& state) {
    EmulatedSpeaker speaker;
    const auto sequence = SequenceBytes({1000, 1});
    std::vector<double> ours, peer;
    for (auto _ : state) {
        CBeepThread thread;
        size_t played = speaker.model.Tones().size();
        thread.Start(sequence.data(), sequence.size(), -1, 10000);
        WaitUntil([&] { return speaker.model.Tones().size() > played; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // well inside the pause
        auto start = Clock::now();
        while (!thread.Stop()) {
        }
        auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ours.push_back(Milliseconds(end - start));
    }
    // The peer: a std::thread waiting 10 s on a condition variable, told to stop.
    for (size_t i = 0; i < ours.size(); ++i) {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        std::thread waiter([&] {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::seconds(10), [&] { return stop; });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto start = Clock::now();
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        waiter.join();
        peer.push_back(Milliseconds(Clock::now() - start));
    }
    ReportMedians(state, ours, peer, "stop_latency");
}
BENCHMARK(BM_StopLatencyInPause)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// How far the emulator's recorded tone and pause lengths lie from the sequence's values.
void BM_ToneTiming(benchmark::State& state) {
    constexpr uint32_t kToneMs = 20, kPauseMs = 20, kTones = 10;
    std::vector<uint8_t> sequence;
    for (uint32_t i = 0; i < kTones; ++i) {
        auto tone = SequenceBytes({2300 + 100 * (i % 2), kToneMs, kPauseMs});
        sequence.insert(sequence.end(), tone.begin(), tone.end());
    }
    std::atomic<platform::Handle> noStop{
        platform::CreateEvent(platform::EventReset::Automatic, false)};
    std::vector<double> ours, peer;
    for (auto _ : state) {
        EmulatedSpeaker speaker;
        auto start = Clock::now();
        PlayBeepSequence(sequence.data(), sequence.size(), 0, 0, noStop);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        auto tones = speaker.model.Tones();
        for (size_t i = 0; i < tones.size(); ++i) {
            ours.push_back(std::fabs(tones[i].endMs - tones[i].startMs - kToneMs));
            if (i + 1 < tones.size()) {
                ours.push_back(std::fabs(tones[i + 1].startMs - tones[i].endMs - kPauseMs));
            }
        }
    }
    platform::CloseHandle(noStop.load());
    // The peer: plain sleeps of the same lengths.
    for (size_t i = 0; i < ours.size(); ++i) {
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kToneMs));
        peer.push_back(std::fabs(Milliseconds(Clock::now() - start) - kToneMs));
    }
    ReportMedians(state, ours, peer, "timing_error");
}
BENCHMARK(BM_ToneTiming)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
