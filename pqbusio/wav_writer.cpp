// The WAV rendering of recorded tones.
#include "wav_writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pqbusio {

namespace {

constexpr int16_t kAmplitude = 8000; // a quarter of full scale: a square wave is loud
constexpr uint32_t kHeaderSize = 44;
// The RIFF size fields are 32-bit; longer recordings are cut at that limit.
constexpr uint64_t kMaxSamples = (std::numeric_limits<uint32_t>::max() - kHeaderSize) / 2;

// Writes the low byte first by arithmetic, so the file is little-endian on any host.
void Put16(std::ostream& out, uint16_t value) {
    char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}

void Put32(std::ostream& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

// Rounds a time since the origin, not a duration, so rounding errors do not add up from tone to
// tone. 10 ms gives sample 441; times before the origin give 0.
uint64_t SampleAt(double ms, double originMs) {
    long long samples = std::llround((ms - originMs) * kWavSampleRate / 1000.0);
    return samples < 0 ? 0 : static_cast<uint64_t>(samples);
}

// Collects samples and writes them in blocks.
class SampleSink {
public:
    explicit SampleSink(std::ostream& out) : m_out(out) {}
    // Writes the last, partly filled block, so the stream must outlive the sink.
    ~SampleSink() { Flush(); }
    SampleSink(const SampleSink&) = delete;
    SampleSink& operator=(const SampleSink&) = delete;

    void Put(int16_t sample) {
        // Going through the unsigned type gives the two's complement bytes: -8000 is 0xE0C0,
        // written as C0 E0.
        auto value = static_cast<uint16_t>(sample);
        m_block.push_back(static_cast<char>(value & 0xFF));
        m_block.push_back(static_cast<char>(value >> 8));
        if (m_block.size() >= kBlockSize) {
            Flush();
        }
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;

    void Flush() {
        m_out.write(m_block.data(), static_cast<std::streamsize>(m_block.size()));
        m_block.clear();
    }

    std::ostream& m_out;
    std::vector<char> m_block;
};

} // namespace

void WriteWav(std::ostream& out, const std::vector<RecordedTone>& tones) {
    double origin = tones.empty() ? 0 : tones.front().startMs;
    uint64_t total = 0;
    for (const RecordedTone& tone : tones) {
        // Takes the latest end of all tones, since the header needs the full length before any
        // sample is written.
        total = std::max(total, SampleAt(tone.endMs, origin));
    }
    total = std::min(total, kMaxSamples);
    auto dataSize = static_cast<uint32_t>(total * 2);

    out.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file, giving 36 plus the data.
    Put32(out, kHeaderSize - 8 + dataSize);
    out.write("WAVEfmt ", 8);
    Put32(out, 16); // format chunk size
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kWavSampleRate);
    Put32(out, kWavSampleRate * 2); // bytes per second
    Put16(out, 2);                  // bytes per sample frame
    Put16(out, 16);                 // bits per sample
    out.write("data", 4);
    Put32(out, dataSize);

    // Created after the header has gone straight to the stream, so the buffered samples follow it.
    // Its destructor flushes the rest on return.
    SampleSink sink(out);
    uint64_t written = 0;
    for (const RecordedTone& tone : tones) {
        // A tone that overlaps the previous one starts where that one stopped, because written
        // samples cannot be taken back. Nothing goes beyond the length announced in the header.
        uint64_t start = std::min(std::max(SampleAt(tone.startMs, origin), written), total);
        uint64_t end = std::min(SampleAt(tone.endMs, origin), total);
        for (; written < start; ++written) {
            sink.Put(0);
        }
        // The index restarts at 0, so a tone begins with its high half. At 1000 Hz, samples 0 to
        // 22 are high and 23 to 44 low.
        for (uint64_t i = 0; written < end; ++written, ++i) {
            double phase =
                std::fmod(static_cast<double>(i) * tone.frequencyHz / kWavSampleRate, 1.0);
            sink.Put(phase < 0.5 ? kAmplitude : static_cast<int16_t>(-kAmplitude));
        }
    }
    for (; written < total; ++written) {
        sink.Put(0);
    }
}

} // namespace pqbusio
