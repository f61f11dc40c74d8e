// A model of the PC speaker: channel 2 of the 8254 interval timer and the speaker
// control port, recording every tone it would sound.
#pragma once

#include "port_backend.h"

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace pqbusio {

/// Input clock of the 8254 in PC hardware, in Hz.
inline constexpr double kTimerClockHz = 1193182.0;

/// One tone as the speaker sounded it; times in milliseconds of the model's clock.
struct RecordedTone {
    double startMs = 0;
    double endMs = 0;
    uint32_t count = 0; ///< Timer count, 1 to 65536.
    double frequencyHz = 0;
};

/// What a tone listener is told: a tone began to sound, or it stopped.
enum class ToneEvent { Started, Ended };

/// One port access seen by the model.
struct PortAccess {
    enum class Kind { Read, Write };
    Kind kind;
    uint16_t port;
    uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

/// Milliseconds of the monotonic clock, the model's default time source.
double SteadyClockMs();

/// The emulated speaker. Thread-safe: the server drives it while others read what it
/// recorded.
class SpeakerModel final : public PortBackend {
public:
    using Clock = std::function<double()>;
    /// For Started, the tone's endMs is its startMs.
    using ToneListener = std::function<void(ToneEvent, const RecordedTone&)>;

    /// `initialSpeakerPort` is what port 0x61 reads before anything is written.
    explicit SpeakerModel(Clock clock = SteadyClockMs, uint8_t initialSpeakerPort = 0);

    uint32_t ReadPort(uint16_t port, uint8_t& value) override;
    uint32_t WritePort(uint16_t port, uint8_t value) override;
    /// Ends a sounding tone at the current time.
    void Finish() override;

    /// Called (on the thread driving the model, outside its lock) whenever a tone starts and
    /// when it ends; a change of frequency ends one tone and starts the next.
    void SetToneListener(ToneListener listener);
    /// Keeps a log of every access from now on (for tests; off by default).
    void SetAccessLogging(bool on);

    std::vector<RecordedTone> Tones() const;
    std::vector<PortAccess> Accesses() const;

private:
    struct Channel2 {
        bool programmed = false; ///< A full count was written after the last control word.
        bool highBytePending = false;
        uint8_t accessMode = 0; ///< 1 low byte only, 2 high byte only, 3 low then high;
                                ///< 0 before the first control word: counts are ignored.
        uint8_t mode = 3;
        bool bcd = false;
        uint16_t raw = 0;
        uint8_t pendingLowByte = 0; ///< of a count written low then high, until the high byte
        uint8_t readFlipFlop = 0;
    };

    void WriteControlWord(uint8_t value);
    void WriteCount(uint8_t value);
    uint8_t ReadCount();
    uint32_t EffectiveCount() const;
    bool Sounding() const;
    /// What one port write changed: the tone it ended and the tone it started, if any.
    struct Change {
        std::optional<RecordedTone> ended;
        std::optional<RecordedTone> started;
    };
    Change Update(bool wasSounding, uint32_t oldCount);
    void Tell(const Change& change) const;
    void Log(PortAccess::Kind kind, uint16_t port, uint8_t value);

    Clock m_clock;
    ToneListener m_listener;
    mutable std::mutex m_mutex;
    Channel2 m_channel;
    uint8_t m_speakerPort;
    bool m_logging = false;
    bool m_toneOpen = false;
    RecordedTone m_current;
    std::vector<RecordedTone> m_tones;
    std::vector<PortAccess> m_accesses;
};

/// Passes every access to a real backend and lets a model watch the successful ones,
/// so that the tones of real hardware are recorded too.
class ObservedBackend final : public PortBackend {
public:
    ObservedBackend(std::unique_ptr<PortBackend> real, SpeakerModel& observer)
        : m_real(std::move(real)), m_observer(observer) {}
    uint32_t ReadPort(uint16_t port, uint8_t& value) override {
        return m_real->ReadPort(port, value);
    }
    uint32_t WritePort(uint16_t port, uint8_t value) override;
    void Finish() override { m_observer.Finish(); }

private:
    std::unique_ptr<PortBackend> m_real;
    SpeakerModel& m_observer;
};

} // namespace pqbusio
