// Runs the device server for the simulator and follows its tone lines.
#include "speaker.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace host {

bool Speaker::Start(const Options& options, std::string& error) {
    std::vector<std::string> arguments = {"--backend", options.backend, "--device-dir",
                                          options.deviceDir};
    if (!options.wavFile.empty())
        arguments.insert(arguments.end(), {"--wav", options.wavFile});
    if (!options.timelineFile.empty())
        arguments.insert(arguments.end(), {"--timeline", options.timelineFile});
    if (!m_server.Start(options.serverProgram, arguments)) {
        error = "cannot start " + options.serverProgram;
        return false;
    }
    // Must run before the wait below, because this thread is what sets m_serving and m_ended.
    m_reader = std::thread([this] { ReadServerLines(); });
    std::unique_lock<std::mutex> lock(m_lock);
    // Watching m_ended as well lets a server that exits early fail at once instead of after five
    // seconds.
    m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_serving || m_ended; });
    if (!m_serving) {
        // Stop locks the same mutex, which is not recursive, and the reader needs it to finish.
        lock.unlock();
        error = options.serverProgram + " did not start serving";
        Stop();
        return false;
    }
    return true;
}

void Speaker::Stop() {
    if (!m_server.IsRunning())
        return;
    // The reader ends when the server closes its output; end the server by force if it does
    // not stop by itself.
    m_server.RequestEnd();
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(3), [this] { return m_ended; }))
            m_server.RequestEnd(true);
    }
    // Joined before the server object is stopped, since the reader is still using it.
    if (m_reader.joinable())
        m_reader.join();
    m_server.Stop();
}

uint64_t Speaker::ToneCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_toneFrequencies.size();
}

bool Speaker::WaitForToneAfter(uint64_t seen, unsigned timeoutMs, uint32_t frequencyHz) const {
    auto heard = [&] {
        // `seen` is the index of the first new tone, so tones already recorded from there on count
        // without waiting. The tolerance is one percent: 1000 accepts 990 to 1010, and 0 accepts
        // any tone.
        for (size_t i = seen; i < m_toneFrequencies.size(); ++i) {
            if (frequencyHz == 0 || std::fabs(m_toneFrequencies[i] - frequencyHz) <= frequencyHz / 100.0)
                return true;
        }
        return false;
    };
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), heard);
}

void Speaker::ReadServerLines() {
    std::string line;
    while (m_server.ReadLine(line)) {
        // "tone N: FREQUENCY Hz (count C) at T s for D ms"
        double frequency = 0;
        // The tone's number is skipped and not counted, so 1 means the frequency was read.
        bool tone = std::sscanf(line.c_str(), "tone %*u: %lf Hz", &frequency) == 1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (tone)
                m_toneFrequencies.push_back(frequency);
            // Once set, it stays set.
            m_serving = m_serving || line.starts_with("pqbusio: serving");
        }
        m_changed.notify_all();
        m_output.Line("speaker", line.starts_with("pqbusio: ") ? line.substr(9) : line);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set when no more lines come, which releases waits in Start and Stop.
        m_ended = true;
    }
    m_changed.notify_all();
}

} // namespace host
