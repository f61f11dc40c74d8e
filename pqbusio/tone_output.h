// Where the tones that the speaker model decides on are made audible: the PC speaker through
// its input device, or the sound card.
#pragma once

#include "speaker_model.h"

#include <memory>
#include <string>

namespace pqbusio {

/// Sounds one tone at a time. Called on the thread that drives the speaker model, with the
/// time of each change on the model's clock (milliseconds of the monotonic clock, as
/// SteadyClockMs gives them), so that a tone that ends and the next that starts at the same
/// instant follow each other without a pause however late the calls come.
class ToneOutput {
public:
    virtual ~ToneOutput() = default;
    /// Starts sounding `frequencyHz` at `atMs`, replacing any tone that sounds.
    virtual void Sound(double frequencyHz, double atMs) = 0;
    /// Ends the sounding tone, if any, at `atMs`.
    virtual void Silence(double atMs) = 0;
};

/// Has `output` follow one tone event of the speaker model: a tone sounds from its start to
/// its end.
inline void FollowTone(ToneOutput& output, ToneEvent event, const RecordedTone& tone) {
    if (event == ToneEvent::Started) {
        output.Sound(tone.frequencyHz, tone.startMs);
    } else {
        output.Silence(tone.endMs);
    }
}

/// The default event device of the PC speaker that the kernel's pcspkr driver offers.
inline constexpr const char* kDefaultSpeakerEventDevice =
    "/dev/input/by-path/platform-pcspkr-event-spkr";

/// Sounds tones on an input event device that takes sound events: one EV_SND/SND_TONE event
/// per change, the frequency in whole Hz, 0 to stop. Writing needs no rights beyond the
/// device's own (the udev rule gives it to the server's group). Null with `error` set when
/// the device cannot be opened for writing.
std::unique_ptr<ToneOutput> OpenEvdevSpeaker(const std::string& path, std::string& error);

/// Sample rate of the sound card output.
inline constexpr unsigned kAudioSampleRate = 48000;

/// Plays the tones as a square wave, 16-bit mono at 48000 Hz, on an ALSA playback device
/// ("default", a card such as "hw:0", or any device the ALSA configuration defines). Every change
/// is heard 15 ms after its time; changes keep their distances at the sample, and a change
/// from one tone to the next keeps the wave's phase, so that back-to-back tones follow each
/// other without a gap or click. Null with `error` set
/// when the device cannot be opened.
std::unique_ptr<ToneOutput> OpenAudioSpeaker(const std::string& device, std::string& error);

} // namespace pqbusio
