// The speaker of a simulator run: a bus I/O device server started for the run, whose tone
// lines tell the simulator what the module played.
#pragma once

#include "output.h"
#include "platform/child_process.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class Speaker {
public:
    struct Options {
        std::string serverProgram;  ///< the pqbusio program
        std::string backend = "emulate";
        std::string deviceDir;      ///< the folder of the device socket
        std::string wavFile;        ///< optional
        std::string timelineFile;   ///< optional
    };

    explicit Speaker(Output& output) : m_output(output) {}
    ~Speaker() { Stop(); }

    /// Starts the server and waits until it serves. False with a reason in `error`.
    bool Start(const Options& options, std::string& error);
    /// Stops the server; it writes its WAV file and timeline on the way out.
    void Stop();
    /// Whether tones are observed (a server of our own runs).
    bool Observing() const { return m_server.IsRunning(); }

    /// Tones the server reported so far.
    uint64_t ToneCount() const;
    /// Waits for at most `timeoutMs` until a tone after the first `seen` ones was reported
    /// whose frequency is within 1 % of `frequencyHz` (any frequency for 0).
    bool WaitForToneAfter(uint64_t seen, unsigned timeoutMs, uint32_t frequencyHz = 0) const;

private:
    void ReadServerLines();

    Output& m_output;
    platform::ChildProcess m_server;
    std::thread m_reader;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<double> m_toneFrequencies; ///< of every tone reported, in order
    bool m_serving = false;
    bool m_ended = false;
};

} // namespace host
