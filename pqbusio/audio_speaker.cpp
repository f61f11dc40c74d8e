// The tones as a square wave on the sound card, through ALSA.
#include "tone_output.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace pqbusio {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int16_t kAmplitude = 8000; // a quarter of full scale, as in the WAV files
// How far the samples run ahead of what sounds: the device's buffer, filled a period at a time.
constexpr unsigned kBufferUs = 10000;
constexpr unsigned kPeriodFrames = kAudioSampleRate / 400; // 2.5 ms
// Every change is heard this long after its time: the buffer, the period being made, and a
// margin so that the second of two changes made at one instant (a tone's end and the next
// one's start) is there when the first is placed, even if its call comes a little later.
constexpr auto kLatency = std::chrono::microseconds(15000);

SteadyClock::duration Frames(uint64_t frames) {
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / kAudioSampleRate));
}

class AudioSpeaker final : public ToneOutput {
public:
    AudioSpeaker(snd_pcm_t* pcm, std::string device)
        : m_pcm(pcm), m_device(std::move(device)), m_period(kPeriodFrames),
          m_start(SteadyClock::now()) {
        m_thread = std::thread([this] { Play(); });
    }
    ~AudioSpeaker() override {
        m_running = false;
        m_thread.join();
        snd_pcm_drain(m_pcm);
        snd_pcm_close(m_pcm);
    }
    AudioSpeaker(const AudioSpeaker&) = delete;
    AudioSpeaker& operator=(const AudioSpeaker&) = delete;

    void Sound(double frequencyHz, double atMs) override { Change(frequencyHz, atMs); }
    void Silence(double atMs) override { Change(0, atMs); }

private:
    struct ToneChange {
        SteadyClock::time_point at;
        double frequencyHz;
    };

    void Change(double frequencyHz, double atMs) {
        auto at = SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double, std::milli>(atMs)));
        std::lock_guard lock(m_lock);
        m_changes.push_back({at, frequencyHz});
    }

    /// Writes a period at a time, each sample with the tone of the changes timed up to when it
    /// sounds less the latency: so changes keep their distances at the sample, and a tone that
    /// ends as the next starts leaves no silence between them.
    ///
    /// A sound card holds a writer back once its buffer is full, and tells how much it holds
    /// ahead of the new samples. A device that keeps nothing queued (a file, the null device) is
    /// kept to real time here instead, sample N due N / rate after the start and written no
    /// more than a buffer ahead, so that what it records is what would have sounded.
    void Play() {
        const auto bufferAhead = std::chrono::microseconds(kBufferUs);
        uint64_t written = 0;
        double frequency = 0;
        double phase = 0; // of the square wave, in periods of the wave, kept across tones
        std::vector<ToneChange> changes;
        while (m_running) {
            auto due = m_start + Frames(written);
            snd_pcm_sframes_t queued = 0;
            bool devicePaces = snd_pcm_delay(m_pcm, &queued) == 0 && queued > 0;
            if (!devicePaces && due > SteadyClock::now() + bufferAhead) {
                std::this_thread::sleep_until(due - bufferAhead);
            }
            // When the period's first sample sounds.
            auto sounds =
                devicePaces ? SteadyClock::now() + Frames(static_cast<uint64_t>(queued)) : due;
            {
                std::lock_guard lock(m_lock);
                changes.insert(changes.end(), m_changes.begin(), m_changes.end());
                m_changes.clear();
            }
            size_t next = 0;
            for (size_t i = 0; i < m_period.size(); ++i) {
                auto at = sounds + Frames(i) - kLatency;
                for (; next < changes.size() && changes[next].at <= at; ++next) {
                    frequency = changes[next].frequencyHz;
                }
                if (frequency > 0) {
                    m_period[i] = phase < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude);
                    phase += frequency / kAudioSampleRate;
                    phase -= std::floor(phase);
                } else {
                    m_period[i] = 0;
                }
            }
            // Changes timed after this period belong to a later one.
            changes.erase(changes.begin(), changes.begin() + static_cast<ptrdiff_t>(next));
            if (!Write()) {
                return;
            }
            written += m_period.size();
        }
    }

    /// Hands one period to the device, recovering from an underrun; false if the device failed.
    bool Write() {
        const int16_t* samples = m_period.data();
        snd_pcm_uframes_t left = m_period.size();
        while (left > 0) {
            snd_pcm_sframes_t done = snd_pcm_writei(m_pcm, samples, left);
            if (done < 0) {
                done = snd_pcm_recover(m_pcm, static_cast<int>(done), 1);
                if (done < 0) {
                    std::fprintf(stderr, "pqbusio: sound device %s failed: %s\n", m_device.c_str(),
                                 snd_strerror(static_cast<int>(done)));
                    return false;
                }
                continue;
            }
            samples += done;
            left -= static_cast<snd_pcm_uframes_t>(done);
        }
        return true;
    }

    snd_pcm_t* m_pcm;
    std::string m_device;
    std::vector<int16_t> m_period;
    SteadyClock::time_point m_start; ///< when the first sample is due
    std::mutex m_lock;
    std::vector<ToneChange> m_changes; ///< made since the last period, in order
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// ALSA's own messages would repeat, less plainly, what the caller is told.
extern "C" void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

} // namespace

std::unique_ptr<ToneOutput> OpenAudioSpeaker(const std::string& device, std::string& error) {
    snd_lib_error_set_handler(IgnoreAlsaMessage);
    snd_pcm_t* pcm = nullptr;
    int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (result >= 0) {
        result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                    kAudioSampleRate, 1, kBufferUs);
        if (result < 0) {
            snd_pcm_close(pcm);
        }
    }
    if (result < 0) {
        error = "cannot open the sound device " + device + ": " + snd_strerror(result);
        return nullptr;
    }
    return std::make_unique<AudioSpeaker>(pcm, device);
}

} // namespace pqbusio
