// Runs the device server (or a watcher of one) for the simulator and follows its tone lines.
#include "speaker.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace host {
namespace {

bool Matches(const HeardTone& tone, uint32_t frequencyHz) {
    return frequencyHz == 0 || std::fabs(tone.frequencyHz - frequencyHz) <= frequencyHz / 100.0;
}

} // namespace

bool Speaker::Start(const Options& options, std::string& error) {
    std::vector<std::string> arguments = {"--device-dir", options.deviceDir};
    if (options.watch) {
        arguments.push_back("--watch");
    } else {
        arguments.insert(arguments.end(), {"--backend", options.backend});
    }
    if (!options.wavFile.empty())
        arguments.insert(arguments.end(), {"--wav", options.wavFile});
    if (!options.timelineFile.empty())
        arguments.insert(arguments.end(), {"--timeline", options.timelineFile});
    if (!m_server.Start(options.serverProgram, arguments,
                        platform::ChildProcess::ErrorOutput::WithOutput)) {
        error = "cannot start " + options.serverProgram;
        return false;
    }
    m_reader = std::thread([this] { ReadServerLines(); });
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_serving || m_ended; });
    if (!m_serving) {
        lock.unlock();
        error = options.serverProgram +
                (options.watch ? " cannot follow the server's tones" : " did not start serving");
        Stop();
        return false;
    }
    m_observed = true;
    return true;
}

bool Speaker::Stop() {
    if (!m_server.IsRunning())
        return true;
    // The reader ends when the server closes its output; end the server by force if it does
    // not stop by itself.
    m_server.RequestEnd();
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, std::chrono::seconds(3), [this] { return m_ended; }))
            m_server.RequestEnd(true);
    }
    if (m_reader.joinable())
        m_reader.join();
    return m_server.Stop() == 0;
}

uint64_t Speaker::ToneCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tones.size();
}

bool Speaker::WaitForTone(uint64_t seen, unsigned timeoutMs, uint32_t frequencyHz) const {
    auto heard = [&] {
        for (size_t i = 0; i < m_tones.size(); ++i) {
            if ((i >= seen || m_tones[i].sounding) && Matches(m_tones[i], frequencyHz))
                return true;
        }
        return false;
    };
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), heard);
}

std::optional<HeardTone> Speaker::ListenForSilence(unsigned durationMs) const {
    // A tone that sounds as we begin may be one just stopped whose end is still on its way:
    // it counts only if it still sounds at the end. The module stops and replaces tones on its
    // own thread, so the lines of a tone it started and stopped just before may also still be
    // on their way: what starts in the first moment is not counted either.
    constexpr auto kLateLines = std::chrono::milliseconds(50);
    std::this_thread::sleep_for(kLateLines);
    std::unique_lock<std::mutex> lock(m_lock);
    size_t before = m_tones.size();
    if (m_changed.wait_for(lock, std::chrono::milliseconds(durationMs),
                           [&] { return m_tones.size() > before; }))
        return m_tones[before];
    for (const HeardTone& tone : m_tones) {
        if (tone.sounding)
            return tone;
    }
    return std::nullopt;
}

std::string Speaker::Describe(uint64_t seen) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text;
    for (size_t i = 0; i < m_tones.size(); ++i) {
        if (i < seen && !m_tones[i].sounding)
            continue;
        char tone[64];
        std::snprintf(tone, sizeof tone, "%s%.0f Hz%s", text.empty() ? "" : ", ",
                      m_tones[i].frequencyHz, m_tones[i].sounding ? " (sounding)" : "");
        text += tone;
    }
    return text.empty() ? "nothing" : text;
}

void Speaker::Hear(const std::string& line) {
    // "tone N starts: FREQUENCY Hz (count C) at T s" and "tone N ends: ... for D ms". A server
    // we watch may have played tones before: N counts them, ours only what we heard.
    unsigned number = 0;
    char event[8] = {};
    double frequency = 0;
    if (std::sscanf(line.c_str(), "tone %u %7[a-z]: %lf Hz", &number, event, &frequency) != 3)
        return;
    std::string what = event;
    if (what == "starts") {
        m_tones.push_back(HeardTone{frequency, true, number});
    } else if (what == "ends") {
        for (HeardTone& tone : m_tones)
            if (tone.number == number)
                tone.sounding = false;
    }
}

void Speaker::ReadServerLines() {
    std::string line;
    while (m_server.ReadLine(line)) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            Hear(line);
            m_serving = m_serving || line.starts_with("pqbusio: serving") ||
                        line.starts_with("pqbusio: watching");
        }
        m_changed.notify_all();
        m_output.Line("speaker", line.starts_with("pqbusio: ") ? line.substr(9) : line);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ended = true;
    }
    m_changed.notify_all();
}

} // namespace host
