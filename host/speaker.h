// The speaker of a simulator run: a bus I/O device server, started for the run or already
// serving, whose tone lines tell the simulator what the module plays.
#pragma once

#include "output.h"
#include "platform/tooling/child_process.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace host {

/// One tone as the device server reported it.
struct HeardTone {
    double frequencyHz = 0;
    bool sounding = true; ///< started and not yet ended
    unsigned number = 0;  ///< the server's number of the tone
};

class Speaker {
public:
    struct Options {
        std::string serverProgram; ///< the pqbusio program
        std::string backend = "emulate";
        std::string deviceDir;    ///< the folder of the device socket
        std::string wavFile;      ///< optional
        std::string timelineFile; ///< optional
        /// Start no server: follow the tone stream of the one already serving in deviceDir.
        bool watch = false;
    };

    explicit Speaker(Output& output) : m_output(output) {}
    ~Speaker() { Stop(); }

    /// Starts the server (or the watcher of an existing one) and waits until it serves. False
    /// with a reason in `error`.
    bool Start(const Options& options, std::string& error);
    /// Stops the server; it writes its WAV file and timeline on the way out. Returns false when
    /// the server ended with a failure (e.g. a file it could not write).
    bool Stop();
    /// Whether tones are observed now.
    bool Observing() const { return m_server.IsRunning(); }
    /// Whether tones were observed in this run (Start succeeded).
    bool Observed() const { return m_observed; }

    /// Tones started so far.
    uint64_t ToneCount() const;
    /// Waits for at most `timeoutMs` until a tone whose frequency is within 1 % of `frequencyHz`
    /// (any frequency for 0) sounds or has started after the first `seen` ones.
    bool WaitForTone(uint64_t seen, unsigned timeoutMs, uint32_t frequencyHz = 0) const;
    /// Listens for `durationMs`; returns a tone that starts in that time or still sounds at its
    /// end, if any.
    std::optional<HeardTone> ListenForSilence(unsigned durationMs) const;
    /// "2303 Hz, 2303 Hz (sounding)" for the tones after the first `seen` ones, or "nothing".
    std::string Describe(uint64_t seen) const;

private:
    void ReadServerLines();
    void Hear(const std::string& line);

    Output& m_output;
    platform::ChildProcess m_server;
    std::thread m_reader;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<HeardTone> m_tones; ///< every tone reported since we listen, in order
    bool m_serving = false;
    bool m_ended = false;
    bool m_observed = false;
};

} // namespace host
