// What the simulator shows: one line per host action, module answer, notification and tone,
// each with the time since the run began.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace host {

class Output {
public:
    /// `showXml`: also print the text of every message that crosses the boundary.
    /// `breakFirst`: start each line with its line break instead of ending it with one, the
    /// way the module's trace lines go, so that both interleave line by line on one console.
    Output(bool showXml, bool breakFirst) : m_showXml(showXml), m_breakFirst(breakFirst) {}
    /// Ends the last line (with breakFirst).
    ~Output();

    /// "[  1.234] actor   text". Safe from any thread (tones arrive on their own).
    void Line(const char* actor, const std::string& text);
    /// The message text, indented under the line it belongs to (only with showXml).
    void Xml(const std::u16string& text);
    /// A line without time stamp (banners, summary, errors).
    void Plain(const std::string& text);

private:
    void Write(const std::string& text);

    bool m_showXml;
    bool m_breakFirst;
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace host
