// The 8254 channel 2 and speaker port model.
#include "speaker_model.h"

#include "devices/busio_request.h"

#include <chrono>

namespace pqbusio {

namespace {

// Fields of an 8254 control word.
constexpr uint8_t kSelectMask = 0xC0;
constexpr uint8_t kSelectChannel2 = 0x80;
constexpr uint8_t kAccessShift = 4;
constexpr uint8_t kAccessLatch = 0;
constexpr uint8_t kAccessLow = 1;
constexpr uint8_t kAccessHigh = 2;
constexpr uint8_t kAccessLowThenHigh = 3;
// Bits of the speaker port that a write changes: gate, data and the two check enables.
constexpr uint8_t kSpeakerWritable = 0x0F;
// Gate and data together: with either bit clear the speaker is silent.
constexpr uint8_t kSpeakerOn = 0x03;

// Reads four decimal digits from the top nibble down, so 0x1234 gives 1234. A nibble above 9
// counts as 9: 0x001A gives 19.
uint32_t DecodeBcd(uint16_t raw) {
    uint32_t value = 0;
    for (int shift = 12; shift >= 0; shift -= 4) {
        uint32_t digit = (raw >> shift) & 0xF;
        value = value * 10 + (digit > 9 ? 9 : digit);
    }
    return value;
}

} // namespace

// The epoch is arbitrary, so only differences between two of these times mean anything.
double SteadyClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

SpeakerModel::SpeakerModel(Clock clock, uint8_t initialSpeakerPort)
    : m_clock(std::move(clock)), m_speakerPort(initialSpeakerPort) {}

uint32_t SpeakerModel::ReadPort(uint16_t port, uint8_t& value) {
    std::lock_guard lock(m_mutex);
    switch (port) {
    case SPEAKER_CONTROL_PORT:
        value = m_speakerPort;
        break;
    case TIMER1_DATA_PORT2:
        // Reading can flip which byte comes next, so even a read changes state and needs the lock.
        value = ReadCount();
        break;
    default: // the mode register is write-only; other ports behave like an empty bus
        value = 0xFF;
        break;
    }
    Log(PortAccess::Kind::Read, port, value);
    return kErrorSuccess;
}

// Takes the sounding state and count before the write and lets Update compare them with those
// after it, so no case has to work out its own effect on the tone. The listener is told once the
// lock is released, so it can call Tones or Accesses without meeting a lock its own thread holds.
uint32_t SpeakerModel::WritePort(uint16_t port, uint8_t value) {
    Change change;
    {
        std::lock_guard lock(m_mutex);
        Log(PortAccess::Kind::Write, port, value);
        bool wasSounding = Sounding();
        uint32_t oldCount = EffectiveCount();
        switch (port) {
        case TIMER1_CONTROL_PORT:
            WriteControlWord(value);
            break;
        case TIMER1_DATA_PORT2:
            WriteCount(value);
            break;
        case SPEAKER_CONTROL_PORT:
            // The upper four bits keep their value: with 0x30 in the port, writing 0xF3 leaves
            // 0x33.
            m_speakerPort = (m_speakerPort & ~kSpeakerWritable) | (value & kSpeakerWritable);
            break;
        default:
            break;
        }
        change = Update(wasSounding, oldCount);
    }
    Tell(change);
    return kErrorSuccess;
}

// Closes a tone still sounding so that it reaches the recorded list and the listener. The channel
// and port keep their state, and a second call finds no open tone and reports nothing.
void SpeakerModel::Finish() {
    Change change;
    {
        std::lock_guard lock(m_mutex);
        if (m_toneOpen) {
            m_current.endMs = m_clock();
            m_tones.push_back(m_current);
            m_toneOpen = false;
            change.ended = m_current;
        }
    }
    Tell(change);
}

void SpeakerModel::Tell(const Change& change) const {
    if (!m_listener) {
        return;
    }
    // The end comes first, so on a change of pitch the listener hears of the old tone's end before
    // the new one's start.
    if (change.ended) {
        m_listener(ToneEvent::Ended, *change.ended);
    }
    if (change.started) {
        m_listener(ToneEvent::Started, *change.started);
    }
}

// Takes no lock, and Tell reads the listener without one, so set it before other threads use the
// ports.
void SpeakerModel::SetToneListener(ToneListener listener) {
    m_listener = std::move(listener);
}

void SpeakerModel::SetAccessLogging(bool on) {
    std::lock_guard lock(m_mutex);
    m_logging = on;
}

// Holds finished tones only; one still sounding is added when it ends or at Finish.
std::vector<RecordedTone> SpeakerModel::Tones() const {
    std::lock_guard lock(m_mutex);
    return m_tones;
}

std::vector<PortAccess> SpeakerModel::Accesses() const {
    std::lock_guard lock(m_mutex);
    return m_accesses;
}

// For example 0xB6, binary 10 11 011 0, selects channel 2, low then high byte, mode 3 and a binary
// count.
void SpeakerModel::WriteControlWord(uint8_t value) {
    if ((value & kSelectMask) != kSelectChannel2) {
        return; // channels 0 and 1 and the read-back command do not concern the speaker
    }
    uint8_t access = (value >> kAccessShift) & 3;
    // The tone goes on unchanged; only the read order restarts, so the next read gives the low
    // byte.
    if (access == kAccessLatch) {
        m_channel.readFlipFlop = 0;
        return;
    }
    // A new control word stops the channel until its count has been written.
    m_channel.accessMode = access;
    m_channel.mode = (value >> 1) & 7;
    if (m_channel.mode >= 6) {
        m_channel.mode -= 4; // modes 6 and 7 are aliases of 2 and 3
    }
    m_channel.bcd = (value & 1) != 0;
    // This silences the channel, so Update ends a sounding tone at the control word and starts a
    // new one when the count is complete, even if the count is the same. The old count stays
    // readable meanwhile.
    m_channel.programmed = false;
    m_channel.highBytePending = false;
    m_channel.readFlipFlop = 0;
}

void SpeakerModel::WriteCount(uint8_t value) {
    switch (m_channel.accessMode) {
    case kAccessLow:
        m_channel.raw = value;
        m_channel.programmed = true;
        break;
    case kAccessHigh:
        // The low byte becomes zero: writing 0x04 gives a count of 0x0400, or 1024.
        m_channel.raw = static_cast<uint16_t>(value << 8);
        m_channel.programmed = true;
        break;
    case kAccessLowThenHigh:
        // The counter takes a new count only when both bytes are in, so the low byte alone
        // changes no tone.
        if (!m_channel.highBytePending) {
            m_channel.pendingLowByte = value;
            m_channel.highBytePending = true;
        } else {
            // Writing 0xA9 and then 0x04 gives 0x04A9, a count of 1193.
            m_channel.raw = static_cast<uint16_t>(m_channel.pendingLowByte | (value << 8));
            m_channel.highBytePending = false;
            m_channel.programmed = true;
        }
        break;
    default:
        break; // no control word yet
    }
}

// Returns the count as it was written, not one that runs down. In the two-byte mode, and before
// any control word, successive reads alternate between low and high byte.
uint8_t SpeakerModel::ReadCount() {
    uint16_t raw = m_channel.raw;
    if (m_channel.accessMode == kAccessHigh) {
        return static_cast<uint8_t>(raw >> 8);
    }
    if (m_channel.accessMode == kAccessLow) {
        return static_cast<uint8_t>(raw);
    }
    uint8_t byte = m_channel.readFlipFlop == 0 ? static_cast<uint8_t>(raw) : raw >> 8;
    m_channel.readFlipFlop ^= 1;
    return byte;
}

// A written zero stands for the largest count, 65536 in binary or 10000 in BCD. The result is
// therefore never zero, which the division in Update relies on.
uint32_t SpeakerModel::EffectiveCount() const {
    if (m_channel.bcd) {
        return m_channel.raw == 0 ? 10000 : DecodeBcd(m_channel.raw);
    }
    return m_channel.raw == 0 ? 65536 : m_channel.raw;
}

bool SpeakerModel::Sounding() const {
    // Modes 2 and 3 repeat their count, so they give a tone; the one-shot modes only click.
    bool periodic = m_channel.mode == 2 || m_channel.mode == 3;
    return m_channel.programmed && periodic && (m_speakerPort & kSpeakerOn) == kSpeakerOn;
}

SpeakerModel::Change SpeakerModel::Update(bool wasSounding, uint32_t oldCount) {
    Change change;
    bool sounding = Sounding();
    uint32_t count = EffectiveCount();
    // A new count matters only while the tone sounds; rewriting the same count leaves the tone
    // running.
    bool changed = wasSounding != sounding || (sounding && count != oldCount);
    if (!changed) {
        return change;
    }
    double now = m_clock();
    // After Finish the state can still be sounding with no tone open, and then there is nothing to
    // close.
    if (wasSounding && m_toneOpen) {
        m_current.endMs = now;
        m_tones.push_back(m_current);
        m_toneOpen = false;
        change.ended = m_current;
    }
    if (sounding) {
        // Uses the same time as the end above, so a change of count from 1193 to 1000 gives two
        // tones with no gap between them. The end time is provisional until the tone is closed.
        m_current = RecordedTone{now, now, count, kTimerClockHz / count};
        m_toneOpen = true;
        change.started = m_current;
    }
    return change;
}

// Callers hold m_mutex.
void SpeakerModel::Log(PortAccess::Kind kind, uint16_t port, uint8_t value) {
    if (m_logging) {
        m_accesses.push_back(PortAccess{kind, port, value});
    }
}

// The real port goes first and the observer sees only writes that succeeded, so it records no tone
// from a refused one. The observer's own result is ignored.
uint32_t ObservedBackend::WritePort(uint16_t port, uint8_t value) {
    uint32_t error = m_real->WritePort(port, value);
    if (error == kErrorSuccess) {
        m_observer.WritePort(port, value);
    }
    return error;
}

} // namespace pqbusio
